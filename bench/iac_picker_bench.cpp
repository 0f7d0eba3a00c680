// The transaction picker of a payer scheme ("Sélectionner les transactions")
// in a pharmacy whose two schemes carry 2,000 and 20,000 payer sales not yet
// invoiced: its first paint, a keystroke in its search and a tap on a row,
// against one plain pass over the sales it lists.
#include "bench_store.h"
#include "bench_ui.h"
#include "crm/iac/iac_detail_page.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "ui/app_theme.h"

#include <QApplication>
#include <QDate>
#include <QLineEdit>
#include <QPushButton>
#include <benchmark/benchmark.h>

namespace {

// The sizes are at once the benchmarks' arguments, the keys of pickerSchemes and the numbers of
// sales. With 200 members each, a customer has 10 sales in the small scheme and 100 in the large
// one.
constexpr int kPickerSmall = 2000;
constexpr int kPickerLarge = 20000;
constexpr int kPickerMembers = 200;

// This name links a scheme to its sales: it is the scheme's structure and the end of their motif.
// Any count other than kPickerSmall gives the large scheme.
QString pickerStructure(int sales)
{
    return sales == kPickerSmall ? QStringLiteral("IPM Petite Côte") : QStringLiteral("IPM Grand Dakar");
}

// The two schemes, by the number of their sales.
QHash<int, std::shared_ptr<AllConvention>> &pickerSchemes()
{
    // Filled by pickerFill before the benchmarks run. For a count it does not hold, value() gives
    // a null pointer, which PickerOpen would dereference.
    static QHash<int, std::shared_ptr<AllConvention>> schemes;
    return schemes;
}

// Fills the boxes in order: customers, sales, then schemes. It stops with false at the first one
// that refuses, and main then ends without measuring.
bool pickerFill()
{
    openTemporaryBenchDataDir();
    Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok"));
    Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("12"));
    AppTheme::setBusinessTypeCode(QStringLiteral("4"));
    QList<std::shared_ptr<AllUser>> users;
    // One range of customers for each scheme: m0 to m199 for the small one, m200 to m399 for the
    // large one. No customer belongs to both.
    for (int i = 0; i < 2 * kPickerMembers; ++i) {
        auto u = std::make_shared<AllUser>();
        u->uid = QStringLiteral("m%1").arg(i);
        u->token = QStringLiteral("tm%1").arg(i);
        u->nom = QStringLiteral("Assuré %1").arg(i);
        u->avatar = QStringLiteral("default.png");
        u->telephone = QStringLiteral("77%1").arg(2000000 + i);
        u->email = QString();
        u->role = QStringLiteral("1");
        u->auteur = QStringLiteral("tok");
        u->actif = QStringLiteral("1");
        users << u;
    }
    if (!Boxes::getUsers().value().addAll(users).ok())
        return false;
    const QDate today = QDate::currentDate();
    QList<std::shared_ptr<AllVente>> sales;
    for (const int size : {kPickerSmall, kPickerLarge}) {
        const int offset = size == kPickerSmall ? 0 : kPickerMembers;
        for (int i = 0; i < size; ++i) {
            auto v = std::make_shared<AllVente>();
            // Three ranges of ids, from 1720000000000, 1730000000000 and 1740000000000 (the
            // counter sales below). They lie far enough apart for the counts used here never to
            // meet.
            v->vid = QString::number((size == kPickerSmall ? 1720000000000LL : 1730000000000LL) + i);
            // Counted back from today over 700 days, so the sales are as recent on whatever day
            // the benchmark runs; sales 0 and 700 both fall on today.
            v->date = today.addDays(-(i % 700)).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 10:15:00.000");
            v->montant = QString::number(1000 + i % 90 * 100);
            // Goes round the scheme's own members: sale 205 belongs to m5 in the small scheme and
            // to m205 in the large one.
            v->client = QStringLiteral("m%1").arg(offset + i % kPickerMembers);
            v->type = QStringLiteral("2");
            v->recu = QStringLiteral("0");
            v->auteur = QStringLiteral("tok");
            v->mode = QStringLiteral("Cash");
            // Exactly 70 % of the amount, as the scheme's prisencharge says: for i = 10 the amount
            // is 2000 and the covered share 1400. A change to one of the three needs the others
            // changed too.
            v->cpar = QString::number(700 + i % 90 * 70);
            v->mtc = QString();
            v->motif = QStringLiteral("Vente avec IAC: ") + pickerStructure(size);
            v->convention = true;
            sales << v;
        }
    }
    // Sales of no scheme, with an empty motif, which a reader of the box has to pass over. The box
    // holds 42,000 sales in all, whichever scheme is measured.
    for (int i = 0; i < 20000; ++i) {
        auto v = std::make_shared<AllVente>();
        v->vid = QString::number(1740000000000LL + i);
        v->date = today.addDays(-(i % 700)).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 09:00:00.000");
        v->montant = QStringLiteral("1500");
        v->client = QStringLiteral("s");
        v->type = QStringLiteral("1");
        v->recu = v->montant;
        v->auteur = QStringLiteral("tok");
        v->mode = QStringLiteral("Cash");
        v->cpar = v->mtc = v->motif = QString();
        sales << v;
    }
    if (!Boxes::getVentes().value().addAll(sales).ok())
        return false;
    for (const int size : {kPickerSmall, kPickerLarge}) {
        auto c = std::make_shared<AllConvention>();
        c->convid = QString::number(size == kPickerSmall ? 1700000000001LL : 1700000000002LL);
        c->structure = pickerStructure(size);
        c->telephone = QStringLiteral("33 821 00 00");
        c->adresse = QStringLiteral("Dakar");
        c->dateconvention = QStringLiteral("2024-01-15");
        c->auteur = QStringLiteral("tok");
        c->type = QStringLiteral("ipm");
        c->prisencharge = 70;
        QStringList members;
        const int offset = size == kPickerSmall ? 0 : kPickerMembers;
        for (int m = 0; m < kPickerMembers; ++m)
            members << QStringLiteral("m%1").arg(offset + m);
        // The same ranges as the customers above, so that the clients of a scheme's sales are its
        // members.
        c->setMembresList(members);
        if (!Boxes::getConventions().value().add(c).ok())
            return false;
        pickerSchemes().insert(size, c);
    }
    return true;
}

// The yardstick: one pass over the sales box reading what the picker reads
// of the scheme's sales (id, customer, amount, covered share, date, motif).
void BM_PlainPassOverSchemeSales(benchmark::State &state)
{
    // Must be spelled as in pickerFill; with another text the pass would match no sale and the
    // yardstick would be too fast.
    const QString motif = QStringLiteral("Vente avec IAC: ") + pickerStructure(int(state.range(0)));
    for (auto _ : state) {
        qsizetype read = 0;
        Boxes::getVentes().value().forEachRecordReading(
            [&](const StoreKey &, const AllVente &v) {
                // Sales of the other scheme and of the counter end here, with only their motif
                // read. The six members named after the lambda are those it uses, and the two must
                // be kept in step.
                if (v.motif.value_or(QString()) != motif)
                    return;
                read += v.vid.value_or(QString()).size() + v.client.value_or(QString()).size()
                        + v.montant.value_or(QString()).size() + v.cpar.value_or(QString()).size()
                        + v.date.value_or(QString()).size();
            },
            &AllVente::motif, &AllVente::vid, &AllVente::client, &AllVente::montant, &AllVente::cpar, &AllVente::date);
        // Keeps the compiler from dropping the reads, whose sum is used nowhere else.
        benchmark::DoNotOptimize(read);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainPassOverSchemeSales)->Arg(kPickerSmall)->Arg(kPickerLarge)->Unit(benchmark::kMillisecond);

// The small size has the absolute aim alone. The large one must also stay within 1.5 times the
// small one: for the tap it adds aim=1.5x:BM_PickerTap/2000, so name must be the registered name
// of the benchmark.
QString pickerAims(const benchmark::State &state, const char *name, const QString &absolute)
{
    QString aims = absolute;
    if (state.range(0) != kPickerSmall)
        aims += QStringLiteral(" aim=1.5x:%1/%2").arg(QLatin1String(name)).arg(kPickerSmall);
    return aims;
}

// The scheme's detail screen, 1400 × 900, with its lists loaded.
struct PickerOpen
{
    std::unique_ptr<IacDetailPage> page;

    explicit PickerOpen(int sales)
    {
        page = std::make_unique<IacDetailPage>(*pickerSchemes().value(sales));
        page->resize(1400, 900);
        page->show();
        // Lets the page finish loading first, so that this work does not fall into what is timed
        // afterwards.
        benchSettle(100);
    }
    // Null while no picker is shown, which is what openDialog waits on; callers use the result
    // only after openDialog has returned true.
    QWidget *dialog() const { return benchFindShown(page.get(), QStringLiteral("selectTransactionsDialog")); }
    bool openDialog()
    {
        page->showSelectTransactionsDialog();
        const bool shown = benchWaitUntil([this] { return dialog() != nullptr; }, 600000);
        // repaint() paints at once instead of queueing an update, so the page's painting is done
        // before the call returns.
        page->repaint();
        return shown;
    }
    void closeDialog()
    {
        benchClick(benchFindShown<QPushButton>(page.get(), QStringLiteral("cancelSelection")));
        benchSettle(50);
    }
};

// From the call to the painted picker (wall clock).
void BM_PickerFirstPaint(benchmark::State &state)
{
    // Built outside the measure: the detail page's own opening is not part of the picker's first
    // paint.
    PickerOpen open(int(state.range(0)));
    benchDialogFirstPaint(state, open, QStringLiteral("aim=300ms aim=3x:BM_PlainPassOverSchemeSales/%1").arg(state.range(0)));
}
BENCHMARK(BM_PickerFirstPaint)->Arg(kPickerSmall)->Arg(kPickerLarge)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// One keystroke in the picker's search ("assuré 1" then "assuré 12", …).
void BM_PickerKeystroke(benchmark::State &state)
{
    PickerOpen open(int(state.range(0)));
    if (!open.openDialog()) {
        state.SkipWithError("the picker did not open");
        return;
    }
    auto *search = open.dialog()->findChild<QLineEdit *>(QStringLiteral("transactionSearch"));
    // The common beginning is typed before the timing. It already matches many customers (Assuré
    // 1, 10 to 19, 100 to 199 in the small scheme), and the wait after it lets that search end
    // before the first timed key.
    for (const QChar c : QStringLiteral("assuré 1"))
        benchKey(search, QString(c));
    benchSettle(400);
    bool add = true;
    BenchBudget budget(60);
    for (auto _ : state) {
        // The time handed to the library is CPU time taken around the key alone, unlike the wall
        // clock of the first paint.
        state.SetIterationTime(budget.run([search, add] {
            return benchCpuSeconds([search, add] { benchKey(search, add ? QStringLiteral("2") : QString()); }, 400);
        }));
        // Turns at each iteration, so of the six runs three type the 2 and three do not, and the
        // search text does not grow from run to run.
        add = !add;
    }
    budget.report(state);
    state.SetLabel(pickerAims(state, "BM_PickerKeystroke", QStringLiteral("aim=50ms")).toStdString());
}
BENCHMARK(BM_PickerKeystroke)->Arg(kPickerSmall)->Arg(kPickerLarge)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

// A tap on the first row (selected, then not), up to the redrawn picker.
void BM_PickerTap(benchmark::State &state)
{
    PickerOpen open(int(state.range(0)));
    if (!open.openDialog()) {
        state.SkipWithError("the picker did not open");
        return;
    }
    BenchBudget budget(60);
    for (auto _ : state) {
        state.SetIterationTime(budget.run([&open] {
            // Looked up anew for each tap, because a redraw may replace the row's widget and leave
            // an older pointer dangling. The search stays outside benchCpuSeconds and is not
            // counted.
            QWidget *row = benchFindShown(open.dialog(), QStringLiteral("selectionRow"));
            return benchCpuSeconds([row] { benchClick(row); }, 30);
        }));
    }
    budget.report(state);
    state.SetLabel(pickerAims(state, "BM_PickerTap", QStringLiteral("aim=50ms")).toStdString());
}
BENCHMARK(BM_PickerTap)->Arg(kPickerSmall)->Arg(kPickerLarge)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is constructed, since that is when Qt chooses its platform plugin;
    // the benchmark then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    if (!pickerFill())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
