/*
 * Confirms a phone number with a six-character SMS code, then leads the user to shop creation or
 * to the full resynchronisation. Typing the last character or pressing the button sends the code;
 * an accepted answer leads either straight to the shop look-up or first to a dialog that sets a
 * security code. Two members remember how far this got, the preference writes from the accepted
 * answer and whether the security code is settled, so a retry resumes at the step that failed. The
 * busy flag keeps a second attempt from starting while one is under way, and each step that ends
 * without leaving the screen has to clear it.
 */
#include "registration/opt.h"

#include "common/internet_helper.h"
#include "common/json_decode.h"
#include "common/lenient_json.h"
#include "common/session/session.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "registration/create_shop.h"
#include "registration/make_updates.h"
#include "registration/sign_in_answers.h"
#include "registration/sign_in_widgets.h"
#include "services/sync/full_sync_run.h"
#include "ui/app_theme.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/still_shown.h"
#include "ui/tint.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString optLookupFailed =
    QStringLiteral("Impossible de charger votre boutique. Vérifiez votre connexion puis réessayez.");

QLabel *optLabel(const QString &text, const SignIn::Look &look, QWidget *parent, Qt::Alignment align = Qt::AlignCenter)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(align);
    SignIn::applyLook(label, look);
    return label;
}

} // namespace

// Reset mode changes only the wording here; later it adds a field to both requests and makes the
// security code dialog compulsory.
Opt::Opt(const QString &phone, const QString &token, bool resetPassword, QWidget *parent)
    : QWidget(parent), m_phone(phone), m_token(token), m_resetPassword(resetPassword)
{
    setObjectName(QStringLiteral("opt"));
    QVBoxLayout *column = SignIn::pageFrame(this, 600);
    QWidget *holder = column->parentWidget();
    column->addStretch();
    column->addWidget(new SignIn::Badge(SignIn::Pictogram::Sms, 110, holder), 0, Qt::AlignHCenter);
    auto *title = optLabel(resetPassword ? QStringLiteral("Réinitialisation") : QStringLiteral("Vérification"),
                         SignIn::Look{Style::Tone::Text, 30, Style::Weight::Bold}, holder);
    title->setObjectName(QStringLiteral("optTitle"));
    column->addWidget(title);
    auto *subtitle = optLabel(resetPassword ? QStringLiteral("Entrez le code SMS pour définir un nouveau code de sécurité")
                                          : QStringLiteral("Entrez le code que vous avez reçu"),
                            SignIn::Look{Style::Tone::Secondary, 16, Style::Weight::Normal}, holder);
    subtitle->setObjectName(QStringLiteral("optSubtitle"));
    column->addWidget(subtitle);
    auto *chip = new TintBadge(QStringLiteral("☎  ") + phone, ColorRole::Accent, TintBadge::Ground::Pale, holder);
    chip->setPaleAlpha(0.1);
    chip->setRadius(14);
    chip->setContentsMargins(14, 6, 14, 6);
    Style::setFont(chip, 15, Style::Weight::Medium);
    chip->setObjectName(QStringLiteral("phoneChip"));
    column->addWidget(chip, 0, Qt::AlignHCenter);

    auto *card = SignIn::card(holder);
    auto *form = new QVBoxLayout(card);
    form->setContentsMargins(24, 24, 24, 24);
    form->setSpacing(14);
    m_cells = new SignIn::CodeCells(card);
    connect(m_cells, &QLineEdit::textChanged, this, &Opt::codeChanged);
    // Return passes the unchanged text through the same path, because textChanged does not fire
    // again for the same code. This lets the user resend it after a failure.
    connect(m_cells, &QLineEdit::returnPressed, this, [this] { codeChanged(m_cells->text()); });
    form->addWidget(m_cells);
    m_error = new SignIn::ErrorBox(QStringLiteral("optError"), card);
    form->addWidget(m_error);
    m_verify = new SignIn::GradientButton(QStringLiteral("✔  Vérifier"), QStringLiteral("verifyButton"), 54, card);
    connect(m_verify, &QPushButton::clicked, this, &Opt::verify);
    form->addWidget(m_verify);
    column->addWidget(card);
    column->addWidget(optLabel(QStringLiteral("Vous n'avez pas reçu de code ?"), SignIn::Look{Style::Tone::Secondary, 14, Style::Weight::Normal}, holder));
    m_resend = SignIn::outlinedButton(QStringLiteral("⟳  Renvoyez le code"), QStringLiteral("resendButton"), holder);
    // No request is sent from here: the button goes back to the previous screen.
    connect(m_resend, &QPushButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->pop();
    });
    column->addWidget(m_resend, 0, Qt::AlignHCenter);
    column->addStretch();

    // SMS autofill has nothing to listen to on the desktop.
    afterFirstFrame(this, [this] {
        // The focus waits 300 ms after the first frame, and the guard drops it if the screen is no
        // longer shown by then.
        QTimer::singleShot(300, this, StillShown::guard(this, [this] {
            if (m_cells->isEnabled())
                m_cells->setFocus();
        }));
    });
}

void Opt::paintEvent(QPaintEvent *)
{
    SignIn::paintPageBackground(this);
}

QString Opt::errorText() const
{
    return m_error->message();
}

// Going back is disabled along with the verify button, so the screen is not popped by it while an
// answer is awaited. The cells are left alone; codeChanged ignores what is typed meanwhile.
void Opt::setBusy(bool busy)
{
    m_busy = busy;
    m_verify->setBusy(busy);
    m_resend->setEnabled(!busy);
}

void Opt::setError(const QString &message)
{
    m_error->setMessage(message);
}

// Acts only on a complete code. Shorter texts, such as the five characters before the last one,
// return without touching the screen.
void Opt::codeChanged(const QString &text)
{
    if (text.size() != 6)
        return;
    if (m_busy)
        return;
    m_code = text;
    m_cells->clearFocus();
    // Sending waits for the next turn of the event loop, so the text change finishes first. Busy
    // is tested again there because two calls may be queued, for example by the sixth character
    // and a quick Return: the first sets the flag and the second stops.
    QTimer::singleShot(0, this, StillShown::guard(this, [this] {
        if (m_busy)
            return;
        setBusy(true);
        verif();
    }));
}

// The button uses the code stored by codeChanged, which is either empty or six characters long, so
// it does nothing until a full code has been entered once.
void Opt::verify()
{
    if (m_busy || m_code.size() != 6)
        return;
    setBusy(true);
    verif();
}

void Opt::verif()
{
    setError(QString());
    setBusy(true);
    // Set only once the server has accepted the code, so its presence means the one-time code is
    // used up.
    if (m_acceptedWrites) {
        // The code was accepted; what failed was the shop look-up or the
        // security code. Sending the same one-time code again would be refused.
        if (m_securityCodeSettled) {
            getShop();
        } else {
            // The page is released before the dialog opens, since the dialog has a busy state of
            // its own. If it is cancelled, "Vérifier" works and brings it back.
            setBusy(false);
            showCreatePasswordDialog();
        }
        return;
    }
    CurrentSession::setDevice(QStringLiteral("{}"));
    QString code = m_code;
    code.remove(QRegularExpression(QStringLiteral("\\s")));
    // Two waits follow one another, the connection test and the request, and both callbacks run
    // only while the screen is still shown. Each failure branch sets a message and clears busy;
    // without the latter neither the button nor a new code would be acted on.
    InternetHelper::instance().hasConnection(this, StillShown::guard(this, [this, code](bool connected) {
        if (!connected) {
            setError(SignInAnswers::unreachableText());
            setBusy(false);
            return;
        }
        ApiRequest request = ApiRequest::multipart(QStringLiteral("verifOtp"))
                                 .field(QStringLiteral("token"), m_token)
                                 .field(QStringLiteral("code"), code)
                                 .field(QStringLiteral("tel"), m_phone)
                                 .timeout(SignInAnswers::requestTimeoutMs());
        if (m_resetPassword)
            request.field(QStringLiteral("mot_de_passe_oublie"), QStringLiteral("1"));
        // The reply is tested from the outside in: whether it arrived, its status, whether it is a
        // web page, and only then its JSON. Each test relies on the ones before it.
        ApiClient::instance().send(request, this, StillShown::guard(this, [this](const ApiReply &reply) {
            if (!reply.answered()) {
                if (reply.timedOut)
                    setError(QStringLiteral("La requête a pris trop de temps. Veuillez réessayer."));
                else
                    setError(QStringLiteral("Erreur de connexion"));
                setBusy(false);
                return;
            }
            if (reply.status != 200) {
                setError(QStringLiteral("Erreur serveur (%1)").arg(reply.status));
                setBusy(false);
                return;
            }
            const QString body = reply.text();
            // A status of 200 can still carry an HTML page, and a body starting with "<" cannot be
            // JSON. Catching it here gives a clearer message than a decoding failure would.
            if (body.trimmed().startsWith(u'<') || body.contains(QStringLiteral("<html>"))) {
                setError(QStringLiteral("Erreur serveur: réponse invalide"));
                setBusy(false);
                return;
            }
            // Shared by the direct path for bodies nested too deeply and by the worker path. It
            // captures only the screen, so the copy held by the watcher stays valid after this
            // callback returns.
            auto accept = [this](const std::optional<Json> &answer) {
                const std::optional<AuthService::PreferenceWrites> writes =
                    answer && answer->is_object() ? SignInAnswers::otpWrites(*answer) : std::nullopt;
                if (!writes) {
                    setError(QStringLiteral("Erreur: réponse serveur invalide"));
                    setBusy(false);
                    return;
                }
                // A refusal shows the server's "message", else its "error", else a fixed text.
                // Nothing has been stored at this point, so the user can enter another code and
                // the request is sent anew.
                if (!SignInAnswers::acceptsCode(*answer)) {
                    QString message = JsonText::textOf(*answer, "message");
                    if (message.isEmpty())
                        message = JsonText::textOf(*answer, "error");
                    setError(message.isEmpty() ? QStringLiteral("Code incorrect") : message);
                    setBusy(false);
                    return;
                }
                // From here on verif no longer sends the one-time code. The writes are kept until
                // getShop hands them over, even across a cancelled dialog or a failed look-up.
                m_acceptedWrites = *writes;
                const bool hasCode = SignInAnswers::passwordOf(*answer).has_value();
                // An account that already has a security code skips the dialog, but not in reset
                // mode, where the existing code is the one to be replaced. Busy stays on here
                // because the look-up follows at once.
                if (!m_resetPassword && hasCode) {
                    m_securityCodeSettled = true;
                    getShop();
                    return;
                }
                setBusy(false);
                showCreatePasswordDialog();
            };
            // Too deep to decode safely: read as an empty answer.
            if (!isJsonDepthSafe(body)) {
                accept(Json::object());
                return;
            }
            // Decoding runs in a worker so that a large answer does not freeze the window. The
            // watcher belongs to the screen and is destroyed with it if the answer comes too late.
            auto *watcher = new QFutureWatcher<JsonDecoded>(this);
            connect(watcher, &QFutureWatcher<JsonDecoded>::finished, this, [this, watcher, accept] {
                // Scheduled before the visibility test so that the watcher is released on each
                // path. It is not deleted directly because it is the object whose signal is being
                // handled.
                watcher->deleteLater();
                if (!StillShown::isShown(this))
                    return;
                const JsonDecoded decoded = watcher->result();
                if (!decoded.ok() || !decoded.value->is_object()) {
                    setError(QStringLiteral("Erreur: réponse serveur invalide"));
                    setBusy(false);
                    return;
                }
                accept(decoded.value);
            });
            // The future is set after the connection is made; otherwise a quick decode could
            // finish before anyone listens.
            watcher->setFuture(decodeJsonInWorker(body));
        }));
    }));
}

// Callers arrive with the code accepted, the security code settled and busy on. Only the failure
// branch clears busy; the others leave the screen.
void Opt::getShop()
{
    const AuthService::PreferenceWrites writes = m_acceptedWrites.value_or(AuthService::PreferenceWrites());
    AuthService::instance().processLoginAfterAuth(
        m_token, this, StillShown::guard(this, [this](AuthService::Outcome outcome) {
            Navigator *navigator = Navigator::of(this);
            // A missing navigator is treated like a failed look-up, since there would be nowhere
            // to go. As the security code is settled by now, the next press of "Vérifier" comes
            // straight back here.
            if (outcome == AuthService::Outcome::LookupFailed || !navigator) {
                // Nothing of the session was written: "Vérifier" tries the
                // look-up again.
                setError(optLookupFailed);
                setBusy(false);
                return;
            }
            if (outcome == AuthService::Outcome::NoShop) {
                // The preferences are checked before the new screen is built, and nothing touches
                // this screen after replaceAll, which takes it off the stack.
                AuthService::verifyCriticalPreferences(m_token);
                navigator->replaceAll(new CreateShop);
                return;
            }
            // The remaining outcome means a shop was found, and its data is fetched by a full
            // resynchronisation before home is shown.
            navigator->replaceAll(new MakeUpdates);
        }),
        writes);
}

void Opt::showCreatePasswordDialog()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("createPasswordDialog"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(new SignIn::Badge(SignIn::Pictogram::Lock, 44, content));
    auto *title = optLabel(m_resetPassword ? QStringLiteral("Nouveau code de sécurité") : QStringLiteral("Créer un code de sécurité"),
                         SignIn::Look{Style::Tone::Text, 19, Style::Weight::Bold}, content, Qt::AlignLeft);
    title->setObjectName(QStringLiteral("dialogTitle"));
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    column->addWidget(optLabel(m_resetPassword ? QStringLiteral("Choisissez un nouveau code de 6 chiffres pour votre compte.")
                                             : QStringLiteral("Veuillez créer un code de 6 chiffres pour sécuriser votre compte."),
                             SignIn::Look{Style::Tone::Secondary, 14, Style::Weight::Normal}, content, Qt::AlignLeft));
    column->addWidget(optLabel(QStringLiteral("Code de 6 chiffres"), SignIn::Look{Style::Tone::Text, 13, Style::Weight::Medium},
                             content, Qt::AlignLeft));
    QLineEdit *field = SignIn::securityCodeField(QStringLiteral("newSecurityCodeField"), content);
    column->addWidget(field);
    auto *fieldMessage = optLabel(QString(), SignIn::Look{Style::Tone::Error, 13, Style::Weight::Normal}, content, Qt::AlignLeft);
    fieldMessage->setObjectName(QStringLiteral("newSecurityCodeMessage"));
    fieldMessage->hide();
    column->addWidget(fieldMessage);
    auto *error = new SignIn::ErrorBox(QStringLiteral("dialogError"), content);
    column->addWidget(error);
    auto *actions = new QHBoxLayout;
    QPushButton *cancel = SignIn::outlinedButton(QStringLiteral("Annuler"), QStringLiteral("cancelButton"), content);
    auto *spinner = optLabel(QStringLiteral("…"), SignIn::Look{Style::Tone::Secondary, 20, Style::Weight::Normal}, content);
    spinner->hide();
    auto *create = new SignIn::GradientButton(m_resetPassword ? QStringLiteral("Réinitialiser") : QStringLiteral("Créer"),
                                              QStringLiteral("createButton"), 46, content);
    actions->addWidget(cancel);
    actions->addWidget(spinner);
    actions->addWidget(create, 1);
    column->addLayout(actions);
    // Any edit removes both messages, so an old complaint does not stay beside a new entry.
    connect(field, &QLineEdit::textChanged, error, [error, fieldMessage] {
        error->setMessage(QString());
        fieldMessage->hide();
    });

    ModalDialog *dialog = ModalDialog::open(this, content, false);
    if (!dialog)
        return;
    // The dialog can vanish while a request is under way, so the callbacks below test this pointer
    // before touching it or its widgets.
    QPointer<ModalDialog> guard(dialog);
    // The lambdas copy the widget pointers because they outlive this method. While busy, the
    // spinner takes the place of "Annuler", so the dialog cannot be cancelled with that button in
    // mid-request.
    auto setDialogBusy = [=, this](bool on) {
        create->setBusy(on);
        cancel->setVisible(!on);
        spinner->setVisible(on);
    };
    connect(cancel, &QPushButton::clicked, content, [guard] {
        if (guard)
            guard->done();
    });
    // Serves both the button and Return. The busy test matters for Return, which could otherwise
    // send the code twice.
    auto submit = [=, this] {
        if (create->isBusy())
            return;
        static const QRegularExpression digits(QStringLiteral("^[0-9]{6}$"));
        const QString typed = field->text();
        QString message;
        // The first failing rule picks the message: "12a" is told about its length and "12a456"
        // about its characters. What passes is exactly six digits, so the trimming below changes
        // nothing.
        if (typed.isEmpty())
            message = QStringLiteral("Veuillez entrer un code");
        else if (typed.size() != 6)
            message = QStringLiteral("Le code doit contenir 6 chiffres");
        else if (!digits.match(typed).hasMatch())
            message = QStringLiteral("Le code doit contenir uniquement des chiffres");
        fieldMessage->setText(message);
        fieldMessage->setVisible(!message.isEmpty());
        if (!message.isEmpty())
            return;
        setDialogBusy(true);
        error->setMessage(QString());
        createPassword(typed.trimmed(), [=, this](bool created) {
            if (!guard)
                return;
            if (!created || !StillShown::isShown(this)) {
                setDialogBusy(false);
                error->setMessage(QStringLiteral("Erreur lors de la création du code. Veuillez réessayer."));
                return;
            }
            guard->done(true);
            // Recorded before the look-up starts, so if that fails the retry does not ask for a
            // security code again. The page is marked busy anew because it was released before the
            // dialog opened.
            m_securityCodeSettled = true;
            setBusy(true);
            getShop();
        });
    };
    connect(create, &QPushButton::clicked, content, submit);
    connect(field, &QLineEdit::returnPressed, content, submit);
    field->setFocus();
}

// Calls done once for each reply handled, with true only when the server confirms the creation.
// The handler is tied to this object but does not test whether the screen is still shown, so the
// callback has to do that itself.
void Opt::createPassword(const QString &code, std::function<void(bool)> done)
{
    ApiRequest request = ApiRequest::multipart(QStringLiteral("createPassword"))
                             .field(QStringLiteral("token"), m_token)
                             .field(QStringLiteral("password"), code)
                             .field(QStringLiteral("tel"), m_phone)
                             .timeout(SignInAnswers::requestTimeoutMs());
    request.version = QStringLiteral("v3");
    if (m_resetPassword)
        request.field(QStringLiteral("mot_de_passe_oublie"), QStringLiteral("1"));
    // The log line carries a fixed mask and the code itself is not written anywhere in this
    // method. Keep it that way when adding logging.
    Log::sent(QStringLiteral("[Opt] createPassword (code: ******)"));
    ApiClient::instance().send(request, this, [done](const ApiReply &reply) {
        if (!reply.answered()) {
            Log::error(QStringLiteral("[Opt] createPassword: ") + reply.error);
            done(false);
            return;
        }
        if (reply.status != 200) {
            Log::error(QStringLiteral("Erreur HTTP: ") + QString::number(reply.status));
            done(false);
            return;
        }
        // The answer is decoded in the handler itself, without the worker used for the SMS code.
        // Anything but an object counts as a failure.
        const std::optional<Json> answer =
            LenientJson::decode(reply.text(), LenientJson::WholeBody | LenientJson::FirstObject);
        if (!answer || !answer->is_object()) {
            Log::error(QStringLiteral("[Opt] createPassword: réponse illisible"));
            done(false);
            return;
        }
        if (SignInAnswers::passwordCreated(*answer)) {
            Log::ok(QStringLiteral("Password créé avec succès"));
            done(true);
            return;
        }
        // The server's reason, "message" or else "error", goes to the log only; the dialog shows
        // its own fixed text for each kind of failure.
        Log::error(QStringLiteral("Échec de la création du password: ") +
                   JsonText::textOf(*answer, "message", JsonText::textOf(*answer, "error")));
        done(false);
    });
}
