// The statistics screen against a busy shop: 100,000 sales over two years,
// 300,000 sale lines, 20,000 products and 50,000 stock entries. The plain
// pass over those records is the yardstick for one recompute of the
// statistics (both phases).
#include "bench_store.h"
#include "core/dates/clock.h"
#include "core/money/lenient_amount.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/stock/stock_service.h"
#include "shop/pages/analytics/analytics.h"
#include "shop/pages/analytics/analytics_provider.h"
#include "shop/pages/analytics/financial_report.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Fills a temporary store once with made-up records, then times work over it. Values are computed
// from the record's index by remainders, so every run times the same data and the links between
// boxes hold. Some benchmarks drive an AnalyticsProvider directly, others a whole Analytics
// widget; results arrive through the event loop, which is pumped until a notification count or a
// product total shows they are there. The platform and the data must be ready before the library
// runs, since the benchmarks share the boxes and none refills them.
constexpr int kStatsSales = 100000;
// A multiple of kStatsSales, so every sale gets the same number of lines.
constexpr int kStatsLines = 300000;
constexpr int kStatsProducts = 20000;
constexpr int kStatsStocks = 50000;
// The sales are dated back from this day and the clock is stopped on it. Moving it moves their
// span, which BM_StatementWholeYear needs to cover all of 2024.
const QDate kStatsToday(2025, 12, 31);

// Fills the boxes one after the other, each in a single addAll, and gives false at the first that
// fails, leaving the later ones unfilled.
bool statsFill()
{
    // Static, so the directory outlives this call: the benchmarks read the store after it returns.
    static QTemporaryDir tmp;
    qputenv("TEVO_DATA_DIR", tmp.path().toLocal8Bit());
    qputenv("TEVO_CONFIG_DIR", (tmp.path() + QStringLiteral("/config")).toLocal8Bit());
    openBenchStore(tmp.path());
    Clock::stopAtForTesting(QDateTime(kStatsToday, QTime(18, 0)));
    Preferences &prefs = Preferences::instance();
    // The signed-in user is the first one created below: uid u0, token tok0, role 3.
    prefs.setString(QStringLiteral("shopid"), QStringLiteral("12"));
    prefs.setString(QStringLiteral("token"), QStringLiteral("tok0"));
    prefs.setString(QStringLiteral("uid"), QStringLiteral("u0"));

    QList<std::shared_ptr<AllUser>> users;
    for (int i = 0; i < 20; ++i) {
        auto u = std::make_shared<AllUser>();
        u->uid = QStringLiteral("u%1").arg(i);
        u->nom = QStringLiteral("Membre %1").arg(i);
        u->role = i < 10 ? QStringLiteral("3") : QStringLiteral("1");
        u->auteur = QStringLiteral("tok0");
        u->token = QStringLiteral("tok%1").arg(i);
        u->avatar = u->telephone = u->email = QString();
        u->actif = QStringLiteral("1");
        users << u;
    }
    if (!Boxes::getUsers().value().addAll(users).ok())
        return false;
    QList<std::shared_ptr<AllProduct>> products;
    for (int i = 0; i < kStatsProducts; ++i) {
        auto p = std::make_shared<AllProduct>();
        p->pid = QStringLiteral("p%1").arg(i);
        p->nom = QStringLiteral("Produit %1").arg(i);
        p->upcean = QString::number(6000000 + i);
        // Prices run from 500 to 2450 in steps of 50: product 41 costs 500 + 1 * 50 = 550.
        p->prix = QString::number(500 + i % 40 * 50);
        p->image = p->shopid = p->typec = p->auteur = QString();
        p->quant = QString::number(i % 7 * 10);
        p->tpd = i % 50 ? QStringLiteral("Produit") : QStringLiteral("Service");
        // Every third product keeps its purchase price unset, so the records hold both cases.
        if (i % 3)
            p->prixAchat = QString::number(300 + i % 40 * 30);
        // Expiry dates fall from 20 days before today to 69 after: product 0 expired on
        // 2025-12-11, product 22 expires on 2026-01-02.
        if (i % 11 == 0)
            p->expiration = kStatsToday.addDays(i % 90 - 20).toString(Qt::ISODate);
        products << p;
    }
    if (!Boxes::getProducts().value().addAll(products).ok())
        return false;
    QList<std::shared_ptr<AllStock>> stocks;
    for (int i = 0; i < kStatsStocks; ++i) {
        auto s = std::make_shared<AllStock>();
        s->sid = QString::number(i);
        // The entries wrap round the products: p0 to p9999 get three each, the rest two.
        s->productkey = QStringLiteral("p%1").arg(i % kStatsProducts);
        s->achat = QString::number(250 + i % 30 * 20);
        s->quant = QString::number(5 + i % 20);
        s->provider = s->auteur = s->vente = QString();
        s->date = QStringLiteral("2025-01-01 10:00");
        stocks << s;
    }
    if (!Boxes::getStocks().value().addAll(stocks).ok())
        return false;
    QList<std::shared_ptr<AllVente>> sales;
    for (int i = 0; i < kStatsSales; ++i) {
        auto v = std::make_shared<AllVente>();
        v->vid = QString::number(1717000000000LL + i);
        // 731 days are 2024 (366) and 2025 (365) together, so the offsets 0 to 730 reach from
        // 2025-12-31 back to 2024-01-01, with 136 or 137 sales a day.
        v->date = kStatsToday.addDays(-(i % 731)).toString(QStringLiteral("yyyy-MM-dd 10:00"));
        v->type = QString::number(1 + i % 3);
        v->montant = QString::number(500 + i % 50 * 100);
        v->recu = v->client = QStringLiteral("Particulier");
        // Only the first 12 of the 20 users have sales.
        v->auteur = QStringLiteral("tok%1").arg(i % 12);
        v->mode = i % 4 ? QStringLiteral("cash") : QStringLiteral("Wave");
        v->motif = v->cpar = v->mtc = QString();
        // Sales 0, 97, 194 and so on carry "1", about one in a hundred.
        v->annulation = i % 97 ? QStringLiteral("0") : QStringLiteral("1");
        // Every tenth sale is split over two payments, one amount written as a number and the
        // other as text.
        if (i % 10 == 0)
            v->modes_paiement = QStringLiteral(R"([{"mode":"wave","montant":300},{"mode":"cash","montant":"200"}])");
        sales << v;
    }
    if (!Boxes::getVentes().value().addAll(sales).ok())
        return false;
    QList<std::shared_ptr<AllItem>> lines;
    for (int i = 0; i < kStatsLines; ++i) {
        auto l = std::make_shared<AllItem>();
        l->id = QString::number(i);
        // Must use the same base as the sales' vid. Lines i, i + 100000 and i + 200000 belong to
        // sale i; as 100000 is a multiple of 20000, all three name the same product, with
        // quantities 1, 2 and 3 in some order.
        l->vid = QString::number(1717000000000LL + i % kStatsSales);
        l->pid = QStringLiteral("p%1").arg(i % kStatsProducts);
        l->nom = QString();
        l->quant = QString::number(1 + i % 3);
        l->prix = QString::number(500 + i % 40 * 50);
        lines << l;
    }
    return Boxes::getItems().value().addAll(lines).ok();
}

// Reads one amount from each of the 470,000 sales, lines, products and stock entries, a missing or
// unreadable one counting as 0. The sum mixes amounts and quantities and means nothing by itself.
// Other labels cite this benchmark by name, so a rename must reach them too.
void BM_PlainPassOverRecords(benchmark::State &state)
{
    for (auto _ : state) {
        double sum = 0;
        for (const auto &v : Boxes::getVentes().value().values())
            sum += LenientAmount::read(v->montant.value_or(QString())).value_or(0);
        for (const auto &l : Boxes::getItems().value().values())
            sum += LenientAmount::read(l->quant.value_or(QString())).value_or(0);
        for (const auto &p : Boxes::getProducts().value().values())
            sum += LenientAmount::read(p->prix.value_or(QString())).value_or(0);
        for (const auto &s : Boxes::getStocks().value().values())
            sum += LenientAmount::read(s->quant.value_or(QString())).value_or(0);
        // Nothing else uses the sum; this keeps the compiler from dropping the work.
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_PlainPassOverRecords)->Unit(benchmark::kMillisecond);

// One recompute, sales then stock, from a fresh index: the period changes
// between the whole year (half the sales) and a month, every time with the
// stock service's figures dropped as a box change drops them.
void statsRecompute(benchmark::State &state, bool samePeriod)
{
    // One provider serves all the turns, and its first load and recompute finish before the timing
    // starts.
    AnalyticsProvider provider;
    provider.loadInitialData();
    int notifications = 0;
    QObject::connect(&provider, &AnalyticsProvider::changed, [&] { ++notifications; });
    provider.setFiltre(AnalyticsProvider::wholeYear);
    while (notifications < 2)
        QCoreApplication::processEvents();
    int turn = 0;
    for (auto _ : state) {
        // Reset before the setter, so that a notification sent during the call itself is counted.
        notifications = 0;
        if (samePeriod) {
            provider.setVente(turn++ % 2 ? AnalyticsProvider::Ventes : AnalyticsProvider::Generale);
        } else {
            // Dropped before the period is set, so the recompute has to work the stock figures out
            // again.
            StockService::instance().invalidateAll();
            provider.setFiltre(turn++ % 2 ? 12 : AnalyticsProvider::wholeYear);
        }
        // Another view of the same period is told once; a new period twice
        // (its sales figures, then its stock block).
        while (notifications < (samePeriod ? 1 : 2))
            QCoreApplication::processEvents();
    }
    // Read after the loop, so it describes the last turn's period only.
    state.counters["period_records"] = double(provider.allTransactionsForPeriod().size());
}

void BM_RecomputeNewPeriod(benchmark::State &state)
{
    statsRecompute(state, false);
    state.SetLabel("aim=3x:BM_PlainPassOverRecords");
}
// An even count gives the whole year and the month three turns each; an odd one would tilt the
// mean.
BENCHMARK(BM_RecomputeNewPeriod)->Unit(benchmark::kMillisecond)->Iterations(6);

// Another view of the same period: the lines index is kept.
void BM_RecomputeSamePeriod(benchmark::State &state)
{
    statsRecompute(state, true);
    state.SetLabel("aim=50ms");
}
BENCHMARK(BM_RecomputeSamePeriod)->Unit(benchmark::kMillisecond)->Iterations(6);

// From the screen's creation to its painted general view with every figure.
void BM_ScreenFirstPaint(benchmark::State &state)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Created and deleted in each turn, so no screen starts from another's figures. The
        // deletion counts in the benchmark's time but not in first_paint_ms, which keeps the last
        // turn's value.
        auto *screen = new Analytics;
        screen->resize(1200, 900);
        screen->show();
        // A product total above zero is the sign that the figures have arrived; after 60 seconds
        // the wait gives up.
        while (screen->provider()->totalProducts() == 0 && clock.elapsed() < 60000)
            QCoreApplication::processEvents();
        // One more pass delivers the repaint that the arrived figures asked for.
        QCoreApplication::processEvents();
        state.counters["first_paint_ms"] = double(clock.elapsed());
        delete screen;
    }
    state.SetLabel("aim=3x:BM_PlainPassOverRecords");
}
BENCHMARK(BM_ScreenFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);

// Switching the open screen between its views: a recompute of the same
// period and a redraw from the cached figures.
void BM_ViewSwitchRedraw(benchmark::State &state)
{
    Analytics screen;
    screen.resize(1200, 900);
    screen.show();
    // The first load is waited for here, outside the timing.
    while (screen.provider()->totalProducts() == 0)
        QCoreApplication::processEvents();
    int view = 0;
    // Neighbours differ, also from the last back to the first, so each turn really changes the
    // view.
    const int views[] = {AnalyticsProvider::Ventes, AnalyticsProvider::StockView, AnalyticsProvider::Equipe,
                         AnalyticsProvider::Generale};
    for (auto _ : state) {
        screen.provider()->setVente(views[view++ % 4]);
        QCoreApplication::processEvents();
    }
    state.SetLabel("aim=50ms");
}
BENCHMARK(BM_ViewSwitchRedraw)->Unit(benchmark::kMillisecond);

// The statement of 2024: every one of its 366 days has takings.
void BM_StatementWholeYear(benchmark::State &state)
{
    AnalyticsProvider provider;
    provider.loadInitialData();
    provider.setSelectedYear(2024);
    provider.setFiltre(AnalyticsProvider::wholeYear);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        // Building the document and writing its PDF bytes are both timed.
        const PdfDocument doc = FinancialReport::build(provider, FinancialReport::Identity::fromPreferences(),
                                                       QDateTime::currentDateTime());
        benchmark::DoNotOptimize(doc.toPdf().size());
    }
    state.counters["day_rows"] = double(provider.dailyDataForSales(provider.activeSalesForPeriod()).size());
    state.SetLabel("aim=3x:BM_PlainPassOverRecords");
}
BENCHMARK(BM_StatementWholeYear)->Unit(benchmark::kMillisecond);

} // namespace

// A main of its own, because widgets need a QApplication and the store must be filled before any
// benchmark runs.
int main(int argc, char **argv)
{
    // Must come before the QApplication, which picks its platform when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    if (!statsFill())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
