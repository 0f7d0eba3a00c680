#pragma once

#include "platform/json.h"
#include "services/socket/socket_service.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class CodeSource;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVariantAnimation;

// The remote login code another device shows as a QR code:
// "zav-" + its socket id + "-" + the time it was made, in ms since 1970.
struct RemoteLoginCode {
    static constexpr qint64 maxAgeMs = 20000;

    QString socketId;
    qint64 timestampMs = 0;
    // Empty when the code can be used; else the French message to show.
    QString error;

    bool isValid() const { return error.isEmpty(); }
    static RemoteLoginCode parse(const QString &code, qint64 nowMs);
};

// The camera screen that signs another device in on behalf of this one's
// signed-in user: it reads that device's code, asks the socket server with
// "remote_login" and waits (15 s at most) for its verdict. Closes with true
// after a confirmed sign-in; closed by the user it gives nothing. The text
// field takes what a keyboard-wedge scanner or the user types.
class ConnectDeviceScan : public QWidget
{
    Q_OBJECT
public:
    static constexpr int replyTimeoutMs = 15000;
    static constexpr int connectPollMs = 500;
    static constexpr int connectPolls = 10;

    explicit ConnectDeviceScan(QWidget *parent = nullptr);
    ~ConnectDeviceScan() override;

    bool isScanning() const { return m_scanning; }
    bool isProcessing() const { return m_processing; }
    bool isError() const { return m_error; }
    bool torchOn() const { return m_torch; }
    std::optional<QString> statusMessage() const { return m_status; }
    CodeSource *codeSource() const { return m_source; }

    // The message of an error reply.
    static QString errorMessageOf(const Json &payload);

    void handleScan(const QString &code);

    // Shorter waits for tests (0 restores the real ones).
    static void setTimingsForTesting(int replyTimeoutMs, int pollMs, int resetDelayMs);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Attempt;

    void handleDetection(const QStringList &values);
    void connectThenSend(const QString &socketId, const QString &token, const QString &shopId, int pollsLeft);
    void send(const QString &socketId, const QString &token, const QString &shopId);
    void finishAttempt(const std::shared_ptr<Attempt> &attempt, bool success, const Json &data);
    void showError(const QString &message);
    void setStatus(const std::optional<QString> &message, bool error);
    void toggleTorch();
    void restartCamera();
    void refreshView();
    void closeWith(const QVariant &result);

    CodeSource *m_source = nullptr;
    QWidget *m_view = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_torchButton = nullptr;
    QLineEdit *m_field = nullptr;
    QLabel *m_pill = nullptr;
    QVariantAnimation *m_scanLineAnimation = nullptr;
    QVariantAnimation *m_pulseAnimation = nullptr;
    bool m_scanning = true;
    bool m_processing = false;
    bool m_torch = false;
    bool m_error = false;
    bool m_closing = false;
    std::optional<QString> m_status;
    int m_errorGeneration = 0;
};
