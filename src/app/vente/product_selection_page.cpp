#include "vente/product_selection_page.h"

#include "common/app_theme.h"
#include "common/dazoz_format.h"
#include "common/platform_adaptive.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "vente/cart_line.h"
#include "vente/vente_catalogue.h"
#include "vente/vente_hooks.h"
#include "vente/vente_icons.h"
#include "vente/vente_tab_data.h"
#include "vente/vente_widgets.h"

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

QString keyOf(const AllProduct &product)
{
    return product.key() ? product.key()->toString() : QString();
}

} // namespace

ProductSelectionPage::ProductSelectionPage(VenteTabData *tab, Json *items, QWidget *parent)
    : QWidget(parent)
    , m_tab(tab)
    , m_items(items)
{
    setObjectName(QStringLiteral("productSelectionPage"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#productSelectionPage { background: #F5F6FA; }"));
    const QColor brand = AppTheme::primaryColor();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("selectionTopBar"));
    top->setAttribute(Qt::WA_StyledBackground, true);
    top->setStyleSheet(QStringLiteral("#selectionTopBar { background: %1; }").arg(brand.name()));
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(12, 10, 16, 10);
    QPushButton *back = VenteWidgets::iconButton(int(Icon::Close), Qt::white, QStringLiteral("transparent"), 40, true,
                                                 QStringLiteral("selectionBack"), top);
    connect(back, &QPushButton::clicked, this, [this] { close(QVariant()); });
    topRow->addWidget(back);
    auto *bag = new QLabel(top);
    bag->setPixmap(VenteIcons::pixmap(Icon::Bag, 24, Qt::white));
    topRow->addWidget(bag);
    auto *title = new QLabel(QStringLiteral("Sélectionner des produits"), top);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 19px; font-weight: 700;"));
    topRow->addWidget(title, 1);
    m_countBadge = new QLabel(top);
    m_countBadge->setObjectName(QStringLiteral("selectionCount"));
    m_countBadge->setStyleSheet(QStringLiteral("background: white; color: %1; border-radius: 12px; padding: 2px 10px; font-weight: 700;")
                                    .arg(brand.name()));
    m_countBadge->setVisible(false);
    topRow->addWidget(m_countBadge);
    column->addWidget(top);

    auto *searchBar = new QWidget(this);
    searchBar->setObjectName(QStringLiteral("selectionSearchBar"));
    searchBar->setAttribute(Qt::WA_StyledBackground, true);
    searchBar->setStyleSheet(QStringLiteral("#selectionSearchBar { background: white; }"));
    auto *searchRow = new QHBoxLayout(searchBar);
    searchRow->setContentsMargins(16, 10, 16, 10);
    m_searchField = new QLineEdit(searchBar);
    m_searchField->setObjectName(QStringLiteral("selectionSearchField"));
    m_searchField->setPlaceholderText(QStringLiteral("Rechercher un produit..."));
    m_searchField->addAction(VenteIcons::icon(Icon::Search, 20, brand), QLineEdit::LeadingPosition);
    m_searchField->setMinimumHeight(44);
    m_searchField->setStyleSheet(QStringLiteral("QLineEdit { background: #F5F5F5; border: 1px solid #E0E0E0; border-radius: 12px; padding: 0 10px; }"));
    searchRow->addWidget(m_searchField, 1);
    m_clearButton = VenteWidgets::iconButton(int(Icon::Close), QColor(0x61, 0x61, 0x61), QStringLiteral("#EEEEEE"), 32, true,
                                             QStringLiteral("selectionClear"), searchBar);
    m_clearButton->setVisible(false);
    connect(m_clearButton, &QPushButton::clicked, this, &ProductSelectionPage::clearSearch);
    searchRow->addWidget(m_clearButton);
    QPushButton *scan = VenteWidgets::iconButton(int(Icon::Scanner), Qt::white, VenteWidgets::gradientCss(), 44, false,
                                                 QStringLiteral("selectionScanButton"), searchBar);
    connect(scan, &QPushButton::clicked, this, &ProductSelectionPage::scanBarcode);
    searchRow->addWidget(scan);
    column->addWidget(searchBar);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("selectionList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_canvas = new QWidget;
    m_canvas->setObjectName(QStringLiteral("selectionCanvas"));
    m_scroll->setWidget(m_canvas);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &ProductSelectionPage::layoutCards);
    column->addWidget(m_scroll, 1);
    m_emptyLabel = new QLabel(QStringLiteral("Aucun produit trouvé"), this);
    m_emptyLabel->setObjectName(QStringLiteral("selectionEmpty"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setStyleSheet(QStringLiteral("color: #757575; font-size: 16px;"));
    m_emptyLabel->setVisible(false);
    column->addWidget(m_emptyLabel, 1);

    m_bottomBar = new QWidget(this);
    m_bottomBar->setObjectName(QStringLiteral("selectionBottomBar"));
    auto *bottom = new QHBoxLayout(m_bottomBar);
    bottom->setContentsMargins(16, 10, 16, 14);
    m_addButton = new QPushButton(VenteIcons::icon(Icon::Cart, 20, Qt::white), QString(), m_bottomBar);
    m_addButton->setObjectName(QStringLiteral("addSelectedButton"));
    m_addButton->setMinimumHeight(48);
    m_addButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px;"
                                              " font-size: 16px; font-weight: 700; }")
                                   .arg(VenteWidgets::gradientCss()));
    connect(m_addButton, &QPushButton::clicked, this, &ProductSelectionPage::addSelectedProductsToCart);
    bottom->addWidget(m_addButton);
    m_bottomBar->setVisible(false);
    column->addWidget(m_bottomBar);

    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(300);
    connect(m_debounce, &QTimer::timeout, this, [this] {
        m_searchQuery = m_searchField->text();
        filterProducts();
    });
    loadProducts();
    connect(m_searchField, &QLineEdit::textChanged, this, [this] { m_debounce->start(); });
    connect(m_searchField, &QLineEdit::cursorPositionChanged, this, [this] { m_debounce->start(); });
    connect(m_searchField, &QLineEdit::returnPressed, this, &ProductSelectionPage::takeTypedCode);
}

ProductSelectionPage::~ProductSelectionPage()
{
    m_debounce->stop();
}

void ProductSelectionPage::loadProducts()
{
    m_allProducts.clear();
    if (auto box = Boxes::getProducts()) {
        for (const auto &product : box.value().values()) {
            if (product && product->tpd.value_or(QString()) != QStringLiteral("Consommable"))
                m_allProducts << product;
        }
    }
    filterProducts();
}

void ProductSelectionPage::filterProducts()
{
    const QStringList terms = VenteCatalogue::terms(m_searchQuery);
    if (m_searchQuery.isEmpty() || terms.isEmpty()) {
        m_filtered = m_allProducts;
    } else {
        m_filtered.clear();
        for (const auto &product : std::as_const(m_allProducts)) {
            const QString text = VenteCatalogue::searchText(*product);
            if (std::all_of(terms.begin(), terms.end(), [&](const QString &t) { return text.contains(t); }))
                m_filtered << product;
        }
    }
    m_clearButton->setVisible(!m_searchQuery.isEmpty());
    for (auto &card : m_cards) {
        if (card)
            card->deleteLater();
    }
    m_cards.clear();
    m_scroll->verticalScrollBar()->setValue(0);
    refresh();
}

void ProductSelectionPage::refresh()
{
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
    m_canvas->resize(width, int(m_filtered.size()) * rowHeight + 2 * pad);
    const int top = m_scroll->verticalScrollBar()->value() - cacheExtent;
    const int bottom = m_scroll->verticalScrollBar()->value() + m_scroll->viewport()->height() + cacheExtent;
    const int first = std::max(0, (top - pad) / rowHeight);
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
        if (m_cards.contains(row) && m_cards[row])
            continue;
        const auto &product = m_filtered[row];
        QWidget *card = buildProductCard(product, m_selectedKeys.contains(keyOf(*product)));
        card->setParent(m_canvas);
        card->setGeometry(pad, pad + row * rowHeight, width - 2 * pad, rowHeight - 10);
        card->show();
        m_cards[row] = card;
    }
}

QWidget *ProductSelectionPage::buildProductCard(const std::shared_ptr<AllProduct> &product, bool selected)
{
    const QColor brand = AppTheme::primaryColor();
    const StockStatus stock = VenteCatalogue::checkStockAlerts(*product);
    const bool wide = PlatformAdaptive::isDesktop(window() ? double(window()->width()) : double(width()));
    auto *card = new ClickableFrame;
    card->setObjectName(QStringLiteral("selectable_product_") + product->pid.value_or(QString()));
    card->setProperty("selected", selected);
    QString border = QStringLiteral("#EEEEEE"), background = QStringLiteral("white");
    int borderWidth = 1;
    auto tint = [&](double a) {
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(brand.red()).arg(brand.green()).arg(brand.blue()).arg(a);
    };
    if (selected)
        border = brand.name(), background = tint(0.1), borderWidth = 2;
    else if (stock.isOutOfStock)
        border = QStringLiteral("#D32F2F"), background = QStringLiteral("#FFEBEE"), borderWidth = 3;
    else if (stock.isBelowThreshold)
        border = brand.name(), background = tint(0.1), borderWidth = 3;
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border: %3px solid %4; border-radius: 14px; }")
                            .arg(card->objectName(), background)
                            .arg(borderWidth)
                            .arg(border));
    if (stock.isOutOfStock) {
        auto *faded = new QGraphicsOpacityEffect(card);
        faded->setOpacity(0.6);
        card->setGraphicsEffect(faded);
        card->setCursor(Qt::ArrowCursor);
    }
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);
    auto *mark = new QLabel(card);
    mark->setFixedSize(26, 26);
    mark->setAlignment(Qt::AlignCenter);
    if (selected) {
        mark->setPixmap(VenteIcons::pixmap(Icon::Check, 16, Qt::white));
        mark->setStyleSheet(QStringLiteral("background: %1; border-radius: 13px;").arg(brand.name()));
    } else {
        mark->setStyleSheet(QStringLiteral("border: 2px solid #BDBDBD; border-radius: 13px; background: white;"));
    }
    row->addWidget(mark);
    auto *image = ProductImage::forProduct(*product, ImageFit::Cover, card);
    image->setCornerRadius(10);
    image->setFixedSize(wide ? 60 : 50, wide ? 60 : 50);
    row->addWidget(image);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString nom = product->nom.value_or(QString());
    const QString upcean = product->upcean.value_or(QString());
    auto *title = new QLabel(!nom.isEmpty() ? nom : !upcean.isEmpty() ? upcean : QStringLiteral("Sans nom"), card);
    title->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 14px; color: #212121; background: transparent;"));
    texts->addWidget(title);
    const QString modele = product->modele.value_or(QString()).trimmed();
    const QString marque = product->marque.value_or(QString()).trimmed();
    if (!modele.isEmpty() || !marque.isEmpty()) {
        auto *mm = new QLabel(!modele.isEmpty() && !marque.isEmpty() ? modele + QStringLiteral(" • ") + marque : modele + marque, card);
        mm->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(brand.name()));
        texts->addWidget(mm);
    }
    const bool service = CartLine::isService(product.get());
    const QColor accent = service ? QColor(0x38, 0x8E, 0x3C) : brand;
    auto *kind = new QLabel((service ? QStringLiteral("S") : QStringLiteral("P")) + QStringLiteral("   Stock: ")
                                + VenteCatalogue::stockFigure(*product),
                            card);
    kind->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(accent.name()));
    texts->addWidget(kind);
    row->addLayout(texts, 1);
    DazozFormat format;
    const QString price = SalePrice::forProduct(*product);
    const std::optional<QString> formatted = format.call(QVariant(price));
    auto *badge = new QLabel(formatted && !formatted->isEmpty() ? *formatted : price, card);
    badge->setObjectName(QStringLiteral("selectionPrice"));
    badge->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 8px; padding: 4px 10px; font-weight: 700;")
                             .arg(VenteWidgets::gradientCss()));
    row->addWidget(badge);
    if (!stock.isOutOfStock) {
        const QString key = keyOf(*product);
        connect(card, &ClickableFrame::clicked, this, [this, key] { toggleProductSelection(key); });
    }
    return card;
}

void ProductSelectionPage::toggleProductSelection(const QString &keyText)
{
    if (m_selectedKeys.contains(keyText))
        m_selectedKeys.removeAll(keyText);
    else
        m_selectedKeys << keyText;
    for (auto &card : m_cards) {
        if (card)
            card->deleteLater();
    }
    m_cards.clear();
    refresh();
}

std::shared_ptr<Location> ProductSelectionPage::defaultLocation()
{
    auto box = Boxes::getLocations();
    if (!box)
        return nullptr;
    for (const auto &location : box.value().values()) {
        if (location && location->isActive.value_or(false))
            return location;
    }
    return nullptr;
}

Json ProductSelectionPage::buildProductData(const AllProduct &product)
{
    const quint32 key = product.key() && product.key()->isInteger() ? quint32(product.key()->integer()) : 0;
    return CartLine::make(product, key, SalePrice::forProduct(product), defaultLocation());
}

void ProductSelectionPage::addSelectedProductsToCart()
{
    if (m_selectedKeys.isEmpty() || m_closed)
        return;
    Json *target = m_items ? m_items : m_tab ? &m_tab->selected : nullptr;
    if (m_resolver) {
        target = m_resolver();
        if (!target) {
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
    if (!target) {
        Json lines = Json::array();
        for (const QString &key : std::as_const(m_selectedKeys)) {
            if (auto product = productOf(key))
                lines.push_back(buildProductData(*product));
        }
        close(JsonText::toVariant(lines));
        return;
    }
    for (const QString &key : std::as_const(m_selectedKeys)) {
        const std::shared_ptr<AllProduct> product = productOf(key);
        if (!product || !product->key() || !product->key()->isInteger())
            continue;
        const quint32 recordKey = quint32(product->key()->integer());
        const bool service = CartLine::isService(product.get());
        const bool exists = std::any_of(target->begin(), target->end(),
                                        [&](const Json &l) { return CartLine::keyText(l) == key; });
        CartLine::addProduct(*target, *product, recordKey, exists ? QString() : SalePrice::forProduct(*product),
                             service ? nullptr : defaultLocation());
    }
    Log::write(QStringLiteral("✅ [ProductSelection] ") + QString::number(qint64(target->size()))
               + QStringLiteral(" produits dans le panier"));
    close(QVariant(true));
}

void ProductSelectionPage::scanBarcode()
{
    QPointer<ProductSelectionPage> self(this);
    VenteHooks::scanBarcode(this, [self](const QString &code) {
        if (!self || code.isEmpty())
            return;
        if (code == VenteHooks::scanErrorText()) {
            SnackBars::error(self, QStringLiteral("Erreur lors du scan: ") + code);
            return;
        }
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
    m_closed = true;
    emit finished(result);
    if (Navigator *nav = Navigator::of(this))
        nav->pop(result);
}
