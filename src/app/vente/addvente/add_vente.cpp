/*
 * Settles one sale on screen: it shows the lines, the customer and the totals, takes the amount
 * received, then records the sale on the device before sending it to the server or queueing it.
 * The controls share one state object; handlers change it and then call refresh(), which copies it
 * to the widgets, so those must be built first. Crédit goes straight to createVente(); Régler goes
 * through the payment sheet and, when the amount is short, the complement dialog. A recorded sale
 * shows its receipt after a short delay, without waiting for the server's answer.
 */
#include "vente/addvente/add_vente.h"

#include "money/payment_modes.h"

#include "common/dazoz_format.h"
#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/providers_refresh.h"
#include "services/record_batch.h"
#include "services/sale/caisse_helper.h"
#include "services/sale/cart_line.h"
#include "services/sale/checkout_customer.h"
#include "services/sale/point_de_vente_scope.h"
#include "services/sale/sale_request.h"
#include "services/sale/sale_writer.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "vente/vente_hooks.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <cmath>

namespace {

// Returns a reference to a function-local static, so the value that the test setter writes is the
// one createVente() reads when it arms its exit timer. The delay is in milliseconds: 2000 leaves
// the veil up for two seconds after the sale is recorded.
int &addVenteExitDelayMs()
{
    static int ms = 2000;
    return ms;
}

// Starts from the sale request's own timeout and can be replaced through the returned reference.
// It is read when a request is built, so a change affects the sales sent afterwards and not a
// request already on its way.
int &addVenteRequestTimeoutMs()
{
    static int ms = SaleRequest::timeoutMs;
    return ms;
}

// The screen's lines, each carrying the sale's id.
Json addVenteItems(const Json &lines, const QString &vid)
{
    // A new array is built and the caller's lines stay untouched. The sale's id is written first
    // and any "vid" already in a line is skipped, so the sale's id wins: a line {"vid": "7", "qt":
    // "2"} given the id "9" becomes {"vid": "9", "qt": "2"}.
    Json items = Json::array();
    for (const Json &line : lines) {
        Json withVid = Json::object();
        withVid["vid"] = JsonText::toStd(vid);
        for (auto it = line.begin(); it != line.end(); ++it)
            if (it.key() != "vid")
                withVid[it.key()] = it.value();
        items.push_back(withVid);
    }
    return items;
}

// Shared by the two paths that end in the queue, no connection at all and a send that did not go
// through, so that both tell the user the same thing.
QString addVenteQueuedMessage()
{
    return QStringLiteral("Vente enregistrée sur cet appareil: elle sera envoyée au serveur plus tard.");
}

// A text on the brand colour: white, in a size and weight.
void addVenteOnBrand(QWidget *widget, int pixelSize = 0, Style::Weight weight = Style::Weight::Normal)
{
    Style::setTone(widget, Style::Tone::OnPrimary);
    Style::setFont(widget, pixelSize, weight);
}

// One payment method of the sheet and of the complement dialog.
using AddVenteMethod = PaymentModes::Mode;

// This screen names cash in lower case as the first mode of a complement.
QString addVenteComplementKey(const AddVenteMethod &method)
{
    // Only cash changes case; the other modes keep their key as it is. Because of this,
    // alertComplement() has to compare keys without regard to case when it leaves out the mode
    // already used.
    return method.id == PaymentModes::Id::Cash ? method.keyText().toLower() : method.keyText();
}

// Builds the button used by both the payment sheet and the complement dialog. Only the cash and
// card modes write their name beside the picture; the others show the picture alone, so the
// tooltip is where their name can still be read.
QPushButton *addVenteMethodCard(const AddVenteMethod &method, const QString &objectName, QWidget *parent)
{
    const QString name = method.keyText();
    const bool showsLabel = name == PaymentModes::of(PaymentModes::Id::Cash).keyText()
        || name == PaymentModes::of(PaymentModes::Id::Card).keyText();
    auto *card = new QPushButton(parent);
    card->setObjectName(objectName);
    card->setMinimumSize(120, 70);
    const QString picture = QStringLiteral(":/images/") + method.pictureText();
    card->setIcon(QIcon(picture));
    card->setIconSize(QSize(60, 36));
    card->setText(showsLabel ? method.nameText() : QString());
    card->setToolTip(method.nameText());
    // A logo with a backdrop of its own (Orange Money's black) sits on it; the others on a quiet tile.
    if (method.backdrop) {
        // The backdrop is a colour with its alpha, and zero means that the mode has none. Opaque
        // black is 0xFF000000, which is not zero, so a black backdrop does take this branch.
        // fromRgba() is needed to keep the alpha, which the plain QColor constructor from a QRgb
        // ignores.
        const QColor backdrop = QColor::fromRgba(method.backdrop);
        Style::setColors(card, AppTheme::readableOn(AppTheme::color(ColorRole::OnPrimary), backdrop), backdrop, 12);
    } else {
        Style::setButton(card, Style::Button::Subtle);
    }
    return card;
}

} // namespace

// Everything the screen remembers, with pointers to the widgets refresh() updates. The widgets
// belong to their Qt parents, not to this object. The flags are separate because they guard
// different steps: `payment` follows an accepted amount, `methodChosen` a tapped payment card,
// `paidSale` a sale paid in full from the sheet, and `saving` the write itself.
class AddVenteState
{
public:
    Json lines = Json::array();
    qint64 sum = 0;
    ContactInfo contacInfo;
    std::optional<QString> savedRecu;
    DazozFormat money;
    // Drawn once when the screen is created and not for each attempt, so a sale that was refused
    // and is tried again from the same screen keeps the same id.
    qint64 venteId = BusinessId::next();
    bool payment = false;
    bool credit = false;
    bool paidSale = false;
    bool saving = false;
    bool methodChosen = false;
    bool tvaSwitch = false;
    bool convention = false;
    // Set or cleared together with `difference`: refresh() shows the change or the missing amount
    // only when both hold a value. No value means that nothing usable was typed, which is not the
    // same as an amount of 0.
    std::optional<qint64> received;
    std::optional<qint64> difference;
    bool desktop = false;

    // Widgets.
    QBoxLayout *bodyLayout = nullptr;
    QWidget *leftColumn = nullptr;
    QWidget *panel = nullptr;
    QLabel *panelHeader = nullptr;
    QPushButton *customerCard = nullptr;
    QPushButton *customerRemove = nullptr;
    QLabel *customerName = nullptr;
    QLabel *customerHint = nullptr;
    QLabel *productsTitle = nullptr;
    QGridLayout *productsGrid = nullptr;
    QLabel *subtotal = nullptr;
    QLabel *tvaRowLabel = nullptr;
    QLabel *tva = nullptr;
    QLabel *total = nullptr;
    QLineEdit *recu = nullptr;
    QLabel *recuIcon = nullptr;
    QLabel *recuStatus = nullptr;
    QLabel *recuError = nullptr;
    QPushButton *creditButton = nullptr;
    QPushButton *reglerButton = nullptr;
    QWidget *overlay = nullptr;
    QPushButton *back = nullptr;

    // Worked out again at each call instead of being stored, so the totals shown, the sheet and
    // the comparison with the amount received all come from the same sum and the same tax switch.
    AddVente::Figures figures() const { return AddVente::figuresFor(sum, tvaSwitch); }

    // Reads the switch for the current shop, with an empty shop id when the session has none. The
    // constructor calls it once, so a change of the setting while the screen is open does not
    // alter the totals the customer has been shown.
    void readTvaSwitch()
    {
        const Preferences &p = Preferences::instance();
        const QString shop = CurrentSession::shopId(p).value_or(QString());
        tvaSwitch = FeatureSwitches::isOn(FeatureSwitches::Key::Tva, p, shop);
    }

    // Keeps `received` and `difference` in step with the field at each keystroke. The difference
    // is the amount received less the total, tax included: 12000 typed for a total of 10000 gives
    // 2000 to hand back, and 6000 gives -4000, still missing. An empty field clears both, and a
    // typed 0 is a real amount.
    void onRecuChanged(const QString &text)
    {
        if (text.isEmpty()) {
            received.reset();
            difference.reset();
            return;
        }
        if (const auto v = Money::readTyped(text, Money::Typed::ZeroAllowed)) {
            received = *v;
            difference = *v - figures().total;
        } else {
            // A text that is no amount says nothing of what is missing.
            received.reset();
            difference.reset();
        }
    }
};

// The order matters. The lines and the tax switch are stored before build(), because the products
// table is filled there once, and build() comes before refresh(), which uses the widget pointers
// without testing them. Lines that are not a JSON array are replaced by an empty one, which
// hasSomethingToSell() later turns down.
AddVente::AddVente(Json lines, qint64 sum, const ContactInfo &contacInfo, QWidget *parent)
    : QWidget(parent)
    , m_state(std::make_unique<AddVenteState>())
{
    setObjectName(QStringLiteral("AddVente"));
    AddVenteState &s = *m_state;
    s.lines = lines.is_array() ? std::move(lines) : Json::array();
    s.sum = sum;
    // An empty list counts as no customer at all. Otherwise has_value() would be true, the card
    // would show a selected customer without a name, and credit() would skip its request for a
    // customer.
    if (contacInfo && !contacInfo->isEmpty())
        s.contacInfo = contacInfo;
    s.readTvaSwitch();
    build();
    refresh();
    // The shop's contacts cache: a failure or an answer that is not a list
    // leaves it as it was.
    QPointer<AddVente> self(this);
    // The answer can arrive after the screen has closed, so the callback goes through a QPointer,
    // which becomes null when the widget is destroyed.
    ProvidersRefresh::refresh(this, [self] {
        if (self)
            self->refresh();
    }, ApiRequest::defaultTimeoutMs);
}

// Defined here, where AddVenteState is a complete type: the unique_ptr that owns it needs the full
// definition to delete it.
AddVente::~AddVente() = default;

// Only remembered here. createVente() applies it to a credit sale, type "2", and ignores it when
// the sale is paid at once.
void AddVente::setConventionSale(bool convention) { m_state->convention = convention; }

qint64 AddVente::venteId() const { return m_state->venteId; }

// Both test setters change values held for the whole process: every later screen uses them until
// they are set again, so a test that shortens a delay also affects the tests that run after it.
void AddVente::setExitDelayForTesting(int ms) { addVenteExitDelayMs() = ms; }
void AddVente::setRequestTimeoutForTesting(int ms) { addVenteRequestTimeoutMs() = ms; }

// A pure calculation on whole francs that reads no state. The tax is added on top of the sum, not
// taken out of it; with the switch off it is 0, so a sum of 10000 gives a subtotal and a total of
// 10000.
AddVente::Figures AddVente::figuresFor(qint64 sum, bool tvaSwitch)
{
    Figures f;
    f.subtotal = sum;
    f.tva = tvaSwitch ? Money::vatOf(sum) : 0;
    f.total = f.subtotal + f.tva;
    return f;
}

// The bar, then the customer and products beside (or over) the payment
// panel, and the veil shown while the sale is written.
void AddVente::build()
{
    // applyLayout() has to come last, since it uses the panel, its header and the veil. The veil
    // is a child of the body but not part of its layout, so that it can lie over both columns
    // instead of taking a place beside them.
    AddVenteState &s = *m_state;
    Style::setSurface(this, Style::Surface::Page);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildAppBar());

    auto *body = new QWidget(this);
    s.bodyLayout = new QBoxLayout(QBoxLayout::TopToBottom, body);
    s.bodyLayout->setContentsMargins(0, 0, 0, 0);
    root->addWidget(body, 1);
    s.bodyLayout->addWidget(buildCustomerColumn(body), 1);
    s.bodyLayout->addWidget(buildPaymentPanel(body));
    buildSavingOverlay(body);
    applyLayout();
}

QWidget *AddVente::buildAppBar()
{
    AddVenteState &s = *m_state;
    auto *appBar = new QFrame(this);
    Style::setSurface(appBar, Style::Surface::Brand);
    auto *barRow = new QHBoxLayout(appBar);
    s.back = new QPushButton(QStringLiteral("←"), appBar);
    s.back->setObjectName(QStringLiteral("addVenteBack"));
    Style::setButton(s.back, Style::Button::OnBrand);
    Style::setFont(s.back, 20);
    // Leaving is refused while the sale is being written. Otherwise the page closes with an empty
    // list as its result.
    connect(s.back, &QPushButton::clicked, this, [this] {
        if (m_state->saving)
            return;
        if (Navigator *nav = Navigator::of(this))
            nav->pop(QVariantList());
    });
    barRow->addWidget(s.back);
    auto *title = new QLabel(QStringLiteral("Finalisez la vente"), appBar);
    title->setObjectName(QStringLiteral("addVenteTitle"));
    addVenteOnBrand(title, 20, Style::Weight::Bold);
    barRow->addWidget(title, 1);
    return appBar;
}

QWidget *AddVente::buildCustomerColumn(QWidget *body)
{
    AddVenteState &s = *m_state;
    auto *scroll = new QScrollArea(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    Style::setSurface(scroll, Style::Surface::Transparent);
    Style::setSurface(scroll->viewport(), Style::Surface::Transparent);
    s.leftColumn = scroll;
    auto *left = new QWidget;
    Style::setSurface(left, Style::Surface::Transparent);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(16, 16, 16, 16);
    // The whole card is one button that holds labels and a smaller button. The labels let clicks
    // through to the card, while the cross takes its own, so removing the customer does not open
    // the picker as well. The minimum height is needed because a push button sizes itself from its
    // own text and icon, not from a layout placed inside it.
    s.customerCard = new QPushButton(left);
    s.customerCard->setObjectName(QStringLiteral("customerCard"));
    s.customerCard->setMinimumHeight(72);
    auto *cardRow = new QHBoxLayout(s.customerCard);
    cardRow->addWidget(new QLabel(QStringLiteral("●"), s.customerCard));
    auto *cardText = new QVBoxLayout;
    s.customerName = new QLabel(s.customerCard);
    s.customerName->setObjectName(QStringLiteral("customerName"));
    Style::setTone(s.customerName, Style::Tone::Text);
    Style::setFont(s.customerName, 14, Style::Weight::Bold);
    s.customerHint = new QLabel(s.customerCard);
    s.customerHint->setObjectName(QStringLiteral("customerHint"));
    Style::setTone(s.customerHint, Style::Tone::Secondary);
    cardText->addWidget(s.customerName);
    cardText->addWidget(s.customerHint);
    cardRow->addLayout(cardText, 1);
    s.customerRemove = new QPushButton(QStringLiteral("✕"), s.customerCard);
    s.customerRemove->setObjectName(QStringLiteral("customerRemove"));
    s.customerRemove->setFixedSize(26, 26);
    Style::setButton(s.customerRemove, Style::Button::Danger);
    Style::setShape(s.customerRemove, 13, 0, 0);
    cardRow->addWidget(s.customerRemove);
    connect(s.customerCard, &QPushButton::clicked, this, &AddVente::openPicker);
    connect(s.customerRemove, &QPushButton::clicked, this, [this] {
        // Tested here as well as through the disabled card, so that the customer cannot change
        // between the start of the write and the moment the sale input is filled.
        if (m_state->saving)
            return;
        m_state->contacInfo.reset();
        refresh();
    });
    leftLayout->addWidget(s.customerCard);
    addProductsTable(left, leftLayout);
    leftLayout->addStretch(1);
    // `left` was created without a parent; the scroll area takes ownership of it here.
    scroll->setWidget(left);
    return scroll;
}

// The products' title and the table of the lines sold.
void AddVente::addProductsTable(QWidget *left, QVBoxLayout *leftLayout)
{
    // The rows are laid out once, from the lines given to the constructor. refresh() later
    // rewrites only the title with its count, so code that changes the lines afterwards would have
    // to rebuild this table too.
    AddVenteState &s = *m_state;
    s.productsTitle = new QLabel(left);
    s.productsTitle->setObjectName(QStringLiteral("productsTitle"));
    Style::setTone(s.productsTitle, Style::Tone::Text);
    Style::setFont(s.productsTitle, 16, Style::Weight::Bold);
    leftLayout->addWidget(s.productsTitle);
    auto *table = new QFrame(left);
    Style::setSurface(table, Style::Surface::PlainCard);
    s.productsGrid = new QGridLayout(table);
    const QStringList heads{QStringLiteral("Désignation"), QStringLiteral("Qt"), QStringLiteral("Prix"), QStringLiteral("Total")};
    for (int c = 0; c < heads.size(); ++c) {
        auto *h = new QLabel(heads.at(c), table);
        Style::setSurface(h, Style::Surface::Brand);
        addVenteOnBrand(h, 0, Style::Weight::Bold);
        h->setContentsMargins(6, 6, 6, 6);
        s.productsGrid->addWidget(h, 0, c);
    }
    // The name takes three parts of the spare width, and the price and the line total two each.
    // The quantity column keeps the default stretch of 0 and so stays as narrow as its text.
    s.productsGrid->setColumnStretch(0, 3);
    s.productsGrid->setColumnStretch(2, 2);
    s.productsGrid->setColumnStretch(3, 2);
    int row = 1;
    for (const Json &line : s.lines) {
        // Each field is shown only when it is present and is a JSON string. Without a name the row
        // reads "Sans nom", and without a quantity that cell is left blank. The line total comes
        // from CartLine, so the multiplication is not repeated here.
        const QString nom = line.contains("nom") && line["nom"].is_string()
                                ? JsonText::toQString(line["nom"].get<std::string>()) : QStringLiteral("Sans nom");
        const QString qt = line.contains("qt") && line["qt"].is_string() ? JsonText::toQString(line["qt"].get<std::string>()) : QString();
        const QString prix = line.contains("prix") && line["prix"].is_string() ? JsonText::toQString(line["prix"].get<std::string>()) : QString();
        const qint64 lineTotal = CartLine::lineTotal(line);
        s.productsGrid->addWidget(new QLabel(nom, table), row, 0);
        s.productsGrid->addWidget(new QLabel(qt, table), row, 1);
        s.productsGrid->addWidget(new QLabel(s.money(prix) + QStringLiteral("f"), table), row, 2);
        s.productsGrid->addWidget(new QLabel(s.money(lineTotal) + QStringLiteral("f"), table), row, 3);
        ++row;
    }
    leftLayout->addWidget(table);
}

// The totals, the amount received and the two ways to settle.
QWidget *AddVente::buildPaymentPanel(QWidget *body)
{
    AddVenteState &s = *m_state;
    s.panel = new QFrame(body);
    s.panel->setObjectName(QStringLiteral("paymentPanel"));
    Style::setSurface(s.panel, Style::Surface::Page);
    auto *panelLayout = new QVBoxLayout(s.panel);
    s.panelHeader = new QLabel(QStringLiteral("Paiement"), s.panel);
    s.panelHeader->setObjectName(QStringLiteral("paymentHeader"));
    Style::setSurface(s.panelHeader, Style::Surface::Brand);
    addVenteOnBrand(s.panelHeader, 0, Style::Weight::Bold);
    s.panelHeader->setContentsMargins(12, 12, 12, 12);
    panelLayout->addWidget(s.panelHeader);
    auto *totals = new QFrame(s.panel);
    totals->setObjectName(QStringLiteral("totalsCard"));
    Style::setSurface(totals, Style::Surface::Brand);
    Style::setCorners(totals, 14);
    auto *totalsGrid = new QGridLayout(totals);
    // Creates a label and its value and hands the value's pointer back to the state, where
    // refresh() fills it. The tax row also hands back its label, since the two have to be hidden
    // together when the tax is off.
    auto addTotalRow = [&](int r, const QString &label, const QString &name, QLabel **value, QLabel **labelOut = nullptr) {
        auto *l = new QLabel(label, totals);
        addVenteOnBrand(l);
        totalsGrid->addWidget(l, r, 0);
        *value = new QLabel(totals);
        addVenteOnBrand(*value);
        (*value)->setObjectName(name);
        (*value)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        totalsGrid->addWidget(*value, r, 1);
        if (labelOut)
            *labelOut = l;
    };
    addTotalRow(0, QStringLiteral("Sous-total"), QStringLiteral("totalsSubtotal"), &s.subtotal);
    addTotalRow(1, Money::vatLabel(), QStringLiteral("totalsTva"), &s.tva, &s.tvaRowLabel);
    addTotalRow(2, QStringLiteral("TOTAL"), QStringLiteral("totalsTotal"), &s.total);
    // Has to follow the rows: the label does not exist before addTotalRow() creates it, and that
    // call gives it the ordinary font, which this line replaces.
    Style::setFont(s.total, 22, Style::Weight::Bold);
    panelLayout->addWidget(totals);
    panelLayout->addLayout(buildReceivedRow());
    panelLayout->addStretch(1);

    auto *buttons = new QHBoxLayout;
    s.creditButton = new QPushButton(QStringLiteral("Crédit"), s.panel);
    s.creditButton->setObjectName(QStringLiteral("creditButton"));
    s.creditButton->setMinimumHeight(56);
    Style::setFont(s.creditButton, 15, Style::Weight::Bold);
    s.reglerButton = new QPushButton(QStringLiteral("Régler"), s.panel);
    s.reglerButton->setObjectName(QStringLiteral("reglerButton"));
    s.reglerButton->setMinimumHeight(56);
    Style::setButton(s.reglerButton, Style::Button::Brand);
    Style::setFont(s.reglerButton, 15, Style::Weight::Bold);
    buttons->addWidget(s.creditButton, 1);
    buttons->addWidget(s.reglerButton, 1);
    panelLayout->addLayout(buttons);
    connect(s.creditButton, &QPushButton::clicked, this, &AddVente::credit);
    connect(s.reglerButton, &QPushButton::clicked, this, &AddVente::regler);
    return s.panel;
}

// The amount received, its checks and the button that fills in the total.
QHBoxLayout *AddVente::buildReceivedRow()
{
    AddVenteState &s = *m_state;
    auto *recuRow = new QHBoxLayout;
    auto *recuBox = new QVBoxLayout;
    recuBox->addWidget(Style::label(QStringLiteral("Montant reçu"), Style::Tone::Text, 14, Style::Weight::Normal, s.panel));
    auto *fieldRow = new QHBoxLayout;
    s.recu = new QLineEdit(s.panel);
    s.recu->setObjectName(QStringLiteral("recuField"));
    s.recu->setPlaceholderText(QStringLiteral("0"));
    s.recu->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    Style::setFont(s.recu, 14, Style::Weight::Bold);
    s.recu->setMinimumHeight(40);
    s.recuIcon = new QLabel(s.panel);
    s.recuIcon->setObjectName(QStringLiteral("recuIcon"));
    fieldRow->addWidget(s.recu, 1);
    fieldRow->addWidget(s.recuIcon);
    recuBox->addLayout(fieldRow);
    s.recuError = new QLabel(s.panel);
    s.recuError->setObjectName(QStringLiteral("recuError"));
    Style::setTone(s.recuError, Style::Tone::Error);
    recuBox->addWidget(s.recuError);
    s.recuStatus = new QLabel(s.panel);
    s.recuStatus->setObjectName(QStringLiteral("recuStatus"));
    recuBox->addWidget(s.recuStatus);
    recuRow->addLayout(recuBox, 1);
    auto *autoFill = new QPushButton(QStringLiteral("Auto"), s.panel);
    autoFill->setObjectName(QStringLiteral("autoFillButton"));
    autoFill->setFixedSize(48, 48);
    Style::setButton(autoFill, Style::Button::Subtle);
    Style::setShape(autoFill, 10, 0, 0);
    recuRow->addWidget(autoFill, 0, Qt::AlignTop);
    // textChanged also fires when code sets the text, so the Auto button passes through here as
    // well. Typing clears an earlier error message at once; regler() checks the amount again when
    // it is tapped.
    connect(s.recu, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_state->onRecuChanged(text);
        m_state->recuError->clear();
        refresh();
    });
    connect(autoFill, &QPushButton::clicked, this, [this] {
        // Fills in the total with tax, as plain digits: a total of 11800 writes "11800". The
        // amount and the zero difference are then set directly, so the result does not depend on
        // how the text was read back or on whether the text changed at all.
        const qint64 total = m_state->figures().total;
        m_state->recu->setText(QString::number(total));
        m_state->received = total;
        m_state->difference = 0;
        refresh();
    });
    return recuRow;
}

// The veil over the body while the sale is written: it takes every tap.
void AddVente::buildSavingOverlay(QWidget *body)
{
    // Its parent is the body, so it leaves the bar uncovered; refresh() disables the back button
    // for that reason. No layout sizes it, which is why applyLayout() and refresh() both set its
    // geometry by hand.
    AddVenteState &s = *m_state;
    s.overlay = new TintVeil(body);
    s.overlay->setObjectName(QStringLiteral("savingOverlay"));
    auto *overlayLayout = new QVBoxLayout(s.overlay);
    auto *overlayCard = new Card(s.overlay, Style::Surface::PlainCard);
    auto *overlayCardLayout = new QVBoxLayout(overlayCard);
    auto *badge = Style::label(QStringLiteral("⟳"), Style::Tone::Accent, 36, Style::Weight::Normal, overlayCard);
    badge->setAlignment(Qt::AlignCenter);
    overlayCardLayout->addWidget(badge);
    auto *overlayTitle = Style::label(QStringLiteral("Création de la vente"), Style::Tone::Text, 20, Style::Weight::Bold, overlayCard);
    overlayTitle->setAlignment(Qt::AlignCenter);
    overlayCardLayout->addWidget(overlayTitle);
    auto *wait = Style::label(QStringLiteral("Veuillez patienter..."), Style::Tone::Secondary, 14, Style::Weight::Normal, overlayCard);
    wait->setAlignment(Qt::AlignCenter);
    overlayCardLayout->addWidget(wait);
    overlayLayout->addWidget(overlayCard, 0, Qt::AlignCenter);
    s.overlay->hide();
}

// Puts the two parts side by side on a desktop and one above the other elsewhere. It runs at every
// resize, so it must be able to undo either arrangement. `desktop` is kept in the state because
// the sheet and the dialog choose their number of columns from it.
void AddVente::applyLayout()
{
    AddVenteState &s = *m_state;
    s.desktop = PlatformAdaptive::isDesktop(this);
    s.bodyLayout->setDirection(s.desktop ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    if (s.desktop)
        s.panel->setFixedWidth(500);
    else {
        // setFixedWidth() sets both the minimum and the maximum, so both have to be released. With
        // only one of them reset, the panel would stay at least, or at most, 500 wide after the
        // window has become narrow.
        s.panel->setMinimumWidth(0);
        s.panel->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    s.panelHeader->setVisible(s.desktop);
    if (s.overlay->parentWidget())
        s.overlay->setGeometry(s.overlay->parentWidget()->rect());
}

void AddVente::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyLayout();
}

// The one place where the state is copied to the widgets. It changes nothing in the state and can
// be called as often as needed; a handler that changes the state without calling it leaves the old
// text and the old enabled buttons on screen.
void AddVente::refresh()
{
    AddVenteState &s = *m_state;
    const bool selected = s.contacInfo.has_value();
    const QVariantList list = s.contacInfo.value_or(QVariantList());
    QString name;
    if (selected) {
        using namespace CheckoutCustomer;
        // Three shapes of customer are told apart in this order: slot 0 filled, with the name in
        // slot 4; slot 1 holding a selection row, with the name first in that row; otherwise the
        // name in slot 2. With slot 0 null and slot 1 equal to ["A", ...], the card shows "A". The
        // order matters, because a later slot may be filled as well.
        if (!isNullSlot(slot(list, 0)))
            name = textOf(slot(list, 4));
        else if (isList(slot(list, 1))) {
            const QVariantList row = slot(list, 1).toList();
            name = row.isEmpty() ? QString() : textOf(row.at(0));
        } else if (!isNullSlot(slot(list, 2)))
            name = textOf(slot(list, 2)) + QStringLiteral(" ");
    }
    s.customerName->setText(selected ? name : QStringLiteral("Ajouter un client"));
    s.customerHint->setText(selected ? QStringLiteral("Client sélectionné") : QStringLiteral("Optionnel pour la vente"));
    s.customerRemove->setVisible(selected);
    Style::setSurface(s.customerCard, selected ? Style::Surface::Warning : Style::Surface::Card);

    s.productsTitle->setText(QStringLiteral("Produits (%1)").arg(s.lines.size()));
    const Figures f = s.figures();
    s.subtotal->setText(s.money(f.subtotal) + QStringLiteral(" XOF"));
    s.tva->setText(s.money(f.tva) + QStringLiteral(" XOF"));
    s.tva->setVisible(s.tvaSwitch);
    s.tvaRowLabel->setVisible(s.tvaSwitch);
    s.total->setText(s.money(f.total) + QStringLiteral(" XOF"));

    if (s.received && s.difference) {
        // Exactly zero counts as paid, with nothing to hand back. A shortage is negated for
        // display: 6000 received for 10000 is stored as -4000 and shown as 4000 missing.
        if (*s.difference < 0) {
            s.recuIcon->setText(QStringLiteral("⚠"));
            Style::setTone(s.recuIcon, Style::Tone::Warning);
            s.recuStatus->setText(QStringLiteral("↓ Manquant: ") + s.money(-*s.difference) + QStringLiteral(" XOF"));
            Style::setTone(s.recuStatus, Style::Tone::Warning);
        } else {
            s.recuIcon->setText(QStringLiteral("✔"));
            Style::setTone(s.recuIcon, Style::Tone::Income);
            s.recuStatus->setText(QStringLiteral("↑ À rendre: ") + s.money(*s.difference) + QStringLiteral(" XOF"));
            Style::setTone(s.recuStatus, Style::Tone::Income);
        }
        s.recuStatus->setVisible(true);
    } else {
        s.recuIcon->clear();
        s.recuStatus->clear();
        s.recuStatus->setVisible(false);
    }

    // An accepted amount in Régler shuts Crédit, so one sale cannot be started both ways. Régler
    // itself does not look at `payment`, which lets the user open the sheet again after closing
    // it.
    s.creditButton->setEnabled(!s.credit && !s.payment && !s.saving);
    s.reglerButton->setEnabled(!s.credit && !s.saving);
    s.creditButton->setText(s.credit ? QStringLiteral("…") : QStringLiteral("Crédit"));
    // Credit's own amber, pale while it cannot be given.
    const bool creditOn = s.creditButton->isEnabled();
    // The colours follow the enabled state set just above, so this has to stay after setEnabled().
    Style::setColors(s.creditButton, AppTheme::hue(Hue::Brown, creditOn ? 800 : 400), AppTheme::hue(Hue::Amber, creditOn ? 600 : 100), 12);
    s.back->setEnabled(!s.saving);
    s.customerCard->setEnabled(!s.saving);
    s.overlay->setVisible(s.saving);
    if (s.saving) {
        // The body may have changed size while the veil was hidden, so it is fitted again, then
        // raised above its siblings so that it receives the taps.
        s.overlay->setGeometry(s.overlay->parentWidget()->rect());
        s.overlay->raise();
    }
}

// Opens the picker with its default flags. The choice comes back through a callback, possibly
// after this screen is gone, hence the QPointer. Nothing can be picked during a write.
void AddVente::openPicker()
{
    if (m_state->saving)
        return;
    QPointer<AddVente> self(this);
    VenteHooks::pickCustomer(this, VenteHooks::PickerFlags{}, [self](const ContactInfo &info) {
        if (!self)
            return;
        self->m_state->contacInfo = info;
        self->refresh();
    });
}

// Starts a credit sale, type "2". The debt needs someone to carry it, so without a customer the
// dialog of alertD() opens instead and nothing is written.
void AddVente::credit()
{
    AddVenteState &s = *m_state;
    if (s.credit || s.payment || s.saving || !hasSomethingToSell())
        return;
    if (!s.contacInfo) {
        alertD();
        return;
    }
    createVente(QStringLiteral("2"), QStringLiteral("Crédit"), QString(), QString());
    s.credit = true;
    refresh();
}

// Checks the amount, then opens the payment sheet; nothing is written at this point. An empty
// field and an unreadable one get different messages. Zero is accepted: the whole total then
// becomes the amount to complete in the next dialog.
void AddVente::regler()
{
    AddVenteState &s = *m_state;
    if (s.credit || s.saving || !hasSomethingToSell())
        return;
    const QString text = s.recu->text();
    if (text.isEmpty()) {
        s.recuError->setText(QStringLiteral("Veuillez saisir le montant reçu"));
        return;
    }
    const auto value = Money::readTyped(text, Money::Typed::ZeroAllowed);
    if (!value) {
        s.recuError->setText(QStringLiteral("Montant invalide"));
        return;
    }
    s.recuError->clear();
    // The text is kept as typed, not as a number: the sheet reads it again for its figures, and
    // createVente() passes it on as the amount received.
    s.savedRecu = text;
    s.payment = true;
    refresh();
    bottonSheet3();
}

void AddVente::bottonSheet3()
{
    AddVenteState &s = *m_state;
    const Figures f = s.figures();
    // `due` is what remains to be paid and never goes below 0, while `balance` is the plain gap
    // shown in the summary. For a total of 10000, 6000 received gives 4000 for both, labelled
    // "Doit"; 12000 gives a due of 0 and a balance of 2000, labelled "À rendre".
    const qint64 received =
        Money::readTyped(s.savedRecu.value_or(QStringLiteral("0")), Money::Typed::ZeroAllowed).value_or(0);
    const qint64 due = received < f.total ? f.total - received : 0;
    const qint64 balance = std::llabs(f.total - received);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("paymentSheet"));
    auto *layout = new QVBoxLayout(content);
    auto *retour = new QPushButton(QStringLiteral("← Retour"), content);
    retour->setObjectName(QStringLiteral("sheetRetour"));
    Style::setButton(retour, Style::Button::Text);
    layout->addWidget(retour, 0, Qt::AlignLeft);
    auto *summary = new QFrame(content);
    summary->setObjectName(QStringLiteral("sheetSummary"));
    Style::setSurface(summary, Style::Surface::Brand);
    Style::setCorners(summary, 16);
    auto *grid = new QGridLayout(summary);
    int r = 0;
    auto addRow = [&](const QString &label, const QString &value, const QString &name) {
        auto *l = new QLabel(label, summary);
        addVenteOnBrand(l);
        grid->addWidget(l, r, 0);
        auto *v = new QLabel(value, summary);
        addVenteOnBrand(v);
        v->setObjectName(name);
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(v, r, 1);
        ++r;
        return v;
    };
    addRow(QStringLiteral("Sous-total:"), s.money(f.subtotal) + QStringLiteral(" XOF"), QStringLiteral("sheetSubtotal"));
    if (s.tvaSwitch)
        addRow(Money::vatLabel() + QLatin1Char(':'), s.money(f.tva) + QStringLiteral(" XOF"), QStringLiteral("sheetTva"));
    Style::setFont(addRow(QStringLiteral("Montant total:"), s.money(f.total) + QStringLiteral(" XOF"), QStringLiteral("sheetTotal")),
                   22, Style::Weight::Bold);
    addRow(QStringLiteral("Montant reçu:"), s.money(s.savedRecu.value_or(QStringLiteral("0"))) + QStringLiteral(" XOF"),
           QStringLiteral("sheetRecu"));
    const bool enough = received >= f.total;
    QLabel *balanceValue = addRow(enough ? QStringLiteral("✔ À rendre:") : QStringLiteral("⚠ Doit:"),
                                  s.money(balance) + QStringLiteral(" XOF"), QStringLiteral("sheetBalance"));
    Style::setTone(balanceValue, enough ? Style::Tone::Income : Style::Tone::Warning);
    Style::setSurface(balanceValue, enough ? Style::Surface::Income : Style::Surface::Warning);
    balanceValue->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(summary);
    layout->addWidget(Style::label(QStringLiteral("Choisir le mode de paiement"), Style::Tone::Text, 14, Style::Weight::Normal, content));
    auto *cards = new QGridLayout;
    const int columns = s.desktop ? 4 : 2;
    // Held by a shared pointer because the cards' handlers run long after this function has
    // returned and must all see the same value. It starts true when a method has already been
    // chosen, and the cards then show "…" and take no tap.
    auto busy = std::make_shared<bool>(s.methodChosen);
    QList<QPushButton *> all;
    int i = 0;
    for (const AddVenteMethod &method : PaymentModes::counterModes()) {
        QPushButton *card = addVenteMethodCard(method, QStringLiteral("paymentCard") + method.keyText(), content);
        cards->addWidget(card, i / columns, i % columns);
        all << card;
        ++i;
        const QString mode = method.keyText();
        const QString key = addVenteComplementKey(method);
        QPointer<AddVente> self(this);
        // `content` is the context object, so the connection ends with the sheet. The amounts are
        // captured by value: the handler works with the figures the user saw when the sheet
        // opened.
        connect(card, &QPushButton::clicked, content, [self, content, busy, all, mode, key, due, received, f] {
            if (!self)
                return;
            AddVenteState &st = *self->m_state;
            // One sale takes one payment card. The flags are set before anything else happens, so
            // a quick second tap on this card or another one stops here.
            if (st.paidSale || st.saving || st.methodChosen || *busy)
                return;
            st.methodChosen = true;
            *busy = true;
            for (QPushButton *b : all) {
                b->setIcon(QIcon());
                b->setText(QStringLiteral("…"));
            }
            if (ModalLayer *layer = ModalLayer::of(content))
                layer->done();
            // Short of the total (VAT included) is short: the rest is completed.
            if (received < f.total) {
                // For a total of 10000 with 6000 received, the dialog opens for 4000 and the
                // tapped mode becomes the first of two. An amount equal to the total is enough and
                // goes on to a sale with a single mode.
                self->alertComplement(due, key);
                return;
            }
            st.paidSale = true;
            // This path passes the mode's key unchanged; the lower-case form of cash is used only
            // when there is a complement. The last two arguments are empty because there is no
            // second mode and no second amount.
            self->createVente(QStringLiteral("1"), mode, QString(), QString());
        });
    }
    if (*busy)
        for (QPushButton *b : all) {
            b->setIcon(QIcon());
            b->setText(QStringLiteral("…"));
        }
    layout->addLayout(cards);
    BottomSheet *sheet = BottomSheet::open(this, content, true, true);
    // Connected only after opening, because the button needs the sheet it closes, and only if a
    // sheet was returned.
    if (sheet)
        connect(retour, &QPushButton::clicked, sheet, [sheet] { sheet->done(); });
}

// Asks how the rest is settled when the amount received is short. The choice reaches createVente()
// as a second mode with its amount, while the first mode stays `complementKey`. The reduction is
// offered as one more choice: the rest is then recorded under "Réduction" instead of a payment
// mode.
void AddVente::alertComplement(qint64 amountDue, const QString &complementKey)
{
    AddVenteState &s = *m_state;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("complementDialog"));
    auto *layout = new QVBoxLayout(content);
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    auto *title = Style::label(QStringLiteral("Compléter le paiement"), Style::Tone::Text, 20, Style::Weight::Bold, content);
    titles->addWidget(title);
    titles->addWidget(Style::label(QStringLiteral("ℹ Somme restante"), Style::Tone::Secondary, 14, Style::Weight::Normal, content));
    header->addLayout(titles, 1);
    auto *close = new QPushButton(QStringLiteral("✕"), content);
    close->setObjectName(QStringLiteral("complementClose"));
    Style::setButton(close, Style::Button::Subtle);
    header->addWidget(close, 0, Qt::AlignTop);
    layout->addLayout(header);
    auto *band = new QFrame(content);
    Style::setSurface(band, Style::Surface::Brand);
    Style::setCorners(band, 12);
    auto *bandRow = new QHBoxLayout(band);
    auto *bandLabel = new QLabel(QStringLiteral("Montant restant"), band);
    // The amber of what is still due, made to read on the brand colour.
    Style::setColors(bandLabel, AppTheme::readableOn(AppTheme::hue(Hue::Amber, 500), AppTheme::primaryColor(), 2.5));
    Style::setFont(bandLabel, 0, Style::Weight::Bold);
    bandRow->addWidget(bandLabel);
    auto *amount = new QLabel(s.money(amountDue) + QStringLiteral(" XOF"), band);
    amount->setObjectName(QStringLiteral("complementAmount"));
    addVenteOnBrand(amount, 22, Style::Weight::Bold);
    bandRow->addWidget(amount, 0, Qt::AlignRight);
    layout->addWidget(band);
    layout->addWidget(Style::label(QStringLiteral("Choisir le mode de paiement"), Style::Tone::Text, 14, Style::Weight::Normal, content));
    auto *tilesBox = new QWidget(content);
    auto *grid = new QGridLayout(tilesBox);
    const int columns = s.desktop ? 3 : 2;
    auto *progress = Style::label(QStringLiteral("Création de la vente en cours..."), Style::Tone::Text, 14, Style::Weight::Normal,
                                  content);
    progress->setObjectName(QStringLiteral("complementProgress"));
    progress->hide();
    int i = 0;
    QPointer<AddVente> self(this);
    const QString due = QString::number(amountDue);
    for (const AddVenteMethod &method : PaymentModes::counterModes()) {
        const QString name = method.keyText();
        // The mode that took the first part is left out. The skip comes before the counter moves
        // on, so it leaves no gap in the grid: with two columns, the sixth tile placed has i = 5
        // and goes to row 2, column 1.
        if (name.compare(complementKey, Qt::CaseInsensitive) == 0)
            continue;
        QPushButton *tile = addVenteMethodCard(method, QStringLiteral("complementTile") + name, tilesBox);
        grid->addWidget(tile, i / columns, i % columns);
        ++i;
        connect(tile, &QPushButton::clicked, content, [self, tilesBox, progress, complementKey, name, due] {
            if (!self || self->m_state->saving)
                return;
            // `saving` is raised here, before createVente() does it again, so that a second tap
            // finds it set. The dialog stays open and swaps its tiles for the progress text.
            self->m_state->saving = true;
            tilesBox->hide();
            progress->show();
            self->createVente(QStringLiteral("1"), complementKey, name, due);
        });
    }
    auto *reduction = new QPushButton(QStringLiteral("Réduction"), tilesBox);
    reduction->setObjectName(QStringLiteral("complementTileReduction"));
    reduction->setMinimumSize(120, 70);
    // The reduction's own orange.
    Style::setColors(reduction, AppTheme::color(ColorRole::OnPrimary), AppTheme::hue(Hue::Orange, 800), 12);
    Style::setFont(reduction, 14, Style::Weight::Bold);
    grid->addWidget(reduction, i / columns, i % columns);
    layout->addWidget(tilesBox);
    layout->addWidget(progress);
    ModalDialog *dialog = ModalDialog::open(this, content, true);
    if (!dialog)
        return;
    connect(close, &QPushButton::clicked, dialog, [dialog] { dialog->done(); });
    // Connected after opening because this choice closes the dialog first. The amount passed is
    // the whole rest, so 4000 missing is recorded as a reduction of 4000.
    connect(reduction, &QPushButton::clicked, dialog, [self, dialog, complementKey, due] {
        if (!self || self->m_state->saving)
            return;
        self->m_state->saving = true;
        dialog->done();
        self->createVente(QStringLiteral("1"), complementKey, QStringLiteral("Réduction"), due);
    });
}

// Tells the user that credit needs a customer and offers the picker. Choosing one only fills in
// the card: the sale is not started, and Crédit has to be tapped again.
void AddVente::alertD()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("clientRequisDialog"));
    auto *layout = new QVBoxLayout(content);
    auto *badge = Style::label(QStringLiteral("+"), Style::Tone::Warning, 30, Style::Weight::Normal, content);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(80, 80);
    Style::setSurface(badge, Style::Surface::Warning);
    Style::setCorners(badge, 40);
    layout->addWidget(badge, 0, Qt::AlignHCenter);
    auto *title = Style::label(QStringLiteral("Client requis"), Style::Tone::Text, 22, Style::Weight::Bold, content);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto *message = Style::label(QStringLiteral("Veuillez ajouter un client avant de continuer."), Style::Tone::Secondary, 14,
                                 Style::Weight::Normal, content);
    message->setAlignment(Qt::AlignCenter);
    layout->addWidget(message);
    auto *row = new QHBoxLayout;
    auto *fermer = new QPushButton(QStringLiteral("Fermer"), content);
    fermer->setObjectName(QStringLiteral("clientRequisFermer"));
    Style::setButton(fermer, Style::Button::Subtle);
    auto *ajouter = new QPushButton(QStringLiteral("+ Ajouter"), content);
    ajouter->setObjectName(QStringLiteral("clientRequisAjouter"));
    Style::setButton(ajouter, Style::Button::Brand);
    row->addWidget(fermer, 1);
    row->addWidget(ajouter, 1);
    layout->addLayout(row);
    ModalDialog *dialog = ModalDialog::open(this, content, true);
    if (!dialog)
        return;
    connect(fermer, &QPushButton::clicked, dialog, [dialog] { dialog->done(); });
    QPointer<AddVente> self(this);
    connect(ajouter, &QPushButton::clicked, dialog, [self, dialog] {
        dialog->done();
        if (!self)
            return;
        VenteHooks::pickCustomer(self, VenteHooks::PickerFlags{}, [self](const ContactInfo &info) {
            // A picker closed without a choice leaves the customer as it was.
            if (!self || !info)
                return;
            self->m_state->contacInfo = info;
            self->refresh();
        });
    });
}

// Called on entry to credit() and regler(), and once more in createVente(). It is not a silent
// test: when the answer is no, it also shows the warning. Both conditions count, since lines can
// be present while their sum is 0.
bool AddVente::hasSomethingToSell()
{
    AddVenteState &s = *m_state;
    if (s.lines.is_array() && !s.lines.empty() && s.sum > 0)
        return true;
    // A sale of nothing for 0 F would stand in the customer's account.
    showSnackBar(this, QStringLiteral("Veuillez sélectionner au moins un produit avec un prix supérieur à 0 F"),
                 SnackBar::Kind::Warning, 3000);
    return false;
}

// Records the sale and sends or queues it. `type` is "1" for a sale paid at once and "2" for
// credit; `cpar` and `mtc` hold the second mode and its amount, or are empty. The steps keep a
// strict order: connection test, checks, local write, then queue or send, then receipt. A refusal
// along the way ends in `refuse` and no receipt is shown.
void AddVente::createVente(const QString &type, const QString &mode, const QString &cpar, const QString &mtc)
{
    AddVenteState &s = *m_state;
    if (!hasSomethingToSell()) {
        // The payment sheet and the complement dialog set these flags before calling. Without the
        // reset, the veil would stay up and the buttons would stay disabled for a sale that never
        // started.
        s.saving = false;
        s.paidSale = false;
        refresh();
        return;
    }
    s.saving = true;
    refresh();
    QPointer<AddVente> self(this);
    // The answer comes through a callback, so the arguments are captured by value, as the caller's
    // strings may be gone by then. The screen may be gone too, which is tested before its state is
    // touched.
    InternetHelper::instance().hasConnection(this, [self, type, mode, cpar, mtc](bool online) {
        if (!self)
            return;
        AddVenteState &st = *self->m_state;
        const Preferences &prefs = Preferences::instance();
        const QString token = CurrentSession::token(prefs).value_or(QString());
        const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
        const QString device = getDeviceInfoForRequest();

        // The common way out of a failed attempt. It lowers every flag that blocks the screen, so
        // both buttons work again and the user can retry, while the lines, the customer and the
        // typed amount stay in place. It returns nothing, which is why the callers can write
        // `return refuse(...)`.
        auto refuse = [&st, self](const QString &message) {
            Log::error(QStringLiteral("Erreur enregistrement de la vente: ") + message);
            st.saving = false;
            st.paidSale = false;
            st.credit = false;
            st.payment = false;
            st.methodChosen = false;
            self->refresh();
            showSnackBar(self, message, SnackBar::Kind::Error, 5000);
        };

        // The name and the telephone shown on the receipt: from the
        // selection row (entries 4 and 2), else slots 2 and 3.
        using namespace CheckoutCustomer;
        QString name;
        if (st.contacInfo) {
            const QVariantList &list = *st.contacInfo;
            name = isList(slot(list, 1)) ? textOf(slot(slot(list, 1).toList(), 4)) : textOf(slot(list, 2));
        }

        // The shared sale write: the customer, the sale, its lines and their
        // stock, all of them or none. The figures are the screen's: no
        // customer discount.
        SaleInput input;
        // Dated when recorded, not when the screen opened.
        input.venteId = st.venteId;
        // The accepted text of the amount, or "0" when Régler has accepted none.
        input.recu = st.savedRecu.value_or(QStringLiteral("0"));
        input.tvaSwitch = st.tvaSwitch;
        input.pointDeVenteId = PointDeVenteScope::getCurrentPointDeVenteId();
        input.lines = CartLine::readAll(st.lines);
        input.contacInfo = st.contacInfo;
        input.remiseOverride = 0;
        input.type = type;
        input.mode = mode;
        input.cpar = cpar;
        input.mtc = mtc;
        // Paid at once, the sale owes the convention nothing.
        input.convention = st.convention && type == QStringLiteral("2");
        // The row this screen sends carries its lines with the sale's id, and
        // no due dates: queued so by the writer, with the records.
        const Json lines = st.lines;
        // The writer calls this with the recorded sale, so the lines, mode and token are captured
        // by value. The convention flag is added only when it applies, and "items" is written
        // after the row is built, so these lines, each with the sale's id, replace whatever the
        // row held under that key.
        input.saleRow = [lines, mode, token, convention = input.convention](const AllVente &v) {
            Json row = SaleRequest::saleRow(v, mode, CartLine::readAll(lines), token);
            if (convention)
                row["convention"] = "1";
            row["items"] = addVenteItems(lines, v.vid.value_or(QString()));
            row.erase("debut_echeance");
            row.erase("fin_echeance");
            row.erase("labo");
            return row;
        };
        // Checked before anything is stored, so a refusal here needs no undoing.
        if (const QString refusal = SaleWriter::refusalBeforeWriting(input); !refusal.isEmpty())
            return refuse(refusal);
        QString error;
        // The device is written before any request leaves. If this fails, nothing has been sent,
        // which is what the message tells the user, with the reason filled in through `error`.
        std::optional<RecordedSale> recorded = SaleWriter::recordLocally(input, online, &error, self);
        if (!recorded)
            return refuse(QStringLiteral("La vente n'a pas été enregistrée: %1. Rien n'a été envoyé, vous pouvez réessayer.")
                              .arg(error));
        // From here on the recorded sale is the source, not the screen, so the request and the
        // receipt agree with what was stored. Its vid, montant and date are read directly below,
        // so the writer has to have filled them.
        const std::shared_ptr<AllVente> vente = recorded->vente;
        const quint32 key = recorded->key;
        const QString clientId = vente->client.value_or(QString());
        const QString recu = vente->recu.value_or(QStringLiteral("0"));
        const Json items = addVenteItems(st.lines, *vente->vid);
        const RecordChange change = recorded->change;
        if (!online) {
            // A sale that could not be queued would stay on the device and never reach the server,
            // so the local write is rolled back before the refusal. If the rollback fails as well,
            // that is logged and the user still gets the refusal.
            if (!OfflineWrite::queue(change)) {
                if (recorded->written && !recorded->written->rollBack())
                    Log::error(QStringLiteral("❌ La vente n'a pas pu être entièrement retirée de l'appareil"));
                return refuse(QStringLiteral("La vente n'a pas été enregistrée: elle n'a pas pu être gardée pour l'envoi. "
                                             "Rien n'a été envoyé, vous pouvez réessayer."));
            }
            showSnackBar(self, addVenteQueuedMessage(), SnackBar::Kind::Warning, 4000);
        } else {
            SaleRequest::SaleFields fields{token, shopId, device, type, mode, clientId};
            ApiRequest request =
                SaleRequest::createVenteRequest(*vente, CartLine::readAll(items), change.envelope(), fields);
            request.version = QStringLiteral("v1");
            request.timeout(addVenteRequestTimeoutMs());
            SaleRequest::logRequest(QStringLiteral("createVente"), request);
            OfflineWriteOptions options;
            options.online = true;
            // The reply is judged against this sale's own id. A reply that arrives but does not
            // count as sent is logged below as not confirmed, with its status.
            options.accept = SaleRequest::saleAnswerTest(*vente->vid);
            options.acknowledgementInid = BusinessId::nextText();
            options.logName = QStringLiteral("vente");
            const QString vid = *vente->vid;
            // A new customer goes first, from its place ahead of the sale.
            if (recorded->walkInToSend)
                SaleRequest::sendWalkInCustomer(*recorded->walkInToSend, true, nullptr);
            // The callback captures only strings, not the screen, because the receipt has usually
            // replaced it by the time the server answers. Success is silent. A lost change gets
            // the error for 8 seconds; any other outcome that is not a success shows the queued
            // message.
            OfflineWrite::submit(change, request, nullptr, [mode, vid](const OfflineWrite::Result &r) {
                (void)SaleRequest::readSaleAnswer(r.reply, mode, vid);
                if (r.sent())
                    return;
                Log::write(QStringLiteral("Erreur envoi vente: ")
                           + (r.reply.answered() ? QStringLiteral("réponse %1 non confirmée").arg(r.reply.status)
                                                 : r.reply.error));
                // The screen has usually left by now: said in the window.
                if (r.outcome == OfflineWrite::Outcome::Lost)
                    showSnackBar(nullptr, SaleWriter::lostMessage(), SnackBar::Kind::Error, 8000);
                else
                    showSnackBar(nullptr, addVenteQueuedMessage(), SnackBar::Kind::Warning, 4000);
            }, options);
        }

        // Everything the receipt needs is copied into one JSON object, since this screen is closed
        // before the receipt appears. Online and queued sales give the same fields, and a sale
        // without a customer name reads "Client".
        Json receipt = Json::object();
        receipt["key"] = key;
        receipt["vid"] = JsonText::toStd(*vente->vid);
        receipt["montant"] = JsonText::toStd(*vente->montant);
        receipt["recu"] = JsonText::toStd(recu);
        receipt["nom"] = JsonText::toStd(name.isEmpty() ? QStringLiteral("Client") : name);
        receipt["mode"] = JsonText::toStd(mode);
        receipt["cpar"] = JsonText::toStd(cpar);
        receipt["mtc"] = JsonText::toStd(mtc);
        receipt["type"] = JsonText::toStd(type);
        receipt["tva_enabled"] = JsonText::toStd(vente->tva_enabled);
        receipt["tva_amount"] = JsonText::toStd(vente->tva_amount);
        receipt["tva_rate"] = JsonText::toStd(vente->tva_rate);
        receipt["subtotal"] = JsonText::toStd(vente->subtotal);
        receipt["date"] = JsonText::toStd(*vente->date);
        receipt["client"] = JsonText::toStd(clientId);
        // Says that the sale is stored on the device. It is emitted for queued sales too and does
        // not mean that the server has accepted anything.
        emit self->recorded();
        // `saving` stays true during the delay, so the veil keeps a second sale from being
        // started. With `self` as its context, the timer does nothing if the screen is destroyed
        // first.
        QTimer::singleShot(addVenteExitDelayMs(), self, [self, receipt] {
            if (self)
                self->leaveForReceipt(receipt);
        });
    });
}

// Lowers the veil, then replaces the open pages with the receipt. When the screen has no navigator
// around it, it stays where it is with its flags cleared.
void AddVente::leaveForReceipt(const Json &receipt)
{
    m_state->paidSale = false;
    m_state->saving = false;
    refresh();
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    QPointer<Navigator> guard(nav);
    // Out of this screen's own call: closing the pages deletes it.
    QTimer::singleShot(0, nav, [guard, receipt] {
        // The timer's context is the navigator and not this screen, because popToFirst() closes
        // the screen before the receipt is pushed. Going back to the first page before pushing
        // means that leaving the receipt does not return to a sale already settled.
        if (!guard)
            return;
        guard->popToFirst();
        guard->push(new CustomPageRoute(VenteHooks::receiptScreen(receipt), AxisDirection::Up));
    });
}
