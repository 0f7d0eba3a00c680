#include "ui/card_label.h"
#include "vente/checkout/checkout_dialogs.h"

#include "common/app_theme.h"
#include "common/platform_adaptive.h"
#include "core/money/money.h"
#include "platform/log.h"
#include "ui/pictures/customer_avatar.h"
#include "ui/modal_layer.h"
#include "ui/snack_bar.h"
#include "vente/checkout/checkout_customer.h"
#include "vente/checkout/checkout_ui.h"
#include "vente/checkout/counter_checkout.h"
#include "vente/vente.h"
#include "vente/vente_hooks.h"
#include "vente/vente_icons.h"
#include "vente/vente_state.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLabel *title(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setStyleSheet(QStringLiteral("font-size: 19px; font-weight: bold;"));
    return l;
}

QString fallbackIcon(const QString &key)
{
    if (key == QLatin1String("Cash"))
        return QStringLiteral("CFA");
    if (key == QLatin1String("Wave"))
        return QStringLiteral("W");
    if (key == QLatin1String("OrangeMoney"))
        return QStringLiteral("OM");
    if (key == QLatin1String("Carte"))
        return QStringLiteral("CB");
    return QStringLiteral("%");
}

// A mode tile: the mode's image in a pale square (its icon when the image
// is missing) over its label, on the mode's colours.
QPushButton *modeTile(const PaymentSheet::Mode &mode, const QString &objectName, QWidget *parent, bool processing = false)
{
    auto *tile = new QPushButton(parent);
    tile->setObjectName(objectName);
    tile->setCursor(Qt::PointingHandCursor);
    tile->setMinimumHeight(86);
    QList<QColor> colors;
    for (const QString &c : mode.colors)
        colors << QColor(c);
    if (colors.isEmpty())
        colors = AppTheme::primaryColors();
    if (processing)
        for (QColor &c : colors)
            c.setAlphaF(0.7f);
    tile->setStyleSheet(QStringLiteral("QPushButton#%1 { background: %2; border: none; border-radius: 14px; }")
                            .arg(objectName, CheckoutUi::gradientCss(colors)));
    auto *v = new QVBoxLayout(tile);
    v->setContentsMargins(8, 8, 8, 8);
    auto *image = new QLabel(tile);
    image->setObjectName(QStringLiteral("paymentCardImage"));
    image->setFixedSize(40, 40);
    image->setAlignment(Qt::AlignCenter);
    image->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.2); border-radius: 8px; color: white; font-size: 20px;"));
    const QPixmap pixmap(QStringLiteral(":/images/") + mode.image);
    if (processing)
        image->setText(QStringLiteral("…"));
    else if (!pixmap.isNull())
        image->setPixmap(pixmap.scaled(36, 36, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        image->setText(fallbackIcon(mode.key));
    v->addWidget(image, 0, Qt::AlignHCenter);
    auto *label = new QLabel(processing ? QStringLiteral("Traitement...") : mode.label, tile);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: white; font-weight: bold; background: transparent;"));
    v->addWidget(label);
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return tile;
}

void closeLayerOf(QWidget *w)
{
    if (auto *layer = ModalLayer::of(w))
        layer->done();
}

} // namespace

QList<PaymentSheet::Mode> PaymentSheet::modes()
{
    return {
        {QStringLiteral("Cash"), QStringLiteral("cash.jpg"), QStringLiteral("Cash"), {"#43A047", "#388E3C", "#2E7D32"}},
        {QStringLiteral("Wave"), QStringLiteral("wave.png"), QStringLiteral("Wave"), {"#00D9FF", "#0099CC", "#0077AA"}},
        {QStringLiteral("OrangeMoney"), QStringLiteral("omt.png"), QStringLiteral("Orange Money"), {"#FF6600", "#FF8800", "#FF5500"}},
        {QStringLiteral("Carte"), QStringLiteral("visa.png"), QStringLiteral("Carte"), {"#1E3A8A", "#3B82F6", "#2563EB"}},
    };
}

PaymentSheet::PaymentSheet(CounterCheckout &checkout, qint64 grossTotal, qint64 reduction, QWidget *parent)
    : QWidget(parent), m_checkout(checkout)
{
    setObjectName(QStringLiteral("paymentSheet"));
    VenteState *st = checkout.state();
    const bool desktop = checkout.vente() && PlatformAdaptive::isDesktop(checkout.vente());
    if (st) {
        VenteTabData &tab = st->currentTab();
        m_amounts = SaleTotals::sheetAmounts(grossTotal, reduction, tab.contacInfo, st->tvaSwitch, tab.recuController()->text());
        m_processing = tab.isProcessingPayment;
    }
    if (desktop)
        setMaximumWidth(700);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(20, 8, 20, 20);
    v->setSpacing(12);
    auto *handle = new QFrame(this);
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: #BDBDBD; border-radius: 2px;"));
    v->addWidget(handle, 0, Qt::AlignHCenter);
    auto *back = CheckoutUi::button(QStringLiteral("← Retour"), QStringLiteral("sheetBack"), this);
    back->setFlat(true);
    connect(back, &QPushButton::clicked, this, [this] { closeLayerOf(this); });
    v->addWidget(back, 0, Qt::AlignLeft);

    v->addWidget(richLabel(QStringLiteral("<b>Client</b>"), this));
    m_customer = new QWidget(this);
    new QVBoxLayout(m_customer);
    m_customer->layout()->setContentsMargins(0, 0, 0, 0);
    v->addWidget(m_customer);
    rebuildCustomer();

    auto *box = CheckoutUi::gradientBox(QStringLiteral("sheetAmounts"), CheckoutUi::brandGradientCss(), this);
    CheckoutUi::addAmountRow(box, QStringLiteral("Sous-total:"), CheckoutUi::xof(m_amounts.n), QStringLiteral("sheetSousTotal"));
    if (st && st->tvaSwitch)
        CheckoutUi::addAmountRow(box, QStringLiteral("TVA (18%):"), CheckoutUi::xof(m_amounts.v), QStringLiteral("sheetTva"));
    CheckoutUi::addAmountRow(box, QStringLiteral("Montant total:"), CheckoutUi::xof(m_amounts.t), QStringLiteral("sheetTotal"));
    CheckoutUi::addAmountRow(box, QStringLiteral("Montant reçu:"), CheckoutUi::xof(m_amounts.m), QStringLiteral("sheetRecu"));
    auto *line = new QFrame(box);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.5);"));
    box->layout()->addWidget(line);
    QLabel *delta = CheckoutUi::addAmountRow(box, m_amounts.m < m_amounts.t ? QStringLiteral("⚠ Doit:") : QStringLiteral("✓ À rendre:"),
                                             CheckoutUi::xof(m_amounts.delta), QStringLiteral("sheetDelta"), true);
    delta->setStyleSheet(delta->styleSheet()
                         + (m_amounts.m < m_amounts.t ? QStringLiteral("background: #FB8C00; border-radius: 8px; padding: 2px 8px;")
                                                      : QStringLiteral("background: #43A047; border-radius: 8px; padding: 2px 8px;")));
    v->addWidget(box);

    v->addWidget(title(QStringLiteral("Le client a payer par:"), this));
    auto *grid = new QGridLayout;
    grid->setSpacing(12);
    const int columns = desktop ? 4 : 2;
    int i = 0;
    for (const Mode &mode : modes()) {
        QPushButton *card = modeTile(mode, QStringLiteral("paymentCard") + mode.key, this, m_processing);
        connect(card, &QPushButton::clicked, this, [this, key = mode.key] { tapCard(key); });
        m_cards << card;
        grid->addWidget(card, i / columns, i % columns);
        ++i;
    }
    v->addLayout(grid);
}

void PaymentSheet::rebuildCustomer()
{
    while (QLayoutItem *item = m_customer->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    VenteState *st = m_checkout.state();
    if (!st)
        return;
    const ContactInfo info = st->currentTab().contacInfo;
    const QString name = CheckoutCustomer::displayName(info);
    auto *block = new QPushButton(m_customer);
    block->setObjectName(QStringLiteral("sheetCustomer"));
    block->setCursor(Qt::PointingHandCursor);
    block->setMinimumHeight(56);
    block->setIcon(QIcon(CustomerAvatar::pixmap(CheckoutCustomer::avatarValue(info), 40)));
    block->setIconSize(QSize(40, 40));
    block->setText(QStringLiteral("  ") + (name.isEmpty() ? QStringLiteral("Aucun client sélectionné") : name)
                   + QStringLiteral("\n      ")
                   + (info ? QStringLiteral("Appuyez pour changer") : QStringLiteral("Appuyez pour ajouter"))
                   + QStringLiteral("  ›"));
    block->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 6px 12px; border-radius: 12px; background: %1; border: 1px solid %2; }")
                             .arg(info ? QStringLiteral("#FFF8E1") : QStringLiteral("#FAFAFA"),
                                  info ? QStringLiteral("#FFC107") : QStringLiteral("#E0E0E0")));
    connect(block, &QPushButton::clicked, this, [this] {
        VenteHooks::PickerFlags flags;
        flags.pickImmediately = true;
        QPointer<PaymentSheet> self = this;
        VenteHooks::pickCustomer(this, flags, [self](const ContactInfo &result) {
            if (!self || !result || !self->m_checkout.state())
                return;
            self->m_checkout.state()->setContacInfo(result);
            self->m_checkout.state()->requestRedraw();
            self->rebuildCustomer();
        });
    });
    m_customer->layout()->addWidget(block);
}

void PaymentSheet::tapCard(const QString &key)
{
    if (m_processing)
        return;
    VenteState *st = m_checkout.state();
    if (!st || st->isPaymentStarted || st->currentTab().isCreatingVente || st->currentTab().isProcessingPayment)
        return;
    m_processing = true;
    for (QWidget *card : m_cards)
        card->setEnabled(false);
    m_checkout.onPaymentCard(key, m_amounts);
}

namespace CheckoutDialogs {

QWidget *complementContent(CounterCheckout &checkout, qint64 missing, const QString &firstMode, bool desktop)
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("complementDialog"));
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(20, 16, 20, 20);
    v->setSpacing(12);
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->addWidget(title(QStringLiteral("Compléter le paiement"), w));
    titles->addWidget(new QLabel(QStringLiteral("Somme restante"), w));
    header->addLayout(titles, 1);
    auto *close = CheckoutUi::button(QStringLiteral("×"), QStringLiteral("complementClose"), w);
    close->setFixedSize(36, 36);
    close->setMinimumHeight(36);
    QObject::connect(close, &QPushButton::clicked, w, [w] { closeLayerOf(w); });
    header->addWidget(close, 0, Qt::AlignTop);
    v->addLayout(header);

    auto *banner = CheckoutUi::gradientBox(QStringLiteral("complementBanner"), CheckoutUi::brandGradientCss(), w);
    CheckoutUi::addAmountRow(banner, QStringLiteral("Montant restant"), CheckoutUi::xof(missing),
                             QStringLiteral("complementMissing"), true);
    v->addWidget(banner);
    v->addWidget(richLabel(QStringLiteral("<b>Choisir le mode de paiement</b>"), w));

    auto *choices = new QWidget(w);
    auto *grid = new QGridLayout(choices);
    grid->setSpacing(desktop ? 16 : 12);
    auto *progress = new QLabel(QStringLiteral("Création de la vente en cours..."), w);
    progress->setObjectName(QStringLiteral("complementProgress"));
    progress->setAlignment(Qt::AlignCenter);
    progress->setMinimumHeight(120);
    v->addWidget(choices);
    v->addWidget(progress);

    QPointer<QWidget> guard(w);
    auto redraw = [guard, choices, progress, &checkout] {
        if (!guard)
            return;
        VenteState *st = checkout.state();
        const bool creating = st && st->currentTab().isCreatingVente;
        choices->setVisible(!creating);
        progress->setVisible(creating);
    };
    const int columns = desktop ? 3 : 2;
    int i = 0;
    for (const PaymentSheet::Mode &mode : PaymentSheet::modes()) {
        if (mode.key.toLower() == firstMode)
            continue;
        QPushButton *tile = modeTile(mode, QStringLiteral("complementMode") + mode.key, choices);
        QObject::connect(tile, &QPushButton::clicked, w, [&checkout, redraw, name = mode.key, missing, firstMode] {
            VenteState *st = checkout.state();
            if (!st || st->currentTab().isCreatingVente || st->isPaymentStarted)
                return;
            st->isPaymentStarted = true;
            st->currentTab().isCreatingVente = true;
            redraw();
            checkout.createVente(QStringLiteral("1"), firstMode, name, QString::number(missing));
        });
        grid->addWidget(tile, i / columns, i % columns);
        ++i;
    }
    PaymentSheet::Mode reduction{QStringLiteral("Réduction"), QString(), QStringLiteral("Réduction"), {"#FFA726", "#FB8C00", "#EF6C00"}};
    QPushButton *tile = modeTile(reduction, QStringLiteral("complementReduction"), choices);
    qobject_cast<QLabel *>(tile->findChildren<QLabel *>().first())->setText(QStringLiteral("%"));
    QObject::connect(tile, &QPushButton::clicked, w, [&checkout, w, missing, firstMode] {
        VenteState *st = checkout.state();
        if (!st || st->currentTab().isCreatingVente || st->isPaymentStarted)
            return;
        st->isPaymentStarted = true;
        st->currentTab().isCreatingVente = true;
        closeLayerOf(w);
        checkout.createVente(QStringLiteral("1"), firstMode, QStringLiteral("Réduction"), QString::number(missing));
    });
    grid->addWidget(tile, i / columns, i % columns);
    // A refused sale clears the flag elsewhere: show the choices again.
    if (VenteState *st = checkout.state())
        QObject::connect(st, &VenteState::changed, w, redraw);
    redraw();
    return w;
}

QWidget *reductionContent(CounterCheckout &checkout, qint64 total)
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("reductionDialog"));
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(20, 16, 20, 16);
    v->addWidget(title(QStringLiteral("% Ajouter une réduction"), w));
    v->addWidget(new QLabel(QStringLiteral("Montant total: ") + CheckoutUi::xof(total), w));
    v->addWidget(new QLabel(QStringLiteral("Montant de la réduction (XOF)"), w));
    auto *field = new QLineEdit(w);
    field->setObjectName(QStringLiteral("reductionField"));
    field->setPlaceholderText(QStringLiteral("0"));
    if (VenteState *st = checkout.state(); st && st->currentTab().reductionAmount.value_or(0) >= 1)
        field->setText(QString::number(*st->currentTab().reductionAmount));
    v->addWidget(field);
    auto *error = new QLabel(w);
    error->setObjectName(QStringLiteral("reductionError"));
    error->setStyleSheet(QStringLiteral("color: #D32F2F;"));
    error->hide();
    v->addWidget(error);
    auto *buttons = new QHBoxLayout;
    auto *cancel = CheckoutUi::button(QStringLiteral("Annuler"), QStringLiteral("reductionCancel"), w);
    auto *apply = CheckoutUi::button(QStringLiteral("Appliquer"), QStringLiteral("reductionApply"), w);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    v->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, w, [w] { closeLayerOf(w); });
    QObject::connect(apply, &QPushButton::clicked, w, [&checkout, w, field, error, total] {
        const QString message = SaleTotals::validateReduction(field->text(), total);
        error->setText(message);
        error->setVisible(!message.isEmpty());
        if (!message.isEmpty())
            return;
        VenteState *st = checkout.state();
        const qint64 amount = Money::readTyped(field->text(), Money::Typed::ZeroAllowed).value_or(0);
        if (st) {
            st->currentTab().reductionAmount = amount;
            st->requestRedraw();
        }
        QWidget *context = checkout.vente();
        closeLayerOf(w);
        if (context)
            showSnackBar(context, QStringLiteral("Réduction de ") + CheckoutUi::xof(amount) + QStringLiteral(" appliquée"),
                         SnackBar::Kind::Warning, 2000);
    });
    return w;
}

QWidget *customerRequiredContent(std::function<void(const QString &choice)> chosen)
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("customerRequiredDialog"));
    w->setMaximumWidth(500);
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(24, 20, 24, 20);
    auto *icon = new QLabel(w);
    icon->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::PersonAdd, 30, QColor("#FFA000")));
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("background: #FFF8E1; border-radius: 30px; font-size: 22px;"));
    icon->setFixedSize(60, 60);
    v->addWidget(icon, 0, Qt::AlignHCenter);
    auto *t = title(QStringLiteral("Client requis"), w);
    t->setAlignment(Qt::AlignCenter);
    v->addWidget(t);
    auto *text = new QLabel(QStringLiteral("Veuillez ajouter un client avant de continuer."), w);
    text->setAlignment(Qt::AlignCenter);
    v->addWidget(text);
    auto *row = new QHBoxLayout;
    auto *close = CheckoutUi::button(QStringLiteral("Fermer"), QStringLiteral("customerRequiredClose"), w);
    auto *credit = CheckoutUi::button(QStringLiteral("Crédit"), QStringLiteral("customerRequiredCredit"), w);
    credit->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 12px; font-weight: bold; }")
                              .arg(CheckoutUi::brandGradientCss()));
    row->addWidget(close);
    row->addWidget(credit);
    v->addLayout(row);
    auto *slate = CheckoutUi::button(QStringLiteral("Ardoise"), QStringLiteral("customerRequiredArdoise"), w);
    slate->setStyleSheet(QStringLiteral("QPushButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #8E24AA, stop:1 #5E35B1); color: white; border-radius: 12px; font-weight: bold; }"));
    v->addWidget(slate);
    QObject::connect(close, &QPushButton::clicked, w, [w] { closeLayerOf(w); });
    QObject::connect(credit, &QPushButton::clicked, w, [w, chosen] {
        closeLayerOf(w);
        chosen(QStringLiteral("Crédit"));
    });
    QObject::connect(slate, &QPushButton::clicked, w, [w, chosen] {
        closeLayerOf(w);
        chosen(QStringLiteral("Ardoise"));
    });
    return w;
}

QPushButton *paymentModeTile(const PaymentSheet::Mode &mode, const QString &objectName, QWidget *parent, bool processing)
{
    return modeTile(mode, objectName, parent, processing);
}

} // namespace CheckoutDialogs
