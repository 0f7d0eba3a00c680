// The two busiest lists a shop changes under the user's eyes: the
// dashboard's transactions (the sales of the period, newest first) and the
// credit customers (their debts by month), on the shops of shop_size.h at
// 10,000 and 100,000 sales (1,818 and 18,181 customers). For each: the
// first paint, then the time from one stored change to the list showing it
// (a new sale, a cancelled one; a settlement followed by the reload the
// return from the customer's account makes) with the rows it made again,
// beside the screen's own questions answered straight from the store: the
// period's newest sales with their customers' and sellers' names; the
// customers' debts by tab and month.
#include "bench_store.h"
#include "crm/credit/credit.h"
#include "crm/credit/credit_tabs.h"
#include "dashboard/dashboard.h"
#include "dashboard/dashboard_figures.h"
#include "dashboard/sales_facts.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "shop_size.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

namespace {

constexpr int kListsSmall = 10000;
constexpr int kListsSizes[] = {kListsSmall, kListsSmall * 10};
qint64 g_listsNextVid = 1900000000000LL;
std::unique_ptr<QTemporaryDir> g_listsDir;

// The store opened on a copy of the boxes the two lists read, once per size;
// the sales' facts made and kept as a session before this one leaves them.
void listsFill(int sales)
{
    static int current = -1;
    if (current == sales)
        return;
    RecordStore::instance().closeAll();
    RecordStore::instance().registry().clear();
    g_listsDir = std::make_unique<QTemporaryDir>();
    ShopSize::copyFilesOf(sales, g_listsDir->path(),
                          {QStringLiteral("allsventes"), QStringLiteral("ussers"), QStringLiteral("reglments"),
                           QStringLiteral("caisses")});
    Preferences::resetInstance();
    openBenchDataDir(g_listsDir->path());
    Preferences &prefs = Preferences::instance();
    prefs.setString(QStringLiteral("shopid"), QStringLiteral("12"));
    prefs.setString(QStringLiteral("token"), QStringLiteral("tok"));
    prefs.setString(QStringLiteral("role"), QStringLiteral("4"));
    prefs.setString(QStringLiteral("typebise"), QStringLiteral("1"));
    SalesFacts::instance().ensure(false);
    SalesFacts::instance().waitForBuild();
    SalesFacts::instance().writeNow();
    current = sales;
}

// The rows shown of `root` named `name` are marked; rowsMadeSinceMark()
// counts those shown since that carry no mark (made after it).
void listsMark(QWidget *root, const QStringList &names)
{
    for (QWidget *w : root->findChildren<QWidget *>())
        if (names.contains(w->objectName()) && w->isVisibleTo(root))
            w->setProperty("benchMarked", true);
}
int listsMadeSinceMark(QWidget *root, const QStringList &names)
{
    int made = 0;
    for (QWidget *w : root->findChildren<QWidget *>())
        if (names.contains(w->objectName()) && w->isVisibleTo(root) && !w->property("benchMarked").toBool())
            ++made;
    return made;
}

// Turns the event loop, a short sleep between turns, until `done`, then
// `tailMs` more (a later refresh the change starts is counted too). Gives
// the time spent handling events: the screens' debounce waits are left out.
qint64 listsBusyNsUntil(const std::function<bool()> &done, int tailMs, int timeoutMs = 20000)
{
    qint64 busy = 0;
    QElapsedTimer waited;
    waited.start();
    qint64 doneAt = -1;
    while (waited.elapsed() < timeoutMs) {
        QThread::msleep(2);
        QElapsedTimer clock;
        clock.start();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        busy += clock.nsecsElapsed();
        if (doneAt < 0 && done())
            doneAt = waited.elapsed();
        if (doneAt >= 0 && waited.elapsed() - doneAt >= tailMs)
            break;
    }
    return busy;
}

void listsLabel(benchmark::State &state, const char *name, const QString &aims, const char *suffix = "")
{
    QString label = aims;
    if (state.range(0) > kListsSmall)
        label += QStringLiteral(" aim=1.5x:%1/%2%3").arg(QLatin1String(name)).arg(kListsSmall).arg(QLatin1String(suffix));
    state.SetLabel(label.trimmed().toStdString());
}

// ---- the sales list --------------------------------------------------------

QPushButton *listsRowOf(QWidget *root, const QString &vid)
{
    for (QPushButton *row : root->findChildren<QPushButton *>(QStringLiteral("transactionRow")))
        if (row->isVisibleTo(root) && row->property("vid").toString() == vid)
            return row;
    return nullptr;
}

// The rows named `name` that `root` shows.
int listsShown(QWidget *root, const QString &name = QStringLiteral("transactionRow"))
{
    int shown = 0;
    for (QWidget *row : root->findChildren<QWidget *>(name))
        shown += row->isVisibleTo(root);
    return shown;
}

// The screen's questions: today's newest sales (at most 200), read by key
// from the kept facts as the holder finds them, each with its customer's
// and seller's names from a users' index a developer would keep.
void BM_SalesListQuestions(benchmark::State &state)
{
    listsFill(int(state.range(0)));
    QHash<QString, QString> names;
    for (const auto &u : Boxes::getUsers().value().values()) {
        if (u && u->uid && !names.contains(*u->uid))
            names.insert(*u->uid, u->nom.value_or(QString()));
    }
    const SalesFacts &facts = SalesFacts::instance();
    const qint32 today = qint32(QDate::currentDate().toJulianDay());
    int rows = 0;
    for (auto _ : state) {
        const TypedBox<AllVente> box(facts.box());
        qsizetype texts = 0;
        rows = 0;
        for (size_t i = facts.facts().size(); i-- > 0 && rows < 200;) {
            if (facts.facts()[i].day != today)
                continue;
            if (const auto v = box.get(facts.keys()[i])) {
                texts += names.value(v->client.value_or(QString())).size() + names.value(v->auteur.value_or(QString())).size()
                    + v->date.value_or(QString()).size() + v->montant.value_or(QString()).size();
                ++rows;
            }
        }
        benchmark::DoNotOptimize(texts);
    }
    state.counters["rows"] = rows;
    state.SetLabel("yardstick | today's newest sales read by key with their customers' and sellers' names");
}

struct ListsDashboard {
    std::unique_ptr<Dashboard> screen = std::make_unique<Dashboard>(std::function<void()>{});

    ListsDashboard()
    {
        screen->resize(1200, 900);
        screen->show();
        listsBusyNsUntil([this] { return listsShown(screen.get()) > 0 && !screen->salesWaitPending(); }, 400);
    }
};

// From the screen's creation to its transactions painted (a warm store).
void BM_SalesListFirstPaint(benchmark::State &state)
{
    listsFill(int(state.range(0)));
    int rows = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto screen = std::make_unique<Dashboard>(std::function<void()>{});
        screen->resize(1200, 900);
        screen->show();
        while (listsShown(screen.get()) == 0 && clock.elapsed() < 20000)
            QCoreApplication::processEvents();
        benchmark::DoNotOptimize(screen->grab());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        rows = listsShown(screen.get());
        screen.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["rows_shown"] = rows;
    listsLabel(state, "BM_SalesListFirstPaint", QStringLiteral("aim=300ms"), "/iterations:5/manual_time");
}

std::shared_ptr<AllVente> listsSale(int n)
{
    auto v = std::make_shared<AllVente>();
    v->vid = QString::number(g_listsNextVid++);
    v->date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    v->type = QStringLiteral("1");
    v->montant = QString::number(500 + n % 50 * 100);
    v->recu = QStringLiteral("0");
    v->client = ShopSize::customerId(n % 997);
    v->auteur = QStringLiteral("tok");
    v->mode = n % 4 ? QStringLiteral("cash") : QStringLiteral("Wave");
    v->cpar = v->mtc = v->motif = QString();
    return v;
}

// A sale stored at the counter (`cancel`: a sale of its own, shown first,
// then cancelled, its motif written again), then the screen's work until
// its row shows it: the holder's and the screen's, not their debounces
// (manual time; the write itself is the counter's).
void listsTimeSaleChange(benchmark::State &state, const char *name, bool cancel)
{
    listsFill(int(state.range(0)));
    ListsDashboard shown;
    QWidget *root = shown.screen.get();
    const QStringList rowNames{QStringLiteral("transactionRow")};
    auto rowShows = [&](const QString &vid, bool cancelled) {
        return listsBusyNsUntil(
            [&] {
                QPushButton *row = listsRowOf(root, vid);
                return row && (!cancelled || row->property("cancelled").toBool()) && !shown.screen->salesWaitPending();
            },
            300);
    };
    double made = 0;
    int n = 0;
    for (auto _ : state) {
        const auto sale = listsSale(n++);
        StoreStatus stored = StoreStatus();
        if (cancel) {
            (void)Boxes::getVentes().value().add(sale);
            rowShows(*sale->vid, false);
            listsMark(root, rowNames);
            sale->motif = QStringLiteral("Vente annulée");
            stored = sale->save();
        } else {
            listsMark(root, rowNames);
            stored = Boxes::getVentes().value().add(sale).status();
        }
        if (!stored.ok()) {
            state.SkipWithError("the sale is not written");
            return;
        }
        state.SetIterationTime(double(rowShows(*sale->vid, cancel)) / 1e9);
        made += listsMadeSinceMark(root, rowNames);
    }
    state.counters["rows_made"] = made / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["rows_shown"] = listsShown(root);
    listsLabel(state, name, QStringLiteral("aim=50ms"), "/iterations:4/manual_time");
}

void BM_SalesListNewSale(benchmark::State &state)
{
    listsTimeSaleChange(state, "BM_SalesListNewSale", false);
}

void BM_SalesListCancelSale(benchmark::State &state)
{
    listsTimeSaleChange(state, "BM_SalesListCancelSale", true);
}

// ---- the credit list -------------------------------------------------------

// The screen's questions: every tab's customers with their debts, by month.
void BM_CreditListQuestions(benchmark::State &state)
{
    listsFill(int(state.range(0)));
    qsizetype entries = 0;
    for (auto _ : state) {
        const auto built = CreditTabs::build(std::nullopt, CreditTabs::conventionsEnabled());
        if (!built.ok()) {
            state.SkipWithError("the credit tabs do not read");
            return;
        }
        entries = built.value().tabs.isEmpty() ? 0 : built.value().tabs.first().entries.size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["customers"] = double(entries);
    state.SetLabel("yardstick | the data side: every tab's customers, their debts and months (CreditTabs::build)");
}

void listsShowCredit(QWidget *host)
{
    host->resize(1200, 900);
    host->show();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// From the screen's creation to its first tab painted.
void BM_CreditListFirstPaint(benchmark::State &state)
{
    listsFill(int(state.range(0)));
    int rows = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto screen = std::make_unique<Credit>();
        listsShowCredit(screen.get());
        benchmark::DoNotOptimize(screen->grab());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        rows = listsShown(screen.get(), QStringLiteral("creditRow"));
        screen.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["rows_shown"] = rows;
    listsLabel(state, "BM_CreditListFirstPaint", QStringLiteral("aim=300ms"), "/iterations:5/manual_time");
}

// A settlement stored for the customer of the first row, then the reload
// the return from that customer's account makes, up to the list painted.
void BM_CreditListSettlement(benchmark::State &state)
{
    listsFill(int(state.range(0)));
    auto screen = std::make_unique<Credit>();
    listsShowCredit(screen.get());
    const QStringList lineNames{QStringLiteral("creditRow"), QStringLiteral("monthHeader")};
    double made = 0;
    int n = 0;
    for (auto _ : state) {
        QString uid;
        for (QWidget *row : screen->findChildren<QWidget *>(QStringLiteral("creditRow")))
            if (row->isVisibleTo(screen.get())) {
                uid = row->property("uid").toString();
                break;
            }
        auto r = std::make_shared<AllReglement>();
        r->rid = QStringLiteral("bench-r%1").arg(n++);
        r->client = uid;
        r->montant = QStringLiteral("100");
        r->regled = QStringLiteral("0");
        r->date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        r->auteur = QStringLiteral("tok");
        if (uid.isEmpty() || !Boxes::getReglements().value().add(r).ok()) {
            state.SkipWithError("no settlement stored");
            return;
        }
        QCoreApplication::processEvents();
        listsMark(screen.get(), lineNames);
        QElapsedTimer clock;
        clock.start();
        screen->reload();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        benchmark::DoNotOptimize(screen->grab());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        made += listsMadeSinceMark(screen.get(), lineNames);
    }
    state.counters["lines_made"] = made / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["rows_shown"] = listsShown(screen.get(), QStringLiteral("creditRow"));
    listsLabel(state, "BM_CreditListSettlement", QStringLiteral("aim=50ms"), "/iterations:5/manual_time");
}

void listsRegister(int sales)
{
    using Fn = void (*)(benchmark::State &);
    benchmark::RegisterBenchmark("BM_SalesListQuestions", BM_SalesListQuestions)->Arg(sales)->Unit(benchmark::kMillisecond);
    const std::pair<const char *, Fn> paints[] = {{"BM_SalesListFirstPaint", BM_SalesListFirstPaint},
                                                  {"BM_CreditListFirstPaint", BM_CreditListFirstPaint},
                                                  {"BM_CreditListSettlement", BM_CreditListSettlement}};
    for (const auto &[name, fn] : paints)
        benchmark::RegisterBenchmark(name, fn)->Arg(sales)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
    const std::pair<const char *, Fn> changes[] = {{"BM_SalesListNewSale", BM_SalesListNewSale},
                                                   {"BM_SalesListCancelSale", BM_SalesListCancelSale}};
    for (const auto &[name, fn] : changes)
        benchmark::RegisterBenchmark(name, fn)->Arg(sales)->Unit(benchmark::kMillisecond)->Iterations(4)->UseManualTime();
    benchmark::RegisterBenchmark("BM_CreditListQuestions", BM_CreditListQuestions)->Arg(sales)->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::silence();
    for (const int sales : kListsSizes)
        listsRegister(sales);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
