#include "vente/checkout/counter_checkout.h"

#include "common/app_theme.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "ui/pictures/customer_avatar.h"
#include "vente/checkout/checkout_customer.h"
#include "vente/checkout/checkout_ui.h"
#include "vente/checkout/client_remise.h"
#include "vente/checkout/kitchen_order.h"
#include "vente/checkout/kitchen_socket.h"
#include "vente/vente.h"
#include "vente/vente_hooks.h"
#include "vente/vente_icons.h"
#include "vente/vente_providers.h"
#include "vente/vente_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QString chipCss(bool strong)
{
    return strong ? QStringLiteral("QPushButton { background: #F57C00; color: white; border-radius: 12px; padding: 2px 10px; }")
                  : QStringLiteral("QPushButton { background: #FFE0B2; color: #E65100; border-radius: 12px; padding: 2px 10px; }");
}

QString actionCss(const QString &background, bool enabled)
{
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px; font-weight: bold; "
                          "font-size: 15px; padding: 0 14px; } QPushButton:disabled { color: rgba(255,255,255,0.75); }")
        .arg(enabled ? background : QStringLiteral("rgba(140,140,140,0.6)"));
}

} // namespace

PaymentPanel::PaymentPanel(CounterCheckout &checkout, Vente &vente, Kind kind, QWidget *parent)
    : QWidget(parent), m_checkout(checkout), m_vente(&vente), m_kind(kind)
{
    VenteTabData &tab = vente.state().currentTab();
    setObjectName(kind == Kind::Desktop ? QStringLiteral("paymentSection")
                                        : (kind == Kind::Mobile ? QStringLiteral("mobilePaymentSection")
                                                                : QStringLiteral("totalsAndPaymentBlock")));
    setProperty("identity", QStringLiteral("payment_section_%1_%2").arg(tab.id).arg(tab.lineCount()));
    if (kind == Kind::Desktop)
        setFixedWidth(Vente::cartPanelWidth);
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("PaymentPanel { background: white; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (kind == Kind::Desktop) {
        layout->addWidget(buildHeader());
        layout->addWidget(buildCartList(), 100);
    }
    m_customerHost = new QWidget(this);
    m_customerHost->setObjectName(QStringLiteral("customerArea"));
    m_customerLayout = new QVBoxLayout(m_customerHost);
    m_customerLayout->setContentsMargins(kind == Kind::Desktop ? 12 : 0, 6, kind == Kind::Desktop ? 12 : 0, 0);
    if (kind != Kind::TotalsBlock)
        layout->addWidget(m_customerHost, kind == Kind::Desktop ? 2 : 0);
    else
        m_customerHost->hide();
    layout->addWidget(buildBottom());

    VenteState &st = vente.state();
    connect(&st, &VenteState::changed, this, &PaymentPanel::refresh);
    connect(&m_checkout, &CounterCheckout::amountsChanged, this, &PaymentPanel::refresh);
    connect(&KitchenSocket::instance(), &KitchenSocket::venteLaboTermineeVidChanged, this, &PaymentPanel::refresh);
    if (st.venteCartProvider())
        connect(st.venteCartProvider(), &VenteCartProvider::changed, this, &PaymentPanel::refresh);
    if (auto box = Boxes::getCommandesCuisine(); box.ok())
        connect(box.value().box(), &Box::changed, this, [this] { refresh(); });
    refresh();
}

QWidget *PaymentPanel::buildHeader()
{
    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("cartHeader"));
    header->setStyleSheet(QStringLiteral("QFrame#cartHeader { background: %1; } QLabel { color: white; background: transparent; }")
                              .arg(CheckoutUi::brandGradientCss()));
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(16, 12, 16, 12);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("cartTitle"));
    m_title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold;"));
    auto *cartIcon = new QLabel(header);
    cartIcon->setPixmap(VenteIcons::pixmap(VenteIcons::Icon::Cart, 22, Qt::white));
    h->addWidget(cartIcon);
    h->addWidget(m_title);
    m_termine = new QLabel(QStringLiteral("✓ Terminé"), header);
    m_termine->setObjectName(QStringLiteral("termineBadge"));
    m_termine->setStyleSheet(QStringLiteral("background: #2E7D32; border-radius: 9px; padding: 2px 8px;"));
    h->addWidget(m_termine);
    h->addStretch(1);
    m_customerChip = CheckoutUi::button(QString(), QStringLiteral("customerChip"), header);
    m_customerChip->setMinimumHeight(32);
    m_customerChip->setStyleSheet(QStringLiteral("QPushButton { background: rgba(255,255,255,0.22); color: white; border-radius: 16px; padding: 0 12px; }"));
    connect(m_customerChip, &QPushButton::clicked, this, [this] { pickCustomer(false); });
    h->addWidget(m_customerChip);
    return header;
}

QWidget *PaymentPanel::buildCartList()
{
    VenteTabData &tab = m_vente->state().currentTab();
    auto *scroll = new QScrollArea(this);
    QStringList keys;
    for (const Json &line : tab.selected)
        keys << SaleTotals::lineText(line, "key");
    scroll->setObjectName(QStringLiteral("cartList"));
    scroll->setProperty("identity", QStringLiteral("cart_list_%1_%2_%3").arg(tab.id).arg(tab.lineCount()).arg(keys.join('_')));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget(scroll);
    auto *v = new QVBoxLayout(inner);
    v->setContentsMargins(10, 10, 10, 10);
    if (tab.selected.empty()) {
        auto *empty = new QLabel(QStringLiteral("Aucun produit sélectionné"), inner);
        empty->setObjectName(QStringLiteral("emptyCart"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("color: #9E9E9E; font-size: 15px;"));
        v->addStretch(1);
        v->addWidget(empty);
    } else {
        const int n = tab.lineCount();
        for (int i = 0; i < n; ++i) {
            const int index = n - 1 - i;
            v->addWidget(m_vente->buildSelectedProductCard(tab.selected[size_t(index)], index, inner));
        }
    }
    v->addStretch(1);
    scroll->setWidget(inner);
    return scroll;
}

QWidget *PaymentPanel::buildCustomerCard()
{
    VenteTabData &tab = m_vente->state().currentTab();
    auto *card = new QFrame(m_customerHost);
    card->setObjectName(QStringLiteral("customerCard"));
    card->setStyleSheet(QStringLiteral("QFrame#customerCard { background: #FFF8E1; border: 1px solid #FFE082; border-radius: 12px; }"));
    card->setCursor(Qt::PointingHandCursor);
    auto *h = new QHBoxLayout(card);
    h->setContentsMargins(10, 8, 10, 8);
    h->addWidget(new CustomerAvatar(CheckoutCustomer::avatarValue(tab.contacInfo), m_kind == Kind::Desktop ? 50 : 38, card));
    auto *texts = new QVBoxLayout;
    auto *name = new QLabel(CheckoutCustomer::displayName(tab.contacInfo), card);
    name->setObjectName(QStringLiteral("customerName"));
    name->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px;"));
    texts->addWidget(name);
    auto *tag = new QLabel(QStringLiteral("Client sélectionné"), card);
    tag->setStyleSheet(QStringLiteral("color: #8D6E63; font-size: 12px;"));
    texts->addWidget(tag);
    h->addLayout(texts, 1);
    auto *pick = CheckoutUi::button(QStringLiteral("Changer"), QStringLiteral("customerCardPick"), card);
    pick->setMinimumHeight(28);
    pick->setFlat(true);
    connect(pick, &QPushButton::clicked, this, [this] { pickCustomer(true); });
    h->addWidget(pick);
    auto *close = CheckoutUi::button(QStringLiteral("×"), QStringLiteral("customerClose"), card);
    close->setFixedSize(28, 28);
    close->setMinimumHeight(28);
    close->setStyleSheet(QStringLiteral("QPushButton { background: #E53935; color: white; border-radius: 14px; font-weight: bold; }"));
    connect(close, &QPushButton::clicked, this, [this] {
        if (!m_vente)
            return;
        m_vente->state().setContacInfo(std::nullopt);
        m_vente->state().requestRedraw();
    });
    h->addWidget(close);
    return card;
}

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

QWidget *PaymentPanel::buildBottom()
{
    auto *bottom = new QFrame(this);
    bottom->setObjectName(QStringLiteral("paymentBottom"));
    bottom->setStyleSheet(QStringLiteral("QFrame#paymentBottom { background: white; border-top: 1px solid #EEEEEE; }"));
    auto *v = new QVBoxLayout(bottom);
    const int pad = m_kind == Kind::Mobile ? 24 : 14;
    v->setContentsMargins(pad, 12, pad, 12);
    v->setSpacing(10);

    m_kitchen = CheckoutUi::button(QString(), QStringLiteral("kitchenOrderButton"), bottom);
    m_kitchen->setStyleSheet(actionCss(QStringLiteral("#6D4C41"), true));
    connect(m_kitchen, &QPushButton::clicked, this, [this] { m_checkout.createCommandeCuisine(); });
    v->addWidget(m_kitchen);

    m_totals = CheckoutUi::gradientBox(QStringLiteral("totalsBox"), CheckoutUi::brandGradientCss(), bottom);
    v->addWidget(m_totals);

    auto *recuRow = new QHBoxLayout;
    auto *fieldBox = new QVBoxLayout;
    auto *fieldLine = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("Montant reçu"), bottom);
    label->setStyleSheet(QStringLiteral("color: #616161;"));
    fieldBox->addWidget(label);
    m_recu = new QLineEdit(bottom);
    m_recu->setObjectName(QStringLiteral("montantRecuField"));
    m_recu->setPlaceholderText(QStringLiteral("0"));
    m_recu->setInputMethodHints(Qt::ImhDigitsOnly);
    m_recu->setMinimumHeight(40);
    m_recu->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #BDBDBD; border-radius: 10px; padding: 0 10px; font-size: 16px; }"));
    fieldLine->addWidget(m_recu, 1);
    m_recuIcon = new QLabel(bottom);
    m_recuIcon->setObjectName(QStringLiteral("recuStatusIcon"));
    fieldLine->addWidget(m_recuIcon);
    fieldBox->addLayout(fieldLine);
    m_recuError = new QLabel(bottom);
    m_recuError->setObjectName(QStringLiteral("montantRecuError"));
    m_recuError->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 12px;"));
    m_recuError->setText(m_checkout.recuError(m_vente->state().currentTab().id));
    m_recuError->setVisible(!m_recuError->text().isEmpty());
    fieldBox->addWidget(m_recuError);
    recuRow->addLayout(fieldBox, 1);
    auto *fill = CheckoutUi::button(QString(), QStringLiteral("autoFillButton"), bottom);
    fill->setIcon(VenteIcons::icon(VenteIcons::Icon::Numbers, 22, AppTheme::primaryColor()));
    fill->setFixedSize(44, 44);
    fill->setToolTip(QStringLiteral("Remplir avec le montant dû"));
    connect(fill, &QPushButton::clicked, this, [this] { m_checkout.autoFillMontantRecu(); });
    recuRow->addWidget(fill, 0, Qt::AlignBottom);
    v->addLayout(recuRow);

    TextController *controller = m_vente->state().currentTab().recuController();
    m_recu->setText(controller->text());
    QPointer<TextController> guard(controller);
    connect(m_recu, &QLineEdit::textEdited, this, [guard](const QString &text) {
        if (guard)
            guard->setText(text);
    });
    connect(controller, &TextController::textChanged, this, [this](const QString &text) {
        if (m_recu->text() != text)
            m_recu->setText(text);
        m_recuError->hide();
    });

    m_badge = new QLabel(bottom);
    m_badge->setObjectName(QStringLiteral("changeBadge"));
    v->addWidget(m_badge);

    auto *buttons = new QHBoxLayout;
    m_iac = CheckoutUi::button(QStringLiteral("IAC"), QStringLiteral("iacButton"), bottom);
    connect(m_iac, &QPushButton::clicked, this, [this] {
        if (m_vente)
            m_vente->state().requestRedraw();
        m_checkout.openIacVenteFlow();
    });
    buttons->addWidget(m_iac);
    m_credit = CheckoutUi::button(QStringLiteral("Crédit"), QStringLiteral("creditButton"), bottom);
    connect(m_credit, &QPushButton::clicked, this, [this] {
        if (m_vente)
            m_vente->state().requestRedraw();
        m_checkout.startCreditSale();
    });
    buttons->addWidget(m_credit);
    m_regler = CheckoutUi::button(QStringLiteral("Régler"), QStringLiteral("reglerButton"), bottom);
    m_regler->setMinimumHeight(m_kind == Kind::Mobile ? 46 : 48);
    connect(m_regler, &QPushButton::clicked, this, [this] {
        const QString message = m_checkout.regler(m_recu->text(), m_kind == Kind::Mobile
                                                                    ? SaleTotals::EmptyWording::MontantRequis
                                                                    : SaleTotals::EmptyWording::SaisirMontant);
        if (m_vente)
            m_checkout.setRecuError(m_vente->state().currentTab().id, message);
        m_recuError->setText(message);
        m_recuError->setVisible(!message.isEmpty());
    });
    buttons->addWidget(m_regler, 1);
    v->addLayout(buttons);
    return bottom;
}

void PaymentPanel::refresh()
{
    if (!m_vente)
        return;
    VenteState &st = m_vente->state();
    if (st.isDisposed())
        return;
    VenteTabData &tab = st.currentTab();
    // A sale written from any tab holds every payment of the counter.
    const bool creating = tab.isCreatingVente || st.isSaleBeingWritten();
    const bool idle = !st.isCreditStarted && !st.isCheckoutBusy && !st.isPaymentStarted && !creating;

    // Header.
    if (m_title) {
        m_title->setText(tab.selected.empty() ? QStringLiteral("Panier (Vide)")
                                              : QStringLiteral("Panier (%1)").arg(tab.lineCount()));
        const bool done = KitchenOrders::isTermineeForItems(tab.selected, KitchenSocket::instance().venteLaboTermineeVid(),
                                                            st.pointDeVenteId)
                          || KitchenOrders::hasTermineeByStatut(tab.selected, st.pointDeVenteId);
        m_termine->setVisible(done);
        const QString name = CheckoutCustomer::displayName(tab.contacInfo);
        m_customerChip->setText(!tab.contacInfo ? QStringLiteral(" Client")
                                                : QStringLiteral(" ") + (name.isEmpty() ? QStringLiteral("Client") : name));
        m_customerChip->setIcon(VenteIcons::icon(tab.contacInfo ? VenteIcons::Icon::Person : VenteIcons::Icon::PersonAdd, 18, Qt::white));
        m_customerChip->setEnabled(idle);
    }

    // Customer card.
    const QString signature = tab.contacInfo ? QStringLiteral("1:") + CheckoutCustomer::displayName(tab.contacInfo) : QString();
    if (m_kind != Kind::TotalsBlock && signature != m_customerSignature) {
        m_customerSignature = signature;
        while (QLayoutItem *item = m_customerLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (tab.contacInfo)
            m_customerLayout->addWidget(buildCustomerCard());
    }

    // Kitchen order (restaurants).
    const bool restaurant = st.typebise.value_or(QString()) == QLatin1String("5");
    KitchenOrders::Button kitchen = KitchenOrders::Button::Hidden;
    if (restaurant) {
        const Json copy = st.venteCartProvider() ? st.venteCartProvider()->selected() : tab.selected;
        kitchen = KitchenOrders::buttonFor(copy, tab.selected, tab.id, st.pointDeVenteId);
    }
    m_kitchen->setVisible(kitchen != KitchenOrders::Button::Hidden);
    m_kitchen->setText(kitchen == KitchenOrders::Button::MettreAJour ? QStringLiteral("Mettre à jour commande")
                                                                     : QStringLiteral("Passer commande cuisine"));
    m_kitchen->setEnabled(!creating);

    // Totals.
    const auto b = SaleTotals::priceBreakdown(tab.total(), tab.contacInfo, st.tvaSwitch);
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
    auto *layout = qobject_cast<QVBoxLayout *>(m_totals->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool xofOnAll = m_kind != Kind::Mobile;
    auto amountText = [xofOnAll](qint64 v) { return xofOnAll ? CheckoutUi::xof(v) : CheckoutUi::money(v); };
    {
        auto *row = new QWidget(m_totals);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(new QLabel(QStringLiteral("Sous-total"), row));
        h->addStretch(1);
        auto *chip = new QPushButton(reduction > 0 ? QStringLiteral("% ") + CheckoutUi::money(reduction) : QStringLiteral("%"), row);
        chip->setObjectName(QStringLiteral("reductionChip"));
        chip->setStyleSheet(chipCss(reduction > 0));
        chip->setEnabled(idle);
        chip->setCursor(Qt::PointingHandCursor);
        connect(chip, &QPushButton::clicked, this, [this] { m_checkout.showReductionDialog(this); });
        h->addWidget(chip);
        auto *a = new QLabel(amountText(b.sum), row);
        a->setObjectName(QStringLiteral("sousTotalAmount"));
        h->addWidget(a);
        layout->addWidget(row);
    }
    if (b.remise > 0)
        CheckoutUi::addAmountRow(m_totals,
                                 (m_kind == Kind::Mobile ? QStringLiteral("Remise (") : QStringLiteral("Remise client ("))
                                     + QString::number(ClientRemise::remisePercentDisplayFromContactInfo(tab.contacInfo))
                                     + QStringLiteral("%)"),
                                 QStringLiteral("-") + CheckoutUi::xof(b.remise), QStringLiteral("remiseAmount"));
    if (st.tvaSwitch)
        CheckoutUi::addAmountRow(m_totals, QStringLiteral("TVA (18%)"), amountText(b.tva), QStringLiteral("tvaAmount"));
    if (reduction > 0)
        CheckoutUi::addAmountRow(m_totals, QStringLiteral("Réduction"), QStringLiteral("-") + CheckoutUi::xof(reduction),
                                 QStringLiteral("reductionAmount"));
    auto *line = new QFrame(m_totals);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.5);"));
    layout->addWidget(line);
    CheckoutUi::addAmountRow(m_totals, QStringLiteral("TOTAL"), amountText(due), QStringLiteral("totalAmount"), true);

    // Received amount and change.
    const bool both = tab.montantRecu.has_value() && tab.resteOuARendre.has_value();
    m_recuIcon->setVisible(both);
    m_badge->setVisible(both);
    if (both) {
        // Against the total as it stands: the cart may have changed since
        // the amount was typed.
        const qint64 reste = *tab.montantRecu - due;
        m_recuIcon->setText(reste < 0 ? QStringLiteral("⚠") : QStringLiteral("✓"));
        if (reste < 0) {
            m_badge->setText(QStringLiteral("↓ Manquant: ") + CheckoutUi::xof(-reste));
            m_badge->setStyleSheet(QStringLiteral("color: #E65100; background: #FFF3E0; border-radius: 8px; padding: 4px 10px; font-weight: bold;"));
        } else {
            m_badge->setText(QStringLiteral("↑ À rendre: ") + CheckoutUi::xof(reste));
            m_badge->setStyleSheet(QStringLiteral("color: #2E7D32; background: #E8F5E9; border-radius: 8px; padding: 4px 10px; font-weight: bold;"));
        }
    }

    // Buttons.
    const bool credit = st.creditEnabled;
    m_iac->setVisible(credit && AppTheme::isPharmacy());
    m_iac->setEnabled(idle);
    m_iac->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: #004D40; border: 1px solid #26A69A; border-radius: 12px; font-weight: bold; padding: 0 12px; }")
                             .arg(idle ? QStringLiteral("#E0F2F1") : QStringLiteral("#80CBC4")));
    m_credit->setVisible(credit);
    m_credit->setEnabled(idle);
    m_credit->setText(st.isCreditStarted ? QStringLiteral("…") : QStringLiteral("Crédit"));
    m_credit->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: #5D4037; border-radius: 12px; font-weight: bold; padding: 0 12px; }")
                                .arg(idle ? QStringLiteral("#FFE082") : QStringLiteral("#D7B36A")));
    // An empty cart cannot be paid.
    const bool reglerEnabled = !st.isCreditStarted && !st.isPaymentStarted && !creating && !tab.selected.empty();
    m_regler->setEnabled(reglerEnabled);
    m_regler->setStyleSheet(actionCss(CheckoutUi::brandGradientCss(reglerEnabled ? 1.0 : 0.6), reglerEnabled));
}
