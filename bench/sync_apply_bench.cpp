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
#include "platform/preferences.h"
#include "services/sync/sync_apply.h"
#include "services/sync/sync_dispatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <functional>
#include <map>
#include <vector>

#if __has_include(<sqlite3.h>)
#include "bench_sqlite.h"
// Both SQLite blocks below compile only under this macro, so a machine without the header still
// builds and runs the store and JSON benchmarks.
#define TEVO_HAVE_SQLITE 1
#endif

namespace {

constexpr int storedCount = 100000;
constexpr int rowCount = 10000;

// Every field follows from i alone, so the box and the SQLite tables can be filled separately and
// still hold equal products. The price cycles every 300 products: i = 301 gives 500 + 1 * 25 =
// 525, and the highest is 500 + 299 * 25 = 7975.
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
std::string rowsText(int round, int count = rowCount, int stored = storedCount)
{
    // The parity of a row's position is a contract with the callers: even rows are updates and odd
    // rows are creates, and applyRun and BM_ProductSync split the parsed array by that same test.
    Json rows = Json::array();
    for (int i = 0; i < count; ++i) {
        const bool update = i % 2 == 0;
        // Updates step through the stored ids by 14: i = 0, 2, 4 give offsets 0, 14, 28. With
        // 10,000 rows the highest offset is 9998 * 7 = 69,986, below 100,000, so no product is hit
        // twice. Creates take a block of 10,000 ids per round: round 2, i = 3 gives 1800000020003.
        // A count above rowCount would make the blocks of neighbouring rounds overlap.
        const qint64 id = update ? 1700000000000LL + (i * 7) % stored : 1800000000000LL + qint64(round) * rowCount + i;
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

// The directory is a member so that the box files last as long as the static Setup. The store has
// to be opened there before the products box is asked for.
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

// The store is opened and filled on the first call only; later calls do not switch back to it.
// Since shopOf closes whatever store is open and opens another, the benchmarks that rely on
// setup() have to run before those that call shopOf.
Setup &setup()
{
    static Setup s;
    return s;
}

void BM_ParseRows(benchmark::State &state)
{
    // The text is made once, outside the loop, so only decoding is timed. Assigning to rows also
    // frees the tree of the previous iteration, and that is part of the measured time.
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
        // Each iteration needs a fresh SyncIndexes, because one that has already served products()
        // would not show the cost of the first call. The assignment also destroys the previous
        // object, so the pause covers both construction and teardown.
        state.PauseTiming();
        indexes = std::make_unique<SyncIndexes>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(&indexes->products());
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
        // Splits by the parity rowsText used: row 0 goes to updates, row 1 to creates, giving
        // 5,000 of each.
        for (size_t i = 0; i < rows.size(); ++i)
            (i % 2 ? creates : updates).push_back(rows[i]);
        // build() stays outside the clock in both variants. timeIndex only decides whether the
        // first products() call comes before or after ResumeTiming, so the difference between the
        // two benchmarks is the cost of that call.
        indexes = std::make_unique<SyncIndexes>();
        QString error;
        (void)indexes->build(&error);
        if (!timeIndex)
            (void)indexes->products();
        state.ResumeTiming();
        if (timeIndex)
            (void)indexes->products();
        // The context borrows the index through a raw pointer, so indexes must stay alive until
        // both dispatches have returned; it is reset only in the next iteration. The shop id
        // equals the one main() stores in the preferences.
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

// The order matters twice. The first name becomes the primary key, and the first nine are the
// members rowsText sends, which is why BM_SqliteUpsertRows stops at 9. The last five are filled
// only when the table is first loaded, so an upsert never touches them.
const char *const productColumns[] = {"pid", "nom", "prix", "upcean", "quant", "tpd", "categorie", "isActive",
                                      "dateModification", "image", "shopid", "typec", "auteur", "dateCreation"};
constexpr int productColumnCount = int(sizeof(productColumns) / sizeof(productColumns[0]));

// A WAL database holding the same 100,000 products as the box, made once.
sqlite3 *sqliteProducts()
{
    static QTemporaryDir dir;
    static sqlite3 *db = nullptr;
    // Later calls get the same open connection, so callers finalize their own statements but must
    // leave the handle open.
    if (db)
        return db;
    db = sqliteOpenWal(dir.path(), QStringLiteral("products.sqlite"));
    QStringList columns;
    // The list is still empty when the first name is handled, so pid alone gets PRIMARY KEY. The
    // ON CONFLICT(pid) clause of the upsert needs that unique key.
    for (const char *c : productColumns)
        columns << QString::fromLatin1(c) + (columns.isEmpty() ? QStringLiteral(" TEXT PRIMARY KEY") : QStringLiteral(" TEXT"));
    sqliteExec(db, QStringLiteral("CREATE TABLE products (%1)").arg(columns.join(u',')).toUtf8().constData());
    // One transaction around all the inserts; otherwise SQLite would commit each of the 100,000
    // rows on its own.
    sqliteExec(db, "BEGIN");
    sqlite3_stmt *insert = nullptr;
    // Twelve of the fourteen columns are named, and the values bound below follow this order, not
    // that of productColumns. isActive and dateModification start as NULL until an upsert brings
    // them.
    sqlite3_prepare_v2(db, "INSERT INTO products (pid, nom, prix, upcean, quant, tpd, categorie, image, shopid, typec,"
                           " auteur, dateCreation) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
    for (int i = 0; i < storedCount; ++i) {
        const auto p = storedProduct(i);
        sqliteInsertTexts(insert, {*p->pid, *p->nom, *p->prix, *p->upcean, *p->quant, *p->tpd, *p->categorie, *p->image,
                                   *p->shopid, *p->typec, *p->auteur, *p->dateCreation});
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
    // Builds three parallel lists for the nine sent columns. The key is left out of the update
    // list, since the conflict is on it. For c = 2 the entry reads prix = coalesce(excluded.prix,
    // prix): arg() replaces both %1, and a NULL in the incoming row falls back to the stored
    // price.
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
        // Decoding happens while the clock is stopped, because the apply benchmarks are also
        // handed rows that are already decoded.
        const Json rows = Json::parse(rowsText(++round));
        state.ResumeTiming();
        sqliteExec(db, "BEGIN");
        for (const Json &row : rows) {
            for (int c = 0; c < 9; ++c) {
                const auto member = row.find(productColumns[c]);
                if (member == row.end() || member->is_null()) {
                    // sqlite3_reset does not clear bindings, so a missing member has to be bound
                    // to NULL explicitly. Skipping it would write the previous row's value into
                    // this one.
                    sqlite3_bind_null(upsert, c + 1);
                    continue;
                }
                // Strings are taken as they are, since dump() would wrap them in quotes. Other
                // values use their JSON text: the price 750 becomes "750" and true becomes "true",
                // which suits the TEXT columns.
                const std::string text = member->is_string() ? member->get<std::string>() : member->dump();
                // SQLITE_TRANSIENT makes SQLite copy the bytes. text is gone at the end of this
                // pass, well before sqlite3_step reads the value. Parameters count from 1, hence c
                // + 1.
                sqlite3_bind_text(upsert, c + 1, text.data(), int(text.size()), SQLITE_TRANSIENT);
            }
            sqlite3_step(upsert);
            // The statement must be reset before the next row is bound; SQLite refuses new
            // bindings on a statement that has been stepped and not reset.
            sqlite3_reset(upsert);
        }
        sqliteExec(db, "COMMIT");
    }
    sqlite3_finalize(upsert);
    state.SetItemsProcessed(state.iterations() * rowCount);
    state.SetLabel("yardstick | SQLite: the same decoded rows upserted into 100,000 products, one WAL transaction");
}
// Every iteration adds 5,000 new rows, so the count is fixed rather than left to the library: ten
// iterations take the table from 100,000 to 150,000 rows. An open-ended count would measure an
// ever larger table.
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
        // The keys are read again in each iteration because addAll has made the box larger since
        // the last one. This and the preparation of both lists stay outside the clock, which
        // leaves putAll and addAll as the measured calls.
        const QList<StoreKey> keys = box.keys();
        for (int i = 0; i < rowCount / 2; ++i) {
            auto p = storedProduct(1000000 + ++round * rowCount + i);
            fresh.append(p);
            // The same stride of 7 as in the pulled rows, but over all 5,000 indexes. The highest
            // is 4999 * 7 = 34,993, and the box holds at least 100,000 keys, so the modulo never
            // wraps and no key is written twice in one putAll.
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
// perTable divides rowCount by 5, the number of names here. Changing the list without that divisor
// would make the item counts reported by the mixed benchmarks wrong. Each name also selects the
// row shape in mixedChanges.
const char *const mixedTables[] = {"stock_movement", "product_location_stock", "facture", "user", "commande_cuisine"};

// `stored` records in each of the mixed tables' boxes.
void fillMixed(int stored)
{
    {
        QList<std::shared_ptr<StockMovement>> movements;
        QList<std::pair<StoreKey, std::shared_ptr<StockMovement>>> keyedMovements;
        QList<std::pair<StoreKey, std::shared_ptr<ProductLocationStock>>> quantities;
        QList<std::shared_ptr<AllFacture>> invoices;
        QList<std::shared_ptr<AllItemFacture>> invoiceLines;
        QList<std::shared_ptr<AllUser>> users;
        QList<std::shared_ptr<CommandeCuisine>> orders;
        for (int i = 0; i < stored; ++i) {
            // The same id is used in every box for a given i, and it matches the product ids of
            // storedProduct. That lets mixedChanges work out an update's target with a single
            // formula for all tables.
            const QString id = QString::number(1700000000000LL + i);
            auto m = std::make_shared<StockMovement>();
            m->movementId = id;
            // Movements are spread over 5,000 products, so a shop of 100,000 records has 20
            // movements per product and one of 10,000 has 2.
            m->productId = QString::number(1700000000000LL + i % 5000);
            m->typeString = QStringLiteral("VENTE");
            m->quantity = 1;
            m->stockBefore = 10;
            m->stockAfter = 9;
            m->date = QStringLiteral("2026-12-15T10:00:00.000");
            m->auteur = QStringLiteral("u-7");
            keyedMovements.append({StoreKey(id), m});
            auto q = std::make_shared<ProductLocationStock>();
            // One quantity per product, at a single place. The id is built as mixedChanges builds
            // it, so an update for 1700000000014 finds the record 1700000000014_l1. The box key
            // below is that same id.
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
            // Every stored invoice starts with a single line linked to it by fid, while each
            // invoice row made by mixedChanges carries three items.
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
}

// setup() has to come first: it opens the store and fills the products, and fillMixed then writes
// into the boxes of that open store. This leaves 100,000 records in each of the five tables, plus
// as many invoice lines.
struct MixedSetup {
    MixedSetup()
    {
        setup();
        fillMixed(storedCount);
    }
};

MixedSetup &mixedSetup()
{
    static MixedSetup s;
    return s;
}

// 2,000 rows per table (or `count`), half changing a stored record (of
// `stored`), half new ones.
Json mixedChanges(int round, int count = perTable, int stored = storedCount,
                  const std::vector<const char *> &tables = {std::begin(mixedTables), std::end(mixedTables)})
{
    // The result is a flat list of objects with table, action and data, two for each table with
    // the updates ahead of the creates. Five tables give ten entries. The callers dispatch them in
    // this order.
    Json changes = Json::array();
    for (const char *table : tables) {
        Json creates = Json::array();
        Json updates = Json::array();
        const std::string t = table;
        for (int i = 0; i < count; ++i) {
            const bool update = i % 2 == 0;
            // Updates use the stride of rowsText: with 2,000 rows the highest offset is 1998 * 7 =
            // 13,986, so targets within a table are distinct. New ids start from another base than
            // in rowsText, so product rows from the two generators do not collide in a shared
            // shop. Round 3, i = 5 gives 1900000030005. Tables share ids, which is harmless as
            // each has its own box.
            const std::string id = std::to_string(update ? 1700000000000LL + (i * 7) % stored
                                                         : 1900000000000LL + qint64(round) * rowCount + i);
            // The rows carry only some of the members a stored record has. The last branch takes
            // every name not matched above it, so a table added to a list without a branch of its
            // own would silently get kitchen order rows.
            Json row;
            if (t == "product")
                row = {{"pid", id}, {"nom", "Article " + id}, {"prix", "750"}, {"quant", "12"}, {"categorie", "Épicerie"},
                       {"isActive", true}};
            else if (t == "stock_movement")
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
    // Serialized once before the loop, from rows of the same shape as applyMixed applies, so the
    // parse time and the apply time refer to equal work.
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
    // Static so that both mixed benchmarks, which write to the same boxes, never reuse a round.
    // With five iterations each, the first uses rounds 1 to 5 and the second 6 to 10. A local
    // counter would send the second one creates whose ids are already stored.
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
        // Made while the clock is stopped and reused for all the changes of the iteration; only
        // the table is replaced before each dispatch.
        SyncApplyContext context;
        context.kind = SyncRunKind::Full;
        context.indexes = indexes.get();
        context.elementAuteur = QStringLiteral("u-7");
        if (!timeIndex) {
            // The indexes the rules ask for, built before the clock runs.
            for (const Json &change : changes) {
                context.table = JsonText::toQString(change["table"].get<std::string>());
                // The empty array passes no rows, so the call is there only for the lookups a rule
                // prepares before it reaches its rows. Each table appears twice in changes and is
                // therefore dispatched twice here.
                SyncDispatcher::dispatch(QStringLiteral("update"), Json::array(), context);
            }
        }
        state.ResumeTiming();
        for (const Json &change : changes) {
            // The dispatcher gets the action and the rows as arguments but the table through the
            // context, so this has to be set before each call.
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

// ---- A sync of 1,000 rows as the dashboard makes it -----------------------
//
// Shops of 10,000 and of 100,000 records per table, each in a directory of
// its own. The first sync after a start runs on boxes just opened (nothing
// of them read yet, no index of the process built); a later one on the
// same boxes again. SQLite upserts the same decoded rows into tables keyed
// by the same ids (and the location figures indexed by product and place,
// as the rule looks them up), opening the database first for the first sync.

constexpr int syncRows = 1000;
// A sync is shared out evenly: 1000 / 4 = 250 rows per table. The division is on integers, so a
// list of three would send 999 rows while 1,000 are still reported. Each name also needs an entry
// in sqliteTables, because sqliteSync looks it up with at(), which throws when it is absent.
const std::vector<const char *> dashboardTables = {"product", "stock_movement", "product_location_stock", "user"};

// The shop of `stored` records per table, made once; the store is left
// opened there.
QString shopOf(int stored)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> shops;
    // A reference into the map, so creating the directory below also records it for the next call.
    // The slot is null the first time a size is asked for.
    std::unique_ptr<QTemporaryDir> &dir = shops[stored];
    // The open store is closed even when the wanted shop is the one in use. syncRun relies on this
    // to get newly opened boxes for each first sync.
    RecordStore::instance().closeAll();
    RecordStore::instance().registry().clear();
    if (dir) {
        // A known shop is reopened with its files as they are, including the records written by
        // earlier syncs. This is why the round counters of the callers must not repeat.
        openBenchStore(dir->path());
        return dir->path();
    }
    dir = std::make_unique<QTemporaryDir>();
    openBenchStore(dir->path());
    // fillMixed does not cover products, so they are stored here before it runs.
    QList<std::shared_ptr<AllProduct>> products;
    for (int i = 0; i < stored; ++i)
        products.append(storedProduct(i));
    (void)Boxes::getProducts().value().addAll(products);
    fillMixed(stored);
    return dir->path();
}

// One dashboard sync of `changes` (each table's updates and creates).
void dashboardSync(const Json &changes)
{
    // The indexes live for one sync only. Creating, building and dropping them all happen inside
    // this function, so callers that time it count that cost in every iteration.
    SyncIndexes indexes;
    QString error;
    (void)indexes.build(&error);
    SyncApplyContext context;
    context.kind = SyncRunKind::Incremental;
    context.instanceId = QStringLiteral("42");
    context.indexes = &indexes;
    context.elementShopid = QStringLiteral("12");
    context.elementAuteur = QStringLiteral("u-7");
    for (const Json &change : changes) {
        context.table = JsonText::toQString(change["table"].get<std::string>());
        SyncDispatcher::dispatch(JsonText::toQString(change["action"].get<std::string>()), change["data"], context);
    }
}

void syncRun(benchmark::State &state, bool first)
{
    const int stored = int(state.range(0));
    // Shared by the first and later syncs of both sizes, because they go back to the same
    // directories. With five iterations, the first syncs take rounds 5001 to 5005 on the small
    // shop and 5006 to 5010 on the large one, and the later syncs carry on from there, so their
    // creates are still new.
    static int round = 5000;
    (void)shopOf(stored);
    // A later sync: one has run since the boxes were opened.
    if (!first)
        dashboardSync(mixedChanges(++round, syncRows / int(dashboardTables.size()), stored, dashboardTables));
    Json changes;
    for (auto _ : state) {
        state.PauseTiming();
        // A start: the boxes opened afresh, nothing of them read yet.
        if (first)
            (void)shopOf(stored);
        changes = mixedChanges(++round, syncRows / int(dashboardTables.size()), stored, dashboardTables);
        state.ResumeTiming();
        dashboardSync(changes);
    }
    state.SetItemsProcessed(state.iterations() * syncRows);
}

void BM_FirstSync(benchmark::State &state)
{
    syncRun(state, true);
    // %1 becomes the benchmark's argument. For 10,000 this names
    // BM_SqliteFirstSync/10000/iterations:5, which is how Google Benchmark reports a benchmark
    // registered with that argument and iteration count. Changing Iterations on the SQLite side
    // means changing this text too.
    state.SetLabel(QStringLiteral("aim=1.5x:BM_SqliteFirstSync/%1/iterations:5 | 1,000 mixed rows, the first sync after"
                                  " the boxes are opened")
                       .arg(state.range(0))
                       .toStdString());
}
BENCHMARK(BM_FirstSync)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LaterSync(benchmark::State &state)
{
    syncRun(state, false);
    state.SetLabel(QStringLiteral("aim=1.5x:BM_SqliteLaterSync/%1/iterations:5 | 1,000 mixed rows, a sync after another")
                       .arg(state.range(0))
                       .toStdString());
}
BENCHMARK(BM_LaterSync)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

// 1,000 product rows (half changing a stored product) into the shop.
void BM_ProductSync(benchmark::State &state)
{
    const int stored = int(state.range(0));
    static int round = 9000;
    (void)shopOf(stored);
    // Turns the rows of one round into the update and create entries dashboardSync expects, again
    // by even and odd position. With 1,000 rows the highest update offset is 998 * 7 = 6,986, so
    // the targets are distinct even in the shop of 10,000.
    auto productChanges = [stored](int at) {
        const Json rows = Json::parse(rowsText(at, syncRows, stored));
        Json creates = Json::array();
        Json updates = Json::array();
        for (size_t i = 0; i < rows.size(); ++i)
            (i % 2 ? creates : updates).push_back(rows[i]);
        return Json::array({Json{{"table", "product"}, {"action", "update"}, {"data", std::move(updates)}},
                            Json{{"table", "product"}, {"action", "create"}, {"data", std::move(creates)}}});
    };
    // A later sync: one has run since the boxes were opened.
    dashboardSync(productChanges(++round));
    Json changes;
    for (auto _ : state) {
        state.PauseTiming();
        changes = productChanges(++round);
        state.ResumeTiming();
        dashboardSync(changes);
    }
    state.SetItemsProcessed(state.iterations() * syncRows);
    state.SetLabel(QStringLiteral("aim=1x:BM_SqliteProductSync/%1/iterations:5 | 1,000 product rows, a sync after another")
                       .arg(state.range(0))
                       .toStdString());
}
BENCHMARK(BM_ProductSync)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

#ifdef TEVO_HAVE_SQLITE

// The tables of the dashboard sync, each keyed by the rows' id.
struct SqliteTable {
    const char *name;
    std::vector<const char *> columns; // the key first
};
// For the last three tables the column order is also the order of the values in sqliteShopOf,
// whose inserts name no columns. Reordering a list here would put the loaded values into the wrong
// columns. Row members that are not listed are ignored by sqliteSync.
const SqliteTable sqliteTables[] = {
    {"product", {"pid", "nom", "prix", "quant", "categorie", "isActive", "upcean", "tpd", "dateModification", "image",
                 "shopid", "typec", "auteur", "dateCreation"}},
    {"stock_movement", {"movementId", "productId", "type", "quantity", "stockBefore", "stockAfter", "date", "auteur"}},
    {"product_location_stock", {"stockId", "productId", "locationId", "quantity", "lastUpdated"}},
    {"user", {"uid", "nom", "telephone", "role", "avatar", "email", "auteur", "actif"}},
};

// The shop of `stored` rows per table as a WAL database, made once.
QString sqliteShopOf(int stored)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> shops;
    std::unique_ptr<QTemporaryDir> &dir = shops[stored];
    if (dir)
        return QDir(dir->path()).filePath(QStringLiteral("shop.sqlite"));
    dir = std::make_unique<QTemporaryDir>();
    const QString path = QDir(dir->path()).filePath(QStringLiteral("shop.sqlite"));
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    // The WAL mode is recorded in the database file, so the connections opened later by
    // sqliteSyncRun have it without asking. The synchronous setting belongs to a connection and
    // has to be given again after each open.
    sqliteExec(db, "PRAGMA journal_mode=WAL");
    sqliteExec(db, "BEGIN");
    for (const SqliteTable &table : sqliteTables) {
        QStringList columns;
        for (const char *c : table.columns)
            columns << QString::fromLatin1(c) + (columns.isEmpty() ? QStringLiteral(" TEXT PRIMARY KEY") : QStringLiteral(" TEXT"));
        sqliteExec(db, QStringLiteral("CREATE TABLE %1 (%2)").arg(QLatin1String(table.name), columns.join(u',')).toUtf8().constData());
    }
    sqliteExec(db, "CREATE INDEX product_location_stock_place ON product_location_stock (productId, locationId)");
    sqlite3_stmt *product = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO product (pid, nom, prix, upcean, quant, tpd, categorie, image, shopid, typec,"
                           " auteur, dateCreation) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)", -1, &product, nullptr);
    sqlite3_stmt *movement = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO stock_movement VALUES (?, ?, 'VENTE', '1', '10', '9', '2026-12-15T10:00:00.000', 'u-7')",
                       -1, &movement, nullptr);
    sqlite3_stmt *place = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO product_location_stock VALUES (?, ?, 'l1', '12', '2026-12-15T10:00:00.000')", -1,
                       &place, nullptr);
    sqlite3_stmt *user = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO user VALUES (?, ?, ?, '1', 'default.png', '', 'u-7', '1')", -1, &user, nullptr);
    // The UTF-8 bytes exist only inside this lambda, so SQLite must take its own copy; the
    // statement is stepped after the lambda has returned.
    auto bind = [](sqlite3_stmt *statement, int at, const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(statement, at, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    };
    auto step = [](sqlite3_stmt *statement) {
        sqlite3_step(statement);
        sqlite3_reset(statement);
    };
    for (int i = 0; i < stored; ++i) {
        const auto p = storedProduct(i);
        const QString texts[] = {*p->pid, *p->nom, *p->prix, *p->upcean, *p->quant, *p->tpd, *p->categorie,
                                 *p->image, *p->shopid, *p->typec, *p->auteur, *p->dateCreation};
        int at = 1;
        for (const QString &t : texts)
            bind(product, at++, t);
        step(product);
        const QString id = QString::number(1700000000000LL + i);
        bind(movement, 1, id);
        bind(movement, 2, QString::number(1700000000000LL + i % 5000));
        step(movement);
        bind(place, 1, id + QStringLiteral("_l1"));
        bind(place, 2, id);
        step(place);
        bind(user, 1, id);
        bind(user, 2, QStringLiteral("Client %1").arg(i));
        bind(user, 3, QStringLiteral("77 %1").arg(i));
        step(user);
    }
    // The statements are finalized before the close: sqlite3_close refuses with SQLITE_BUSY and
    // keeps the connection open while any statement is left.
    for (sqlite3_stmt *statement : {product, movement, place, user})
        sqlite3_finalize(statement);
    sqliteExec(db, "COMMIT");
    sqlite3_close(db);
    return path;
}

// The decoded rows upserted member by member, in one transaction: a member
// a row does not carry keeps the stored value, as in the apply.
void sqliteSync(sqlite3 *db, const Json &changes)
{
    // Statements are prepared anew on each call, one per table, and looked up by table name. The
    // preparation therefore falls within the timed part, just as the index building does in
    // dashboardSync.
    std::map<std::string, std::pair<const SqliteTable *, sqlite3_stmt *>> upserts;
    for (const SqliteTable &table : sqliteTables) {
        QStringList names, marks, updates;
        for (const char *c : table.columns) {
            names << QString::fromLatin1(c);
            marks << QStringLiteral("?");
            // names already holds the current column, so a size of 1 means the key, which must
            // stay out of the SET list.
            if (names.size() > 1)
                updates << QStringLiteral("%1 = coalesce(excluded.%1, %1)").arg(QString::fromLatin1(c));
        }
        const QByteArray sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT(%4) DO UPDATE SET %5")
                                   .arg(QLatin1String(table.name), names.join(u','), marks.join(u','), names.first(),
                                        updates.join(u','))
                                   .toUtf8();
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
        upserts[table.name] = {&table, statement};
    }
    sqliteExec(db, "BEGIN");
    for (const Json &change : changes) {
        const auto &[table, upsert] = upserts.at(change["table"].get<std::string>());
        for (const Json &row : change["data"]) {
            for (size_t c = 0; c < table->columns.size(); ++c) {
                const auto member = row.find(table->columns[c]);
                if (member == row.end() || member->is_null()) {
                    // Bindings outlive the reset, so an absent member needs its own NULL, which
                    // coalesce then turns into the stored value.
                    sqlite3_bind_null(upsert, int(c) + 1);
                    continue;
                }
                const std::string text = member->is_string() ? member->get<std::string>() : member->dump();
                sqlite3_bind_text(upsert, int(c) + 1, text.data(), int(text.size()), SQLITE_TRANSIENT);
            }
            sqlite3_step(upsert);
            sqlite3_reset(upsert);
        }
    }
    sqliteExec(db, "COMMIT");
    // Here upsert is the whole pair of table and statement, and only its second half is owned by
    // this function.
    for (const auto &[name, upsert] : upserts)
        sqlite3_finalize(upsert.second);
}

void sqliteSyncRun(benchmark::State &state, bool first, const std::function<Json(int round, int stored)> &changesOf)
{
    const int stored = int(state.range(0));
    const QByteArray path = QFile::encodeName(sqliteShopOf(stored));
    // The three SQLite benchmarks write to the same database per size, so they share one counter;
    // a repeated round would turn its inserts into updates.
    static int round = 20000;
    sqlite3 *db = nullptr;
    Json changes;
    for (auto _ : state) {
        state.PauseTiming();
        // A first sync must open the database itself, so the connection of the previous iteration
        // is dropped while the clock is stopped. Closing the last connection also checkpoints the
        // WAL, and that work stays out of the result.
        if (first && db) {
            sqlite3_close(db);
            db = nullptr;
        }
        changes = changesOf(++round, stored);
        state.ResumeTiming();
        if (!db) {
            sqlite3_open(path.constData(), &db);
            sqliteExec(db, "PRAGMA synchronous=NORMAL");
        }
        sqliteSync(db, changes);
    }
    // Closes the connection of the last iteration, which the loop leaves open in both modes.
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * syncRows);
}

Json sqliteMixed(int round, int stored)
{
    return mixedChanges(round, syncRows / int(dashboardTables.size()), stored, dashboardTables);
}

void BM_SqliteFirstSync(benchmark::State &state)
{
    sqliteSyncRun(state, true, sqliteMixed);
    state.SetLabel("yardstick | SQLite: the database opened, then the same 1,000 mixed rows upserted");
}
BENCHMARK(BM_SqliteFirstSync)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SqliteLaterSync(benchmark::State &state)
{
    sqliteSyncRun(state, false, sqliteMixed);
    state.SetLabel("yardstick | SQLite: the same 1,000 mixed rows upserted, the database open");
}
BENCHMARK(BM_SqliteLaterSync)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SqliteProductSync(benchmark::State &state)
{
    // The rows stay in one entry, because sqliteSync reads only the table and the data: its upsert
    // decides row by row whether to insert or update.
    sqliteSyncRun(state, false, [](int round, int stored) {
        const Json rows = Json::parse(rowsText(round, syncRows, stored));
        return Json::array({Json{{"table", "product"}, {"action", "upsert"}, {"data", rows}}});
    });
    state.SetLabel("yardstick | SQLite: the same 1,000 product rows upserted, the database open");
}
BENCHMARK(BM_SqliteProductSync)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

#endif

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The device is signed in to the shop the rows come from: rows of
    // another shop would be passed over, not applied.
    QTemporaryDir config;
    // The directory is set before the preferences are first used here, so the shop id below goes
    // into a temporary place that is removed when main() ends.
    qputenv("TEVO_CONFIG_DIR", QFile::encodeName(config.path()));
    // The same shop as in storedProduct and in the contexts that set elementShopid. The generated
    // rows carry no shop id themselves. Changing it in one place only would make the benchmarks
    // time rows that are passed over.
    Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("12"));
    // The kitchen rule logs every order; the log is not what is measured.
    Log::setSink([](const QString &) {});
    benchmark::Initialize(&argc, argv);
    // Benchmarks run in the order they are registered, and the file depends on it: those on the
    // store of setup() come first, then the mixed ones that add to it, then those that switch
    // stores through shopOf.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
