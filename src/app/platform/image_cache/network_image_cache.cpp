/*
 * Serves pictures by key from a folder on disk, with an SQLite table recording which file belongs
 * to which key, how big it is and when it was last used. A load first looks on disk; a miss
 * becomes one HTTP download whose body is checked, written to its file, entered in the table and
 * handed to the callers waiting for that key. Each store ends with a trim that brings the recorded
 * total back under the limit. When the index cannot be opened the database handle stays null,
 * lookups miss and loads go to the network.
 */
#include "platform/image_cache/network_image_cache.h"

#include "core/dates/clock.h"
#include "platform/log.h"
#include "platform/network_policy.h"
#include "platform/own_files/own_files.h"
#include "platform/settings.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

namespace {
// Hands out a reference to the pointer itself, so setInstance() can assign through it and
// instance() can read it.
NetworkImageCache *&installedCache()
{
    static NetworkImageCache *cache = nullptr;
    return cache;
}

// Judges the bytes by what the reader can tell without decoding the pixels: a known format and a
// valid size. Empty bodies and HTML error pages fail here.
bool isPicture(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.canRead() && reader.size().isValid();
}

// A statement that finalises itself.
struct Statement {
    sqlite3_stmt *stmt = nullptr;
    Statement(sqlite3 *db, const char *sql)
    {
        // Without a database the statement stays null: step() and run() then return false and the
        // finaliser does nothing, so callers need no check of their own.
        if (db)
            sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt); }
    void bind(int index, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy, which it needs because utf8 is
        // destroyed when this function returns.
        sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, qint64 value) { sqlite3_bind_int64(stmt, index, value); }
    // True only while there is a row to read; run() below is its counterpart for statements that
    // return no rows.
    bool step() { return stmt && sqlite3_step(stmt) == SQLITE_ROW; }
    bool run() { return stmt && sqlite3_step(stmt) == SQLITE_DONE; }
    QString text(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)));
    }
    qint64 integer(int column) const { return sqlite3_column_int64(stmt, column); }
};
} // namespace

NetworkImageCache &NetworkImageCache::instance()
{
    if (installedCache())
        return *installedCache();
    // Follows the data directory when it changes (tests give each their own).
    static NetworkImageCache *app = nullptr;
    const QString directory = QDir(Settings::instance().dataDir()).filePath(QStringLiteral("image_cache"));
    if (!app || app->directory() != directory) {
        // The old cache is deleted from the event loop, so a reference obtained earlier in the
        // same call chain stays valid until control returns there.
        if (app)
            app->deleteLater();
        app = new NetworkImageCache(directory);
    }
    return *app;
}

void NetworkImageCache::setInstance(NetworkImageCache *cache)
{
    installedCache() = cache;
}

// The outcome of openIndex() is not passed on: the object is still usable for downloads, and
// errorString() holds the reason when the index failed.
NetworkImageCache::NetworkImageCache(const QString &directory, qint64 maxBytes, QObject *parent)
    : QObject(parent), m_directory(directory), m_maxBytes(maxBytes), m_manager(new QNetworkAccessManager(this))
{
    NetworkPolicy::apply(*m_manager);
    // The limit is on silence, not on the whole download: a transfer is aborted after 30 seconds
    // without any bytes moving.
    m_manager->setTransferTimeout(requestTimeoutMs);
    openIndex();
}

NetworkImageCache::~NetworkImageCache()
{
    sqlite3_close(m_db);
}

bool NetworkImageCache::openIndex()
{
    const QString tag = QStringLiteral("[ImageCache]");
    // The folder has to exist before the index can be created inside it.
    if (!OwnFiles::makeFolders(QFileInfo(m_directory).absolutePath(), m_directory, tag)) {
        m_error = QStringLiteral("Dossier du cache d'images impossible à créer");
        return false;
    }
    const QString index = QDir(m_directory).filePath(QStringLiteral("index.sqlite"));
    // SQLite follows a link in the index's place and makes its files with
    // wider rights: the index is made here first, its journal's place cleared.
    if (OwnFiles::clearForeign(index, tag) && OwnFiles::clearForeign(index + QStringLiteral("-journal"), tag)) {
        // Opened just to make the file exist; SQLite opens it again by path, so the descriptor is
        // closed at once.
        const OwnFiles::Opened made = OwnFiles::open(index, O_RDWR | O_CREAT);
        if (made.fd >= 0)
            ::close(made.fd);
    }
    const QByteArray path = index.toUtf8();
    // SQLITE_OPEN_NOFOLLOW makes the open fail if the path is a symbolic link.
    if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                        nullptr)
        != SQLITE_OK) {
        m_error = QStringLiteral("Index du cache d'images illisible");
        // SQLite usually returns a handle even when opening fails, and it must still be closed.
        // Setting it to null then keeps the destructor from closing it twice.
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_exec(m_db,
                 "CREATE TABLE IF NOT EXISTS images (key TEXT PRIMARY KEY, file TEXT NOT NULL, url TEXT, "
                 "size INTEGER NOT NULL, used INTEGER NOT NULL)",
                 nullptr, nullptr, nullptr);
    return true;
}

QString NetworkImageCache::filePathFor(const QString &key) const
{
    // The key is data (addresses, dates): the file is named by its digest.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex();
    // The name is 40 hex digits plus ".img". One key gives one name, so storing a key again
    // replaces its file.
    return QDir(m_directory).filePath(QString::fromLatin1(digest) + QStringLiteral(".img"));
}

// A hit needs both the table row and a file that opens. When the file has gone, its row is deleted
// too, so that it stops counting towards the total and the next load downloads the picture again.
std::optional<QByteArray> NetworkImageCache::cached(const QString &key)
{
    Statement find(m_db, "SELECT file FROM images WHERE key = ?1");
    find.bind(1, key);
    if (!find.step())
        return std::nullopt;
    QFile file(QDir(m_directory).filePath(find.text(0)));
    if (!file.open(QIODevice::ReadOnly)) {
        Statement drop(m_db, "DELETE FROM images WHERE key = ?1");
        drop.bind(1, key);
        drop.run();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    touch(key);
    return bytes;
}

// Moves the entry to the recent end of the order in which trim() drops files.
void NetworkImageCache::touch(const QString &key)
{
    Statement update(m_db, "UPDATE images SET used = ?1 WHERE key = ?2");
    update.bind(1, Clock::millis());
    update.bind(2, key);
    update.run();
}

// Ends in one of three ways: a hit, a refused address, or a download that may be shared. In the
// first two the answer is posted through a timer, so `done` does not run before load() has
// returned, and callers can finish their own setup first.
void NetworkImageCache::load(const QUrl &url, const QString &key, const Headers &headers, QObject *context, Done done)
{
    // A QPointer is null both when no context was given and when the context has died. The flag
    // tells these apart: without a context the callback still runs, with a dead one it is skipped.
    Waiter waiter{QPointer<QObject>(context), context != nullptr, std::move(done)};
    if (std::optional<QByteArray> bytes = cached(key)) {
        Result result;
        result.bytes = *bytes;
        result.fromCache = true;
        QTimer::singleShot(0, this, [waiter, result] {
            if (waiter.done && (!waiter.hadContext || waiter.context))
                waiter.done(result);
        });
        return;
    }
    const QString scheme = url.scheme();
    const bool web = scheme == u"http" || scheme == u"https";
    if (!web || !NetworkPolicy::mayFetchPicture(url)) {
        Result result;
        // An address named by data is not fetched from just anywhere: a
        // picture elsewhere would tell that host who looks at what.
        result.error = web ? QStringLiteral("Image d'un hôte non autorisé: ") + url.host()
                           : QStringLiteral("Adresse d'image invalide: ") + url.toString();
        QTimer::singleShot(0, this, [waiter, result] {
            if (waiter.done && (!waiter.hadContext || waiter.context))
                waiter.done(result);
        });
        return;
    }
    // Checked before the waiter is added, since m_waiting[key] creates the entry. A caller that
    // finds a download running only joins its list; the address and headers of the first caller
    // are the ones used.
    const bool running = m_waiting.contains(key);
    m_waiting[key].append(waiter);
    if (running)
        return;

    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = m_manager->get(request);
    // Shared by the two handlers below, which outlive this call.
    auto tooLarge = std::make_shared<bool>(false);
    // Cut off as soon as it is known to be too big, announced or received.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge](qint64 received, qint64 total) {
        // The total is -1 while the server has not announced a length; that comparison is then
        // false and the received count decides.
        if (!*tooLarge && (received > NetworkPolicy::pictureMaxBytes || total > NetworkPolicy::pictureMaxBytes)) {
            *tooLarge = true;
            // abort() makes the reply emit finished, whose handler reads the flag, so the flag
            // must be set first. Otherwise the size message would be lost.
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, key, url, tooLarge] {
        // The reply is still emitting its signal here, so it cannot be deleted directly.
        reply->deleteLater();
        Result result;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = *tooLarge ? QByteArray() : reply->readAll();
        // The order of the tests picks the message. An aborted download also carries a network
        // error, so size comes first; a redirect would otherwise show up as a mere status other
        // than 200. A 404 sets reply->error() as well, but its status is not 0, so it is reported
        // by its number.
        if (*tooLarge)
            result.error = QStringLiteral("Image trop volumineuse (plus de %1 Mo)").arg(NetworkPolicy::pictureMaxBytes / (1024 * 1024));
        else if (NetworkPolicy::redirectOf(*reply))
            result.error = QStringLiteral("Image redirigée vers une autre adresse, non suivie");
        else if (reply->error() != QNetworkReply::NoError && status == 0)
            result.error = reply->errorString();
        else if (status != 200)
            result.error = QStringLiteral("HTTP request failed, statusCode: %1").arg(status);
        else if (!isPicture(body))
            result.error = QStringLiteral("Invalid image data");
        else
            result.bytes = body;
        // Stored before the callbacks run, so a callback that asks for the same key can find it on
        // disk. A failed write does not change the result the waiters get.
        if (result.ok())
            store(key, url, body);
        // The list is taken out of the map first: a callback that loads this key again starts
        // afresh instead of adding to a list being walked. The context is tested for each waiter
        // in turn, as an earlier callback may have destroyed it.
        const QList<Waiter> waiters = m_waiting.take(key);
        for (const Waiter &w : waiters) {
            if (w.done && (!w.hadContext || w.context))
                w.done(result);
        }
    });
}

// The file is written before its row, and a failed write leaves the table untouched. The row holds
// the bare file name, which readers join to m_directory.
void NetworkImageCache::store(const QString &key, const QUrl &url, const QByteArray &bytes)
{
    const QString path = filePathFor(key);
    QString error;
    if (!OwnFiles::replace(path, bytes, QStringLiteral("[ImageCache]"), &error)) {
        Log::warn(QStringLiteral("[ImageCache] fichier non écrit: %1").arg(error));
        return;
    }
    Statement insert(m_db, "INSERT OR REPLACE INTO images (key, file, url, size, used) VALUES (?1, ?2, ?3, ?4, ?5)");
    insert.bind(1, key);
    insert.bind(2, QFileInfo(path).fileName());
    insert.bind(3, url.toString());
    insert.bind(4, qint64(bytes.size()));
    insert.bind(5, Clock::millis());
    insert.run();
    trim();
}

// Walks from the least recently used entry until the remaining total fits. With a limit of 200, a
// total of 205 and oldest files of 3 and 4, both go: 202 is still too much, 198 is not. Entries
// used in the same millisecond go in order of insertion, by rowid.
void NetworkImageCache::trim()
{
    qint64 total = totalBytes();
    if (total <= m_maxBytes)
        return;
    Statement oldest(m_db, "SELECT key, file, size FROM images ORDER BY used ASC, rowid ASC");
    // Rows are gathered first and deleted after the walk, so the query is not stepped over a table
    // that is changing.
    QList<std::pair<QString, QString>> dropped;
    while (total > m_maxBytes && oldest.step()) {
        dropped.append({oldest.text(0), oldest.text(1)});
        total -= oldest.integer(2);
    }
    for (const auto &[key, fileName] : dropped) {
        QFile::remove(QDir(m_directory).filePath(fileName));
        Statement drop(m_db, "DELETE FROM images WHERE key = ?1");
        drop.bind(1, key);
        drop.run();
    }
}

// Goes on after a file that cannot be removed, and returns the last error met. A file that is
// already missing is no error.
QString NetworkImageCache::clear()
{
    QString error;
    Statement files(m_db, "SELECT file FROM images");
    QStringList names;
    while (files.step())
        names.append(files.text(0));
    for (const QString &name : names) {
        const QString path = QDir(m_directory).filePath(name);
        if (QFile::exists(path) && !QFile::remove(path))
            error = QStringLiteral("Fichier du cache d'images non supprimé: ") + name;
    }
    // A missing index is reported as a failure, even though there was nothing to list.
    if (!m_db || sqlite3_exec(m_db, "DELETE FROM images", nullptr, nullptr, nullptr) != SQLITE_OK)
        error = QStringLiteral("Index du cache d'images non vidé");
    return error;
}

int NetworkImageCache::count() const
{
    Statement c(m_db, "SELECT COUNT(*) FROM images");
    return c.step() ? int(c.integer(0)) : 0;
}

// Adds up the sizes recorded at storing time, without looking at the disk. SUM over an empty table
// is NULL, which COALESCE turns into 0.
qint64 NetworkImageCache::totalBytes() const
{
    Statement c(m_db, "SELECT COALESCE(SUM(size), 0) FROM images");
    return c.step() ? c.integer(0) : 0;
}
