// The credit screens against a shop of N customers who owe money (and as
// many who owe nothing), 110 sales per such customer (110,000 at 1,000, a
// three-year shop; a third of them on credit, a seventh of those on the
// slate), two sold lines per credit sale, four settlements per customer of
// which one settled, and a tenth of the settled ones still queued: at N
// and at ten times N. Each screen is driven only through its constructor,
// its public methods and the objectNames of its controls: opened and
// painted, scrolled, its tabs and entries tapped. The yardstick is one
// plain pass over the records they read.
#include "bench_store.h"
#include "core/money/lenient_amount.h"
#include "crm/credit/credit.h"
#include "crm/credit/credit_client.h"
#include "crm/credit/credit_historique.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTabBar>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// The smaller of the two sizes, and the run that the growth aims are measured against; main
// registers it and ten times it.
constexpr int kCreditSmall = 100;
constexpr int kCreditSalesPerCustomer = 110;

// Size of the shop now in the boxes, shared by the benchmarks of this process; -1 until the first
// fill. It is returned by reference so that creditFill can write it.
int &creditFilledAt()
{
    static int customers = -1;
    return customers;
}

// Sales and the queued settlement changes both take their ids from here, so a change names a
// stored sale: sale 30 is 1717000000030. The numbers do not fit in 32 bits, hence LL.
QString creditSaleId(int i)
{
    return QString::number(1717000000000LL + i);
}

// Leaves the boxes holding the shop of this size. The values come from the loop index alone, so a
// refill gives the same shop again.
void creditFill(int customers)
{
    // The library may call a benchmark function several times while it settles the iteration
    // count; a shop already in place is kept.
    if (creditFilledAt() == customers)
        return;
    // The folder is opened and the preferences set once per process, before any box is touched.
    // The marker has to be read here, before it is overwritten below.
    if (creditFilledAt() < 0) {
        openTemporaryBenchDataDir();
        Preferences &prefs = Preferences::instance();
        prefs.setString(QStringLiteral("shopid"), QStringLiteral("12"));
        prefs.setString(QStringLiteral("token"), QStringLiteral("tok"));
        prefs.setString(QStringLiteral("role"), QStringLiteral("1"));
        prefs.setBool(QStringLiteral("conventions_enabled_12"), true);
    }
    // A size change empties the five boxes first, the queued changes among them, so nothing of the
    // other size is counted. Marking the size before the data is stored does no harm, because a
    // failed store ends the process through qFatal.
    creditFilledAt() = customers;
    (void)Boxes::getUsers().value().clear();
    (void)Boxes::getVentes().value().clear();
    (void)Boxes::getItems().value().clear();
    (void)Boxes::getReglements().value().clear();
    (void)Boxes::getUpdates().value().clear();

    // Customers c0 up to c(customers - 1) receive the credit sales and settlements; the second
    // half of the ids gets neither.
    QList<std::shared_ptr<AllUser>> users;
    for (int i = 0; i < 2 * customers; ++i) {
        auto u = std::make_shared<AllUser>();
        u->uid = QStringLiteral("c%1").arg(i);
        u->nom = i % 50 ? QStringLiteral("Client %1").arg(i) : QStringLiteral("aucun");
        // Seven digits follow the 77, so c1 has 771000001, the number creditCustomer repeats.
        u->telephone = QStringLiteral("77%1").arg(1000000 + i);
        u->auteur = QStringLiteral("tok");
        u->avatar = u->email = QString();
        u->role = QStringLiteral("4");
        u->actif = QStringLiteral("1");
        if (i % 10 == 0)
            u->convention = QStringLiteral("conv-1");
        users << u;
    }
    if (!Boxes::getUsers().value().addAll(users).ok())
        qFatal("bench: the customers were not stored");

    // 11,000 sales at 100 customers, 110,000 at 1,000.
    const int salesCount = customers * kCreditSalesPerCustomer;
    QList<std::shared_ptr<AllVente>> sales;
    QList<std::shared_ptr<AllItem>> lines;
    sales.reserve(salesCount);
    for (int i = 0; i < salesCount; ++i) {
        auto v = std::make_shared<AllVente>();
        const bool credit = i % 3 == 0;
        v->vid = creditSaleId(i);
        // Spreads the sales in order over days 0 to 999. Multiplying before dividing keeps the
        // whole-number division from giving 0, and the product still fits an int at 110,000 sales.
        // Sale 55,000 of those falls on day 500 with minute 40: 2025-05-15 10:40:00.000. The date
        // format leaves %1 in place for the padded minute.
        v->date = QDate(2024, 1, 1)
                      .addDays(i * 1000 / salesCount)
                      .toString(QStringLiteral("yyyy-MM-dd 10:%1:00.000"))
                      .arg(i % 60, 2, 10, QLatin1Char('0'));
        v->type = credit ? QStringLiteral("2") : QStringLiteral("1");
        // Runs from 500 to 5,400 in steps of 100, so the 200 in recu on every fifth sale never
        // covers a whole sale.
        v->montant = QString::number(500 + i % 50 * 100);
        v->recu = i % 5 ? QStringLiteral("0") : QStringLiteral("200");
        // Credit sales go to the customers who owe; the others to anyone.
        v->client = QStringLiteral("c%1").arg(credit ? (i / 3) % customers : i % (2 * customers));
        v->auteur = i % 2 ? QStringLiteral("tok") : QStringLiteral("tok-2");
        // Both conditions hold when i is a multiple of 21: sales 0, 21, 42 and so on. Sales of
        // type 1 carry the other text too.
        v->mode = credit && i % 7 == 0 ? QStringLiteral("Ardoise") : QStringLiteral("Crédit");
        // A remainder of 0 gives the text, so sales 0, 97, 194 and so on have it and the rest have
        // an empty motif.
        v->motif = i % 97 ? QString() : QStringLiteral("Vente annulée");
        v->cpar = v->mtc = QString();
        sales << v;
        if (credit) {
            for (int l = 0; l < 2; ++l) {
                auto item = std::make_shared<AllItem>();
                // Two numbers per sale index keep the line ids distinct: sale 3 has 6 and 7, sale
                // 6 has 12 and 13.
                item->id = QString::number(2 * i + l);
                item->vid = v->vid;
                item->nom = QStringLiteral("Article %1").arg(i % 300);
                item->pid = QString::number(i % 300);
                item->quant = QStringLiteral("1");
                item->prix = QStringLiteral("500");
                lines << item;
            }
        }
    }
    if (!Boxes::getVentes().value().addAll(sales).ok() || !Boxes::getItems().value().addAll(lines).ok())
        qFatal("bench: the sales were not stored");

    QList<std::shared_ptr<AllReglement>> reglements;
    for (int i = 0; i < 4 * customers; ++i) {
        auto r = std::make_shared<AllReglement>();
        r->rid = QStringLiteral("r%1").arg(i);
        r->client = QStringLiteral("c%1").arg(i % customers);
        r->montant = QStringLiteral("300");
        // The client repeats after a full round of customers, so the first round gives each of
        // them one settled entry and the next three rounds leave three open. At 100 customers, r0
        // to r99 are settled.
        r->regled = i < customers ? QStringLiteral("1") : QStringLiteral("0");
        r->date = QDate(2024, 1, 1).addDays(i * 1000 / (4 * customers)).toString(QStringLiteral("yyyy-MM-dd 12:00:00.000"));
        r->auteur = QStringLiteral("tok");
        reglements << r;
    }
    if (!Boxes::getReglements().value().addAll(reglements).ok())
        qFatal("bench: the settlements were not stored");
    // Steps through the settled round only, r0, r10, r20 and so on, since i stays below customers.
    for (int i = 0; i < customers; i += 10) {
        RecordChange change;
        change.upid = QString::number(1720000000000LL + i);
        change.table = QStringLiteral("reglement");
        change.action = QStringLiteral("create");
        change.keyp = QString::number(i + 1);
        // Sale 3 * i is a credit sale of the same customer as settlement i: for r10 it is sale 30,
        // whose client is c(30 / 3) = c10.
        const int sale = 3 * i;
        change.data = Json::array({Json{{"rid", QStringLiteral("r%1").arg(i).toStdString()},
                                        {"regled", "1"},
                                        {"paie", Json::array({Json{{"vid", creditSaleId(sale).toStdString()}}})}}});
        if (!OfflineWrite::queue(change))
            qFatal("bench: a settlement change was not queued");
    }
    // Whatever the writes left in the event queue runs now, outside the timed loops.
    QCoreApplication::processEvents();
}

// Puts a page in a shown window of fixed size. The layout hands the page to the host, so it dies
// with this object, and a caller's raw page pointer is good only that long.
struct CreditWindow {
    std::unique_ptr<QWidget> host;

    explicit CreditWindow(QWidget *page)
        : host(std::make_unique<QWidget>())
    {
        host->resize(1200, 860);
        auto *layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        host->show();
        paint();
    }
    // One full round of what a user would wait for: pending events, then deletions, then drawing.
    void paint()
    {
        QCoreApplication::processEvents();
        // processEvents does not deliver deferred deletions when no event loop is running, so
        // widgets the page has dropped would pile up from step to step without this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // grab draws the whole window into a pixmap at once, so the drawing falls inside the
        // timing.
        benchmark::DoNotOptimize(host->grab());
    }
};

// Empty at the small size, which is itself the reference. At 1,000 it gives "
// aim=1.5x:BM_CreditListScroll/100", so the name passed in must be the registered one. The leading
// space parts it from the aim before it.
QString creditGrowthAim(const char *name, benchmark::State &state)
{
    return state.range(0) > kCreditSmall ? QStringLiteral(" aim=1.5x:%1/%2").arg(QLatin1String(name)).arg(kCreditSmall)
                                         : QString();
}

void creditLabel(benchmark::State &state, const QString &aims)
{
    state.SetLabel(aims.trimmed().toStdString());
}

// Compares with the plain pass at the same size, for instance BM_CreditPlainPass/1000.
QString creditYardstickAim(benchmark::State &state)
{
    return QStringLiteral(" aim=3x:BM_CreditPlainPass/%1").arg(state.range(0));
}

// Every customer, sale and settlement read; amounts and date texts looked at.
void BM_CreditPlainPass(benchmark::State &state)
{
    // Filling comes before the state loop, so it is not timed; the other benchmarks here do the
    // same.
    creditFill(int(state.range(0)));
    for (auto _ : state) {
        double sum = 0;
        qsizetype texts = 0;
        for (const auto &u : Boxes::getUsers().value().values())
            texts += u->nom.value_or(QString()).size();
        for (const auto &v : Boxes::getVentes().value().values()) {
            // An amount that cannot be read counts as 0 rather than stopping the pass.
            sum += LenientAmount::read(v->montant.value_or(QString())).value_or(0);
            texts += v->date.value_or(QString()).size();
        }
        for (const auto &r : Boxes::getReglements().value().values()) {
            sum += LenientAmount::read(r->montant.value_or(QString())).value_or(0);
            texts += r->date.value_or(QString()).size();
        }
        // Handing over both totals keeps the compiler from dropping the reads that made them.
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(texts);
    }
    state.SetLabel("yardstick");
}

// Same uid, name and telephone as creditFill stores for i = 1, a customer who owes at both sizes.
QVariantMap creditCustomer()
{
    return {{QStringLiteral("uid"), QStringLiteral("c1")},
            {QStringLiteral("nom"), QStringLiteral("Client 1")},
            {QStringLiteral("telephone"), QStringLiteral("771000001")}};
}

// The new page has no owner until CreditWindow takes it.
template <class Page>
Page *creditMakePage()
{
    return new Page;
}
// This page needs a customer to be built. The specialisation has to stand before the templates
// below first use it.
template <>
CreditClient *creditMakePage<CreditClient>()
{
    return new CreditClient(creditCustomer());
}

// The window is made and destroyed within each iteration, so the time covers building the page,
// its first painting and its removal.
template <class Page>
void creditOpen(benchmark::State &state)
{
    creditFill(int(state.range(0)));
    for (auto _ : state) {
        CreditWindow window(creditMakePage<Page>());
        benchmark::DoNotOptimize(window.host.get());
    }
    // Clears deletions left by the last window; those of earlier windows are delivered by the next
    // one's paint, inside the timing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    creditLabel(state, QStringLiteral("aim=300ms") + creditYardstickAim(state));
}

void BM_CreditListOpen(benchmark::State &state)
{
    creditOpen<Credit>(state);
}
void BM_CreditHistoriqueOpen(benchmark::State &state)
{
    creditOpen<CreditHistorique>(state);
}
void BM_CreditClientOpen(benchmark::State &state)
{
    creditOpen<CreditClient>(state);
}

// One page down the first list, back to the top every tenth step.
template <class Page>
void creditScroll(benchmark::State &state, const char *name)
{
    creditFill(int(state.range(0)));
    auto *page = creditMakePage<Page>();
    CreditWindow window(page);
    QAbstractScrollArea *scroll = nullptr;
    // Searched after the window is shown, because isVisible is false for everything before that;
    // areas on hidden tabs are passed over.
    for (QAbstractScrollArea *area : page->template findChildren<QAbstractScrollArea *>()) {
        if (area->isVisible()) {
            scroll = area;
            break;
        }
    }
    if (!scroll) {
        state.SkipWithError("no scrolling list");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        QScrollBar *bar = scroll->verticalScrollBar();
        // Steps 1 to 9 go down a page and step 10 returns to 0. The bar clamps the value, so on a
        // short list the steps past the end repaint the same place.
        bar->setValue(++step % 10 == 0 ? 0 : bar->value() + bar->pageStep());
        window.paint();
    }
    creditLabel(state, QStringLiteral("aim=50ms") + creditGrowthAim(name, state));
}

void BM_CreditListScroll(benchmark::State &state)
{
    creditScroll<Credit>(state, "BM_CreditListScroll");
}
void BM_CreditHistoriqueScroll(benchmark::State &state)
{
    creditScroll<CreditHistorique>(state, "BM_CreditHistoriqueScroll");
}
void BM_CreditClientScroll(benchmark::State &state)
{
    creditScroll<CreditClient>(state, "BM_CreditClientScroll");
}

// A tap on the next tab ("Simples", "Convention", "Ardoise").
void BM_CreditListTabTap(benchmark::State &state)
{
    creditFill(int(state.range(0)));
    auto *page = new Credit;
    CreditWindow window(page);
    auto *tabs = page->findChild<QTabBar *>(QStringLiteral("creditTabs"));
    if (!tabs || tabs->count() < 2) {
        state.SkipWithError("no tabs");
        return;
    }
    for (auto _ : state) {
        // Wraps around: with three tabs the index goes 0, 1, 2, 0. At least two tabs are needed,
        // or the index would not change and no switch would be timed.
        tabs->setCurrentIndex((tabs->currentIndex() + 1) % tabs->count());
        window.paint();
    }
    creditLabel(state, QStringLiteral("aim=50ms") + creditGrowthAim("BM_CreditListTabTap", state));
}

// A tap on the first entry's title: it opens, and closes at the next tap.
void BM_CreditHistoriqueExpand(benchmark::State &state)
{
    creditFill(int(state.range(0)));
    auto *page = new CreditHistorique;
    CreditWindow window(page);
    for (auto _ : state) {
        // Looked up again on every pass, so the loop does not rely on the header surviving the
        // previous tap.
        auto *header = page->findChild<QWidget *>(QStringLiteral("entryHeader"));
        if (!header) {
            state.SkipWithError("no entry");
            return;
        }
        const QPointF at(5, 5);
        // The press reports the left button as held and the release reports none, as Qt does for a
        // real click. sendEvent delivers at once, so both are handled before the paint.
        QMouseEvent press(QEvent::MouseButtonPress, at, header->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
        QMouseEvent release(QEvent::MouseButtonRelease, at, header->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(header, &press);
        QCoreApplication::sendEvent(header, &release);
        window.paint();
    }
    creditLabel(state, QStringLiteral("aim=50ms") + creditGrowthAim("BM_CreditHistoriqueExpand", state));
}

// The names here are also written into the aims above, so a renamed benchmark must change in both
// places. Arg adds the "/100" or "/1000" those aims refer to.
void creditRegister(int customers)
{
    using Fn = void (*)(benchmark::State &);
    const std::pair<const char *, Fn> all[] = {
        {"BM_CreditPlainPass", BM_CreditPlainPass},
        {"BM_CreditListOpen", BM_CreditListOpen},
        {"BM_CreditListTabTap", BM_CreditListTabTap},
        {"BM_CreditListScroll", BM_CreditListScroll},
        {"BM_CreditHistoriqueOpen", BM_CreditHistoriqueOpen},
        {"BM_CreditHistoriqueExpand", BM_CreditHistoriqueExpand},
        {"BM_CreditHistoriqueScroll", BM_CreditHistoriqueScroll},
        {"BM_CreditClientOpen", BM_CreditClientOpen},
        {"BM_CreditClientScroll", BM_CreditClientScroll},
    };
    for (const auto &[name, fn] : all)
        benchmark::RegisterBenchmark(name, fn)->Arg(customers)->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is built, which picks the platform plugin; no display is
    // then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The history writes its search lines for every entry; the console is
    // not what is measured.
    Log::setSink([](const QString &) {});
    // Benchmarks run in the order they are registered, so going size by size fills the shop twice
    // in a full run; alternating sizes would refill it at each change.
    creditRegister(kCreditSmall);
    creditRegister(kCreditSmall * 10);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
