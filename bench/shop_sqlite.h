/*
 * Builds a SQLite database for a shop size on first request, and gives callers a connection and a
 * set of prepared statements to add sales to it. The marker files beside the database decide what
 * of() does: return the path at once, add the dashboard indexes first, or rebuild from nothing.
 * Rows come from the ShopSize generators, so the table layouts and the bind positions must stay in
 * step. openForSales() hands over a connection the caller must close, and SaleWrite borrows it, so
 * the SaleWrite has to be destroyed before that close.
 */
#pragma once

// The shops of shop_size.h in SQLite, as a developer would keep them: one
// table per kind of record with its business id as a unique index (the
// sales also by date, their lines by sale, the movements by product, and
// the dashboard's covering indexes), in WAL mode. Written once beside the shop's box files and kept.

#include "bench_sqlite.h"
#include "shop_size.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ShopSqlite {

// Placeholder list for an INSERT: 3 gives "?,?,?", and 0 gives an empty string.
inline QByteArray marks(int count)
{
    QByteArray out;
    for (int c = 0; c < count; ++c)
        out += c ? ",?" : "?";
    return out;
}

// The database of the shop of `sales` sales: its sales, lines, stock
// movements, products, customers, settlements and register sessions, an
// empty table of returned lines and an empty queue of changes.
inline QString of(int sales)
{
    const QString dir = ShopSize::filesOf(sales);
    const QString path = QDir(dir).filePath(QStringLiteral("shop.sqlite"));
    const QString done = path + QStringLiteral(".complete");
    // A database written before the dashboard's indexes were kept gets them.
    const QString indexed = path + QStringLiteral(".dashboard-indexes");
    // Only a finished database takes this path; an unfinished one is rebuilt below and gets these
    // indexes there.
    if (QFile::exists(done) && !QFile::exists(indexed)) {
        sqlite3 *db = sqliteOpenWal(dir, QFileInfo(path).fileName());
        sqliteDashboardIndexes(db);
        sqliteExec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
        sqlite3_close(db);
        // Opening for writing creates an empty file. Only its existence is tested, so nothing is
        // written into it.
        QFile marker(indexed);
        if (!marker.open(QIODevice::WriteOnly))
            qFatal("bench: %s cannot be written", qPrintable(indexed));
    }
    if (QFile::exists(done))
        return path;
    // Without the .complete marker, whatever is on disk may be half written. The -wal and -shm
    // files go too, because a leftover log must not be paired with a new database of the same
    // name.
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    sqlite3 *db = sqliteOpenWal(dir, QFileInfo(path).fileName());
    sqliteExec(db, ("CREATE TABLE ventes (k INTEGER PRIMARY KEY, " + sqliteSaleColumnList() + ")").constData());
    sqliteExec(
        db, "CREATE TABLE items (k INTEGER PRIMARY KEY, id TEXT, vid TEXT, nom TEXT, pid TEXT, quant TEXT, prix TEXT)");
    sqliteExec(db,
               "CREATE TABLE movements (k INTEGER PRIMARY KEY, movementId TEXT, productId TEXT, type TEXT,"
               " quantity REAL, stockBefore REAL, stockAfter REAL, date TEXT, auteur TEXT, reason TEXT,"
               " referenceId TEXT, unitPrice REAL, totalValue REAL, notes TEXT, fromLocation TEXT, toLocation TEXT)");
    sqliteExec(db,
               "CREATE TABLE products (k INTEGER PRIMARY KEY, pid TEXT, nom TEXT, upcean TEXT, prix TEXT, quant TEXT,"
               " tpd TEXT, auteur TEXT)");
    sqliteExec(db,
               "CREATE TABLE updates (k INTEGER PRIMARY KEY, upid TEXT, tbl TEXT, keyp TEXT, data TEXT, auteur TEXT,"
               " action TEXT)");
    sqliteExec(db,
               "CREATE TABLE users (k INTEGER PRIMARY KEY, uid TEXT, nom TEXT, telephone TEXT, role TEXT, auteur TEXT,"
               " token TEXT)");
    sqliteExec(db,
               "CREATE TABLE reglements (k INTEGER PRIMARY KEY, rid TEXT, date TEXT, montant TEXT, client TEXT,"
               " auteur TEXT, regled TEXT)");
    sqliteExec(db,
               "CREATE TABLE caisses (k INTEGER PRIMARY KEY, cid TEXT, auteur TEXT, datec TEXT, etat TEXT,"
               " pointDeVenteId TEXT)");
    sqliteExec(db, "CREATE TABLE retour_items (k INTEGER PRIMARY KEY, vid TEXT, quant TEXT, prix TEXT)");
    // One transaction covers all the inserts; otherwise each row would be committed on its own,
    // which is far slower.
    sqliteExec(db, "BEGIN");
    sqlite3_stmt *sale = nullptr, *item = nullptr, *move = nullptr, *product = nullptr;
    // The INSERT names no columns, so values go in CREATE TABLE order and their number must match:
    // the key plus 31 sale columns here, the key plus 15 for movements. A column added to either
    // table needs its count changed too, or the prepare fails.
    sqlite3_prepare_v2(db, ("INSERT INTO ventes VALUES (?," + marks(31) + ")").constData(), -1, &sale, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO items VALUES (?,?,?,?,?,?,?)", -1, &item, nullptr);
    sqlite3_prepare_v2(db, ("INSERT INTO movements VALUES (?," + marks(15) + ")").constData(), -1, &move, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO products VALUES (?,?,?,?,?,?,?,?)", -1, &product, nullptr);
    const ShopSize::Counts counts = ShopSize::countsFor(sales);
    // An empty value is bound as NULL rather than skipped, because sqlite3_reset keeps earlier
    // bindings and the previous row's number would be stored again.
    auto real = [](sqlite3_stmt *s, int at, const std::optional<double> &v) {
        v ? sqlite3_bind_double(s, at, *v) : sqlite3_bind_null(s, at);
    };
    for (int i = 0; i < counts.sales; ++i) {
        // Parameter 1 is the integer key k, so the texts start at 2. Keys rise with i, which lets
        // SQLite append each row at the end of the table.
        sqlite3_bind_int64(sale, 1, i);
        sqliteBindTexts(sale, 2, sqliteSaleColumns(*ShopSize::shopSale(i, counts)));
        sqlite3_step(sale);
        sqlite3_reset(sale);
        for (int k = 0; k < ShopSize::linesPerSale; ++k) {
            const qint64 at = qint64(i) * ShopSize::linesPerSale + k;
            const auto l = ShopSize::shopLine(i, k, counts);
            sqlite3_bind_int64(item, 1, at);
            sqliteBindTexts(item, 2,
                            std::array<std::optional<QString>, 6>{l->id, l->vid, l->nom, l->pid, l->quant, l->prix});
            sqlite3_step(item);
            sqlite3_reset(item);
            const auto m = ShopSize::shopMovement(i, k, counts);
            sqlite3_bind_int64(move, 1, at);
            // The movement's 16 parameters are bound in runs that follow the table: texts at 2 to
            // 4, numbers at 5 to 7, texts at 8 to 11, numbers at 12 and 13, texts at 14 to 16.
            sqliteBindTexts(move, 2, std::array<std::optional<QString>, 3>{m->movementId, m->productId, m->typeString});
            real(move, 5, m->quantity);
            real(move, 6, m->stockBefore);
            real(move, 7, m->stockAfter);
            sqliteBindTexts(move, 8,
                            std::array<std::optional<QString>, 4>{m->date, m->auteur, m->reason, m->referenceId});
            real(move, 12, m->unitPrice);
            real(move, 13, m->totalValue);
            sqliteBindTexts(move, 14,
                            std::array<std::optional<QString>, 3>{m->notes, m->fromLocationId, m->toLocationId});
            sqlite3_step(move);
            sqlite3_reset(move);
        }
    }
    for (int i = 0; i < counts.products; ++i) {
        const auto p = ShopSize::shopProduct(i);
        sqlite3_bind_int64(product, 1, i);
        sqliteBindTexts(
            product, 2,
            std::array<std::optional<QString>, 7>{p->pid, p->nom, p->upcean, p->prix, p->quant, p->tpd, p->auteur});
        sqlite3_step(product);
        sqlite3_reset(product);
    }
    sqlite3_stmt *user = nullptr, *settlement = nullptr, *session = nullptr;
    // These three tables get NULL as k, so SQLite assigns the key and the texts start at parameter
    // 1.
    sqlite3_prepare_v2(db, "INSERT INTO users VALUES (NULL,?,?,?,?,?,?)", -1, &user, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO reglements VALUES (NULL,?,?,?,?,?,?)", -1, &settlement, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO caisses VALUES (NULL,?,?,?,?,?)", -1, &session, nullptr);
    ShopSize::forEachShopUser(counts, [user](const std::shared_ptr<AllUser> &u) {
        sqliteBindTexts(
            user, 1, std::array<std::optional<QString>, 6>{u->uid, u->nom, u->telephone, u->role, u->auteur, u->token});
        sqlite3_step(user);
        sqlite3_reset(user);
    });
    for (int i = 0; i < counts.settlements; ++i) {
        const auto r = ShopSize::shopReglement(i, counts);
        sqliteBindTexts(
            settlement, 1,
            std::array<std::optional<QString>, 6>{r->rid, r->date, r->montant, r->client, r->auteur, r->regled});
        sqlite3_step(settlement);
        sqlite3_reset(settlement);
    }
    // The number of sessions is fixed at 2190, whatever the number of sales.
    for (int i = 0; i < 2 * 1095; ++i) {
        const auto c = ShopSize::shopCaisse(i);
        sqliteBindTexts(session, 1,
                        std::array<std::optional<QString>, 5>{c->cid, c->auteur, c->datec, c->etat, c->pointDeVenteId});
        sqlite3_step(session);
        sqlite3_reset(session);
    }
    // sqlite3_close refuses to close a connection that still has unfinalized statements.
    for (sqlite3_stmt *s : {sale, item, move, product, user, settlement, session})
        sqlite3_finalize(s);
    sqliteExec(db, "COMMIT");
    // Indexes are created after the rows, so each is built in one go instead of being updated at
    // every insert. The unique ones also require that no sale or product id occurs twice.
    sqliteExec(db, "CREATE UNIQUE INDEX ventes_vid ON ventes (c0)");
    sqliteExec(db, "CREATE INDEX ventes_date ON ventes (c1)");
    sqliteExec(db, "CREATE INDEX items_vid ON items (vid)");
    sqliteExec(db, "CREATE INDEX movements_product ON movements (productId)");
    sqliteExec(db, "CREATE UNIQUE INDEX products_pid ON products (pid)");
    sqliteExec(db, "CREATE INDEX ventes_client ON ventes (c3)");
    sqliteExec(db, "CREATE INDEX users_uid ON users (uid)");
    sqliteExec(db, "CREATE INDEX reglements_client ON reglements (client)");
    sqliteExec(db, "CREATE INDEX retour_items_vid ON retour_items (vid)");
    sqliteDashboardIndexes(db);
    // Moves the whole log into the main file and empties it, so the kept database does not depend
    // on a large -wal file.
    sqliteExec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
    // Markers come last, after the close: a run stopped earlier leaves no .complete, and the next
    // call starts over.
    for (const QString &name : {done, indexed}) {
        QFile marker(name);
        if (!marker.open(QIODevice::WriteOnly))
            qFatal("bench: %s cannot be written", qPrintable(name));
    }
    return path;
}

// The shop's database opened to write a sale as durably as the store writes
// one (WAL, synchronous=FULL); nullptr when it does not open.
inline sqlite3 *openForSales(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
        // A failed sqlite3_open can still hand back a connection that has to be released; closing
        // a null one does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    sqliteExec(db, "PRAGMA journal_mode=WAL");
    // Unlike WAL mode, which is stored in the file, this setting belongs to the connection and
    // must be made at each opening. It syncs the log at every commit.
    sqliteExec(db, "PRAGMA synchronous=FULL");
    return db;
}

// A cash sale of one unit of each of `pids` written in one transaction, as
// the counter writes one: the sale, its lines, their stock movements and the
// products' stock.
class SaleWrite
{
public:
    // The tables must already exist, since the statements are compiled here, once, and reused by
    // each write().
    explicit SaleWrite(sqlite3 *db) : m_db(db)
    {
        // Columns left out, k among them, are filled by SQLite: k gets the next key and the others
        // stay NULL.
        sqlite3_prepare_v2(db, "INSERT INTO ventes (c0, c1, c2, c3, c4, c5, c7) VALUES (?,?,?,?,?,?,?)", -1, &m_sale,
                           nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO items (id, vid, nom, pid, quant, prix) VALUES (?,?,?,?,?,?)", -1, &m_line,
                           nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO movements (movementId, productId, type, quantity) VALUES (?,?,?,?)", -1,
                           &m_move, nullptr);
        // quant is a TEXT column: SQLite reads it as a number, subtracts, and stores text again,
        // so "12" becomes "11" and "0" becomes "-1". An unknown pid changes no row.
        sqlite3_prepare_v2(db, "UPDATE products SET quant = quant - 1 WHERE pid = ?", -1, &m_product, nullptr);
    }
    ~SaleWrite()
    {
        for (sqlite3_stmt *s : {m_sale, m_line, m_move, m_product})
            sqlite3_finalize(s);
    }
    // A copy would finalize the same statements a second time.
    SaleWrite(const SaleWrite &) = delete;
    SaleWrite &operator=(const SaleWrite &) = delete;

    // Needs a vid not yet in ventes, because of the unique index, and no transaction already open
    // on the connection. An empty pids still records a sale, with a total of 0 and no lines.
    void write(const QString &vid, const QStringList &pids)
    {
        sqliteExec(m_db, "BEGIN");
        // The total matches the lines below, each one unit at 1250: three products give 3750.
        sqliteInsertTexts(m_sale, {vid, QStringLiteral("2026-01-01 10:00"), QString::number(1250 * pids.size()),
                                   QStringLiteral("Particulier"), QStringLiteral("1"), QStringLiteral("30000"),
                                   QStringLiteral("Cash")});
        for (int k = 0; k < pids.size(); ++k) {
            sqliteInsertTexts(m_line, {vid, vid, QStringLiteral("Produit"), pids[k], QStringLiteral("1"),
                                       QStringLiteral("1250")});
            // The position k keeps movement ids apart within a sale: "V1" with two products gives
            // "V10" and "V11". The lines all reuse vid as their id, which items accepts because it
            // has no unique index.
            sqliteInsertTexts(m_move, {vid + QString::number(k), pids[k], QStringLiteral("SALE"), QStringLiteral("1")});
            sqliteInsertTexts(m_product, {pids[k]});
        }
        sqliteExec(m_db, "COMMIT");
    }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_sale = nullptr, *m_line = nullptr, *m_move = nullptr, *m_product = nullptr;
};

} // namespace ShopSqlite
