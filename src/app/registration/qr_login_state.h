#pragma once

#include "platform/json.h"
#include "platform/socketio/socket_io_client.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <functional>
#include <optional>

class QWidget;

// The QR sign-in of one QrLogin screen: a short-lived socket connection of
// its own (never the shared real-time one, never reconnecting), the code
// that carries its socket id, renewed every 15 s, the countdown and the
// watchdog, and the sign-in the scanning device asks for. Ends with the
// screen.
class QrLoginState : public QObject
{
    Q_OBJECT
public:
    struct Timings {
        int startDelayMs = 400;
        int renewalMs = 15000;
        int countdownTickMs = 1000;
        int watchdogMs = 10000;
        int pauseMs = 500;
        int remoteLoginMs = 15000;
        // By transports: websocket alone, polling alone, both.
        int websocketAttemptMs = 20000;
        int pollingAttemptMs = 5000;
        int mixedAttemptMs = 15000;
    };
    static Timings timings();
    // Shorter timings for tests; nothing restores the ones above.
    static void setTimingsForTesting(const std::optional<Timings> &timings);

    static constexpr int validitySeconds = 20;

    // What the screen shows, first match wins.
    enum class View { SigningIn, Error, Waiting, CodeShown };
    // Where the road goes on, in place of the current screen.
    enum class Next { Opt, CreateShop, MakeUpdates };

    explicit QrLoginState(QWidget *screen);
    ~QrLoginState() override;

    QString remoteLoginCode() const { return m_code; }
    QString errorText() const { return m_error; }
    bool isGenerating() const { return m_generating; }
    bool isSigningIn() const { return m_signingIn; }
    int secondsLeft() const { return m_secondsLeft; }
    QString socketId() const { return m_socketId; }
    QString sessionId() const { return m_sessionId; }
    View view() const;
    // The connection of the current generation (tests).
    SocketIoClient *connection() const { return m_socket; }

    // Once the first frame is drawn: the generation after a short wait.
    void start();
    // One generation of the code; nothing while one runs.
    void generateQrCode();
    // Clears the error text (the retry button does so before generating).
    void clearError();
    // Stops the timers and ends the connection; nothing runs afterwards.
    void dispose();

    // "zav-<ms>-<9 characters of a-z0-9>", drawn from the system's source.
    static QString makeSessionId(qint64 nowMs);
    static QString remoteLoginCodeFor(const QString &socketId, qint64 nowMs);
    // The message in place of the code when the sign-in server is out of reach
    // (or no address for it is configured).
    static QString unreachableText(bool configured);
    static QString watchdogText();

    // What a remote-login answer says; nothing when it is not accepted (a
    // status other than 200, a blank body, a body that is not an object).
    struct RemoteLoginAnswer {
        bool success = false;
        QString token;
        QString telephone;
        QString shopId;
        Json answer;
    };
    static std::optional<RemoteLoginAnswer> readRemoteLoginAnswer(int status, const QByteArray &body,
                                                                  const QString &eventToken,
                                                                  const QString &eventShopId);

signals:
    void changed();
    void navigate(QrLoginState::Next next, const QString &phone, const QString &token);

private:
    struct AttemptPlan {
        QStringList transports;
        bool webType = false;
    };

    bool isOpen() const;
    void setError(const QString &text);
    void runAttempt(quint64 generation, int index);
    void tryConnectSocket(quint64 generation, const AttemptPlan &plan,
                          std::function<void(std::optional<QString>)> done);
    void attemptsSucceeded(const QString &socketId);
    void attemptsFailed();
    void releaseConnection(SocketIoClient *client);
    void updateQrCode();
    void renewalTick();
    void startCountdown();
    void startQrWatchdog();
    void listenForConnection();
    void handleOneTimeCode(const Json &payload);
    void handleRemoteLogin(const Json &payload);
    void completeLoginAndNavigate(const QString &token, const QString &telephone, const Json &answer);
    void getShop(const QString &token);
    void stopSigningIn();

    QPointer<QWidget> m_screen;
    QPointer<SocketIoClient> m_socket;
    QString m_socketId;
    QString m_sessionId;
    QString m_code;
    QString m_error;
    bool m_generating = false;
    bool m_signingIn = false;
    bool m_disposed = false;
    int m_secondsLeft = validitySeconds;
    // Every generation has its number; the continuations of an earlier one
    // find it outdated and touch nothing of the current one.
    quint64 m_generation = 0;
    QTimer m_renewal;
    QTimer m_countdown;
    QTimer m_watchdog;
};
