#pragma once

// The SQLite yardsticks' common steps: a statement run for its effect, and a
// database in WAL mode with the durability a developer would pick for an
// application's own data.

#include <QDir>
#include <QFile>
#include <QString>

#include <initializer_list>

#include <sqlite3.h>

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
