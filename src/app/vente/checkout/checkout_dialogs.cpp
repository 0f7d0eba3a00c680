/*
 * Builds the counter's payment sheet and the contents of the dialogs around it: paying a missing
 * amount, entering a reduction, asking for a customer, setting a credit's due date and selling
 * from another location. The sheet takes its amounts and customer from the current tab through
 * CounterCheckout and hands the tapped mode back to it. The dialog functions return parentless
 * widgets, which close through the ModalLayer found around them; their results go to the tab, to
 * createVente or to a callback. Flags on the state and the tab keep a second tap from starting
 * another sale while one is being created.
 */
#include "ui/card_label.h"
#include "vente/checkout/checkout_dialogs.h"

#include "money/payment_modes.h"

#include "core/money/money.h"
#include "platform/log.h"
#include "services/sale/checkout_customer.h"
#include "ui/app_theme.h"
#include "ui/counter/vente_icons.h"
#include "ui/date_picker.h"
#include "ui/forms/form_keys.h"
#include "ui/modal_layer.h"
#include "ui/pictures/customer_avatar.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "vente/checkout/checkout_ui.h"
#include "vente/checkout/counter_checkout.h"
#include "vente/vente.h"
#include "vente/vente_hooks.h"
#include "vente/vente_state.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

namespace {

QLabel *title(const QString &text, QWidget *parent)
{
    return Style::label(text, Style::Tone::Text, 19, Style::Weight::Bold, parent);
}

// An unknown key gets the initials of the Other mode, so the pointer from ofKey is never followed
// when null.
QString fallbackIcon(const QString &key)
{
    const PaymentModes::Mode *mode = PaymentModes::ofKey(key);
    return (mode ? *mode : PaymentModes::of(PaymentModes::Id::Other)).initialsText();
}

// A mode tile: the mode's image in a pale square (its icon when the image
// is missing) over its label, on the mode's colours.
QPushButton *modeTile(const PaymentSheet::Mode &mode, const QString &objectName, QWidget *parent, bool processing = false)
{
    auto *tile = new QPushButton(parent);
    tile->setObjectName(objectName);
    tile->setCursor(Qt::PointingHandCursor);
    tile->setMinimumHeight(86);
    const QColor white = AppTheme::color(ColorRole::OnPrimary);
    // The brand's colour, deepened where white would not read on it (Wave's cyan).
    const QColor fill = AppTheme::readableOn(mode.color.isValid() ? mode.color : AppTheme::primaryColor(), white, 3.0);
    // Processing only dims the tile and changes its texts; the button itself stays enabled.
    // Refusing the click is left to the handler, as tapCard does with m_processing.
    Style::setColors(tile, white, processing ? AppTheme::withAlpha(fill, 0.7) : fill, 14);
    auto *v = new QVBoxLayout(tile);
    v->setContentsMargins(8, 8, 8, 8);
    auto *image = new QLabel(tile);
    image->setObjectName(QStringLiteral("paymentCardImage"));
    image->setFixedSize(40, 40);
    image->setAlignment(Qt::AlignCenter);
    Style::setColors(image, white, AppTheme::withAlpha(white, 0.2), 8);
    Style::setFont(image, 20);
    // QPixmap reports a missing or unreadable image as null instead of failing, which is what
    // selects the fallback initials below. While processing, the "…" wins even when the image
    // loaded.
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
    Style::setFont(label, 0, Style::Weight::Bold);
    v->addWidget(label);
    // The image and the caption cover much of the button, so both let the pointer through and a
    // click on either one counts as a click on the tile.
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return tile;
}

// Does nothing when the widget sits in no layer, so the same content can be built and clicked
// outside a ModalLayer.
void closeLayerOf(QWidget *w)
{
    if (auto *layer = ModalLayer::of(w))
        layer->done();
}

// The icon, title and text on top of a warning dialog; its buttons follow in
// the layout returned.
QVBoxLayout *warningHead(QWidget *w, VenteIcons::Icon glyph, const QString &heading, const QString &message)
{
    w->setMaximumWidth(500);
    // Installs itself as the layout of w, so w must not have one yet. Callers add their button
    // rows to this same layout, below the text.
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(24, 20, 24, 20);
    auto *icon = new QLabel(w);
    icon->setPixmap(VenteIcons::pixmap(glyph, 30, AppTheme::color(ColorRole::Warning)));
    icon->setAlignment(Qt::AlignCenter);
    Style::setSurface(icon, Style::Surface::Warning);
    Style::setCorners(icon, 30);
    // A corner radius of 30 on a 60 by 60 square makes a full circle; change the two together.
    icon->setFixedSize(60, 60);
    v->addWidget(icon, 0, Qt::AlignHCenter);
    auto *t = title(heading, w);
    t->setAlignment(Qt::AlignCenter);
    v->addWidget(t);
    auto *text = new QLabel(message, w);
    text->setObjectName(QStringLiteral("warningText"));
    text->setAlignment(Qt::AlignCenter);
    v->addWidget(text);
    return v;
}

} // namespace

QList<PaymentSheet::Mode> PaymentSheet::modes()
{
    QList<Mode> out;
    // The order of counterModes is the order of the tiles, in the sheet as in the complement
    // dialog. A card colour of 0 becomes an invalid QColor, which modeTile replaces with the
    // primary colour.
    for (const PaymentModes::Mode &m : PaymentModes::counterModes())
        out.append({m.keyText(), m.pictureText(), m.nameText(),
                    m.cardColour() ? QColor::fromRgba(m.cardColour()) : QColor(), m.id});
    return out;
}

// Builds the sheet from top to bottom: customer block, amounts, then one tile per mode. Without a
// state it still builds, with the default amounts and an empty customer block, and tapCard then
// refuses every tap.
PaymentSheet::PaymentSheet(CounterCheckout &checkout, qint64 grossTotal, qint64 reduction, QWidget *parent)
    : QWidget(parent), m_checkout(checkout)
{
    setObjectName(QStringLiteral("paymentSheet"));
    VenteState *st = checkout.state();
    // Without a vente widget there is nothing to measure, so the narrow layout is used: two
    // columns and no maximum width.
    const bool desktop = checkout.vente() && PlatformAdaptive::isDesktop(checkout.vente());
    if (st) {
        VenteTabData &tab = st->currentTab();
        // The amounts are computed here, when the sheet is built, from the received text as it
        // stands at that moment. The rows below show them and tapCard passes the same m_amounts to
        // the checkout, so what is paid matches what was displayed.
        m_amounts = SaleTotals::sheetAmounts(grossTotal, reduction, tab.contacInfo, st->tvaSwitch(),
                                             tab.recuController()->text());
        // A sheet opened while the tab is already processing a payment starts locked: its tiles
        // show "Traitement..." and tapCard returns at once.
        m_processing = tab.isProcessingPayment;
    }
    if (desktop)
        setMaximumWidth(700);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(20, 8, 20, 20);
    v->setSpacing(12);
    auto *handle = new QFrame(this);
    handle->setFixedSize(40, 4);
    Style::setColors(handle, {}, AppTheme::color(ColorRole::Border), 2);
    v->addWidget(handle, 0, Qt::AlignHCenter);
    auto *back = CheckoutUi::button(QStringLiteral("← Retour"), QStringLiteral("sheetBack"), this);
    Style::setButton(back, Style::Button::Text);
    connect(back, &QPushButton::clicked, this, [this] { closeLayerOf(this); });
    v->addWidget(back, 0, Qt::AlignLeft);

    v->addWidget(richLabel(QStringLiteral("<b>Client</b>"), this));
    m_customer = new QWidget(this);
    // The layout attaches itself to m_customer, which is why it is reached through
    // m_customer->layout() from here on. It must exist before rebuildCustomer runs, since that
    // method empties and refills it.
    new QVBoxLayout(m_customer);
    m_customer->layout()->setContentsMargins(0, 0, 0, 0);
    v->addWidget(m_customer);
    rebuildCustomer();

    auto *box = CheckoutUi::brandBox(QStringLiteral("sheetAmounts"), this);
    CheckoutUi::addAmountRow(box, QStringLiteral("Sous-total:"), CheckoutUi::xof(m_amounts.n), QStringLiteral("sheetSousTotal"));
    if (st && st->tvaSwitch())
        CheckoutUi::addAmountRow(box, Money::vatLabel() + QLatin1Char(':'), CheckoutUi::xof(m_amounts.v), QStringLiteral("sheetTva"));
    CheckoutUi::addAmountRow(box, QStringLiteral("Montant total:"), CheckoutUi::xof(m_amounts.t), QStringLiteral("sheetTotal"));
    CheckoutUi::addAmountRow(box, QStringLiteral("Montant reçu:"), CheckoutUi::xof(m_amounts.m), QStringLiteral("sheetRecu"));
    auto *line = new QFrame(box);
    line->setFixedHeight(1);
    Style::setColors(line, {}, AppTheme::withAlpha(AppTheme::color(ColorRole::OnPrimary), 0.5), 0);
    box->layout()->addWidget(line);
    // Only a received amount strictly below the total counts as owing. With a total of 10000,
    // receiving 6000 gives "⚠ Doit:" on orange, while exactly 10000 gives "✓ À rendre:" on green.
    // The colour test below repeats this comparison and has to stay in step with it.
    QLabel *delta = CheckoutUi::addAmountRow(box, m_amounts.m < m_amounts.t ? QStringLiteral("⚠ Doit:") : QStringLiteral("✓ À rendre:"),
                                             CheckoutUi::xof(m_amounts.delta), QStringLiteral("sheetDelta"), true);
    // White on orange when the customer owes, on green when change is due.
    delta->setContentsMargins(8, 2, 8, 2);
    Style::setColors(delta, AppTheme::color(ColorRole::OnPrimary),
                     m_amounts.m < m_amounts.t ? AppTheme::hue(Hue::Orange, 600) : AppTheme::hue(Hue::Green, 600), 8);
    v->addWidget(box);

    v->addWidget(title(QStringLiteral("Le client a payé par:"), this));
    auto *grid = new QGridLayout;
    grid->setSpacing(12);
    const int columns = desktop ? 4 : 2;
    int i = 0;
    for (const Mode &mode : modes()) {
        QPushButton *card = modeTile(mode, QStringLiteral("paymentCard") + mode.key, this, m_processing);
        // The id is copied into the handler because mode refers to an element of the temporary
        // list from modes(), which is gone once the loop ends.
        connect(card, &QPushButton::clicked, this, [this, id = mode.id] { tapCard(id); });
        m_cards << card;
        // Fills the grid row by row. The sixth tile (i = 5) lands in row 1, column 1 with four
        // columns, and in row 2, column 1 with two.
        grid->addWidget(card, i / columns, i % columns);
        ++i;
    }
    v->addLayout(grid);

    // The sheet opens on the first mode: Enter pays with it, Tab walks the
    // others; "Retour" comes after them.
    FormKeys::Setup keys;
    for (QWidget *card : std::as_const(m_cards))
        keys.fields << card;
    keys.after = {back};
    FormKeys::install(this, keys);
}

// Empties the customer block and builds it again from the current tab. It runs once from the
// constructor and again after a customer has been picked, so it must cope with both an empty and a
// filled layout.
void PaymentSheet::rebuildCustomer()
{
    // takeAt only detaches the layout item: the item and the widget it holds are separate objects,
    // and both have to be deleted. Leaving out the widget would keep the old button on screen
    // under the new one.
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
    // A chosen customer on the warm panel, none on the quiet one.
    if (info) {
        // The presence of a customer, not of a name, decides the panel and the "changer" or
        // "ajouter" hint.
        Style::setSurface(block, Style::Surface::Warning);
        Style::setTone(block, Style::Tone::Text);
    } else {
        Style::setButton(block, Style::Button::Subtle);
    }
    Style::setShape(block, 12, 6, 12);
    connect(block, &QPushButton::clicked, this, [this] {
        VenteHooks::PickerFlags flags;
        flags.pickImmediately = true;
        // The picker answers through a callback, by which time the sheet may have been destroyed.
        // The QPointer then reads null and the answer is dropped before any member is touched.
        QPointer<PaymentSheet> self = this;
        VenteHooks::pickCustomer(this, flags, [self](const ContactInfo &result) {
            if (!self || !result || !self->m_checkout.state())
                return;
            // The customer goes into the state first, because rebuildCustomer reads it back from
            // there. An empty result has already returned above, so leaving the picker without a
            // choice keeps the current customer.
            self->m_checkout.state()->setContacInfo(result);
            self->m_checkout.state()->requestRedraw();
            self->rebuildCustomer();
        });
    });
    m_customer->layout()->addWidget(block);
}

// Hands the chosen mode to the checkout, at most once per sheet: m_processing is set before the
// call and this method does not clear it. The state is checked as well, since a payment may have
// been started from elsewhere, such as a tile of the complement dialog.
void PaymentSheet::tapCard(PaymentModes::Id mode)
{
    if (m_processing)
        return;
    VenteState *st = m_checkout.state();
    if (!st || st->isPaymentStarted() || st->currentTab().isCreatingVente || st->currentTab().isProcessingPayment)
        return;
    // The lock and the disabled cards come before onPaymentCard, so a tap arriving while that call
    // runs cannot start a second payment.
    m_processing = true;
    for (QWidget *card : m_cards)
        card->setEnabled(false);
    m_checkout.onPaymentCard(mode, m_amounts);
}

namespace CheckoutDialogs {

// Offers the ways to settle the missing amount: a second payment mode or a reduction. The click
// handlers keep a reference to checkout, so it must outlive the returned widget.
QWidget *complementContent(CounterCheckout &checkout, qint64 missing, PaymentModes::Id firstMode, bool desktop)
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
    Style::setButton(close, Style::Button::Subtle);
    Style::setShape(close, 18, 0, 0);
    close->setFixedSize(36, 36);
    close->setMinimumHeight(36);
    QObject::connect(close, &QPushButton::clicked, w, [w] { closeLayerOf(w); });
    header->addWidget(close, 0, Qt::AlignTop);
    v->addLayout(header);

    auto *banner = CheckoutUi::brandBox(QStringLiteral("complementBanner"), w);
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
    // Swaps the tiles for the progress text while the tab is creating a sale, and back again once
    // the flag is cleared. Both widgets stay in the layout and only their visibility changes, so
    // the choices need no rebuilding after a refusal.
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
        // The mode already used for the first part is not offered for the rest. Skipping it before
        // i is incremented leaves no hole in the grid.
        if (mode.id == firstMode)
            continue;
        QPushButton *tile = modeTile(mode, QStringLiteral("complementMode") + mode.key, choices);
        QObject::connect(tile, &QPushButton::clicked, w, [&checkout, redraw, second = mode.id, missing, firstMode] {
            VenteState *st = checkout.state();
            if (!st || st->currentTab().isCreatingVente || st->isPaymentStarted())
                return;
            // Both flags go up before createVente. They make the check above refuse a second
            // click, on this tile or another, and they also block tapCard on the sheet. The redraw
            // in between shows the progress text before the sale is started.
            st->currentTab().isCreatingVente = true;
            st->setPaymentStarted(true);
            redraw();
            // With 10000 due and 6000 received, missing is 4000: firstMode stands for the part
            // already given and second for the remaining 4000.
            checkout.createVente(CounterPayment::split(firstMode, second, missing));
        });
        grid->addWidget(tile, i / columns, i % columns);
        ++i;
    }
    // The reduction is not a payment mode, so this entry is made by hand to borrow the look of
    // modeTile. Its id is never read: the click goes to CounterPayment::reduced, which takes only
    // firstMode and the missing amount.
    PaymentSheet::Mode reduction{QStringLiteral("Réduction"), QString(), QStringLiteral("Réduction"), AppTheme::hue(Hue::Orange, 600)};
    QPushButton *tile = modeTile(reduction, QStringLiteral("complementReduction"), choices);
    // The first QLabel child is the picture square, because modeTile creates it before the
    // caption. Creating them in the other order would put the "%" in place of the word
    // "Réduction".
    qobject_cast<QLabel *>(tile->findChildren<QLabel *>().first())->setText(QStringLiteral("%"));
    QObject::connect(tile, &QPushButton::clicked, w, [&checkout, w, missing, firstMode] {
        VenteState *st = checkout.state();
        if (!st || st->currentTab().isCreatingVente || st->isPaymentStarted())
            return;
        st->currentTab().isCreatingVente = true;
        st->setPaymentStarted(true);
        // Unlike a second mode, a reduction closes the dialog before the sale is created, so no
        // progress text is shown for it.
        closeLayerOf(w);
        checkout.createVente(CounterPayment::reduced(firstMode, missing));
    });
    // After the loop i is the next free cell, so the reduction always comes last. After five mode
    // tiles on three columns it takes row 1, column 2.
    grid->addWidget(tile, i / columns, i % columns);
    // A refused sale clears the flag elsewhere: show the choices again.
    if (VenteState *st = checkout.state())
        QObject::connect(st, &VenteState::changed, w, redraw);
    // Sets the first visibility; until this call neither widget has been hidden. A dialog opened
    // during a creation thus starts on the progress text.
    redraw();
    return w;
}

// Edits the reduction of the current tab. The text is checked against total when "Appliquer" is
// clicked, not while typing, and the tab stays untouched until the check passes. As in
// complementContent, checkout is kept by reference and must outlive the widget.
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
    // A reduction that is absent or 0 leaves the field empty with its "0" placeholder, so the user
    // can type without erasing anything first.
    if (VenteState *st = checkout.state(); st && st->currentTab().reductionAmount.value_or(0) >= 1)
        field->setText(QString::number(*st->currentTab().reductionAmount));
    v->addWidget(field);
    auto *error = Style::label(QString(), Style::Tone::Error, 14, Style::Weight::Normal, w);
    error->setObjectName(QStringLiteral("reductionError"));
    error->hide();
    v->addWidget(error);
    auto *buttons = new QHBoxLayout;
    auto *cancel = CheckoutUi::button(QStringLiteral("Annuler"), QStringLiteral("reductionCancel"), w);
    auto *apply = CheckoutUi::button(QStringLiteral("Appliquer"), QStringLiteral("reductionApply"), w);
    Style::setButton(cancel, Style::Button::Text);
    Style::setButton(apply, Style::Button::Primary);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    v->addLayout(buttons);
    FormKeys::Setup keys;
    keys.fields = {field};
    keys.action = apply;
    keys.after = {cancel};
    FormKeys::install(w, keys);
    QObject::connect(cancel, &QPushButton::clicked, w, [w] { closeLayerOf(w); });
    QObject::connect(apply, &QPushButton::clicked, w, [&checkout, w, field, error, total] {
        // An empty message means the amount is accepted. Otherwise the dialog stays open with the
        // message under the field, and a later valid attempt hides it again.
        const QString message = SaleTotals::validateReduction(field->text(), total);
        error->setText(message);
        error->setVisible(!message.isEmpty());
        if (!message.isEmpty())
            return;
        VenteState *st = checkout.state();
        const qint64 amount = Money::readTyped(field->text(), Money::Typed::ZeroAllowed).value_or(0);
        if (st) {
            // Stored before the redraw is requested, so that the redraw finds the new reduction in
            // the tab.
            st->currentTab().reductionAmount = amount;
            st->requestRedraw();
        }
        // The snack bar is shown on the vente widget because this dialog is being closed. Without
        // that widget, the reduction is applied with no message.
        QWidget *context = checkout.vente();
        closeLayerOf(w);
        if (context)
            showSnackBar(context, QStringLiteral("Réduction de ") + CheckoutUi::xof(amount) + QStringLiteral(" appliquée"),
                         SnackBar::Kind::Warning, 2000);
    });
    return w;
}

// Reports the way out the user picked through chosen, as the exact text "Crédit" or "Ardoise"; the
// caller has to compare against these same strings. "Fermer" closes without calling it. The
// function must not be empty, since calling an empty std::function throws.
QWidget *customerRequiredContent(std::function<void(const QString &choice)> chosen)
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("customerRequiredDialog"));
    QVBoxLayout *v = warningHead(w, VenteIcons::Icon::PersonAdd, QStringLiteral("Client requis"),
                                 QStringLiteral("Veuillez ajouter un client avant de continuer."));
    auto *row = new QHBoxLayout;
    auto *close = CheckoutUi::button(QStringLiteral("Fermer"), QStringLiteral("customerRequiredClose"), w);
    auto *credit = CheckoutUi::button(QStringLiteral("Crédit"), QStringLiteral("customerRequiredCredit"), w);
    Style::setButton(close, Style::Button::Subtle);
    Style::setButton(credit, Style::Button::Brand);
    row->addWidget(close);
    row->addWidget(credit);
    v->addLayout(row);
    auto *slate = CheckoutUi::button(QStringLiteral("Ardoise"), QStringLiteral("customerRequiredArdoise"), w);
    Style::setColors(slate, AppTheme::color(ColorRole::OnPrimary), AppTheme::brandColor(BrandMark::Ardoise), 12);
    Style::setFont(slate, 0, Style::Weight::Bold);
    v->addWidget(slate);
    QObject::connect(close, &QPushButton::clicked, w, [w] { closeLayerOf(w); });
    QObject::connect(credit, &QPushButton::clicked, w, [w, chosen] {
        // The layer is closed before the callback runs, so a dialog opened by the callback does
        // not get closed in place of this one.
        closeLayerOf(w);
        chosen(QStringLiteral("Crédit"));
    });
    QObject::connect(slate, &QPushButton::clicked, w, [w, chosen] {
        closeLayerOf(w);
        chosen(QStringLiteral("Ardoise"));
    });
    return w;
}

// Proposes end as the due date and lets the user move it between start and 3650 days later, a
// little under ten calendar years because of leap days. Only the confirm button calls confirmed;
// cancelling reports nothing.
QWidget *creditDueDateContent(const QDate &start, const QDate &end, std::function<void(const QDate &end)> confirmed)
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("creditDueDateDialog"));
    QVBoxLayout *v = warningHead(w, VenteIcons::Icon::Info, QStringLiteral("Échéance du crédit"),
                                 QStringLiteral("Le client paiera au plus tard le :"));
    // The picker's callback writes this date, while the date button and the confirm button read
    // it. Each lambda holds its own copy of its captures, so a plain QDate would leave confirm
    // with the initial date; the shared pointer gives them all one value.
    auto chosen = std::make_shared<QDate>(end);
    auto *date = CheckoutUi::button(CheckoutCustomer::formatDueDate(end), QStringLiteral("creditDueDate"), w);
    date->setToolTip(QStringLiteral("Changer la date d'échéance"));
    Style::setButton(date, Style::Button::Subtle);
    v->addWidget(date);
    auto *row = new QHBoxLayout;
    auto *cancel = CheckoutUi::button(QStringLiteral("Annuler"), QStringLiteral("creditDueCancel"), w);
    auto *confirm = CheckoutUi::button(QStringLiteral("Enregistrer le crédit"), QStringLiteral("creditDueConfirm"), w);
    Style::setButton(cancel, Style::Button::Subtle);
    Style::setButton(confirm, Style::Button::Brand);
    row->addWidget(cancel);
    row->addWidget(confirm);
    v->addLayout(row);
    QPointer<QPushButton> dateButton(date);
    QObject::connect(date, &QPushButton::clicked, w, [w, start, chosen, dateButton] {
        // Starts from the last chosen date, not from end, so reopening the picker continues where
        // the user left off. Leaving it without a day keeps the date, and an answer that comes
        // after the button is gone is ignored.
        DatePicker::pick(w, *chosen, start, start.addDays(3650), [chosen, dateButton](const std::optional<QDate> &day) {
            if (!day || !dateButton)
                return;
            *chosen = *day;
            dateButton->setText(CheckoutCustomer::formatDueDate(*day));
        }, QStringLiteral("Date d'échéance"));
    });
    QObject::connect(cancel, &QPushButton::clicked, w, [w] { closeLayerOf(w); });
    QObject::connect(confirm, &QPushButton::clicked, w, [w, chosen, confirmed] {
        // The day is read out before the layer closes, and confirmed runs last.
        const QDate day = *chosen;
        closeLayerOf(w);
        confirmed(day);
    });
    FormKeys::Setup keys;
    keys.fields = {date};
    keys.action = confirm;
    keys.after = {cancel};
    keys.first = confirm;
    FormKeys::install(w, keys);
    return w;
}

// Tells that stock is short and offers to sell from the location named offeredName. Only that
// button calls sellThere, which must hold a function; "Annuler" just closes.
QWidget *locationShortageContent(const QString &text, const QString &offeredName, std::function<void()> sellThere)
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("locationShortageDialog"));
    QVBoxLayout *v = warningHead(w, VenteIcons::Icon::Inventory, QStringLiteral("Stock insuffisant"), text);
    // Finds the label that warningHead made, by the name it gave it. If that name changes there,
    // this block is skipped silently and the text keeps the old name and does not wrap. Wrapping
    // is needed because the text comes from the caller and can exceed the 500 pixel limit.
    if (auto *body = w->findChild<QLabel *>(QStringLiteral("warningText"))) {
        body->setObjectName(QStringLiteral("locationShortageText"));
        body->setWordWrap(true);
    }
    auto *row = new QHBoxLayout;
    auto *cancel = CheckoutUi::button(QStringLiteral("Annuler"), QStringLiteral("locationShortageCancel"), w);
    auto *there = CheckoutUi::button(QStringLiteral("Vendre depuis « %1 »").arg(offeredName),
                                     QStringLiteral("locationShortageSellThere"), w);
    Style::setButton(cancel, Style::Button::Subtle);
    Style::setButton(there, Style::Button::Brand);
    row->addWidget(cancel);
    row->addWidget(there);
    v->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, w, [w] { closeLayerOf(w); });
    QObject::connect(there, &QPushButton::clicked, w, [w, sellThere] {
        // Closes first, as in the customer dialog, so that sellThere runs with this layer already
        // told to close.
        closeLayerOf(w);
        sellThere();
    });
    return w;
}

// Gives code outside this unit the same tile as the sheet, since modeTile is local to it. The
// caller connects the click itself and must ignore it while processing, as the tile remains
// clickable.
QPushButton *paymentModeTile(const PaymentSheet::Mode &mode, const QString &objectName, QWidget *parent, bool processing)
{
    return modeTile(mode, objectName, parent, processing);
}

} // namespace CheckoutDialogs
