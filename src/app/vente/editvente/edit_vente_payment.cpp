// The payment side of the sale editor: the cart panel and its narrow
// counterpart, the payment-mode sheet, the complement dialog, "Client
// requis", the add-products dialog and the price dialog.
#include "vente/editvente/edit_vente.h"

#include "common/dazoz_format.h"
#include "core/money/money.h"
#include "money/payment_modes.h"
#include "services/sale/cart_line.h"
#include "services/sale/checkout_customer.h"
#include "ui/app_theme.h"
#include "ui/counter/vente_icons.h"
#include "ui/counter/vente_widgets.h"
#include "ui/forms/one_field_dialog.h"
#include "ui/modal_layer.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "ui/virtual_card_grid.h"
#include "vente/checkout/checkout_dialogs.h"
#include "vente/checkout/checkout_ui.h"
#include "vente/vente_hooks.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <memory>

namespace {

// The object name is set only when one is given, so plain captions stay unnamed while the labels
// that carry a value can be found by name.
QLabel *editPayLabel(const QString &text, Style::Tone tone, int pixelSize, Style::Weight weight, QWidget *parent,
                     const QString &name = {})
{
    QLabel *l = Style::label(text, tone, pixelSize, weight, parent);
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

QString editPayXof(qint64 amount)
{
    DazozFormat format;
    return format(amount) + QStringLiteral(" XOF");
}

// The customer's name as the panels show it.
QString editPayCustomerName(const ContactInfo &info)
{
    // No customer and a customer without a usable name both give an empty string, so a caller that
    // must tell them apart has to test the ContactInfo itself, as buildCustomerBlock does.
    if (!info)
        return QString();
    const QVariantList &list = *info;
    const int n = int(list.size());
    // The slots are tried in a fixed order: slot 4 when slots 0 and 4 are both filled, then the
    // first item of slot 1 when that slot is a list, then slot 2. The size is tested before each
    // at(), which must not be called past the end of the list.
    if (n > 4 && !CheckoutCustomer::isNullSlot(list.at(0)) && !CheckoutCustomer::isNullSlot(list.at(4)))
        return CheckoutCustomer::textOf(list.at(4));
    // A list in slot 1 settles the answer even when it is empty: slot 2 is not tried after it.
    if (n > 1 && CheckoutCustomer::isList(list.at(1))) {
        const QVariantList inner = list.at(1).toList();
        return inner.isEmpty() ? QString() : CheckoutCustomer::textOf(inner.at(0));
    }
    if (n > 2 && !CheckoutCustomer::isNullSlot(list.at(2)))
        return CheckoutCustomer::textOf(list.at(2)) + QLatin1Char(' ');
    return QString();
}

QPushButton *editPayButton(const QString &text, const QString &name, Style::Button kind, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(46);
    Style::setButton(b, kind);
    return b;
}

// The row of the add-products dialog, chosen or not: a tinted card with an
// accent outline and a filled mark when chosen.
void editPayStyleRow(TintFrame *frame, QLabel *mark, bool on)
{
    // Each property is set for both states, so the same call turns a row on and back off with
    // nothing left over from the previous look. The add-products dialog relies on this to restyle
    // a row in place after a tap.
    mark->setText(on ? QStringLiteral("✓") : QString());
    Style::setSurface(mark, on ? Style::Surface::Brand : Style::Surface::Subtle);
    Style::setCorners(mark, 12);
    Style::setTone(mark, Style::Tone::OnPrimary);
    Style::setSurface(frame, on ? Style::Surface::Tinted : Style::Surface::Card);
    frame->setBorder(on ? Tint(ColorRole::Accent) : Tint(), 1.0, 2);
}

} // namespace

// ---- Panels ------------------------------------------------------------------

QWidget *EditVente::buildPaymentSection(bool desktop)
{
    const int n = int(m_state->selected.size());
    // Created without a parent, unlike the blocks built below it, so the caller must put the
    // returned section into a layout or give it a parent.
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("payment_section_editvente_%1").arg(n));
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // The brand header and the cart list belong to the desktop form. The narrow form skips both
    // and starts at the customer block, so a change made in this branch does not reach it.
    if (desktop) {
        auto *header = new QWidget(w);
        Style::setSurface(header, Style::Surface::Brand);
        auto *hl = new QHBoxLayout(header);
        hl->setContentsMargins(16, 12, 16, 12);
        auto *icon = new QLabel(header);
        icon->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::Cart, 22, AppTheme::color(ColorRole::OnPrimary)));
        hl->addWidget(icon);
        hl->addWidget(editPayLabel(n == 0 ? QStringLiteral("Panier (Vide)") : QStringLiteral("Panier (%1)").arg(n),
                                   Style::Tone::OnPrimary, 17, Style::Weight::Bold, header, QStringLiteral("cartHeaderTitle")));
        hl->addStretch();
        v->addWidget(header);

        // The keys go into the names of the cart widgets: two lines keyed "7" and "12" give
        // cart_list_editvente_2_7_12. The name therefore changes when a line is added, removed or
        // moved, but not when its price changes.
        QStringList keys;
        for (const Json &line : m_state->selected)
            keys << CartLine::keyText(line);
        auto *cart = new QWidget(w);
        cart->setObjectName(QStringLiteral("cart_list_editvente_%1_%2").arg(n).arg(keys.join(QLatin1Char('_'))));
        auto *cv = new QVBoxLayout(cart);
        cv->setContentsMargins(0, 0, 0, 0);
        if (n == 0) {
            auto *empty = new QWidget(cart);
            auto *ev = new QVBoxLayout(empty);
            auto *icon2 = new QLabel(empty);
            icon2->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::CartEmpty, 48, AppTheme::color(ColorRole::HintText)));
            ev->addWidget(icon2, 0, Qt::AlignHCenter);
            ev->addWidget(editPayLabel(QStringLiteral("Aucun produit sélectionné"), Style::Tone::Secondary, 14, Style::Weight::Normal,
                                       empty, QStringLiteral("cartEmptyText")),
                          0, Qt::AlignHCenter);
            cv->addWidget(empty);
        } else {
            cv->addWidget(buildCartList(
                QStringLiteral("cart_listview_editvente_%1_%2").arg(n).arg(keys.join(QLatin1Char('_'))), true, cart));
        }
        // The stretch of 1 gives the spare height to the cart, which keeps the payment area and
        // the buttons at their own height below it.
        v->addWidget(cart, 1);
    }

    auto *pay = new QWidget(w);
    pay->setObjectName(QStringLiteral("paymentArea"));
    auto *pv = new QVBoxLayout(pay);
    pv->setContentsMargins(16, 12, 16, 12);
    pv->setSpacing(10);
    pv->addWidget(buildCustomerBlock(pay));
    pv->addWidget(buildAmountsCard(pay));
    pv->addWidget(buildRecuBlock(pay));
    v->addWidget(pay);
    v->addWidget(buildActions(w));
    return w;
}

QWidget *EditVente::buildCustomerBlock(QWidget *parent)
{
    auto *block = new Card(parent);
    block->setObjectName(QStringLiteral("customerBlock"));
    block->setCursor(Qt::PointingHandCursor);
    Style::setSurface(block, Style::Surface::Subtle);
    auto *row = new QHBoxLayout(block);
    row->setContentsMargins(12, 8, 12, 8);
    auto *avatar = new QLabel(block);
    avatar->setFixedSize(36, 36);
    avatar->setAlignment(Qt::AlignCenter);
    Style::setSurface(avatar, Style::Surface::Tinted);
    Style::setCorners(avatar, 18);
    auto *texts = new QVBoxLayout;
    // The block is a snapshot of clientInfo: no label here is connected to the state, so a new or
    // cleared customer shows only once the panel has been built again.
    if (m_state->clientInfo) {
        avatar->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::Person, 22, AppTheme::color(ColorRole::Accent)));
        auto *name = editPayLabel(editPayCustomerName(m_state->clientInfo), Style::Tone::Text, 14, Style::Weight::Bold, block,
                                  QStringLiteral("customerName"));
        // The cap keeps a long customer name from widening the whole panel.
        name->setMaximumWidth(320);
        texts->addWidget(name);
        texts->addWidget(editPayLabel(QStringLiteral("Client sélectionné"), Style::Tone::Income, 11, Style::Weight::Normal, block));
    } else {
        avatar->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::PersonAdd, 22, AppTheme::color(ColorRole::Accent)));
        texts->addWidget(editPayLabel(QStringLiteral("Ajouter un client"), Style::Tone::Text, 14, Style::Weight::Bold, block,
                                      QStringLiteral("customerName")));
        texts->addWidget(editPayLabel(QStringLiteral("Optionnel"), Style::Tone::Secondary, 11, Style::Weight::Normal, block));
    }
    row->addWidget(avatar);
    row->addLayout(texts, 1);
    if (m_state->clientInfo) {
        auto *clear = new QPushButton(QStringLiteral("✕"), block);
        clear->setObjectName(QStringLiteral("clearCustomerButton"));
        clear->setFixedSize(28, 28);
        clear->setCursor(Qt::PointingHandCursor);
        // The error's ink on its pale panel.
        Style::setColors(clear, AppTheme::color(ColorRole::Error), AppTheme::color(ColorRole::ExpenseSurface), 14);
        connect(clear, &QPushButton::clicked, this, [this] { m_state->setClient(std::nullopt); });
        row->addWidget(clear);
    } else {
        row->addWidget(editPayLabel(QStringLiteral("›"), Style::Tone::Secondary, 20, Style::Weight::Normal, block));
    }
    // The tap handler is a stored callback and not a Qt connection, so Qt does not drop it when
    // the editor is destroyed. The guarded pointer turns such a late tap into nothing.
    QPointer<EditVente> self(this);
    block->setOnTap([self] {
        if (self)
            self->pickCustomer();
    });
    return block;
}

QWidget *EditVente::buildAmountsCard(QWidget *parent)
{
    // Read once, so that the rows below come from the same calculation and add up: 20000 less a
    // discount of 2000 leaves 18000, VAT at 0.18 adds 3240, and TOTAL shows 21240.
    const EditVenteAmounts::Figures f = m_state->figures();
    QFrame *card = CheckoutUi::brandBox(QStringLiteral("amountsCard"), parent);
    // The cast is unchecked: it relies on brandBox returning a frame whose layout is a
    // QVBoxLayout. Giving that box another kind of layout would break this function, and also the
    // payment sheet and the complement banner, which cast the same way.
    auto *v = static_cast<QVBoxLayout *>(card->layout());
    auto addRow = [&](const QString &label, const QString &value, const QString &name, bool bold) {
        auto *row = new QHBoxLayout;
        const int size = bold ? 17 : 14;
        const Style::Weight weight = bold ? Style::Weight::Bold : Style::Weight::Normal;
        // The caption takes the name of its value plus "Label", so totalValue goes with
        // totalValueLabel.
        row->addWidget(editPayLabel(label, Style::Tone::OnPrimary, size, weight, card, name + QStringLiteral("Label")));
        row->addStretch();
        row->addWidget(editPayLabel(value, Style::Tone::OnPrimary, size, weight, card, name));
        v->addLayout(row);
    };
    addRow(QStringLiteral("Sous-total"), editPayXof(f.subtotal), QStringLiteral("subtotalValue"), false);
    if (f.discount > 0)
        addRow(QStringLiteral("Remise"), QStringLiteral("-") + editPayXof(f.discount), QStringLiteral("discountValue"), false);
    // Enabled VAT can still round to nothing: a net of 2 at 0.18 gives 0.36, so 0. The row is then
    // left out, as a zero discount is, and the total stays right without it.
    if (m_state->vat.enabled && f.vat > 0)
        addRow(Money::vatLabel(QStringLiteral("TVA"), QStringLiteral("%"), m_state->vat.rate),
               editPayXof(f.vat), QStringLiteral("tvaValue"), false);
    // A white rule, half seen, on the brand colour.
    auto *line = new QFrame(card);
    line->setFixedHeight(1);
    Style::setColors(line, {}, AppTheme::withAlpha(AppTheme::color(ColorRole::OnPrimary), 0.5), 0);
    v->addWidget(line);
    addRow(QStringLiteral("TOTAL"), editPayXof(f.due), QStringLiteral("totalValue"), true);
    return card;
}

QWidget *EditVente::buildRecuBlock(QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    v->addWidget(editPayLabel(QStringLiteral("Montant reçu"), Style::Tone::Secondary, 14, Style::Weight::Bold, w));
    auto *row = new QHBoxLayout;
    // The field, icon, error and badge are held in guarded pointers because they die with the
    // panel when the body is rebuilt. The pointers then read as null, which is what updateAmounts
    // tests for.
    m_recuField = new QLineEdit(w);
    m_recuField->setObjectName(QStringLiteral("recuField"));
    m_recuField->setPlaceholderText(QStringLiteral("0"));
    m_recuField->setInputMethodHints(Qt::ImhDigitsOnly);
    m_recuField->setMinimumHeight(42);
    // The typed text lives in the controller and not in the field, so an amount being entered
    // survives a rebuild of the panel.
    m_recuField->setText(m_state->recuController.text());
    // textEdited fires for the user's typing and not for setText, so text that the controller
    // pushes into the field does not come back through this handler. Typing also drops the
    // previous error, whose label follows at the next updateAmounts.
    connect(m_recuField, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_recuError.clear();
        m_state->recuController.setText(text);
    });
    // The field is the context object, so the connection ends with it and the plain pointer in the
    // lambda stays valid; a rebuilt panel makes its own connection. The comparison matters while
    // typing: calling setText with the same text would throw the cursor to the end in the middle
    // of an edit.
    connect(&m_state->recuController, &TextController::textChanged, m_recuField, [field = m_recuField.data()](const QString &text) {
        if (field->text() != text)
            field->setText(text);
    });
    row->addWidget(m_recuField, 1);
    m_recuIcon = new QLabel(w);
    m_recuIcon->setObjectName(QStringLiteral("recuStatusIcon"));
    m_recuIcon->setFixedWidth(24);
    row->addWidget(m_recuIcon);
    QPushButton *fill = VenteWidgets::iconButton(VenteIcons::Icon::Check, Style::Button::Brand, 42, QStringLiteral("autoFillButton"), w);
    fill->setToolTip(QStringLiteral("Remplir avec le montant dû"));
    fill->setCursor(Qt::PointingHandCursor);
    Style::setShape(fill, 10, 0, 0);
    // The button does not write to the field itself. The state changes its own text, and the
    // controller connection above brings it into view.
    connect(fill, &QPushButton::clicked, this, [this] {
        m_recuError.clear();
        m_state->autoFillMontantRecu();
    });
    row->addWidget(fill);
    v->addLayout(row);
    // The status icon, this label and the badge are created empty. updateAmounts has to run after
    // the build to fill or hide them.
    m_recuErrorLabel = editPayLabel(QString(), Style::Tone::Error, 12, Style::Weight::Normal, w, QStringLiteral("recuError"));
    v->addWidget(m_recuErrorLabel);
    m_badge = editPayLabel(QString(), Style::Tone::Income, 14, Style::Weight::Bold, w, QStringLiteral("changeBadge"));
    m_badge->setContentsMargins(10, 6, 10, 6);
    v->addWidget(m_badge);
    return w;
}

void EditVente::updateAmounts()
{
    // Both optionals must hold a value before anything is read through them; otherwise the icon
    // and the badge are hidden together. This function changes existing widgets in place, so the
    // received field keeps its focus and cursor, which a full rebuild would lose.
    const bool shown = m_state->montantRecu && m_state->resteOuARendre;
    if (m_recuIcon) {
        m_recuIcon->setVisible(shown);
        if (shown) {
            const bool missing = *m_state->resteOuARendre < 0;
            m_recuIcon->setText(missing ? QStringLiteral("⚠") : QStringLiteral("✓"));
            Style::setTone(m_recuIcon, missing ? Style::Tone::Warning : Style::Tone::Income);
            Style::setFont(m_recuIcon, 18, Style::Weight::Bold);
        }
    }
    if (m_badge) {
        m_badge->setVisible(shown);
        if (shown) {
            // The sign carries the meaning: -2000 shows "Manquant" with 2000, the minus being
            // dropped by the negation, while 1500 shows "À rendre" with 1500. An exact payment
            // gives 0 and counts as change to return, not as missing money.
            const qint64 r = *m_state->resteOuARendre;
            const bool missing = r < 0;
            m_badge->setText(missing ? QStringLiteral("↓ Manquant: ") + editPayXof(-r) : QStringLiteral("↑ À rendre: ") + editPayXof(r));
            // Tone and surface are set again on each pass because the same label can go from
            // missing to change as the user types.
            Style::setTone(m_badge, missing ? Style::Tone::Warning : Style::Tone::Income);
            Style::setSurface(m_badge, missing ? Style::Surface::Warning : Style::Surface::Income);
        }
    }
    if (m_recuErrorLabel) {
        m_recuErrorLabel->setText(m_recuError);
        m_recuErrorLabel->setVisible(!m_recuError.isEmpty());
    }
}

QWidget *EditVente::buildActions(QWidget *parent)
{
    auto *bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("actionBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 16, 14);
    // Crédit goes off once a payment has been started, while Régler stays on so that the sheet can
    // be opened again after it was closed. Both values are frozen when the bar is built, so code
    // that changes one of these states must ask for a redraw.
    const bool creditActive = !m_state->isCreditChosen() && !m_state->isPaymentStarted() && !m_state->isSaving();
    const bool reglerActive = !m_state->isCreditChosen() && !m_state->isSaving();
    // The text is left empty once credit is chosen, because the spinner added below is laid out
    // inside the button and would sit on top of it.
    auto *credit = editPayButton(m_state->isCreditChosen() ? QString() : QStringLiteral("Crédit"),
                                 QStringLiteral("creditButton"), Style::Button::Subtle, bar);
    credit->setEnabled(creditActive);
    // Credit's own amber, paler while it cannot be given.
    const QColor creditFill = AppTheme::hue(Hue::Amber, creditActive ? 800 : 200);
    // The ink is worked out from the fill, since the pale shade of the disabled button needs a
    // different text colour from the dark one.
    Style::setColors(credit, AppTheme::readableOn(AppTheme::color(ColorRole::OnPrimary), creditFill, 2.5), creditFill, 12);
    Style::setFont(credit, 14, Style::Weight::Bold);
    if (m_state->isCreditChosen()) {
        auto *l = new QHBoxLayout(credit);
        l->addWidget(new Spinner(18, 2, AppTheme::color(ColorRole::OnPrimary), credit), 0, Qt::AlignCenter);
    }
    connect(credit, &QPushButton::clicked, this, &EditVente::startCredit);
    auto *regle = editPayButton(QStringLiteral("Régler"), QStringLiteral("reglerButton"), Style::Button::Brand, bar);
    regle->setEnabled(reglerActive);
    connect(regle, &QPushButton::clicked, this, &EditVente::regler);
    row->addWidget(credit, 1);
    row->addWidget(regle, 1);
    return bar;
}

// ---- Actions -------------------------------------------------------------------

void EditVente::pickCustomer()
{
    // The customer decides the discount and so the amount due, which must not move while a save is
    // running.
    if (m_state->isSaving())
        return;
    // The answer arrives after this function has returned, and the editor may have been closed by
    // then. The guarded pointer drops the answer in that case.
    QPointer<EditVente> self(this);
    VenteHooks::pickCustomer(this, VenteHooks::PickerFlags{}, [self](const ContactInfo &info) {
        if (self)
            self->m_state->setClient(info);
    });
}

void EditVente::startCredit()
{
    // Repeats the tests behind the button, since the redraw that disables it is only scheduled and
    // a second click can arrive first. Tests may also call this directly. isLoaded is checked only
    // here and not in the button's state, so the button can look active while a press does
    // nothing.
    if (m_state->isCreditChosen() || m_state->isPaymentStarted() || m_state->isSaving() || !m_state->isLoaded())
        return;
    // A credit has to be owed by someone, so it stops here without a customer. alertD lets the
    // user pick one but does not resume the credit: Crédit must be pressed again afterwards.
    if (!m_state->clientInfo) {
        alertD();
        return;
    }
    // Chosen before the save starts: a failed save clears it again.
    m_state->setCreditChosen(true);
    // Credit passes "2" where the paid routes pass "1". The last two arguments, the second mode
    // and the remainder, are empty because no payment is split.
    m_state->createVente(QStringLiteral("2"), QStringLiteral("Crédit"), QString(), QString());
    scheduleRedraw();
}

void EditVente::regler()
{
    if (m_state->isCreditChosen() || m_state->isSaving() || !m_state->isLoaded())
        return;
    // Taken from the controller and not from the field, which may not exist at this moment. An
    // empty text gets its own message; other refusals carry the message of the amount reader.
    const QString text = m_state->recuController.text();
    m_recuError = EditVenteAmounts::validateRecu(text);
    if (!m_recuError.isEmpty()) {
        // Updating the labels is enough to show the message. Nothing else has changed at this
        // point: the payment is not marked as started, so Crédit stays available after a refused
        // amount.
        updateAmounts();
        return;
    }
    // This order matters. The sheet reads the received amount from the state, so it must be stored
    // before openPaymentSheet runs, and the payment must be marked as started before the redraw
    // for Crédit to be shown as disabled.
    m_state->setRecu(text);
    m_state->setPaymentStarted(true);
    scheduleRedraw();
    openPaymentSheet();
}

void EditVente::alertD()
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("clientRequisDialog"));
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(24, 20, 24, 20);
    auto *icon = new QLabel(w);
    icon->setFixedSize(60, 60);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::PersonAdd, 30, AppTheme::color(ColorRole::Warning)));
    Style::setSurface(icon, Style::Surface::Warning);
    Style::setCorners(icon, 30);
    v->addWidget(icon, 0, Qt::AlignHCenter);
    auto *t = editPayLabel(QStringLiteral("Client requis"), Style::Tone::Text, 18, Style::Weight::Bold, w);
    t->setAlignment(Qt::AlignCenter);
    v->addWidget(t);
    auto *m = editPayLabel(QStringLiteral("Veuillez ajouter un client avant de continuer."), Style::Tone::Secondary, 14,
                           Style::Weight::Normal, w);
    m->setAlignment(Qt::AlignCenter);
    m->setWordWrap(true);
    v->addWidget(m);
    auto *row = new QHBoxLayout;
    auto *close = editPayButton(QStringLiteral("Fermer"), QStringLiteral("clientRequisClose"), Style::Button::Subtle, w);
    auto *add = editPayButton(QStringLiteral("Ajouter"), QStringLiteral("clientRequisAdd"), Style::Button::Brand, w);
    add->setIcon(VenteIcons::icon(VenteIcons::Icon::PersonAdd, 18, VenteWidgets::iconInk(Style::Button::Brand)));
    row->addWidget(close);
    row->addWidget(add);
    v->addLayout(row);
    // The buttons are connected after the dialog exists because the dialog is their context
    // object: when it goes, the connections go too. If none could be opened, there is nothing to
    // connect.
    ModalDialog *dialog = ModalDialog::open(this, w, true);
    if (!dialog)
        return;
    // The dialog can already be on its way out when a button is clicked again, so each handler
    // goes through a guarded pointer before calling done().
    QPointer<ModalDialog> guard(dialog);
    connect(close, &QPushButton::clicked, dialog, [guard] {
        if (guard)
            guard->done();
    });
    QPointer<EditVente> self(this);
    connect(add, &QPushButton::clicked, dialog, [guard, self] {
        // The dialog is dismissed before the picker opens, so the picker stands above the editor
        // and not above a dialog that has served its purpose. The editor is tested separately
        // because it can be gone as well.
        if (guard)
            guard->done();
        if (!self)
            return;
        VenteHooks::pickCustomer(self, VenteHooks::PickerFlags{}, [self](const ContactInfo &info) {
            // An empty answer leaves the current customer untouched.
            if (self && info)
                self->m_state->setClient(info);
        });
    });
}

// ---- Payment-mode sheet ---------------------------------------------------------

void EditVente::openPaymentSheet()
{
    // The amounts are read once as the sheet opens and copied into the tile handlers. A click
    // therefore compares the same received and total that the user sees in the summary.
    const EditVenteAmounts::Figures f = m_state->figures();
    // regler has checked this text already, but the sheet can also be opened directly. A missing
    // or unreadable amount then counts as 0 received, so the whole total remains to be paid.
    const qint64 received =
        Money::readTyped(m_state->recu().value_or(QString()), Money::Typed::ZeroAllowed).value_or(0);
    const qint64 total = f.due;
    // With a total of 10000, receiving 7500 gives a remaining of 2500 and a difference of 2500;
    // receiving 12000 gives 0 and 2000. The summary shows the difference in both cases, while
    // remaining serves only the complement dialog.
    const qint64 remaining = received < total ? total - received : 0;
    const qint64 difference = std::llabs(total - received);
    const bool desktop = PlatformAdaptive::isDesktop(double(width()));

    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("editPaymentSheet"));
    if (desktop)
        w->setMaximumWidth(700);
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(20, 10, 20, 20);
    auto *handle = new QFrame(w);
    handle->setFixedSize(40, 4);
    Style::setSurface(handle, Style::Surface::Subtle);
    Style::setCorners(handle, 2);
    v->addWidget(handle, 0, Qt::AlignHCenter);
    auto *back = editPayButton(QStringLiteral("← Retour"), QStringLiteral("sheetBack"), Style::Button::Text, w);
    v->addWidget(back, 0, Qt::AlignLeft);

    QFrame *summary = CheckoutUi::brandBox(QStringLiteral("sheetSummary"), w);
    auto *sv = static_cast<QVBoxLayout *>(summary->layout());
    auto addRow = [&](const QString &label, const QString &value, const QString &name) {
        auto *row = new QHBoxLayout;
        row->addWidget(editPayLabel(label, Style::Tone::OnPrimary, 14, Style::Weight::Normal, summary, name + QStringLiteral("Label")));
        row->addStretch();
        row->addWidget(editPayLabel(value, Style::Tone::OnPrimary, 14, Style::Weight::Bold, summary, name));
        sv->addLayout(row);
    };
    addRow(QStringLiteral("Sous-total:"), editPayXof(f.subtotal), QStringLiteral("sheetSubtotal"));
    if (f.discount > 0)
        addRow(QStringLiteral("Remise:"), QStringLiteral("-") + editPayXof(f.discount), QStringLiteral("sheetDiscount"));
    if (m_state->vat.enabled && f.vat > 0)
        addRow(Money::vatLabel(QStringLiteral("TVA"), QStringLiteral("%"), m_state->vat.rate) + QLatin1Char(':'),
               editPayXof(f.vat), QStringLiteral("sheetTva"));
    addRow(QStringLiteral("Montant total:"), editPayXof(total), QStringLiteral("sheetTotal"));
    addRow(QStringLiteral("Montant reçu:"), editPayXof(received), QStringLiteral("sheetRecu"));
    // A white rule, half seen, on the brand colour.
    auto *divider = new QFrame(summary);
    divider->setFixedHeight(1);
    Style::setColors(divider, {}, AppTheme::withAlpha(AppTheme::color(ColorRole::OnPrimary), 0.5), 0);
    sv->addWidget(divider);
    {
        // An exact payment falls on the change side and shows "À rendre" with 0. The test mirrors
        // the one in the tile handler, so the summary announces a debt exactly when a tile will
        // ask for a complement.
        const bool change = received >= total;
        auto *row = new QHBoxLayout;
        row->addWidget(editPayLabel(change ? QStringLiteral("✓ À rendre:") : QStringLiteral("⚠ Doit:"), Style::Tone::OnPrimary, 14,
                                    Style::Weight::Bold, summary, QStringLiteral("sheetDifferenceLabel")));
        row->addStretch();
        QLabel *amount = editPayLabel(editPayXof(difference), change ? Style::Tone::Income : Style::Tone::Warning, 14,
                                      Style::Weight::Bold, summary, QStringLiteral("sheetDifference"));
        Style::setSurface(amount, change ? Style::Surface::Income : Style::Surface::Warning);
        amount->setContentsMargins(8, 3, 8, 3);
        row->addWidget(amount);
        sv->addLayout(row);
    }
    v->addWidget(summary);
    v->addWidget(editPayLabel(QStringLiteral("Choisir le mode de paiement"), Style::Tone::Text, 16, Style::Weight::Bold, w));

    const bool busy = m_state->isModeChosen() || m_state->isPaymentInProgress();
    auto *grid = new QGridLayout;
    const int columns = desktop ? 4 : 2;
    int i = 0;
    // One flag shared by the handlers of this sheet; it outlives this function because each
    // handler holds a reference to it. The first accepted click sets it, and a click on another
    // tile before the sheet has gone then does nothing.
    auto sheetBusy = std::make_shared<bool>(busy);
    QPointer<EditVente> self(this);
    for (const PaymentSheet::Mode &mode : PaymentSheet::modes()) {
        QPushButton *tile = CheckoutDialogs::paymentModeTile(mode, QStringLiteral("editMode") + mode.key, w, busy);
        // Tiles fill the grid row by row: index 5 lands in row 1, column 1 with four columns, and
        // in row 2, column 1 with two.
        grid->addWidget(tile, i / columns, i % columns);
        ++i;
        const QString saveMode = mode.key;
        // A payment in full saves the mode's own key, but a split payment records cash as "cash".
        // Both texts are prepared here because the route is not known until the click.
        const QString firstMode =
            mode.key == PaymentModes::of(PaymentModes::Id::Cash).keyText() ? QStringLiteral("cash") : mode.key;
        connect(tile, &QPushButton::clicked, this, [self, sheetBusy, saveMode, firstMode, received, total, remaining] {
            if (!self)
                return;
            EditVenteState &st = *self->m_state;
            // Tested again at the click, because a payment or a save may have begun since the
            // tiles were built.
            if (st.isPaymentInProgress() || st.isSaving() || st.isModeChosen() || *sheetBusy)
                return;
            // Marked before the sheet closes, so that no other tile can start a second payment. On
            // the complement route the mark is taken back if that dialog is closed without a
            // choice.
            st.setModeChosen(true);
            *sheetBusy = true;
            // m_sheet is read at the click and not captured, since it is assigned only after these
            // handlers have been connected.
            if (self->m_sheet)
                self->m_sheet->done();
            // A short payment saves nothing yet: it hands the remainder to the complement dialog,
            // which starts the save. A sufficient one is saved at once with no second mode and no
            // remainder, even when change is due.
            if (received < total) {
                self->alertComplement(remaining, firstMode);
            } else {
                st.setPaymentInProgress(true);
                st.createVente(QStringLiteral("1"), saveMode, QString(), QString());
            }
        });
    }
    v->addLayout(grid);
    m_sheet = BottomSheet::open(this, w, true, true);
    // The Back handler keeps its own pointer to this sheet, because m_sheet may point to a later
    // one by the time it runs. Going back chooses no mode, so Régler can open the sheet again.
    QPointer<ModalLayer> sheet = m_sheet;
    connect(back, &QPushButton::clicked, this, [sheet] {
        if (sheet)
            sheet->done();
    });
}

// ---- Complement dialog -------------------------------------------------------------

void EditVente::alertComplement(qint64 remaining, const QString &firstMode)
{
    const bool desktop = PlatformAdaptive::isDesktop(double(width()));
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("complementDialog"));
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(20, 16, 20, 20);
    auto *head = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->addWidget(editPayLabel(QStringLiteral("Compléter le paiement"), Style::Tone::Text, 18, Style::Weight::Bold, w));
    titles->addWidget(editPayLabel(QStringLiteral("Somme restante"), Style::Tone::Secondary, 14, Style::Weight::Normal, w));
    head->addLayout(titles, 1);
    auto *close = editPayButton(QStringLiteral("✕"), QStringLiteral("complementClose"), Style::Button::Subtle, w);
    Style::setShape(close, 18, 0, 0);
    // editPayButton asks for a minimum height of 46, which would stretch this small button; the
    // fixed size replaces it.
    close->setFixedSize(36, 36);
    close->setMinimumHeight(36);
    head->addWidget(close, 0, Qt::AlignTop);
    v->addLayout(head);

    QFrame *banner = CheckoutUi::brandBox(QStringLiteral("complementBanner"), w);
    auto *bl = new QHBoxLayout;
    static_cast<QVBoxLayout *>(banner->layout())->addLayout(bl);
    bl->addWidget(editPayLabel(QStringLiteral("Montant restant"), Style::Tone::OnPrimary, 14, Style::Weight::Normal, banner));
    bl->addStretch();
    bl->addWidget(editPayLabel(editPayXof(remaining), Style::Tone::OnPrimary, 17, Style::Weight::Bold, banner,
                               QStringLiteral("complementRemaining")));
    v->addWidget(banner);
    v->addWidget(editPayLabel(QStringLiteral("Choisir le mode de paiement"), Style::Tone::Text, 14, Style::Weight::Bold, w));

    // Page 0 holds the choices and page 1 the progress message. Swapping pages inside the open
    // dialog takes the tiles out of reach while the sale is being saved.
    auto *box = new QStackedWidget(w);
    box->setObjectName(QStringLiteral("complementChoices"));
    Style::setSurface(box, Style::Surface::Card);
    auto *gridHost = new QWidget(box);
    auto *grid = new QGridLayout(gridHost);
    const int columns = desktop ? 3 : 2;
    grid->setSpacing(desktop ? 16 : 12);
    auto *progress = new QWidget(box);
    auto *pl = new QVBoxLayout(progress);
    pl->addWidget(new Spinner(36, 3, progress), 0, Qt::AlignHCenter);
    pl->addWidget(editPayLabel(QStringLiteral("Création de la vente en cours..."), Style::Tone::Text, 14, Style::Weight::Normal,
                               progress, QStringLiteral("complementProgress")),
                  0, Qt::AlignHCenter);
    box->addWidget(gridHost);
    box->addWidget(progress);
    // If a save is already running when the dialog opens, it starts on the progress page and
    // offers no choice.
    box->setCurrentIndex(m_state->isSaving() ? 1 : 0);
    v->addWidget(box);

    ModalDialog *dialog = ModalDialog::open(this, w, !m_state->isSaving());
    if (!dialog)
        return;
    QPointer<ModalDialog> guard(dialog);
    // Shared by the tiles, the reduction button and the finished handler. It blocks a second
    // choice, and it lets the finished handler tell a dialog that was abandoned from one closed
    // because a choice was made.
    auto choiceMade = std::make_shared<bool>(false);
    QPointer<EditVente> self(this);
    const QString mtc = QString::number(remaining);
    // Counts the tiles placed and not the modes visited, so a skipped mode leaves no hole in the
    // grid and the reduction button takes the next free cell.
    int i = 0;
    for (const PaymentSheet::Mode &mode : PaymentSheet::modes()) {
        if (mode.key == firstMode)
            continue;
        QPushButton *tile = CheckoutDialogs::paymentModeTile(mode, QStringLiteral("complementMode") + mode.key, gridHost);
        grid->addWidget(tile, i / columns, i % columns);
        ++i;
        // The key is copied into the handler because the loop's reference is gone by the time of a
        // click. The plain pointer to the stack is valid here: it sits in the same dialog content
        // as the tile and goes with it.
        connect(tile, &QPushButton::clicked, dialog, [self, choiceMade, box, firstMode, name = mode.key, mtc] {
            if (!self || *choiceMade || self->m_state->isSaving())
                return;
            *choiceMade = true;
            // The dialog is not closed on this route; it stays up with the progress page while the
            // state saves the two modes and the remainder.
            box->setCurrentIndex(1);
            self->m_state->createVente(QStringLiteral("1"), firstMode, name, mtc);
        });
    }
    auto *reduction = editPayButton(QStringLiteral("Réduction"), QStringLiteral("complementReduction"), Style::Button::Subtle,
                                    gridHost);
    // The reduction's own orange.
    Style::setColors(reduction, AppTheme::color(ColorRole::OnPrimary), AppTheme::hue(Hue::Orange, 800), 14);
    Style::setFont(reduction, 14, Style::Weight::Bold);
    reduction->setMinimumHeight(70);
    grid->addWidget(reduction, i / columns, i % columns);
    connect(reduction, &QPushButton::clicked, dialog, [self, guard, choiceMade, firstMode, mtc] {
        if (!self || *choiceMade || self->m_state->isSaving())
            return;
        *choiceMade = true;
        // The flag has to be set before done(). Closing runs the finished handler, which would
        // otherwise take this for an abandoned dialog and clear the chosen mode just as the save
        // begins.
        if (guard)
            guard->done();
        // "Réduction" in place of a second mode makes savedTotal write the remainder off: with
        // 10000 due and 7500 received, the remainder of "2500" brings the saved total down to
        // 7500, the amount actually received.
        self->m_state->createVente(QStringLiteral("1"), firstMode, QStringLiteral("Réduction"), mtc);
    });
    connect(close, &QPushButton::clicked, dialog, [guard] {
        if (guard)
            guard->done();
    });
    // Tied to the dialog's end and not to the close button, so other ways of dismissing it count
    // too. Without this reset the mode would stay chosen, and the tiles of the next payment sheet
    // would ignore their clicks.
    connect(dialog, &ModalLayer::finished, this, [self, choiceMade](const QVariant &) {
        if (self && !*choiceMade) {
            self->m_state->setModeChosen(false);
            self->scheduleRedraw();
        }
    });
}

// ---- Add-products dialog -------------------------------------------------------------

void EditVente::showAddProductsDialog()
{
    // A snapshot of what can be added: the products that pass the catalogue's current filter and
    // have no line in the cart yet. The rows and the validation both work from this copy, so a
    // later change of the filter does not shift the indexes.
    QList<EditVenteState::ProductEntry> available;
    for (const auto &entry : m_state->filteredProducts()) {
        if (m_state->lineIndexOf(entry.first) < 0)
            available << entry;
    }
    if (available.isEmpty()) {
        showSnackBar(this, QStringLiteral("Tous les produits disponibles sont déjà dans le panier"), SnackBar::Kind::Warning, 2000);
        return;
    }
    const bool desktop = PlatformAdaptive::isDesktop(double(width()));
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("addProductsDialog"));
    // The size is capped from the editor's dimensions at opening time: 800 wide on a desktop, 95%
    // of the width otherwise, and 85% of the height in both cases.
    w->setMaximumWidth(desktop ? 800 : int(width() * 0.95));
    w->setMaximumHeight(int(height() * 0.85));
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 12);
    auto *header = new QWidget(w);
    Style::setSurface(header, Style::Surface::Brand);
    auto *hl = new QHBoxLayout(header);
    hl->setContentsMargins(16, 10, 10, 10);
    auto *icon = new QLabel(header);
    icon->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::Cart, 20, AppTheme::color(ColorRole::OnPrimary)));
    hl->addWidget(icon);
    hl->addWidget(editPayLabel(QStringLiteral("Ajouter des produits"), Style::Tone::OnPrimary, 17, Style::Weight::Bold, header));
    hl->addStretch();
    auto *close = editPayButton(QStringLiteral("✕"), QStringLiteral("addClose"), Style::Button::OnBrand, header);
    Style::setFont(close, 18);
    close->setMinimumHeight(32);
    hl->addWidget(close);
    v->addWidget(header);

    // The chosen keys are kept outside the rows because a row widget exists only while the grid
    // needs it. A row that is built again reads its mark from this list. Being shared, it also
    // serves the footer and the validation once this function has returned.
    auto selection = std::make_shared<QList<quint32>>();
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 0, 16, 0);
    auto *count = editPayLabel(QString(), Style::Tone::Secondary, 14, Style::Weight::Normal, w, QStringLiteral("addSelectedCount"));
    footer->addWidget(count, 1);
    auto *cancel = editPayButton(QStringLiteral("Annuler"), QStringLiteral("addCancel"), Style::Button::Subtle, w);
    auto *validate = editPayButton(QString(), QStringLiteral("addValidate"), Style::Button::Brand, w);
    footer->addWidget(cancel);
    footer->addWidget(validate);
    // Copies the label and button pointers, which belong to the same dialog content as the rows
    // that call it. Validation is disabled at 0, so an empty choice cannot be confirmed.
    auto refreshFooter = [selection, count, validate] {
        const int n = int(selection->size());
        count->setText(QStringLiteral("%1 produit(s) sélectionné(s)").arg(n));
        validate->setText(QStringLiteral("Valider (%1)").arg(n));
        validate->setEnabled(n > 0);
    };
    auto styleRow = &editPayStyleRow;
    // The rows are made as they scroll into view: a shop offers thousands.
    auto *rows = new VirtualCardGrid(
        [available, selection, styleRow, refreshFooter](int index, QWidget *parent) -> QWidget * {
            const auto &[key, product] = available.at(index);
            auto *frame = new TintFrame(parent);
            frame->setObjectName(QStringLiteral("addRow_%1").arg(key));
            frame->setCursor(Qt::PointingHandCursor);
            auto *row = new QHBoxLayout(frame);
            auto *mark = new QLabel(frame);
            mark->setObjectName(QStringLiteral("addMark"));
            Style::setFont(mark, 14, Style::Weight::Bold);
            mark->setFixedSize(24, 24);
            mark->setAlignment(Qt::AlignCenter);
            row->addWidget(mark);
            auto *pic = new QLabel(frame);
            pic->setFixedSize(48, 48);
            pic->setAlignment(Qt::AlignCenter);
            QPixmap pixmap;
            const QString image = product->image.value_or(QString());
            // "default.png" is a file name and not image data, so it is never decoded. Text that
            // does not decode to an image leaves the pixmap null, and the row falls back to the
            // generic icon just as it does for an empty value.
            if (image != QStringLiteral("default.png") && !image.isEmpty())
                pixmap.loadFromData(QByteArray::fromBase64(image.toLatin1()));
            if (pixmap.isNull())
                pic->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::Image, 32, AppTheme::color(ColorRole::HintText)));
            else
                pic->setPixmap(pixmap.scaled(48, 48, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
            row->addWidget(pic);
            auto *texts = new QVBoxLayout;
            auto *name = editPayLabel(product->nom.value_or(QString()), Style::Tone::Text, 14, Style::Weight::Bold, frame);
            name->setWordWrap(true);
            texts->addWidget(name);
            DazozFormat format;
            texts->addWidget(editPayLabel(format(product->prix.value_or(QStringLiteral("0"))) + QStringLiteral(" XOF"),
                                          Style::Tone::Accent, 14, Style::Weight::Normal, frame));
            row->addLayout(texts, 1);
            // Restores the look of a product that was chosen earlier and whose row is being built
            // again.
            styleRow(frame, mark, selection->contains(key));
            // The frame and its mark can be held as plain pointers because the handler belongs to
            // the frame itself. The key is captured through an initialiser since it comes from a
            // structured binding and not from an ordinary variable.
            frame->setOnTap([frame, mark, selection, styleRow, refreshFooter, key = key] {
                // removeOne returns false when the key is absent, so a single call both tests and
                // removes. A product tapped twice is out of the list again, and one chosen once
                // more goes to its end.
                if (!selection->removeOne(key))
                    selection->append(key);
                styleRow(frame, mark, selection->contains(key));
                refreshFooter();
            });
            return frame;
        },
        w);
    rows->setObjectName(QStringLiteral("addRows"));
    rows->setFrameShape(QFrame::NoFrame);
    rows->setShape(1, 8, 1.0, 76, 12);
    // Each product asks for 84 and the list for 16 more, so 3 products want 268. In an editor 800
    // high the cap is 680 - 150 = 530, which 20 products reach, and a very low window still allows
    // up to 200.
    rows->setMinimumHeight(std::min(int(available.size()) * 84 + 16, std::max(200, int(height() * 0.85) - 150)));
    rows->setCount(int(available.size()));
    v->addWidget(rows, 1);
    v->addLayout(footer);
    // Gives the footer its first texts and disables the validation before the dialog is shown.
    refreshFooter();

    ModalDialog *dialog = ModalDialog::open(this, w, false);
    if (!dialog)
        return;
    QPointer<ModalDialog> guard(dialog);
    auto closeIt = [guard] {
        if (guard)
            guard->done();
    };
    connect(close, &QPushButton::clicked, dialog, closeIt);
    connect(cancel, &QPushButton::clicked, dialog, closeIt);
    QPointer<EditVente> self(this);
    connect(validate, &QPushButton::clicked, dialog, [self, guard, selection, available] {
        if (!self || selection->isEmpty())
            return;
        const int n = int(selection->size());
        // Products join the cart in the order they were tapped, not in catalogue order. The
        // product is looked up in the snapshot by its key, since the selection holds keys alone,
        // and the search stops at the first match.
        for (quint32 key : *selection) {
            for (const auto &entry : available) {
                if (entry.first == key) {
                    self->m_state->addProductToCart(entry.second, key);
                    break;
                }
            }
        }
        // The dialog goes first, so the confirmation message appears on the editor and is not
        // covered.
        if (guard)
            guard->done();
        showSnackBar(self, QStringLiteral("%1 produit(s) ajouté(s) au panier").arg(n), SnackBar::Kind::Success, 2000);
    });
}

// ---- Price dialog ------------------------------------------------------------------------

void EditVente::showEditProductDialog(int index)
{
    // The index comes from a card that may be older than the cart, so one that no longer exists is
    // ignored.
    if (index < 0 || index >= int(m_state->selected.size()))
        return;
    const Json line = m_state->selected[size_t(index)];
    // The minimum price and the line's key are taken now and copied into the accept handler, which
    // runs later and cannot count on the line being at the same place.
    const QString minimum = m_state->minimumPriceOf(line);
    const QString keyText = CartLine::keyText(line);
    OneFieldDialog::Setup setup;
    setup.objectName = QStringLiteral("priceDialog");
    setup.title = QStringLiteral("✎ Modifier le prix");
    setup.label = QStringLiteral("Prix (XOF)");
    setup.text = CartLine::text(line, "prix");
    setup.fieldName = QStringLiteral("priceField");
    setup.placeholder = QStringLiteral("Montant en XOF");
    setup.inputHints = Qt::ImhDigitsOnly;
    setup.errorName = QStringLiteral("priceError");
    setup.cancel = {QStringLiteral("Annuler"), QStringLiteral("priceCancel"), Style::Button::Text};
    setup.accept = {QStringLiteral("Modifier"), QStringLiteral("priceSave"), Style::Button::Brand};
    QPointer<EditVente> self(this);
    setup.onAccept = [self, minimum, index, keyText](const QString &text) {
        QString message;
        // An empty field, a field of spaces and a refused price get different messages. The blank
        // tests come first, so validatePrice receives only text with something in it.
        if (text.isEmpty())
            message = QStringLiteral("Veuillez saisir un prix");
        else if (text.trimmed().isEmpty())
            message = QStringLiteral("Prix invalide");
        else
            message = CartLine::validatePrice(text, minimum);
        // The line is identified again by its index and its key, because the cart may have changed
        // while the dialog was open. If another line has taken that place, the price is dropped
        // rather than given to the wrong product. The amount is stored as the number that was
        // read, written out again in plain digits, and not as the raw text.
        if (message.isEmpty() && self && index < int(self->m_state->selected.size())
            && CartLine::keyText(self->m_state->selected[size_t(index)]) == keyText)
            self->m_state->setLinePrice(index, QString::number(Money::readTyped(text, Money::Typed::ZeroAllowed).value_or(0)));
        // An empty message means the price was accepted; any other text is the error for the
        // field.
        return message;
    };
    OneFieldDialog::open(this, std::move(setup));
}
