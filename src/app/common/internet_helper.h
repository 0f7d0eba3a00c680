#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

// Whether the service can be reached. What the application needs is its own
// service, so the test opens a TCP connection to the configured service host
// and socket host (never to anyone else); with no service configured the
// answer is always false and nothing is contacted.
class InternetHelper : public QObject
{
    Q_OBJECT
public:
    struct Target {
        QString host;
        quint16 port = 0;
        bool operator==(const Target &) const = default;
    };

    static InternetHelper &instance();
    explicit InternetHelper(QObject *parent = nullptr);

    // The hosts and ports of TEVO_API_URL and TEVO_SOCKET_URL.
    static QList<Target> configuredTargets();

    // Answers once on the UI thread, true as soon as one target accepts a
    // connection, false when all have failed or timed out. Nothing is called
    // when `context` is gone by then.
    void hasConnection(QObject *context, std::function<void(bool)> done);

    // Tests and special callers may name the targets and timings.
    void setTargets(const QList<Target> &targets) { m_targets = targets; }
    QList<Target> targets() const { return m_targets ? *m_targets : configuredTargets(); }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    void setIntervalMs(int ms);

signals:
    // While anyone listens, the test runs at once and then every 10 s, and
    // the status is emitted when it differs from the last one emitted.
    void onStatusChange(bool connected);

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    void runPeriodicCheck();

    std::optional<QList<Target>> m_targets;
    int m_timeoutMs = 10000;
    QTimer m_periodic;
    std::optional<bool> m_lastStatus;
    bool m_checking = false;
};
