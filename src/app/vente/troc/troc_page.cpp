/*
 * Runs the screen on which a customer's product is exchanged for one of the shop's, with a price
 * difference if there is one. TrocPageState holds the widgets as well as the choices made; the
 * handlers change that state and then call refresh(), which redraws the page from it. Each product
 * can be found by name or by code, and a scan goes through the code field so that it takes the
 * same path as typing. Text written by the page itself is shielded by writingName or by blocked
 * signals, so it does not start another search. The builders must all have run before the first
 * refresh().
 */
#include "vente/troc/troc_page.h"

#include "core/dates/dates.h"
#include "money/payment_modes.h"

#include "core/money/money.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "services/sale/checkout_customer.h"
#include "services/stock/stock_service.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/counter/vente_widgets.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/pictures/product_image.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "ui/virtual_card_grid.h"
#include "vente/troc/troc_page_state.h"
#include "vente/vente_hooks.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Compares by character code, so capitals sort before small letters: "Zinc" comes before "argent".
// Both pointers are read unchecked; the lists sorted with it have had their null entries left out.
bool trocNameLess(const std::shared_ptr<AllProduct> &a, const std::shared_ptr<AllProduct> &b)
{
    return a->nom.value_or(QString()) < b->nom.value_or(QString());
}

// At most ten matches of `query` in `source`, by name.
QList<std::shared_ptr<AllProduct>> trocFirstTenMatches(const QList<std::shared_ptr<AllProduct>> &source, const QString &query)
{
    // The search stops at the tenth match in the order of `source` and sorts afterwards. From an
    // unsorted source these are the first ten met, not the first ten of the alphabet; from a list
    // already sorted by name they are both.
    QList<std::shared_ptr<AllProduct>> out;
    if (query.isEmpty())
        return out;
    const QString q = query.toLower();
    for (const auto &p : source) {
        if (!p)
            continue;
        const QString upc = p->upcean.value_or(QString());
        // The name or the code may contain the query anywhere and in any case: "23" finds the code
        // "61230".
        if (p->nom.value_or(QString()).toLower().contains(q) || (!upc.isEmpty() && upc.toLower().contains(q))) {
            out.append(p);
            if (out.size() == 10)
                break;
        }
    }
    std::stable_sort(out.begin(), out.end(), trocNameLess);
    return out;
}

// The first product of `source` whose code is exactly `code`.
std::shared_ptr<AllProduct> trocFirstByCode(const QList<std::shared_ptr<AllProduct>> &source, const QString &code)
{
    // A product without a code reads as "", so an empty `code` would match the first of them. The
    // code handlers look up texts of more than 3 characters, which keeps that case out.
    for (const auto &p : source)
        if (p && p->upcean.value_or(QString()) == code)
            return p;
    return nullptr;
}

QString trocProductLines(const AllProduct &p)
{
    QStringList lines;
    if (!p.modele.value_or(QString()).isEmpty())
        lines << *p.modele;
    if (!p.marque.value_or(QString()).isEmpty())
        lines << *p.marque;
    // The name has its line even when it is empty; model, brand and code have one when they are
    // filled.
    lines << p.nom.value_or(QString());
    if (!p.upcean.value_or(QString()).isEmpty())
        lines << QStringLiteral("UPC: ") + *p.upcean;
    return lines.join(QLatin1Char('\n'));
}

// A product row of the suggestions or of the search menu: its picture
// through the shared product view, its text lines, its price at the right
// and, in the menu, its stock under it.
void trocFillProductRow(QWidget *row, const AllProduct &p, int picture, const QString &price, const QString &stock)
{
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(10);
    auto *image = ProductImage::forProduct(p, ImageFit::Cover, row);
    image->setObjectName(QStringLiteral("trocProductImage"));
    image->setCornerRadius(8);
    image->setFixedSize(picture, picture);
    layout->addWidget(image);
    auto *lines = Style::label(trocProductLines(p), Style::Tone::Text, 14, Style::Weight::Normal, row);
    layout->addWidget(lines, 1);
    auto *right = new QVBoxLayout;
    right->setSpacing(4);
    auto *amount = Style::label(price, Style::Tone::Text, 14, Style::Weight::Bold, row);
    right->addWidget(amount, 0, Qt::AlignRight);
    // An empty `stock` means no badge at all, which is how the suggestions ask for none. A stock
    // of "0" would still be shown.
    if (!stock.isEmpty()) {
        auto *badge = Style::label(QStringLiteral("Stock: ") + stock, Style::Tone::Income, 13, Style::Weight::Normal, row);
        badge->setContentsMargins(6, 2, 6, 2);
        Style::setSurface(badge, Style::Surface::Income);
        right->addWidget(badge, 0, Qt::AlignRight);
    }
    layout->addLayout(right);
    // The picture and labels let the pointer through, so the click reaches the row or the list
    // under it. This must come after the last child is added, since it marks the children present
    // at that moment.
    for (QWidget *child : row->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// A card with an edge in `accent` at its left.
QFrame *trocCard(QWidget *parent, const QString &title, const QString &tag, ColorRole accent, QVBoxLayout **body)
{
    // The caller puts the returned card in its column and fills it through `*body`, the layout
    // that already holds the title and the tag line.
    auto *card = new TintFrame(parent);
    card->setObjectName(QStringLiteral("trocCard"));
    Style::setSurface(card, Style::Surface::PlainCard);
    card->setLeftEdge(accent, 4);
    auto *layout = new QVBoxLayout(card);
    // Room inside the card, past its edge: its fields never touch its sides.
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(6);
    layout->addWidget(Style::label(title, Style::Tone::Text, 18, Style::Weight::Bold, card));
    layout->addWidget(Style::label(tag, Style::Tone::Secondary, 14, Style::Weight::Normal, card));
    *body = layout;
    return card;
}

// A code field with its scan button, in a row of `body`.
QLineEdit *trocCodeRow(QWidget *content, QVBoxLayout *body, const QString &fieldName, const QString &scanName, QPushButton **scan)
{
    auto *row = new QHBoxLayout;
    auto *field = new QLineEdit(content);
    field->setObjectName(fieldName);
    field->setPlaceholderText(QStringLiteral("Scanner ou saisir le code"));
    row->addWidget(new QLabel(QStringLiteral("Code UPC/EAN"), content));
    row->addWidget(field, 1);
    *scan = new QPushButton(QStringLiteral("⌁ Scanner"), content);
    (*scan)->setObjectName(scanName);
    row->addWidget(*scan);
    // The widgets were made with `content` as parent; adding the row to the card's layout moves
    // them under the card, which then owns them.
    body->addLayout(row);
    return field;
}



} // namespace

bool TrocPageState::customerProductGiven() const
{
    // Any one of the three is enough: a product of the catalogue, a name or a code. A product not
    // in the catalogue can therefore be received. Spaces alone don't count, and the fields are
    // checked for null as they don't exist before build().
    return foundClientProduct || (productName && !productName->text().trimmed().isEmpty())
        || (productCode && !productCode->text().trimmed().isEmpty());
}

qint64 TrocPageState::typedDifference() const
{
    // Text that can't be read as an amount counts as 0, and so does a field not built yet.
    return Money::readTypedDifference(difference ? difference->text() : QString()).value_or(0);
}

bool TrocPageState::creditOffered() const
{
    // A side without a product counts as a price of 0. The prices come from the catalogue records
    // and the difference from the field as it stands.
    const qint64 s = shopProduct ? Money::readWholeOr0(shopProduct->prix.value_or(QString()), QStringLiteral("[Troc]")) : 0;
    const qint64 c = foundClientProduct ? Money::readWholeOr0(foundClientProduct->prix.value_or(QString()), QStringLiteral("[Troc]")) : 0;
    return s - c + typedDifference() > 0;
}

std::optional<qint64> TrocPageState::proposedDifference() const
{
    // No proposal without a product to give. With one but no catalogue record for the received
    // product there is no second price to compare, so the proposal is 0. Otherwise it is given
    // minus received: 10000 for 6000 proposes 4000, which the customer pays, and 6000 for 10000
    // proposes -4000, which the shop pays.
    if (!shopProduct)
        return std::nullopt;
    if (!foundClientProduct)
        return 0;
    return Money::readWholeOr0(shopProduct->prix.value_or(QString()), QStringLiteral("[Troc]"))
        - Money::readWholeOr0(foundClientProduct->prix.value_or(QString()), QStringLiteral("[Troc]"));
}

TrocPage::TrocPage(const ContactInfo &contacInfo, QWidget *parent)
    : QWidget(parent)
    , m_state(std::make_unique<TrocPageState>())
{
    setObjectName(QStringLiteral("TrocPage"));
    // The id is taken when the page opens and the date is read back from it, so the two name the
    // same moment.
    m_state->id = BusinessId::next();
    m_state->date = Dates::fromMillis(BusinessId::millisOf(m_state->id));
    // The widgets come first because refresh() writes to nearly all of them. The two loads change
    // the state alone, so one refresh() after them shows the stock and the customer together.
    build();
    loadProducts();
    loadClientInfo(contacInfo);
    refresh();
}

// Defined here, where TrocPageState is a complete type: the unique_ptr needs the whole type to
// delete it.
TrocPage::~TrocPage() = default;

qint64 TrocPage::instanceId() const { return m_state->id; }

// `done` gets false at once when `context` has no navigator, and otherwise the page's result when
// its route is popped. A page closed without a value gives an invalid QVariant, which reads as
// false.
void TrocPage::open(QWidget *context, const ContactInfo &customer, std::function<void(bool)> done)
{
    Navigator *nav = Navigator::of(context);
    if (!nav) {
        if (done)
            done(false);
        return;
    }
    PageRoute *route = nav->push(new TrocPage(customer));
    QObject::connect(route, &PageRoute::popped, [done](const QVariant &result) {
        if (done)
            done(result.toBool());
    });
}

void TrocPage::loadProducts()
{
    // Fills the two things the shop side works from: the stock figures and the sorted list of what
    // can be given. A product box that can't be opened leaves that list empty, and the page still
    // opens.
    TrocPageState &s = *m_state;
    auto box = Boxes::getProducts();
    const auto all = box.ok() ? box.value().values() : QList<std::shared_ptr<AllProduct>>();
    // One pass over the stock figures for the whole catalogue.
    s.stocks = StockService::instance().computeCurrentStocksForProducts(all);
    s.inStock.clear();
    // The figures are looked up by trimmed pid, and a product without a figure counts as 0. Less
    // than one whole unit is not enough to give a product away, so it is not listed.
    for (const auto &p : all)
        if (p && s.stocks.value(p->pid.value_or(QString()).trimmed(), 0) >= 1)
            s.inStock.append(p);
    // The sorted order matters beyond display: filterShopProductsByName() stops at ten matches,
    // and thanks to it these are the first ten by name.
    std::stable_sort(s.inStock.begin(), s.inStock.end(), trocNameLess);
}

void TrocPage::loadClientInfo(const ContactInfo &contacInfo)
{
    // Without a customer from the caller the fields stay empty, and the page asks for one.
    if (!contacInfo)
        return;
    using namespace CheckoutCustomer;
    const QVariantList &list = *contacInfo;
    const QString uid = textOf(slot(list, 0));
    if (uid.isEmpty()) {
        takeCustomer(contacInfo);
        return;
    }
    takeCustomer(contacInfo);
}

// The picker's answer (or the tab's customer): a known uid gives the users-box
// record; otherwise the name and phone of the selection row (entries 4 and
// 2) or of slots 2 and 3, keeping a customer chosen earlier.
void TrocPage::takeCustomer(const ContactInfo &result)
{
    if (!result)
        return;
    using namespace CheckoutCustomer;
    TrocPageState &s = *m_state;
    const QVariantList &list = *result;
    const QString uid = textOf(slot(list, 0));
    if (!uid.isEmpty()) {
        auto users = Boxes::getUsers();
        // A users box that can't be opened is logged and leaves the customer as it was; the page
        // shows no message.
        if (!users.ok()) {
            Log::write(QStringLiteral("Erreur chargement client: ") + users.errorString());
            return;
        }
        for (const auto &u : users.value().values())
            if (u && u->uid.value_or(QString()) == uid) {
                s.client = u;
                s.clientName = u->nom.value_or(QString());
                s.clientPhone = u->telephone.value_or(QString());
                s.clientEmail = u->email.value_or(QString());
                return;
            }
        // A uid without a record in the box changes nothing: the name and phone in the other slots
        // are not used in its place.
        return;
    }
    // Without a uid, a list in slot 1 is a selection row and is read by its own positions.
    // Otherwise slots 2 and 3 are used, and a null slot 2 leaves the customer untouched.
    if (isList(slot(list, 1))) {
        const QVariantList row = slot(list, 1).toList();
        s.clientName = textOf(slot(row, 4));
        s.clientPhone = textOf(slot(row, 2));
    } else if (!isNullSlot(slot(list, 2))) {
        s.clientName = textOf(slot(list, 2));
        s.clientPhone = textOf(slot(list, 3));
    }
}

// The bar; in the scrolled column the steps, the three cards of the
// exchange, the customer and the ways to validate; the veil while it is written.
void TrocPage::build()
{
    Style::setSurface(this, Style::Surface::Page);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildAppBar());

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    Style::setSurface(scroll, Style::Surface::Transparent);
    Style::setSurface(scroll->viewport(), Style::Surface::Transparent);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(20);
    buildSteps(content, column);
    buildReceivedCard(content, column);
    buildGivenCard(content, column);
    buildDifferenceCard(content, column);
    buildCustomerCard(content, column);
    buildValidation(content, column);
    column->addStretch(1);
    scroll->setWidget(content);
    root->addWidget(scroll, 1);
    // The veil is a child of the page but not in its layout, so it can lie over the other widgets;
    // refresh() gives it its place and size.
    buildBusyOverlay();
}

QWidget *TrocPage::buildAppBar()
{
    auto *appBar = new QFrame(this);
    appBar->setObjectName(QStringLiteral("trocAppBar"));
    Style::setSurface(appBar, Style::Surface::Brand);
    auto *bar = new QHBoxLayout(appBar);
    auto *back = new QPushButton(QStringLiteral("←"), appBar);
    back->setObjectName(QStringLiteral("trocBack"));
    Style::setButton(back, Style::Button::OnBrand);
    Style::setFont(back, 20);
    connect(back, &QPushButton::clicked, this, [this] {
        // Leaves without a result, so nothing tells the opener that an exchange was made.
        if (Navigator *nav = Navigator::of(this))
            nav->pop();
    });
    bar->addWidget(back);
    auto *title = Style::label(QStringLiteral("⇄  Barlo (Troc)"), Style::Tone::OnPrimary, 20, Style::Weight::Bold, appBar);
    bar->addWidget(title, 1);
    return appBar;
}

void TrocPage::buildSteps(QWidget *content, QVBoxLayout *column)
{
    TrocPageState &s = *m_state;
    auto *progress = new Card(content, Style::Surface::PlainCard);
    auto *stepsRow = new QHBoxLayout(progress);
    const QStringList stepLabels{QStringLiteral("↓\nProduit reçu"), QStringLiteral("↑\nProduit donné"), QStringLiteral("\nClient")};
    // The order of the labels is the order of given[] in refresh(): received product, given
    // product, customer. Change both together.
    for (int i = 0; i < 3; ++i) {
        s.steps[i] = new QLabel(stepLabels.at(i), progress);
        s.steps[i]->setObjectName(QStringLiteral("trocStep%1").arg(i));
        s.steps[i]->setAlignment(Qt::AlignCenter);
        stepsRow->addWidget(s.steps[i], 1);
    }
    column->addWidget(progress);
}

// The product the customer brings: found by its name or its code.
void TrocPage::buildReceivedCard(QWidget *content, QVBoxLayout *column)
{
    TrocPageState &s = *m_state;
    QVBoxLayout *body = nullptr;
    column->addWidget(trocCard(content, QStringLiteral("↓ Produit reçu du client"), QStringLiteral("Saisissez les informations du produit"),
                               ColorRole::Accent, &body));
    body->addWidget(new QLabel(QStringLiteral("Nom du produit"), content));
    s.productName = new QLineEdit(content);
    s.productName->setObjectName(QStringLiteral("trocProductName"));
    s.productName->setPlaceholderText(QStringLiteral("Rechercher un produit existant..."));
    s.productName->setClearButtonEnabled(true);
    body->addWidget(s.productName);
    s.suggestionList = new QListWidget(content);
    s.suggestionList->setObjectName(QStringLiteral("trocSuggestions"));
    s.suggestionList->setMaximumHeight(200);
    body->addWidget(s.suggestionList);
    // writingName is set while the page itself writes the name of a product it has found. Without
    // the test that write would run a new search and open the suggestions again under the product
    // just picked.
    connect(s.productName, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_state->writingName)
            return;
        filterProductsByName(text);
        // An emptied name also forgets the catalogue product found before, so the step is no
        // longer done through it.
        if (text.isEmpty())
            m_state->foundClientProduct = nullptr;
        refresh();
    });
    connect(s.suggestionList, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const int row = m_state->suggestionList->row(item);
        // Row n of the list is suggestions[n], because refresh() fills the list in that order. The
        // bounds are checked before the entry is read.
        if (row >= 0 && row < m_state->suggestions.size())
            selectProductFromSearch(m_state->suggestions.at(row));
    });
    QPushButton *scanClient = nullptr;
    s.productCode = trocCodeRow(content, body, QStringLiteral("trocProductCode"), QStringLiteral("trocScanClient"), &scanClient);
    // Typing, pasting and scanning all arrive here. selectProductFromSearch() blocks the field's
    // signals when it writes the code itself.
    connect(s.productCode, &QLineEdit::textChanged, this, &TrocPage::clientCodeChanged);
    connect(scanClient, &QPushButton::clicked, this, &TrocPage::scanUpcCode);
    s.foundClient = new QLabel(content);
    s.foundClient->setObjectName(QStringLiteral("trocFoundClient"));
    s.foundClient->setContentsMargins(8, 8, 8, 8);
    Style::setSurface(s.foundClient, Style::Surface::Info);
    Style::setTone(s.foundClient, Style::Tone::Text);
    body->addWidget(s.foundClient);
}

// The product of the shop given in exchange: picked from the stock or by its code.
void TrocPage::buildGivenCard(QWidget *content, QVBoxLayout *column)
{
    TrocPageState &s = *m_state;
    QVBoxLayout *body = nullptr;
    column->addWidget(trocCard(content, QStringLiteral("↑ Produit donné au client"), QStringLiteral("Sélectionnez dans votre stock"),
                               ColorRole::Income, &body));
    body->addWidget(new QLabel(QStringLiteral("Sélectionner le produit"), content));
    auto *selectorRow = new QHBoxLayout;
    s.shopSelector = new QPushButton(content);
    s.shopSelector->setObjectName(QStringLiteral("trocShopSelector"));
    Style::setButton(s.shopSelector, Style::Button::Subtle);
    selectorRow->addWidget(s.shopSelector, 1);
    s.shopClear = new QPushButton(QStringLiteral("✕"), content);
    s.shopClear->setObjectName(QStringLiteral("trocShopClear"));
    selectorRow->addWidget(s.shopClear);
    body->addLayout(selectorRow);
    connect(s.shopSelector, &QPushButton::clicked, this, &TrocPage::showShopProductSearchMenu);
    connect(s.shopClear, &QPushButton::clicked, this, [this] {
        TrocPageState &st = *m_state;
        st.shopProduct = nullptr;
        st.shopProductName.clear();
        // With the flag set, shopCodeChanged() returns at once, so clearing the field does not
        // start a lookup; the single refresh() below shows the emptied card.
        st.writingName = true;
        st.shopCode->clear();
        st.writingName = false;
        st.shopSearchResults.clear();
        refresh();
    });
    QPushButton *scanShop = nullptr;
    s.shopCode = trocCodeRow(content, body, QStringLiteral("trocShopCode"), QStringLiteral("trocScanShop"), &scanShop);
    connect(s.shopCode, &QLineEdit::textChanged, this, &TrocPage::shopCodeChanged);
    connect(scanShop, &QPushButton::clicked, this, &TrocPage::scanShopUpcCode);
    s.foundShop = new QLabel(content);
    s.foundShop->setObjectName(QStringLiteral("trocFoundShop"));
    s.foundShop->setContentsMargins(8, 8, 8, 8);
    Style::setSurface(s.foundShop, Style::Surface::Income);
    Style::setTone(s.foundShop, Style::Tone::Text);
    body->addWidget(s.foundShop);
}

void TrocPage::buildDifferenceCard(QWidget *content, QVBoxLayout *column)
{
    TrocPageState &s = *m_state;
    QVBoxLayout *body = nullptr;
    column->addWidget(trocCard(content, QStringLiteral("Différence de prix"), QStringLiteral("Ajustement si nécessaire"),
                               ColorRole::Warning, &body));
    body->addWidget(new QLabel(QStringLiteral("Montant de la différence (XOF)"), content));
    // Starts at 0, before the signals are connected, so this first text does not count as typed.
    s.difference = new QLineEdit(QStringLiteral("0"), content);
    s.difference->setObjectName(QStringLiteral("trocDifference"));
    s.difference->setPlaceholderText(QStringLiteral("0"));
    body->addWidget(s.difference);
    s.differenceHint = new QLabel(content);
    s.differenceHint->setObjectName(QStringLiteral("trocDifferenceHint"));
    s.differenceHint->setWordWrap(true);
    body->addWidget(s.differenceHint);
    auto *helper = new QLabel(QStringLiteral("Positif si le client doit payer, négatif si le magasin doit payer"), content);
    helper->setWordWrap(true);
    Style::setTone(helper, Style::Tone::Secondary);
    body->addWidget(helper);
    // textEdited comes from the user's edits and not from setText(), so a proposal written by
    // showDifference() never passes for a typed amount. Emptying the field clears the flag and
    // hands the field back to the proposal; a typed "0" keeps the flag and stays.
    connect(s.difference, &QLineEdit::textEdited, this, [this](const QString &text) { m_state->differenceTyped = !text.trimmed().isEmpty(); });
    // textChanged is needed as well: the sign of the difference decides between "Valider" and the
    // payment modes, and refresh() makes that choice.
    connect(s.difference, &QLineEdit::textChanged, this, [this] { refresh(); });
}

void TrocPage::buildCustomerCard(QWidget *content, QVBoxLayout *column)
{
    TrocPageState &s = *m_state;
    auto *customer = new Card(content, Style::Surface::PlainCard);
    auto *customerLayout = new QVBoxLayout(customer);
    customerLayout->addWidget(new QLabel(QStringLiteral("Informations du client"), customer));
    s.customerTitle = new QLabel(customer);
    s.customerTitle->setObjectName(QStringLiteral("trocClientName"));
    customerLayout->addWidget(s.customerTitle);
    s.clientButton = new QPushButton(customer);
    s.clientButton->setObjectName(QStringLiteral("trocClientButton"));
    customerLayout->addWidget(s.clientButton);
    connect(s.clientButton, &QPushButton::clicked, this, &TrocPage::showClientDialog);
    column->addSpacing(4);
    column->addWidget(customer);
}

// Locked until the exchange is whole; then Valider, or a payment mode when money changes hands.
void TrocPage::buildValidation(QWidget *content, QVBoxLayout *column)
{
    TrocPageState &s = *m_state;
    s.locked = new QPushButton(content);
    s.locked->setObjectName(QStringLiteral("trocLocked"));
    // Not yet possible: a quiet panel with a grey text.
    s.locked->setMinimumHeight(46);
    Style::setSurface(s.locked, Style::Surface::Subtle);
    Style::setTone(s.locked, Style::Tone::Secondary);
    column->addWidget(s.locked);
    s.valider = new QPushButton(QStringLiteral("✔ Valider l'échange"), content);
    s.valider->setObjectName(QStringLiteral("trocValider"));
    s.valider->setMinimumHeight(46);
    Style::setButton(s.valider, Style::Button::Brand);
    column->addWidget(s.valider);
    // No money is received on this path, as the button shows for a difference of 0 or less; the
    // exchange is still given a mode, cash. The busy test ignores a second tap while the first is
    // being written.
    connect(s.valider, &QPushButton::clicked, this, [this] {
        if (!m_state->busy)
            createTroc(PaymentModes::of(PaymentModes::Id::Cash).keyText());
    });
    s.payment = new QFrame(content);
    Style::setSurface(s.payment, Style::Surface::Subtle);
    auto *paymentLayout = new QVBoxLayout(s.payment);
    paymentLayout->addWidget(new QLabel(QStringLiteral("Choisir le mode de paiement"), s.payment));
    // Stays empty here: refresh() places the cards, since their number of columns and the presence
    // of the credit card change while the page is open.
    s.paymentGrid = new QGridLayout;
    paymentLayout->addLayout(s.paymentGrid);
    for (const PaymentModes::Mode &m : PaymentModes::counterModes()) {
        const QString name = m.keyText();
        auto *card = new QPushButton(s.payment);
        card->setObjectName(QStringLiteral("trocPay") + name);
        card->setMinimumSize(110, 64);
        card->setIcon(QIcon(QStringLiteral(":/images/") + m.pictureText()));
        card->setIconSize(QSize(56, 32));
        card->setToolTip(m.nameText());
        // Cash and card show their name beside the picture; the other modes rely on their logo and
        // keep the name in the tooltip.
        if (name == PaymentModes::of(PaymentModes::Id::Cash).keyText()
            || name == PaymentModes::of(PaymentModes::Id::Card).keyText())
            card->setText(m.nameText());
        // A logo with a backdrop of its own (Orange Money's black) sits on it; the others on a card.
        if (m.backdrop)
            Style::setColors(card, AppTheme::color(ColorRole::OnPrimary), QColor::fromRgba(m.backdrop), 12);
        else {
            Style::setSurface(card, Style::Surface::Card);
            Style::setTone(card, Style::Tone::Text);
        }
        // `name` is copied into the lambda: it is the key text that createTroc() receives, and the
        // loop variable is gone by the time of the tap.
        connect(card, &QPushButton::clicked, this, [this, name] {
            if (!m_state->busy)
                createTroc(name);
        });
        s.paymentCards << card;
    }
    // Kept out of paymentCards because it is offered for some exchanges only: refresh() adds it
    // after the others when creditOffered() says so.
    s.creditCard = new QPushButton(QStringLiteral("\nCrédit"), s.payment);
    s.creditCard->setObjectName(QStringLiteral("trocPayCredit"));
    s.creditCard->setMinimumSize(110, 64);
    Style::setButton(s.creditCard, Style::Button::Warning);
    connect(s.creditCard, &QPushButton::clicked, this, [this] {
        if (!m_state->busy)
            createTroc(QStringLiteral("Crédit"));
    });
    column->addWidget(s.payment);
}

void TrocPage::buildBusyOverlay()
{
    TrocPageState &s = *m_state;
    // While visible it lies over the page and takes the clicks meant for what is under it, so the
    // exchange can't be altered while it is being written.
    s.overlay = new QWidget(this);
    s.overlay->setObjectName(QStringLiteral("trocBusyOverlay"));
    // The veil in the overlay colour of the mode.
    QPalette veil = s.overlay->palette();
    veil.setColor(QPalette::Window, AppTheme::color(ColorRole::Overlay));
    s.overlay->setPalette(veil);
    s.overlay->setAutoFillBackground(true);
    auto *overlayLayout = new QVBoxLayout(s.overlay);
    auto *card = Style::label(QStringLiteral("⇄\n\nCréation de l'échange...\nVeuillez patienter"), Style::Tone::Text, 18,
                              Style::Weight::Normal, s.overlay);
    card->setAlignment(Qt::AlignCenter);
    card->setContentsMargins(30, 30, 30, 30);
    Style::setSurface(card, Style::Surface::PlainCard);
    overlayLayout->addWidget(card, 0, Qt::AlignCenter);
    s.overlay->hide();
}

// Redraws the page from the state and may be called at any time after build(). It searches nothing
// and chooses no product; the one input it writes to is the difference field, through
// showDifference().
void TrocPage::refresh()
{
    TrocPageState &s = *m_state;
    const bool wide = PlatformAdaptive::isDesktop(this);

    // The rows are rebuilt on each call, so they match `suggestions` one for one, which the click
    // handler relies on. Entries are read unchecked because trocFirstTenMatches() leaves null ones
    // out.
    s.suggestionList->clear();
    for (const auto &p : s.suggestions) {
        auto *item = new QListWidgetItem(s.suggestionList);
        auto *row = new QWidget(s.suggestionList);
        row->setObjectName(QStringLiteral("trocSuggestionRow"));
        // The list takes the taps: a tap picks the row's product.
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        trocFillProductRow(row, *p, 40, s.money(p->prix.value_or(QStringLiteral("0"))) + QStringLiteral(" XOF"), QString());
        // A list item does not take its size from the widget set on it; without this hint the row
        // would be squeezed to the height of an empty text line.
        item->setSizeHint(row->sizeHint());
        s.suggestionList->setItemWidget(item, row);
    }
    s.suggestionList->setVisible(!s.suggestions.isEmpty());
    if (s.foundClientProduct)
        s.foundClient->setText(QStringLiteral("✔ Produit trouvé:\nNom: ") + s.foundClientProduct->nom.value_or(QString())
                               + QStringLiteral("\nPrix: ") + s.money(s.foundClientProduct->prix.value_or(QStringLiteral("0")))
                               + QStringLiteral(" XOF"));
    s.foundClient->setVisible(bool(s.foundClientProduct));

    s.shopSelector->setText(s.shopProduct ? s.shopProduct->nom.value_or(QString()) : QStringLiteral("Choisissez un produit  ▾"));
    s.shopClear->setVisible(bool(s.shopProduct));
    if (s.shopProduct) {
        // The stock shown comes from the figures computed when the page opened.
        const double stock = s.stockOf(*s.shopProduct);
        s.foundShop->setText(QStringLiteral("✔ Produit trouvé:\nNom: ") + s.shopProduct->nom.value_or(QString())
                             + QStringLiteral("\nPrix: ") + s.money(s.shopProduct->prix.value_or(QStringLiteral("0")))
                             + QStringLiteral(" XOF\nStock disponible: ") + QString::number(stock));
    }
    s.foundShop->setVisible(bool(s.shopProduct));

    // A record from the users box goes before the typed name and counts as a customer even if its
    // own name is empty.
    const bool shown = s.client || !s.clientName.isEmpty();
    s.customerTitle->setText(s.client ? s.client->nom.value_or(QString()) : s.clientName);
    s.customerTitle->setVisible(shown);
    s.clientButton->setText(shown ? QStringLiteral("✎ Modifier le client") : QStringLiteral("+ Ajouter un client"));

    const bool given[3] = {s.customerProductGiven(), bool(s.shopProduct), s.customerDefined()};
    for (int i = 0; i < 3; ++i) {
        s.steps[i]->setProperty("completed", given[i]);
        Style::setTone(s.steps[i], given[i] ? Style::Tone::Accent : Style::Tone::Hint);
        Style::setFont(s.steps[i], 14, given[i] ? Style::Weight::Bold : Style::Weight::Normal);
    }

    // Must come before ready() and typedDifference() are read: it may write a new proposal into
    // the field, and the buttons below are chosen from that text.
    showDifference();
    const bool ready = s.ready();
    const qint64 d = s.typedDifference();
    s.locked->setVisible(!ready);
    s.locked->setText(s.customerDefined() ? QStringLiteral("Renseignez les produits") : QStringLiteral("Définissez le client"));
    // One of three things shows: the locked panel while something is missing, "Valider" for a
    // difference of 0 or less, the payment modes above 0. With everything given, 4000 shows the
    // modes, while 0 and -4000 show "Valider".
    s.valider->setVisible(ready && d <= 0);
    s.valider->setText(s.busy ? QStringLiteral("Création en cours...") : QStringLiteral("✔ Valider l'échange"));
    s.payment->setVisible(ready && d > 0);
    const int columns = wide ? 4 : 2;
    QList<QPushButton *> cards = s.paymentCards;
    const bool credit = s.creditOffered();
    s.creditCard->setVisible(credit);
    if (credit)
        cards << s.creditCard;
    // One number for each pair of columns and credit: 4 columns with credit give 9, without it 8;
    // 2 columns give 5 and 4. The grid is laid out again when this number changes, not at every
    // keystroke.
    const int layoutKey = columns * 2 + (credit ? 1 : 0);
    if (layoutKey != s.paymentLayoutKey) {
        s.paymentLayoutKey = layoutKey;
        // Every card leaves the grid before any is placed again, otherwise a card could hold both
        // its old cell and its new one. With 4 columns, the card at index 5 goes to row 1, column
        // 1.
        for (QPushButton *card : s.paymentCards)
            s.paymentGrid->removeWidget(card);
        s.paymentGrid->removeWidget(s.creditCard);
        for (int i = 0; i < cards.size(); ++i)
            s.paymentGrid->addWidget(cards.at(i), i / columns, i % columns);
    }
    for (QPushButton *card : cards)
        card->setEnabled(!s.busy);
    s.clientButton->setEnabled(!s.busy);

    s.overlay->setVisible(s.busy);
    if (s.busy) {
        QRect area = rect();
        area.setTop(s.steps[0]->window() ? 56 : 0);
        s.overlay->setGeometry(area);
        s.overlay->raise();
    }
}

// The difference follows the two prices until the seller types one; the
// line under the field says how it was reached.
void TrocPage::showDifference()
{
    TrocPageState &s = *m_state;
    const std::optional<qint64> proposed = s.proposedDifference();
    // A typed amount is left alone. Otherwise the field takes the proposal, or 0 while no product
    // to give is chosen, and it is written only when the text differs.
    if (!s.differenceTyped && s.difference->text() != QString::number(proposed.value_or(0))) {
        // Without the blocker this write would emit textChanged and start a second refresh()
        // inside the one that is running.
        const QSignalBlocker quiet(s.difference);
        s.difference->setText(QString::number(proposed.value_or(0)));
    }
    QString hint;
    // The line explains the proposal from the two catalogue prices, even when the seller has typed
    // another amount. For 6000 given against 10000 received the result is -4000: money() formats
    // 4000 and the minus sign is put in front of it.
    if (proposed && s.foundClientProduct)
        hint = QStringLiteral("Prix du produit donné (%1 XOF) − prix du produit reçu (%2 XOF) = %3 XOF")
                   .arg(s.money(s.shopProduct->prix.value_or(QStringLiteral("0"))),
                        s.money(s.foundClientProduct->prix.value_or(QStringLiteral("0"))), (*proposed < 0 ? QStringLiteral("-") : QString()) + s.money(QString::number(*proposed < 0 ? -*proposed : *proposed)));
    else if (proposed)
        hint = QStringLiteral("Le produit reçu entre en stock au prix du produit donné (%1 XOF) : aucune différence")
                   .arg(s.money(s.shopProduct->prix.value_or(QStringLiteral("0"))));
    s.differenceHint->setText(hint);
    s.differenceHint->setVisible(!hint.isEmpty());
}

void TrocPage::filterProductsByName(const QString &query)
{
    auto box = Boxes::getProducts();
    // Searches the whole product box, not just what is in stock: the customer may bring a product
    // the shop knows but has none of. A box that can't be opened gives no suggestions.
    m_state->suggestions = trocFirstTenMatches(box.ok() ? box.value().values() : QList<std::shared_ptr<AllProduct>>(), query);
}

void TrocPage::filterShopProductsByName(const QString &query)
{
    // Limited to products in stock, since the shop has to hand one over.
    m_state->shopSearchResults = trocFirstTenMatches(m_state->inStock, query);
}

void TrocPage::selectProductFromSearch(const std::shared_ptr<AllProduct> &product)
{
    TrocPageState &s = *m_state;
    // Copied into the state first: `product` may refer to an entry of `suggestions`, which is
    // cleared further down.
    s.foundClientProduct = product;
    s.writingName = true;
    s.productName->setText(product->nom.value_or(QString()));
    // writingName does not stop clientCodeChanged(), so the signals are blocked here. Otherwise
    // the lookup would run on the code just written and could replace the picked product with the
    // first one that has the same code.
    s.productCode->blockSignals(true);
    s.productCode->setText(product->upcean.value_or(QString()));
    s.productCode->blockSignals(false);
    s.writingName = false;
    // Cleared after the last read of `product`. When the call comes from the suggestion list, the
    // reference points into this list and is no longer valid after this line.
    s.suggestions.clear();
    s.productName->clearFocus();
    refresh();
}

void TrocPage::selectShopProductFromSearch(const std::shared_ptr<AllProduct> &product)
{
    TrocPageState &s = *m_state;
    s.shopProduct = product;
    s.shopProductName = product->nom.value_or(QString());
    // Blocked for the same reason as on the customer's side: the lookup by code could swap the
    // chosen product for another one with that code.
    s.shopCode->blockSignals(true);
    s.shopCode->setText(product->upcean.value_or(QString()));
    s.shopCode->blockSignals(false);
    s.shopSearchResults.clear();
    refresh();
}

void TrocPage::clientCodeChanged(const QString &text)
{
    TrocPageState &s = *m_state;
    // A short text, up to 3 characters, starts no lookup and leaves the product found before in
    // place; "123" does nothing, "1234" is looked up.
    if (text.size() <= 3)
        return;
    auto box = Boxes::getProducts();
    const std::shared_ptr<AllProduct> match =
        trocFirstByCode(box.ok() ? box.value().values() : QList<std::shared_ptr<AllProduct>>(), text);
    // Assigned even when nothing matches: a code unknown to the catalogue drops the earlier
    // product, and the code itself still counts as a product given.
    s.foundClientProduct = match;
    if (match) {
        // The flag keeps the name field's handler from searching for the name written here.
        s.writingName = true;
        s.productName->setText(match->nom.value_or(QString()));
        s.writingName = false;
    }
    refresh();
}

void TrocPage::shopCodeChanged(const QString &text)
{
    TrocPageState &s = *m_state;
    if (s.writingName || text.size() <= 3)
        return;
    // Looked up among the products in stock, so the code of a product that has run out is not
    // found, and an unknown code drops the product chosen before.
    s.shopProduct = trocFirstByCode(s.inStock, text);
    if (s.shopProduct)
        s.shopProductName = s.shopProduct->nom.value_or(QString());
    refresh();
}

// A scanned code goes into the field, whose lookup runs as for a typed one;
// `onFound` tells what the lookup found once the field has changed.
void TrocPage::scanInto(QLineEdit *TrocPageState::*field, std::function<void(TrocPage *)> onFound)
{
    QPointer<TrocPage> self(this);
    VenteHooks::scanBarcode(this, [self, field, onFound](const QString &code) {
        // The answer "-1" ends the scan without a message; an empty code or the scanner's error
        // text shows one.
        if (!self || code == QLatin1String("-1"))
            return;
        if (code.isEmpty() || code == VenteHooks::scanErrorText()) {
            showSnackBar(self, QStringLiteral("Erreur lors du scan du code-barres"), SnackBar::Kind::Error, 4000);
            return;
        }
        (self->m_state.get()->*field)->setText(code);
        // setText() has already run the field's lookup when it returns, so onFound() can read the
        // result. Codes of up to 3 characters are not looked up, and no message is shown for them.
        if (code.size() > 3)
            onFound(self);
    });
}

// An unknown code is a warning here and not an error: the customer's product need not exist in the
// catalogue.
void TrocPage::scanUpcCode()
{
    scanInto(&TrocPageState::productCode, [](TrocPage *page) {
        if (const auto &found = page->m_state->foundClientProduct)
            showSnackBar(page, QStringLiteral("Produit trouvé: ") + found->nom.value_or(QString()), SnackBar::Kind::Success, 2000);
        else
            showSnackBar(page, QStringLiteral("Produit non trouvé. Le produit sera créé lors de la validation."),
                         SnackBar::Kind::Warning, 3000);
    });
}

// Reports from shopProduct, which the lookup sets from the stock list: a known product that is out
// of stock is reported as not found too.
void TrocPage::scanShopUpcCode()
{
    scanInto(&TrocPageState::shopCode, [](TrocPage *page) {
        if (const auto &found = page->m_state->shopProduct)
            showSnackBar(page, QStringLiteral("Produit trouvé: ") + found->nom.value_or(QString()), SnackBar::Kind::Success, 2000);
        else
            showSnackBar(page, QStringLiteral("Produit non trouvé dans le stock disponible"), SnackBar::Kind::Error, 2000);
    });
}

void TrocPage::showClientDialog()
{
    if (m_state->busy)
        return;
    QPointer<TrocPage> self(this);
    VenteHooks::pickCustomer(this, VenteHooks::PickerFlags{}, [self](const ContactInfo &result) {
        // The page may have been closed while the picker was open, and an answer without a value
        // keeps the present customer.
        if (!self || !result)
            return;
        self->takeCustomer(result);
        self->refresh();
    });
}

void TrocPage::showShopProductSearchMenu()
{
    TrocPageState &s = *m_state;
    // Starts from the whole stock: matches left by an earlier opening of the menu must not filter
    // this one.
    s.shopSearchResults.clear();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("trocShopMenu"));
    content->setMinimumHeight(int(height() * 0.7));
    auto *layout = new QVBoxLayout(content);
    auto *search = new QLineEdit(content);
    search->setObjectName(QStringLiteral("trocShopSearch"));
    search->setPlaceholderText(QStringLiteral("Rechercher un produit..."));
    search->setClearButtonEnabled(true);
    layout->addWidget(search);
    QPointer<TrocPage> self(this);
    // Shared between the function that builds the rows and `show`, which changes it: both must see
    // the same list, and it has to live on after this method returns.
    auto shown = std::make_shared<QList<std::shared_ptr<AllProduct>>>();
    // The rows need the sheet to close it, but the sheet is made on the last line, after the list.
    // The shared holder is empty until then, and its QPointer turns null if the sheet goes first.
    auto sheetOf = std::make_shared<QPointer<BottomSheet>>();
    auto *list = makeCardList(QStringLiteral("trocShopList"), 74, 0, 0, [self, shown, sheetOf](int index, QWidget *parent) {
        auto *row = new QPushButton(parent);
        row->setObjectName(QStringLiteral("trocShopRow"));
        Style::setSurface(row, Style::Surface::Card);
        // An index outside the present list gives a blank row instead of reading past its end.
        if (!self || index < 0 || index >= shown->size())
            return static_cast<QWidget *>(row);
        // Copied, as `shown` may hold other products by the time the row is tapped.
        const std::shared_ptr<AllProduct> p = shown->at(index);
        row->setProperty("pid", p->pid.value_or(QString()));
        TrocPageState &st = *self->m_state;
        trocFillProductRow(row, *p, 50, st.money(p->prix.value_or(QStringLiteral("0"))) + QStringLiteral(" XOF"),
                           QString::number(st.stockOf(*p)));
        QObject::connect(row, &QPushButton::clicked, row, [self, sheetOf, p] {
            // The choice is stored and the page redrawn first, then the sheet is closed.
            const QPointer<BottomSheet> sheet = *sheetOf;
            if (self)
                self->selectShopProductFromSearch(p);
            if (sheet)
                sheet->done();
        });
        return static_cast<QWidget *>(row);
    });
    layout->addWidget(list, 1);
    auto *empty = new QLabel(QStringLiteral("\nAucun produit trouvé"), content);
    empty->setObjectName(QStringLiteral("trocShopEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    layout->addWidget(empty);
    auto show = [self, shown, list, empty, search] {
        if (!self)
            return;
        const TrocPageState &st = *self->m_state;
        // A search that matches nothing shows the whole stock again, so the "Aucun produit trouvé"
        // text appears when the stock itself is empty.
        const bool filtered = !search->text().isEmpty() && !st.shopSearchResults.isEmpty();
        *shown = filtered ? st.shopSearchResults : st.inStock;
        // `shown` must be filled before this call, since the rows are built from it.
        list->setCount(int(shown->size()));
        list->setVisible(!shown->isEmpty());
        empty->setVisible(shown->isEmpty());
    };
    show();
    // `content` is the context of the connection, so the handler ends with the sheet. The list,
    // label and field that `show` holds as plain pointers are its children and go at the same
    // time.
    connect(search, &QLineEdit::textChanged, content, [self, show](const QString &text) {
        if (!self)
            return;
        // An emptied search clears the matches and returns to the whole stock; any other text is
        // limited to ten matches.
        if (text.isEmpty())
            self->m_state->shopSearchResults.clear();
        else
            self->filterShopProductsByName(text);
        show();
    });
    *sheetOf = BottomSheet::open(this, content, true, true);
}
