/*
 * Presents the stock catalogue as a scrolling grid of cards with search, barcode scan, product
 * creation and an options menu. Product lists, search query and feature switches come from
 * StockState; its changed signal runs rebuild, which refreshes texts, visibility and the cell
 * count, while the grid gets its cells from makeCell. User input goes the other way: typing,
 * scrolling and clearing call the state and leave the redraw to that signal. Product, creation and
 * returns pages are pushed on the Navigator and reload the list when popped. The widgets must
 * exist before the state is connected and started, because rebuild uses them without null checks.
 */
#include "product/stock/stock.h"

#include "product/detail/product.h"
#include "product/forms/my_bottom_sheet.h"
#include "product/import/product_excel_import.h"
#include "product/stock/stock_card.h"
#include "product/stock/stock_state.h"
#include "shop/pages/locations/locations_page.h"
#include "shop/pages/stock/mes_inventaires.h"
#include "shop/pages/stock/retours_management_page.h"
#include "ui/app_theme.h"
#include "ui/counter/vente_widgets.h"
#include "ui/fade_page_route.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/painted.h"
#include "ui/platform_adaptive.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "ui/virtual_card_grid.h"
#include "vente/vente_hooks.h"

#include <QAction>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Builds the square buttons beside the search field; their 48 px side equals the field's minimum
// height, so the row lines up. Visibility is left to rebuild, which follows the state's switches.
QPushButton *stockToolbarIconButton(const QString &name, const QString &glyph, const QString &tooltip, int iconSize,
                                    QWidget *parent)
{
    auto *button = new QPushButton(glyph, parent);
    button->setObjectName(name);
    button->setToolTip(tooltip);
    button->setFixedSize(48, 48);
    button->setCursor(Qt::PointingHandCursor);
    Style::setButton(button, Style::Button::Brand);
    Style::setCorners(button, 12);
    Style::setFont(button, iconSize, Style::Weight::Bold);
    return button;
}

// A tool button of one of the look's kinds ("onBrand", "subtle").
void stockToolButtonKind(QToolButton *button, const char *kind)
{
    button->setProperty("button", QString::fromLatin1(kind));
}

} // namespace

// The state is a child of this page, so Qt's parent ownership deletes it with the page.
Stock::Stock(QWidget *parent)
    : QWidget(parent), m_state(new StockState(this))
{
    setObjectName(QStringLiteral("Stock"));
    Style::setSurface(this, Style::Surface::Page);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());

    m_stack = new QStackedWidget(this);
    // The grid gets a factory instead of ready-made cards, so a card reads the state, m_compact
    // and m_openingProductId at the moment it is made.
    m_grid = new VirtualCardGrid([this](int index, QWidget *p) { return makeCell(index, p); }, m_stack);
    m_grid->setObjectName(QStringLiteral("stockGrid"));
    m_grid->setFrameShape(QFrame::NoFrame);
    Style::setSurface(m_grid, Style::Surface::Transparent);
    m_stack->addWidget(m_grid);
    m_empty = buildEmptyState();
    m_stack->addWidget(m_empty);
    column->addWidget(m_stack, 1);
    connect(m_grid->verticalScrollBar(), &QScrollBar::valueChanged, this, &Stock::onScroll);

    // This button floats over the stack and belongs to no layout. Its place comes from
    // resizeEvent, and it has to be raised to stay above the grid.
    m_scrollTop = new QToolButton(this);
    m_scrollTop->setObjectName(QStringLiteral("stockScrollTopButton"));
    m_scrollTop->setText(QStringLiteral("↑"));
    m_scrollTop->setToolTip(QStringLiteral("Retour en haut"));
    m_scrollTop->setFixedSize(40, 40);
    stockToolButtonKind(m_scrollTop, "subtle");
    Style::setCorners(m_scrollTop, 20);
    Style::setFont(m_scrollTop, 20, Style::Weight::Bold);
    m_scrollTop->hide();
    connect(m_scrollTop, &QToolButton::clicked, this, &Stock::scrollToTop);

    // The desktop's pull-to-refresh.
    auto *refresh = new QShortcut(QKeySequence::Refresh, this);
    connect(refresh, &QShortcut::activated, this, [this] { m_state->refreshProducts(); });

    // Connected before start(), so a change signalled during start() already reaches rebuild. All
    // the widgets rebuild touches have been created by this point.
    connect(m_state, &StockState::changed, this, &Stock::rebuild);
    m_state->start();
    // The shape is applied before the first explicit rebuild because it also sets m_compact, which
    // makeCell passes to each card.
    applyGridShape();
    rebuild();
}

// Nothing is freed by hand: the state, the menu and the widgets all have this page as parent or
// ancestor.
Stock::~Stock() = default;

QString Stock::visibleProductsLabel(int count)
{
    if (count == 0)
        return QStringLiteral("Aucun résultat");
    return QString::number(count) + QStringLiteral(" résultat") + (count >= 2 ? QStringLiteral("s") : QString());
}

// French keeps the singular for 0 and 1, so the "s" starts at 2, and it goes on "Référence" alone.
// Zero would give "0 Référence produit", but rebuild hides the label in that case.
QString Stock::referenceCountLabel(int count)
{
    return QString::number(count) + QStringLiteral(" Référence") + (count >= 2 ? QStringLiteral("s") : QString())
           + QStringLiteral(" produit");
}

// The bounds are strict, so a width equal to a bound takes the narrower shape: 1000 gives 2
// columns at 0.68, 1001 gives 3 at 0.82. The ratio is width over height, so a cell 340 wide at
// 0.68 is 500 high. The 1000 bound is repeated in applyGridShape for the compact cards; change
// both together.
std::pair<int, double> Stock::gridShapeFor(double width)
{
    if (width > 1800)
        return {5, 0.78};
    if (width > 1400)
        return {4, 0.80};
    if (width > 1000)
        return {3, 0.82};
    if (width > 600)
        return {2, 0.68};
    return {2, 0.78};
}

// Creates the title bar, options menu, search row and filter bar, and stores the widgets that
// rebuild updates later. Texts that depend on the state are left empty here, so the header is
// complete only after the first rebuild.
QWidget *Stock::buildHeader()
{
    auto *header = new QWidget(this);
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new TintFrame(header);
    bar->setObjectName(QStringLiteral("stockTitleBar"));
    bar->setBrandFill();
    bar->setRadius(0);
    bar->setFixedHeight(64);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 6, 10, 6);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    m_title = new QLabel(bar);
    m_title->setObjectName(QStringLiteral("stockTitle"));
    Style::setTone(m_title, Style::Tone::OnPrimary);
    Style::setFont(m_title, 20, Style::Weight::Bold);
    m_count = new QLabel(bar);
    m_count->setObjectName(QStringLiteral("stockCount"));
    Style::setTone(m_count, Style::Tone::OnPrimary);
    Style::setFont(m_count, 12);
    titles->addStretch(1);
    titles->addWidget(m_title);
    titles->addWidget(m_count);
    titles->addStretch(1);
    barRow->addLayout(titles, 1);
    m_optionsButton = new QToolButton(bar);
    m_optionsButton->setObjectName(QStringLiteral("stockOptionsButton"));
    m_optionsButton->setText(QStringLiteral("⋮"));
    m_optionsButton->setToolTip(QStringLiteral("Options"));
    stockToolButtonKind(m_optionsButton, "onBrand");
    Style::setFont(m_optionsButton, 22, Style::Weight::Bold);
    barRow->addWidget(m_optionsButton);
    column->addWidget(bar);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("stockOptionsMenu"));
    // The value gives the action both its object name and its data: "import" becomes
    // "menu_import". Changing a value therefore changes the name the action can be found by.
    auto addEntry = [this](const QString &value, const QString &glyph, const QString &label) {
        QAction *action = m_menu->addAction(glyph + QStringLiteral("   ") + label);
        action->setObjectName(QStringLiteral("menu_") + value);
        action->setData(value);
        return action;
    };
    m_importAction = addEntry(QStringLiteral("import"), QStringLiteral("⇪"), QStringLiteral("Importer des produits"));
    QAction *locations = addEntry(QStringLiteral("locations"), QStringLiteral("📍"), QStringLiteral("Gestion des emplacements"));
    QAction *retours = addEntry(QStringLiteral("retours"), QStringLiteral("↩"), QStringLiteral("Gestion des retours"));
    QAction *inventaires = addEntry(QStringLiteral("inventaires"), QStringLiteral("▣"), QStringLiteral("Mes inventaires"));
    connect(m_importAction, &QAction::triggered, this, &Stock::showImportDialog);
    connect(locations, &QAction::triggered, this, [this] {
        // The page is created inside the check, so nothing is allocated when no Navigator is
        // found; the click then has no effect.
        if (Navigator *nav = Navigator::of(this))
            nav->push(new CustomPageRoute(new LocationsPage, AxisDirection::Right));
    });
    connect(inventaires, &QAction::triggered, this, [this] {
        if (Navigator *nav = Navigator::of(this))
            nav->push(new CustomPageRoute(new MesInventairesPage, AxisDirection::Right));
    });
    connect(retours, &QAction::triggered, this, [this] {
        Navigator *nav = Navigator::of(this);
        if (!nav)
            return;
        // Unlike the two entries above, this one keeps the route, since the list must be reloaded
        // once the returns page is closed.
        PageRoute *route = nav->push(new CustomPageRoute(new RetoursManagementPage, AxisDirection::Right));
        QPointer<Stock> self = this;
        connect(route, &PageRoute::popped, this, [self](const QVariant &) {
            if (self)
                self->m_state->loadProducts(true);
        });
    });
    connect(m_optionsButton, &QToolButton::clicked, this, [this] {
        // The point is in the button's own coordinates, so the menu opens 50 px below the button's
        // top edge. popup() returns at once and the choice arrives through the actions' triggered
        // signals.
        m_menu->popup(m_optionsButton->mapToGlobal(QPoint(0, 50)));
    });

    auto *panel = new TintFrame(header);
    panel->setFill(ColorRole::Surface);
    panel->setRadius(0);
    panel->setObjectName(QStringLiteral("stockHeaderPanel"));
    auto *panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(16, 12, 16, 10);
    panelColumn->setSpacing(8);
    auto *toolbar = new QHBoxLayout;
    toolbar->setSpacing(10);
    m_search = new QLineEdit(panel);
    m_search->setObjectName(QStringLiteral("stockSearchField"));
    m_search->setPlaceholderText(QStringLiteral("Nom, code-barres, marque…"));
    m_search->setMinimumHeight(48);
    Style::setFont(m_search, 14);
    auto *lead = new QAction(QStringLiteral("⚲"), m_search);
    Style::setGlyphIcon(lead);
    m_search->addAction(lead, QLineEdit::LeadingPosition);
    m_clearAction = new QAction(QStringLiteral("✕"), m_search);
    Style::setGlyphIcon(m_clearAction);
    m_clearAction->setObjectName(QStringLiteral("stockSearchClear"));
    m_clearAction->setToolTip(QStringLiteral("Effacer"));
    m_search->addAction(m_clearAction, QLineEdit::TrailingPosition);
    connect(m_clearAction, &QAction::triggered, this, &Stock::clearSearch);
    // textChanged also fires when code changes the text, not just when the user types. That is why
    // clearSearch blocks the field's signals.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) { m_state->setSearchText(text); });
    toolbar->addWidget(m_search, 1);
    m_scanButton = stockToolbarIconButton(QStringLiteral("stockScanButton"), QStringLiteral("▦"),
                                          QStringLiteral("Scanner"), 24, panel);
    connect(m_scanButton, &QPushButton::clicked, this, &Stock::scanCodeBarre);
    toolbar->addWidget(m_scanButton);
    m_addButton = stockToolbarIconButton(QStringLiteral("stockAddButton"), QStringLiteral("+"),
                                         QStringLiteral("Ajouter un produit"), 26, panel);
    // The lambda drops the bool that clicked carries and lets openAddProduct use its default empty
    // barcode.
    connect(m_addButton, &QPushButton::clicked, this, [this] { openAddProduct(); });
    toolbar->addWidget(m_addButton);
    panelColumn->addLayout(toolbar);

    // The bar is shown during a search and hidden otherwise. Its chip repeats the query and clears
    // it on click, like the cross in the field.
    m_filterBar = new QWidget(panel);
    m_filterBar->setObjectName(QStringLiteral("stockFilterBar"));
    auto *filterRow = new QHBoxLayout(m_filterBar);
    filterRow->setContentsMargins(0, 0, 0, 0);
    m_chip = new QPushButton(m_filterBar);
    m_chip->setObjectName(QStringLiteral("stockSearchChip"));
    m_chip->setCursor(Qt::PointingHandCursor);
    Style::setButton(m_chip, Style::Button::Outlined);
    Style::setCorners(m_chip, 14);
    connect(m_chip, &QPushButton::clicked, this, &Stock::clearSearch);
    filterRow->addWidget(m_chip, 0);
    filterRow->addStretch(1);
    m_resultLabel = new QLabel(m_filterBar);
    m_resultLabel->setObjectName(QStringLiteral("stockResultCount"));
    Style::setTone(m_resultLabel, Style::Tone::Secondary);
    Style::setFont(m_resultLabel, 13);
    filterRow->addWidget(m_resultLabel);
    panelColumn->addWidget(m_filterBar);
    column->addWidget(panel);
    return header;
}

// One page serves two cases, an empty stock and a search without result. Only the widgets are made
// here; rebuild chooses the icon, texts and button style for the case at hand.
QWidget *Stock::buildEmptyState()
{
    auto *empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("stockEmptyState"));
    auto *column = new QVBoxLayout(empty);
    column->addStretch(1);
    m_emptyIcon = new QLabel(empty);
    m_emptyIcon->setObjectName(QStringLiteral("stockEmptyIcon"));
    Style::setTone(m_emptyIcon, Style::Tone::Hint);
    Style::setFont(m_emptyIcon, 56);
    column->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    m_emptyTitle = new QLabel(empty);
    m_emptyTitle->setObjectName(QStringLiteral("stockEmptyTitle"));
    Style::setTone(m_emptyTitle, Style::Tone::Text);
    Style::setFont(m_emptyTitle, 18, Style::Weight::Bold);
    column->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    m_emptyText = new QLabel(empty);
    m_emptyText->setObjectName(QStringLiteral("stockEmptyText"));
    Style::setTone(m_emptyText, Style::Tone::Secondary);
    Style::setFont(m_emptyText, 14);
    column->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    m_emptyButton = new QPushButton(empty);
    m_emptyButton->setObjectName(QStringLiteral("stockEmptyButton"));
    m_emptyButton->setCursor(Qt::PointingHandCursor);
    m_emptyButton->setMinimumHeight(42);
    // The action is chosen at click time with the same test rebuild uses for the button's text, so
    // one connection covers both "clear the search" and "add a product".
    connect(m_emptyButton, &QPushButton::clicked, this, [this] {
        if (!m_state->searchQuery().isEmpty())
            clearSearch();
        else
            openAddProduct();
    });
    column->addSpacing(12);
    column->addWidget(m_emptyButton, 0, Qt::AlignHCenter);
    column->addStretch(2);
    return empty;
}

// Brings the whole page in line with the state and may be called at any time after construction.
// It runs on each changed signal and directly from openProduct, so it must not start a load or
// alter the query itself.
void Stock::rebuild()
{
    const auto &shown = m_state->filteredProducts();
    const int matching = int(m_state->allFilteredProducts().size());
    // The count is that of all matches, which can exceed the products shown so far: with 57
    // matches and 20 shown the label says 57. When the full list of matches is empty, the shown
    // list's size is used instead.
    const int count = matching > 0 ? matching : int(shown.size());
    const bool searching = !m_state->searchQuery().isEmpty();

    m_title->setText(m_state->typebise() == QStringLiteral("5") ? QStringLiteral("Consommables") : QStringLiteral("Stock"));
    m_count->setVisible(count > 0);
    m_count->setText(referenceCountLabel(count));
    m_scanButton->setVisible(m_state->stockScanEnabled());
    m_addButton->setVisible(m_state->stockAddEnabled());
    m_importAction->setVisible(m_state->stockImportEnabled());
    m_clearAction->setVisible(searching);
    m_filterBar->setVisible(searching);
    if (searching) {
        // The query is cut to 260 px with an ellipsis, so a long search cannot stretch the chip
        // and push the result count out of the row.
        const QString query = m_chip->fontMetrics().elidedText(m_state->searchQuery(), Qt::ElideRight, 260);
        m_chip->setText(QStringLiteral("⚲ ") + query + QStringLiteral("  ✕"));
        m_resultLabel->setText(visibleProductsLabel(count));
    }

    if (shown.isEmpty()) {
        m_stack->setCurrentWidget(m_empty);
        if (searching) {
            m_emptyIcon->setText(QStringLiteral("⊘"));
            m_emptyTitle->setText(QStringLiteral("Aucun résultat"));
            m_emptyText->setText(QStringLiteral("Essayez un autre mot-clé ou effacez la recherche."));
            m_emptyButton->setText(QStringLiteral("✕  Effacer la recherche"));
            // The style is set again in both branches because the same button switches between
            // them as the search starts and ends.
            Style::setButton(m_emptyButton, Style::Button::Outlined);
            m_emptyButton->show();
        } else {
            m_emptyIcon->setText(QStringLiteral("▣"));
            m_emptyTitle->setText(QStringLiteral("Stock vide"));
            m_emptyText->setText(QStringLiteral("Ajoutez votre premier produit pour commencer."));
            m_emptyButton->setText(QStringLiteral("+  Ajouter un produit"));
            Style::setButton(m_emptyButton, Style::Button::Brand);
            // The button is hidden when adding is disabled. The search branch shows it explicitly,
            // since this line may have hidden it earlier.
            m_emptyButton->setVisible(m_state->stockAddEnabled());
        }
        m_scrollTop->hide();
    } else {
        m_stack->setCurrentWidget(m_grid);
        // One extra cell stands at the end while more products remain: 20 shown gives 21 cells,
        // and makeCell fills the last one with the loading row. Going from 41 cells back to 21
        // after a reload is a smaller count, so the grid returns to the top.
        const int cells = int(shown.size()) + (m_state->hasMoreProducts() ? 1 : 0);
        // A redraw keeps the place in the grid; a new search, or a reload
        // that starts again at the first page, shows it from the top.
        // Going up comes first: a shorter grid would otherwise pull the
        // place to its new end and ask for the next page at once.
        if (m_state->searchQuery() != m_shownQuery || cells < m_grid->count())
            m_grid->verticalScrollBar()->setValue(0);
        // The position is read before setCount and put back after it, because changing the count
        // can move the scroll bar. QScrollBar clamps the value if the new range is shorter.
        const int value = m_grid->verticalScrollBar()->value();
        m_grid->setCount(cells);
        m_grid->verticalScrollBar()->setValue(value);
        // m_showScrollToTop is up to date here even after a jump to the top, since setValue(0)
        // runs onScroll synchronously through valueChanged.
        m_scrollTop->setVisible(m_showScrollToTop);
        m_scrollTop->raise();
    }
    // Stored last, because the test above needs the query of the previous redraw.
    m_shownQuery = m_state->searchQuery();
}

// Factory called by the grid. An index past the displayed products is the extra cell added by
// rebuild; it holds a spinner while a page is loading and stays blank otherwise. With 20 products,
// index 20 lands here.
QWidget *Stock::makeCell(int index, QWidget *parent)
{
    const auto &shown = m_state->displayedProducts();
    if (index >= shown.size()) {
        auto *cell = new QWidget(parent);
        cell->setObjectName(QStringLiteral("stockLoadingCell"));
        if (m_state->isLoadingMore()) {
            auto *row = new QHBoxLayout(cell);
            row->addStretch(1);
            row->addWidget(new Spinner(18, 2, AppTheme::primaryColor(), cell));
            auto *label = new QLabel(QStringLiteral("Chargement…"), cell);
            Style::setTone(label, Style::Tone::Secondary);
            row->addWidget(label);
            row->addStretch(1);
        }
        return cell;
    }
    const auto &product = shown[index];
    const QString pid = product->pid.value_or(QString());
    const StockProductCardVm vm = m_state->resolveProductCardVm(*product);
    // Comparing the optional with a QString is false while no product is being opened, even for an
    // empty pid. So the veil appears just on the card whose pid openProduct stored.
    auto *card = new StockProductCard(*product, vm, m_compact, m_openingProductId == pid, parent);
    // The card captures the pid, not the record, so a tap looks the product up in the list
    // displayed at that moment.
    connect(card, &StockProductCard::tapped, this, [this, pid] { openProduct(pid); });
    return card;
}

// Derives columns, gap, ratio and side padding from the window's width, not the page's, so the
// breakpoints follow the window even when the page fills part of it.
void Stock::applyGridShape()
{
    double width = PlatformAdaptive::windowWidth(this);
    // Written as a negated test so that NaN, as well as zero or a negative width, falls back to
    // the page's own width.
    if (!(width > 0))
        width = this->width();
    const auto [columns, aspect] = gridShapeFor(width);
    m_compact = width <= 1000;
    const int gap = width < 600 ? 10 : 14;
    m_grid->setShape(columns, gap, aspect, 0, int(PlatformAdaptive::horizontalPadding(width)));
}

void Stock::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyGridShape();
    // Keeps the button 24 px from the right and bottom edges. On a page of 1000 by 700 the 40 px
    // button goes to x = 936, y = 636.
    m_scrollTop->move(width() - m_scrollTop->width() - 24, height() - m_scrollTop->height() - 24);
    m_scrollTop->raise();
}

// Handles two things on each move of the scroll bar: showing the scroll-to-top button and asking
// for the next page.
void Stock::onScroll()
{
    QScrollBar *bar = m_grid->verticalScrollBar();
    const bool past = bar->value() > 420;
    // The button is touched just when the position crosses 420, not on every pixel scrolled. The
    // flag also lets rebuild restore it after the grid has been empty.
    if (past != m_showScrollToTop) {
        m_showScrollToTop = past;
        m_scrollTop->setVisible(past && !m_state->displayedProducts().isEmpty());
        m_scrollTop->raise();
    }
    // While a page is loading, further scrolling near the end would otherwise ask for it again on
    // each step.
    if (m_state->isLoadingMore() || !m_state->hasMoreProducts())
        return;
    // Loading starts 200 px before the end, so with a maximum of 3000 it begins at 2800.
    if (bar->value() >= bar->maximum() - 200)
        m_state->loadMoreProducts();
}

// No start value is given, so the animation begins at the bar's current position. Each step emits
// valueChanged, so onScroll hides the button on the way up. The animation deletes itself when it
// ends.
void Stock::scrollToTop()
{
    auto *animation = new QPropertyAnimation(m_grid->verticalScrollBar(), "value", this);
    animation->setDuration(450);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void Stock::clearSearch()
{
    m_search->clearFocus();
    {
        // Without the blocker, emptying the field would send an empty search text to the state
        // through textChanged, in addition to the clearSearch call below.
        const QSignalBlocker block(m_search);
        m_search->clear();
    }
    m_state->clearSearch();
}

// Opens a tapped card. The pid is stored and the page rebuilt before navigation, so the card can
// carry its opening veil while the product page comes in. A pid no longer in the displayed list
// does nothing.
void Stock::openProduct(const QString &pid)
{
    for (const auto &p : m_state->displayedProducts())
        if (p->pid.value_or(QString()) == pid) {
            m_openingProductId = pid;
            rebuild();
            openProductRecord(p, true);
            return;
        }
}

// Shared by card taps, which fade, and scans, which slide in from the right. The page is created
// after the Navigator check, so nothing is left without an owner when there is none.
void Stock::openProductRecord(const std::shared_ptr<AllProduct> &product, bool fade)
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    auto *page = new Product(product);
    PageRoute *route = fade ? nav->push(new FadePageRoute(page)) : nav->push(new CustomPageRoute(page, AxisDirection::Right));
    QPointer<Stock> self = this;
    connect(route, &PageRoute::popped, this, [self](const QVariant &) {
        if (!self)
            return;
        // The mark is cleared before the reload, so cards made during that reload no longer carry
        // the veil.
        self->m_openingProductId.reset();
        self->m_state->loadProducts(true);
    });
}

// The barcode is empty from the toolbar and the empty page, and holds the scanned code when coming
// from showNotFound. The list is reloaded on return whatever the sheet's result, which is ignored.
void Stock::openAddProduct(const QString &barcode)
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    PageRoute *route = nav->push(new CustomPageRoute(new MyBottomSheet(barcode), AxisDirection::Up));
    QPointer<Stock> self = this;
    connect(route, &PageRoute::popped, this, [self](const QVariant &) {
        if (self)
            self->m_state->loadProducts(true);
    });
}

void Stock::showImportDialog()
{
    // The callback is a plain function with no receiver to disconnect it, so the QPointer is what
    // stops it from using a page destroyed in the meantime.
    QPointer<Stock> self = this;
    ProductExcelImport::showImportDialog(this, [self] {
        if (self)
            self->m_state->loadProducts();
    });
}

// Scans a code, then opens the matching product or offers to create one. The result comes through
// a callback that may outlive the page, hence the check on self before anything else.
void Stock::scanCodeBarre()
{
    QPointer<Stock> self = this;
    VenteHooks::scanBarcode(this, [self](const QString &code) {
        if (!self)
            return;
        // An empty result and the scanner's error text are handled alike. The text has to be
        // tested here, or it would go on as a barcode and end in the "not found" dialog.
        if (code.isEmpty() || code == VenteHooks::scanErrorText()) {
            showSnackBar(self, QStringLiteral("Erreur lors du scan du code-barres"), SnackBar::Kind::Error);
            return;
        }
        // Codes of up to three characters are dropped without a message: "123" is ignored, "1234"
        // is looked up.
        if (code.size() <= 3)
            return;
        // Searches products(), not the displayed list openProduct uses. The comparison is exact
        // and the first match wins. A product without a barcode reads as empty, which cannot equal
        // a code of four characters or more.
        for (const auto &p : self->m_state->products())
            if (p->upcean.value_or(QString()) == code) {
                self->openProductRecord(p, false);
                return;
            }
        self->showNotFound(code);
    });
}

// Offers to create a product for an unknown code. Cancel closes the dialog; Create closes it and
// opens the add sheet with the code.
void Stock::showNotFound(const QString &code)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("productNotFoundDialog"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(10);
    auto *icon = new TintBadge(QStringLiteral("i"), ColorRole::Accent, TintBadge::Ground::Outline, content);
    icon->setFixedSize(48, 48);
    icon->setOutline(3);
    Style::setFont(icon, 28, Style::Weight::Bold);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto *title = new QLabel(QStringLiteral("Produit introuvable"), content);
    title->setObjectName(QStringLiteral("notFoundTitle"));
    Style::setTone(title, Style::Tone::Text);
    Style::setFont(title, 18, Style::Weight::Bold);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto *text = new QLabel(QStringLiteral("Voulez-vous créer ce nouveau produit ?"), content);
    text->setObjectName(QStringLiteral("notFoundText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    auto *row = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("Annuler"), content);
    cancel->setObjectName(QStringLiteral("notFoundCancel"));
    cancel->setMinimumHeight(42);
    Style::setButton(cancel, Style::Button::Subtle);
    auto *create = new QPushButton(QStringLiteral("Créer"), content);
    create->setObjectName(QStringLiteral("notFoundCreate"));
    create->setMinimumHeight(42);
    Style::setButton(create, Style::Button::Brand);
    row->addWidget(cancel);
    row->addWidget(create);
    column->addLayout(row);
    ModalDialog *dialog = ModalDialog::open(this, content);
    if (!dialog)
        return;
    // The buttons close the dialog through a QPointer, so a click does nothing to a dialog that
    // has already been deleted.
    QPointer<ModalDialog> guard = dialog;
    connect(cancel, &QPushButton::clicked, dialog, [guard] {
        if (guard)
            guard->done();
    });
    QPointer<Stock> self = this;
    // The code is captured by value, since the reference passed in is gone by the time of the
    // click. The dialog is closed before the add sheet is pushed, so the two are not open on top
    // of each other.
    connect(create, &QPushButton::clicked, dialog, [guard, self, code] {
        if (guard)
            guard->done();
        if (self)
            self->openAddProduct(code);
    });
}
