#pragma once

// The SQLite yardsticks' common steps: a statement run for its effect, and a
// database in WAL mode with the durability a developer would pick for an
// application's own data.

#include <QDir>
#include <QFile>
#include <QString>

#include <array>
#include <initializer_list>
#include <optional>

#include <sqlite3.h>

#include "platform/json.h"

// A row member bound as text (a number or an object as its JSON), null
// when the row has none: how the yardsticks store what a pull brings.
inline void bindMember(sqlite3_stmt *statement, int at, const Json &row, const char *name)
{
    const auto member = row.find(name);
    if (member == row.end() || member->is_null()) {
        sqlite3_bind_null(statement, at);
        return;
    }
    const std::string text = member->is_string() ? member->get<std::string>() : member->dump();
    sqlite3_bind_text(statement, at, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

inline void sqliteExec(sqlite3 *db, const char *sql)
{
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Opens (or creates) `name` in `folder`, in WAL mode, synchronous=NORMAL.
inline sqlite3 *sqliteOpenWal(const QString &folder, const QString &name)
{
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(QDir(folder).filePath(name)).constData(), &db);
    sqliteExec(db, "PRAGMA journal_mode=WAL");
    sqliteExec(db, "PRAGMA synchronous=NORMAL");
    return db;
}

// Binds `texts` to the statement's parameters in order, runs it once and
// makes it ready for the next row.
inline void sqliteInsertTexts(sqlite3_stmt *statement, std::initializer_list<QString> texts)
{
    int at = 1;
    for (const QString &t : texts) {
        const QByteArray utf8 = t.toUtf8();
        sqlite3_bind_text(statement, at++, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    sqlite3_step(statement);
    sqlite3_reset(statement);
}

// The texts of a sale's 31 fields, in field order (the boolean as "0" or
// "1"): the columns of the yardsticks' sales table.
template <class Sale>
std::array<std::optional<QString>, 31> sqliteSaleColumns(const Sale &v)
{
    return {v.vid,
            v.date,
            v.montant,
            v.client,
            v.type,
            v.recu,
            v.auteur,
            v.mode,
            v.cpar,
            v.mtc,
            v.tva_enabled,
            v.motif,
            v.tva_rate,
            v.tva_amount,
            v.subtotal,
            QString::fromLatin1(v.convention ? "1" : "0"),
            v.retour,
            v.retour_id,
            v.retour_ids,
            v.annulation,
            v.debut_echeance,
            v.fin_echeance,
            v.url_paiement,
            v.justificatif,
            v.auteurs,
            v.modes_paiement,
            v.categoryId,
            v.pointDeVenteId,
            v.caisseId,
            v.tableId,
            v.labo};
}

// The sales table's column list: "c0 TEXT, ..., c30 TEXT".
inline QByteArray sqliteSaleColumnList()
{
    QByteArray columns;
    for (int c = 0; c < 31; ++c)
        columns += (c ? ", c" : "c") + QByteArray::number(c) + " TEXT";
    return columns;
}

// Binds `texts` (nothing as NULL) to the statement's parameters from `first` on.
template <size_t N>
void sqliteBindTexts(sqlite3_stmt *statement, int first, const std::array<std::optional<QString>, N> &texts)
{
    int at = first;
    for (const std::optional<QString> &t : texts) {
        if (!t) {
            sqlite3_bind_null(statement, at++);
            continue;
        }
        const QByteArray utf8 = t->toUtf8();
        sqlite3_bind_text(statement, at++, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
}

// What a developer keeps beside the sales for the dashboard: its period
// questions (by date, kind and mode, what came in, the credit and the
// received, the cancelled left out) and its customers' credit (the credit
// sales by customer) answered from an index alone, never from the rows.
inline void sqliteDashboardIndexes(sqlite3 *db)
{
    sqliteExec(db, "CREATE INDEX IF NOT EXISTS ventes_period ON ventes (c1, c4, c7, c19, c11, c2, c5, c9)");
    sqliteExec(db, "CREATE INDEX IF NOT EXISTS ventes_credit ON ventes (c4, c3, c19, c11, c2, c5)");
    sqliteExec(db, "ANALYZE");
}
