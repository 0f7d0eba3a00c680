// The invoice list's search keystroke over 10,000 invoices and 5,000
// customers, and the "from sales" dialog over 100,000 sales; each against
// one plain pass over the same records. Then the pro forma editor's
// "Ajouter depuis le stock" dialog over a catalogue of 5,000 or 50,000
// products (one in ten a soap): its first paint, a keystroke in its search
// and a tap on a row.
#include "bench_store.h"
#include "bench_ui.h"
#include "core/dates/dates.h"
#include "crm/facture/edit_facture.h"
#include "crm/facture/facture.h"
#include "crm/facture/facture_common.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Invoice i points at sale v(i*10), so the last one, 9999, points at v99990. With 100,000 sales
// every invoice has its sale; raising the invoice count or lowering the sale count breaks that
// link for the last invoices.
constexpr int kFacBenchInvoices = 10000;
constexpr int kFacBenchUsers = 5000;
constexpr int kFacBenchSales = 100000;
constexpr int kFacSmallCatalogue = 5000;
constexpr int kFacLargeCatalogue = 50000;

// The list is built on the first call and handed out by reference, so the filling below and the
// benchmarks share one copy. The filling appends, so a second run would double the invoices.
QList<std::shared_ptr<AllFacture>> &facBenchFactures()
{
    static QList<std::shared_ptr<AllFacture>> all;
    return all;
}

QList<std::shared_ptr<AllVente>> &facBenchVentes()
{
    static QList<std::shared_ptr<AllVente>> all;
    return all;
}

// Customers go into the users box, while invoices and sales stay in the two in-memory lists, which
// the benchmarks pass on as arguments. On false, main ends before any benchmark runs.
bool facBenchFill()
{
    // The temporary directory is opened before the first box is asked for, so that the made-up
    // records land there.
    openTemporaryBenchDataDir();
    QList<std::shared_ptr<AllUser>> users;
    for (int i = 0; i < kFacBenchUsers; ++i) {
        auto u = std::make_shared<AllUser>();
        u->uid = QStringLiteral("c%1").arg(i);
        u->token = QStringLiteral("t%1").arg(i);
        u->nom = QStringLiteral("Client %1").arg(i);
        u->telephone = u->avatar = u->email = QString();
        u->role = QStringLiteral("1");
        u->auteur = QStringLiteral("tok");
        u->actif = QStringLiteral("1");
        users << u;
    }
    if (!Boxes::getUsers().value().addAll(users).ok())
        return false;
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0));
    for (int i = 0; i < kFacBenchInvoices; ++i) {
        auto f = std::make_shared<AllFacture>();
        f->fid = QString::number(i);
        // One sale in ten gets an invoice: invoice 3 belongs to v30, and v31 to v39 have none.
        f->vid = QStringLiteral("v%1").arg(i * 10);
        f->date = start.addSecs(qint64(i) * 600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        // The number is padded to at least four digits, so 7 gives FAC-20240101-0007. The date
        // part stays fixed although the invoice dates move on by ten minutes each.
        f->numero = QStringLiteral("FAC-20240101-%1").arg(i, 4, 10, QLatin1Char('0'));
        f->montant = QString::number(1000 + i);
        // Odd invoices name their customer by uid and even ones by token: 7 gives c7, 8 gives t8,
        // 5001 wraps round to c1. Both kinds of reference are thus present in equal shares.
        f->client = (i % 2 ? QStringLiteral("c%1") : QStringLiteral("t%1")).arg(i % kFacBenchUsers);
        f->auteur = QStringLiteral("tok");
        // Every third invoice, starting with 0, is unpaid.
        f->etat = i % 3 ? QStringLiteral("payée") : QStringLiteral("impayée");
        facBenchFactures() << f;
    }
    for (int i = 0; i < kFacBenchSales; ++i) {
        auto v = std::make_shared<AllVente>();
        v->vid = QStringLiteral("v%1").arg(i);
        // Sales carry a date without seconds, unlike the invoices: sale 1, 97 seconds after the
        // start, reads 08:01.
        v->date = start.addSecs(qint64(i) * 97).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        v->montant = QString::number(500 + i % 9000);
        v->client = QStringLiteral("c%1").arg(i % kFacBenchUsers);
        // Every seventh sale is of type 2. As invoiced sales are the multiples of ten, v0, v70,
        // v140 and so on are both.
        v->type = i % 7 ? QStringLiteral("1") : QStringLiteral("2");
        facBenchVentes() << v;
    }
    return true;
}

// Reads what the search reads of every invoice, once.
void BM_PlainPassOverFactures(benchmark::State &state)
{
    // No invoice field holds this text, so each contains() call searches in vain and only the date
    // test adds to the count, which ends at 10,000.
    const QString query = QStringLiteral("client 12");
    for (auto _ : state) {
        int hits = 0;
        for (const auto &f : facBenchFactures()) {
            hits += f->numero.value_or(QString()).toLower().contains(query) ? 1 : 0;
            hits += f->montant.value_or(QString()).toLower().contains(query) ? 1 : 0;
            hits += f->client.value_or(QString()).toLower().contains(query) ? 1 : 0;
            hits += f->date.value_or(QString()).isEmpty() ? 0 : 1;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainPassOverFactures)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State &state)
{
    Facture::FilterInput in;
    in.role = QStringLiteral("4");
    // The text occurs in customer names only: Client 12, 120 to 129 and 1200 to 1299, 111
    // customers with two invoices each.
    in.query = QStringLiteral("client 12");
    for (auto _ : state) {
        const auto shown = Facture::filter(facBenchFactures(), in);
        // Each round overwrites the counter with the same figure, since the input never changes.
        state.counters["shown"] = double(shown.size());
        benchmark::DoNotOptimize(shown.size());
    }
    state.SetLabel("aim=50ms");
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// Reads every sale once, its date parsed once.
void BM_PlainPassOverSales(benchmark::State &state)
{
    for (auto _ : state) {
        int readable = 0;
        for (const auto &v : facBenchVentes()) {
            readable += v->type.value_or(QString()).isEmpty() ? 0 : 1;
            readable += Dates::read(v->date.value_or(QString())) ? 1 : 0;
        }
        benchmark::DoNotOptimize(readable);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainPassOverSales)->Unit(benchmark::kMillisecond);

void BM_FromSalesDialogList(benchmark::State &state)
{
    for (auto _ : state) {
        const auto offered = Facture::offeredVentes(facBenchVentes(), facBenchFactures());
        state.counters["offered"] = double(offered.size());
        benchmark::DoNotOptimize(offered.size());
    }
    // The label refers to the yardstick by its function name, so the two must be renamed together.
    state.SetLabel("aim=3x:BM_PlainPassOverSales aim=300ms");
}
BENCHMARK(BM_FromSalesDialogList)->Unit(benchmark::kMillisecond);


// The products box holds exactly `count` products (some added or removed).
void facCatalogue(int count)
{
    // The box is shared by all the catalogue benchmarks, so each one sets its size first, whatever
    // the one before it left.
    auto box = Boxes::getProducts().value();
    const QList<StoreKey> keys = box.keys();
    if (keys.size() > count) {
        (void)box.removeAll(keys.mid(count));
        return;
    }
    QList<std::shared_ptr<AllProduct>> added;
    // Numbering goes on from the current size: growing from 5,000 to 50,000 adds products 5000 to
    // 49999. This relies on the kept products being the first ones made, otherwise ids would
    // repeat.
    for (qsizetype i = keys.size(); i < count; ++i) {
        auto p = std::make_shared<AllProduct>();
        p->pid = QString::number(1700000000000LL + i);
        p->nom = (i % 10 == 0 ? QStringLiteral("Savon %1") : QStringLiteral("Riz parfumé %1")).arg(i);
        p->upcean = QString::number(6000000000000LL + i);
        // Prices run from 250 to 5125 and repeat every 40 products; product 41 costs 375.
        p->prix = QString::number(250 + i % 40 * 125);
        p->image = QStringLiteral("default.png");
        p->shopid = QStringLiteral("12");
        p->quant = QStringLiteral("10");
        p->tpd = QStringLiteral("Produit");
        p->typec = QStringLiteral("1");
        p->auteur = QStringLiteral("tok");
        added << p;
    }
    if (!added.isEmpty())
        (void)box.addAll(added);
}

// The yardstick: one pass over the catalogue reading what the dialog reads.
void BM_PlainPassOverCatalogue(benchmark::State &state)
{
    facCatalogue(int(state.range(0)));
    for (auto _ : state) {
        qsizetype read = 0;
        // The products are fetched from the box in every round, so that cost is part of the
        // yardstick.
        for (const auto &p : Boxes::getProducts().value().values())
            read += p->nom.value_or(QString()).size() + p->upcean.value_or(QString()).size()
                    + p->prix.value_or(QString()).size() + p->image.value_or(QString()).size();
        benchmark::DoNotOptimize(read);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainPassOverCatalogue)->Arg(kFacSmallCatalogue)->Arg(kFacLargeCatalogue)->Unit(benchmark::kMillisecond);

// A pro forma invoice open in its editor, 1200 × 900.
struct FacEditorOpen : BenchAddDialogHost<EditFacture>
{
    explicit FacEditorOpen(int catalogue)
    {
        cancel = QStringLiteral("cancelAdd");
        // The catalogue is set before the editor exists, so the editor never sees the box change
        // size.
        facCatalogue(catalogue);
        auto proforma = std::make_shared<AllFacture>();
        proforma->fid = QStringLiteral("pf-bench");
        proforma->vid = QString();
        proforma->date = QStringLiteral("2025-03-01 10:00:00.000");
        proforma->numero = QStringLiteral("PRO-20250301-0001");
        proforma->montant = QStringLiteral("0");
        proforma->client = QStringLiteral("c1");
        proforma->auteur = QStringLiteral("tok");
        proforma->etat = QStringLiteral("proforma");
        editor = std::make_unique<EditFacture>(proforma);
        editor->resize(1200, 900);
        editor->show();
        // Showing the window does not mean its data is there, so the dialog is not opened until
        // the editor reports itself loaded.
        benchWaitUntil([this] { return editor->isLoaded(); }, 120000);
        benchSettle(50);
    }
};

// From the "Stock" button's call to the painted dialog (wall clock).
void BM_StockDialogFirstPaint(benchmark::State &state)
{
    FacEditorOpen open(int(state.range(0)));
    benchDialogFirstPaint(state, open, QStringLiteral("aim=300ms aim=3x:BM_PlainPassOverCatalogue/%1").arg(state.range(0)));
}
// Manual time counts only the seconds the helper hands over, not the editor's opening. The fixed
// iteration count keeps the library from calling the function again to find one.
BENCHMARK(BM_StockDialogFirstPaint)->Arg(kFacSmallCatalogue)->Arg(kFacLargeCatalogue)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// One keystroke in the dialog's search ("sav" then "savo", "sav"…), up to
// the redrawn list.
void BM_StockDialogKeystroke(benchmark::State &state)
{
    FacEditorOpen open(int(state.range(0)));
    if (!benchDialogOpened(state, open))
        return;
    auto *search = open.dialog()->findChild<QLineEdit *>(QStringLiteral("productSearch"));
    // Only the soaps' names contain "sav", one product in ten: 500 or 5,000 rows.
    for (const char *c : {"s", "a", "v"})
        benchKey(search, QString::fromLatin1(c));
    // Lets the work started by these three letters finish before timing begins.
    benchSettle(400);
    // Adding or removing the "o" leaves the same soaps matching, so the timed keystrokes are
    // comparable.
    benchTypeInTurn(state, search, QStringLiteral("o"));
    state.SetLabel(benchGrowthAims(state, kFacSmallCatalogue, "BM_StockDialogKeystroke", QStringLiteral("aim=50ms")));
}
BENCHMARK(BM_StockDialogKeystroke)->Arg(kFacSmallCatalogue)->Arg(kFacLargeCatalogue)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

// A tap on the first row (selected, then not), up to the redrawn dialog.
void BM_StockDialogTap(benchmark::State &state)
{
    FacEditorOpen open(int(state.range(0)));
    if (!benchDialogOpened(state, open))
        return;
    benchManualTimes(state, [&open] { return benchTapSeconds(open.dialog(), QStringLiteral("product_")); });
    state.SetLabel(benchGrowthAims(state, kFacSmallCatalogue, "BM_StockDialogTap", QStringLiteral("aim=50ms")));
}
BENCHMARK(BM_StockDialogTap)->Arg(kFacSmallCatalogue)->Arg(kFacLargeCatalogue)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform when QApplication is constructed, so this must come first; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    if (!facBenchFill())
        return 1;
    // QApplication has already taken its own options out of argv, leaving the rest for the
    // benchmark library.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
