#pragma once

#include <QObject>
#include <QTimer>
#include <optional>

// The automatic synchronisation of a signed-in session, so that a change
// the server did not confirm does not wait in the queue for a manual run:
// the incremental synchronisation every 5 minutes, when the application
// becomes active again, and 2 s after the service can be reached again
// (restarted by each further change). One automatic cycle at a time;
// offline it does nothing, and a failure only waits for the next trigger.
class AutoSync : public QObject
{
    Q_OBJECT
public:
    struct Intervals {
        int periodMs = 300000;
        int connectivityDelayMs = 2000;
    };

    explicit AutoSync(QObject *parent = nullptr);
    ~AutoSync() override;

    // The intervals of the owners created from now on (tests shorten them).
    static void setIntervalsForTesting(const Intervals &intervals);
    static Intervals defaultIntervals();

    // Starts the timer and listens to the application and the connectivity.
    void start();
    bool isStarted() const { return m_started; }
    bool isCycleRunning() const { return m_running; }

    // One automatic cycle: nothing while one runs, nothing offline.
    void performAutoSync();
    // A reachability report of the service; only a return counts.
    void onConnectivityChanged(bool connected);
    void onApplicationStateChanged(Qt::ApplicationState state);
    // The connectivity path's run; its failure is ignored.
    void makeUpdates();

signals:
    // A run started by this owner has ended (`error` empty on success).
    void syncFinished(const QString &error);

private:
    Intervals m_intervals;
    qint64 m_instanceId = 0;
    QTimer m_periodic;
    QTimer m_connectivityDebounce;
    bool m_started = false;
    bool m_running = false;
    bool m_wasActive = false;
    bool m_leftActive = false;
    std::optional<bool> m_lastConnected;
};
