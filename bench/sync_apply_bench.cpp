// Applying pulled rows against decoding them: 10,000 product rows (half
// updates of stored products, half new ones) into a box of 100,000
// products, with the run's index by business id built once per run.
// The benchmarks that create products run last (the box grows with them).
// The mixed benchmarks do the same for 10,000 rows of five other tables
// (stock movements, location quantities, invoices of 3 lines, users and
// kitchen orders) into boxes of 100,000 records each.
// SQLite upserting the same product rows into a table of 100,000 products,
// in one transaction of a WAL database, is the second yardstick.
#include "bench_store.h"
#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/json.h"
#include "platform/log.h"
#include "services/sync/sync_apply.h"
#include "services/sync/sync_dispatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#if __has_include(<sqlite3.h>)
#include <sqlite3.h>
#define TEVO_HAVE_SQLITE 1
#endif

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
        openBenchStore(dir.path());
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
    state.SetLabel("yardstick");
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
    state.SetLabel("aim=3x:BM_ParseRows");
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

#ifdef TEVO_HAVE_SQLITE

const char *const productColumns[] = {"pid", "nom", "prix", "upcean", "quant", "tpd", "categorie", "isActive",
                                      "dateModification", "image", "shopid", "typec", "auteur", "dateCreation"};
constexpr int productColumnCount = int(sizeof(productColumns) / sizeof(productColumns[0]));

void sqliteExec(sqlite3 *db, const char *sql)
{
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// A WAL database holding the same 100,000 products as the box, made once.
sqlite3 *sqliteProducts()
{
    static QTemporaryDir dir;
    static sqlite3 *db = nullptr;
    if (db)
        return db;
    sqlite3_open(QFile::encodeName(QDir(dir.path()).filePath(QStringLiteral("products.sqlite"))).constData(), &db);
    sqliteExec(db, "PRAGMA journal_mode=WAL");
    sqliteExec(db, "PRAGMA synchronous=NORMAL");
    QStringList columns;
    for (const char *c : productColumns)
        columns << QString::fromLatin1(c) + (columns.isEmpty() ? QStringLiteral(" TEXT PRIMARY KEY") : QStringLiteral(" TEXT"));
    sqliteExec(db, QStringLiteral("CREATE TABLE products (%1)").arg(columns.join(u',')).toUtf8().constData());
    sqliteExec(db, "BEGIN");
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO products (pid, nom, prix, upcean, quant, tpd, categorie, image, shopid, typec,"
                           " auteur, dateCreation) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
    for (int i = 0; i < storedCount; ++i) {
        const auto p = storedProduct(i);
        const QString texts[] = {*p->pid, *p->nom, *p->prix, *p->upcean, *p->quant, *p->tpd, *p->categorie,
                                 *p->image, *p->shopid, *p->typec, *p->auteur, *p->dateCreation};
        int at = 1;
        for (const QString &t : texts) {
            const QByteArray utf8 = t.toUtf8();
            sqlite3_bind_text(insert, at++, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqliteExec(db, "COMMIT");
    return db;
}

// The rows decoded as the apply gets them, upserted member by member: a
// member the row does not carry keeps the stored value, as in the apply.
void BM_SqliteUpsertRows(benchmark::State &state)
{
    sqlite3 *db = sqliteProducts();
    QStringList names, marks, updates;
    for (int c = 0; c < 9; ++c) {
        names << QString::fromLatin1(productColumns[c]);
        marks << QStringLiteral("?");
        if (c > 0)
            updates << QStringLiteral("%1 = coalesce(excluded.%1, %1)").arg(QString::fromLatin1(productColumns[c]));
    }
    const QByteArray sql = QStringLiteral("INSERT INTO products (%1) VALUES (%2) ON CONFLICT(pid) DO UPDATE SET %3")
                               .arg(names.join(u','), marks.join(u','), updates.join(u','))
                               .toUtf8();
    sqlite3_stmt *upsert = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &upsert, nullptr);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Json rows = Json::parse(rowsText(++round));
        state.ResumeTiming();
        sqliteExec(db, "BEGIN");
        for (const Json &row : rows) {
            for (int c = 0; c < 9; ++c) {
                const auto member = row.find(productColumns[c]);
                if (member == row.end() || member->is_null()) {
                    sqlite3_bind_null(upsert, c + 1);
                    continue;
                }
                const std::string text = member->is_string() ? member->get<std::string>() : member->dump();
                sqlite3_bind_text(upsert, c + 1, text.data(), int(text.size()), SQLITE_TRANSIENT);
            }
            sqlite3_step(upsert);
            sqlite3_reset(upsert);
        }
        sqliteExec(db, "COMMIT");
    }
    sqlite3_finalize(upsert);
    state.SetItemsProcessed(state.iterations() * rowCount);
    state.SetLabel("yardstick | SQLite: the same decoded rows upserted into 100,000 products, one WAL transaction");
}
BENCHMARK(BM_SqliteUpsertRows)->Unit(benchmark::kMillisecond)->Iterations(10);

#endif

void BM_ApplyRows(benchmark::State &state)
{
    applyRun(state, false);
    state.SetLabel("aim=2x:BM_ParseRows aim=1x:BM_SqliteUpsertRows");
}
BENCHMARK(BM_ApplyRows)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ApplyRowsWithIndexBuild(benchmark::State &state)
{
    applyRun(state, true);
    state.SetLabel("aim=2x:BM_ParseRows aim=1x:BM_SqliteUpsertRows");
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
    state.SetLabel("yardstick");
}
BENCHMARK(BM_StoreWritesOnly)->Unit(benchmark::kMillisecond)->Iterations(10);


// ---- Mixed tables --------------------------------------------------------

constexpr int perTable = rowCount / 5;
const char *const mixedTables[] = {"stock_movement", "product_location_stock", "facture", "user", "commande_cuisine"};

struct MixedSetup {
    MixedSetup()
    {
        setup();
        QList<std::shared_ptr<StockMovement>> movements;
        QList<std::pair<StoreKey, std::shared_ptr<StockMovement>>> keyedMovements;
        QList<std::pair<StoreKey, std::shared_ptr<ProductLocationStock>>> quantities;
        QList<std::shared_ptr<AllFacture>> invoices;
        QList<std::shared_ptr<AllItemFacture>> invoiceLines;
        QList<std::shared_ptr<AllUser>> users;
        QList<std::shared_ptr<CommandeCuisine>> orders;
        for (int i = 0; i < storedCount; ++i) {
            const QString id = QString::number(1700000000000LL + i);
            auto m = std::make_shared<StockMovement>();
            m->movementId = id;
            m->productId = QString::number(1700000000000LL + i % 5000);
            m->typeString = QStringLiteral("VENTE");
            m->quantity = 1;
            m->stockBefore = 10;
            m->stockAfter = 9;
            m->date = QStringLiteral("2026-12-15T10:00:00.000");
            m->auteur = QStringLiteral("u-7");
            keyedMovements.append({StoreKey(id), m});
            auto q = std::make_shared<ProductLocationStock>();
            q->stockId = id + QStringLiteral("_l1");
            q->productId = id;
            q->locationId = QStringLiteral("l1");
            q->quantity = 12;
            q->lastUpdated = QStringLiteral("2026-12-15T10:00:00.000");
            quantities.append({StoreKey(*q->stockId), q});
            auto f = std::make_shared<AllFacture>();
            f->fid = id;
            f->vid = id;
            f->date = f->numero = f->client = f->auteur = f->mode = f->commentaire = f->date_echeance = QString();
            f->montant = f->tva_enabled = f->tva_amount = f->subtotal = QStringLiteral("0");
            f->etat = QStringLiteral("impayée");
            f->tva_rate = QStringLiteral("0.18");
            invoices.append(f);
            auto line = std::make_shared<AllItemFacture>();
            line->id = id + QStringLiteral("__p_0");
            line->fid = id;
            line->nom = QStringLiteral("Riz");
            line->pid = QString();
            line->quant = QStringLiteral("1");
            line->prix = QStringLiteral("500");
            invoiceLines.append(line);
            auto u = std::make_shared<AllUser>();
            u->uid = id;
            u->nom = QStringLiteral("Client %1").arg(i);
            u->avatar = QStringLiteral("default.png");
            u->telephone = QStringLiteral("77 %1").arg(i);
            u->email = QString();
            u->role = QStringLiteral("1");
            u->auteur = QStringLiteral("u-7");
            u->actif = QStringLiteral("1");
            users.append(u);
            auto o = std::make_shared<CommandeCuisine>();
            o->ccid = id;
            o->pointDeVenteId = QStringLiteral("pv1");
            o->date = QStringLiteral("1765800000000");
            o->montant = QStringLiteral("2500");
            o->auteur = QStringLiteral("u-7");
            o->statut = QStringLiteral("en_preparation");
            o->itemsJson = QStringLiteral("[]");
            orders.append(o);
        }
        (void)Boxes::getStockMovements().value().putAll(keyedMovements);
        (void)Boxes::getProductLocationStocks().value().putAll(quantities);
        (void)Boxes::getFactures().value().addAll(invoices);
        (void)Boxes::getItemFactures().value().addAll(invoiceLines);
        (void)Boxes::getUsers().value().addAll(users);
        (void)Boxes::getCommandesCuisine().value().addAll(orders);
    }
};

MixedSetup &mixedSetup()
{
    static MixedSetup s;
    return s;
}

// 2,000 rows per table, half changing a stored record, half new ones.
Json mixedChanges(int round)
{
    Json changes = Json::array();
    for (const char *table : mixedTables) {
        Json creates = Json::array();
        Json updates = Json::array();
        const std::string t = table;
        for (int i = 0; i < perTable; ++i) {
            const bool update = i % 2 == 0;
            const std::string id = std::to_string(update ? 1700000000000LL + (i * 7) % storedCount
                                                         : 1900000000000LL + qint64(round) * rowCount + i);
            Json row;
            if (t == "stock_movement")
                row = {{"movementId", id}, {"productId", "p1"}, {"type", "VENTE"}, {"quantity", 2}, {"stockBefore", 9}, {"stockAfter", 7}};
            else if (t == "product_location_stock")
                row = {{"stockId", id + "_l1"}, {"productId", id}, {"locationId", "l1"}, {"quantity", 8.5}};
            else if (t == "facture")
                row = {{"fid", id}, {"vid", id}, {"montant", "1500"}, {"etat", "payée"},
                       {"items", Json::array({{{"nom", "Riz"}, {"pid", "p1"}, {"qt", 1}, {"prix", "500"}},
                                              {{"nom", "Huile"}, {"pid", "p2"}, {"qt", 1}, {"prix", "700"}},
                                              {{"nom", "Sucre"}, {"pid", "p3"}, {"qt", 1}, {"prix", "300"}}})}};
            else if (t == "user")
                row = {{"uid", id}, {"nom", "Client " + id}, {"telephone", "77 123"}, {"role", "1"}};
            else
                row = {{"ccid", id}, {"statut", "preparation_terminee"}, {"date", "1765800000"}, {"montant", "2500"},
                       {"items", Json::array({{{"nom", "Yassa"}, {"qt", 1}, {"prix", "2500"}}})}};
            (update ? updates : creates).push_back(std::move(row));
        }
        changes.push_back({{"table", table}, {"action", "update"}, {"data", std::move(updates)}});
        changes.push_back({{"table", table}, {"action", "create"}, {"data", std::move(creates)}});
    }
    return changes;
}

void BM_ParseMixedRows(benchmark::State &state)
{
    const std::string text = mixedChanges(0).dump();
    Json changes;
    for (auto _ : state) {
        changes = Json::parse(text);
        benchmark::DoNotOptimize(changes);
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
    state.SetLabel("yardstick");
}
BENCHMARK(BM_ParseMixedRows)->Unit(benchmark::kMillisecond);

void applyMixed(benchmark::State &state, bool timeIndex)
{
    mixedSetup();
    static int round = 0;
    std::unique_ptr<SyncIndexes> indexes;
    Json changes;
    for (auto _ : state) {
        state.PauseTiming();
        indexes.reset();
        changes = mixedChanges(++round);
        indexes = std::make_unique<SyncIndexes>();
        QString error;
        (void)indexes->build(&error);
        SyncApplyContext context;
        context.kind = SyncRunKind::Full;
        context.indexes = indexes.get();
        context.elementAuteur = QStringLiteral("u-7");
        if (!timeIndex) {
            // The indexes the rules ask for, built before the clock runs.
            for (const Json &change : changes) {
                context.table = JsonText::toQString(change["table"].get<std::string>());
                SyncDispatcher::dispatch(QStringLiteral("update"), Json::array(), context);
            }
        }
        state.ResumeTiming();
        for (const Json &change : changes) {
            context.table = JsonText::toQString(change["table"].get<std::string>());
            SyncDispatcher::dispatch(JsonText::toQString(change["action"].get<std::string>()), change["data"], context);
        }
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

void BM_ApplyMixedRows(benchmark::State &state)
{
    applyMixed(state, false);
    state.SetLabel("aim=2x:BM_ParseMixedRows");
}
BENCHMARK(BM_ApplyMixedRows)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ApplyMixedRowsWithIndexBuild(benchmark::State &state)
{
    applyMixed(state, true);
    state.SetLabel("aim=2x:BM_ParseMixedRows");
}
BENCHMARK(BM_ApplyMixedRowsWithIndexBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The kitchen rule logs every order; the log is not what is measured.
    Log::setSink([](const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
