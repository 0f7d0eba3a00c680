#pragma once

#include "services/auth_service.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
namespace SignIn {
class CodeCells;
class ErrorBox;
class GradientButton;
} // namespace SignIn

// The one-time-code screen: the six-character SMS code proves the number,
// what the server says about the user is kept, a security code is chosen
// when the account has none (or on the forgotten-code road), and the road
// ends in the after-sign-in service.
class Opt : public QWidget
{
    Q_OBJECT
public:
    Opt(const QString &phone, const QString &token, bool resetPassword, QWidget *parent = nullptr);

    QString phone() const { return m_phone; }
    bool resetPassword() const { return m_resetPassword; }
    bool isBusy() const { return m_busy; }
    QString errorText() const;
    QString code() const { return m_code; }

    // "Vérifier": the stored six-character code, when not busy.
    void verify();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void codeChanged(const QString &text);
    void setBusy(bool busy);
    void setError(const QString &message);
    void verif();
    void getShop();
    void showCreatePasswordDialog();
    void createPassword(const QString &code, std::function<void(bool)> done);

    QString m_phone;
    QString m_token;
    bool m_resetPassword;
    QString m_code;
    bool m_busy = false;
    // The accepted code's writes, made once the shop look-up has answered;
    // kept so that a failed look-up can be tried again without a new code.
    std::optional<AuthService::PreferenceWrites> m_acceptedWrites;
    bool m_securityCodeSettled = false;

    SignIn::CodeCells *m_cells = nullptr;
    SignIn::ErrorBox *m_error = nullptr;
    SignIn::GradientButton *m_verify = nullptr;
    QPushButton *m_resend = nullptr;
};
