/*
 * Draws the QR sign-in screen and keeps no sign-in data itself: QrLoginState holds the code, the
 * countdown, the error and the progress. The constructor builds the widgets once; each `changed`
 * signal then leads to refresh(), which reads the state again and picks one of three stacked
 * pages. Clicks go the other way, through retry() to the state or through openTelephoneSignIn() to
 * the navigator, and a `navigate` signal ends in navigateOn(). Widths are fixed by hand in
 * applySizes(), and fitErrorText() derives the error message's height from them, so it must follow
 * a change of width, text or page.
 */
#include "registration/qr_login.h"

#include "registration/create_shop.h"
#include "registration/make_updates.h"
#include "registration/opt.h"
#include "registration/qr_login_state.h"
#include "registration/register.h"
#include "registration/sign_in_widgets.h"
#include "services/sync/full_sync_run.h"
#include "ui/app_theme.h"
#include "ui/entrance_animations.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/pictures/product_image.h"
#include "ui/pictures/qr_code_view.h"
#include "ui/platform_adaptive.h"
#include "ui/still_shown.h"
#include "ui/tint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// A turning ring in the brand colour, for the waiting cards.
class QrLoginSpinner : public QWidget
{
public:
    QrLoginSpinner(int side, QWidget *parent) : QWidget(parent), m_spin(LoadingRing::create(this))
    {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        LoadingRing::paint(painter, QRectF(rect()).center(), m_spin);
    }

private:
    QVariantAnimation *m_spin;
};

// Text is centred and wrapped by default; a caller that wants it otherwise changes the alignment
// afterwards, as the information box does. The object name is set only when one is given.
QLabel *qrLoginLabel(const QString &text, const SignIn::Look &look, QWidget *parent, const QString &name = {})
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    SignIn::applyLook(label, look);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// Makes a QFrame, not a plain QWidget: fitErrorText() casts the error card back to QFrame to count
// its border.
QFrame *qrLoginCard(QWidget *parent, const QString &name)
{
    auto *card = new QFrame(parent);
    card->setObjectName(name);
    Style::setSurface(card, Style::Surface::Card);
    return card;
}

} // namespace

// Both limits belong to the lower colour: 11 and more is green, 10 down to 6 orange, 5 and below
// red.
QColor QrLogin::badgeColor(int secondsLeft)
{
    if (secondsLeft > 10)
        return AppTheme::hue(Hue::Green, 800);
    if (secondsLeft > 5)
        return AppTheme::hue(Hue::Orange, 800);
    return AppTheme::hue(Hue::Red, 800);
}

QrLogin::QrLogin(qint64 identity, QWidget *parent) : QWidget(parent), m_identity(identity)
{
    setObjectName(QStringLiteral("qrLogin"));
    // Made before the widgets because the badge below asks it for the seconds left. The screen is
    // its parent and also the widget whose visibility it checks.
    m_state = new QrLoginState(this);

    QVBoxLayout *frame = SignIn::pageFrame(this, QWIDGETSIZE_MAX);
    frame->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("qrColumn"));
    frame->addWidget(new AnimatedCard(m_column, 1000, 0, frame->parentWidget()), 0, Qt::AlignHCenter);
    frame->addStretch();
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(20, 16, 20, 24);
    column->setSpacing(16);

    // The switch: "QR Code" always selected, "Téléphone" leads to the number.
    auto *switchBox = new QFrame(m_column);
    switchBox->setObjectName(QStringLiteral("modeSwitch"));
    Style::setSurface(switchBox, Style::Surface::Subtle);
    auto *switchRow = new QHBoxLayout(switchBox);
    switchRow->setContentsMargins(4, 4, 4, 4);
    switchRow->setSpacing(4);
    auto *qr = new QPushButton(QStringLiteral("▦  QR Code"), switchBox);
    qr->setObjectName(QStringLiteral("qrModeButton"));
    auto *phone = new QPushButton(QStringLiteral("✆  Téléphone"), switchBox);
    phone->setObjectName(QStringLiteral("phoneModeButton"));
    Style::setButton(qr, Style::Button::Brand);
    Style::setFont(qr, 15, Style::Weight::Bold);
    Style::setSurface(phone, Style::Surface::Transparent);
    Style::setTone(phone, Style::Tone::Secondary);
    Style::setFont(phone, 15);
    // Both buttons share size and cursor, but only the telephone one gets a click handler: this
    // screen already is the QR mode.
    for (QPushButton *button : {qr, phone}) {
        button->setMinimumHeight(44);
        button->setCursor(Qt::PointingHandCursor);
        switchRow->addWidget(button);
    }
    connect(phone, &QPushButton::clicked, this, &QrLogin::openTelephoneSignIn);
    column->addWidget(switchBox);

    auto *title = qrLoginLabel(QStringLiteral("Connexion via QR Code"),
                               SignIn::Look{Style::Tone::Text, 24, Style::Weight::Bold}, m_column,
                               QStringLiteral("qrTitle"));
    column->addWidget(title);
    column->addWidget(qrLoginLabel(
        QStringLiteral("Scannez ce QR code depuis votre téléphone pour vous connecter automatiquement"),
        SignIn::Look{Style::Tone::Secondary, 15, Style::Weight::Normal}, m_column));

    // refresh() selects the pages by number, so the order of the three addWidget() calls on this
    // stack is part of the contract: 0 progress, 1 error, 2 code.
    m_panels = new QStackedWidget(m_column);
    m_panels->setObjectName(QStringLiteral("qrPanels"));

    // Waiting and signing in: a square card with a spinner and a line.
    m_progressCard = qrLoginCard(m_panels, QStringLiteral("qrProgressCard"));
    auto *progress = new QVBoxLayout(m_progressCard);
    progress->addStretch();
    progress->addWidget(new QrLoginSpinner(40, m_progressCard), 0, Qt::AlignHCenter);
    m_progressText = qrLoginLabel(QString(), SignIn::Look{Style::Tone::Text, 14, Style::Weight::Normal},
                                  m_progressCard, QStringLiteral("qrProgressText"));
    progress->addWidget(m_progressText);
    progress->addStretch();
    // A stack gives its page the whole area. The holder takes that area and centres the card,
    // which keeps its fixed square size.
    auto *progressHolder = new QWidget(m_panels);
    auto *progressCentre = new QHBoxLayout(progressHolder);
    progressCentre->setContentsMargins(0, 0, 0, 0);
    progressCentre->addWidget(m_progressCard, 0, Qt::AlignCenter);
    m_panels->addWidget(progressHolder);

    // The error card with its retry.
    m_errorCard = qrLoginCard(m_panels, QStringLiteral("qrErrorCard"));
    auto *error = new QVBoxLayout(m_errorCard);
    error->setContentsMargins(24, 20, 24, 20);
    error->setSpacing(10);
    error->addWidget(qrLoginLabel(QStringLiteral("⚠"), SignIn::Look{Style::Tone::Error, 40, Style::Weight::Normal},
                                  m_errorCard));
    error->addWidget(qrLoginLabel(QStringLiteral("Erreur de connexion"),
                                  SignIn::Look{Style::Tone::Error, 18, Style::Weight::Bold},
                                  m_errorCard));
    m_errorText = qrLoginLabel(QString(), SignIn::Look{Style::Tone::Text, 14, Style::Weight::Normal}, m_errorCard,
                               QStringLiteral("qrErrorText"));
    error->addWidget(m_errorText);
    // Created without text: refresh() sets both the label and the enabled state, since they depend
    // on whether a generation is running.
    m_retry = new QPushButton(m_errorCard);
    m_retry->setObjectName(QStringLiteral("retryButton"));
    m_retry->setMinimumHeight(44);
    m_retry->setCursor(Qt::PointingHandCursor);
    Style::setButton(m_retry, Style::Button::Primary);
    Style::setFont(m_retry, 15, Style::Weight::Medium);
    connect(m_retry, &QPushButton::clicked, this, &QrLogin::retry);
    error->addWidget(m_retry, 0, Qt::AlignHCenter);
    // Goes into the stack without a holder, so it fills the width of the column. fitErrorText()
    // counts on this when it takes the column's inner width as the card's width.
    m_panels->addWidget(m_errorCard);

    // The code card: the badge over the QR code.
    m_codeCard = qrLoginCard(m_panels, QStringLiteral("qrCodeCard"));
    auto *code = new QVBoxLayout(m_codeCard);
    code->setContentsMargins(20, 16, 20, 20);
    code->setSpacing(12);
    m_badge = new TintBadge(QString(), badgeColor(m_state->secondsLeft()), TintBadge::Ground::Full, m_codeCard);
    m_badge->setObjectName(QStringLiteral("expiryBadge"));
    m_badge->setRadius(12);
    m_badge->setContentsMargins(12, 4, 12, 4);
    Style::setFont(m_badge, 13, Style::Weight::Medium);
    code->addWidget(m_badge, 0, Qt::AlignHCenter);
    // L is the lowest error correction level of QR codes. It needs the fewest modules for a given
    // text, so each module is larger within the fixed square.
    m_qr = new QrCodeView(m_codeCard, BarcodeImage::QrLevel::L);
    m_qr->setObjectName(QStringLiteral("qrCode"));
    code->addWidget(m_qr, 0, Qt::AlignHCenter);
    auto *codeHolder = new QWidget(m_panels);
    auto *codeCentre = new QHBoxLayout(codeHolder);
    codeCentre->setContentsMargins(0, 0, 0, 0);
    codeCentre->addWidget(m_codeCard, 0, Qt::AlignCenter);
    m_panels->addWidget(codeHolder);
    column->addWidget(m_panels);

    // The information box, always there.
    auto *infoBox = new QFrame(m_column);
    infoBox->setObjectName(QStringLiteral("qrInfoBox"));
    Style::setSurface(infoBox, Style::Surface::Info);
    auto *infoRow = new QHBoxLayout(infoBox);
    infoRow->setContentsMargins(16, 12, 16, 12);
    auto *infoIcon = new TintBadge(QStringLiteral("i"), AppTheme::hue(Hue::Blue, 800), TintBadge::Ground::Full, infoBox);
    Style::setFont(infoIcon, 14, Style::Weight::Bold);
    infoIcon->setFixedSize(22, 22);
    infoRow->addWidget(infoIcon, 0, Qt::AlignTop);
    auto *infoColumn = new QVBoxLayout;
    auto *infoTitle = qrLoginLabel(QStringLiteral("QR Code sécurisé"),
                                   SignIn::Look{Style::Tone::Info, 15, Style::Weight::Bold}, infoBox);
    // Undoes the centring done by qrLoginLabel(), so that the title lines up with the text under
    // it.
    infoTitle->setAlignment(Qt::AlignLeft);
    infoColumn->addWidget(infoTitle);
    m_info = qrLoginLabel(QString(), SignIn::Look{Style::Tone::Info, 13, Style::Weight::Normal}, infoBox,
                          QStringLiteral("qrInfoText"));
    m_info->setAlignment(Qt::AlignLeft);
    infoColumn->addWidget(m_info);
    infoRow->addLayout(infoColumn, 1);
    column->addWidget(infoBox);
    column->addStretch();

    // Connected once all widgets exist, because refresh() touches the badge, the code, the retry
    // button and the information text without null checks.
    connect(m_state, &QrLoginState::changed, this, &QrLogin::refresh);
    connect(m_state, &QrLoginState::navigate, this,
            [this](QrLoginState::Next next, const QString &phoneNumber, const QString &token) {
                // The header declares QrLoginState only by name, so its nested enum cannot stand
                // in a signature there. The value travels as an int and navigateOn() casts it
                // back.
                navigateOn(int(next), phoneNumber, token);
            });
    // Sizes come before the first refresh: fitErrorText(), which refresh() calls, measures with
    // the column width fixed here.
    applySizes();
    refresh();
    QrLoginState *state = m_state;
    // start() merely schedules the first generation, and that one does nothing unless the screen
    // is shown by then; hence the wait for the first frame.
    afterFirstFrame(this, [state] { state->start(); });
}

QrLogin::~QrLogin()
{
    // The state is a child object, which Qt deletes later, in the base class destructor. Disposing
    // of it here stops its timers and closes its connection while this class is still whole. Its
    // own destructor calls dispose() again, which then has no effect.
    m_state->dispose();
}

void QrLogin::applySizes()
{
    // Asked again at each resize. On a desktop layout the column is 600 wide and the squares 200.
    // Otherwise the squares are 180 and the column takes the window less 40, but at least 280: a
    // width of 400 gives 360, a width of 300 gives 280 and not 260.
    const bool wide = PlatformAdaptive::isDesktop(this);
    const int side = wide ? 200 : 180;
    // The column's width: at most 600 wide; a narrow window gives it all.
    m_column->setFixedWidth(wide ? 600 : qMax(280, width() - 40));
    m_progressCard->setFixedSize(side, side);
    m_qr->setFixedSize(side, side);
    fitErrorText();
}

void QrLogin::fitErrorText()
{
    // The pages' stack asks each page its height for the width but not its
    // minimum: the message gets the lines its width needs, and the stack the
    // height of the card that holds it while it is shown.
    const QMargins column = m_column->layout()->contentsMargins();
    // minimumWidth() is the value that setFixedWidth() stored, so the result does not wait for a
    // layout pass. With a column of 600, the card gets 600 - 20 - 20 = 560 and the text 560 - 24 -
    // 24 = 512, less the frame on both sides.
    const int cardWidth = std::max(1, m_column->minimumWidth() - column.left() - column.right());
    const QMargins card = m_errorCard->layout()->contentsMargins();
    const auto *frame = qobject_cast<const QFrame *>(m_errorCard);
    const int border = frame ? 2 * frame->frameWidth() : 0;
    const int width = std::max(1, cardWidth - card.left() - card.right() - border);
    // No text yet: no height of its own (Qt answers -1).
    m_errorText->setMinimumHeight(std::max(0, m_errorText->heightForWidth(width)));
    // The minimum is lifted again for the other pages; otherwise a long message would leave the
    // stack too tall under a small square card.
    const bool shown = m_panels->currentWidget() == m_errorCard;
    m_panels->setMinimumHeight(shown ? std::max(0, m_errorCard->layout()->totalHeightForWidth(cardWidth)) : 0);
}

void QrLogin::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applySizes();
}

// Writes the state to all pages, hidden ones included, so a page is up to date when it comes to
// the front. It runs at each countdown tick too, so it must stay cheap and free of side effects on
// the state.
void QrLogin::refresh()
{
    const QrLoginState::View view = m_state->view();
    switch (view) {
    case QrLoginState::View::SigningIn:
        m_progressText->setText(QStringLiteral("Connexion en cours..."));
        m_panels->setCurrentIndex(0);
        break;
    case QrLoginState::View::Error:
        m_errorText->setText(m_state->errorText());
        m_panels->setCurrentIndex(1);
        break;
    case QrLoginState::View::Waiting:
        // Waiting without a generation occurs before the first one starts, and after an abandoned
        // sign-in until the renewal makes a new code.
        m_progressText->setText(m_state->isGenerating() ? QStringLiteral("Connexion au serveur...")
                                                        : QStringLiteral("Génération du QR code..."));
        m_panels->setCurrentIndex(0);
        break;
    case QrLoginState::View::CodeShown:
        m_panels->setCurrentIndex(2);
        break;
    }
    // Comes after the switch because it reads both the new error text and which page is current.
    fitErrorText();
    // The same condition as the guard in retry(). After the watchdog's error it is already false
    // although attempts may still run, so the user can retry at once.
    m_retry->setEnabled(!m_state->isGenerating());
    m_retry->setText(m_state->isGenerating() ? QStringLiteral("Connexion...") : QStringLiteral("⟳  Réessayer"));
    const int seconds = m_state->secondsLeft();
    m_badge->setText(QStringLiteral("◷  Expire dans ") + QString::number(seconds) + QStringLiteral(" s"));
    m_badge->setTint(badgeColor(seconds));
    // The code may be empty here. The state gives the view CodeShown only for a non-empty code, so
    // the QR page is not in front then.
    m_qr->setText(m_state->remoteLoginCode());
    m_info->setText(m_state->remoteLoginCode().isEmpty()
                        ? QStringLiteral("Le QR code expire dans 20 secondes. Il sera automatiquement renouvelé.")
                        : QStringLiteral("Le QR code expire dans ") + QString::number(seconds)
                              + QStringLiteral(" secondes. Il sera automatiquement renouvelé."));
}

void QrLogin::retry()
{
    if (m_state->isGenerating())
        return;
    // The press effect: 5 % smaller over 200 ms, then back.
    auto *press = new QVariantAnimation(m_retry);
    // The resting rectangle is taken once, before the animation. Each step is computed from it and
    // not from the current geometry, so rounding does not add up and the last value, 1.0, restores
    // it exactly.
    const QRect start = m_retry->geometry();
    press->setDuration(200);
    press->setKeyValueAt(0.0, 1.0);
    press->setKeyValueAt(0.5, 0.95);
    press->setKeyValueAt(1.0, 1.0);
    connect(press, &QVariantAnimation::valueChanged, m_retry, [this, start](const QVariant &value) {
        const double k = value.toDouble();
        // Sizes are cut to whole pixels: at 0.95 a button of 210 by 44 becomes 199 by 41. Moving
        // the centre back makes it shrink evenly instead of towards its top left corner.
        QRect r(0, 0, int(start.width() * k), int(start.height() * k));
        r.moveCenter(start.center());
        m_retry->setGeometry(r);
    });
    press->start(QAbstractAnimation::DeleteWhenStopped);
    // Cleared separately from the generation, which may return early when the screen is not shown;
    // the old error is gone in both cases.
    m_state->clearError();
    m_state->generateQrCode();
}

// Pushes on top instead of replacing, so this screen and its state live on underneath. Outside a
// navigator the click has no effect.
void QrLogin::openTelephoneSignIn()
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->push(new CustomPageRoute(new Register, AxisDirection::Up));
}

// `next` must be a value of QrLoginState::Next. `phone` and `token` matter to the Opt case alone;
// the state sends them empty for the other two.
void QrLogin::navigateOn(int next, const QString &phone, const QString &token)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    // In place of the top screen: the telephone sign-in when it is open
    // over this one, which then stays below.
    switch (QrLoginState::Next(next)) {
    case QrLoginState::Next::Opt:
        navigator->pushReplacement(new CustomPageRoute(new Opt(phone, token, false), AxisDirection::Up));
        return;
    case QrLoginState::Next::CreateShop:
        navigator->pushReplacement(new CustomPageRoute(new CreateShop, AxisDirection::Up));
        return;
    case QrLoginState::Next::MakeUpdates:
        navigator->pushReplacement(new MakeUpdates);
        return;
    }
}

void QrLogin::paintEvent(QPaintEvent *)
{
    SignIn::paintPageBackground(this);
}
