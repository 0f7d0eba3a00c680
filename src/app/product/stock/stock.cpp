#include "product/stock/stock.h"

#include "common/app_theme.h"
#include "product/detail/product_detail_widgets.h"
#include "common/platform_adaptive.h"
#include "product/detail/product.h"
#include "product/forms/my_bottom_sheet.h"
#include "product/import/product_excel_import.h"
#include "product/stock/stock_card.h"
#include "product/stock/stock_state.h"
#include "shop/pages/locations/locations_page.h"
#include "shop/pages/stock/mes_inventaires.h"
#include "shop/pages/stock/retours_management_page.h"
#include "ui/fade_page_route.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/snack_bar.h"
#include "ui/virtual_card_grid.h"
#include "vente/vente_hooks.h"
#include "vente/vente_widgets.h"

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

QPushButton *stockToolbarIconButton(const QString &name, const QString &glyph, const QString &tooltip, int iconSize,
                                    QWidget *parent)
{
    auto *button = new QPushButton(glyph, parent);
    button->setObjectName(name);
    button->setToolTip(tooltip);
    button->setFixedSize(48, 48);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; font-size: %1px; font-weight: bold; border: none;"
                                         " border-radius: 12px; background: %2; }")
                              .arg(iconSize)
                              .arg(ProductDetailUi::brandGradientCss()));
    return button;
}

// A small icon drawn from a glyph of the bundled font.
QIcon stockGlyphIcon(const QString &glyph, const QColor &colour)
{
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = painter.font();
    font.setPixelSize(26);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
    return QIcon(pixmap);
}

} // namespace

Stock::Stock(QWidget *parent)
    : QWidget(parent), m_state(new StockState(this))
{
    setObjectName(QStringLiteral("Stock"));
    setAttribute(Qt::WA_StyledBackground);
    if (AppTheme::businessTypeCode() == QStringLiteral("3"))
        setStyleSheet(QStringLiteral("#Stock { background: white; }"));
    else
        setStyleSheet(QStringLiteral("#Stock { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #FAFAFA,"
                                     " stop:1 white); }"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());

    m_stack = new QStackedWidget(this);
    m_grid = new VirtualCardGrid([this](int index, QWidget *p) { return makeCell(index, p); }, m_stack);
    m_grid->setObjectName(QStringLiteral("stockGrid"));
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setStyleSheet(QStringLiteral("background: transparent;"));
    m_stack->addWidget(m_grid);
    m_empty = buildEmptyState();
    m_stack->addWidget(m_empty);
    column->addWidget(m_stack, 1);
    connect(m_grid->verticalScrollBar(), &QScrollBar::valueChanged, this, &Stock::onScroll);

    m_scrollTop = new QToolButton(this);
    m_scrollTop->setObjectName(QStringLiteral("stockScrollTopButton"));
    m_scrollTop->setText(QStringLiteral("↑"));
    m_scrollTop->setToolTip(QStringLiteral("Retour en haut"));
    m_scrollTop->setFixedSize(40, 40);
    m_scrollTop->setStyleSheet(QStringLiteral("QToolButton { background: white; color: %1; border-radius: 20px;"
                                              " border: 1px solid #E0E0E0; font-size: 20px; font-weight: bold; }")
                                   .arg(AppTheme::primaryColor().name()));
    m_scrollTop->hide();
    connect(m_scrollTop, &QToolButton::clicked, this, &Stock::scrollToTop);

    // The desktop's pull-to-refresh.
    auto *refresh = new QShortcut(QKeySequence::Refresh, this);
    connect(refresh, &QShortcut::activated, this, [this] { m_state->refreshProducts(); });

    connect(m_state, &StockState::changed, this, &Stock::rebuild);
    m_state->start();
    applyGridShape();
    rebuild();
}

Stock::~Stock() = default;

QString Stock::visibleProductsLabel(int count)
{
    if (count == 0)
        return QStringLiteral("Aucun résultat");
    return QString::number(count) + QStringLiteral(" résultat") + (count >= 2 ? QStringLiteral("s") : QString());
}

QString Stock::referenceCountLabel(int count)
{
    return QString::number(count) + QStringLiteral(" Référence") + (count >= 2 ? QStringLiteral("s") : QString())
           + QStringLiteral(" produit");
}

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

QWidget *Stock::buildHeader()
{
    auto *header = new QWidget(this);
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(header);
    bar->setObjectName(QStringLiteral("stockTitleBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(64);
    bar->setStyleSheet(QStringLiteral("#stockTitleBar { background: %1; }").arg(ProductDetailUi::brandGradientCss()));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 6, 10, 6);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    m_title = new QLabel(bar);
    m_title->setObjectName(QStringLiteral("stockTitle"));
    m_title->setStyleSheet(QStringLiteral("color: white; font-size: 20px; font-weight: bold; background: transparent;"));
    m_count = new QLabel(bar);
    m_count->setObjectName(QStringLiteral("stockCount"));
    m_count->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.9); font-size: 12px; background: transparent;"));
    titles->addStretch(1);
    titles->addWidget(m_title);
    titles->addWidget(m_count);
    titles->addStretch(1);
    barRow->addLayout(titles, 1);
    m_optionsButton = new QToolButton(bar);
    m_optionsButton->setObjectName(QStringLiteral("stockOptionsButton"));
    m_optionsButton->setText(QStringLiteral("⋮"));
    m_optionsButton->setToolTip(QStringLiteral("Options"));
    m_optionsButton->setStyleSheet(QStringLiteral("QToolButton { color: white; font-size: 22px; font-weight: bold;"
                                                  " background: transparent; border: none; padding: 4px 10px; }"));
    barRow->addWidget(m_optionsButton);
    column->addWidget(bar);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("stockOptionsMenu"));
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
        PageRoute *route = nav->push(new CustomPageRoute(new RetoursManagementPage, AxisDirection::Right));
        QPointer<Stock> self = this;
        connect(route, &PageRoute::popped, this, [self](const QVariant &) {
            if (self)
                self->m_state->loadProducts(true);
        });
    });
    connect(m_optionsButton, &QToolButton::clicked, this, [this] {
        m_menu->popup(m_optionsButton->mapToGlobal(QPoint(0, 50)));
    });

    auto *panel = new QWidget(header);
    panel->setObjectName(QStringLiteral("stockHeaderPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("#stockHeaderPanel { background: white; }"));
    auto *panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(16, 12, 16, 10);
    panelColumn->setSpacing(8);
    auto *toolbar = new QHBoxLayout;
    toolbar->setSpacing(10);
    m_search = new QLineEdit(panel);
    m_search->setObjectName(QStringLiteral("stockSearchField"));
    m_search->setPlaceholderText(QStringLiteral("Nom, code-barres, marque…"));
    m_search->setMinimumHeight(48);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #E0E0E0; border-radius: 12px; padding: 0 12px;"
                                           " font-size: 14px; background: #FAFAFA; }"
                                           " QLineEdit:focus { border: 1.5px solid %1; }")
                                .arg(QStringLiteral("rgba(%1,%2,%3,0.45)")
                                         .arg(AppTheme::primaryColor().red())
                                         .arg(AppTheme::primaryColor().green())
                                         .arg(AppTheme::primaryColor().blue())));
    m_search->addAction(new QAction(stockGlyphIcon(QStringLiteral("⚲"), QColor(0x75, 0x75, 0x75)), QString(), m_search),
                        QLineEdit::LeadingPosition);
    m_clearAction = new QAction(stockGlyphIcon(QStringLiteral("✕"), QColor(0x75, 0x75, 0x75)), QString(), m_search);
    m_clearAction->setObjectName(QStringLiteral("stockSearchClear"));
    m_clearAction->setToolTip(QStringLiteral("Effacer"));
    m_search->addAction(m_clearAction, QLineEdit::TrailingPosition);
    connect(m_clearAction, &QAction::triggered, this, &Stock::clearSearch);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) { m_state->setSearchText(text); });
    toolbar->addWidget(m_search, 1);
    m_scanButton = stockToolbarIconButton(QStringLiteral("stockScanButton"), QStringLiteral("▦"),
                                          QStringLiteral("Scanner"), 24, panel);
    connect(m_scanButton, &QPushButton::clicked, this, &Stock::scanCodeBarre);
    toolbar->addWidget(m_scanButton);
    m_addButton = stockToolbarIconButton(QStringLiteral("stockAddButton"), QStringLiteral("+"),
                                         QStringLiteral("Ajouter un produit"), 26, panel);
    connect(m_addButton, &QPushButton::clicked, this, [this] { openAddProduct(); });
    toolbar->addWidget(m_addButton);
    panelColumn->addLayout(toolbar);

    m_filterBar = new QWidget(panel);
    m_filterBar->setObjectName(QStringLiteral("stockFilterBar"));
    auto *filterRow = new QHBoxLayout(m_filterBar);
    filterRow->setContentsMargins(0, 0, 0, 0);
    m_chip = new QPushButton(m_filterBar);
    m_chip->setObjectName(QStringLiteral("stockSearchChip"));
    m_chip->setCursor(Qt::PointingHandCursor);
    m_chip->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; color: %1; background: white;"
                                         " border-radius: 14px; padding: 4px 12px; }")
                              .arg(AppTheme::primaryColor().name()));
    connect(m_chip, &QPushButton::clicked, this, &Stock::clearSearch);
    filterRow->addWidget(m_chip, 0);
    filterRow->addStretch(1);
    m_resultLabel = new QLabel(m_filterBar);
    m_resultLabel->setObjectName(QStringLiteral("stockResultCount"));
    m_resultLabel->setStyleSheet(QStringLiteral("color: #616161; font-size: 13px;"));
    filterRow->addWidget(m_resultLabel);
    panelColumn->addWidget(m_filterBar);
    column->addWidget(panel);
    return header;
}

QWidget *Stock::buildEmptyState()
{
    auto *empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("stockEmptyState"));
    auto *column = new QVBoxLayout(empty);
    column->addStretch(1);
    m_emptyIcon = new QLabel(empty);
    m_emptyIcon->setObjectName(QStringLiteral("stockEmptyIcon"));
    m_emptyIcon->setStyleSheet(QStringLiteral("font-size: 56px; color: #BDBDBD;"));
    column->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    m_emptyTitle = new QLabel(empty);
    m_emptyTitle->setObjectName(QStringLiteral("stockEmptyTitle"));
    m_emptyTitle->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: #424242;"));
    column->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    m_emptyText = new QLabel(empty);
    m_emptyText->setObjectName(QStringLiteral("stockEmptyText"));
    m_emptyText->setStyleSheet(QStringLiteral("font-size: 14px; color: #757575;"));
    column->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    m_emptyButton = new QPushButton(empty);
    m_emptyButton->setObjectName(QStringLiteral("stockEmptyButton"));
    m_emptyButton->setCursor(Qt::PointingHandCursor);
    m_emptyButton->setMinimumHeight(42);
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

void Stock::rebuild()
{
    const auto &shown = m_state->filteredProducts();
    const int matching = int(m_state->allFilteredProducts().size());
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
            m_emptyButton->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; color: %1; background: white;"
                                                        " border-radius: 10px; padding: 0 18px; }")
                                             .arg(AppTheme::primaryColor().name()));
            m_emptyButton->show();
        } else {
            m_emptyIcon->setText(QStringLiteral("▣"));
            m_emptyTitle->setText(QStringLiteral("Stock vide"));
            m_emptyText->setText(QStringLiteral("Ajoutez votre premier produit pour commencer."));
            m_emptyButton->setText(QStringLiteral("+  Ajouter un produit"));
            m_emptyButton->setStyleSheet(QStringLiteral("QPushButton { color: white; border: none; background: %1;"
                                                        " border-radius: 10px; padding: 0 18px; font-weight: bold; }")
                                             .arg(ProductDetailUi::brandGradientCss()));
            m_emptyButton->setVisible(m_state->stockAddEnabled());
        }
        m_scrollTop->hide();
    } else {
        m_stack->setCurrentWidget(m_grid);
        const int cells = int(shown.size()) + (m_state->hasMoreProducts() ? 1 : 0);
        // A redraw keeps the place in the grid; a new search, or a reload
        // that starts again at the first page, shows it from the top.
        // Going up comes first: a shorter grid would otherwise pull the
        // place to its new end and ask for the next page at once.
        if (m_state->searchQuery() != m_shownQuery || cells < m_grid->count())
            m_grid->verticalScrollBar()->setValue(0);
        const int value = m_grid->verticalScrollBar()->value();
        m_grid->setCount(cells);
        m_grid->verticalScrollBar()->setValue(value);
        m_scrollTop->setVisible(m_showScrollToTop);
        m_scrollTop->raise();
    }
    m_shownQuery = m_state->searchQuery();
}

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
            label->setStyleSheet(QStringLiteral("color: #757575;"));
            row->addWidget(label);
            row->addStretch(1);
        }
        return cell;
    }
    const auto &product = shown[index];
    const QString pid = product->pid.value_or(QString());
    const StockProductCardVm vm = m_state->resolveProductCardVm(*product);
    auto *card = new StockProductCard(*product, vm, m_compact, m_openingProductId == pid, parent);
    connect(card, &StockProductCard::tapped, this, [this, pid] { openProduct(pid); });
    return card;
}

void Stock::applyGridShape()
{
    double width = PlatformAdaptive::windowWidth(this);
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
    m_scrollTop->move(width() - m_scrollTop->width() - 24, height() - m_scrollTop->height() - 24);
    m_scrollTop->raise();
}

void Stock::onScroll()
{
    QScrollBar *bar = m_grid->verticalScrollBar();
    const bool past = bar->value() > 420;
    if (past != m_showScrollToTop) {
        m_showScrollToTop = past;
        m_scrollTop->setVisible(past && !m_state->displayedProducts().isEmpty());
        m_scrollTop->raise();
    }
    if (m_state->isLoadingMore() || !m_state->hasMoreProducts())
        return;
    if (bar->value() >= bar->maximum() - 200)
        m_state->loadMoreProducts();
}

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
        const QSignalBlocker block(m_search);
        m_search->clear();
    }
    m_state->clearSearch();
}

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
        self->m_openingProductId.reset();
        self->m_state->loadProducts(true);
    });
}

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
    QPointer<Stock> self = this;
    ProductExcelImport::showImportDialog(this, [self] {
        if (self)
            self->m_state->loadProducts();
    });
}

void Stock::scanCodeBarre()
{
    QPointer<Stock> self = this;
    VenteHooks::scanBarcode(this, [self](const QString &code) {
        if (!self)
            return;
        if (code.isEmpty() || code == VenteHooks::scanErrorText()) {
            showSnackBar(self, QStringLiteral("Erreur lors du scan du code-barres"), SnackBar::Kind::Error);
            return;
        }
        if (code.size() <= 3)
            return;
        for (const auto &p : self->m_state->products())
            if (p->upcean.value_or(QString()) == code) {
                self->openProductRecord(p, false);
                return;
            }
        self->showNotFound(code);
    });
}

void Stock::showNotFound(const QString &code)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("productNotFoundDialog"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(10);
    auto *icon = new QLabel(QStringLiteral("i"), content);
    icon->setFixedSize(48, 48);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("font-size: 28px; font-weight: bold; color: %1; border: 3px solid %1;"
                                       " border-radius: 24px;")
                            .arg(AppTheme::primaryColor().name()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto *title = new QLabel(QStringLiteral("Produit introuvable"), content);
    title->setObjectName(QStringLiteral("notFoundTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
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
    cancel->setStyleSheet(QStringLiteral("QPushButton { color: #D32F2F; background: #FFEBEE; border: none;"
                                         " border-radius: 10px; font-weight: bold; }"));
    auto *create = new QPushButton(QStringLiteral("Créer"), content);
    create->setObjectName(QStringLiteral("notFoundCreate"));
    create->setMinimumHeight(42);
    create->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none;"
                                         " border-radius: 10px; font-weight: bold; }")
                              .arg(ProductDetailUi::brandGradientCss()));
    row->addWidget(cancel);
    row->addWidget(create);
    column->addLayout(row);
    ModalDialog *dialog = ModalDialog::open(this, content);
    if (!dialog)
        return;
    QPointer<ModalDialog> guard = dialog;
    connect(cancel, &QPushButton::clicked, dialog, [guard] {
        if (guard)
            guard->done();
    });
    QPointer<Stock> self = this;
    connect(create, &QPushButton::clicked, dialog, [guard, self, code] {
        if (guard)
            guard->done();
        if (self)
            self->openAddProduct(code);
    });
}
