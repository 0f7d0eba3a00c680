/*
 * Lets the user tick several products and puts them into a cart in one go. loadProducts() copies
 * the products once, filterProducts() narrows that copy by the search text, and layoutCards()
 * builds widgets for just the rows near the view. A tap changes m_selectedKeys, which holds keys
 * and not rows, so ticks outlive a new search. addSelectedProductsToCart() merges the ticked
 * products into the cart, or hands them back as a list when there is no cart. Each way out goes
 * through close(), which reports its result once.
 */
#include "vente/product_selection_page.h"
#include "vente/sale_location.h"

#include "common/dazoz_format.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "services/sale/cart_line.h"
#include "ui/app_theme.h"
#include "ui/counter/vente_icons.h"
#include "ui/counter/vente_widgets.h"
#include "ui/navigator.h"
#include "ui/pictures/product_image.h"
#include "ui/platform_adaptive.h"
#include "ui/search_field.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "vente/vente_catalogue.h"
#include "vente/vente_hooks.h"
#include "vente/vente_tab_data.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using VenteIcons::Icon;

namespace {

// The store key as text identifies a product in the selection; a product without a key gives "".
QString keyOf(const AllProduct &product)
{
    return product.key() ? product.key()->toString() : QString();
}

} // namespace

// Both pointers are kept without ownership and are used when the user confirms, so what they point
// to must live that long, unless a resolver is set to supply the cart instead.
ProductSelectionPage::ProductSelectionPage(VenteTabData *tab, Json *items, QWidget *parent)
    : QWidget(parent)
    , m_tab(tab)
    , m_items(items)
{
    setObjectName(QStringLiteral("productSelectionPage"));
    Style::setSurface(this, Style::Surface::Page);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("selectionTopBar"));
    Style::setSurface(top, Style::Surface::Brand);
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(12, 10, 16, 10);
    QPushButton *back = VenteWidgets::iconButton(Icon::Close, Style::Button::OnBrand, 40, QStringLiteral("selectionBack"), top);
    connect(back, &QPushButton::clicked, this, [this] { close(QVariant()); });
    topRow->addWidget(back);
    auto *bag = new QLabel(top);
    bag->setPixmap(VenteIcons::pixmap(Icon::Bag, 24, AppTheme::color(ColorRole::OnPrimary)));
    topRow->addWidget(bag);
    auto *title = Style::label(QStringLiteral("Sélectionner des produits"), Style::Tone::OnPrimary, 19, Style::Weight::Bold, top);
    topRow->addWidget(title, 1);
    m_countBadge = Style::label(QString(), Style::Tone::Accent, 14, Style::Weight::Bold, top);
    m_countBadge->setObjectName(QStringLiteral("selectionCount"));
    m_countBadge->setContentsMargins(10, 2, 10, 2);
    Style::setSurface(m_countBadge, Style::Surface::PlainCard);
    m_countBadge->setVisible(false);
    topRow->addWidget(m_countBadge);
    column->addWidget(top);

    auto *searchBar = new QWidget(this);
    searchBar->setObjectName(QStringLiteral("selectionSearchBar"));
    // The surface colour from the palette: a plain band, no corners.
    searchBar->setBackgroundRole(QPalette::Base);
    searchBar->setAutoFillBackground(true);
    auto *searchRow = new QHBoxLayout(searchBar);
    searchRow->setContentsMargins(16, 10, 16, 10);
    m_searchField = new SearchField(QStringLiteral("Rechercher un produit..."), searchBar);
    m_searchField->setObjectName(QStringLiteral("selectionSearchField"));
    // The page has its own clear button.
    m_searchField->setClearButtonEnabled(false);
    m_searchField->setMinimumHeight(44);
    searchRow->addWidget(m_searchField, 1);
    m_clearButton = VenteWidgets::iconButton(Icon::Close, Style::Button::Subtle, 32, QStringLiteral("selectionClear"), searchBar);
    m_clearButton->setVisible(false);
    connect(m_clearButton, &QPushButton::clicked, this, &ProductSelectionPage::clearSearch);
    searchRow->addWidget(m_clearButton);
    QPushButton *scan = VenteWidgets::iconButton(Icon::Scanner, Style::Button::Brand, 44, QStringLiteral("selectionScanButton"), searchBar);
    connect(scan, &QPushButton::clicked, this, &ProductSelectionPage::scanBarcode);
    searchRow->addWidget(scan);
    column->addWidget(searchBar);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("selectionList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // layoutCards() sizes the canvas itself to the height of all rows; a resizable widget would be
    // given its size by the scroll area instead.
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_canvas = new QWidget;
    m_canvas->setObjectName(QStringLiteral("selectionCanvas"));
    m_scroll->setWidget(m_canvas);
    // Each scroll step builds the rows coming near the view and drops those that have left it.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ProductSelectionPage::layoutCards);
    column->addWidget(m_scroll, 1);
    // Shares the place of the list: refresh() shows one of the two, depending on whether the
    // filter left products.
    m_emptyLabel = Style::label(QStringLiteral("Aucun produit trouvé"), Style::Tone::Secondary, 16, Style::Weight::Normal, this);
    m_emptyLabel->setObjectName(QStringLiteral("selectionEmpty"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setVisible(false);
    column->addWidget(m_emptyLabel, 1);

    m_bottomBar = new QWidget(this);
    m_bottomBar->setObjectName(QStringLiteral("selectionBottomBar"));
    auto *bottom = new QHBoxLayout(m_bottomBar);
    bottom->setContentsMargins(16, 10, 16, 14);
    m_addButton = Style::button(QString(), Style::Button::Brand, m_bottomBar);
    m_addButton->setIcon(VenteIcons::icon(Icon::Cart, 20, AppTheme::color(ColorRole::OnPrimary)));
    m_addButton->setObjectName(QStringLiteral("addSelectedButton"));
    m_addButton->setMinimumHeight(48);
    Style::setFont(m_addButton, 16, Style::Weight::Bold);
    connect(m_addButton, &QPushButton::clicked, this, &ProductSelectionPage::addSelectedProductsToCart);
    bottom->addWidget(m_addButton);
    m_bottomBar->setVisible(false);
    column->addWidget(m_bottomBar);

    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    // Each change starts the wait again, so the list is filtered once, 300 ms after the last one,
    // and not at each letter.
    m_debounce->setInterval(300);
    connect(m_debounce, &QTimer::timeout, this, [this] {
        m_searchQuery = m_searchField->text();
        filterProducts();
    });
    // Must come after all widgets exist, because it ends in refresh(), which writes to the badge,
    // the list, the empty label and the button.
    loadProducts();
    connect(m_searchField, &QLineEdit::textChanged, this, [this] { m_debounce->start(); });
    // Moving the cursor restarts the wait as well, even when the text stays the same.
    connect(m_searchField, &QLineEdit::cursorPositionChanged, this, [this] { m_debounce->start(); });
    connect(m_searchField, &QLineEdit::returnPressed, this, &ProductSelectionPage::takeTypedCode);
}

ProductSelectionPage::~ProductSelectionPage()
{
    m_debounce->stop();
}

void ProductSelectionPage::loadProducts()
{
    // The list is a copy of the box's values at this moment. When the box is not available it
    // stays empty and the page shows its empty label.
    m_allProducts.clear();
    if (auto box = Boxes::getProducts()) {
        for (const auto &product : box.value().values()) {
            // Null records are left out here, which is why the loops over m_allProducts
            // dereference without checking. A product with no tpd reads as "" and is kept.
            if (product && product->tpd.value_or(QString()) != QStringLiteral("Consommable"))
                m_allProducts << product;
        }
    }
    filterProducts();
}

void ProductSelectionPage::filterProducts()
{
    const QStringList terms = VenteCatalogue::terms(m_searchQuery);
    // A text that yields no terms counts as no search and shows the whole list, just like an empty
    // one.
    if (m_searchQuery.isEmpty() || terms.isEmpty()) {
        m_filtered = m_allProducts;
    } else {
        m_filtered.clear();
        for (const auto &product : std::as_const(m_allProducts)) {
            const QString text = VenteCatalogue::searchText(*product);
            // Each term must occur somewhere in the product's search text, in whatever order: with
            // terms "a" and "b", a text holding only "a" is left out.
            if (std::all_of(terms.begin(), terms.end(), [&](const QString &t) { return text.contains(t); }))
                m_filtered << product;
        }
    }
    m_clearButton->setVisible(!m_searchQuery.isEmpty());
    // Cards are stored by row number, and after a new filter the same row may stand for another
    // product, so none can be kept.
    for (auto &card : m_cards) {
        if (card)
            card->deleteLater();
    }
    m_cards.clear();
    // Moving the bar emits valueChanged, which runs layoutCards() at once; m_cards is already
    // empty by then, so no card of the old list is taken for a current one.
    m_scroll->verticalScrollBar()->setValue(0);
    refresh();
}

void ProductSelectionPage::refresh()
{
    // Counts all ticked products, including those the present search hides. At 0 the badge and the
    // bottom bar disappear; 1 reads "Ajouter 1 produit", 2 reads "Ajouter 2 produits".
    const int count = int(m_selectedKeys.size());
    m_countBadge->setText(QString::number(count));
    m_countBadge->setVisible(count > 0);
    m_bottomBar->setVisible(count > 0);
    m_addButton->setText(QStringLiteral("Ajouter ") + QString::number(count)
                         + (count == 1 ? QStringLiteral(" produit") : QStringLiteral(" produits")));
    m_emptyLabel->setVisible(m_filtered.isEmpty());
    m_scroll->setVisible(!m_filtered.isEmpty());
    layoutCards();
}

void ProductSelectionPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutCards();
}

// Only the rows in view (and 250 pixels around) exist as widgets.
void ProductSelectionPage::layoutCards()
{
    const int pad = int(PlatformAdaptive::horizontalPadding(window() ? double(window()->width()) : double(width())));
    const int width = std::max(200, m_scroll->viewport()->width());
    // The canvas has its full height even though few rows exist as widgets, which keeps the scroll
    // bar's range right.
    m_canvas->resize(width, int(m_filtered.size()) * rowHeight + 2 * pad);
    const int top = m_scroll->verticalScrollBar()->value() - cacheExtent;
    const int bottom = m_scroll->verticalScrollBar()->value() + m_scroll->viewport()->height() + cacheExtent;
    // Taking for example rowHeight 100, cacheExtent 250 and pad 20, a view 600 high scrolled to
    // 1000 gives top 750 and bottom 1850, hence rows 7 to 18. At the very top the division is
    // negative and max() holds it at 0.
    const int first = std::max(0, (top - pad) / rowHeight);
    // An empty list gives last = -1: the loop below then drops every card and the next one builds
    // none.
    const int last = std::min(int(m_filtered.size()) - 1, (bottom - pad) / rowHeight);
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (it.key() < first || it.key() > last) {
            if (it.value())
                it.value()->deleteLater();
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    for (int row = first; row <= last; ++row) {
        // A card that still exists is kept as it is, ticks included, so whoever changes what a
        // card shows must empty m_cards first.
        if (m_cards.contains(row) && m_cards[row])
            continue;
        const auto &product = m_filtered[row];
        QWidget *card = buildProductCard(product, m_selectedKeys.contains(keyOf(*product)));
        card->setParent(m_canvas);
        // Rows start rowHeight apart but the card is 10 pixels shorter, which leaves the gap
        // between them.
        card->setGeometry(pad, pad + row * rowHeight, width - 2 * pad, rowHeight - 10);
        // Needed because a widget given a new parent stays hidden until it is shown, even when
        // that parent is visible.
        card->show();
        m_cards[row] = card;
    }
}

// The card is a snapshot: the tick, the frame and the stock figure are set here and not updated
// later. The frame shows one state, with selected before out of stock and out of stock before
// below threshold.
QWidget *ProductSelectionPage::buildProductCard(const std::shared_ptr<AllProduct> &product, bool selected)
{
    const StockStatus stock = VenteCatalogue::checkStockAlerts(*product);
    const bool wide = PlatformAdaptive::isDesktop(window() ? double(window()->width()) : double(width()));
    auto *card = new TintFrame;
    card->setObjectName(QStringLiteral("selectable_product_") + product->pid.value_or(QString()));
    card->setProperty("selected", selected);
    Style::setSurface(card, Style::Surface::Card);
    if (selected) {
        Style::setSurface(card, Style::Surface::Tinted);
        card->setBorder(ColorRole::Accent, 1.0, 2);
    } else if (stock.isOutOfStock) {
        Style::setSurface(card, Style::Surface::Expense);
        card->setBorder(ColorRole::Expense, 1.0, 3);
    } else if (stock.isBelowThreshold) {
        Style::setSurface(card, Style::Surface::Tinted);
        card->setBorder(ColorRole::Accent, 1.0, 3);
    }
    if (stock.isOutOfStock) {
        auto *faded = new QGraphicsOpacityEffect(card);
        faded->setOpacity(0.6);
        card->setGraphicsEffect(faded);
    }
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);
    row->addWidget(new CheckMark(26, selected, card));
    auto *image = ProductImage::forProduct(*product, ImageFit::Cover, card);
    image->setCornerRadius(10);
    image->setFixedSize(wide ? 60 : 50, wide ? 60 : 50);
    row->addWidget(image);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString nom = product->nom.value_or(QString());
    const QString upcean = product->upcean.value_or(QString());
    // The title falls back from the name to the upcean, and to "Sans nom" when both are empty.
    auto *title = Style::label(!nom.isEmpty() ? nom : !upcean.isEmpty() ? upcean : QStringLiteral("Sans nom"), Style::Tone::Text,
                               14, Style::Weight::Bold, card);
    texts->addWidget(title);
    const QString modele = product->modele.value_or(QString()).trimmed();
    const QString marque = product->marque.value_or(QString()).trimmed();
    if (!modele.isEmpty() || !marque.isEmpty()) {
        // The dot appears only between two values; when one is empty, joining them simply gives
        // the other.
        auto *mm = Style::label(!modele.isEmpty() && !marque.isEmpty() ? modele + QStringLiteral(" • ") + marque : modele + marque,
                                Style::Tone::Accent, 12, Style::Weight::Normal, card);
        texts->addWidget(mm);
    }
    const bool service = CartLine::isService(product.get());
    auto *kind = Style::label((service ? QStringLiteral("S") : QStringLiteral("P")) + QStringLiteral("   Stock: ")
                                  + VenteCatalogue::stockFigure(*product),
                              service ? Style::Tone::Income : Style::Tone::Accent, 12, Style::Weight::Normal, card);
    texts->addWidget(kind);
    row->addLayout(texts, 1);
    DazozFormat format;
    const QString price = SalePrice::forProduct(*product);
    const std::optional<QString> formatted = format.call(QVariant(price));
    // The raw price text is shown when the formatter returns nothing or an empty text.
    auto *badge = Style::label(formatted && !formatted->isEmpty() ? *formatted : price, Style::Tone::OnPrimary, 14,
                               Style::Weight::Bold, card);
    badge->setObjectName(QStringLiteral("selectionPrice"));
    badge->setContentsMargins(10, 4, 10, 4);
    Style::setSurface(badge, Style::Surface::Brand);
    Style::setCorners(badge, 8);
    row->addWidget(badge);
    // An out-of-stock product gets no tap handler, so it cannot be ticked. The handler holds the
    // key by value and therefore does not depend on the product list, which a search replaces.
    if (!stock.isOutOfStock) {
        const QString key = keyOf(*product);
        card->setOnTap([this, key] { toggleProductSelection(key); });
    }
    return card;
}

// Keys are appended in the order of the taps, and the cart receives the products in that same
// order.
void ProductSelectionPage::toggleProductSelection(const QString &keyText)
{
    if (m_selectedKeys.contains(keyText))
        m_selectedKeys.removeAll(keyText);
    else
        m_selectedKeys << keyText;
    // The cards are rebuilt to show the new tick. This runs from a card's own tap handler, so that
    // card has to be released with deleteLater and not deleted on the spot.
    for (auto &card : m_cards) {
        if (card)
            card->deleteLater();
    }
    m_cards.clear();
    refresh();
}

std::shared_ptr<Location> ProductSelectionPage::defaultLocation()
{
    return SaleLocation::current();
}

CartLine ProductSelectionPage::buildProductData(const AllProduct &product)
{
    // A key that is missing or not an integer becomes 0 in the line.
    const quint32 key = product.key() && product.key()->isInteger() ? quint32(product.key()->integer()) : 0;
    return CartLine::make(product, key, SalePrice::forProduct(product), defaultLocation());
}

void ProductSelectionPage::addSelectedProductsToCart()
{
    if (m_selectedKeys.isEmpty() || m_closed)
        return;
    Json *items = m_items;
    // The tab's cart is used only when no JSON list was given to the constructor.
    CartLines *cart = m_items ? nullptr : m_tab ? &m_tab->selected : nullptr;
    // Once a resolver is set, the constructor's pointers are no longer used: the cart is asked for
    // at this moment, so one that was removed while the page was open is noticed as null.
    if (m_resolver || m_cartResolver) {
        items = m_resolver ? m_resolver() : nullptr;
        cart = m_cartResolver ? m_cartResolver() : nullptr;
        if (!items && !cart) {
            // Its cart is gone: nothing to merge into, and no list is wanted.
            close(QVariant());
            return;
        }
    }
    auto productOf = [this](const QString &key) -> std::shared_ptr<AllProduct> {
        for (const auto &product : std::as_const(m_allProducts)) {
            if (keyOf(*product) == key)
                return product;
        }
        return nullptr;
    };
    // With no cart at all, the lines are built here and travel as the page's result, for the
    // caller to use.
    if (!items && !cart) {
        Json lines = Json::array();
        for (const QString &key : std::as_const(m_selectedKeys)) {
            if (auto product = productOf(key))
                lines.push_back(buildProductData(*product).toJson());
        }
        close(JsonText::toVariant(lines));
        return;
    }
    // A list given as JSON (a restaurant table's tab) is merged as a cart,
    // then written back in its own form.
    CartLines read = items ? CartLine::readAll(*items) : CartLines();
    // Either the live cart, changed in place, or the copy read from the JSON list. When the
    // resolvers give both, the live cart is the one filled.
    CartLines &target = cart ? *cart : read;
    for (const QString &key : std::as_const(m_selectedKeys)) {
        const std::shared_ptr<AllProduct> product = productOf(key);
        // Ticked keys with no matching product, or whose key is not an integer, are passed over
        // and the others still go in.
        if (!product || !product->key() || !product->key()->isInteger())
            continue;
        const quint32 recordKey = quint32(product->key()->integer());
        const bool service = CartLine::isService(product.get());
        // Looked up before the line is added: a product already in the cart is passed with an
        // empty price, a new one with its SalePrice. A service is added without a location.
        const bool exists = CartLine::holds(target, key);
        CartLine::addProduct(target, *product, recordKey, exists ? QString() : SalePrice::forProduct(*product),
                             service ? nullptr : defaultLocation());
    }
    // The merge went into the local copy, so the caller's list changes only through this
    // assignment. items cannot be null here, as the case without any cart has returned above.
    if (!cart)
        *items = CartLine::toJson(read);
    Log::write(QStringLiteral("✅ [ProductSelection] ") + QString::number(qint64(target.size()))
               + QStringLiteral(" produits dans le panier"));
    // True tells the caller that the cart was filled; closing without adding gives an invalid
    // QVariant.
    close(QVariant(true));
}

void ProductSelectionPage::scanBarcode()
{
    // The scan may answer after the page has been destroyed; the QPointer is then null and the
    // answer is dropped.
    QPointer<ProductSelectionPage> self(this);
    VenteHooks::scanBarcode(this, [self](const QString &code) {
        if (!self || code.isEmpty())
            return;
        // A failed scan arrives through the same text argument as a code, so it is compared with
        // the known error text before it can become a search.
        if (code == VenteHooks::scanErrorText()) {
            SnackBars::error(self, QStringLiteral("Erreur lors du scan: ") + code);
            return;
        }
        // With its signals blocked, the field does not start the wait; the scanned code is
        // searched at once below, and stopping the timer ends a wait left from earlier typing.
        self->m_searchField->blockSignals(true);
        self->m_searchField->setText(code);
        self->m_searchField->blockSignals(false);
        self->m_debounce->stop();
        self->m_searchQuery = code;
        self->filterProducts();
    });
}

void ProductSelectionPage::takeTypedCode()
{
    // The handler gets the field's text as typed and returns true when it has taken it; the search
    // is then emptied for the next code. Otherwise the text stays and the delayed search goes on.
    if (!m_closed && m_typedCode && m_typedCode(m_searchField->text()))
        clearSearch();
}

void ProductSelectionPage::clearSearch()
{
    m_searchField->blockSignals(true);
    m_searchField->clear();
    m_searchField->blockSignals(false);
    m_debounce->stop();
    m_searchQuery.clear();
    filterProducts();
}

void ProductSelectionPage::close(const QVariant &result)
{
    if (m_closed)
        return;
    // Set before the signal, so that a receiver which leads back into close() finds the page
    // closed and the result goes out once.
    m_closed = true;
    emit finished(result);
    // The page is still used after the signal, so a receiver of finished() must not delete it
    // directly. Outside a Navigator the signal alone carries the result.
    if (Navigator *nav = Navigator::of(this))
        nav->pop(result);
}
