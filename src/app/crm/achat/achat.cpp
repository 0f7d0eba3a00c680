/*
 * Shows one recorded sale as a receipt page and keeps it current. A change in `AchatState`, a new
 * sale or a crossing of the desktop width asks for a redraw, queued once and ending in `build`.
 * `build` makes the widgets again only when the kind of page changes; otherwise it updates the
 * sale number, the card and the print button in place. Each draw of a receipt also sets
 * `m_cancelled`, which the print button and the actions menu obey. When the page is left, a repair
 * runs once, whichever sign of leaving comes first.
 */
#include "crm/achat/achat.h"

#include "crm/achat/achat_card.h"
#include "crm/achat/achat_state.h"
#include "platform/log.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "vente/vente_hooks.h"

#include <QDynamicPropertyChangeEvent>
#include <cmath>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A sale recorded at the counter opens its receipt.
const bool achatReceiptInstalled = [] {
    // Runs during static initialisation for its side effect; the bool only gives the call
    // something to initialise. The receipt is made without a parent, so whoever asks for it has to
    // place it or own it.
    VenteHooks::provideReceipt([](const Json &receipt) -> QWidget * { return new Achat(AchatSale::fromMap(receipt)); });
    return true;
}();

// Setting this dynamic property to true on the page counts as leaving the receipt; see
// `Achat::event`.
const char *const kAchatClosedProperty = "tevoScreenClosed";

QLabel *achatTitleLabel(const QString &text, int pixelSize, bool bold, QWidget *parent, const QString &name)
{
    QLabel *label = Style::label(text, Style::Tone::OnPrimary, pixelSize, bold ? Style::Weight::Bold : Style::Weight::Normal,
                                 parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QPushButton *achatSquareButton(const QString &glyph, const QString &name, int iconSize, QWidget *parent)
{
    QPushButton *button = Style::button(glyph, Style::Button::OnBrand, parent);
    button->setObjectName(name);
    // A square 20 larger than the glyph: 18 gives 38, 20 gives 40.
    button->setFixedSize(iconSize + 20, iconSize + 20);
    Style::setFont(button, iconSize, Style::Weight::Bold);
    return button;
}

// The title bar in the brand colours. Its shadow is a short fade painted
// over the top of the body below it, once per paint of that strip: a blur
// effect would paint the whole bar again into a picture on every paint.
class AchatTitleBar : public QFrame
{
public:
    // The shadow is a child of the page, not of the bar: a child of the bar would be clipped to
    // the bar's own rectangle, and the strip lies below it. No layout places it, so the bar does
    // so itself whenever it moves or changes size.
    explicit AchatTitleBar(QWidget *page) : QFrame(page), m_shadow(new Shadow(page))
    {
        setObjectName(QStringLiteral("achatTitleBar"));
        Style::setSurface(this, Style::Surface::Brand);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QFrame::resizeEvent(event);
        place();
    }
    void moveEvent(QMoveEvent *event) override
    {
        QFrame::moveEvent(event);
        place();
    }

private:
    class Shadow : public QWidget
    {
    public:
        explicit Shadow(QWidget *parent) : QWidget(parent)
        {
            setObjectName(QStringLiteral("achatTitleBarShadow"));
            // The strip covers the top of the body, where clicks must still reach what lies under
            // it.
            setAttribute(Qt::WA_TransparentForMouseEvents);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            const QColor shade = AppTheme::theme(AppTheme::themeMode()).cardShadow;
            QLinearGradient fade(0, 0, 0, height());
            fade.setColorAt(0, shade);
            fade.setColorAt(1, AppTheme::withAlpha(shade, 0));
            p.fillRect(rect(), fade);
        }
    };

    void place()
    {
        // `bottom()` is the last row inside the bar, so one more is the first row below it: a bar
        // at 0 with a height of 64 puts the strip at 64.
        m_shadow->setGeometry(x(), geometry().bottom() + 1, width(), 6);
        // The body is created after the bar and would otherwise be stacked over the strip.
        m_shadow->raise();
    }

    Shadow *m_shadow;
};

enum class AchatGlyph { Chat, Printer, Document, Pencil, Undo, Cancel, Blocked };

// The screen's small icons, drawn here so that no font has to carry them.
QPixmap achatGlyph(AchatGlyph glyph, const QColor &colour, int side)
{
    // Twice the side in pixels with a ratio of 2 keeps the icon sharp on dense screens, while the
    // drawing below still counts in units of `side`: 20 gives 40 × 40 pixels shown as 20 × 20.
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = side;
    // The line grows with the icon but never gets thinner than 1.5: a side of 20 gives 2, and
    // below 15 the minimum holds.
    QPen pen(colour, qMax(1.5, s / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case AchatGlyph::Chat: {
        // The bubble is filled and has no outline, so that its tail merges with the ellipse.
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(s * 0.1, s * 0.12, s * 0.8, s * 0.66));
        const QPointF tail[] = {{s * 0.22, s * 0.62}, {s * 0.12, s * 0.92}, {s * 0.45, s * 0.74}};
        p.drawPolygon(tail, 3);
        break;
    }
    case AchatGlyph::Printer:
        p.drawRect(QRectF(s * 0.28, s * 0.1, s * 0.44, s * 0.26));
        p.drawRoundedRect(QRectF(s * 0.1, s * 0.36, s * 0.8, s * 0.36), s * 0.06, s * 0.06);
        p.drawRect(QRectF(s * 0.28, s * 0.58, s * 0.44, s * 0.32));
        break;
    case AchatGlyph::Document:
        p.drawRect(QRectF(s * 0.22, s * 0.1, s * 0.56, s * 0.8));
        for (double y : {0.32, 0.5, 0.68})
            p.drawLine(QPointF(s * 0.34, s * y), QPointF(s * 0.66, s * y));
        break;
    case AchatGlyph::Pencil:
        p.drawLine(QPointF(s * 0.2, s * 0.8), QPointF(s * 0.78, s * 0.22));
        p.drawLine(QPointF(s * 0.2, s * 0.8), QPointF(s * 0.16, s * 0.86));
        break;
    case AchatGlyph::Undo: {
        QPainterPath path;
        path.moveTo(s * 0.3, s * 0.4);
        path.lineTo(s * 0.62, s * 0.4);
        path.cubicTo(s * 0.92, s * 0.4, s * 0.92, s * 0.82, s * 0.62, s * 0.82);
        path.lineTo(s * 0.4, s * 0.82);
        p.drawPath(path);
        // Both strokes of the arrow head start where the path began, at its tip.
        p.drawLine(QPointF(s * 0.3, s * 0.4), QPointF(s * 0.46, s * 0.24));
        p.drawLine(QPointF(s * 0.3, s * 0.4), QPointF(s * 0.46, s * 0.56));
        break;
    }
    case AchatGlyph::Cancel:
    case AchatGlyph::Blocked:
        p.drawEllipse(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76));
        // Both icons share the circle: a cross inside for the action of cancelling, a single
        // slanted bar for a sale already cancelled.
        if (glyph == AchatGlyph::Cancel) {
            p.drawLine(QPointF(s * 0.36, s * 0.36), QPointF(s * 0.64, s * 0.64));
            p.drawLine(QPointF(s * 0.64, s * 0.36), QPointF(s * 0.36, s * 0.64));
        } else {
            p.drawLine(QPointF(s * 0.25, s * 0.75), QPointF(s * 0.75, s * 0.25));
        }
        break;
    }
    return pixmap;
}

// One line of the actions menu. `value` ends the button's object name and also selects the action
// in `openActionsMenu`, so a new value needs its branch there. `always` keeps the entry usable on
// a cancelled sale; the others are then disabled, and `cancelledSubtitle` replaces `subtitle` in
// both cases.
struct AchatMenuEntry
{
    const char *value;
    AchatGlyph glyph;
    QColor colour;
    QString title;
    QString subtitle;
    QString cancelledSubtitle;
    bool always;
    bool dividerBefore;
};

// Made afresh at each opening of the menu, so the colours are those of the theme at that moment.
QList<AchatMenuEntry> achatMenuEntries()
{
    const QString cancelled = QStringLiteral("Transaction annulée");
    const QColor ink = AppTheme::color(ColorRole::Text);
    return {
        {"whatsapp", AchatGlyph::Chat, AppTheme::brandColor(BrandMark::WhatsApp), QStringLiteral("WhatsApp"), QStringLiteral("Partager le reçu"), QStringLiteral("Partager le reçu"), true, false},
        {"imprimer", AchatGlyph::Printer, ink, QStringLiteral("Imprimer"), QStringLiteral("Imprimer le reçu"), cancelled, false, false},
        {"facture", AchatGlyph::Document, ink, QStringLiteral("Facture"), QStringLiteral("Générer une facture"), cancelled, false, false},
        {"modifier", AchatGlyph::Pencil, ink, QStringLiteral("Modifier"), QStringLiteral("Modifier cette vente"), cancelled, false, true},
        {"retour", AchatGlyph::Undo, AppTheme::color(ColorRole::Warning), QStringLiteral("Retour"), QStringLiteral("Enregistrer un retour"), cancelled, false, true},
        {"annulation", AchatGlyph::Cancel, AppTheme::color(ColorRole::Expense), QStringLiteral("Annulation"), QStringLiteral("Annuler cette vente"), QStringLiteral("Déjà annulée"), false, false},
    };
}

} // namespace

// The order matters: `build` reads its totals from `m_state` and adds its page to `layout()`, so
// both must exist before it is called. `m_achat` is used from the first line on, as the parameter
// has been moved from.
Achat::Achat(AchatSale achat, const QString &ilogo, QWidget *parent)
    : QWidget(parent), m_achat(std::move(achat)), m_ilogo(ilogo)
{
    setObjectName(QStringLiteral("achat"));
    Style::setSurface(this, Style::Surface::Page);
    m_state = new AchatState(this, m_achat);
    connect(m_state, &AchatState::changed, this, &Achat::requestRedraw);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    build();
}

// Null while the error page is shown, since that page has no card.
QWidget *Achat::receiptCard() const
{
    return m_card;
}

// Covers a page deleted without the closed property having been set.
Achat::~Achat()
{
    runClosingRepair();
}

bool Achat::desktop() const
{
    const double width = PlatformAdaptive::windowWidth(this);
    // A NaN stands for an unknown window width; the widget's own width then decides.
    return PlatformAdaptive::isDesktop(std::isnan(width) ? double(this->width()) : width);
}

void Achat::setAchat(const AchatSale &achat)
{
    if (achat == m_achat)
        return;
    m_achat = achat;
    // Both copies must change together: `m_achat` decides between receipt and error page, while
    // the figures drawn come from `m_state`.
    m_state->replaceSale(achat);
    requestRedraw();
}

void Achat::requestRedraw()
{
    if (m_redrawQueued)
        return;
    m_redrawQueued = true;
    // With `this` as context the call is dropped if the page is deleted first. The flag is tested
    // again because a direct `redrawNow` in between clears it, and the draw is then already done.
    QTimer::singleShot(0, this, [this] {
        if (m_redrawQueued)
            redrawNow();
    });
}

void Achat::redrawNow()
{
    // Cleared before the test below: left set on a page that is not shown, it would block every
    // later request.
    m_redrawQueued = false;
    if (!StillShown::isShown(this))
        return;
    build();
}

bool Achat::event(QEvent *event)
{
    if (event->type() == QEvent::DynamicPropertyChange) {
        auto *change = static_cast<QDynamicPropertyChangeEvent *>(event);
        // Qt sends this event after the value has changed, so `property` reads the new one.
        // Setting the property to false, or removing it, starts nothing.
        if (change->propertyName() == kAchatClosedProperty && property(kAchatClosedProperty).toBool())
            runClosingRepair();
    }
    return QWidget::event(event);
}

void Achat::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt calls this at every show, not just the first, so `firstShow` can be reached again after
    // the page was hidden. An absent sale shows the error page and skips it.
    if (!m_achat.isAbsent())
        m_state->firstShow();
}

void Achat::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only a crossing of the desktop limit needs another page; the layouts handle every other
    // resize.
    if (desktop() != m_lastDesktop)
        requestRedraw();
}

void Achat::runClosingRepair()
{
    // Every way of leaving the receipt ends here once: the close button, the
    // back key, a navigator that drops the page.
    if (m_repairDone)
        return;
    // Set before the call, so that a second sign of leaving during the repair finds it done.
    m_repairDone = true;
    m_state->verifyAndFixAuthState();
}

void Achat::closeReceipt()
{
    // A page that is no longer shown must not pop, as it could take away another page.
    if (!StillShown::isShown(this))
        return;
    if (Navigator *nav = Navigator::enclosing(this))
        nav->pop();
}

// The error page. It leaves `m_card`, `m_saleNumber` and `m_print` null, which is why `build`
// returns before touching them for this kind.
void Achat::buildInvalid()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("achatInvalid"));
    auto *v = new QVBoxLayout(page);
    auto *bar = new AchatTitleBar(page);
    bar->setFixedHeight(64);
    auto *barRow = new QHBoxLayout(bar);
    barRow->addWidget(achatTitleLabel(QStringLiteral("Erreur"), 20, true, bar, QStringLiteral("achatTitle")));
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(bar);
    QLabel *text = Style::label(QStringLiteral("Données invalides"), Style::Tone::Text, 14, Style::Weight::Normal, page);
    text->setObjectName(QStringLiteral("achatInvalidText"));
    text->setAlignment(Qt::AlignCenter);
    v->addWidget(text, 1);
    m_content = page;
    layout()->addWidget(page);
}

// Writes the sale to the log in the form it came in: a map key by key, a typed record by a chosen
// set of fields, any other JSON value whole with its type.
void Achat::logSaleDump()
{
    const QString rule(55, QChar(0x2550));
    Log::write(rule);
    Log::write(QStringLiteral("📦 DONNÉES COMPLÈTES DE LA VENTE:"));
    if (const Json *map = m_achat.map()) {
        Log::write(QStringLiteral("Type: Map"));
        // Sellers and the author are identifiers of users: masked.
        const Json masked = LogMask::masked(*map);
        for (auto it = masked.begin(); it != masked.end(); ++it) {
            // A string is written without its quotes; the type name after it still tells the text
            // "1500" from the number 1500.
            const QString value = it->is_string() ? JsonText::toQString(it->get<std::string>()) : JsonText::dumpText(*it);
            Log::write(QStringLiteral("  %1: %2 (%3)").arg(QString::fromStdString(it.key()), value, QString::fromLatin1(it->type_name())));
        }
    } else if (const auto &v = m_achat.vente()) {
        Log::write(QStringLiteral("Type: AllVente"));
        auto field = [](const char *name, const std::optional<QString> &value) {
            Log::write(QStringLiteral("  %1: %2").arg(QLatin1String(name), value.value_or(QStringLiteral("null"))));
        };
        field("vid", v->vid);
        field("montant", v->montant);
        field("recu", v->recu);
        field("mtc", v->mtc);
        field("mode", v->mode);
        field("cpar", v->cpar);
        field("type", v->type);
        field("client", v->client);
        for (const auto &[name, value] : {std::pair{"tva_enabled", v->tva_enabled}, {"tva_amount", v->tva_amount},
                                          {"tva_rate", v->tva_rate}, {"subtotal", v->subtotal}})
            Log::write(QStringLiteral("  %1: %2 (String)").arg(QLatin1String(name), value));
    } else {
        Log::write(QStringLiteral("Type: ") + QString::fromLatin1(m_achat.sharedMap()->type_name()));
        Log::write(QStringLiteral("  Valeur: ") + JsonText::dumpText(LogMask::masked(*m_achat.sharedMap())));
    }
    Log::write(rule);
}

void Achat::build()
{
    ++m_draws;
    // Noted at each draw, because `resizeEvent` compares against it to see whether the limit was
    // crossed.
    m_lastDesktop = desktop();
    // The page is made again only for another kind of page (the error page,
    // the narrow or the wide receipt); any other draw updates it.
    const PageKind kind = m_achat.isAbsent() ? PageKind::Invalid : m_lastDesktop ? PageKind::Wide : PageKind::Narrow;
    if (!m_content || kind != m_pageKind) {
        if (m_content) {
            // Hidden at once because `deleteLater` removes the old page only on a later turn of
            // the event loop, and until then both pages would show in the layout. The pointers
            // into the old page are cleared with it, so that nothing reaches widgets about to go.
            m_content->hide();
            m_content->deleteLater();
            m_content = nullptr;
            m_card = nullptr;
            m_saleNumber = nullptr;
            m_print = nullptr;
        }
        m_pageKind = kind;
        if (kind == PageKind::Invalid) {
            buildInvalid();
            return;
        }
        buildPage(kind == PageKind::Wide);
    }
    if (kind == PageKind::Invalid)
        return;
    logSaleDump();
    const AchatTotals::Result totals = m_state->totals();
    const AchatCard::PaymentState payment = AchatCard::paymentState(*m_state);
    // Must come before `showPrintButton`, which reads it.
    m_cancelled = m_state->isCancelled();

    const QString number = totals.vid.isEmpty() ? QString() : QStringLiteral("N° ") + totals.vid;
    if (m_saleNumber->text() != number)
        m_saleNumber->setText(number);
    m_saleNumber->setVisible(!number.isEmpty());
    m_card->showSale(*m_state, totals, payment);
    showPrintButton();
}

// Makes the receipt's widgets without the sale's data, which `build` fills in right after.
// Margins, icon sizes and the card's width class depend on `wide` and are fixed here, which is why
// a change between narrow and wide needs a new page.
void Achat::buildPage(bool wide)
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("achatPage"));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // Title bar.
    auto *bar = new AchatTitleBar(page);
    auto *barRow = new QHBoxLayout(bar);
    const int margin = wide ? 30 : 24;
    barRow->setContentsMargins(margin, 12, margin, 12);
    const int icon = wide ? 20 : 18;
    auto *close = achatSquareButton(QStringLiteral("✕"), QStringLiteral("achatCloseButton"), icon, bar);
    connect(close, &QPushButton::clicked, this, &Achat::closeReceipt);
    barRow->addWidget(close);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(achatTitleLabel(QStringLiteral("Reçu"), wide ? 22 : 20, true, bar, QStringLiteral("achatTitle")));
    m_saleNumber = achatTitleLabel(QString(), 12, false, bar, QStringLiteral("achatSaleNumber"));
    titles->addWidget(m_saleNumber);
    // The titles take all the width between two buttons of equal size, which keeps them centred in
    // the bar.
    barRow->addLayout(titles, 1);
    auto *more = achatSquareButton(QStringLiteral("⋮"), QStringLiteral("achatMoreButton"), icon, bar);
    connect(more, &QPushButton::clicked, this, &Achat::openActionsMenu);
    m_moreButton = more;
    barRow->addWidget(more);
    v->addWidget(bar);

    // Body.
    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("achatScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("achatBody"));
    Style::setSurface(body, Style::Surface::Page);
    // In its place before the card is made in it: moved there once filled,
    // every widget of the card would take its styles again.
    scroll->setWidget(body);
    auto *bv = new QVBoxLayout(body);
    bv->setContentsMargins(margin, 0, margin, 0);
    bv->addSpacing(wide ? 32 : 20);
    m_card = new AchatCardView(wide, body);
    bv->addWidget(m_card, 0, Qt::AlignHCenter);
    bv->addSpacing(wide ? 24 : 20);
    bv->addSpacing(80);
    // Takes the spare height of a tall window, so that the card stays at the top.
    bv->addStretch(1);
    v->addWidget(scroll, 1);

    // Print button.
    v->addWidget(Style::divider(page));
    auto *band = new QFrame(page);
    band->setObjectName(QStringLiteral("achatPrintBand"));
    Style::setSurface(band, Style::Surface::Page);
    auto *bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(margin, 12, margin, 16);
    m_print = new QPushButton(band);
    m_print->setObjectName(QStringLiteral("achatPrintButton"));
    m_print->setCursor(Qt::PointingHandCursor);
    m_print->setIconSize(QSize(20, 20));
    m_print->setMaximumWidth(wide ? 400 : 300);
    m_print->setMinimumHeight(48);
    m_print->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Style::setFont(m_print, 15, Style::Weight::Bold);
    // A cancelled sale's button says so and does nothing.
    connect(m_print, &QPushButton::clicked, this, [this] {
        if (!m_cancelled)
            handleImprimer();
    });
    // A new button shows neither state yet. The empty optional equals neither true nor false, so
    // the next `showPrintButton` is sure to dress it.
    m_printShowsCancelled.reset();
    bandRow->addStretch(1);
    // With stretches of 1, 100 and 1 the button takes nearly all the width until it reaches its
    // maximum of 400 or 300; the outer two then share the rest and keep it centred.
    bandRow->addWidget(m_print, 100);
    bandRow->addStretch(1);
    v->addWidget(band);

    m_content = page;
    layout()->addWidget(page);
}

void Achat::showPrintButton()
{
    // Text, icon and style are set again only when the state has changed, not at every draw.
    if (m_printShowsCancelled == m_cancelled)
        return;
    m_printShowsCancelled = m_cancelled;
    m_print->setText(m_cancelled ? QStringLiteral("Transaction annulée") : QStringLiteral("Imprimer"));
    m_print->setProperty("cancelled", m_cancelled);
    m_print->setIcon(QIcon(achatGlyph(m_cancelled ? AchatGlyph::Blocked : AchatGlyph::Printer,
                                      AppTheme::color(m_cancelled ? ColorRole::HintText : ColorRole::OnPrimary), 20)));
    Style::setButton(m_print, m_cancelled ? Style::Button::Subtle : Style::Button::Brand);
}

void Achat::openActionsMenu()
{
    // A popup closes on a click outside it, and `WA_DeleteOnClose` then deletes it, so no member
    // needs to hold it.
    auto *menu = new QFrame(this, Qt::Popup);
    menu->setObjectName(QStringLiteral("achatActionsMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    Style::setSurface(menu, Style::Surface::Card);
    auto *v = new QVBoxLayout(menu);
    v->setContentsMargins(4, 6, 4, 6);
    v->setSpacing(0);
    const bool wide = desktop();
    // The state at opening: the entries are not updated while the menu is open.
    const bool cancelled = m_cancelled;
    for (const AchatMenuEntry &entry : achatMenuEntries()) {
        if (entry.dividerBefore) {
            v->addWidget(Style::divider(menu));
        }
        const bool enabled = entry.always || !cancelled;
        auto *button = new QPushButton(menu);
        button->setObjectName(QStringLiteral("achatMenu_") + QLatin1String(entry.value));
        button->setEnabled(enabled);
        button->setFixedHeight(48);
        button->setMinimumWidth(240);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(button);
        row->setContentsMargins(10, 4, 10, 4);
        auto *glyph = new QLabel(button);
        glyph->setPixmap(achatGlyph(entry.glyph, enabled ? entry.colour : AppTheme::color(ColorRole::HintText), 20));
        glyph->setFixedSize(24, 24);
        row->addWidget(glyph);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        QLabel *title = Style::label(entry.title, enabled ? Style::Tone::Text : Style::Tone::Hint, wide ? 15 : 14,
                                     Style::Weight::Medium, button);
        title->setObjectName(QStringLiteral("achatMenuTitle"));
        QLabel *subtitle = Style::label(cancelled ? entry.cancelledSubtitle : entry.subtitle, Style::Tone::Secondary,
                                        wide ? 12 : 11, Style::Weight::Normal, button);
        subtitle->setObjectName(QStringLiteral("achatMenuSubtitle"));
        texts->addWidget(title);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        // The labels cover the button, which has no text of its own; transparent to the mouse,
        // they leave clicks and hover to it.
        for (QLabel *label : {glyph, title, subtitle})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        const QString value = QLatin1String(entry.value);
        // `menu` and `value` are captured by copy, as the loop's variables are gone by the time of
        // the click. The menu closes first, so that no popup stays over what the action opens; Qt
        // defers its deletion, so the button and this handler live until the handler ends.
        connect(button, &QPushButton::clicked, this, [this, menu, value] {
            menu->close();
            if (value == QLatin1String("whatsapp"))
                shareWhatsApp();
            else if (value == QLatin1String("imprimer"))
                handleImprimer();
            else if (value == QLatin1String("facture"))
                handleFactureClick();
            else if (value == QLatin1String("modifier"))
                editVente();
            else if (value == QLatin1String("retour"))
                handleReturn();
            else if (value == QLatin1String("annulation"))
                handleCancellation();
        });
        v->addWidget(button);
    }
    // Before the placing below, which needs the menu's final width.
    menu->adjustSize();
    // Aligns the right edges of menu and button: with a button of 40 and a menu of 260 the menu
    // starts 220 to the left of the button. The 50 down clears the button's height of 38 or 40.
    // Without the button, the menu ends 8 inside the page's right edge.
    QPoint at = m_moreButton ? m_moreButton->mapToGlobal(QPoint(m_moreButton->width() - menu->width(), 50))
                             : mapToGlobal(QPoint(width() - menu->width() - 8, 50));
    menu->move(at);
    menu->show();
}
