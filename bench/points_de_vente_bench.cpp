// The points-of-sale screens over a busy shop: 100,000 sales, 20,000 return
// lines, 5,000 register records and 20 points. A plain pass over the same
// boxes is the yardstick for one recompute of the overview's figures and
// for the list's figures of every point.
#include "bench_store.h"
#include "common/lenient_amount.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "shop/pages/pos/pos_list_page.h"
#include "shop/pages/pos/pos_page.h"
#include "shop/pages/pos/pos_point_de_vente_provider.h"
#include "shop/pages/pos/pos_stats.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace {

constexpr int kPdvSales = 100000;
constexpr int kPdvReturns = 20000;
constexpr int kPdvCaisses = 5000;
constexpr int kPdvPoints = 20;

bool pdvFill()
{
    openTemporaryBenchDataDir();
    QList<std::shared_ptr<PointDeVente>> points;
    for (int i = 0; i < kPdvPoints; ++i) {
        auto p = std::make_shared<PointDeVente>();
        p->pointDeVenteId = QStringLiteral("P%1").arg(i);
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
        r->vid = QString::number(1717000000000LL + i * 5);
        r->pid = QStringLiteral("p1");
        r->nom = QString();
        r->quant = QStringLiteral("1");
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
    return Boxes::getCaisses().value().addAll(caisses).ok();
}

void BM_PlainPassOverBoxes(benchmark::State &state)
{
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
    PosPointDeVenteProvider provider;
    for (auto _ : state) {
        const int before = provider.recomputeCount();
        provider.recompute();
        while (provider.recomputeCount() == before)
            QCoreApplication::processEvents();
    }
    state.counters["totalVentes"] = double(provider.globalStats().value(QStringLiteral("totalVentes")));
    state.SetLabel("aim=3x:BM_PlainPassOverBoxes");
}
BENCHMARK(BM_ProviderRecompute)->Unit(benchmark::kMillisecond)->Iterations(8);

// The list's figures of all twenty points, from the boxes.
void BM_ListFiguresAllPoints(benchmark::State &state)
{
    for (auto _ : state) {
        const PosStats::PointIndex index(Boxes::getCaisses().value().values(), Boxes::getVentes().value().values(),
                                         Boxes::getProducts().value().values(),
                                         Boxes::getRetourItems().value().values(), QDate::currentDate());
        qint64 sum = 0;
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
        auto *page = new PosPage;
        page->resize(1920, 1080);
        page->show();
        while (!page->provider()->isLoaded())
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        page->repaint();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        delete page;
        QCoreApplication::processEvents();
    }
    state.SetLabel("aim=3x:BM_PlainPassOverBoxes aim=300ms");
}
BENCHMARK(BM_OverviewFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    if (!pdvFill())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
