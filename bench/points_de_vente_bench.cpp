// The points-of-sale screens over a busy shop: 100,000 sales, 20,000 return
// lines, 5,000 register records and 20 points. A plain pass over the same
// boxes is the yardstick for one recompute of the overview's figures and
// for the list's figures of every point.
//
// Then the detail screen of one point at two sizes: "P0" (5,000 sales, 250
// register records, 500 products, 20 team members) and "PL", a point ten
// times larger, in the same boxes: its opening, the first paint of each
// tab, a keystroke in a search, a period chosen, a status chip tapped, a
// page scrolled and a sale recorded while the "Ventes" tab is shown.
#include "bench_store.h"
#include "bench_ui.h"
#include "core/money/lenient_amount.h"
#include "models/boxes.h"
#include "money/sale_returns.h"
#include "platform/log.h"
#include "shop/pages/pos/pos_detail_page.h"
#include "shop/pages/pos/pos_list_page.h"
#include "shop/pages/pos/pos_page.h"
#include "shop/pages/pos/pos_point_de_vente_provider.h"
#include "shop/pages/pos/pos_stats.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <benchmark/benchmark.h>

namespace {

// Sales are dealt to the points in turn, so each of the twenty gets 100,000 / 20 = 5,000. The
// number of points has to divide the sales evenly, or the small size would no longer match what P0
// holds.
constexpr int kPdvSales = 100000;
constexpr int kPdvReturns = 20000;
constexpr int kPdvCaisses = 5000;
constexpr int kPdvPoints = 20;
// The detail screen's two points: P0 (one of the twenty) and PL.
constexpr int kSmallSales = kPdvSales / kPdvPoints;
// Comes to 50,000, all of them for PL and on top of the 100,000 above. The two sizes double as
// benchmark arguments, and pdvPointOf turns them back into a point.
constexpr int kLargeSales = 10 * kSmallSales;
constexpr int kSmallProducts = 500;
constexpr int kSmallMembers = 20;

// The larger point "PL", and the products and team of P0 and PL.
bool pdvFillDetail()
{
    // Adds PL next to the twenty points and stops at the first box that refuses a write. The false
    // travels through pdvFill to main, which then runs no benchmark.
    auto large = std::make_shared<PointDeVente>();
    large->pointDeVenteId = QStringLiteral("PL");
    large->name = QStringLiteral("Grand Marché");
    large->isActive = true;
    large->createdAt = large->updatedAt = QStringLiteral("2025-01-01T10:00:00.000");
    if (!Boxes::getPointDeVentes().value().put(StoreKey(*large->pointDeVenteId), large).ok())
        return false;
    const QDate today = QDate::currentDate();
    QList<std::shared_ptr<AllVente>> sales;
    for (int i = 0; i < kLargeSales; ++i) {
        auto v = std::make_shared<AllVente>();
        // Each fill has its own range of sale ids: 1717... for the twenty points, 1727... for PL
        // and 1747... for sales recorded during a benchmark. Overlapping ranges would mix up sales
        // of different points.
        v->vid = QString::number(1727000000000LL + i);
        // Covers the last 1,000 days, 50 sales on each. The "10:00" has no letters that QDate
        // would take for a format, so it's copied as it stands.
        v->date = today.addDays(-(i % 1000)).toString(QStringLiteral("yyyy-MM-dd 10:00"));
        v->type = QString::number(1 + i % 3);
        // Multiplication and modulo come before the addition, so amounts run from 500 to 5,400; i
        // = 7 gives 1,200.
        v->montant = QString::number(500 + i % 50 * 100);
        v->recu = v->client = QStringLiteral("s");
        v->auteur = QStringLiteral("tok%1").arg(i % 12);
        // One sale in five is on "Ardoise", the others are in cash.
        v->mode = i % 5 ? QStringLiteral("cash") : QStringLiteral("Ardoise");
        v->motif = v->cpar = v->mtc = QString();
        // Each 97th sale, starting with the first, has annulation "1".
        v->annulation = i % 97 ? QStringLiteral("0") : QStringLiteral("1");
        v->pointDeVenteId = QStringLiteral("PL");
        sales << v;
    }
    if (!Boxes::getVentes().value().addAll(sales).ok())
        return false;
    QList<std::shared_ptr<AllCaisse>> caisses;
    // Worked out from left to right: 10 * 5,000 / 20 = 2,500 records, ten times what one of the
    // twenty points gets.
    for (int i = 0; i < 10 * kPdvCaisses / kPdvPoints; ++i) {
        auto c = std::make_shared<AllCaisse>();
        // Two neighbouring records share an id: i = 0 and i = 1 are both cl0, the first with etat
        // "1" and the second with "0". The "cl" prefix keeps them apart from the "c" ids of the
        // other points.
        c->cid = QStringLiteral("cl%1").arg(i / 2);
        c->auteur = QStringLiteral("tok%1").arg(i % 12);
        c->datec = today.addDays(-(i % 300)).toString(QStringLiteral("yyyy-MM-dd 08:00"));
        c->cash = c->om = c->wave = c->paypal = c->carte = c->credit = c->depense = QStringLiteral("0");
        c->fond = QStringLiteral("5000");
        c->commentaire = QString();
        c->etat = i % 2 ? QStringLiteral("0") : QStringLiteral("1");
        c->vcid = *c->cid;
        c->pointDeVenteId = QStringLiteral("PL");
        caisses << c;
    }
    if (!Boxes::getCaisses().value().addAll(caisses).ok())
        return false;
    QList<std::shared_ptr<AllProduct>> products;
    // One list serves both points: the first 500 products go to P0 and the other 5,000 to PL,
    // which keeps the ratio of ten.
    for (int i = 0; i < 11 * kSmallProducts; ++i) {
        auto p = std::make_shared<AllProduct>();
        p->pid = QString::number(1737000000000LL + i);
        p->nom = QStringLiteral("Article %1").arg(i);
        p->upcean = QString::number(6000000000000LL + i);
        p->prix = QString::number(500 + i % 40 * 125);
        p->image = QStringLiteral("default.png");
        p->shopid = QStringLiteral("12");
        // Stock runs from 0 to 29, so one product in thirty has none.
        p->quant = QString::number(i % 30);
        // One product in seven is a service.
        p->tpd = i % 7 == 0 ? QStringLiteral("Service") : QStringLiteral("Produit");
        p->typec = QStringLiteral("1");
        p->auteur = QStringLiteral("tok");
        p->pointDeVenteId = i < kSmallProducts ? QStringLiteral("P0") : QStringLiteral("PL");
        products << p;
    }
    if (!Boxes::getProducts().value().addAll(products).ok())
        return false;
    QList<std::shared_ptr<AllUser>> users;
    // The first 20 users belong to P0 and the other 200 to PL. Their tokens start at tok0, so the
    // twelve authors used for sales and registers are among them.
    for (int i = 0; i < 11 * kSmallMembers; ++i) {
        auto u = std::make_shared<AllUser>();
        u->uid = QStringLiteral("u%1").arg(i);
        u->token = QStringLiteral("tok%1").arg(i);
        u->nom = QStringLiteral("Vendeur %1").arg(i, 3, 10, QLatin1Char('0'));
        u->avatar = QStringLiteral("default.png");
        u->telephone = QStringLiteral("77%1").arg(1000000 + i);
        u->email = QStringLiteral("v%1@exemple.sn").arg(i);
        u->role = QStringLiteral("3");
        u->auteur = QStringLiteral("tok");
        u->actif = QStringLiteral("1");
        // Holds a JSON list as text, not a bare id, so a reader has to look inside it to find the
        // point.
        u->pointDeVenteIds = i < kSmallMembers ? QStringLiteral(R"(["P0"])") : QStringLiteral(R"(["PL"])");
        users << u;
    }
    return Boxes::getUsers().value().addAll(users).ok();
}

// Opens the data directory first, then fills the boxes one by one and ends with the detail
// screen's own data. Returns false as soon as a write fails.
bool pdvFill()
{
    openTemporaryBenchDataDir();
    QList<std::shared_ptr<PointDeVente>> points;
    for (int i = 0; i < kPdvPoints; ++i) {
        auto p = std::make_shared<PointDeVente>();
        p->pointDeVenteId = QStringLiteral("P%1").arg(i);
        // Two digits, so that sorting the names as text gives the same order as the numbers:
        // "Point 02" comes before "Point 10".
        p->name = QStringLiteral("Point %1").arg(i, 2, 10, QLatin1Char('0'));
        p->isActive = true;
        p->createdAt = p->updatedAt = QStringLiteral("2025-01-01T10:00:00.000");
        if (!Boxes::getPointDeVentes().value().put(StoreKey(*p->pointDeVenteId), p).ok())
            return false;
    }
    const QDate today = QDate::currentDate();
    QList<std::shared_ptr<AllVente>> sales;
    for (int i = 0; i < kPdvSales; ++i) {
        auto v = std::make_shared<AllVente>();
        v->vid = QString::number(1717000000000LL + i);
        // Since sales are dealt out in turn, P0 gets i = 0, 20, 40 and so on. Its sales therefore
        // fall on 25 different days, from today back to 480 days ago, with 200 on each.
        v->date = today.addDays(-(i % 500)).toString(QStringLiteral("yyyy-MM-dd 10:00"));
        v->type = QString::number(1 + i % 3);
        v->montant = QString::number(500 + i % 50 * 100);
        v->recu = v->client = QStringLiteral("s");
        v->auteur = QStringLiteral("tok%1").arg(i % 12);
        v->mode = i % 5 ? QStringLiteral("cash") : QStringLiteral("Ardoise");
        v->motif = v->cpar = v->mtc = QString();
        v->annulation = i % 97 ? QStringLiteral("0") : QStringLiteral("1");
        v->pointDeVenteId = QStringLiteral("P%1").arg(i % kPdvPoints);
        sales << v;
    }
    if (!Boxes::getVentes().value().addAll(sales).ok())
        return false;
    QList<std::shared_ptr<AllRetourItem>> retours;
    for (int i = 0; i < kPdvReturns; ++i) {
        auto r = std::make_shared<AllRetourItem>();
        r->id = r->retourId = QString::number(i);
        // Points at each fifth sale of the twenty points: return 3 belongs to sale 15. The last
        // one is 19,999 * 5 = 99,995, still below 100,000, so no return lacks its sale. These are
        // also the sales whose mode is "Ardoise".
        r->vid = QString::number(1717000000000LL + i * 5);
        r->pid = QStringLiteral("p1");
        r->nom = QString();
        r->quant = QStringLiteral("1");
        // One unit at 100 stays below the smallest sale amount of 500, so no return exceeds its
        // sale.
        r->prix = QStringLiteral("100");
        r->typeString = r->stockRestore = QStringLiteral("1");
        retours << r;
    }
    if (!Boxes::getRetourItems().value().addAll(retours).ok())
        return false;
    QList<std::shared_ptr<AllCaisse>> caisses;
    for (int i = 0; i < kPdvCaisses; ++i) {
        auto c = std::make_shared<AllCaisse>();
        c->cid = QStringLiteral("c%1").arg(i / 2);
        c->auteur = QStringLiteral("tok%1").arg(i % 12);
        c->datec = today.addDays(-(i % 300)).toString(QStringLiteral("yyyy-MM-dd 08:00"));
        c->cash = c->om = c->wave = c->paypal = c->carte = c->credit = c->depense = QStringLiteral("0");
        c->fond = QStringLiteral("5000");
        c->commentaire = QString();
        c->etat = i % 2 ? QStringLiteral("0") : QStringLiteral("1");
        c->vcid = *c->cid;
        c->pointDeVenteId = QStringLiteral("P%1").arg(i % kPdvPoints);
        caisses << c;
    }
    if (!Boxes::getCaisses().value().addAll(caisses).ok())
        return false;
    // Runs last, and its result becomes that of the whole fill.
    return pdvFillDetail();
}

void BM_PlainPassOverBoxes(benchmark::State &state)
{
    // The boxes hold PL's records too, so one pass reads 150,000 sales, 20,000 returns and 7,500
    // register records. An amount that can't be read counts as 0.
    for (auto _ : state) {
        double sum = 0;
        for (const auto &v : Boxes::getVentes().value().values())
            sum += LenientAmount::read(v->montant.value_or(QString())).value_or(0);
        for (const auto &r : Boxes::getRetourItems().value().values())
            sum += LenientAmount::read(r->prix.value_or(QString())).value_or(0);
        for (const auto &c : Boxes::getCaisses().value().values())
            sum += LenientAmount::read(c->fond.value_or(QString())).value_or(0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainPassOverBoxes)->Unit(benchmark::kMillisecond);

// One full staged recompute of the overview's provider (every stage and chunk).
void BM_ProviderRecompute(benchmark::State &state)
{
    // One provider for the whole benchmark, so its creation isn't timed.
    PosPointDeVenteProvider provider;
    for (auto _ : state) {
        // The recompute goes on in stages after the call returns. The count tells when the last
        // one is done, and it has to be read before the call for the comparison to work.
        const int before = provider.recomputeCount();
        provider.recompute();
        // The stages need the event loop to move forward. Leaving this loop out would time only
        // the start of the work, and it ends only once the count changes.
        while (provider.recomputeCount() == before)
            QCoreApplication::processEvents();
    }
    // Reports a figure beside the time, which shows that the recompute really went over the sales.
    state.counters["totalVentes"] = double(provider.globalStats().value(QStringLiteral("totalVentes")));
    state.SetLabel("aim=3x:BM_PlainPassOverBoxes");
}
// A fixed number of turns, instead of letting the library pick one from the measured time.
BENCHMARK(BM_ProviderRecompute)->Unit(benchmark::kMillisecond)->Iterations(8);

// The list's figures of all twenty points, from the boxes.
void BM_ListFiguresAllPoints(benchmark::State &state)
{
    for (auto _ : state) {
        // Building the index is timed on purpose, since it's where the boxes are read. The figures
        // of the points are then taken from it and not from a new pass for each point.
        const PosStats::PointIndex index(Boxes::getCaisses().value().values(), Boxes::getVentes().value().values(),
                                         Boxes::getProducts().value().values(), SaleReturns::read(),
                                         PosStats::readReste(), QDate::currentDate());
        qint64 sum = 0;
        // Asks for P0 to P19. PL isn't asked for, though its records are in the boxes the index
        // was given.
        for (int i = 0; i < kPdvPoints; ++i)
            sum += index.statsFor(QStringLiteral("P%1").arg(i)).value(QStringLiteral("totalMontant"));
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel("aim=3x:BM_PlainPassOverBoxes");
}
BENCHMARK(BM_ListFiguresAllPoints)->Unit(benchmark::kMillisecond)->Iterations(8);

// From the overview's creation to its painted cards and chart.
void BM_OverviewFirstPaint(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Creation counts, as the clock is already running.
        auto *page = new PosPage;
        page->resize(1920, 1080);
        page->show();
        // Loading goes on in the event loop, so events are handled until the provider says it's
        // ready. A paint before that would show the page without its figures.
        while (!page->provider()->isLoaded())
            QCoreApplication::processEvents();
        // Lets the updates queued by the finished load take effect before the repaint below, which
        // draws at once.
        QCoreApplication::processEvents();
        page->repaint();
        // Takes the time in seconds, so the nanoseconds are divided by 1e9. It's read before the
        // page is deleted, which keeps the clean-up out of the figure.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        delete page;
        QCoreApplication::processEvents();
    }
    state.SetLabel("aim=3x:BM_PlainPassOverBoxes aim=300ms");
}
BENCHMARK(BM_OverviewFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);


// Maps a benchmark argument to its point: 5,000 is P0, and whatever else is given is PL.
QString pdvPointOf(int sales)
{
    return sales == kSmallSales ? QStringLiteral("P0") : QStringLiteral("PL");
}

// The yardstick of the detail screen: one pass over the boxes it reads
// (sales, registers, products, users), reading the fields its tabs read of
// the point's records.
void BM_PlainPassOverPointRecords(benchmark::State &state)
{
    const QString point = pdvPointOf(int(state.range(0)));
    for (auto _ : state) {
        // Adds up text lengths, so that each field has to be read to get the result.
        qsizetype read = 0;
        // The member pointers after the callback name the fields it reads. Both lists must stay
        // the same: a field used in the callback has to be named there too.
        Boxes::getVentes().value().forEachRecordReading(
            [&](const StoreKey &, const AllVente &v) {
                // Sales of other points are left after this one field, so the cost per sale
                // differs greatly between the point's own and the rest.
                if (v.pointDeVenteId.value_or(QString()) != point)
                    return;
                read += v.type.value_or(QString()).size() + v.date.value_or(QString()).size()
                        + v.montant.value_or(QString()).size() + v.mode.value_or(QString()).size()
                        + v.auteur.value_or(QString()).size() + v.client.value_or(QString()).size()
                        + v.vid.value_or(QString()).size() + v.annulation.size();
            },
            &AllVente::pointDeVenteId, &AllVente::type, &AllVente::date, &AllVente::montant, &AllVente::mode,
            &AllVente::auteur, &AllVente::client, &AllVente::vid, &AllVente::annulation);
        Boxes::getCaisses().value().forEachRecordReading(
            [&](const StoreKey &, const AllCaisse &c) {
                if (c.pointDeVenteId.value_or(QString()) == point)
                    read += c.cid.value_or(QString()).size() + c.datec.value_or(QString()).size()
                            + c.etat.value_or(QString()).size();
            },
            &AllCaisse::pointDeVenteId, &AllCaisse::cid, &AllCaisse::datec, &AllCaisse::etat);
        Boxes::getProducts().value().forEachRecordReading(
            [&](const StoreKey &, const AllProduct &p) {
                if (p.pointDeVenteId.value_or(QString()) == point)
                    read += p.nom.value_or(QString()).size() + p.tpd.value_or(QString()).size();
            },
            &AllProduct::pointDeVenteId, &AllProduct::nom, &AllProduct::tpd);
        // No test for the point here: a user's points are a list in text form, so the text of each
        // user is read.
        Boxes::getUsers().value().forEachRecordReading(
            [&](const StoreKey &, const AllUser &u) {
                read += u.pointDeVenteIds.value_or(QString()).size() + u.nom.value_or(QString()).size();
            },
            &AllUser::pointDeVenteIds, &AllUser::nom);
        benchmark::DoNotOptimize(read);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainPassOverPointRecords)->Arg(kSmallSales)->Arg(kLargeSales)->Unit(benchmark::kMillisecond);

// Puts together the label of a detail benchmark. The large size gets a second aim, 1.5 times the
// same benchmark at the small size: "aim=50ms aim=1.5x:BM_PosVentesPeriod/5000". The small size
// has nothing to be compared with and keeps the fixed aim. sizeArg tells which benchmark argument
// holds the size.
QString pdvAims(const benchmark::State &state, const QString &name, int sizeArg, const QString &absolute)
{
    QString aims = absolute;
    if (state.range(sizeArg) != kSmallSales)
        aims += QStringLiteral(" aim=1.5x:") + name;
    return aims;
}

// The detail screen of the point holding `sales` sales, 1400 × 900, opened
// and painted; the time it took in `seconds` (wall clock).
std::unique_ptr<PosDetailPage> pdvOpenDetail(int sales, double *seconds = nullptr)
{
    // Looked up before the clock starts, so only the screen itself is measured.
    auto point = Boxes::getPointDeVentes().value().get(StoreKey(pdvPointOf(sales)));
    QElapsedTimer clock;
    clock.start();
    auto page = std::make_unique<PosDetailPage>(point);
    page->resize(1400, 900);
    page->show();
    QCoreApplication::processEvents();
    page->repaint();
    // Callers that only want an open page leave the pointer null, and the time is dropped.
    if (seconds)
        *seconds = double(clock.nsecsElapsed()) / 1e9;
    return page;
}

// From the screen's creation to its painted "Détails" tab.
void BM_PosDetailOpen(benchmark::State &state)
{
    // The budget runs each measured step and passes its seconds on to SetIterationTime; after the
    // loop it reports to the state. The benchmarks below follow the same pattern.
    BenchBudget budget(60);
    for (auto _ : state) {
        state.SetIterationTime(budget.run([&state] {
            double seconds = 0;
            auto page = pdvOpenDetail(int(state.range(0)), &seconds);
            // The time was already taken inside pdvOpenDetail, so destroying the page and settling
            // afterwards don't count.
            page.reset();
            benchSettle(10);
            return seconds;
        }));
    }
    budget.report(state);
    // The argument goes into the name of the yardstick, so each size is compared with the pass
    // over its own point.
    state.SetLabel(QStringLiteral("aim=300ms aim=3x:BM_PlainPassOverPointRecords/%1").arg(state.range(0)).toStdString());
}
BENCHMARK(BM_PosDetailOpen)->Arg(kSmallSales)->Arg(kLargeSales)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// A tab chosen for the first time, up to its painted content (wall clock).
void BM_PosTabFirstPaint(benchmark::State &state)
{
    // The first argument is the tab and the second the size, the order used in ArgsProduct below.
    const int tab = int(state.range(0));
    const int sales = int(state.range(1));
    BenchBudget budget(60);
    for (auto _ : state) {
        state.SetIterationTime(budget.run([tab, sales] {
            // A new page for each turn: once a tab has been shown, choosing it again would no
            // longer be a first paint.
            auto page = pdvOpenDetail(sales);
            // Lets what is left of the opening finish before the clock starts.
            benchSettle(10);
            QElapsedTimer clock;
            clock.start();
            page->selectTab(tab);
            QCoreApplication::processEvents();
            page->repaint();
            const double seconds = double(clock.nsecsElapsed()) / 1e9;
            page.reset();
            benchSettle(10);
            return seconds;
        }));
    }
    budget.report(state);
    // The size is the second argument here, hence the 1. The name must hold the tab as well, so
    // that a tab is compared with itself at the small size.
    state.SetLabel(pdvAims(state, QStringLiteral("BM_PosTabFirstPaint/%1/%2").arg(tab).arg(kSmallSales), 1,
                           QStringLiteral("aim=300ms aim=3x:BM_PlainPassOverPointRecords/%1").arg(sales))
                       .toStdString());
}
// Six tabs at two sizes make twelve runs of three turns each.
BENCHMARK(BM_PosTabFirstPaint)
    ->ArgsProduct({{PosDetailPage::Caisses, PosDetailPage::Ventes, PosDetailPage::Credits, PosDetailPage::Depense,
                    PosDetailPage::Produit, PosDetailPage::Equipe},
                   {kSmallSales, kLargeSales}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// The screen on one tab, for the interactions below.
struct PdvOnTab
{
    // Owned here, so the page closes when the benchmark function returns.
    std::unique_ptr<PosDetailPage> page;
    // Opens the page, chooses the tab and waits, so an interaction starts from a screen at rest.
    PdvOnTab(int sales, int tab)
    {
        page = pdvOpenDetail(sales);
        page->selectTab(tab);
        benchSettle(100);
    }
    // Looks the field up by name at each call, so no pointer to it is kept between keystrokes.
    QLineEdit *search(const QString &name) const { return benchFindShown<QLineEdit>(page.get(), name); }
};

// One keystroke in the search of "Ventes" ("50" then "500", "50", "500"…),
// or of "Caisses" ("cl1"/"c1" then one more "1" and back).
void pdvKeystroke(benchmark::State &state, int tab, const QString &field, const QString &start, const char *name)
{
    // Types the start text, waits, then times one change of the text per turn. The key added is
    // "0" for whichever tab is measured.
    PdvOnTab on(int(state.range(0)), tab);
    // Typed one character at a time like a user would, and not timed.
    for (const QChar c : start)
        benchKey(on.search(field), QString(c));
    // The search for the start text has to be over before the first measured key, or its work
    // would be counted there.
    benchSettle(400);
    bool add = true;
    BenchBudget budget(60);
    for (auto _ : state) {
        // The flag is captured by value, so a turn works with the state it began with; it's
        // flipped after the run.
        state.SetIterationTime(budget.run([&on, &field, add] {
            return benchCpuSeconds([&on, &field, add] {
                benchKey(on.search(field), add ? QStringLiteral("0") : QString());
            }, 400);
        }));
        add = !add;
    }
    budget.report(state);
    state.SetLabel(pdvAims(state, QStringLiteral("%1/%2").arg(QLatin1String(name)).arg(kSmallSales), 0, QStringLiteral("aim=50ms"))
                       .toStdString());
}

void BM_PosVentesKeystroke(benchmark::State &state)
{
    // Starts from "50", which the first turn makes "500".
    pdvKeystroke(state, PosDetailPage::Ventes, QStringLiteral("tabSearch"), QStringLiteral("50"), "BM_PosVentesKeystroke");
}
// Six turns give three of each kind, so adding and taking back weigh the same.
BENCHMARK(BM_PosVentesKeystroke)->Arg(kSmallSales)->Arg(kLargeSales)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

void BM_PosCaissesKeystroke(benchmark::State &state)
{
    // Starts from "1", so the first measured key makes it "10".
    pdvKeystroke(state, PosDetailPage::Caisses, QStringLiteral("caissesSearch"), QStringLiteral("1"), "BM_PosCaissesKeystroke");
}
BENCHMARK(BM_PosCaissesKeystroke)->Arg(kSmallSales)->Arg(kLargeSales)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

// The period "Mois" chosen, then "Toutes" again, in "Ventes".
void BM_PosVentesPeriod(benchmark::State &state)
{
    PdvOnTab on(int(state.range(0)), PosDetailPage::Ventes);
    bool month = true;
    BenchBudget budget(60);
    for (auto _ : state) {
        state.SetIterationTime(budget.run([&on, month] {
            return benchCpuSeconds([&on, month] {
                // Switches between the month and no period at all. Choosing the same value twice
                // in a row would measure a call that changes nothing.
                on.page->setPeriodFilter(false, month ? std::optional<QString>(QStringLiteral("month")) : std::nullopt);
            }, 50);
        }));
        month = !month;
    }
    budget.report(state);
    state.SetLabel(pdvAims(state, QStringLiteral("BM_PosVentesPeriod/%1").arg(kSmallSales), 0, QStringLiteral("aim=50ms")).toStdString());
}
BENCHMARK(BM_PosVentesPeriod)->Arg(kSmallSales)->Arg(kLargeSales)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

// A shown filter chip of the screen, by its label.
QWidget *pdvChip(PosDetailPage *page, const QString &label)
{
    // Only a visible chip counts, because another tab may hold a chip with the same label. The
    // result is null when none matches.
    for (QWidget *chip : page->findChildren<QWidget *>(QStringLiteral("filterChip")))
        if (chip->isVisible() && chip->property("chipLabel").toString() == label)
            return chip;
    return nullptr;
}

// A tap on the status chip "Ouvertes" of "Caisses", then on "Toutes" again.
void BM_PosCaissesTap(benchmark::State &state)
{
    PdvOnTab on(int(state.range(0)), PosDetailPage::Caisses);
    bool open = true;
    BenchBudget budget(60);
    for (auto _ : state) {
        state.SetIterationTime(budget.run([&on, open] {
            // The chip is found before the timing starts, and anew in each turn, so a chip
            // replaced by the last redraw isn't used.
            QWidget *chip = pdvChip(on.page.get(), open ? QStringLiteral("Ouvertes") : QStringLiteral("Toutes"));
            return benchCpuSeconds([chip] { benchClick(chip); }, 50);
        }));
        // Switching between the two chips makes each tap change the shown list.
        open = !open;
    }
    budget.report(state);
    state.SetLabel(pdvAims(state, QStringLiteral("BM_PosCaissesTap/%1").arg(kSmallSales), 0, QStringLiteral("aim=50ms")).toStdString());
}
BENCHMARK(BM_PosCaissesTap)->Arg(kSmallSales)->Arg(kLargeSales)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

// The "Ventes" list scrolled down by one page, up to the painted cards.
void BM_PosVentesScroll(benchmark::State &state)
{
    PdvOnTab on(int(state.range(0)), PosDetailPage::Ventes);
    // The list has no name to search by, so the visible area with the longest scroll range is
    // taken. With ranges of 0, 300 and 90,000 it's the last one; on a tie the first found stays.
    QAbstractScrollArea *list = nullptr;
    for (auto *area : on.page->findChildren<QAbstractScrollArea *>())
        if (area->isVisible() && (!list || area->verticalScrollBar()->maximum() > list->verticalScrollBar()->maximum()))
            list = area;
    BenchBudget budget(60);
    for (auto _ : state) {
        state.SetIterationTime(budget.run([&on, list] {
            return benchCpuSeconds([&on, list] {
                QScrollBar *bar = list->verticalScrollBar();
                // Moves on by one page in each turn and never goes back, so each paint shows new
                // rows. The scroll bar stops at its maximum, which the list must not reach within
                // six turns.
                bar->setValue(bar->value() + bar->pageStep());
                // Draws at once, so the paint falls within the measured step.
                on.page->repaint();
            }, 20);
        }));
    }
    budget.report(state);
    state.SetLabel(pdvAims(state, QStringLiteral("BM_PosVentesScroll/%1").arg(kSmallSales), 0, QStringLiteral("aim=50ms")).toStdString());
}
BENCHMARK(BM_PosVentesScroll)->Arg(kSmallSales)->Arg(kLargeSales)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

// A sale of the point recorded while "Ventes" is shown, up to the redrawn tab.
void BM_PosSaleRecorded(benchmark::State &state)
{
    PdvOnTab on(int(state.range(0)), PosDetailPage::Ventes);
    const QString point = pdvPointOf(int(state.range(0)));
    // Static, so that the numbers go on from the small size to the large one. Starting again would
    // reuse the ids of sales that are still in the box.
    static qint64 next = 1747000000000LL;
    BenchBudget budget(60);
    for (auto _ : state) {
        state.SetIterationTime(budget.run([&on, &point] {
            // The record is made before the measured part, which holds only the add and what the
            // page does in response.
            auto v = std::make_shared<AllVente>();
            v->vid = QString::number(next++);
            // Dated now, so the sale falls within today and within each period that includes it.
            v->date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            v->type = QStringLiteral("1");
            v->montant = QStringLiteral("2500");
            v->recu = v->client = QStringLiteral("s");
            v->auteur = QStringLiteral("tok1");
            v->mode = QStringLiteral("cash");
            v->motif = v->cpar = v->mtc = QString();
            v->annulation = QStringLiteral("0");
            // The sale goes to the point on show. Those recorded at the small size belong to P0
            // and don't enlarge PL.
            v->pointDeVenteId = point;
            return benchCpuSeconds([&v] { (void)Boxes::getVentes().value().add(v); }, 50);
        }));
    }
    budget.report(state);
    (void)on;
    state.SetLabel(pdvAims(state, QStringLiteral("BM_PosSaleRecorded/%1").arg(kSmallSales), 0, QStringLiteral("aim=50ms")).toStdString());
}
BENCHMARK(BM_PosSaleRecorded)->Arg(kSmallSales)->Arg(kLargeSales)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before the application object, which reads it when it starts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    // Stops with an error code if a box couldn't be filled, since times over a half-filled shop
    // couldn't be compared with the aims.
    if (!pdvFill())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
