#pragma once

#include "platform/json.h"
#include "services/sync/sync_http_client.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

// The dashboard's synchronisation: pushes the change queue, pulls what came
// after the pull cursor and applies the tables this run knows, wiping
// nothing. Failures go to the caller ("Exception: " and the message).
class IncrementalSync : public QObject
{
    Q_OBJECT
public:
    static constexpr int pushLimitMs = 30000;
    static constexpr int pullLimitMs = 60000;

    // `error` is empty on success.
    using Done = std::function<void(const QString &error)>;

    static IncrementalSync &instance();
    explicit IncrementalSync(QObject *parent = nullptr);

    // One run at a time: a start while one runs joins it; while a full
    // resynchronisation runs it is skipped (and succeeds).
    void performSync(qint64 instanceId, QObject *context, Done done);
    bool isRunning() const { return m_running; }

    // The dashboard's payments load, started after the push.
    void setPaymentsLoader(std::function<void()> loader) { m_paymentsLoader = std::move(loader); }
    void setPullLimitMsForTesting(int ms) { m_pullLimitMs = ms; }

signals:
    // While pulled elements are applied: how many of those received; both
    // 0 once the run no longer applies.
    void applyProgress(int applied, int received);

private:
    struct Waiter {
        QPointer<QObject> context;
        bool hasContext = false;
        Done done;
    };

    void run();
    void pull();
    // The reply checked and decoded on a worker, then its elements applied.
    void check(int status, const QString &body);
    void apply(std::optional<Json> elements, const QString &error);
    void succeed() { finish(QString()); }
    void fail(const QString &message) { finish(QStringLiteral("Exception: ") + message); }
    void finish(const QString &error);

    bool m_running = false;
    QList<Waiter> m_waiters;
    qint64 m_instanceId = 0;
    QString m_token;
    QString m_shopId;
    QString m_device;
    std::function<void()> m_paymentsLoader;
    int m_pullLimitMs = pullLimitMs;
    bool m_applying = false;
    SyncHttpClient *m_client = nullptr;
};
