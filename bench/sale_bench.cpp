// The counter's sale write: one sale of 20 lines (stock movements, sale
// lines, queued change) recorded against a sales box that already holds
// 100,000 sales, offline.
#include "bench_store.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/sale/sale_writer.h"
#include "services/stock/stock_service.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <optional>
#include <benchmark/benchmark.h>

namespace {

constexpr int saleCount = 100000;
constexpr int lineCount = 20;

QList<quint32> productKeys;

bool prepare()
{
    Log::silence();
    openTemporaryBenchDataDir();
    Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok-bench"));
    Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("12"));

    QList<std::shared_ptr<AllVente>> ventes;
    for (int i = 0; i < saleCount; ++i) {
        auto v = std::make_shared<AllVente>();
        v->vid = QString::number(1717000000000LL + i);
        v->date = QStringLiteral("2024-06-01 14:00:07.123");
        v->montant = QString::number(1500 + (i % 97) * 250);
        v->client = QStringLiteral("client-%1").arg(i % 500);
        v->type = QStringLiteral("1");
        v->recu = *v->montant;
        v->auteur = QStringLiteral("tok-bench");
        v->mode = QStringLiteral("Cash");
        v->cpar = QString();
        v->mtc = QString();
        v->motif = QString();
        ventes << v;
    }
    if (!Boxes::getVentes().value().addAll(ventes).ok())
        return false;
    for (int i = 0; i < lineCount; ++i) {
        auto p = std::make_shared<AllProduct>();
        p->pid = QStringLiteral("bench-p%1").arg(i);
        p->nom = QStringLiteral("Produit %1").arg(i);
        p->upcean = QString();
        p->prix = QStringLiteral("1250");
        p->image = QString();
        p->shopid = QStringLiteral("12");
        p->quant = QStringLiteral("1000000");
        p->tpd = QStringLiteral("Produit");
        p->typec = QStringLiteral("1");
        p->auteur = QStringLiteral("tok-bench");
        const auto added = Boxes::getProducts().value().add(p);
        if (!added.ok())
            return false;
        productKeys << added.value();
    }
    return true;
}

SaleInput sale()
{
    SaleInput in;
    in.venteId = BusinessId::next();
    in.venteDate = QDateTime::currentDateTime();
    in.type = QStringLiteral("1");
    in.mode = QStringLiteral("Cash");
    in.recu = QStringLiteral("30000");
    for (int i = 0; i < lineCount; ++i) {
        Json line = Json::object();
        line["key"] = productKeys[i];
        line["pid"] = JsonText::toStd(QStringLiteral("bench-p%1").arg(i));
        line["nom"] = "Produit";
        line["prix"] = "1250";
        line["image"] = "";
        line["qt"] = "1.0";
        in.lines.push_back(line);
    }
    return in;
}

void BM_RecordSale20Lines(benchmark::State &state)
{
    for (auto _ : state) {
        const SaleInput in = sale();
        QString error;
        const auto recorded = SaleWriter::recordLocally(in, false, &error);
        if (!recorded || !OfflineWrite::queue(recorded->change)) {
            state.SkipWithError("la vente n'a pas été enregistrée");
            break;
        }
        benchmark::DoNotOptimize(recorded->key);
    }
    state.counters["ventes"] = double(Boxes::getVentes().value().length());
    state.SetLabel("aim=50ms");
}
BENCHMARK(BM_RecordSale20Lines)->Unit(benchmark::kMillisecond)->Iterations(50);

// The same while 10,000 changes wait in the queue (a long offline day).
void BM_RecordSale20LinesLongQueue(benchmark::State &state)
{
    static const bool seeded = [] {
        QList<std::shared_ptr<AllUpdate>> queued;
        for (int i = 0; i < 10000; ++i) {
            auto u = std::make_shared<AllUpdate>();
            u->upid = QString::number(1600000000000LL + i);
            u->table = QStringLiteral("produit");
            u->keyp = QString::number(i);
            u->setDataJson(Json::array({Json::object({{"pid", i}})}));
            u->auteur = QStringLiteral("tok-bench");
            u->action = QStringLiteral("update");
            queued << u;
        }
        return Boxes::getUpdates().value().addAll(queued).ok();
    }();
    if (!seeded) {
        state.SkipWithError("file d'attente non remplie");
        return;
    }
    for (auto _ : state) {
        const SaleInput in = sale();
        QString error;
        const auto recorded = SaleWriter::recordLocally(in, false, &error);
        if (!recorded || !OfflineWrite::queue(recorded->change)) {
            state.SkipWithError("la vente n'a pas été enregistrée");
            break;
        }
    }
    state.counters["file"] = double(Boxes::getUpdates().value().length());
    state.SetLabel("aim=50ms");
}
BENCHMARK(BM_RecordSale20LinesLongQueue)->Unit(benchmark::kMillisecond)->Iterations(50);

// One sale per turn of the event loop, as the counter records them: its
// box writes are noted in the write journal (each note flushed to the disk
// before the write it covers), and the journal empties when the turn ends.
// Against the same without the journal, the difference is what keeping an
// action whole across a power cut costs a sale.
void recordSalesOnePerTurn(benchmark::State &state, bool journal)
{
    for (auto _ : state) {
        const SaleInput in = sale();
        QString error;
        std::optional<WriteJournal::Pause> paused;
        if (!journal)
            paused.emplace(RecordStore::instance());
        const auto recorded = SaleWriter::recordLocally(in, false, &error);
        if (!recorded || !OfflineWrite::queue(recorded->change)) {
            state.SkipWithError("la vente n'a pas été enregistrée");
            break;
        }
        paused.reset();
        QCoreApplication::processEvents();
    }
}

void BM_RecordSale20LinesWithJournal(benchmark::State &state)
{
    recordSalesOnePerTurn(state, true);
    state.SetLabel("aim=50ms | une vente par tour, chaque note du journal sur le disque avant son écriture");
}
BENCHMARK(BM_RecordSale20LinesWithJournal)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_RecordSale20LinesWithoutJournal(benchmark::State &state)
{
    recordSalesOnePerTurn(state, false);
    state.SetLabel(" | la même vente sans journal : l'écart est le prix du journal");
}
BENCHMARK(BM_RecordSale20LinesWithoutJournal)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_RefusalChecks20Lines(benchmark::State &state)
{
    const SaleInput in = sale();
    for (auto _ : state)
        benchmark::DoNotOptimize(SaleWriter::refusalBeforeWriting(in));
    state.SetLabel("aim=50ms");
}
BENCHMARK(BM_RefusalChecks20Lines)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!prepare())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
