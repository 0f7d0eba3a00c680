#pragma once

#include <QWidget>

class TintBadge;
class QLabel;
class QPushButton;
class QStackedWidget;
class QrCodeView;
class QrLoginState;

// The sign-in by QR code: the code that a signed-in device scans, how long
// it stays valid, what goes on while it is made or while a sign-in is
// completed, the errors with their retry, and the switch to the telephone
// sign-in. The QR sign-in itself starts whatever the window size.
class QrLogin : public QWidget
{
    Q_OBJECT
public:
    // `identity` makes every push a fresh screen (the time of the push).
    explicit QrLogin(qint64 identity, QWidget *parent = nullptr);
    ~QrLogin() override;

    qint64 identity() const { return m_identity; }
    QrLoginState *state() const { return m_state; }

    void openTelephoneSignIn();
    // The retry button: clears the error and starts a new generation.
    void retry();

    // The badge colour for that many seconds left.
    static QColor badgeColor(int secondsLeft);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void applySizes();
    void fitErrorText();
    void navigateOn(int next, const QString &phone, const QString &token);

    qint64 m_identity;
    QrLoginState *m_state = nullptr;
    QWidget *m_column = nullptr;
    QStackedWidget *m_panels = nullptr;
    QWidget *m_progressCard = nullptr;
    QLabel *m_progressText = nullptr;
    QWidget *m_errorCard = nullptr;
    QLabel *m_errorText = nullptr;
    QPushButton *m_retry = nullptr;
    QWidget *m_codeCard = nullptr;
    TintBadge *m_badge = nullptr;
    QrCodeView *m_qr = nullptr;
    QLabel *m_info = nullptr;
};
