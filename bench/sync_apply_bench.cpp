// Applying pulled rows against decoding them: 10,000 product rows (half
// updates of stored products, half new ones) into a box of 100,000
// products, with the run's index by business id built once per run.
// The benchmarks that create products run last (the box grows with them).
#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/json.h"
#include "services/sync/sync_apply.h"
#include "services/sync/sync_dispatcher.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int storedCount = 100000;
constexpr int rowCount = 10000;

std::shared_ptr<AllProduct> storedProduct(int i)
{
    auto p = std::make_shared<AllProduct>();
    p->pid = QString::number(1700000000000LL + i);
    p->nom = QStringLiteral("Produit %1").arg(i);
    p->upcean = QString::number(6000000000000LL + i);
    p->prix = QString::number(500 + i % 300 * 25);
    p->image = QStringLiteral("default.png");
    p->shopid = QStringLiteral("12");
    p->quant = QString::number(i % 40);
    p->tpd = QStringLiteral("Produit");
    p->typec = QStringLiteral("1");
    p->auteur = QStringLiteral("u-7");
    p->categorie = QStringLiteral("Boissons");
    p->dateCreation = QStringLiteral("2026-01-02 10:00");
    return p;
}

// Rows as the server sends them: half change a stored product, half are new.
std::string rowsText(int round)
{
    Json rows = Json::array();
    for (int i = 0; i < rowCount; ++i) {
        const bool update = i % 2 == 0;
        const qint64 id = update ? 1700000000000LL + (i * 7) % storedCount : 1800000000000LL + qint64(round) * rowCount + i;
        rows.push_back({{"pid", std::to_string(id)},
                        {"nom", "Article " + std::to_string(i)},
                        {"prix", 750 + i % 100},
                        {"upcean", std::to_string(6100000000000LL + i)},
                        {"quant", "12"},
                        {"tpd", "Produit"},
                        {"categorie", "Épicerie"},
                        {"isActive", true},
                        {"dateModification", "2026-12-15 07:00"}});
    }
    return rows.dump();
}

struct Setup {
    QTemporaryDir dir;
    Setup()
    {
        RecordStore &store = RecordStore::instance();
        (void)store.init(dir.path());
        (void)RecordTypes::registerAdapters(store);
        for (const auto &info : RecordTypes::all())
            (void)info.openBox(store);
        QList<std::shared_ptr<AllProduct>> all;
        all.reserve(storedCount);
        for (int i = 0; i < storedCount; ++i)
            all.append(storedProduct(i));
        (void)Boxes::getProducts().value().addAll(all);
    }
};

Setup &setup()
{
    static Setup s;
    return s;
}

void BM_ParseRows(benchmark::State &state)
{
    const std::string text = rowsText(0);
    Json rows;
    for (auto _ : state) {
        rows = Json::parse(text);
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}
BENCHMARK(BM_ParseRows)->Unit(benchmark::kMillisecond);

// The part of a run spent on its index (once per run).
void BM_BuildIndex(benchmark::State &state)
{
    setup();
    std::unique_ptr<SyncIndexes> indexes;
    for (auto _ : state) {
        state.PauseTiming();
        indexes = std::make_unique<SyncIndexes>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(indexes->products().size());
    }
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond);

// One run: build the index from the box (when `withIndex` is timed too),
// then apply the decoded rows (creates and updates, written to the box file).
void applyRun(benchmark::State &state, bool timeIndex)
{
    setup();
    int round = 0;
    // What an iteration leaves is dropped in the next one's untimed part.
    std::unique_ptr<SyncIndexes> indexes;
    Json creates;
    Json updates;
    for (auto _ : state) {
        state.PauseTiming();
        indexes.reset();
        const Json rows = Json::parse(rowsText(++round));
        creates = Json::array();
        updates = Json::array();
        for (size_t i = 0; i < rows.size(); ++i)
            (i % 2 ? creates : updates).push_back(rows[i]);
        indexes = std::make_unique<SyncIndexes>();
        QString error;
        (void)indexes->build(&error);
        if (!timeIndex)
            (void)indexes->products();
        state.ResumeTiming();
        if (timeIndex)
            (void)indexes->products();
        SyncApplyContext context;
        context.kind = SyncRunKind::Full;
        context.indexes = indexes.get();
        context.table = QStringLiteral("product");
        context.elementShopid = QStringLiteral("12");
        context.elementAuteur = QStringLiteral("u-7");
        SyncDispatcher::dispatch(QStringLiteral("update"), updates, context);
        SyncDispatcher::dispatch(QStringLiteral("create"), creates, context);
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

void BM_ApplyRows(benchmark::State &state)
{
    applyRun(state, false);
}
BENCHMARK(BM_ApplyRows)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ApplyRowsWithIndexBuild(benchmark::State &state)
{
    applyRun(state, true);
}
BENCHMARK(BM_ApplyRowsWithIndexBuild)->Unit(benchmark::kMillisecond)->Iterations(10);

// The box writes alone (the same 5,000 new and 5,000 changed records), to
// tell the rules' own cost from the record store's.
void BM_StoreWritesOnly(benchmark::State &state)
{
    setup();
    TypedBox<AllProduct> box = Boxes::getProducts().value();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QList<std::shared_ptr<AllProduct>> fresh;
        QList<std::pair<StoreKey, std::shared_ptr<AllProduct>>> changed;
        const QList<StoreKey> keys = box.keys();
        for (int i = 0; i < rowCount / 2; ++i) {
            auto p = storedProduct(1000000 + ++round * rowCount + i);
            fresh.append(p);
            const StoreKey key = keys[(i * 7) % keys.size()];
            auto existing = box.get(key);
            existing->prix = QString::number(round);
            changed.append({key, existing});
        }
        state.ResumeTiming();
        (void)box.putAll(changed);
        (void)box.addAll(fresh);
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}
BENCHMARK(BM_StoreWritesOnly)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
