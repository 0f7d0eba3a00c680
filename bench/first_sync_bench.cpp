// The first synchronisation after a start: a pull of 10,000 mixed rows
// (products changed and new, sales with their lines, customers changed and
// new, settlements) applied to a store of 10,000, 100,000 and 1,000,000
// records in each of its tables, just opened as a start opens it (the large
// boxes on the store's worker) and pulled at once, as AutoSync pulls at the
// start; against
// SQLite doing the same work on the same tables with the indexes a
// developer would make (each business id unique), opened anew: the reply
// parsed, each element's data parsed, the rows upserted, each element
// acknowledged and the cursor stored, in one WAL transaction.
#include "bench_store.h"
#include "bench_sync.h"
#include "bench_ui.h"
#include "models/boxes.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/sync/sync_element_loop.h"
#include "services/sync/sync_exchange.h"
#include "shop_size.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#if __has_include(<sqlite3.h>)
#include "bench_sqlite.h"
// Guards the yardstick's functions, its registration in main and the label that names it, so that
// without sqlite3.h the store's benchmark still builds and runs alone, with no aim to be measured
// against.
#define TEVO_HAVE_SQLITE 1
#endif

namespace {

// Elements in one reply. Each carries one change of one row (a sale adds two lines inside its
// row). It must not exceed 1,000,000, the step between the first ids of two rounds in replyText,
// or the ids of neighbouring rounds would overlap.
constexpr int rowsPerPull = 10000;
constexpr int sizes[] = {10000, 100000, 1000000};
// Written both to the preferences and into each element of the reply, so that the pulled elements
// belong to the shop that is signed in.
const QString shopId = QStringLiteral("12");

// The one place that spells a product's key: the stored products, the updates of changeOf and the
// sale lines go through it. An update finds its row only while they agree.
QString pid(int i)
{
    return QStringLiteral("p%1").arg(i);
}
QString vid(int i)
{
    return QString::number(1717000000000LL + i);
}
QString uid(int i)
{
    return QStringLiteral("c%1").arg(i);
}

std::shared_ptr<AllProduct> product(int i)
{
    // The pid given by shopProduct is replaced by the form changeOf uses. Left as it was, the
    // updates of a pull could name products the store does not hold.
    auto p = ShopSize::shopProduct(i);
    p->pid = pid(i);
    return p;
}

std::shared_ptr<AllItem> line(int i)
{
    auto item = std::make_shared<AllItem>();
    item->id = QString::number(17170000000000LL + i);
    item->vid = vid(i);
    item->nom = QStringLiteral("Produit %1").arg(i % 5000);
    item->pid = pid(i % 5000);
    item->quant = QStringLiteral("1");
    item->prix = QString::number(100 + i % 200 * 25);
    return item;
}

// The store's files of `size` records a table, written once and kept.
QString storeFiles(int size)
{
    const QString dir = QDir(QDir::tempPath()).filePath(QStringLiteral("tevo-bench-sync-%1").arg(size));
    QFile marker(QDir(dir).filePath(QStringLiteral("bench-sync-complete")));
    // The marker is written last, so a directory left by a run that was cut short lacks it and is
    // built again from nothing. Its presence is all that is checked and the directory's name
    // carries only the size: after a change to the records made here, the kept directories must be
    // removed by hand to be rebuilt.
    if (marker.exists())
        return dir;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    // A local store, apart from RecordStore::instance(): it opens no box here and only lends the
    // writers its registry of adapters.
    RecordStore store;
    (void)RecordTypes::registerAdapters(store);
    const ShopSize::Counts counts = ShopSize::countsFor(size);
    {
        // The writers live in a block of their own so that they are destroyed before the marker is
        // created; the marker must not vouch for files still being written.
        ShopSize::BoxFileWriter products(dir, QStringLiteral("prodcts"), store.registry());
        ShopSize::BoxFileWriter ventes(dir, QStringLiteral("allsventes"), store.registry());
        ShopSize::BoxFileWriter items(dir, QStringLiteral("items"), store.registry());
        ShopSize::BoxFileWriter users(dir, QStringLiteral("ussers"), store.registry());
        ShopSize::BoxFileWriter reglements(dir, QStringLiteral("reglments"), store.registry());
        for (int i = 0; i < size; ++i) {
            products.add(product(i));
            ventes.add(ShopSize::shopSale(i, counts));
            items.add(line(i));
            users.add(ShopSize::shopUser(uid(i), QStringLiteral("Client %1").arg(i), QStringLiteral("1"), i));
            reglements.add(ShopSize::shopReglement(i, counts));
        }
    }
    // Opening for writing is enough to create the empty marker file.
    if (!marker.open(QIODevice::WriteOnly))
        qFatal("bench: %s cannot be written", qPrintable(marker.fileName()));
    return dir;
}

// Element i of pull `round` over a store of `size` records a table.
Json changeOf(int i, int round, int size)
{
    // Round and position together make each new key unique over all pulls: element 17 of round 3
    // may create np-3-17 but no other element does. These prefixed keys also stay apart from the
    // stored p and c keys.
    const std::string tag = std::to_string(round) + "-" + std::to_string(i);
    // Spreads the updates over the whole table instead of its first rows. For i = 1, round = 1 and
    // 10,000 records: 7919 + 104729 = 112648, which gives record 2648. As 7919 shares no factor
    // with the three sizes, two elements of one pull do not get the same record.
    const int existing = int((qint64(i) * 7919 + round * 104729LL) % size);
    Json change;
    // The last digit of i picks the change, so a pull of 10,000 has a fixed mix: 4,000 products
    // (digits 0 and 2 update, 1 and 3 create), 3,000 new sales, 2,000 customers (7 creates, 8
    // updates) and 1,000 settlements.
    switch (i % 10) {
    case 0:
    case 1:
    case 2:
    case 3: {
        const bool update = i % 2 == 0;
        Json row = {{"pid", update ? pid(existing).toStdString() : "np-" + tag},
                    {"nom", "Article " + tag},
                    {"prix", std::to_string(750 + i % 100)},
                    {"quant", "12"},
                    {"categorie", "Épicerie"},
                    {"isActive", true}};
        change = {{"table", "product"}, {"action", update ? "update" : "create"}, {"data", Json::array({row})}};
        break;
    }
    case 4:
    case 5:
    case 6: {
        // The two lines repeat the sale's id as their vid and extend it for their own: nv-2-14 has
        // nv-2-14-0 and nv-2-14-1. Two lines at 1250 make the 2500 of the amount below.
        const std::string v = "nv-" + tag;
        Json items = Json::array();
        // The second line takes the next product; the modulo brings it back to product 0 when the
        // first one is the last of the table.
        for (int k = 0; k < 2; ++k)
            items.push_back({{"id", v + "-" + std::to_string(k)},
                             {"vid", v},
                             {"nom", "Produit"},
                             {"pid", pid((existing + k) % size).toStdString()},
                             {"quant", "1"},
                             {"prix", "1250"}});
        Json row = {{"vid", v},          {"date", "2025-03-01 10:00:00.000"},
                    {"montant", "2500"}, {"client", "s"},
                    {"type", "1"},       {"recu", "2500"},
                    {"auteur", "tok"},   {"mode", "cash"},
                    {"cpar", "0"},       {"mtc", "0"},
                    {"motif", ""},       {"items", items}};
        change = {{"table", "vente"}, {"action", "create"}, {"data", Json::array({row})}};
        break;
    }
    case 7:
    case 8: {
        const bool update = i % 2 == 0;
        Json row = {{"uid", update ? uid(existing).toStdString() : "nc-" + tag},
                    {"nom", "Client " + tag},
                    {"telephone", "77" + std::to_string(2000000 + i)},
                    {"role", "1"},
                    {"auteur", "tok"}};
        change = {{"table", "user"}, {"action", update ? "update" : "create"}, {"data", Json::array({row})}};
        break;
    }
    default: {
        // The settlement itself is new, but its client is a stored customer.
        Json row = {{"rid", "nr-" + tag}, {"date", "2025-03-01 10:00:00.000"},
                    {"montant", "500"},   {"client", uid(existing).toStdString()},
                    {"auteur", "tok"},    {"regled", "0"}};
        change = {{"table", "reglement"}, {"action", "create"}, {"data", Json::array({row})}};
        break;
    }
    }
    return change;
}

// Builds the reply as one JSON text. The data of an element is itself a dumped string holding an
// array of one change, so whoever applies the reply parses twice: once the whole, once for each
// element.
std::string replyText(int round, int size)
{
    Json elements = Json::array();
    // Ids rise from round to round: round 1 covers 1000001 to 1010000 and round 2 begins at
    // 2000001. A later pull therefore carries ids and upids that no earlier one used.
    const qint64 firstId = qint64(round) * 1000000 + 1;
    for (int i = 0; i < rowsPerPull; ++i) {
        elements.push_back({{"id", firstId + i},
                            {"upid", "up-" + std::to_string(firstId + i)},
                            {"shopid", shopId.toStdString()},
                            {"auteur", "u-7"},
                            {"data", Json::array({changeOf(i, round, size)}).dump()}});
    }
    return elements.dump();
}

// Every box opened as the program's start opens it: a large box on the
// store's worker, the others at once; whatever reads a box waits for it.
void openAsAStart(const QString &dir)
{
    // The order matters: the directory and the adapters come first, as the boxes need both, and
    // indexOnOpen comes before the loop so that it is in place when the boxes open.
    RecordStore &store = RecordStore::instance();
    if (!store.init(dir).ok() || !RecordTypes::registerAdapters(store).ok())
        qFatal("bench: the record store does not open in %s", qPrintable(dir));
    StockFigures::indexOnOpen(store);
    // Serves the opens that go on after openBoxLater has returned; a failure known at once comes
    // back as its status and is checked in the loop. Either way the run ends, since a figure taken
    // over a missing box would mean nothing.
    auto failed = [](const StoreStatus &status) {
        qFatal("bench: a box does not open: %s", qPrintable(status.errorString()));
    };
    for (const auto &info : RecordTypes::all()) {
        if (!info.openBoxLater(store, failed).ok())
            qFatal("bench: a box does not open in %s", qPrintable(dir));
    }
}

// The store opened on a copy of the files of `size` records a table (once
// per size), then closed and opened again as at a start.
void startOn(int size)
{
    // Kept between calls: -1 matches no size, so the first call copies. Later calls with the same
    // size reopen the same copy with the rows of the earlier pulls in it, so the third pull meets
    // a store two pulls larger than the first did.
    static int current = -1;
    static std::unique_ptr<QTemporaryDir> dir;
    RecordStore &store = RecordStore::instance();
    // The boxes are closed before the directory can change, because replacing dir below deletes
    // the former temporary directory with its files. The registry is emptied because openAsAStart
    // registers the adapters again.
    store.closeAll();
    store.registry().clear();
    if (current != size) {
        dir = std::make_unique<QTemporaryDir>();
        const QString from = storeFiles(size);
        // Only the box files are taken. The marker and the SQLite database that sqliteFiles keeps
        // in the same directory stay behind.
        for (const QString &name : QDir(from).entryList({QStringLiteral("*.box")}, QDir::Files)) {
            if (!QFile::copy(QDir(from).filePath(name), QDir(dir->path()).filePath(name)))
                qFatal("bench: %s cannot be copied", qPrintable(name));
        }
        current = size;
        // The preferences belong to the data directory, so the instance is dropped before the
        // directory changes, and the token and the shop are set again once the new one is open.
        Preferences::resetInstance();
        openBenchDataDir(dir->path());
        Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok"));
        Preferences::instance().setString(QStringLiteral("shopid"), shopId);
        // Closes and clears once more after openBenchDataDir, so that openAsAStart begins from a
        // closed store whether or not a copy was made.
        store.closeAll();
        store.registry().clear();
    }
    openAsAStart(dir->path());
}

bool pullOnce(const std::string &text)
{
    return benchPullOnce(text, 900000);
}

void BM_FirstSyncAfterStart(benchmark::State &state)
{
    const int size = int(state.range(0));
    // Static, so that the count runs on through all sizes: a repeated round would bring the ids of
    // a pull already applied, and there would be nothing left to do.
    static int round = 0;
    for (auto _ : state) {
        // Building the reply, copying the files and starting the opens are not timed. What the
        // pull then waits for boxes still opening is timed, and is part of what is measured.
        state.PauseTiming();
        const std::string text = replyText(++round, size);
        // No settle: the pull begins as the start's opens are still running.
        startOn(size);
        state.ResumeTiming();
        if (!pullOnce(text)) {
            state.SkipWithError("the pull did not apply every element");
            return;
        }
    }
    // Counts elements, not the lines inside the sales.
    state.SetItemsProcessed(state.iterations() * rowsPerPull);
#ifdef TEVO_HAVE_SQLITE
    // The aim names the yardstick's run as the library prints it, as in
    // BM_SqliteFirstSync/10000/iterations:3. The 3 must follow the Iterations(3) of main, or the
    // aim points to a run that does not exist.
    state.SetLabel("aim=2x:BM_SqliteFirstSync/" + std::to_string(size)
                   + "/iterations:3 | right after a start (the large boxes still opening on the store's worker):"
                     " the reply parsed, each element applied and acknowledged, the cursor stored");
#endif
}

#ifdef TEVO_HAVE_SQLITE

QString sqliteFiles(int size)
{
    // Asking storeFiles for the directory writes the box files too when they are not there yet.
    // The database has its own marker, so one may be complete without the other.
    const QString path = QDir(storeFiles(size)).filePath(QStringLiteral("sync.sqlite"));
    const QString done = path + QStringLiteral(".complete");
    if (QFile::exists(done))
        return path;
    QFile::remove(path);
    sqlite3 *db = sqliteOpenWal(QFileInfo(path).path(), QFileInfo(path).fileName());
    sqliteExec(db,
               "CREATE TABLE products (pid TEXT PRIMARY KEY, nom TEXT, prix TEXT, quant TEXT, categorie TEXT,"
               " isActive TEXT, upcean TEXT, shopid TEXT)");
    // A sale's row is numbered by k, and its business id sits in c0, which gets a unique index
    // once the table is filled.
    sqliteExec(db, ("CREATE TABLE ventes (k INTEGER PRIMARY KEY, " + sqliteSaleColumnList() + ")").constData());
    sqliteExec(db, "CREATE TABLE items (id TEXT PRIMARY KEY, vid TEXT, nom TEXT, pid TEXT, quant TEXT, prix TEXT)");
    sqliteExec(db, "CREATE TABLE users (uid TEXT PRIMARY KEY, nom TEXT, telephone TEXT, role TEXT, auteur TEXT)");
    sqliteExec(db,
               "CREATE TABLE reglements (rid TEXT PRIMARY KEY, date TEXT, montant TEXT, client TEXT, auteur TEXT,"
               " regled TEXT)");
    sqliteExec(db, "CREATE TABLE indates (k INTEGER PRIMARY KEY, upid TEXT, inid TEXT)");
    sqliteExec(db, "CREATE TABLE lasts (k INTEGER PRIMARY KEY, lastid TEXT)");
    // One transaction for the whole fill; otherwise each insert would be a commit of its own, up
    // to five million of them at the largest size.
    sqliteExec(db, "BEGIN");
    sqlite3_stmt *p = nullptr, *v = nullptr, *it = nullptr, *u = nullptr, *r = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO products (pid, nom, prix, quant, upcean, shopid) VALUES (?,?,?,?,?,?)", -1, &p,
                       nullptr);
    // Together with the first ? this makes 32 places: k, then the sale's 31 columns. An INSERT
    // that names no columns needs a value for each one, so the count must follow
    // sqliteSaleColumnList.
    QByteArray marks;
    for (int c = 0; c < 31; ++c)
        marks += ",?";
    sqlite3_prepare_v2(db, ("INSERT INTO ventes VALUES (?" + marks + ")").constData(), -1, &v, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO items VALUES (?,?,?,?,?,?)", -1, &it, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO users VALUES (?,?,?,?,?)", -1, &u, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO reglements VALUES (?,?,?,?,?,?)", -1, &r, nullptr);
    const ShopSize::Counts counts = ShopSize::countsFor(size);
    for (int i = 0; i < size; ++i) {
        const auto pr = product(i);
        sqliteBindTexts(
            p, 1, std::array<std::optional<QString>, 6>{pr->pid, pr->nom, pr->prix, pr->quant, pr->upcean, pr->shopid});
        sqlite3_step(p);
        // A statement that has been stepped must be reset before it takes new values; the same
        // pair recurs for each table below.
        sqlite3_reset(p);
        sqlite3_bind_int64(v, 1, i);
        sqliteBindTexts(v, 2, sqliteSaleColumns(*ShopSize::shopSale(i, counts)));
        sqlite3_step(v);
        sqlite3_reset(v);
        const auto l = line(i);
        sqliteBindTexts(it, 1, std::array<std::optional<QString>, 6>{l->id, l->vid, l->nom, l->pid, l->quant, l->prix});
        sqlite3_step(it);
        sqlite3_reset(it);
        const auto us = ShopSize::shopUser(uid(i), QStringLiteral("Client %1").arg(i), QStringLiteral("1"), i);
        sqliteBindTexts(u, 1,
                        std::array<std::optional<QString>, 5>{us->uid, us->nom, us->telephone, us->role, us->auteur});
        sqlite3_step(u);
        sqlite3_reset(u);
        const auto re = ShopSize::shopReglement(i, counts);
        sqliteBindTexts(
            r, 1,
            std::array<std::optional<QString>, 6>{re->rid, re->date, re->montant, re->client, re->auteur, re->regled});
        sqlite3_step(r);
        sqlite3_reset(r);
    }
    for (sqlite3_stmt *s : {p, v, it, u, r})
        sqlite3_finalize(s);
    // The pull stores its cursor with an UPDATE of the row k = 0, which would change nothing if
    // this row were not there.
    sqliteExec(db, "INSERT INTO lasts (k, lastid) VALUES (0, '0')");
    sqliteExec(db, "COMMIT");
    // The indexes are made after the rows, which costs less than keeping them up to date at each
    // insert.
    sqliteExec(db, "CREATE UNIQUE INDEX ventes_vid ON ventes (c0)");
    sqliteExec(db, "CREATE INDEX items_vid ON items (vid)");
    sqliteExec(db, "CREATE INDEX indates_upid ON indates (upid)");
    // Moves what the write-ahead log still holds into the main file, because the benchmark copies
    // that file alone.
    sqliteExec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
    // Created after the close, so that it stands for a finished database only.
    QFile marker(done);
    (void)marker.open(QIODevice::WriteOnly);
    return path;
}

// Binds the named members to the places 1, 2, 3 and on, so the order of the names must be that of
// the statement's parameters. In the updates the key is ?1 and comes first here, though it stands
// last in the SQL.
void bindMembers(sqlite3_stmt *statement, const Json &row, std::initializer_list<const char *> names)
{
    int at = 1;
    for (const char *name : names)
        bindMember(statement, at++, row, name);
}

// For statements that return no row. The reset keeps the old values bound, so callers bind again
// before each step.
void stepOnce(sqlite3_stmt *statement)
{
    sqlite3_step(statement);
    sqlite3_reset(statement);
}

void BM_SqliteFirstSync(benchmark::State &state)
{
    const int size = int(state.range(0));
    QTemporaryDir tmp;
    const QString path = QDir(tmp.path()).filePath(QStringLiteral("sync.sqlite"));
    // The pulls write into a copy, made once before the loop: the kept database stays as built,
    // while the copy grows from one iteration to the next as the store's does.
    if (!QFile::copy(sqliteFiles(size), path)) {
        state.SkipWithError("the database does not copy");
        return;
    }
    static int round = 500;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string text = replyText(++round, size);
        state.ResumeTiming();
        // Opened anew, as after a start.
        sqlite3 *db = sqliteOpenWal(tmp.path(), QStringLiteral("sync.sqlite"));
        sqlite3_stmt *held = nullptr, *ack = nullptr, *cursor = nullptr;
        sqlite3_stmt *product = nullptr, *productNew = nullptr, *sale = nullptr, *item = nullptr, *user = nullptr,
                     *userNew = nullptr, *settlement = nullptr;
        sqlite3_prepare_v2(db, "SELECT 1 FROM indates WHERE upid = ?", -1, &held, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO indates (upid, inid) VALUES (?, '42')", -1, &ack, nullptr);
        sqlite3_prepare_v2(db, "UPDATE lasts SET lastid = ? WHERE k = 0", -1, &cursor, nullptr);
        // With coalesce a parameter bound to NULL leaves the column as it was, so an update
        // changes only what it brings.
        sqlite3_prepare_v2(db,
                           "UPDATE products SET nom = coalesce(?2, nom), prix = coalesce(?3, prix),"
                           " quant = coalesce(?4, quant), categorie = coalesce(?5, categorie),"
                           " isActive = coalesce(?6, isActive) WHERE pid = ?1",
                           -1, &product, nullptr);
        sqlite3_prepare_v2(
            db, "INSERT OR IGNORE INTO products (pid, nom, prix, quant, categorie, isActive) VALUES (?,?,?,?,?,?)", -1,
            &productNew, nullptr);
        // The plain marks take the numbers 1 to 11, and ?1 in the WHERE reads the first one again,
        // the vid: a sale already there is not inserted twice. Column c10 is left out, so the
        // eleventh value goes to c11.
        sqlite3_prepare_v2(
            db,
            "INSERT INTO ventes (c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c11) SELECT ?,?,?,?,?,?,?,?,?,?,?"
            " WHERE NOT EXISTS (SELECT 1 FROM ventes WHERE c0 = ?1)",
            -1, &sale, nullptr);
        sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO items VALUES (?,?,?,?,?,?)", -1, &item, nullptr);
        sqlite3_prepare_v2(db,
                           "UPDATE users SET nom = coalesce(?2, nom), telephone = coalesce(?3, telephone),"
                           " role = coalesce(?4, role), auteur = coalesce(?5, auteur) WHERE uid = ?1",
                           -1, &user, nullptr);
        sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO users VALUES (?,?,?,?,?)", -1, &userNew, nullptr);
        sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO reglements VALUES (?,?,?,?,?,?)", -1, &settlement, nullptr);
        const Json elements = Json::parse(text);
        sqliteExec(db, "BEGIN");
        std::string last;
        for (const Json &element : elements) {
            const std::string upid = element["upid"].get<std::string>();
            // SQLITE_TRANSIENT has SQLite copy the text, so the binding does not depend on how
            // long upid lives.
            sqlite3_bind_text(held, 1, upid.data(), int(upid.size()), SQLITE_TRANSIENT);
            const bool known = sqlite3_step(held) == SQLITE_ROW;
            sqlite3_reset(held);
            // An element acknowledged earlier is passed over whole, before its data is parsed.
            if (known)
                continue;
            const Json changes = Json::parse(element["data"].get<std::string>());
            for (const Json &change : changes) {
                const std::string table = change["table"].get<std::string>();
                const bool update = change["action"] == "update";
                for (const Json &row : change["data"]) {
                    if (table == "product") {
                        // The update and the insert take their parameters in the same order, so
                        // one list of names serves both.
                        sqlite3_stmt *s = update ? product : productNew;
                        bindMembers(s, row, {"pid", "nom", "prix", "quant", "categorie", "isActive"});
                        stepOnce(s);
                    } else if (table == "vente") {
                        bindMembers(sale, row,
                                    {"vid", "date", "montant", "client", "type", "recu", "auteur", "mode", "cpar",
                                     "mtc", "motif"});
                        stepOnce(sale);
                        for (const Json &l : row["items"]) {
                            bindMembers(item, l, {"id", "vid", "nom", "pid", "quant", "prix"});
                            stepOnce(item);
                        }
                    } else if (table == "user") {
                        sqlite3_stmt *s = update ? user : userNew;
                        bindMembers(s, row, {"uid", "nom", "telephone", "role", "auteur"});
                        stepOnce(s);
                    } else {
                        bindMembers(settlement, row, {"rid", "date", "montant", "client", "auteur", "regled"});
                        stepOnce(settlement);
                    }
                }
            }
            // Acknowledged after its rows but in the same transaction: the commit keeps both or
            // neither.
            sqlite3_bind_text(ack, 1, upid.data(), int(upid.size()), SQLITE_TRANSIENT);
            stepOnce(ack);
            last = element["id"].dump();
        }
        // Written once, after the loop, with the id of the last element applied; the first reply
        // of round 501 ends at 501010000.
        sqlite3_bind_text(cursor, 1, last.data(), int(last.size()), SQLITE_TRANSIENT);
        stepOnce(cursor);
        sqliteExec(db, "COMMIT");
        // The statements go first: sqlite3_close refuses to close a connection that still has
        // some.
        for (sqlite3_stmt *s : {held, ack, cursor, product, productNew, sale, item, user, userNew, settlement})
            sqlite3_finalize(s);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * rowsPerPull);
    state.SetLabel("yardstick | SQLite opened anew: the reply and each element's data parsed, rows upserted by their"
                   " unique ids, acknowledgements inserted, the cursor stored, one WAL transaction");
}

#endif

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    // For each size the store's run is followed by its yardstick. Taking the sizes one after the
    // other also lets startOn copy the files once per size.
    for (const int size : sizes) {
        benchmark::RegisterBenchmark("BM_FirstSyncAfterStart", BM_FirstSyncAfterStart)
            ->Arg(size)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
#ifdef TEVO_HAVE_SQLITE
        benchmark::RegisterBenchmark("BM_SqliteFirstSync", BM_SqliteFirstSync)
            ->Arg(size)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
#endif
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Closed here, while the application object and the temporary directory held by startOn still
    // exist.
    RecordStore::instance().closeAll();
    return 0;
}
