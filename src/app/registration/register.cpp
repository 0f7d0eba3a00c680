/*
 * Builds the sign-in screen that asks for a phone number and decides, from the server's answer to
 * it, which step follows. Continue and the forgotten-password link both go through sendConnected,
 * which checks the connection and sends the number; the answer leads to a password dialog, a name
 * dialog or the code screen. The password dialog ends in loadShopData, which replaces the whole
 * navigation with the update or the shop creation screen. The busy flag is shared by these flows:
 * it goes up before a request and has to come down on each path that stays on this screen. A shop
 * look-up that fails after an accepted code is kept, so that Continue can repeat it alone.
 */
#include "registration/register.h"

#include "common/internet_helper.h"
#include "common/lenient_json.h"
#include "common/request_helpers.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "registration/create_shop.h"
#include "registration/make_updates.h"
#include "registration/opt.h"
#include "registration/sign_in_answers.h"
#include "registration/sign_in_widgets.h"
#include "services/sync/full_sync_run.h"
#include "ui/app_theme.h"
#include "ui/entrance_animations.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/platform_adaptive.h"
#include "ui/still_shown.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QString genericError = QStringLiteral("Une erreur est survenue. Veuillez réessayer.");
// Shown by loadShopData when it keeps the accepted token; the retry the text invites is a press on
// Continue, which repeats the look-up without asking for the code again.
const QString registerLookupFailed =
    QStringLiteral("Impossible de charger votre boutique. Vérifiez votre connexion puis réessayez.");

// Wrapping is on for each label made here, so a caller that needs a single line, such as the phone
// prefix, has to turn it off afterwards.
QLabel *registerLabel(const QString &text, const SignIn::Look &look, QWidget *parent, Qt::Alignment align = Qt::AlignLeft)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(align);
    SignIn::applyLook(label, look);
    return label;
}

// Starts hidden, and a hidden widget takes no room in its layout, so the form keeps its height
// until showFieldMessage has something to say.
QLabel *fieldMessage(QWidget *parent, const QString &objectName)
{
    auto *label = registerLabel(QString(), SignIn::Look{Style::Tone::Error, 13, Style::Weight::Normal}, parent);
    label->setObjectName(objectName);
    label->hide();
    return label;
}

// An empty message hides the label, so the result of a validation can be passed straight in: it
// shows the fault or removes the one left from the previous try.
void showFieldMessage(QLabel *label, const QString &message)
{
    label->setText(message);
    label->setVisible(!message.isEmpty());
}

// Returns an empty string for a valid code, otherwise the message to show. The length is tested
// before the content, so "12a4" is told about six digits and "12a456" about digits only.
QString codeValidation(const QString &code, const QString &emptyMessage)
{
    static const QRegularExpression sixDigits(QStringLiteral("^\\d{6}$"));
    if (code.isEmpty())
        return emptyMessage;
    if (code.size() != 6)
        return QStringLiteral("Le code doit contenir 6 chiffres");
    if (!sixDigits.match(code).hasMatch())
        return QStringLiteral("Le code doit contenir uniquement des chiffres");
    return {};
}

// The title row of the sign-in dialogs: a gradient badge and the title.
QWidget *dialogTitle(SignIn::Pictogram pictogram, const QString &title, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new SignIn::Badge(pictogram, 44, row));
    auto *label = registerLabel(title, SignIn::Look{Style::Tone::Text, 19, Style::Weight::Bold}, row);
    label->setObjectName(QStringLiteral("dialogTitle"));
    layout->addWidget(label, 1);
    return row;
}

} // namespace

// Builds the widgets first, then the animations and effects that refer to them, and starts the
// motion only with the first frame. The order matters towards the end: setEntrance looks up the
// effects on the column and the card, so both must be installed before it is called.
Register::Register(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("register"));
    QWidget *body = nullptr;
    QVBoxLayout *column = SignIn::pageFrame(this, 500, &body);
    QWidget *columnHolder = column->parentWidget();
    column->addStretch();
    m_column = columnHolder;
    m_badge = new SignIn::Badge(SignIn::Pictogram::Shop, 110, columnHolder);
    m_badge->setObjectName(QStringLiteral("registerBadge"));
    column->addWidget(m_badge, 0, Qt::AlignHCenter);
    auto *title = registerLabel(QStringLiteral("Créer un compte"), SignIn::Look{Style::Tone::Text, 30, Style::Weight::Bold},
                         columnHolder, Qt::AlignCenter);
    title->setObjectName(QStringLiteral("registerTitle"));
    column->addWidget(title);
    column->addWidget(registerLabel(QStringLiteral("Renseignez votre numéro de téléphone."),
                             SignIn::Look{Style::Tone::Secondary, 16, Style::Weight::Normal}, columnHolder, Qt::AlignCenter));

    auto *card = SignIn::card(columnHolder);
    m_card = card;
    auto *form = new QVBoxLayout(card);
    form->setContentsMargins(24, 24, 24, 24);
    form->setSpacing(10);
    form->addWidget(registerLabel(QStringLiteral("Numéro de téléphone"), SignIn::Look{Style::Tone::Text, 14, Style::Weight::Medium}, card));
    auto *fieldFrame = new QFrame(card);
    fieldFrame->setObjectName(QStringLiteral("phoneFrame"));
    // Looks like one field: the prefix and the number inside it.
    Style::setSurface(fieldFrame, Style::Surface::Card);
    auto *fieldRow = new QHBoxLayout(fieldFrame);
    fieldRow->setContentsMargins(14, 4, 14, 4);
    auto *phoneIcon = registerLabel(QStringLiteral("☎"), SignIn::Look{Style::Tone::Accent, 20, Style::Weight::Normal}, fieldFrame);
    phoneIcon->setWordWrap(false);
    phoneIcon->setAlignment(Qt::AlignVCenter);
    fieldRow->addWidget(phoneIcon);
    auto *prefix = registerLabel(QStringLiteral("+221 "), SignIn::Look{Style::Tone::Text, 17, Style::Weight::Medium}, fieldFrame);
    prefix->setObjectName(QStringLiteral("phonePrefix"));
    prefix->setWordWrap(false);
    prefix->setAlignment(Qt::AlignVCenter);
    fieldRow->addWidget(prefix);
    m_phone = new QLineEdit(fieldFrame);
    m_phone->setObjectName(QStringLiteral("phoneField"));
    m_phone->setPlaceholderText(QStringLiteral("77 123 45 67"));
    // Spaces have to be allowed next to digits because formatPhone puts them into the field. The
    // pattern sets no length; formatPhone cuts what is typed at nine digits.
    m_phone->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9 ]*")), m_phone));
    m_phone->setFrame(false);
    m_phone->setMinimumHeight(46);
    Style::setSurface(m_phone, Style::Surface::Transparent);
    Style::setFont(m_phone, 17);
    // textEdited reports the user's edits only, so the setText below does not call this handler
    // again. When the grouping changes the text, the cursor goes to its end: typing the third
    // digit turns "771" into "77 1" with the cursor after the 1.
    connect(m_phone, &QLineEdit::textEdited, this, [this](const QString &typed) {
        const QString formatted = formatPhone(typed);
        if (formatted != typed) {
            m_phone->setText(formatted);
            m_phone->setCursorPosition(int(formatted.size()));
        }
    });
    connect(m_phone, &QLineEdit::returnPressed, this, &Register::sendOtp);
    fieldRow->addWidget(m_phone, 1);
    form->addWidget(fieldFrame);
    m_phoneMessage = fieldMessage(card, QStringLiteral("phoneMessage"));
    form->addWidget(m_phoneMessage);
    m_forgot = SignIn::linkButton(QStringLiteral("Mot de passe oublié ?"), QStringLiteral("forgotLink"), card);
    connect(m_forgot, &QPushButton::clicked, this, &Register::requestForgotPassword);
    form->addWidget(m_forgot, 0, Qt::AlignRight);
    m_error = new SignIn::ErrorBox(QStringLiteral("registerError"), card);
    form->addWidget(m_error);
    m_continue = new SignIn::GradientButton(QStringLiteral("Continuer  ➜"), QStringLiteral("continueButton"),
                                            PlatformAdaptive::isDesktop(this) ? 58 : 54, card);
    connect(m_continue, &QPushButton::clicked, this, &Register::sendOtp);
    form->addWidget(m_continue);
    column->addWidget(card);
    column->addWidget(registerLabel(QStringLiteral("ℹ  Un code de vérification vous sera envoyé par SMS"),
                             SignIn::Look{Style::Tone::Secondary, 14, Style::Weight::Normal}, columnHolder, Qt::AlignCenter));
    column->addStretch();

    m_veil = new SignIn::BusyVeil(body);

    // The badge springs in (elastic) while the column fades in and the card
    // grows; all start with the first frame.
    m_badgeSpring = new QPropertyAnimation(m_badge, "spring", this);
    // The animations carry object names so that they can be found as children of the screen.
    m_badgeSpring->setObjectName(QStringLiteral("badgeSpring"));
    m_badgeSpring->setDuration(badgeSpringDurationMs);
    m_badgeSpring->setStartValue(0.0);
    m_badgeSpring->setEndValue(1.0);
    // The elastic curve swings past its end value before settling, so the badge's spring property
    // receives values above 1.0 on the way.
    m_badgeSpring->setEasingCurve(QEasingCurve::OutElastic);
    // No easing curve is set on this animation: the progress runs evenly from 0 to 1, and
    // contentOpacity and cardScale each bend it in their own way.
    m_entranceAnimation = new QPropertyAnimation(this, "entrance", this);
    m_entranceAnimation->setObjectName(QStringLiteral("entranceAnimation"));
    m_entranceAnimation->setDuration(entranceDurationMs);
    m_entranceAnimation->setStartValue(0.0);
    m_entranceAnimation->setEndValue(1.0);
    m_buttonPress = new QPropertyAnimation(m_continue, "press", this);
    m_buttonPress->setObjectName(QStringLiteral("buttonPress"));
    m_buttonPress->setDuration(buttonPressDurationMs);
    m_buttonPress->setStartValue(0.0);
    m_buttonPress->setEndValue(1.0);
    // A widget holds one graphics effect and owns it, so the fade sits on the column and the
    // growth on the card inside it. The card therefore fades with the column while it grows.
    m_column->setGraphicsEffect(new QGraphicsOpacityEffect(m_column));
    m_card->setGraphicsEffect(new EntranceEffect(m_card));
    // Puts both motions at their starting pose before anything is drawn; otherwise the first frame
    // could show the finished layout and then jump back.
    m_badge->setSpring(0.0);
    setEntrance(0.0);
    afterFirstFrame(this, [this] {
        m_badgeSpring->start();
        m_entranceAnimation->start();
        // The number is what the user came to type.
        m_phone->setFocus();
    });
}

// Eases the fade in and out with a symmetric cubic curve: it gives 0 at progress 0, 0.5 at 0.5 and
// 1 at 1, changing slowly near both ends.
qreal Register::contentOpacity() const
{
    QEasingCurve easeInOut(QEasingCurve::BezierSpline);
    easeInOut.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return easeInOut.valueForProgress(m_entrance);
}

// Grows from 0.95 to 1.0. OutBack overshoots to about 1.1 on its way, which makes the card reach
// roughly 0.95 + 0.05 * 1.1 = 1.005 before it settles at its real size.
qreal Register::cardScale() const
{
    return 0.95 + 0.05 * QEasingCurve(QEasingCurve::OutBack).valueForProgress(m_entrance);
}

// Called for each step of the entrance animation and once by the constructor for the starting
// pose. The value is clamped first, so the stored progress stays within 0 to 1 for the two curves
// that read it.
void Register::setEntrance(qreal progress)
{
    m_entrance = std::clamp(progress, 0.0, 1.0);
    // At rest the content is drawn directly, without its effects.
    const bool moving = m_entrance < 1.0;
    // The effects are switched off at 1.0 rather than removed, so a progress below 1.0 turns them
    // on again. The casts tolerate a widget without its effect.
    if (auto *fade = qobject_cast<QGraphicsOpacityEffect *>(m_column->graphicsEffect())) {
        fade->setOpacity(contentOpacity());
        fade->setEnabled(moving);
    }
    if (auto *grow = qobject_cast<EntranceEffect *>(m_card->graphicsEffect())) {
        grow->setState(1.0, cardScale(), QPointF());
        grow->setEnabled(moving);
    }
}

void Register::paintEvent(QPaintEvent *)
{
    SignIn::paintPageBackground(this);
}

// Keeps the first nine ASCII digits and groups them 2-3-2-2, dropping everything else: "771234567"
// becomes "77 123 45 67", and an unfinished "77123" becomes "77 123". Formatting its own result
// again changes nothing, which keeps the field stable while typing.
QString Register::formatPhone(const QString &typed)
{
    QString digits;
    for (const QChar c : typed) {
        // isDigit also accepts the digits of other scripts; the bound of 128 leaves only 0 to 9,
        // the ones the validation and the server request work with.
        if (c.isDigit() && c.unicode() < 128 && digits.size() < 9)
            digits += c;
    }
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A space goes in before the third, sixth and eighth digit, so it appears only once the
        // next group has begun and no trailing space is left behind.
        if (i == 2 || i == 5 || i == 7)
            out += u' ';
        out += digits.at(i);
    }
    return out;
}

// Returns the message for the first rule broken, or an empty string when the number is acceptable.
// Spaces do not count: "77 123 45" has seven digits and fails on length, "33 123 45 67" has nine
// and fails on its first digit. There is no upper bound here, since formatPhone limits what can be
// typed.
QString Register::validatePhone(const QString &fieldText)
{
    static const QRegularExpression startsWithSeven(QStringLiteral("^7[0-9]"));
    if (fieldText.isEmpty())
        return QStringLiteral("Veuillez entrer votre numéro de téléphone");
    QString digits = fieldText;
    digits.remove(u' ');
    if (digits.size() < 9)
        return QStringLiteral("Le numéro doit contenir 9 chiffres");
    if (!startsWithSeven.match(digits).hasMatch())
        return QStringLiteral("Le numéro doit commencer par 7 suivi d'un chiffre (70-79)");
    return {};
}

// Gives the number without the grouping spaces, "77 123 45 67" as "771234567". This is the form
// sent to the server and compared with a pending look-up; the +221 prefix is a separate label and
// is not part of it.
QString Register::phoneDigits() const
{
    QString digits = m_phone->text();
    digits.remove(u' ');
    return digits;
}

QString Register::errorMessage() const
{
    return m_error->isVisible() || !m_error->message().isEmpty() ? m_error->message() : QString();
}

// The phone field itself is not disabled, so the Return key can still reach sendOtp during a
// request; m_busy is what makes sendOtp and requestForgotPassword ignore it.
void Register::setBusy(bool busy)
{
    m_busy = busy;
    m_continue->setBusy(busy);
    m_forgot->setEnabled(!busy);
    m_veil->setBusy(busy);
}

void Register::setError(const QString &message)
{
    m_error->setMessage(message);
}

// Writes the result under the phone field on success too, which removes the message of an earlier
// failed try.
bool Register::validate()
{
    const QString message = validatePhone(m_phone->text());
    showFieldMessage(m_phoneMessage, message);
    return message.isEmpty();
}

// Handles Continue and the Return key. A number whose code was already accepted goes straight back
// to the shop look-up; any other number is sent to the server, and the fields of the answer choose
// the next step.
void Register::sendOtp()
{
    if (m_busy)
        return;
    if (!validate()) {
        // Takes the button back to its resting state, so that the press animation can play again
        // on the next valid try; once it has reached 1.0, the condition below does not restart it.
        m_buttonPress->stop();
        m_continue->setPress(0.0);
        return;
    }
    if (m_buttonPress->state() != QAbstractAnimation::Running && m_continue->press() < 1.0)
        m_buttonPress->start();
    // The kept token belongs to one account, so it is reused only while the field still holds the
    // same digits. With another number it is dropped below and the sign-in starts afresh.
    if (m_pendingLookup && m_pendingLookup->phone == phoneDigits()) {
        // The code was accepted already; only the shop look-up failed.
        setBusy(true);
        setError(QString());
        loadShopData(m_pendingLookup->token, m_pendingLookup->writes);
        return;
    }
    m_pendingLookup.reset();
    // The screen is still busy when this runs, so each early return below has to lift the veil
    // itself, or the form would stay locked.
    sendConnected(false, [this](const QString &phone, const ApiReply &reply) {
        if (!reply.answered()) {
            if (reply.timedOut)
                Log::warn(QStringLiteral("[Register] connected: La requête a pris trop de temps"));
            setBusy(false);
            setError(genericError);
            return;
        }
        if (reply.status != 200) {
            setBusy(false);
            setError(QStringLiteral("Erreur serveur. Veuillez réessayer plus tard."));
            return;
        }
        const QString body = reply.text();
        if (body.trimmed().isEmpty()) {
            setBusy(false);
            setError(QStringLiteral("Réponse vide du serveur. Veuillez réessayer."));
            return;
        }
        const std::optional<Json> answer = LenientJson::decode(body, LenientJson::allSteps);
        if (!answer || !answer->is_object()) {
            setBusy(false);
            setError(genericError);
            return;
        }
        // The token ties the following steps to this answer: the password check, the name request
        // and the code screen all receive it, so nothing can go on without one.
        const QString token = JsonText::textOf(*answer, "token");
        if (token.isEmpty()) {
            setBusy(false);
            setError(QStringLiteral("Erreur lors de la récupération du token. Veuillez réessayer."));
            return;
        }
        // Must come before the dialogs: the password dialog offers the forgotten-password link,
        // and requestForgotPassword returns at once while the screen is busy.
        setBusy(false);
        // The security code is tested first, so an account that has one but no name gets the
        // password dialog, not the name dialog.
        if (SignInAnswers::hasSecurityCode(*answer))
            showPasswordLoginDialog(phone, token);
        else if (SignInAnswers::accountName(*answer).isEmpty())
            showNameDialogThenSendOtp(phone, token);
        else
            openOpt(phone, token, false);
    });
}

// Pushes the code screen on top of this one, unlike loadShopData, which replaces everything. reset
// is true only for the forgotten-password road; without a navigator the call does nothing.
void Register::openOpt(const QString &phone, const QString &token, bool reset)
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->push(new CustomPageRoute(new Opt(phone, token, reset), AxisDirection::Up));
}

// Reached from the link on the form and from the one in the password dialog. It sends the same
// request as sendOtp with an extra field, but goes to the code screen without looking at the
// security code or the name.
void Register::requestForgotPassword()
{
    if (m_busy)
        return;
    if (!validate())
        return;
    // Asking for a reset abandons the earlier accepted sign-in, so a later Continue contacts the
    // server again instead of repeating the old look-up.
    m_pendingLookup.reset();
    sendConnected(true, [this](const QString &phone, const ApiReply &reply) {
        // Every branch below ends on this screen or opens the next one, so the veil can be lifted
        // once here instead of in each of them.
        setBusy(false);
        if (!reply.answered()) {
            setError(genericError);
            return;
        }
        if (reply.status != 200) {
            setError(QStringLiteral("Erreur serveur. Veuillez réessayer plus tard."));
            return;
        }
        const QString body = reply.text();
        if (body.trimmed().isEmpty()) {
            setError(QStringLiteral("Réponse vide du serveur. Veuillez réessayer."));
            return;
        }
        const std::optional<Json> answer = LenientJson::decode(body, LenientJson::allSteps);
        if (!answer) {
            setError(QStringLiteral("Réponse serveur invalide. Veuillez réessayer."));
            return;
        }
        if (!answer->is_object()) {
            setError(genericError);
            return;
        }
        const QString token = JsonText::textOf(*answer, "token");
        if (token.isEmpty()) {
            setError(QStringLiteral("Numéro introuvable. Vérifiez votre téléphone ou créez un compte."));
            return;
        }
        openOpt(phone, token, true);
    });
}

// Shared first step of both roads: raises the veil, checks the connection, then posts the number.
// Without a connection it reports the error itself and does not call answered; otherwise answered
// gets the reply while the screen is still busy and has to end that state.
void Register::sendConnected(bool forgotten, std::function<void(const QString &phone, const ApiReply &)> answered)
{
    setBusy(true);
    setError(QString());
    m_phone->clearFocus();
    getDeviceInfo();
    // Read once before the waiting starts, so the request and the callback use the same number
    // whatever the field holds later.
    const QString phone = phoneDigits();
    InternetHelper::instance().hasConnection(this, StillShown::guard(this, [this, phone, forgotten, answered](bool connected) {
        if (!connected) {
            setBusy(false);
            setError(SignInAnswers::unreachableText());
            return;
        }
        ApiRequest request = ApiRequest::multipart(QStringLiteral("connected"))
                                 .field(QStringLiteral("tel"), phone)
                                 .field(QStringLiteral("signature"), SignInAnswers::signature())
                                 .timeout(SignInAnswers::requestTimeoutMs());
        if (forgotten)
            request.field(QStringLiteral("mot_de_passe_oublie"), QStringLiteral("1"));
        ApiClient::instance().send(request, this, StillShown::guard(this, [phone, answered](const ApiReply &reply) {
            answered(phone, reply);
        }));
    }));
}

// Asks for the six-digit code of an account that has one. The dialog stays open while the code is
// checked, shows a refusal in its own error box, and closes only on success, on cancel or on a
// switch to the forgotten-password road.
void Register::showPasswordLoginDialog(const QString &phone, const QString &token)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("passwordLoginDialog"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);
    column->addWidget(dialogTitle(SignIn::Pictogram::Lock, QStringLiteral("Connexion avec code"), content));
    column->addWidget(registerLabel(QStringLiteral("Veuillez entrer votre code de sécurité de 6 chiffres pour vous connecter."),
                             SignIn::Look{Style::Tone::Secondary, 14, Style::Weight::Normal}, content));
    auto *forgot = SignIn::linkButton(QStringLiteral("Mot de passe oublié ?"), QStringLiteral("dialogForgotLink"), content);
    column->addWidget(forgot, 0, Qt::AlignRight);
    column->addWidget(registerLabel(QStringLiteral("Code de 6 chiffres"), SignIn::Look{Style::Tone::Text, 13, Style::Weight::Medium}, content));
    QLineEdit *code = SignIn::securityCodeField(QStringLiteral("securityCodeField"), content);
    column->addWidget(code);
    QLabel *codeMessage = fieldMessage(content, QStringLiteral("securityCodeMessage"));
    column->addWidget(codeMessage);
    auto *error = new SignIn::ErrorBox(QStringLiteral("dialogError"), content);
    column->addWidget(error);
    auto *actions = new QHBoxLayout;
    QPushButton *cancel = SignIn::outlinedButton(QStringLiteral("Annuler"), QStringLiteral("cancelButton"), content);
    auto *spinner = registerLabel(QStringLiteral("…"), SignIn::Look{Style::Tone::Secondary, 20, Style::Weight::Normal}, content);
    spinner->setObjectName(QStringLiteral("cancelSpinner"));
    spinner->hide();
    auto *login = new SignIn::GradientButton(QStringLiteral("Se connecter"), QStringLiteral("loginButton"), 46, content);
    actions->addWidget(cancel);
    actions->addWidget(spinner);
    actions->addWidget(login, 1);
    column->addLayout(actions);
    // Any change to the code removes the complaint about the previous one, since it no longer
    // describes what is in the field.
    connect(code, &QLineEdit::textChanged, error, [error, codeMessage] {
        error->setMessage(QString());
        codeMessage->hide();
    });

    ModalDialog *dialog = ModalDialog::open(this, content, false);
    if (!dialog)
        return;
    // The dialog can be gone by the time an answer arrives; this pointer turns null then, and the
    // closures test it before touching the dialog.
    QPointer<ModalDialog> guard(dialog);
    // The lambdas below capture by value, so a plain bool would give each its own copy. The shared
    // pointer lets them all see the same state, and keeps it alive as long as one of them exists.
    auto busy = std::make_shared<bool>(false);
    // While the code is being checked, the spinner takes the place of Cancel and the
    // forgotten-password link is off; a refusal calls this with false to give them back.
    auto setDialogBusy = [=, this](bool on) {
        *busy = on;
        login->setBusy(on);
        forgot->setEnabled(!on);
        cancel->setVisible(!on);
        spinner->setVisible(on);
    };
    connect(cancel, &QPushButton::clicked, dialog, [guard] {
        if (guard)
            guard->done();
    });
    // Closes the dialog before the new request, so that the veil, the errors and the next screen
    // belong to the form underneath.
    connect(forgot, &QPushButton::clicked, this, [this, guard, busy] {
        if (*busy || !guard)
            return;
        guard->done();
        requestForgotPassword();
    });
    // Run by the button and by the Return key alike; the busy test keeps a second press from
    // sending the code twice. A malformed code is reported on the spot and causes no request.
    auto submit = [=, this] {
        if (*busy)
            return;
        const QString typed = code->text().trimmed();
        const QString message = codeValidation(typed, QStringLiteral("Veuillez entrer votre code"));
        showFieldMessage(codeMessage, message);
        if (!message.isEmpty())
            return;
        setDialogBusy(true);
        error->setMessage(QString());
        loginWithPassword(phone, token, typed, [=, this](std::optional<AuthService::PreferenceWrites> writes) {
            // With the dialog gone the answer is dropped, even a positive one: no shop is loaded
            // for a dialog that is no longer there.
            if (!guard)
                return;
            if (!writes) {
                setDialogBusy(false);
                error->setMessage(QStringLiteral("Code incorrect. Veuillez réessayer."));
                return;
            }
            guard->done(true);
            // Spreads the hand-over across the event loop: the dialog closes, the veil rises after
            // 100 ms, and the look-up starts 50 ms later. Returning to the loop in between gives
            // the screen a chance to repaint before the work begins.
            QTimer::singleShot(100, this, StillShown::guard(this, [this, token, writes] {
                setBusy(true);
                QTimer::singleShot(50, this, StillShown::guard(this, [this, token, writes] {
                    // The optional is known to hold a value here, because the empty case returned
                    // before the dialog was closed.
                    loadShopData(token, *writes);
                }));
            }));
        });
    };
    connect(login, &QPushButton::clicked, content, submit);
    connect(code, &QLineEdit::returnPressed, content, submit);
    code->setFocus();
}

// Checks the code with the server and calls done once per reply: with the preference writes taken
// from the answer when it is accepted, with nothing otherwise. A missing reply, a status other
// than 200, an unreadable body and a refusal all look the same to the caller.
void Register::loginWithPassword(const QString &phone, const QString &token, const QString &code,
                                 std::function<void(std::optional<AuthService::PreferenceWrites>)> done)
{
    const ApiRequest request = ApiRequest::multipart(QStringLiteral("verifOtp"))
                                   .field(QStringLiteral("token"), token)
                                   .field(QStringLiteral("password"), code)
                                   .field(QStringLiteral("tel"), phone)
                                   .timeout(SignInAnswers::requestTimeoutMs());
    // This callback touches no member of the screen; the dialog's own closure, passed as done,
    // checks whether the dialog still exists.
    ApiClient::instance().send(request, this, [token, done](const ApiReply &reply) {
        if (!reply.answered() || reply.status != 200) {
            done(std::nullopt);
            return;
        }
        const std::optional<Json> answer =
            LenientJson::decode(reply.text(), LenientJson::WholeBody | LenientJson::FirstObject);
        if (!answer || !answer->is_object() || !SignInAnswers::acceptsCode(*answer)) {
            // The logged reason is the answer's "message", with "error" as the fallback when there
            // is none, and blank when the body could not be decoded.
            Log::warn(QStringLiteral("[Register] Code refusé: ") +
                      (answer ? JsonText::textOf(*answer, "message", JsonText::textOf(*answer, "error")) : QString()));
            done(std::nullopt);
            return;
        }
        done(SignInAnswers::passwordLoginWrites(*answer, token));
    });
}

// Finishes a sign-in whose code was accepted. Callers raise the veil first; it is lowered here
// only on failure, since success replaces this screen. The writes are handed to the service
// together with the token, so a repeated look-up needs them both again.
void Register::loadShopData(const QString &token, const AuthService::PreferenceWrites &writes)
{
    const QString phone = phoneDigits();
    AuthService::instance().processLoginAfterAuth(
        token, this,
        StillShown::guard(this, [this, token, writes, phone](AuthService::Outcome outcome) {
            Navigator *navigator = Navigator::of(this);
            if (outcome == AuthService::Outcome::LookupFailed || !navigator) {
                // Keeps all that a repeat needs. sendOtp finds this on the next Continue and, for
                // the same number, calls loadShopData again without another code.
                m_pendingLookup = PendingLookup{phone, token, writes};
                setBusy(false);
                setError(registerLookupFailed);
                return;
            }
            m_pendingLookup.reset();
            if (outcome == AuthService::Outcome::ShopFound)
                navigator->replaceAll(new MakeUpdates);
            else
                navigator->replaceAll(new CreateShop);
        }),
        writes);
}

// Asks for a name when the account has none, then sends it with the number and the token, and
// opens the code screen once the server answers 200. Cancelling leaves the form as it was, with no
// request sent.
void Register::showNameDialogThenSendOtp(const QString &phone, const QString &token)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("nameDialog"));
    content->setMaximumWidth(400);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(12);
    column->addWidget(new SignIn::Badge(SignIn::Pictogram::AddPerson, 64, content), 0, Qt::AlignHCenter);
    auto *title = registerLabel(QStringLiteral("Ajouter votre nom"), SignIn::Look{Style::Tone::Text, 20, Style::Weight::Bold},
                         content, Qt::AlignCenter);
    title->setObjectName(QStringLiteral("dialogTitle"));
    column->addWidget(title);
    column->addWidget(registerLabel(QStringLiteral("Votre profil ne contient pas encore de nom. Saisissez-le pour continuer."),
                             SignIn::Look{Style::Tone::Secondary, 14, Style::Weight::Normal}, content, Qt::AlignCenter));
    column->addWidget(registerLabel(QStringLiteral("Nom ou prénom"), SignIn::Look{Style::Tone::Text, 13, Style::Weight::Medium}, content));
    auto *name = new QLineEdit(content);
    name->setObjectName(QStringLiteral("nameField"));
    name->setPlaceholderText(QStringLiteral("Ex. Awa Diop"));
    name->setMinimumHeight(46);
    Style::setFont(name, 16);
    column->addWidget(name);
    QLabel *nameMessage = fieldMessage(content, QStringLiteral("nameMessage"));
    column->addWidget(nameMessage);
    auto *actions = new QHBoxLayout;
    QPushButton *cancel = SignIn::outlinedButton(QStringLiteral("Annuler"), QStringLiteral("cancelButton"), content);
    auto *confirm = new SignIn::GradientButton(QStringLiteral("Continuer"), QStringLiteral("nameContinueButton"), 46, content);
    actions->addWidget(cancel, 1);
    actions->addWidget(confirm, 2);
    column->addLayout(actions);
    // Each word starts with a capital letter as it is typed.
    connect(name, &QLineEdit::textEdited, name, [name](const QString &typed) {
        // Only a letter at the start or after white space is raised: "awa diop" becomes "Awa
        // Diop", while "anne-marie" becomes "Anne-marie". Capitals typed inside a word are left
        // alone.
        QString out = typed;
        for (qsizetype i = 0; i < out.size(); ++i) {
            if (out.at(i).isLetter() && (i == 0 || out.at(i - 1).isSpace()))
                out[i] = out.at(i).toUpper();
        }
        if (out != typed) {
            // setText moves the cursor to the end, which would disturb an edit in the middle of
            // the name. Characters are replaced one for one, so the old position still fits the
            // new text.
            const int cursor = name->cursorPosition();
            name->setText(out);
            name->setCursorPosition(cursor);
        }
    });

    ModalDialog *dialog = ModalDialog::open(this, content, false);
    if (!dialog)
        return;
    QPointer<ModalDialog> guard(dialog);
    // A name of spaces alone counts as empty and keeps the dialog open. Otherwise the trimmed name
    // becomes the dialog's result, which the finished handler below picks up.
    auto confirmName = [guard, name, nameMessage] {
        if (name->text().trimmed().isEmpty()) {
            showFieldMessage(nameMessage, QStringLiteral("Veuillez saisir un nom"));
            return;
        }
        if (guard)
            guard->done(name->text().trimmed());
    };
    connect(confirm, &QPushButton::clicked, content, confirmName);
    connect(name, &QLineEdit::returnPressed, content, confirmName);
    connect(cancel, &QPushButton::clicked, content, [guard] {
        if (guard)
            guard->done(false);
    });
    connect(dialog, &ModalLayer::finished, this, StillShown::guard(this, [this, phone, token](const QVariant &result) {
        // Cancel ends the dialog with the boolean false, which toString would turn into the text
        // "false" and send as a name. Testing the type lets only a typed name through.
        const QString typedName = result.typeId() == QMetaType::QString ? result.toString() : QString();
        if (typedName.isEmpty())
            return;
        setBusy(true);
        const ApiRequest request = ApiRequest::multipart(QStringLiteral("sendOtp"))
                                       .field(QStringLiteral("tel"), phone)
                                       .field(QStringLiteral("token"), token)
                                       .field(QStringLiteral("nom"), typedName);
        // The copy keeps the fields of the request and differs only in the version it addresses
        // and its time limit.
        ApiRequest v3 = request;
        v3.version = QStringLiteral("v3");
        v3.timeoutMs = SignInAnswers::requestTimeoutMs();
        ApiClient::instance().send(v3, this, StillShown::guard(this, [this, phone, token](const ApiReply &reply) {
            setBusy(false);
            if (!reply.answered()) {
                setError(genericError);
                return;
            }
            if (reply.status == 200) {
                openOpt(phone, token, false);
                return;
            }
            const QString body = reply.text();
            setError(body.isEmpty() ? QStringLiteral("Erreur serveur. Veuillez réessayer.") : body);
        }));
    }));
    name->setFocus();
}
