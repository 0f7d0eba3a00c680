/*
 * Shows the payment side of the counter in one of three layouts and keeps it in step with the
 * sale. The constructor builds the widgets once; signals from the state, the checkout, the cart
 * provider and the kitchen then lead to refresh, which reads the current tab again and rewrites
 * texts, visibility and enabled states. Clicks go the other way, calling the checkout or changing
 * the state. Remembered values such as the tab id, the line keys and the customer signature let
 * refresh leave unchanged parts alone, so they must be updated together with the widgets they
 * describe.
 */
#include "vente/checkout/counter_checkout.h"

#include "core/money/money.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "services/sale/checkout_customer.h"
#include "services/sale/client_remise.h"
#include "ui/app_theme.h"
#include "ui/counter/vente_icons.h"
#include "ui/counter/vente_widgets.h"
#include "ui/forms/form_keys.h"
#include "ui/pictures/customer_avatar.h"
#include "ui/style.h"
#include "vente/checkout/checkout_ui.h"
#include "vente/checkout/kitchen_order.h"
#include "vente/checkout/kitchen_socket.h"
#include "vente/vente.h"
#include "vente/vente_hooks.h"
#include "vente/vente_providers.h"
#include "vente/vente_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A row of the totals box whose amount follows the state.
QWidget *panelAmountRow(QWidget *box, const QString &label, const QString &amountName, QLabel **labelOut, QLabel **amountOut)
{
    // The row is found as the parent of the amount label, and the caption as the first label
    // inside it. This holds only while addAmountRow gives each amount its own row and creates the
    // caption before the amount. labelOut may be null, amountOut may not.
    QLabel *amount = CheckoutUi::addAmountRow(box, label, QString(), amountName);
    QWidget *row = amount->parentWidget();
    if (labelOut)
        *labelOut = row->findChildren<QLabel *>().constFirst();
    *amountOut = amount;
    return row;
}

// Writes only when the text differs, because refresh runs on many signals that leave most amounts
// as they were.
void panelSetText(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}

} // namespace

// The kind decides which parts exist. Only Desktop gets the header and the cart list, so refresh
// and syncCartList test m_title and m_cartLayout before using them. The checkout is kept as a
// reference and used without a test, so it must outlive the panel.
PaymentPanel::PaymentPanel(CounterCheckout &checkout, Vente &vente, Kind kind, QWidget *parent)
    : QWidget(parent), m_checkout(checkout), m_vente(&vente), m_kind(kind)
{
    setObjectName(kind == Kind::Desktop ? QStringLiteral("paymentSection")
                                        : (kind == Kind::Mobile ? QStringLiteral("mobilePaymentSection")
                                                                : QStringLiteral("totalsAndPaymentBlock")));
    if (kind == Kind::Desktop)
        setFixedWidth(Vente::cartPanelWidth);
    // The surface colour from the palette: a plain rectangle, no corners.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (kind == Kind::Desktop) {
        layout->addWidget(buildHeader());
        layout->addWidget(buildCartList(), 100);
    }
    // Built for every kind so that m_customerLayout exists, but for TotalsBlock it stays outside
    // the layout and hidden, and refresh puts no card in it.
    m_customerHost = new QWidget(this);
    m_customerHost->setObjectName(QStringLiteral("customerArea"));
    m_customerLayout = new QVBoxLayout(m_customerHost);
    m_customerLayout->setContentsMargins(kind == Kind::Desktop ? 12 : 0, 6, kind == Kind::Desktop ? 12 : 0, 0);
    if (kind != Kind::TotalsBlock)
        layout->addWidget(m_customerHost, kind == Kind::Desktop ? 2 : 0);
    else
        m_customerHost->hide();
    layout->addWidget(Style::divider(this));
    layout->addWidget(buildBottom());

    VenteState &st = vente.state();
    connect(&st, &VenteState::changed, this, &PaymentPanel::refresh);
    connect(&st, &VenteState::tabsChanged, this, &PaymentPanel::refresh);
    connect(&m_checkout, &CounterCheckout::amountsChanged, this, &PaymentPanel::refresh);
    // The connection is made to the socket installed at this moment. A socket installed later does
    // not reach this panel.
    connect(&KitchenSocket::instance(), &KitchenSocket::venteLaboTermineeVidChanged, this, &PaymentPanel::refresh);
    if (st.venteCartProvider())
        connect(st.venteCartProvider(), &VenteCartProvider::changed, this, &PaymentPanel::refresh);
    // When the box of kitchen orders cannot be opened, the panel still works; it just isn't
    // refreshed by changes to stored orders.
    if (auto box = Boxes::getCommandesCuisine(); box.ok())
        connect(box.value().box(), &Box::changed, this, [this] { refresh(); });
    // Last, because refresh writes to the widgets built above without testing most of them. It
    // also gives the labels created with an empty text their first content.
    refresh();
}

QWidget *PaymentPanel::buildHeader()
{
    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("cartHeader"));
    Style::setSurface(header, Style::Surface::Brand);
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(16, 12, 16, 12);
    m_title = Style::label(QString(), Style::Tone::OnPrimary, 17, Style::Weight::Bold, header);
    m_title->setObjectName(QStringLiteral("cartTitle"));
    auto *cartIcon = new QLabel(header);
    cartIcon->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::Cart, 22, AppTheme::color(ColorRole::OnPrimary)));
    h->addWidget(cartIcon);
    h->addWidget(m_title);
    // Created with its final text; refresh only shows or hides it, depending on whether the
    // kitchen has finished the current lines.
    m_termine = Style::label(QStringLiteral("✓ Terminé"), Style::Tone::Income, 13, Style::Weight::Bold, header);
    m_termine->setObjectName(QStringLiteral("termineBadge"));
    m_termine->setContentsMargins(8, 2, 8, 2);
    Style::setSurface(m_termine, Style::Surface::Income);
    h->addWidget(m_termine);
    h->addStretch(1);
    m_customerChip = CheckoutUi::button(QString(), QStringLiteral("customerChip"), header);
    m_customerChip->setMinimumHeight(32);
    Style::setButton(m_customerChip, Style::Button::OnBrand);
    // false: closing the picker from here without a choice keeps the customer already set.
    connect(m_customerChip, &QPushButton::clicked, this, [this] { pickCustomer(false); });
    h->addWidget(m_customerChip);
    return header;
}

QWidget *PaymentPanel::buildCartList()
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("cartList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    Style::setSurface(scroll, Style::Surface::Transparent);
    Style::setSurface(scroll->viewport(), Style::Surface::Transparent);
    auto *inner = new QWidget(scroll);
    m_cartLayout = new QVBoxLayout(inner);
    m_cartLayout->setContentsMargins(10, 10, 10, 10);
    m_emptyCart = Style::label(QStringLiteral("Aucun produit sélectionné"), Style::Tone::Hint, 15, Style::Weight::Normal, inner);
    m_emptyCart->setObjectName(QStringLiteral("emptyCart"));
    m_emptyCart->setAlignment(Qt::AlignCenter);
    // The label and the spacer after it stay the last two items of this layout, since cards are
    // inserted at the top. syncCartList counts on the spacer being last when it changes its
    // stretch.
    m_cartLayout->addWidget(m_emptyCart, 1);
    m_cartLayout->addStretch(1);
    scroll->setWidget(inner);
    m_cartScroll = scroll;
    return scroll;
}

// Brings the cards in line with the current tab by comparing the tab id and the ordered line keys
// with those of the previous run. Only the keys are compared, so a change inside a line, such as
// its quantity, doesn't rebuild its card here.
void PaymentPanel::syncCartList()
{
    if (!m_cartLayout || !m_vente)
        return;
    VenteTabData &tab = m_vente->state().currentTab();
    QStringList keys;
    for (const CartLine &line : tab.selected)
        keys << line.keyText();
    m_cartScroll->setProperty("identity", QStringLiteral("cart_list_%1_%2_%3").arg(tab.id).arg(tab.lineCount()).arg(keys.join('_')));
    if (tab.id == m_linesTab && keys == m_lineKeys)
        return;
    // A card knows its line by its index: new lines at the end keep the
    // others in place, anything else builds the list again.
    const bool appended = tab.id == m_linesTab && keys.size() > m_lineKeys.size()
        && keys.mid(0, m_lineKeys.size()) == m_lineKeys;
    // With a, b shown and a, b, c wanted, only c is added. With a, c wanted the prefix differs, so
    // both cards go and two new ones are built. Another tab always rebuilds, even with the same
    // keys, and so does a removed line. A first line in an empty cart of the same tab counts as
    // appended.
    if (!appended) {
        for (const QPointer<QWidget> &card : std::as_const(m_lineCards)) {
            if (!card)
                continue;
            // It may be the card whose button is being handled.
            card->hide();
            // deleteLater leaves the card a child of the list until control returns to the event
            // loop. Without its name, a lookup by object name can't find the old card in place of
            // the new one.
            card->setObjectName(QString());
            m_cartLayout->removeWidget(card);
            card->deleteLater();
        }
        m_lineCards.clear();
        m_lineKeys.clear();
    }
    QWidget *inner = m_cartScroll->widget();
    // Starts at the count of lines already shown, which is 0 after a rebuild, so one loop serves
    // both cases.
    for (int index = int(m_lineKeys.size()); index < keys.size(); ++index) {
        QWidget *card = m_vente->buildSelectedProductCard(tab.selected[size_t(index)], index, inner);
        // Inserting at 0 puts the newest line on top. The layout therefore runs in the reverse
        // order of m_lineCards, which follows the cart's own order.
        m_cartLayout->insertWidget(0, card);
        card->show();
        m_lineCards << card;
    }
    m_lineKeys = keys;
    m_linesTab = tab.id;
    m_emptyCart->setVisible(keys.isEmpty());
    // In an empty cart the spacer gets 0, so the label with stretch 1 takes the whole height and
    // centres its text. With cards the label is hidden and the spacer gets 1, which pushes the
    // cards to the top.
    m_cartLayout->setStretch(m_cartLayout->count() - 1, keys.isEmpty() ? 0 : 1);
}

// The card is a snapshot of the contact at the time of the call and doesn't follow later changes.
// refresh calls it only when the tab has a contact, and replaces the card when the customer
// signature changes.
QWidget *PaymentPanel::buildCustomerCard()
{
    VenteTabData &tab = m_vente->state().currentTab();
    auto *card = new QFrame(m_customerHost);
    card->setObjectName(QStringLiteral("customerCard"));
    Style::setSurface(card, Style::Surface::Warning);
    card->setCursor(Qt::PointingHandCursor);
    auto *h = new QHBoxLayout(card);
    h->setContentsMargins(10, 8, 10, 8);
    h->addWidget(new CustomerAvatar(CheckoutCustomer::avatarValue(tab.contacInfo), m_kind == Kind::Desktop ? 50 : 38, card));
    auto *texts = new QVBoxLayout;
    auto *name = Style::label(CheckoutCustomer::displayName(tab.contacInfo), Style::Tone::Text, 15, Style::Weight::Bold, card);
    name->setObjectName(QStringLiteral("customerName"));
    texts->addWidget(name);
    texts->addWidget(Style::label(QStringLiteral("Client sélectionné"), Style::Tone::Secondary, 12, Style::Weight::Normal, card));
    h->addLayout(texts, 1);
    auto *pick = CheckoutUi::button(QStringLiteral("Changer"), QStringLiteral("customerCardPick"), card);
    pick->setMinimumHeight(28);
    Style::setButton(pick, Style::Button::Text);
    // true: closing the picker without a choice clears the customer, unlike the header chip.
    connect(pick, &QPushButton::clicked, this, [this] { pickCustomer(true); });
    h->addWidget(pick);
    auto *close = CheckoutUi::button(QStringLiteral("×"), QStringLiteral("customerClose"), card);
    close->setFixedSize(28, 28);
    close->setMinimumHeight(28);
    Style::setButton(close, Style::Button::Danger);
    Style::setShape(close, 14, 0, 0);
    connect(close, &QPushButton::clicked, this, [this] {
        if (!m_vente)
            return;
        m_vente->state().setContacInfo(std::nullopt);
        m_vente->state().requestRedraw();
    });
    h->addWidget(close);
    return card;
}

// The answer comes through a callback, so a QPointer to the Vente is captured and tested before
// use. The callback doesn't touch the panel itself. An empty result means that nobody was chosen,
// and fromCard decides whether that clears the customer or changes nothing.
void PaymentPanel::pickCustomer(bool fromCard)
{
    if (!m_vente)
        return;
    QPointer<Vente> vente = m_vente;
    VenteHooks::pickCustomer(m_vente, VenteHooks::PickerFlags{}, [vente, fromCard](const ContactInfo &result) {
        if (!vente)
            return;
        // From the card, closing without a choice removes the customer.
        if (!result && !fromCard)
            return;
        vente->state().setContacInfo(result);
        vente->state().requestRedraw();
    });
}

// Lays out the amounts with empty texts; refresh fills them in. The discount, VAT and reduction
// rows are kept as members because each is hidden when it doesn't apply.
QWidget *PaymentPanel::buildTotals(QWidget *parent)
{
    QFrame *box = CheckoutUi::brandBox(QStringLiteral("totalsBox"), parent);
    // The cast is unchecked: brandBox has to keep giving its box a QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(box->layout());
    {
        auto *row = new QWidget(box);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(Style::label(QStringLiteral("Sous-total"), Style::Tone::OnPrimary, 14, Style::Weight::Normal, row));
        h->addStretch(1);
        m_reductionChip = new QPushButton(row);
        m_reductionChip->setObjectName(QStringLiteral("reductionChip"));
        m_reductionChip->setCursor(Qt::PointingHandCursor);
        Style::setShape(m_reductionChip, 12, 2, 10);
        connect(m_reductionChip, &QPushButton::clicked, this, [this] { m_checkout.showReductionDialog(this); });
        h->addWidget(m_reductionChip);
        m_sousTotal = Style::label(QString(), Style::Tone::OnPrimary, 14, Style::Weight::Normal, row);
        m_sousTotal->setObjectName(QStringLiteral("sousTotalAmount"));
        h->addWidget(m_sousTotal);
        layout->addWidget(row);
    }
    // The caption starts empty and its label is kept, because it contains the customer's
    // percentage, which is only known at refresh.
    m_remiseRow = panelAmountRow(box, QString(), QStringLiteral("remiseAmount"), &m_remiseLabel, &m_remise);
    m_tvaRow = panelAmountRow(box, Money::vatLabel(), QStringLiteral("tvaAmount"), nullptr, &m_tva);
    m_reductionRow = panelAmountRow(box, QStringLiteral("Réduction"), QStringLiteral("reductionAmount"), nullptr, &m_reduction);
    auto *line = new QFrame(box);
    line->setFixedHeight(1);
    Style::setColors(line, {}, AppTheme::withAlpha(AppTheme::color(ColorRole::OnPrimary), 0.5), 0);
    layout->addWidget(line);
    m_total = CheckoutUi::addAmountRow(box, QStringLiteral("TOTAL"), QString(), QStringLiteral("totalAmount"), true);
    return box;
}

// Builds the part shared by all three kinds, from the kitchen button down to the payment buttons.
// The received-amount field isn't tied to a tab here; bindTab does that on the first refresh and
// again on each tab change.
QWidget *PaymentPanel::buildBottom()
{
    auto *bottom = new QFrame(this);
    bottom->setObjectName(QStringLiteral("paymentBottom"));
    auto *v = new QVBoxLayout(bottom);
    const int pad = m_kind == Kind::Mobile ? 24 : 14;
    v->setContentsMargins(pad, 12, pad, 12);
    v->setSpacing(10);

    m_kitchen = CheckoutUi::button(QString(), QStringLiteral("kitchenOrderButton"), bottom);
    // The kitchen's own colour, white text on it.
    Style::setColors(m_kitchen, AppTheme::color(ColorRole::OnPrimary), AppTheme::hue(Hue::Brown, 600), 12);
    Style::setFont(m_kitchen, 15, Style::Weight::Bold);
    connect(m_kitchen, &QPushButton::clicked, this, [this] { m_checkout.createCommandeCuisine(); });
    v->addWidget(m_kitchen);

    m_totals = static_cast<QFrame *>(buildTotals(bottom));
    v->addWidget(m_totals);

    auto *recuRow = new QHBoxLayout;
    auto *fieldBox = new QVBoxLayout;
    auto *fieldLine = new QHBoxLayout;
    fieldBox->addWidget(Style::label(QStringLiteral("Montant reçu"), Style::Tone::Secondary, 14, Style::Weight::Normal, bottom));
    m_recu = new QLineEdit(bottom);
    m_recu->setObjectName(QStringLiteral("montantRecuField"));
    m_recu->setPlaceholderText(QStringLiteral("0"));
    m_recu->setInputMethodHints(Qt::ImhDigitsOnly);
    m_recu->setMinimumHeight(40);
    Style::setFont(m_recu, 16);
    fieldLine->addWidget(m_recu, 1);
    m_recuIcon = Style::label(QString(), Style::Tone::Text, 16, Style::Weight::Bold, bottom);
    m_recuIcon->setObjectName(QStringLiteral("recuStatusIcon"));
    fieldLine->addWidget(m_recuIcon);
    fieldBox->addLayout(fieldLine);
    m_recuError = Style::label(QString(), Style::Tone::Error, 12, Style::Weight::Normal, bottom);
    m_recuError->setObjectName(QStringLiteral("montantRecuError"));
    m_recuError->hide();
    fieldBox->addWidget(m_recuError);
    recuRow->addLayout(fieldBox, 1);
    auto *fill = CheckoutUi::button(QString(), QStringLiteral("autoFillButton"), bottom);
    Style::setButton(fill, Style::Button::Subtle);
    Style::setShape(fill, 10, 0, 0);
    fill->setIcon(VenteIcons::icon(VenteIcons::Icon::Numbers, 22, AppTheme::color(ColorRole::Accent)));
    fill->setFixedSize(44, 44);
    fill->setToolTip(QStringLiteral("Remplir avec le montant dû"));
    connect(fill, &QPushButton::clicked, this, [this] { m_checkout.autoFillMontantRecu(); });
    recuRow->addWidget(fill, 0, Qt::AlignBottom);
    v->addLayout(recuRow);

    m_badge = Style::label(QString(), Style::Tone::Income, 14, Style::Weight::Bold, bottom);
    m_badge->setObjectName(QStringLiteral("changeBadge"));
    m_badge->setContentsMargins(10, 4, 10, 4);
    v->addWidget(m_badge);

    auto *buttons = new QHBoxLayout;
    m_iac = CheckoutUi::button(QStringLiteral("IAC"), QStringLiteral("iacButton"), bottom);
    Style::setFont(m_iac, 14, Style::Weight::Bold);
    connect(m_iac, &QPushButton::clicked, this, [this] {
        if (m_vente)
            m_vente->state().requestRedraw();
        m_checkout.openIacVenteFlow();
    });
    buttons->addWidget(m_iac);
    m_credit = CheckoutUi::button(QStringLiteral("Crédit"), QStringLiteral("creditButton"), bottom);
    Style::setFont(m_credit, 14, Style::Weight::Bold);
    // Room for the word beside its corners (the colours come without padding).
    for (QPushButton *b : {m_iac, m_credit})
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 28);
    connect(m_credit, &QPushButton::clicked, this, [this] {
        if (m_vente)
            m_vente->state().requestRedraw();
        m_checkout.startCreditSale();
    });
    buttons->addWidget(m_credit);
    m_regler = CheckoutUi::button(QStringLiteral("Régler"), QStringLiteral("reglerButton"), bottom);
    m_regler->setMinimumHeight(m_kind == Kind::Mobile ? 46 : 48);
    Style::setButton(m_regler, Style::Button::Brand);
    Style::setFont(m_regler, 15, Style::Weight::Bold);
    connect(m_regler, &QPushButton::clicked, this, [this] {
        // regler gets the text as typed and answers with a message, empty when there is nothing to
        // show. The kind only changes the wording used for an empty amount.
        const QString message = m_checkout.regler(m_recu->text(), m_kind == Kind::Mobile
                                                                    ? SaleTotals::EmptyWording::MontantRequis
                                                                    : SaleTotals::EmptyWording::SaisirMontant);
        // Also stored under the tab's id, since the label is shared by all tabs: bindTab reads it
        // back when the user returns to this one.
        if (m_vente)
            m_checkout.setRecuError(m_vente->state().currentTab().id, message);
        m_recuError->setText(message);
        m_recuError->setVisible(!message.isEmpty());
    });
    buttons->addWidget(m_regler, 1);
    v->addLayout(buttons);

    // Enter in "Montant reçu" is "Régler", the next stop after it too; the
    // fill button comes after. The counter keeps its own first focus.
    FormKeys::Setup keys;
    keys.fields = {m_recu};
    keys.action = m_regler;
    keys.after = {fill};
    keys.focusFirst = false;
    FormKeys::install(bottom, keys);
    return bottom;
}

// Ties the single received-amount field to the current tab's controller. It does so once per tab
// change, so ordinary refreshes leave the field and its error alone while the user types.
void PaymentPanel::bindTab()
{
    VenteTabData &tab = m_vente->state().currentTab();
    if (tab.id == m_tabId)
        return;
    m_tabId = tab.id;
    // The previous tab's connections go before the new ones are made. Otherwise typing would also
    // write into the old tab's controller, and changes there would overwrite the field.
    for (const auto &c : std::as_const(m_tabConnections))
        disconnect(c);
    m_tabConnections.clear();
    TextController *controller = tab.recuController();
    m_recu->setText(controller->text());
    QPointer<TextController> guard(controller);
    // textEdited fires for the user's typing but not for setText, so copying the controller's text
    // into the field doesn't come back here. The guard covers a controller destroyed while the
    // field is still connected.
    m_tabConnections << connect(m_recu, &QLineEdit::textEdited, this, [guard](const QString &text) {
        if (guard)
            guard->setText(text);
    });
    m_tabConnections << connect(controller, &TextController::textChanged, this, [this](const QString &text) {
        // Text the user has just typed returns from the controller unchanged. Skipping it keeps
        // the cursor where it is, which setText would move to the end.
        if (m_recu->text() != text)
            m_recu->setText(text);
        // A refusal concerns the amount it was given for, so any new text hides it.
        m_recuError->hide();
    });
    m_recuError->setText(m_checkout.recuError(tab.id));
    m_recuError->setVisible(!m_recuError->text().isEmpty());
}

// Derives everything shown from the current state, so it can be called at any time and repeated
// without harm. It stops early when the state is disposed or has no tabs, because what follows
// needs a current tab.
void PaymentPanel::refresh()
{
    if (!m_vente)
        return;
    VenteState &st = m_vente->state();
    if (st.isDisposed() || st.tabs().empty())
        return;
    VenteTabData &tab = st.currentTab();
    setProperty("identity", QStringLiteral("payment_section_%1_%2").arg(tab.id).arg(tab.lineCount()));
    bindTab();
    syncCartList();
    // A sale written from any tab holds every payment of the counter.
    const bool creating = tab.isCreatingVente || st.isSaleBeingWritten();
    // True when no credit, checkout, payment or sale writing is under way. It governs the customer
    // chip, the reduction, IAC and credit; the kitchen button and "Régler" have their own
    // conditions.
    const bool idle = !st.isCreditStarted() && !st.isCheckoutBusy() && !st.isPaymentStarted() && !creating;

    // Header.
    if (m_title) {
        panelSetText(m_title, tab.selected.empty() ? QStringLiteral("Panier (Vide)")
                                                   : QStringLiteral("Panier (%1)").arg(tab.lineCount()));
        const Json lines = CartLine::toJson(tab.selected);
        // Either source is enough: the order the kitchen has just announced as finished, or the
        // status of the stored orders. The second is asked only if the first says no.
        const bool done = KitchenOrders::isTermineeForItems(lines, KitchenSocket::instance().venteLaboTermineeVid(),
                                                            st.pointDeVenteId())
            || KitchenOrders::hasTermineeByStatut(lines, st.pointDeVenteId());
        m_termine->setVisible(done);
        const QString name = CheckoutCustomer::displayName(tab.contacInfo);
        const QString chip = !tab.contacInfo ? QStringLiteral(" Client")
                                             : QStringLiteral(" ") + (name.isEmpty() ? QStringLiteral("Client") : name);
        // The text alone isn't enough: a customer without a name shows " Client", exactly like no
        // customer. The "person" property tells the two apart, so the icon still changes from
        // PersonAdd to Person.
        if (m_customerChip->text() != chip || m_customerChip->property("person").toBool() != bool(tab.contacInfo)) {
            m_customerChip->setText(chip);
            m_customerChip->setProperty("person", bool(tab.contacInfo));
            m_customerChip->setIcon(VenteIcons::icon(tab.contacInfo ? VenteIcons::Icon::Person : VenteIcons::Icon::PersonAdd, 18,
                                                     AppTheme::color(ColorRole::OnPrimary)));
        }
        m_customerChip->setEnabled(idle);
    }

    // Customer card.
    const QString signature = tab.contacInfo ? QStringLiteral("1:") + CheckoutCustomer::displayName(tab.contacInfo) : QString();
    // The signature is empty without a customer and "1:" for one without a name, so these two also
    // count as different. As long as it stays the same, the card is left in place.
    if (m_kind != Kind::TotalsBlock && signature != m_customerSignature) {
        m_customerSignature = signature;
        while (QLayoutItem *item = m_customerLayout->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                w->hide();
                // The card may hold the button whose click led here, so it is hidden at once and
                // deleted later. takeAt hands over only the layout item, which is deleted
                // separately.
                w->deleteLater();
            }
            delete item;
        }
        if (tab.contacInfo)
            m_customerLayout->addWidget(buildCustomerCard());
    }

    // Kitchen order (restaurants).
    const bool restaurant = st.typebise().value_or(QString()) == QLatin1String("5");
    KitchenOrders::Button kitchen = KitchenOrders::Button::Hidden;
    if (restaurant) {
        const Json lines = CartLine::toJson(tab.selected);
        // Without a cart provider the tab's own lines stand in for the cart copy, so buttonFor
        // receives the same list twice.
        const Json copy = st.venteCartProvider() ? CartLine::toJson(st.venteCartProvider()->selected()) : lines;
        kitchen = KitchenOrders::buttonFor(copy, lines, tab.id, st.pointDeVenteId());
    }
    m_kitchen->setVisible(kitchen != KitchenOrders::Button::Hidden);
    m_kitchen->setText(kitchen == KitchenOrders::Button::MettreAJour ? QStringLiteral("Mettre à jour commande")
                                                                     : QStringLiteral("Passer commande cuisine"));
    // Only a sale being written blocks the kitchen order; a credit or payment that has merely
    // started doesn't.
    m_kitchen->setEnabled(!creating);

    // Totals.
    const auto b = SaleTotals::priceBreakdown(tab.total(), tab.contacInfo, st.tvaSwitch());
    // No reduction and a reduction of 0 look the same from here on: a plain "%" on the chip and no
    // reduction row.
    const qint64 reduction = tab.reductionAmount.value_or(0);
    const qint64 due = SaleTotals::amountDue(b, tab.reductionAmount);
    if (m_kind == Kind::TotalsBlock)
        Log::write(QStringLiteral("🔍 [Vente] Total calculé - brut: %1, remise: %2, net: %3, tvaAmount: %4, total: %5, selected.length: %6")
                       .arg(b.sum)
                       .arg(b.remise)
                       .arg(b.net)
                       .arg(b.tva)
                       .arg(b.total)
                       .arg(tab.lineCount()));
    // Chooses the format of the subtotal, VAT and total: money on Mobile, xof elsewhere. The
    // discount, the reduction and the change use xof in every kind.
    const bool xofOnAll = m_kind != Kind::Mobile;
    auto amountText = [xofOnAll](qint64 v) { return xofOnAll ? CheckoutUi::xof(v) : CheckoutUi::money(v); };
    m_reductionChip->setText(reduction > 0 ? QStringLiteral("% ") + CheckoutUi::money(reduction) : QStringLiteral("%"));
    // Orange when a reduction is set, pale when not.
    Style::setButton(m_reductionChip, reduction > 0 ? Style::Button::Warning : Style::Button::Subtle);
    m_reductionChip->setEnabled(idle);
    panelSetText(m_sousTotal, amountText(b.sum));
    m_remiseRow->setVisible(b.remise > 0);
    if (b.remise > 0) {
        panelSetText(m_remiseLabel, (m_kind == Kind::Mobile ? QStringLiteral("Remise (") : QStringLiteral("Remise client ("))
                                        + QString::number(ClientRemise::remisePercentDisplayFromContactInfo(tab.contacInfo))
                                        + QStringLiteral("%)"));
        panelSetText(m_remise, QStringLiteral("-") + CheckoutUi::xof(b.remise));
    }
    // Follows the VAT switch and not the amount, so a VAT of 0 still has its row while the switch
    // is on.
    m_tvaRow->setVisible(st.tvaSwitch());
    if (st.tvaSwitch())
        panelSetText(m_tva, amountText(b.tva));
    m_reductionRow->setVisible(reduction > 0);
    if (reduction > 0)
        panelSetText(m_reduction, QStringLiteral("-") + CheckoutUi::xof(reduction));
    panelSetText(m_total, amountText(due));

    // Received amount and change.
    const bool both = tab.montantRecu.has_value() && tab.resteOuARendre.has_value();
    // resteOuARendre is used only for being set; its value isn't shown, since the difference is
    // worked out again below.
    m_recuIcon->setVisible(both);
    m_badge->setVisible(both);
    if (both) {
        // Against the total as it stands: the cart may have changed since
        // the amount was typed.
        const qint64 reste = *tab.montantRecu - due;
        m_recuIcon->setText(reste < 0 ? QStringLiteral("⚠") : QStringLiteral("✓"));
        Style::setTone(m_recuIcon, reste < 0 ? Style::Tone::Warning : Style::Tone::Income);
        // With 4500 due, 5000 received gives 500 and "À rendre" 500, while 4000 gives -500, shown
        // as "Manquant" with the sign turned to 500. The exact amount gives 0, which counts as
        // paid: a tick and 0 to return.
        if (reste < 0) {
            m_badge->setText(QStringLiteral("↓ Manquant: ") + CheckoutUi::xof(-reste));
            Style::setTone(m_badge, Style::Tone::Warning);
            Style::setSurface(m_badge, Style::Surface::Warning);
        } else {
            m_badge->setText(QStringLiteral("↑ À rendre: ") + CheckoutUi::xof(reste));
            Style::setTone(m_badge, Style::Tone::Income);
            Style::setSurface(m_badge, Style::Surface::Income);
        }
    }

    // Buttons.
    const bool credit = st.creditEnabled();
    // IAC needs both credit sales enabled and the pharmacy theme; the credit button needs only the
    // first.
    m_iac->setVisible(credit && AppTheme::isPharmacy());
    m_iac->setEnabled(idle);
    m_credit->setVisible(credit);
    m_credit->setEnabled(idle);
    m_credit->setText(st.isCreditStarted() ? QStringLiteral("…") : QStringLiteral("Crédit"));
    // The colours are set again only when idle flips, not at each refresh. m_shownIdle has to
    // change along with them, or the buttons would keep the shade of the previous state.
    if (int(idle) != m_shownIdle) {
        // The colours of the payer scheme and of credit, paler while a payment runs.
        m_shownIdle = int(idle);
        Style::setColors(m_iac, AppTheme::hue(Hue::Teal, 900), AppTheme::hue(Hue::Teal, idle ? 50 : 200), 12);
        Style::setColors(m_credit, AppTheme::hue(Hue::Brown, 700), AppTheme::hue(Hue::Amber, idle ? 200 : 300), 12);
    }
    // An empty cart cannot be paid.
    const bool reglerEnabled = !st.isCreditStarted() && !st.isPaymentStarted() && !creating && !tab.selected.empty();
    // Stricter than idle about the cart, which must have at least one line, but it doesn't consult
    // isCheckoutBusy. The amount received plays no part here: regler judges it on the click and
    // answers with a message.
    m_regler->setEnabled(reglerEnabled);
}
