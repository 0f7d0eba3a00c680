#include "crm/achat/achat.h"

#include "common/app_theme.h"
#include "common/platform_adaptive.h"
#include "crm/achat/achat_card.h"
#include "crm/achat/achat_state.h"
#include "platform/log.h"
#include "ui/navigator.h"
#include "ui/still_shown.h"

#include <QDynamicPropertyChangeEvent>
#include <cmath>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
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

const char *const kAchatClosedProperty = "tevoScreenClosed";

QString achatGradientCss()
{
    const QList<QColor> colours = AppTheme::primaryColors();
    const QColor first = colours.value(0, AppTheme::primaryColor());
    const QColor second = colours.value(1, first);
    return QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2)").arg(first.name(), second.name());
}

QLabel *achatTitleLabel(const QString &text, int pixelSize, bool bold, QWidget *parent, const QString &name)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QPushButton *achatSquareButton(const QString &glyph, const QString &name, int iconSize, QWidget *parent)
{
    auto *button = new QPushButton(glyph, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(iconSize + 20, iconSize + 20);
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; font-size: %1px; font-weight: bold;"
                                         " background: rgba(255,255,255,0.2); border: 1px solid rgba(255,255,255,0.35);"
                                         " border-radius: 8px; }")
                              .arg(iconSize));
    return button;
}

enum class AchatGlyph { Chat, Printer, Document, Pencil, Undo, Cancel, Blocked };

// The screen's small icons, drawn here so that no font has to carry them.
QPixmap achatGlyph(AchatGlyph glyph, const QColor &colour, int side)
{
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = side;
    QPen pen(colour, qMax(1.5, s / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case AchatGlyph::Chat: {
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
        p.drawLine(QPointF(s * 0.3, s * 0.4), QPointF(s * 0.46, s * 0.24));
        p.drawLine(QPointF(s * 0.3, s * 0.4), QPointF(s * 0.46, s * 0.56));
        break;
    }
    case AchatGlyph::Cancel:
    case AchatGlyph::Blocked:
        p.drawEllipse(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76));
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

struct AchatMenuEntry
{
    const char *value;
    AchatGlyph glyph;
    const char *colour;
    QString title;
    QString subtitle;
    QString cancelledSubtitle;
    bool always;
    bool dividerBefore;
};

QList<AchatMenuEntry> achatMenuEntries()
{
    const QString cancelled = QStringLiteral("Transaction annulée");
    return {
        {"whatsapp", AchatGlyph::Chat, "#25D366", QStringLiteral("WhatsApp"), QStringLiteral("Partager le reçu"), QStringLiteral("Partager le reçu"), true, false},
        {"imprimer", AchatGlyph::Printer, "#424242", QStringLiteral("Imprimer"), QStringLiteral("Imprimer le reçu"), cancelled, false, false},
        {"facture", AchatGlyph::Document, "#424242", QStringLiteral("Facture"), QStringLiteral("Générer une facture"), cancelled, false, false},
        {"modifier", AchatGlyph::Pencil, "#424242", QStringLiteral("Modifier"), QStringLiteral("Modifier cette vente"), cancelled, false, true},
        {"retour", AchatGlyph::Undo, "#F57C00", QStringLiteral("Retour"), QStringLiteral("Enregistrer un retour"), cancelled, false, true},
        {"annulation", AchatGlyph::Cancel, "#D32F2F", QStringLiteral("Annulation"), QStringLiteral("Annuler cette vente"), QStringLiteral("Déjà annulée"), false, false},
    };
}

} // namespace

Achat::Achat(AchatSale achat, const QString &ilogo, QWidget *parent)
    : QWidget(parent), m_achat(std::move(achat)), m_ilogo(ilogo)
{
    setObjectName(QStringLiteral("achat"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#achat { background: white; }"));
    m_state = new AchatState(this, m_achat);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    build();
}

Achat::~Achat()
{
    runClosingRepair();
}

bool Achat::desktop() const
{
    const double width = PlatformAdaptive::windowWidth(this);
    return PlatformAdaptive::isDesktop(std::isnan(width) ? double(this->width()) : width);
}

void Achat::setAchat(const AchatSale &achat)
{
    if (achat == m_achat)
        return;
    m_achat = achat;
    m_state->replaceSale(achat);
    requestRedraw();
}

void Achat::requestRedraw()
{
    if (m_redrawQueued)
        return;
    m_redrawQueued = true;
    QTimer::singleShot(0, this, [this] {
        if (m_redrawQueued)
            redrawNow();
    });
}

void Achat::redrawNow()
{
    m_redrawQueued = false;
    if (!StillShown::isShown(this))
        return;
    build();
}

bool Achat::event(QEvent *event)
{
    if (event->type() == QEvent::DynamicPropertyChange) {
        auto *change = static_cast<QDynamicPropertyChangeEvent *>(event);
        if (change->propertyName() == kAchatClosedProperty && property(kAchatClosedProperty).toBool())
            runClosingRepair();
    }
    return QWidget::event(event);
}

void Achat::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_achat.isAbsent())
        m_state->firstShow();
}

void Achat::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (desktop() != m_lastDesktop)
        requestRedraw();
}

void Achat::runClosingRepair()
{
    // Every way of leaving the receipt ends here once: the close button, the
    // back key, a navigator that drops the page.
    if (m_repairDone)
        return;
    m_repairDone = true;
    m_state->verifyAndFixAuthState();
}

void Achat::closeReceipt()
{
    if (!StillShown::isShown(this))
        return;
    if (Navigator *nav = Navigator::enclosing(this))
        nav->pop();
}

void Achat::buildInvalid()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("achatInvalid"));
    auto *v = new QVBoxLayout(page);
    auto *bar = new QFrame(page);
    bar->setObjectName(QStringLiteral("achatTitleBar"));
    bar->setFixedHeight(64);
    bar->setStyleSheet(QStringLiteral("QFrame#achatTitleBar { background: %1; }").arg(achatGradientCss()));
    auto *barRow = new QHBoxLayout(bar);
    barRow->addWidget(achatTitleLabel(QStringLiteral("Erreur"), 20, true, bar, QStringLiteral("achatTitle")));
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(bar);
    auto *text = new QLabel(QStringLiteral("Données invalides"), page);
    text->setObjectName(QStringLiteral("achatInvalidText"));
    text->setAlignment(Qt::AlignCenter);
    v->addWidget(text, 1);
    m_content = page;
    layout()->addWidget(page);
}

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
    m_lastDesktop = desktop();
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    if (m_achat.isAbsent()) {
        buildInvalid();
        return;
    }
    logSaleDump();
    const AchatTotals::Result totals = m_state->totals();
    const AchatCard::PaymentState payment = AchatCard::paymentState(*m_state);
    m_cancelled = m_state->isCancelled();
    const bool wide = m_lastDesktop;

    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("achatPage"));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // Title bar.
    auto *bar = new QFrame(page);
    bar->setObjectName(QStringLiteral("achatTitleBar"));
    bar->setStyleSheet(QStringLiteral("QFrame#achatTitleBar { background: %1; }").arg(achatGradientCss()));
    auto *shadow = new QGraphicsDropShadowEffect(bar);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 50));
    bar->setGraphicsEffect(shadow);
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
    if (!totals.vid.isEmpty())
        titles->addWidget(achatTitleLabel(QStringLiteral("N° ") + totals.vid, 12, false, bar, QStringLiteral("achatSaleNumber")));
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
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: white; }"));
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("achatBody"));
    body->setStyleSheet(QStringLiteral("QWidget#achatBody { background: white; }"));
    // In its place before the card is made in it: moved there once filled,
    // every widget of the card would take its styles again.
    scroll->setWidget(body);
    auto *bv = new QVBoxLayout(body);
    bv->setContentsMargins(margin, 0, margin, 0);
    bv->addSpacing(wide ? 32 : 20);
    QWidget *card = AchatCard::build(*m_state, totals, payment, wide, body);
    m_card = card;
    bv->addWidget(card, 0, Qt::AlignHCenter);
    bv->addSpacing(wide ? 24 : 20);
    bv->addSpacing(80);
    bv->addStretch(1);
    v->addWidget(scroll, 1);

    // Print button.
    auto *band = new QFrame(page);
    band->setObjectName(QStringLiteral("achatPrintBand"));
    band->setStyleSheet(QStringLiteral("QFrame#achatPrintBand { background: white; border-top: 1px solid #EEEEEE; }"));
    auto *bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(margin, 12, margin, 16);
    auto *print = new QPushButton(m_cancelled ? QStringLiteral("Transaction annulée") : QStringLiteral("Imprimer"), band);
    print->setIcon(QIcon(achatGlyph(m_cancelled ? AchatGlyph::Blocked : AchatGlyph::Printer, Qt::white, 20)));
    print->setIconSize(QSize(20, 20));
    print->setObjectName(QStringLiteral("achatPrintButton"));
    print->setProperty("cancelled", m_cancelled);
    print->setMaximumWidth(wide ? 400 : 300);
    print->setMinimumHeight(48);
    print->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (m_cancelled) {
        print->setStyleSheet(QStringLiteral("QPushButton { color: white; font-weight: bold; font-size: 15px; border: none;"
                                            " border-radius: 12px; background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                                            " stop:0 #9E9E9E, stop:1 #757575); }"));
        auto *faded = new QGraphicsOpacityEffect(print);
        faded->setOpacity(0.5);
        print->setGraphicsEffect(faded);
    } else {
        print->setStyleSheet(QStringLiteral("QPushButton { color: white; font-weight: bold; font-size: 15px; border: none;"
                                            " border-radius: 12px; background: %1; }")
                                 .arg(achatGradientCss()));
        connect(print, &QPushButton::clicked, this, &Achat::handleImprimer);
    }
    bandRow->addStretch(1);
    bandRow->addWidget(print, 100);
    bandRow->addStretch(1);
    v->addWidget(band);

    m_content = page;
    layout()->addWidget(page);
}

void Achat::openActionsMenu()
{
    auto *menu = new QFrame(this, Qt::Popup);
    menu->setObjectName(QStringLiteral("achatActionsMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(QStringLiteral("QFrame#achatActionsMenu { background: white; border: 1px solid #E0E0E0; border-radius: 8px; }"));
    auto *v = new QVBoxLayout(menu);
    v->setContentsMargins(4, 6, 4, 6);
    v->setSpacing(0);
    const bool wide = desktop();
    const bool cancelled = m_cancelled;
    for (const AchatMenuEntry &entry : achatMenuEntries()) {
        if (entry.dividerBefore) {
            auto *divider = new QFrame(menu);
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: #EEEEEE;"));
            v->addWidget(divider);
        }
        const bool enabled = entry.always || !cancelled;
        auto *button = new QPushButton(menu);
        button->setObjectName(QStringLiteral("achatMenu_") + QLatin1String(entry.value));
        button->setEnabled(enabled);
        button->setFixedHeight(48);
        button->setMinimumWidth(240);
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 0 8px; }"
                                             " QPushButton:hover { background: #F5F5F5; }"));
        auto *row = new QHBoxLayout(button);
        row->setContentsMargins(10, 4, 10, 4);
        auto *glyph = new QLabel(button);
        glyph->setPixmap(achatGlyph(entry.glyph, QColor(QLatin1String(entry.colour)), 20));
        glyph->setFixedSize(24, 24);
        row->addWidget(glyph);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *title = new QLabel(entry.title, button);
        title->setObjectName(QStringLiteral("achatMenuTitle"));
        title->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 600; color: %2;")
                                 .arg(wide ? 15 : 14)
                                 .arg(enabled ? QStringLiteral("#212121") : QStringLiteral("rgba(158,158,158,0.5)")));
        auto *subtitle = new QLabel(cancelled ? entry.cancelledSubtitle : entry.subtitle, button);
        subtitle->setObjectName(QStringLiteral("achatMenuSubtitle"));
        subtitle->setStyleSheet(QStringLiteral("font-size: %1px; color: #757575;").arg(wide ? 12 : 11));
        texts->addWidget(title);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        for (QLabel *label : {glyph, title, subtitle})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        const QString value = QLatin1String(entry.value);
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
    menu->adjustSize();
    QPoint at = m_moreButton ? m_moreButton->mapToGlobal(QPoint(m_moreButton->width() - menu->width(), 50))
                             : mapToGlobal(QPoint(width() - menu->width() - 8, 50));
    menu->move(at);
    menu->show();
}
