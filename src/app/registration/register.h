#pragma once

#include "platform/api_client.h"
#include "platform/json.h"
#include "services/auth_service.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QPushButton;
class EntranceEffect;
namespace SignIn {
class Badge;
class BusyVeil;
class ErrorBox;
class GradientButton;
} // namespace SignIn

// The telephone sign-in: one `connected` request tells what kind of account
// the number belongs to, and the road goes on to the security-code dialog,
// the name dialog or the one-time-code screen. The link under the field
// starts the forgotten-code road.
class Register : public QWidget
{
    Q_OBJECT
    // The opening animation's progress (0 to 1, linear over 1 s): the
    // column fades in (ease-in-out) and the form card grows from 95 %
    // (ease-out-back).
    Q_PROPERTY(qreal entrance READ entrance WRITE setEntrance)
public:
    explicit Register(QWidget *parent = nullptr);

    // The nine digits of the field (spaces removed).
    QString phoneDigits() const;
    bool isBusy() const { return m_busy; }
    QString errorMessage() const;

    void sendOtp();
    void requestForgotPassword();

    qreal entrance() const { return m_entrance; }
    void setEntrance(qreal progress);
    // The card's drawn scale and the column's opacity at the current progress.
    qreal cardScale() const;
    qreal contentOpacity() const;

    static constexpr int entranceDurationMs = 1000;
    static constexpr int badgeSpringDurationMs = 1200;
    static constexpr int buttonPressDurationMs = 200;

    // The field's validation message, empty when the number passes.
    static QString validatePhone(const QString &fieldText);
    // Digits only, at most nine, grouped two, three, two and two.
    static QString formatPhone(const QString &typed);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setBusy(bool busy);
    void setError(const QString &message);
    bool validate();
    void showPasswordLoginDialog(const QString &phone, const QString &token);
    void showNameDialogThenSendOtp(const QString &phone, const QString &token);
    void openOpt(const QString &phone, const QString &token, bool reset);
    void loginWithPassword(const QString &phone, const QString &token, const QString &code,
                           std::function<void(std::optional<AuthService::PreferenceWrites>)> done);
    // Checks the connection, then sends `connected` for the field's number;
    // `answered` gets the reply. Without a connection the message is shown.
    void sendConnected(bool forgotten, std::function<void(const QString &phone, const ApiReply &)> answered);
    void loadShopData(const QString &token, const AuthService::PreferenceWrites &writes);

    QLineEdit *m_phone = nullptr;
    QLabel *m_phoneMessage = nullptr;
    QPushButton *m_forgot = nullptr;
    SignIn::ErrorBox *m_error = nullptr;
    SignIn::GradientButton *m_continue = nullptr;
    SignIn::BusyVeil *m_veil = nullptr;
    SignIn::Badge *m_badge = nullptr;
    QWidget *m_column = nullptr;
    QWidget *m_card = nullptr;
    QPropertyAnimation *m_entranceAnimation = nullptr;
    QPropertyAnimation *m_badgeSpring = nullptr;
    QPropertyAnimation *m_buttonPress = nullptr;
    qreal m_entrance = 1.0;
    bool m_busy = false;

    // A sign-in whose shop look-up failed: "Continuer" with the same number
    // repeats the look-up rather than the whole sign-in.
    struct PendingLookup {
        QString phone;
        QString token;
        AuthService::PreferenceWrites writes;
    };
    std::optional<PendingLookup> m_pendingLookup;
};
