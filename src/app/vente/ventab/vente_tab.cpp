/*
 * Runs the sale screen of one table or order: a catalogue on wide windows, a cart panel, and the
 * dialogs that lead to a recorded sale. VenteTabState holds cart, amounts and busy flags; handlers
 * change it and its signals lead back to a grouped redraw or a light update of the amounts. The
 * catalogue has its own path: list and product changes start a timer whose pass tells the grid
 * what to redo. Payment goes from regler() through the sheet, and the complement dialog when money
 * is missing, to createVente() and finishSale(), which removes tabs, shows the receipt, then
 * closes or empties the screen.
 */
#include "vente/ventab/vente_tab.h"

#include "common/dazoz_format.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "providers/product_list_notifier.h"
#include "services/providers_refresh.h"
#include "services/restaurant/table_orders_notifier.h"
#include "services/sale/cart_line.h"
#include "services/sale/checkout_customer.h"
#include "services/sale/point_de_vente_scope.h"
#include "services/socket/socket_service.h"
#include "services/stock/stock_service.h"
#include "ui/forms/labelled_row.h"
#include "ui/forms/one_field_dialog.h"
#include "ui/app_theme.h"
#include "ui/counter/vente_icons.h"
#include "ui/counter/vente_widgets.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/platform_adaptive.h"
#include "ui/search_debounce.h"
#include "ui/search_field.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "ui/virtual_card_grid.h"
#include "vente/checkout/checkout_dialogs.h"
#include "vente/checkout/checkout_ui.h"
#include "vente/checkout/kitchen_order.h"
#include "vente/checkout/kitchen_socket.h"
#include "vente/product_card.h"
#include "vente/product_selection_page.h"
#include "vente/ventab/vente_tab_catalogue.h"
#include "vente/ventab/vente_tab_state.h"
#include "vente/vente.h"
#include "vente/vente_hooks.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

using VenteIcons::Icon;

namespace {

// One opener shared by the tabs, created empty on first use. While it is empty, finishSale()
// pushes the receipt on the navigator itself.
VenteTab::OpenReceipt &tabReceiptOpener()
{
    static VenteTab::OpenReceipt open;
    return open;
}

QLabel *tabLabel(const QString &text, int px, bool bold, QWidget *parent, Style::Tone tone = Style::Tone::Text)
{
    return Style::label(text, tone, px, bold ? Style::Weight::Bold : Style::Weight::Normal, parent);
}

// Callers that want their own colours set them after this, over the style chosen by kind.
QPushButton *tabButton(const QString &text, const QString &name, Style::Button kind, QWidget *parent)
{
    auto *b = CheckoutUi::button(text, name, parent);
    Style::setButton(b, kind);
    Style::setFont(b, 14, Style::Weight::Bold);
    return b;
}

// A dialog body with a title row; the caller adds the rest.
QWidget *tabDialogBody(const QString &name, const QString &title, QVBoxLayout **layout)
{
    auto *body = new QWidget;
    body->setObjectName(name);
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(20, 18, 20, 18);
    v->setSpacing(10);
    v->addWidget(tabLabel(title, 18, true, body, Style::Tone::Accent));
    *layout = v;
    return body;
}

// The height of the tallest product card (a name and a model on two lines
// each): every card of the catalogue gets it.
int tabCardHeight(bool fullWidth)
{
    // Measured once for each form and then kept for the run of the program: index 1 for full-width
    // rows, index 0 for grid cards. A height of 0 means not measured yet.
    static int heights[2] = {0, 0};
    int &height = heights[fullWidth ? 1 : 0];
    if (height > 0)
        return height;
    auto probe = std::make_shared<AllProduct>();
    probe->nom = QStringLiteral("Thiéboudienne au poisson frais avec riz rouge et légumes du jour");
    probe->modele = QStringLiteral("Grande portion familiale pour quatre personnes");
    probe->marque = QStringLiteral("Maison");
    probe->tpd = QStringLiteral("Service");
    probe->quant = QStringLiteral("1");
    probe->prix = QStringLiteral("10000");
    // The probe card has no parent, so the unique_ptr is what deletes it once it is measured.
    std::unique_ptr<ProductCard> card(ProductCard::build(probe, fullWidth, 160, [](const QString &price) { return price; }));
    card->setMinimumWidth(0);
    // buildProductCard() lifts the same width limits, so the probe is measured under the
    // conditions of a real card.
    card->setMaximumWidth(QWIDGETSIZE_MAX);
    // Applies the style now. A widget that has not been shown may not be polished yet, and its
    // fonts and margins would be missing from the measure.
    card->ensurePolished();
    height = card->hasHeightForWidth() ? card->heightForWidth(160) : card->sizeHint().height();
    // The larger of the two measures wins, so a card whose wrapped height comes out below its size
    // hint is not cut.
    height = std::max(height, card->sizeHint().height());
    return height;
}

} // namespace

// Changes how the receipt is shown for the tabs as a whole, not for one of them. An empty function
// brings back the navigator route of finishSale().
void VenteTab::setOpenReceipt(OpenReceipt open)
{
    tabReceiptOpener() = std::move(open);
}

VenteTab::VenteTab(const AllVentab &ventab, QWidget *parent)
    : QWidget(parent), m_state(std::make_unique<VenteTabState>(ventab))
{
    setObjectName(QStringLiteral("VenteTab"));
    Style::setSurface(this, Style::Surface::Page);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The bar, the body and its layout must exist before the redraw() at the end of the
    // constructor, which writes the title and fills the body.
    column->addWidget(buildAppBar());
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("ventabBody"));
    m_bodyLayout = new QHBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);
    column->addWidget(m_body, 1);

    m_catalogue = std::make_unique<VenteTabCatalogue>();
    // Slices of the product list and product changes that arrive together
    // are taken in one pass.
    m_catalogueTimer = new QTimer(this);
    m_catalogueTimer->setSingleShot(true);
    m_catalogueTimer->setInterval(0);
    connect(m_catalogueTimer, &QTimer::timeout, this, &VenteTab::syncCatalogue);
    // A stock change touches the cards of that product only; an empty pid refreshes the whole
    // grid. The filter refers to the local text, so it is meant for use during the call. On a
    // phone there is no grid and nothing to do.
    connect(&StockService::instance(), &StockService::stockChanged, this, [this](const QString &pid) {
        if (!m_productGrid)
            return;
        const QString wanted = pid.trimmed();
        m_productGrid->refresh([this, &wanted](int index) {
            return wanted.isEmpty() || m_catalogue->at(index)->pid.value_or(QString()).trimmed() == wanted;
        });
    });
    if (auto products = Boxes::getProducts(); products && products.value().box())
        connect(products.value().box(), &Box::changed, this, [this](const StoreKey &, const StoreValue &, bool) {
            // Set before the request: the flag keeps requestCatalogueSync() from waiting for more
            // slices and makes syncCatalogue() reread the products instead of only comparing
            // lists.
            m_productsChanged = true;
            requestCatalogueSync();
        });
    connect(m_state.get(), &VenteTabState::changed, this, &VenteTab::requestRedraw);
    // Amounts have their own signal because they can be updated in place. A redraw replaces the
    // whole panel, including the field the cashier may be typing in.
    connect(m_state.get(), &VenteTabState::amountsChanged, this, &VenteTab::updateAmounts);
    connect(&KitchenSocket::instance(), &KitchenSocket::venteLaboTermineeVidChanged, this, &VenteTab::requestRedraw);
    connect(&KitchenSocket::instance(), &KitchenSocket::commandeCuisineReceivedChanged, this, &VenteTab::requestRedraw);

    QPointer<VenteTab> self(this);
    // The point of sale of the user's open register, then its products.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // The point of sale is stored before the list is asked to load, since the load is made for
        // that id. The redraw then covers what depends on it.
        self->m_state->setCurrentPointDeVenteId(PointDeVenteScope::getCurrentPointDeVenteId());
        if (ProductListNotifier *list = self->productList())
            list->loadIfNeeded(self->m_state->currentPointDeVenteId());
        self->requestRedraw();
    });
    ProvidersRefresh::refresh(this, [self] {
        if (self)
            self->m_state->loadTvaStatus();
    });
    // The page is usually not in its window yet, so its own width serves as a first guess;
    // resizeEvent() decides again from the window's width.
    m_desktop = PlatformAdaptive::isDesktop(double(width()));
    redraw();
}

// Defined here, where the state and catalogue types are complete, as their unique_ptrs need.
VenteTab::~VenteTab() = default;

const AllVentab &VenteTab::ventab() const
{
    return m_state->ventab();
}

void VenteTab::setVentab(const AllVentab &ventab)
{
    m_state->reloadFromVentab(ventab);
}

// Fetches the shared list on first use and connects to it in the same branch, so repeated calls do
// not connect twice. As long as there is no list it answers null and tries again at the next call.
ProductListNotifier *VenteTab::productList()
{
    if (!m_products) {
        m_products = Vente::sharedHolders().products;
        if (m_products)
            connect(m_products, &ProductListNotifier::changed, this, &VenteTab::requestCatalogueSync);
    }
    return m_products;
}

// The currency is written in full on a desktop and shortened to "f" on a phone. The sheet and the
// dialogs use CheckoutUi::xof() instead, whatever the layout.
QString VenteTab::money(qint64 amount) const
{
    return CheckoutUi::money(amount) + (m_desktop ? QStringLiteral(" XOF") : QStringLiteral("f"));
}

void VenteTab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const double w = PlatformAdaptive::windowWidth(this);
    // The window's width decides, not the tab's. It can be NaN, which compares false with
    // everything, so the tab's own width stands in for it.
    const bool desktop = PlatformAdaptive::isDesktop(std::isnan(w) ? double(width()) : w);
    // Crossing the desktop limit changes the layout and needs a redraw. A resize that stays on the
    // desktop side only changes the catalogue's columns.
    if (desktop != m_desktop) {
        m_desktop = desktop;
        requestRedraw();
    } else if (m_desktop && m_productGrid) {
        applyCatalogueShape();
    }
}

// Groups the redraws: however many changes one handler makes, the flag lets a single timer
// through. Nothing is asked for once the screen is closing.
void VenteTab::requestRedraw()
{
    if (m_redrawPending || m_closing)
        return;
    m_redrawPending = true;
    // A redraw made meanwhile (redraw() clears the flag) leaves nothing to do.
    QTimer::singleShot(0, this, [self = QPointer<VenteTab>(this)] {
        if (self && self->m_redrawPending)
            self->redraw();
    });
}

// Brings the widgets in line with the state and the layout. The catalogue is kept from one redraw
// to the next, so its scroll position and search field survive; the panel's content is thrown away
// and built again each time.
void VenteTab::redraw()
{
    m_redrawPending = false;
    m_title->setText(m_state->title());
    Style::setFont(m_title, m_desktop ? 22 : 20, Style::Weight::Bold);
    m_deleteButton->setVisible(m_state->isFloating());
    // Entered only when the desktop layout appears, not at each redraw.
    if (m_desktop && !m_left) {
        m_left = new QWidget(m_body);
        m_left->setObjectName(QStringLiteral("ventabCatalogue"));
        Style::setSurface(m_left, Style::Surface::Page);
        auto *v = new QVBoxLayout(m_left);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(buildSearchBar());
        m_productStack = new QStackedWidget(m_left);
        m_productGrid = new VirtualCardGrid([this](int index, QWidget *parent) { return buildProductCard(index, parent); },
                                            m_productStack);
        m_productGrid->setObjectName(QStringLiteral("productGrid"));
        m_productGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Takes the slices that requestCatalogueSync() put aside, once scrolling leaves less than
        // a page below the view.
        connect(m_productGrid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
            if (m_slicesWaiting && m_productGrid && !m_productGrid->hasPageBelowView())
                m_catalogueTimer->start();
        });
        // The order matters: the grid is page 0 and the empty state page 1, and syncCatalogue()
        // fetches the latter by its index.
        m_productStack->addWidget(m_productGrid);
        m_productStack->addWidget(buildEmptyState());
        v->addWidget(m_productStack, 1);
        // Index 0 puts the catalogue to the left of the panel host, which already exists when a
        // phone layout grows into a desktop one.
        m_bodyLayout->insertWidget(0, m_left, 1);
        // The new grid has no cards, so the catalogue must forget what it had taken. With the old
        // one kept, the sync below could find nothing changed and leave the grid empty.
        m_catalogue = std::make_unique<VenteTabCatalogue>();
        m_cardGrid = false;
        // Columns and card height are set before the sync gives the grid its count.
        applyCatalogueShape();
        syncCatalogue();
    } else if (!m_desktop && m_left) {
        // The search field, the stack and the grid are children of m_left and go with it. Their
        // pointers are cleared now because the deletion comes later, and other methods take a null
        // grid to mean that there is no catalogue.
        m_left->deleteLater();
        m_left = nullptr;
        m_search = nullptr;
        m_productStack = nullptr;
        m_productGrid = nullptr;
    }
    if (!m_panelHost) {
        m_panelHost = new QWidget(m_body);
        m_panelHost->setObjectName(QStringLiteral("ventabPanelHost"));
        m_panelLayout = new QVBoxLayout(m_panelHost);
        m_panelLayout->setContentsMargins(0, 0, 0, 0);
        m_bodyLayout->addWidget(m_panelHost, 0);
    }
    if (m_desktop) {
        m_panelHost->setFixedWidth(500);
        m_bodyLayout->setStretchFactor(m_panelHost, 0);
    } else {
        // setFixedWidth() sets both the minimum and the maximum, so both must be undone before the
        // panel can fill a phone's width.
        m_panelHost->setMinimumWidth(0);
        m_panelHost->setMaximumWidth(QWIDGETSIZE_MAX);
        m_bodyLayout->setStretchFactor(m_panelHost, 1);
    }
    rebuildPanel();
}

QWidget *VenteTab::buildAppBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("ventabAppBar"));
    // The surface colour from the palette: a plain band, no corners; the
    // line under it in the divider colour.
    bar->setBackgroundRole(QPalette::Base);
    bar->setAutoFillBackground(true);
    bar->setFixedHeight(56);
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *h = new QHBoxLayout;
    h->setContentsMargins(8, 0, 12, 0);
    column->addLayout(h, 1);
    column->addWidget(Style::divider(bar));
    auto *back = new QPushButton(QStringLiteral("←"), bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setFlat(true);
    back->setFixedSize(40, 40);
    Style::setButton(back, Style::Button::Text);
    Style::setFont(back, 22);
    connect(back, &QPushButton::clicked, this, &VenteTab::closeScreen);
    h->addWidget(back);
    m_title = new QLabel(bar);
    m_title->setObjectName(QStringLiteral("ventabTitle"));
    Style::setTone(m_title, Style::Tone::Accent);
    h->addWidget(m_title, 1);
    // Created for every table; redraw() shows it for floating ones only.
    m_deleteButton = VenteWidgets::iconButton(Icon::Delete, Style::Button::Text, 40, QStringLiteral("deleteFloatingButton"), bar);
    // Replaces the icon that iconButton() chose, to draw it in the error colour.
    m_deleteButton->setIcon(VenteIcons::icon(Icon::Delete, 20, AppTheme::color(ColorRole::Error)));
    m_deleteButton->setToolTip(QStringLiteral("Supprimer la table flottante"));
    connect(m_deleteButton, &QPushButton::clicked, this, &VenteTab::showDeleteFloatingTableDialog);
    h->addWidget(m_deleteButton);
    return bar;
}

QWidget *VenteTab::buildSearchBar()
{
    auto *bar = new QWidget(m_left);
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(16, 12, 16, 8);
    h->setSpacing(12);
    m_search = new SearchField(QStringLiteral("Rechercher un produit..."), bar);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setMinimumHeight(48);
    Style::setFont(m_search, 15);
    // Set before the connections below, so that restoring the text does not count as typing. The
    // text lives in the state and so survives a change to the phone layout and back.
    m_search->setText(m_state->searchText());
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) { m_state->setSearchText(text); });
    // The state gets the text at each change of the field, while the filtering of the catalogue
    // waits for the debounce.
    SearchDebounce::attach(m_search, m_search, [this] { syncCatalogue(); });
    h->addWidget(m_search, 1);
    QPushButton *scan = VenteWidgets::iconButton(Icon::Scanner, Style::Button::Brand, 56, QStringLiteral("scanButton"), bar);
    Style::setShape(scan, 12, 0, 0);
    connect(scan, &QPushButton::clicked, this, &VenteTab::scanCodeBarre);
    h->addWidget(scan);
    return bar;
}

QWidget *VenteTab::buildEmptyState()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("catalogueEmpty"));
    auto *v = new QVBoxLayout(box);
    v->setAlignment(Qt::AlignCenter);
    auto *badge = new QLabel(box);
    badge->setFixedSize(100, 100);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(VenteIcons::pixmap(Icon::Inventory, 50, AppTheme::color(ColorRole::HintText)));
    Style::setSurface(badge, Style::Surface::Subtle);
    // Half the badge's side of 100, which makes it a circle.
    Style::setCorners(badge, 50);
    v->addWidget(badge, 0, Qt::AlignHCenter);
    auto *title = tabLabel(QStringLiteral("Aucun produit trouvé"), 18, true, box);
    title->setAlignment(Qt::AlignCenter);
    v->addWidget(title);
    auto *hint = tabLabel(QStringLiteral("Recherchez un produit ou ajoutez-en un nouveau"), 13, false, box,
                          Style::Tone::Secondary);
    hint->setAlignment(Qt::AlignCenter);
    v->addWidget(hint);
    return box;
}

void VenteTab::requestCatalogueSync()
{
    if (m_closing)
        return;
    // While the shared list arrives slice by slice, a grid that already has
    // a page below the view shows nothing new from another slice: the
    // slices wait until the list is complete, the user scrolls near the end
    // or the search changes, and are then taken in one pass.
    ProductListNotifier *list = m_products;
    // Waiting takes all of these together: no product change pending, a list still loading, cards
    // already shown, a list no shorter than the one taken, and a page below the view. The size
    // test catches a list that started over: with 200 products taken and 50 now in the list, the
    // pass runs at once.
    if (!m_productsChanged && list && list->isLoading() && m_productGrid && m_catalogue->count() > 0
        && list->products().size() >= m_catalogue->sourceSize() && m_productGrid->hasPageBelowView()) {
        m_slicesWaiting = true;
        return;
    }
    // Starting a timer that already runs just restarts it, so requests made in the same turn end
    // in one pass.
    m_catalogueTimer->start();
}

// Compares the product list and the search text with what the catalogue holds and gives the grid
// the smallest update that fits. Without a grid it does nothing; the catalogue is synced when the
// desktop layout is built.
void VenteTab::syncCatalogue()
{
    if (!m_productGrid)
        return;
    using Change = VenteTabCatalogue::Change;
    // The stronger change wins: Reset over Appended, Appended over None. Products added at the end
    // while the search changed the selection give Reset, because the cards already shown may be
    // the wrong ones.
    const auto merge = [](Change a, Change b) {
        return a == Change::Reset || b == Change::Reset ? Change::Reset : a == Change::Appended || b == Change::Appended ? Change::Appended : Change::None;
    };
    ProductListNotifier *list = productList();
    const VenteTabCatalogue::ProductList products = list ? list->products() : VenteTabCatalogue::ProductList();
    // Read before it is cleared, as the choice of reread() here and the refresh further down both
    // depend on it.
    const bool reread = m_productsChanged;
    m_productsChanged = false;
    m_slicesWaiting = false;
    Change change = reread ? m_catalogue->reread(products) : m_catalogue->setSource(products);
    // The search is applied after the source, so that the filter works on the new products.
    change = merge(change, m_catalogue->setSearch(m_state->searchText()));
    // A reset starts the grid over and an append only extends it. When the selection is unchanged
    // but products were reread, the same cards stay in place and are refreshed, since a price or a
    // name may differ.
    if (change == Change::Reset)
        m_productGrid->setCount(m_catalogue->count());
    else if (change == Change::Appended)
        m_productGrid->extend(m_catalogue->count());
    else if (reread)
        m_productGrid->refresh([](int) { return true; });
    QWidget *shown = m_catalogue->count() == 0 ? m_productStack->widget(1) : m_productGrid;
    if (m_productStack->currentWidget() != shown)
        m_productStack->setCurrentWidget(shown);
}

// Chooses between rows and a card grid: up to a window width of 1200 the products are full-width
// rows, above it cards in columns. Runs when the catalogue is created and at desktop resizes.
void VenteTab::applyCatalogueShape()
{
    if (!m_productGrid)
        return;
    const double window = PlatformAdaptive::windowWidth(this);
    const double w = std::isnan(window) ? double(width()) : window;
    const int padding = int(PlatformAdaptive::horizontalPadding(w));
    const bool grid = w > 1200;
    const bool modeChanged = grid != m_cardGrid;
    // Stored before the setCount() below, because buildProductCard() reads it to choose the form
    // of a card.
    m_cardGrid = grid;
    // The column count follows the width the grid really has, not the window's. The limits are
    // exclusive: 1500 gives 4 columns, 1400 gives 3, 900 gives 2.
    m_productGrid->setColumnsForWidth([grid](int available) {
        if (!grid)
            return 1;
        return available > 1800 ? 5 : available > 1400 ? 4 : available > 1000 ? 3 : 2;
    });
    m_productGrid->setShape(m_productGrid->columns(), 16, 1.0, tabCardHeight(!grid), padding);
    // Cards made before the change have the other form, so the grid is given its count again even
    // though the number of products is the same.
    if (modeChanged)
        m_productGrid->setCount(m_catalogue->count());
}

// Called by the grid when it needs the card at an index. The index is used here only; the card
// then holds on to the product itself.
QWidget *VenteTab::buildProductCard(int index, QWidget *parent)
{
    const std::shared_ptr<AllProduct> product = m_catalogue->at(index);
    DazozFormat format;
    // The price function refers to the local formatter, so it is for use during build() only.
    ProductCard *card = ProductCard::build(product, !m_cardGrid, m_productGrid->cardSize().width(),
                                           [&format](const QString &price) { return format(price); });
    card->setParent(parent);
    // The grid gives every card its size.
    card->setMinimumWidth(0);
    card->setMaximumWidth(QWIDGETSIZE_MAX);
    // Cards get the height of the tallest one; a shorter content stays at the top instead of
    // spreading out.
    if (card->layout())
        card->layout()->setAlignment(Qt::AlignTop);
    QPointer<VenteTab> self(this);
    // The handler keeps the shared product, not the index, so a tap adds the product shown even if
    // the catalogue has been filtered again since. A false answer stands for an unreadable
    // quantity and is only logged.
    card->setOnTap([self, product] {
        if (self && !self->m_state->tapProduct(product))
            Log::write(QStringLiteral("⚠️ [Ventab] Quantité illisible: ajout ignoré"));
    });
    return card;
}

// ---------------------------------------------------------------- panel

void VenteTab::rebuildPanel()
{
    // The layout hands over its items, which must be deleted here. The widgets go through
    // deleteLater() because a rebuild can run inside a click on one of their own buttons: regler()
    // calls redraw() directly.
    while (QLayoutItem *item = m_panelLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    // These pointed into the old panel. buildRecuField() sets them again; until then
    // updateAmounts() must find them null.
    m_recu = nullptr;
    m_recuError = nullptr;
    m_recuIcon = nullptr;
    m_recuBadge = nullptr;
    QWidget *panel = buildPanel();
    m_panelLayout->addWidget(panel);
    panel->show();
    // The new badge and icon are created empty and get their content here.
    updateAmounts();
}

QWidget *VenteTab::buildPanel()
{
    VenteTabState &st = *m_state;
    auto *panel = new QWidget;
    // The desktop name carries the table's vtid, so the panel of one table can be told from
    // another's by name.
    panel->setObjectName(m_desktop ? QStringLiteral("cart_panel_pos_") + st.ventab().vtid.value_or(QString())
                                   : QStringLiteral("mobilePaymentSection"));
    // The surface colour from the palette: a plain rectangle; on a desktop
    // a line in the divider colour on its left.
    panel->setBackgroundRole(QPalette::Base);
    panel->setAutoFillBackground(true);
    auto *edge = new QHBoxLayout(panel);
    edge->setContentsMargins(0, 0, 0, 0);
    edge->setSpacing(0);
    if (m_desktop) {
        auto *rule = new TintFrame(panel);
        rule->setFill(ColorRole::Divider);
        rule->setRadius(0);
        rule->setFixedWidth(1);
        edge->addWidget(rule);
    }
    auto *v = new QVBoxLayout;
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    edge->addLayout(v, 1);
    v->addWidget(buildCartHeader(panel));
    // The cart lines take the stretch: the header and the payment area keep their height and a
    // long cart scrolls between them.
    v->addWidget(buildCartLines(panel), 1);
    v->addWidget(buildPaymentArea(panel));
    return panel;
}

// The cart's count, the kitchen's "Terminé", the customer and, on a phone, the add button.
QWidget *VenteTab::buildCartHeader(QWidget *panel)
{
    VenteTabState &st = *m_state;
    auto *header = new QFrame(panel);
    header->setObjectName(QStringLiteral("cartHeader"));
    Style::setSurface(header, Style::Surface::Brand);
    auto *hh = new QHBoxLayout(header);
    hh->setContentsMargins(14, 10, 14, 10);
    auto *cartIcon = new QLabel(header);
    cartIcon->setPixmap(VenteIcons::pixmap(Icon::Cart, 22, AppTheme::color(ColorRole::OnPrimary)));
    hh->addWidget(cartIcon);
    auto *count = tabLabel(QStringLiteral("Panier (%1)").arg(st.selected().size()), m_desktop ? 17 : 15, true, header,
                           Style::Tone::OnPrimary);
    count->setObjectName(QStringLiteral("cartCount"));
    hh->addWidget(count);
    // Redrawn when the kitchen's signals arrive, which the constructor connects to
    // requestRedraw().
    if (st.kitchenTermine()) {
        auto *done = tabLabel(QStringLiteral("✓ Terminé"), 12, true, header, Style::Tone::Income);
        done->setObjectName(QStringLiteral("termineBadge"));
        Style::setSurface(done, Style::Surface::Income);
        done->setContentsMargins(10, 3, 10, 3);
        hh->addWidget(done);
    }
    hh->addStretch(1);
    const QString name = CheckoutCustomer::displayName(st.contacInfo());
    // "Client" stands both for no customer and for a customer without a name to display; the icon
    // tells the two apart.
    auto *chip = new QPushButton(
        st.contacInfo() ? (name.isEmpty() ? QStringLiteral("Client") : name) : QStringLiteral("Client"), header);
    chip->setObjectName(QStringLiteral("customerChip"));
    chip->setIcon(VenteIcons::icon(st.contacInfo() ? Icon::Person : Icon::PersonAdd, 18,
                                   VenteWidgets::iconInk(Style::Button::OnBrand)));
    // The customer must not change while the sale is being written. pickCustomer() makes the same
    // check.
    chip->setEnabled(!st.flags().isCreatingVente);
    chip->setCursor(Qt::PointingHandCursor);
    Style::setButton(chip, Style::Button::OnBrand);
    Style::setShape(chip, 14, 4, 12);
    Style::setFont(chip, 14, Style::Weight::Medium);
    connect(chip, &QPushButton::clicked, this, &VenteTab::pickCustomer);
    hh->addWidget(chip);
    if (!m_desktop) {
        QPushButton *add = VenteWidgets::iconButton(Icon::Add, Style::Button::Subtle, 34, QStringLiteral("addProductsButton"), header);
        Style::setShape(add, 17, 0, 0);
        connect(add, &QPushButton::clicked, this, &VenteTab::openProductSelection);
        hh->addWidget(add);
    }
    return header;
}

// The cart's lines, newest first, or its empty state.
QWidget *VenteTab::buildCartLines(QWidget *panel)
{
    VenteTabState &st = *m_state;
    auto *scroll = new QScrollArea(panel);
    scroll->setObjectName(QStringLiteral("cartScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    Style::setSurface(scroll, Style::Surface::Transparent);
    Style::setSurface(scroll->viewport(), Style::Surface::Transparent);
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("cartList"));
    Style::setSurface(list, Style::Surface::Transparent);
    auto *lv = new QVBoxLayout(list);
    lv->setContentsMargins(10, 10, 10, 10);
    lv->setSpacing(8);
    if (st.selected().empty()) {
        lv->addStretch(1);
        auto *icon = new QLabel(list);
        icon->setPixmap(VenteIcons::pixmap(Icon::CartEmpty, 64, AppTheme::color(ColorRole::HintText)));
        icon->setAlignment(Qt::AlignCenter);
        lv->addWidget(icon);
        auto *empty = tabLabel(QStringLiteral("Aucun produit sélectionné"), 15, true, list, Style::Tone::Secondary);
        empty->setObjectName(QStringLiteral("emptyCart"));
        empty->setAlignment(Qt::AlignCenter);
        lv->addWidget(empty);
        if (!m_desktop) {
            auto *hint = tabLabel(QStringLiteral("Appuyez sur + pour ajouter des articles"), 13, false, list,
                                  Style::Tone::Hint);
            hint->setAlignment(Qt::AlignCenter);
            lv->addWidget(hint);
        }
    } else {
        // Runs backwards to put the newest line on top while keeping its real index: three lines
        // give cards 2, 1, 0, and their buttons act on those positions of the cart. The cast to
        // int matters, as an unsigned counter would not go below 0.
        for (int i = int(st.selected().size()) - 1; i >= 0; --i)
            lv->addWidget(buildLineCard(st.selected()[size_t(i)], i));
    }
    // Pushes the cards to the top. For an empty cart it balances the stretch added first and
    // centres the message.
    lv->addStretch(1);
    scroll->setWidget(list);
    return scroll;
}

// The kitchen's button, the totals, the amount received and the two ways to close the sale.
QWidget *VenteTab::buildPaymentArea(QWidget *panel)
{
    VenteTabState &st = *m_state;
    const TabBusyFlags &f = st.flags();
    auto *pay = new QWidget(panel);
    pay->setObjectName(QStringLiteral("paymentArea"));
    auto *pv = new QVBoxLayout(pay);
    pv->setContentsMargins(14, 10, 14, 14);
    pv->setSpacing(8);
    const VenteTabState::KitchenButton kitchen = st.kitchenButton();
    if (kitchen != VenteTabState::KitchenButton::Hidden) {
        auto *k = tabButton(kitchen == VenteTabState::KitchenButton::Passer ? QStringLiteral("Passer commande cuisine")
                                                                           : QStringLiteral("Mettre à jour commande"),
                            QStringLiteral("kitchenButton"), Style::Button::Subtle, pay);
        // Must come before the colours, which are chosen from the button's enabled state.
        k->setEnabled(f.kitchenEnabled());
        // The kitchen's own orange, brown while it waits.
        Style::setColors(k, AppTheme::color(ColorRole::OnPrimary),
                         k->isEnabled() ? AppTheme::hue(Hue::Orange, 800) : AppTheme::hue(Hue::Brown, 400), 12);
        connect(k, &QPushButton::clicked, this, &VenteTab::createOrUpdateCommandeCuisine);
        pv->addWidget(k);
    }
    pv->addWidget(buildTotals());
    buildRecuField(pay, pv);

    auto *actions = new QHBoxLayout;
    auto *creditButton =
        tabButton(QStringLiteral("Crédit"), QStringLiteral("creditButton"), Style::Button::Subtle, pay);
    if (f.isProcessingCredit)
        creditButton->setText(QStringLiteral("…"));
    // Closing a sale takes a line and a sum of at least 1, so a cart of unpriced products leaves
    // both buttons disabled. createVente() checks the cart again.
    const bool hasSale = !st.selected().empty() && st.sum() >= 1;
    // Set before the colours below, which read it back three times.
    creditButton->setEnabled(f.creditEnabled() && hasSale);
    // Credit's own amber, a pale brown while it cannot be given.
    Style::setColors(creditButton, AppTheme::hue(Hue::Brown, creditButton->isEnabled() ? 800 : 400),
                     AppTheme::hue(Hue::Amber, creditButton->isEnabled() ? 500 : 100), 12);
    connect(creditButton, &QPushButton::clicked, this, &VenteTab::credit);
    actions->addWidget(creditButton, 1);
    auto *reglerButton = tabButton(QStringLiteral("Régler"), QStringLiteral("reglerButton"), Style::Button::Brand, pay);
    reglerButton->setEnabled(f.reglerEnabled() && hasSale);
    connect(reglerButton, &QPushButton::clicked, this, &VenteTab::regler);
    actions->addWidget(reglerButton, 1);
    pv->addLayout(actions);
    return pay;
}

// "Montant reçu": its field, its icon, the exact-amount button, its error line and its badge.
void VenteTab::buildRecuField(QWidget *pay, QVBoxLayout *pv)
{
    auto *recuRow = new QHBoxLayout;
    m_recu = new QLineEdit(pay);
    m_recu->setObjectName(QStringLiteral("recuField"));
    m_recu->setPlaceholderText(QStringLiteral("0"));
    m_recu->setToolTip(QStringLiteral("Montant reçu"));
    m_recu->setMinimumHeight(m_desktop ? 46 : 40);
    Style::setFont(m_recu, 15, Style::Weight::Bold);
    // The panel is rebuilt often, so the text typed so far is kept in the state's controller and
    // put back here.
    m_recu->setText(m_state->recuController.text());
    auto *recuLabel = tabLabel(QStringLiteral("Montant reçu"), 12, true, pay, Style::Tone::Secondary);
    pv->addWidget(recuLabel);
    // textEdited is emitted for the user's typing only, so the setText() of updateAmounts() does
    // not come back here. Typing also clears the last error.
    connect(m_recu, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_recuError)
            m_recuError->hide();
        m_state->recuController.setText(text);
    });
    recuRow->addWidget(m_recu, 1);
    m_recuIcon = new QLabel(pay);
    m_recuIcon->setObjectName(QStringLiteral("recuIcon"));
    recuRow->addWidget(m_recuIcon);
    QPushButton *fill = VenteWidgets::iconButton(Icon::Check, Style::Button::Brand, m_desktop ? 46 : 40,
                                                 QStringLiteral("fillButton"), pay);
    Style::setShape(fill, 10, 0, 0);
    fill->setToolTip(QStringLiteral("Montant exact"));
    // Changes the state, not the field: the text reaches the field through updateAmounts() or a
    // redraw.
    connect(fill, &QPushButton::clicked, this, [this] { m_state->autoFillMontantRecu(); });
    recuRow->addWidget(fill);
    pv->addLayout(recuRow);
    m_recuError = LabelledRow::errorLine(QStringLiteral("recuError"), pay);
    pv->addWidget(m_recuError);
    m_recuBadge = new QLabel(pay);
    m_recuBadge->setObjectName(QStringLiteral("recuBadge"));
    Style::setFont(m_recuBadge, 14, Style::Weight::Bold);
    m_recuBadge->setContentsMargins(10, 4, 10, 4);
    pv->addWidget(m_recuBadge);
}

QWidget *VenteTab::buildTotals()
{
    VenteTabState &st = *m_state;
    // The rows below come from this one calculation, so they agree with each other.
    const VenteTabState::Breakdown b = st.computeTotalWithRemise();
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("totalsBlock"));
    Style::setSurface(box, Style::Surface::Subtle);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(12, 8, 12, 8);
    v->setSpacing(4);
    // Answers its layout so that a caller can add to the row, as the subtotal does with its badge.
    // A size above 14 makes the label bold, which is the case of the total.
    auto row = [box, v](const QString &label, const QString &amount, const QString &name, int px = 14) {
        auto *h = new QHBoxLayout;
        h->addWidget(tabLabel(label, px, px > 14, box));
        h->addStretch(1);
        auto *value = tabLabel(amount, px, true, box);
        value->setObjectName(name);
        h->addWidget(value);
        v->addLayout(h);
        return h;
    };
    QHBoxLayout *sub = row(QStringLiteral("Sous-total"), money(b.subtotal), QStringLiteral("subtotalAmount"));
    // A reduction below 1 counts as none: no row, and the pale badge.
    const bool reduced = st.reductionAmount() && *st.reductionAmount() >= 1;
    auto *badge = new QPushButton(
        reduced ? QStringLiteral("% ") + CheckoutUi::money(*st.reductionAmount()) : QStringLiteral("%"), box);
    badge->setObjectName(QStringLiteral("reductionBadge"));
    badge->setCursor(Qt::PointingHandCursor);
    // Filled once a reduction is given, pale before.
    if (reduced)
        Style::setColors(badge, AppTheme::color(ColorRole::OnPrimary), AppTheme::hue(Hue::Orange, 800), 8);
    else
        Style::setColors(badge, AppTheme::color(ColorRole::Warning), AppTheme::color(ColorRole::WarningSurface), 8);
    Style::setFont(badge, 14, Style::Weight::Bold);
    badge->setEnabled(!st.flags().isCreatingVente);
    connect(badge, &QPushButton::clicked, this, &VenteTab::showReductionDialog);
    // Position 1 lies between the label and the stretch, so the badge sits next to "Sous-total".
    sub->insertWidget(1, badge);
    if (reduced)
        row(QStringLiteral("Réduction"), QStringLiteral("-") + money(*st.reductionAmount()),
            QStringLiteral("reductionAmount"));
    const qint64 percent = st.remisePercentDisplay();
    if (percent > 0) {
        auto *h = new QHBoxLayout;
        h->addWidget(tabLabel(QStringLiteral("Remise client %1%").arg(percent), 14, false, box));
        h->addStretch(1);
        auto *amount = new QPushButton(QStringLiteral("-") + money(b.remiseAmount) + QStringLiteral(" ✎"), box);
        amount->setObjectName(QStringLiteral("remiseAmount"));
        amount->setFlat(true);
        amount->setCursor(Qt::PointingHandCursor);
        // Copied for the click, because the breakdown is a local that is gone by then. The
        // subtotal serves as the upper limit in the dialog.
        const qint64 current = b.remiseAmount;
        const qint64 maximum = b.subtotal;
        connect(amount, &QPushButton::clicked, this, [this, current, maximum] { showRemiseEditDialog(current, maximum); });
        h->addWidget(amount);
        v->addLayout(h);
        row(QStringLiteral("Sous-total après remise"), money(b.subtotalApresRemise), QStringLiteral("subtotalApresRemise"));
    }
    if (st.tvaEnabled())
        row(Money::vatLabel(), money(b.tvaAmount), QStringLiteral("tvaAmount"));
    v->addWidget(Style::divider(box));
    row(QStringLiteral("TOTAL"), money(b.totalFinal), QStringLiteral("totalAmount"), m_desktop ? 20 : 18);
    return box;
}

// Brings the received amount up to date without a rebuild: the field, the icon and the badge with
// what is missing or to be given back.
void VenteTab::updateAmounts()
{
    if (!m_recuBadge || !m_recuIcon)
        return;
    VenteTabState &st = *m_state;
    // Set only when different: setText() moves the cursor to the end, which would disturb a
    // cashier correcting a digit in the middle.
    if (m_recu && m_recu->text() != st.recuController.text())
        m_recu->setText(st.recuController.text());
    // Without a readable amount there is nothing to compare, so the badge and the icon are
    // emptied.
    if (!st.montantRecu() || !st.resteOuARendre()) {
        m_recuBadge->hide();
        m_recuIcon->clear();
        return;
    }
    // Negative means money is missing. For a total of 2000, 1500 received gives -500 and
    // "Manquant" with 500; 2500 gives 500 to hand back. The exact amount gives 0 and counts as
    // paid.
    const qint64 diff = *st.resteOuARendre();
    const bool missing = diff < 0;
    m_recuIcon->setPixmap(VenteIcons::pixmap(missing ? Icon::Info : Icon::Check, 20,
                                             AppTheme::color(missing ? ColorRole::Warning : ColorRole::Income)));
    m_recuBadge->setText(missing ? QStringLiteral("↓ Manquant: ") + money(-diff) : QStringLiteral("↑ À rendre: ") + money(diff));
    Style::setTone(m_recuBadge, missing ? Style::Tone::Warning : Style::Tone::Income);
    Style::setSurface(m_recuBadge, missing ? Style::Surface::Warning : Style::Surface::Income);
    m_recuBadge->show();
}

// One line of the cart. The card works on the position given here, which stays right because the
// panel is rebuilt when the cart changes.
QWidget *VenteTab::buildLineCard(const Json &line, int index)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("lineCard_%1").arg(index));
    Style::setSurface(card, Style::Surface::Warning);
    auto *h = new QHBoxLayout(card);
    h->setContentsMargins(10, 8, 10, 8);
    h->setSpacing(8);
    auto *left = new QVBoxLayout;
    QString nom = CartLine::text(line, "nom");
    // "Sans nom" is for a line without the field; a name that is present but empty is shown empty.
    auto *name = tabLabel(line.contains("nom") ? nom : QStringLiteral("Sans nom"), m_desktop ? 14 : 13, true, card);
    name->setObjectName(QStringLiteral("lineName"));
    name->setWordWrap(true);
    left->addWidget(name);
    const QString qt = line.contains("qt") ? CartLine::text(line, "qt") : QString();
    auto *qtChip = tabLabel(QStringLiteral("Qt: ") + qt, 11, false, card, Style::Tone::Secondary);
    left->addWidget(qtChip);
    h->addLayout(left, 1);
    DazozFormat format;
    const QString prix = line.contains("prix") ? CartLine::text(line, "prix") : QStringLiteral("0");
    auto *price = new QPushButton(format(prix) + QStringLiteral(" XOF"), card);
    price->setObjectName(QStringLiteral("linePrice"));
    price->setCursor(Qt::PointingHandCursor);
    Style::setButton(price, Style::Button::Brand);
    Style::setShape(price, 8, 4, 10);
    connect(price, &QPushButton::clicked, this, [this, index] { showPriceDialog(index); });
    h->addWidget(price);
    // At the smallest quantity the minus button becomes a red bin, since one step less removes the
    // line.
    const bool atMinimum = VenteTabState::isMinQuantity(line);
    const int size = m_desktop ? 32 : 28;
    QPushButton *minus = VenteWidgets::iconButton(atMinimum ? Icon::Delete : Icon::Remove,
                                                  atMinimum ? Style::Button::Danger : Style::Button::Subtle, size,
                                                  QStringLiteral("lineMinus"), card);
    Style::setShape(minus, size / 2, 0, 0);
    // The flag shown on the button is passed along, so the click does what the icon promised.
    connect(minus, &QPushButton::clicked, this, [this, index, atMinimum] { m_state->minus(index, atMinimum); });
    h->addWidget(minus);
    auto *qtLabel = tabLabel(qt.isEmpty() ? QStringLiteral("0") : qt, 14, true, card);
    qtLabel->setObjectName(QStringLiteral("lineQt"));
    h->addWidget(qtLabel);
    QPushButton *plus = VenteWidgets::iconButton(Icon::Add, Style::Button::Brand, size, QStringLiteral("linePlus"), card);
    Style::setShape(plus, size / 2, 0, 0);
    connect(plus, &QPushButton::clicked, this, [this, index] { m_state->plus(index); });
    h->addWidget(plus);
    return card;
}

// ---------------------------------------------------------------- catalogue actions

void VenteTab::scanCodeBarre()
{
    // Scanner, dialog and product form answer later and one after the other, so each step checks
    // that the tab still exists.
    QPointer<VenteTab> self(this);
    VenteHooks::scanBarcode(this, [self](const QString &code) {
        if (!self)
            return;
        const VenteTabState::ScanOutcome outcome = self->m_state->scanCode(code);
        // Only an unknown code needs the dialog; for the other outcomes the state has done what
        // there is to do.
        if (outcome != VenteTabState::ScanOutcome::NotFound)
            return;
        ModalDialog *dialog = ModalDialog::alert(
            self, QStringLiteral("Produit introuvable"), QStringLiteral("Vous devez d'abord créer le produit !"),
            {DialogAction{QStringLiteral("Annuler"), QVariant(false), false, QStringLiteral("notFoundCancel")},
             DialogAction{QStringLiteral("Créer"), QVariant(true), true, QStringLiteral("notFoundCreate")}});
        if (!dialog)
            return;
        connect(dialog, &ModalLayer::finished, self, [self, code](const QVariant &result) {
            if (!self || !result.toBool())
                return;
            // The form is opened with the scanned code. When it reports back the screen is
            // redrawn; the new product is not put in the cart here.
            VenteHooks::openAddProduct(self, code, [self] {
                if (self)
                    self->requestRedraw();
            });
        });
    });
}

void VenteTab::showPriceDialog(int index)
{
    // The index comes from a card, and the cart may have become shorter since that card was built.
    if (index < 0 || index >= int(m_state->selected().size()))
        return;
    const Json line = m_state->selected()[size_t(index)];
    const QString minimum = m_state->priceMinimum(line);
    // The line is found again by this key when the dialog is accepted: while it is open, lines can
    // be added or removed and the index would then mean another product.
    const QString keyText = CartLine::keyText(line);
    OneFieldDialog::Setup setup;
    setup.objectName = QStringLiteral("priceDialog");
    setup.title = QStringLiteral("✎ Modifier le prix");
    setup.label = QStringLiteral("Prix");
    setup.text = CartLine::text(line, "prix");
    setup.fieldName = QStringLiteral("priceField");
    setup.errorName = QStringLiteral("priceError");
    setup.cancel = {QStringLiteral("Annuler"), QStringLiteral("priceCancel"), Style::Button::Danger};
    setup.accept = {QStringLiteral("Modifier"), QStringLiteral("priceOk"), Style::Button::Brand};
    // The price is set only when validation has no message; otherwise the message goes back to the
    // dialog for its error line.
    setup.onAccept = [this, minimum, keyText](const QString &text) {
        const QString message = VenteTabState::validateNewPrice(text, minimum);
        if (message.isEmpty())
            m_state->setPriceOfKey(keyText, text);
        return message;
    };
    OneFieldDialog::open(this, std::move(setup));
}

// ---------------------------------------------------------------- totals dialogs

void VenteTab::showRemiseEditDialog(qint64 current, qint64 maximum)
{
    OneFieldDialog::Setup setup;
    setup.objectName = QStringLiteral("remiseDialog");
    setup.title = QStringLiteral("% Modifier la remise");
    setup.above = {QStringLiteral("Remise client: %1%").arg(m_state->remisePercentDisplay())};
    setup.label = QStringLiteral("Montant (XOF)");
    setup.text = QString::number(current);
    setup.fieldName = QStringLiteral("remiseField");
    setup.placeholder = QStringLiteral("0");
    setup.below = {QStringLiteral("Max: ") + CheckoutUi::xof(maximum)};
    setup.cancel = {QStringLiteral("Annuler"), QStringLiteral("remiseCancel"), Style::Button::Outlined};
    setup.accept = {QStringLiteral("OK"), QStringLiteral("remiseOk"), Style::Button::Brand};
    setup.enter = OneFieldDialog::Enter::Closes;
    // Answers no error text: the limit goes to applyRemiseText() with the typed amount, and the
    // dialog has no error line.
    setup.onAccept = [this, maximum](const QString &text) {
        m_state->applyRemiseText(text, maximum);
        return QString();
    };
    OneFieldDialog::open(this, std::move(setup));
}

void VenteTab::showReductionDialog()
{
    if (m_state->flags().isCreatingVente)
        return;
    // Read once, so the total shown in the dialog and the limit checked on acceptance are the same
    // number.
    const qint64 ceiling = m_state->reductionCeiling();
    const auto current = m_state->reductionAmount();
    OneFieldDialog::Setup setup;
    setup.objectName = QStringLiteral("reductionDialog");
    setup.title = QStringLiteral("% Ajouter une réduction");
    setup.above = {QStringLiteral("Montant total: ") + CheckoutUi::xof(ceiling)};
    setup.label = QStringLiteral("Montant de la réduction (XOF)");
    // A reduction below 1 leaves the field empty, so the placeholder shows and the cashier has no
    // 0 to erase.
    setup.text = current && *current >= 1 ? QString::number(*current) : QString();
    setup.fieldName = QStringLiteral("reductionField");
    setup.placeholder = QStringLiteral("0");
    setup.errorName = QStringLiteral("reductionError");
    setup.cancel = {QStringLiteral("Annuler"), QStringLiteral("reductionCancel"), Style::Button::Outlined};
    setup.accept = {QStringLiteral("Appliquer"), QStringLiteral("reductionApply"), Style::Button::Brand};
    setup.enter = OneFieldDialog::Enter::Accepts;
    // The answer is the error text for the dialog; the state does both the check and the change.
    setup.onAccept = [this, ceiling](const QString &text) { return m_state->applyReductionText(text, ceiling); };
    ModalDialog *dialog = OneFieldDialog::open(this, std::move(setup));
    if (!dialog)
        return;
    connect(dialog, &ModalLayer::finished, this, [this](const QVariant &result) {
        if (!result.toBool())
            return;
        // The amount is read back from the state, so the message states what was applied and not
        // what was typed.
        showSnackBar(this,
                     QStringLiteral("Réduction de ") + CheckoutUi::money(m_state->reductionAmount().value_or(0))
                         + QStringLiteral(" XOF appliquée"),
                     SnackBar::Kind::Warning, 2000);
    });
}

// ---------------------------------------------------------------- floating table

void VenteTab::showDeleteFloatingTableDialog()
{
    ModalDialog *dialog = ModalDialog::alert(
        this, QStringLiteral("Supprimer la table flottante"),
        QStringLiteral("Êtes-vous sûr de vouloir supprimer cette table flottante ? Les produits du panier seront perdus."),
        {DialogAction{QStringLiteral("Annuler"), QVariant(false), false, QStringLiteral("deleteCancel")},
         DialogAction{QStringLiteral("Supprimer"), QVariant(true), true, QStringLiteral("deleteConfirm")}});
    if (!dialog)
        return;
    QPointer<VenteTab> self(this);
    connect(dialog, &ModalLayer::finished, this, [self](const QVariant &result) {
        if (!self || !result.toBool())
            return;
        QString error;
        // On failure the screen stays open with its cart and the reason is shown.
        if (!self->m_state->deleteFloatingTable(&error)) {
            SnackBars::error(self, QStringLiteral("Suppression impossible: ") + error);
            return;
        }
        // Taken before the screen closes: the message needs a widget that outlives this page.
        QWidget *host = Navigator::of(self);
        self->closeScreen();
        if (host)
            showSnackBar(host, QStringLiteral("Table flottante supprimée"), SnackBar::Kind::Success, 4000);
    });
}

// The single way out of the screen, reached from the back button, a deleted table or a finished
// sale.
void VenteTab::closeScreen()
{
    // A second call has no effect, so closed() is emitted once and the navigator is not popped
    // twice.
    if (m_closing)
        return;
    Navigator *nav = Navigator::of(this);
    // Pops only when this page is the one on top: otherwise pop() would take away another page. In
    // the remaining cases the widget closes itself.
    if (nav && nav->currentPage() == this && nav->canPop()) {
        // Set before the signal, so that a listener calling back finds the screen already closing.
        // It also stops further redraws and catalogue passes.
        m_closing = true;
        emit closed();
        nav->pop();
        return;
    }
    m_closing = true;
    emit closed();
    close();
}

// ---------------------------------------------------------------- customer and products

void VenteTab::pickCustomer()
{
    if (m_state->flags().isCreatingVente)
        return;
    QPointer<VenteTab> self(this);
    VenteHooks::pickCustomer(this, VenteHooks::PickerFlags{}, [self](const ContactInfo &info) {
        // No contact means that nothing was chosen; the current customer stays.
        if (!self || !info)
            return;
        self->m_state->chooseCustomer(info);
    });
}

void VenteTab::openProductSelection()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    // The page merges into a copy of the cart taken when its button is
    // pressed; the copy comes back through the state's setter.
    auto *page = new ProductSelectionPage(nullptr, nullptr);
    QPointer<VenteTab> self(this);
    // Shared by the two handlers below: the first fills it with the cart, the second reads what
    // the page has made of it. Leaving the page without a result drops the copy and the cart is
    // untouched.
    auto merged = std::make_shared<Json>();
    page->setTargetResolver([self, merged]() -> Json * {
        // Null tells the page that there is no cart left to merge into.
        if (!self)
            return nullptr;
        *merged = self->m_state->selected();
        return merged.get();
    });
    connect(page, &ProductSelectionPage::finished, this, [self, merged](const QVariant &result) {
        if (!self || !result.toBool())
            return;
        // Lives to the end of the handler and so covers both changes. writeBack() comes second
        // because it has to see the new cart.
        const VenteTabState::ChangeBatch batch(*self->m_state);
        self->m_state->setSelected(*merged);
        self->m_state->writeBack();
    });
    nav->push(new PageRoute(page));
}

// ---------------------------------------------------------------- kitchen

void VenteTab::createOrUpdateCommandeCuisine()
{
    const VenteTabState::KitchenResult result = m_state->createOrUpdateCommandeCuisine();
    using Status = VenteTabState::KitchenResult::Status;
    switch (result.status) {
    case Status::EmptyCart:
        showSnackBar(this, result.message, SnackBar::Kind::Warning, 3000);
        break;
    case Status::NoPointDeVente:
        KitchenOrders::tellNoPointDeVente(this, result.message);
        break;
    case Status::Created:
    case Status::Updated:
        showSnackBar(this, QStringLiteral("✓ ") + result.message, SnackBar::Kind::Success, 2000);
        break;
    case Status::Failed:
        showSnackBar(this, result.message, SnackBar::Kind::Error, 4000);
        break;
    // No message for this outcome; the redraw below still runs.
    case Status::NothingAdded:
        break;
    }
    // The kitchen button depends on what was just sent, so it is rebuilt for each outcome,
    // failures included.
    requestRedraw();
}

// ---------------------------------------------------------------- payment

void VenteTab::regler()
{
    // First step of a cash-in: check the amount, keep it, mark the payment as started, then open
    // the sheet. A refused amount stops here with the error line and leaves the flags alone.
    VenteTabState &st = *m_state;
    const QString text = m_recu ? m_recu->text() : st.recuController.text();
    const QString message = VenteTabState::validateRecu(text);
    if (!message.isEmpty()) {
        if (m_recuError) {
            m_recuError->setText(message);
            m_recuError->show();
        }
        return;
    }
    // Kept as the amount read, so the sale and the service get "1500", not " 1 500 ".
    {
        // The inner block ends this batch before redraw() runs.
        const VenteTabState::ChangeBatch batch(st);
        // The dereference relies on validateRecu() having refused the texts that receivedAmount()
        // cannot read; the two must keep accepting the same amounts.
        st.setMontantRecuSaisi(QString::number(*VenteTabState::receivedAmount(text)));
        st.changeFlags([](TabBusyFlags &f) { f.isProcessingPayment = true; });
    }
    // The panel shows the busy flags before the sheet opens over it; this
    // takes the redraw the flags asked for.
    redraw();
    openPaymentSheet();
}

void VenteTab::openPaymentSheet()
{
    // Belongs to one opening of the sheet: a card tapped earlier must not count for this one.
    m_cardTapped = false;
    QWidget *content = buildSheetContent();
    m_sheetContent = content;
    BottomSheet *sheet = BottomSheet::open(this, content, true, true);
    if (!sheet) {
        // Without a sheet nothing would ever report its closing, so the busy flag set by regler()
        // is released here.
        m_state->changeFlags([](TabBusyFlags &f) { f.sheetClosed(); });
        return;
    }
    m_sheet = sheet;
    QPointer<VenteTab> self(this);
    connect(sheet, &ModalLayer::finished, this, [self](const QVariant &) {
        if (!self)
            return;
        const VenteTabState::ChangeBatch batch(*self->m_state);
        // Runs however the sheet was closed, by a payment card or by going back.
        self->m_state->changeFlags([](TabBusyFlags &f) { f.sheetClosed(); });
        // Closed without a payment card: the saved amount is not kept.
        if (!self->m_cardTapped)
            self->m_state->setMontantRecuSaisi(std::nullopt);
    });
}

// Builds the sheet from the state as it is now: the totals, the amount received, what is owed or
// given back, and one tile for each payment mode.
QWidget *VenteTab::buildSheetContent()
{
    VenteTabState &st = *m_state;
    const VenteTabState::Breakdown b = st.computeTotalWithRemise();
    const qint64 received = VenteTabState::parseInt(st.montantRecuSaisi().value_or(QString()));
    const qint64 remainder = received < b.totalFinal ? b.totalFinal - received : 0;
    // Without sign, because the label says which way the money goes. For a total of 5000, 3000
    // received shows "Doit" with 2000, and 6000 shows "À rendre" with 1000.
    const qint64 difference = std::abs(b.totalFinal - received);
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("paymentSheet"));
    auto *v = new QVBoxLayout(sheet);
    v->setContentsMargins(20, 12, 20, 20);
    v->setSpacing(8);
    auto *back = new QPushButton(QStringLiteral("← Retour"), sheet);
    back->setObjectName(QStringLiteral("sheetBack"));
    back->setFlat(true);
    Style::setButton(back, Style::Button::Text);
    // The layer is looked up at the click, since this content is built before the sheet that will
    // hold it.
    connect(back, &QPushButton::clicked, sheet, [sheet] {
        if (ModalLayer *layer = ModalLayer::of(sheet))
            layer->done();
    });
    v->addWidget(back, 0, Qt::AlignLeft);
    auto *summary = new QFrame(sheet);
    summary->setObjectName(QStringLiteral("sheetSummary"));
    Style::setSurface(summary, Style::Surface::Subtle);
    auto *sv = new QVBoxLayout(summary);
    auto row = [summary, sv](const QString &label, const QString &amount, const QString &name, bool bold = false) {
        auto *h = new QHBoxLayout;
        h->addWidget(tabLabel(label, bold ? 16 : 14, bold, summary));
        h->addStretch(1);
        auto *value = tabLabel(amount, bold ? 16 : 14, true, summary);
        value->setObjectName(name);
        h->addWidget(value);
        sv->addLayout(h);
    };
    row(QStringLiteral("Sous-total:"), CheckoutUi::xof(b.subtotal), QStringLiteral("sheetSubtotal"));
    const qint64 percent = st.remisePercentDisplay();
    if (percent > 0) {
        auto *h = new QHBoxLayout;
        h->addWidget(tabLabel(QStringLiteral("Remise client %1%:").arg(percent), 14, false, summary));
        h->addStretch(1);
        auto *edit = new QPushButton(QStringLiteral("-") + CheckoutUi::xof(b.remiseAmount) + QStringLiteral(" ✎"), summary);
        edit->setObjectName(QStringLiteral("sheetRemise"));
        edit->setFlat(true);
        const qint64 current = b.remiseAmount;
        const qint64 maximum = b.subtotal;
        connect(edit, &QPushButton::clicked, this, [this, current, maximum] { showRemiseEditDialog(current, maximum); });
        h->addWidget(edit);
        sv->addLayout(h);
        row(QStringLiteral("Sous-total après remise:"), CheckoutUi::xof(b.subtotalApresRemise), QStringLiteral("sheetNet"));
    }
    if (st.tvaEnabled())
        row(Money::vatLabel() + QLatin1Char(':'), CheckoutUi::xof(b.tvaAmount), QStringLiteral("sheetTva"));
    row(QStringLiteral("Montant total:"), CheckoutUi::xof(b.totalFinal), QStringLiteral("sheetTotal"), true);
    v->addWidget(summary);
    DazozFormat format;
    v->addWidget(tabLabel(QStringLiteral("Montant reçu: ") + format(st.montantRecuSaisi().value_or(QStringLiteral("0")))
                              + QStringLiteral(" XOF"),
                          14, true, sheet));
    const bool enough = received >= b.totalFinal;
    auto *status = tabLabel(enough ? QStringLiteral("✓ À rendre: ") + CheckoutUi::xof(difference)
                                   : QStringLiteral("⚠ Doit: ") + CheckoutUi::xof(difference),
                            15, true, sheet, enough ? Style::Tone::Income : Style::Tone::Warning);
    status->setObjectName(QStringLiteral("sheetStatus"));
    v->addWidget(status);
    v->addWidget(tabLabel(QStringLiteral("Choisir le mode de paiement"), 15, true, sheet));
    auto *grid = new QGridLayout;
    grid->setSpacing(12);
    const int perRow = m_desktop ? 4 : 2;
    // Handed to the tiles so that they can show a payment already under way; onPaymentCard() makes
    // the same check at the click.
    const bool processing = st.flags().isPaymentStarted || st.flags().isCreatingVente;
    const auto modes = PaymentSheet::modes();
    for (int i = 0; i < modes.size(); ++i) {
        QPushButton *tile = CheckoutDialogs::paymentModeTile(modes[i], QStringLiteral("paymentCard_") + modes[i].key, sheet,
                                                             processing);
        const QString mode = modes[i].key;
        connect(tile, &QPushButton::clicked, this, [this, mode] { onPaymentCard(mode); });
        // Fills the grid row by row: with 4 tiles in a row, tile 5 goes to row 1, column 1.
        grid->addWidget(tile, i / perRow, i % perRow);
    }
    v->addLayout(grid);
    Q_UNUSED(remainder);
    return sheet;
}

// Decides between a full payment and one to be completed. A second tap finds the flag set and is
// ignored.
void VenteTab::onPaymentCard(const QString &mode)
{
    VenteTabState &st = *m_state;
    if (st.flags().isCreatingVente || st.flags().isPaymentStarted)
        return;
    st.changeFlags([](TabBusyFlags &f) { f.isPaymentStarted = true; });
    // Must be set before the sheet is closed: its finished handler would otherwise drop the saved
    // amount that the sale still needs.
    m_cardTapped = true;
    if (m_sheet)
        m_sheet->done();
    // "Montant reçu" read the same way as the panel's check.
    const qint64 received = VenteTabState::receivedAmount(st.recuController.text()).value_or(0);
    // Calculated again at the tap, because the customer's discount can be edited from the sheet.
    const qint64 total = st.computeTotalWithRemise().totalFinal;
    // With 3000 received for a total of 5000, the dialog asks how the other 2000 is paid. An
    // amount equal to the total or above it goes straight to the sale, with no second mode.
    if (received < total)
        alertComplement(total - received, mode);
    else
        createVente(QStringLiteral("1"), mode, QString(), QString());
}

// Asks how the missing part is settled: by another payment mode, as a reduction, or on credit.
// Whatever is chosen ends in createVente() with the first mode, the second one and the missing
// amount.
void VenteTab::alertComplement(qint64 remainder, const QString &firstMode)
{
    QVBoxLayout *v = nullptr;
    QWidget *body = tabDialogBody(QStringLiteral("complementDialog"), QStringLiteral("Compléter le paiement"), &v);
    v->addWidget(tabLabel(QStringLiteral("Somme restante"), 12, false, body, Style::Tone::Secondary));
    auto *rest = tabLabel(QStringLiteral("Montant restant: ") + CheckoutUi::xof(remainder), 16, true, body,
                          Style::Tone::Warning);
    rest->setObjectName(QStringLiteral("complementRemainder"));
    Style::setSurface(rest, Style::Surface::Warning);
    rest->setContentsMargins(8, 8, 8, 8);
    v->addWidget(rest);
    v->addWidget(tabLabel(QStringLiteral("Choisir le mode de paiement"), 14, true, body));
    auto *grid = new QGridLayout;
    const int perRow = m_desktop ? 3 : 2;
    int i = 0;
    // Buttons are gathered first and connected in one loop at the end, once the dialog they must
    // close exists.
    QList<QPair<QPushButton *, QStringList>> choices; // button, {type, cpar}
    for (const PaymentSheet::Mode &mode : PaymentSheet::modes()) {
        // The mode that paid the first part is not offered for the rest.
        if (mode.key.compare(firstMode, Qt::CaseInsensitive) == 0)
            continue;
        QPushButton *tile = CheckoutDialogs::paymentModeTile(mode, QStringLiteral("complementTile_") + mode.key, body);
        grid->addWidget(tile, i / perRow, i % perRow);
        // Counts the tiles placed, not the modes seen, so the skipped one leaves no hole and the
        // reduction takes the next cell.
        ++i;
        choices.append({tile, {QStringLiteral("1"), mode.key}});
    }
    auto *reduction = tabButton(QStringLiteral("% Réduction"), QStringLiteral("complementReduction"), Style::Button::Subtle, body);
    // The reduction's own orange.
    Style::setColors(reduction, AppTheme::color(ColorRole::OnPrimary), AppTheme::hue(Hue::Orange, 800), 12);
    reduction->setMinimumHeight(60);
    grid->addWidget(reduction, i / perRow, i % perRow);
    choices.append({reduction, {QStringLiteral("1"), QStringLiteral("Réduction")}});
    v->addLayout(grid);
    // Credit needs someone who owes it, so it is offered only when a customer is chosen.
    if (m_state->contacInfo()) {
        auto *creditButton = tabButton(QStringLiteral("Crédit"), QStringLiteral("complementCredit"), Style::Button::Subtle, body);
        // Credit's own amber.
        Style::setColors(creditButton, AppTheme::hue(Hue::Grey, 900), AppTheme::hue(Hue::Amber, 500), 12);
        v->addWidget(creditButton);
        choices.append({creditButton, {QStringLiteral("2"), QStringLiteral("Crédit")}});
    }
    auto *close = tabButton(QStringLiteral("Fermer"), QStringLiteral("complementClose"), Style::Button::Outlined, body);
    v->addWidget(close);
    ModalDialog *dialog = ModalDialog::open(this, body);
    if (!dialog)
        return;
    QPointer<ModalDialog> guard(dialog);
    // Shared between the buttons and the finished handler, to tell a choice from a dialog that was
    // just closed.
    auto chosen = std::make_shared<bool>(false);
    connect(close, &QPushButton::clicked, dialog, [guard] {
        if (guard)
            guard->done();
    });
    // Leaving without a choice drops the saved amount, as closing the sheet without a card does.
    connect(dialog, &ModalLayer::finished, this, [this, chosen](const QVariant &) {
        if (!*chosen)
            m_state->setMontantRecuSaisi(std::nullopt);
    });
    QPointer<VenteTab> self(this);
    for (const auto &[button, what] : choices) {
        const QString type = what[0];
        const QString cpar = what[1];
        // The flag is raised before the dialog is closed, because the finished handler reads it.
        // For 3000 received out of 5000 the sale starts with the first mode, the chosen one and
        // "2000".
        connect(button, &QPushButton::clicked, dialog, [self, guard, chosen, type, cpar, firstMode, remainder] {
            *chosen = true;
            if (guard)
                guard->done(true);
            if (self)
                self->createVente(type, firstMode, cpar, QString::number(remainder));
        });
    }
}

// A credit sale needs a customer. With one already chosen it starts at once as "Crédit"; without
// one, alertD() asks for the kind of credit and then for the person.
void VenteTab::credit()
{
    if (!m_state->contacInfo()) {
        alertD();
        return;
    }
    startCreditSale(QStringLiteral("Crédit"));
}

// Both kinds of credit are recorded with type "2" and told apart by the mode. There is no second
// mode and no remainder, hence the two empty texts.
void VenteTab::startCreditSale(const QString &mode)
{
    createVente(QStringLiteral("2"), mode, QString(), QString());
    m_state->changeFlags([](TabBusyFlags &f) { f.isProcessingCredit = true; });
}

// Asks for the kind of credit. Each option closes this dialog before it opens the customer picker,
// so the two are not stacked.
void VenteTab::alertD()
{
    QVBoxLayout *v = nullptr;
    QWidget *body = tabDialogBody(QStringLiteral("alertD"), QStringLiteral("Paiement différé"), &v);
    v->addWidget(tabLabel(QStringLiteral("Choisissez le type de paiement à crédit"), 13, false, body, Style::Tone::Secondary));
    auto option = [body, v](const QString &name, const QString &title, const QString &subtitle, const QColor &fill) {
        auto *b = new QPushButton(body);
        b->setObjectName(name);
        b->setCursor(Qt::PointingHandCursor);
        b->setText(title + QStringLiteral("\n") + subtitle + QStringLiteral("   ›"));
        b->setMinimumHeight(70);
        // A kind of credit in its own colour.
        Style::setColors(b, AppTheme::color(ColorRole::OnPrimary), fill, 14);
        Style::setFont(b, 14, Style::Weight::Bold);
        v->addWidget(b);
        return b;
    };
    QPushButton *creditOption = option(QStringLiteral("creditOption"), QStringLiteral("Crédit"),
                                       QStringLiteral("Pour tout client — paiement à régler plus tard"),
                                       AppTheme::hue(Hue::Orange, 800));
    QPushButton *slateOption = option(QStringLiteral("ardoiseOption"), QStringLiteral("Ardoise"),
                                      QStringLiteral("Membres de l'équipe — crédit réservé au staff"),
                                      AppTheme::brandColor(BrandMark::Ardoise));
    auto *cancel = tabButton(QStringLiteral("Annuler"), QStringLiteral("alertDCancel"), Style::Button::Outlined, body);
    v->addWidget(cancel);
    ModalDialog *dialog = ModalDialog::open(this, body);
    if (!dialog)
        return;
    QPointer<ModalDialog> guard(dialog);
    QPointer<VenteTab> self(this);
    connect(cancel, &QPushButton::clicked, dialog, [guard] {
        if (guard)
            guard->done();
    });
    for (const auto &[button, kind] : {std::pair{creditOption, QStringLiteral("Crédit")}, {slateOption, QStringLiteral("Ardoise")}}) {
        // A plain copy for the handler: lambdas cannot capture structured bindings before C++20.
        const QString k = kind;
        connect(button, &QPushButton::clicked, dialog, [self, guard, k] {
            if (guard)
                guard->done(true);
            if (self)
                self->openClientSelector(k);
        });
    }
}

void VenteTab::openClientSelector(const QString &kind)
{
    // The two modes of the picker exclude each other: what is not a slate is a credit.
    const bool slate = kind == QStringLiteral("Ardoise");
    VenteHooks::PickerFlags flags;
    flags.creditMode = !slate;
    flags.slateMode = slate;
    QPointer<VenteTab> self(this);
    VenteHooks::pickCustomer(this, flags, [self, slate](const ContactInfo &info) {
        if (!self || !info)
            return;
        // Stored before the sale starts, because createVente() builds its input from the state and
        // not from arguments.
        self->m_state->setContacInfo(info);
        if (!slate) {
            self->startCreditSale(QStringLiteral("Crédit"));
            return;
        }
        // Only a slate has this extra condition on the customer. An empty message means accepted;
        // otherwise the sale does not start and the colour of the message follows the refusal.
        const VenteTabState::Refusal refusal = VenteTabState::ardoiseRefusal(*info);
        if (!refusal.message.isEmpty()) {
            showSnackBar(self, refusal.message, refusal.red ? SnackBar::Kind::Error : SnackBar::Kind::Warning, 4000);
            return;
        }
        self->startCreditSale(QStringLiteral("Ardoise"));
    });
}

// ---------------------------------------------------------------- sale

void VenteTab::createVente(const QString &type, const QString &mode, const QString &cpar, const QString &mtc)
{
    // Every way of paying ends here. The type is "1" for payments and "2" for credit, mode is the
    // first payment mode, and cpar and mtc carry the second one and its amount, both empty when
    // there is none.
    VenteTabState &st = *m_state;
    // Checked before the busy flag is taken, so that a refused sale leaves the screen usable.
    if (st.selected().empty() || st.sum() <= 0) {
        showSnackBar(this, QStringLiteral("Veuillez sélectionner au moins un produit avec un prix supérieur à 0 F"),
                     SnackBar::Kind::Warning, 3000);
        st.changeFlags([](TabBusyFlags &f) { f.isCreatingVente = false; });
        return;
    }
    // A sale is already being written: a second request must not record the cart twice.
    if (st.flags().isCreatingVente)
        return;
    st.changeFlags([](TabBusyFlags &f) { f.isCreatingVente = true; });
    // Taken once, before the writer starts: the sale is written from this input even if the screen
    // changes meanwhile.
    const SaleInput input = st.saleInput(type, mode, cpar, mtc);
    auto *writer = new SaleWriter(this);
    QPointer<VenteTab> self(this);
    writer->start(input, [self, writer](const SaleResult &result) {
        // The writer is still inside its own callback, so it is deleted later and not at once.
        // Being a child of the tab, it also goes with it if no answer comes.
        writer->deleteLater();
        if (self)
            self->finishSale(result);
    });
}

// Ends a sale. A recorded one goes through in this order: remove the tabs, tell the other devices,
// show the warnings, emit saleFinished(), then show the receipt and clean up after it.
void VenteTab::finishSale(const SaleResult &result)
{
    VenteTabState &st = *m_state;
    // Nothing was recorded: the flags are released and the cart stays as it is, so the cashier can
    // try again.
    if (!result.recorded()) {
        showSnackBar(this, result.message, SnackBar::Kind::Error, 5000);
        st.changeFlags([](TabBusyFlags &f) { f.saleEnded(); });
        emit saleFinished(result);
        return;
    }
    // The table's tabs go; a floating table or an online order takes only
    // its own tab, the other waiting orders stay.
    const QString tabid = st.ventab().tabid.value_or(QString()).trimmed();
    const QString vtid = st.ventab().vtid.value_or(QString());
    QList<RemovedVentab> removed;
    TableOrdersNotifier &orders = TableOrdersNotifier::instance();
    if (tabid.startsWith(QStringLiteral("flottant")) || tabid == QStringLiteral("0")) {
        // Noted only when a tab was really removed, since the list decides both what is sent to
        // the others and whether the screen closes.
        if (orders.removeVentabByVtid(vtid))
            removed.append({tabid, vtid});
    } else {
        removed = orders.removeVentabsForTabid(tabid);
    }
    const QString shop = CurrentSession::shopId().value_or(QString());
    // One message for each removed tab, with its own pair of ids. Without a shop id nothing is
    // sent.
    if (!shop.isEmpty())
        for (const RemovedVentab &pair : removed)
            SocketService::instance().emitTablesSync(QStringLiteral("remove"), shop, pair.tabid, Json::object(), pair.vtid);
    // The sale itself is recorded at this point, so a payment error is shown as a message and the
    // normal end goes on.
    if (result.paymentError && !result.paymentError->isEmpty())
        showSnackBar(this, formatPaymentErrorForUser(*result.paymentError), SnackBar::Kind::Error, 5000);
    if (result.lost)
        showSnackBar(this, SaleWriter::lostMessage(), SnackBar::Kind::Error, 8000);
    emit saleFinished(result);

    // With its tab gone the screen has nothing left to show and closes. If no tab was removed it
    // stays open, and its cart is emptied for the next sale.
    const bool closeAfter = !removed.isEmpty();
    QPointer<VenteTab> self(this);
    // Runs after the receipt, when the tab may be gone, hence the guarded pointer. The busy flags
    // stay set until then, which keeps a second sale from starting under the receipt.
    auto afterReceipt = [self, closeAfter] {
        if (!self)
            return;
        if (closeAfter) {
            self->closeScreen();
            return;
        }
        const VenteTabState::ChangeBatch batch(*self->m_state);
        self->m_state->changeFlags([](TabBusyFlags &f) { f.saleEnded(); });
        self->m_state->setSelected(Json::array());
    };
    if (tabReceiptOpener()) {
        // The opener takes over the duty of calling afterReceipt; the paths below do it
        // themselves. Without that call the screen would stay busy with its old cart.
        tabReceiptOpener()(this, result.receipt, afterReceipt);
        return;
    }
    Navigator *nav = Navigator::of(this);
    // Without a navigator the receipt cannot be shown, but the screen must still be closed or
    // emptied.
    if (!nav) {
        afterReceipt();
        return;
    }
    auto *route = new CustomPageRoute(VenteHooks::receiptScreen(result.receipt), AxisDirection::Up);
    // Connected before the push, so that the closing of the receipt cannot be missed.
    connect(route, &PageRoute::popped, this, [afterReceipt](const QVariant &) {
        // After the pop's own work: closing this page pops again.
        QTimer::singleShot(0, afterReceipt);
    });
    nav->push(route);
}

ModalLayer *VenteTab::openSheet() const
{
    return m_sheet;
}
