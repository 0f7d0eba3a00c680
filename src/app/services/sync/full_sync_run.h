#pragma once

#include "platform/json.h"
#include "services/sync/sync_apply.h"
#include "services/sync/sync_element_loop.h"
#include "services/sync/sync_http_client.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

// The full resynchronisation: pushes the change queue, pulls every sync
// element of the shop, and only once it holds a good answer empties the
// business boxes and applies every element; then settles the default stock
// location, the role and the sign-in preferences and asks for the home shell.
// It owns itself (it deletes itself when it has ended) so that a screen
// that goes away only cancels it: what it still does then never touches
// the screen.
class FullSyncRun : public QObject
{
    Q_OBJECT
public:
    static constexpr int pushLimitMs = 30000;
    static constexpr int headersLimitMs = 120000;
    static constexpr int streamLimitMs = 600000;

    explicit FullSyncRun(qint64 instanceId);
    ~FullSyncRun() override;

    void start();
    // The screen went away: no screen update and no navigation from now on;
    // the request in flight fails.
    void cancel();
    bool isCancelled() const { return m_cancelled; }
    bool isStarted() const { return m_started; }

    qint64 instanceId() const { return m_instanceId; }
    double progress() const { return m_progress; }
    QString status() const { return m_status; }
    bool errorShown() const { return m_errorShown; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }

    // Tests shorten the limits.
    void setLimitsForTesting(int headersMs, int streamMs) { m_headersMs = headersMs; m_streamMs = streamMs; }

signals:
    void stateChanged();
    // The run is done and the screen still shown: replace it by the home shell.
    void homeRequested();
    void ended();

private:
    void begin();
    // The session values the requests carry, read again before each phase.
    void readSession();
    void push();
    void pull();
    void onPulled(const SyncHttpClient::Result &result);
    void decode(const QString &text);
    void wipe();
    void applyElements();
    void printStatistics(const SyncElementLoop::Summary &summary);
    void finish();
    void settleSignInPreferences();
    void end();

    void setState(double progress, const QString &status);
    void fail(const QString &message, const QString &status);
    void failCritical(const QString &error);

    qint64 m_instanceId;
    double m_progress = 0;
    QString m_status = QStringLiteral("Initialisation...");
    bool m_errorShown = false;
    std::optional<QString> m_errorMessage;
    bool m_cancelled = false;
    bool m_started = false;
    bool m_ended = false;
    bool m_holdsGate = false;
    int m_headersMs = headersLimitMs;
    int m_streamMs = streamLimitMs;

    QString m_token;
    QString m_shopId;
    QString m_deviceId;
    QElapsedTimer m_runTimer;
    QElapsedTimer m_pullTimer;
    qint64 m_lastReportBytes = 0;
    qint64 m_lastReportMs = 0;
    SyncHttpClient *m_client = nullptr;
    SyncElementLoop *m_loop = nullptr;
    std::shared_ptr<const Json> m_elements;
    std::unique_ptr<SyncIndexes> m_indexes;
};
