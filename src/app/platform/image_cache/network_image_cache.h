#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <utility>

class QNetworkAccessManager;
struct sqlite3;

// The disk-backed cache of downloaded pictures. Files live in the data
// directory's "image_cache/" folder, indexed by an SQLite table; an entry is
// found by its cache key, which is apart from the address it was fetched
// from (a cache-busted address and the bare one can share a key). Only
// bytes that decode as a picture are kept. The total size is bounded: the
// least recently used files go first. Loads of one key in flight at the
// same time share one download.
class NetworkImageCache : public QObject
{
    Q_OBJECT
public:
    struct Result {
        QByteArray bytes;   // the picture file's bytes when it loaded
        QString error;      // why it did not; empty on success
        bool fromCache = false;
        bool ok() const { return error.isEmpty() && !bytes.isEmpty(); }
    };
    using Done = std::function<void(const Result &)>;
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    static constexpr qint64 defaultMaxBytes = 200LL * 1024 * 1024;
    static constexpr int requestTimeoutMs = 30000;

    // The application's cache in the data directory (created on first use).
    static NetworkImageCache &instance();
    // Tests put their own in place (nothing: back to the application's).
    static void setInstance(NetworkImageCache *cache);

    explicit NetworkImageCache(const QString &directory, qint64 maxBytes = defaultMaxBytes,
                               QObject *parent = nullptr);
    ~NetworkImageCache() override;

    // The stored bytes for `key`, read from disk; nothing when absent.
    virtual std::optional<QByteArray> cached(const QString &key);
    // From the cache when the key is there, else downloads `url` and keeps
    // it under `key`. `done` runs on the UI thread, later, unless `context`
    // is gone.
    virtual void load(const QUrl &url, const QString &key, const Headers &headers, QObject *context, Done done);
    // Removes every file and index entry; the error text, empty when done.
    virtual QString clear();

    int count() const;
    qint64 totalBytes() const;
    QString directory() const { return m_directory; }
    QString errorString() const { return m_error; }

private:
    bool openIndex();
    void store(const QString &key, const QUrl &url, const QByteArray &bytes);
    void trim();
    void touch(const QString &key);
    QString filePathFor(const QString &key) const;

    QString m_directory;
    qint64 m_maxBytes;
    sqlite3 *m_db = nullptr;
    QString m_error;
    QNetworkAccessManager *m_manager = nullptr;
    struct Waiter {
        QPointer<QObject> context;
        bool hadContext = false;
        Done done;
    };
    QHash<QString, QList<Waiter>> m_waiting; // by key, while its download runs
};
