/*
 * Shows the stock of products as a searchable list of cards and starts every change to it: add,
 * edit, delete, import, scan. loadProducts() copies the products box into m_products,
 * refreshList() filters that copy by m_searchText, hands the result to the model and picks either
 * the list or the empty state. The delegate paints each card straight from the model's product, so
 * a card has no child widgets and its menu glyph is only a painted area that the click handler
 * tests by geometry. Screens opened for a product, and writes that succeed, come back through
 * loadProducts() so that the copy matches the box again.
 */
#include "product/management/product_management_page.h"

#include "common/dazoz_format.h"
#include "common/product_image_rules.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "product/detail/product.h"
#include "product/forms/edit_produit.h"
#include "product/forms/my_bottom_sheet.h"
#include "product/forms/product_form_widgets.h"
#include "product/forms/product_writes.h"
#include "product/import/product_excel_import.h"
#include "services/stock/stock_service.h"
#include "shop/pages/locations/locations_page.h"
#include "ui/app_theme.h"
#include "ui/modal_layer.h"
#include "ui/navigation/screen_doors.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "vente/vente_hooks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The constant exists for its initialiser: running it during static initialisation registers the
// factory before any page is built. The factory ignores its string argument and returns a page
// without a parent, so whoever opens the door must take ownership.
const bool productManagementDoorInstalled = [] {
    ScreenDoors::install(ScreenDoors::Door::ProductManagement,
                         [](const QString &) -> QWidget * { return new ProductManagementPage; });
    return true;
}();

enum ProductCardRole { ProductCardNameRole = Qt::UserRole + 1 };

} // namespace

// A full reset rather than row-by-row changes: every QModelIndex taken earlier is invalid
// afterwards, so code that acts later must hold the product itself, as showCardMenu() does.
void ProductManagementModel::setProducts(QList<std::shared_ptr<AllProduct>> products)
{
    beginResetModel();
    m_products = std::move(products);
    endResetModel();
}

// A flat list: an item has no children, so a valid parent must answer 0 or views would treat the
// rows as a tree.
int ProductManagementModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_products.size());
}

// Serves only the name. The delegate bypasses the roles and reads the whole product through
// productAt(), so a new detail on the card needs no new role here.
QVariant ProductManagementModel::data(const QModelIndex &index, int role) const
{
    const auto product = productAt(index.row());
    if (!product)
        return QVariant();
    if (role == Qt::DisplayRole || role == ProductCardNameRole)
        return product->nom.value_or(QString());
    return QVariant();
}

// The same height for every row, which is what the view's setUniformItemSizes(true) relies on; a
// height that varied by product would break its layout.
QSize ProductCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), kCardHeight);
}

// Takes the inset card, not the full row. Both paint() and the page's click handler call it, which
// keeps the drawn glyph and the clickable area together. For a card whose right() is 387, the
// square runs from x = 339 to 374, centred vertically.
QRect ProductCardDelegate::menuRect(const QRect &card)
{
    return QRect(card.right() - 48, card.top() + (card.height() - 36) / 2, 36, 36);
}

// Draws from left to right: frame, picture, then three text lines, and the menu glyph last. It is
// const, yet it updates the paint counter and the picture cache.
void ProductCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const ProductManagementModel *>(index.model());
    const auto product = model ? model->productAt(index.row()) : nullptr;
    if (!product)
        return;
    // Counted after the null checks, so only cards really drawn are included.
    ++m_painted;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // These margins are repeated in the page's click handler; changing them in one place only
    // would shift the menu's clickable area away from its glyph.
    const QRect card = option.rect.adjusted(12, 6, -12, -6);
    const qint64 stock = ProductManagementPage::productStock(*product);
    const bool empty = stock == 0;
    QPainterPath frame;
    frame.addRoundedRect(card, 12, 12);
    // The roles are read here, at each paint: the list follows the mode.
    painter->fillPath(frame, AppTheme::color(ColorRole::Surface));
    painter->setPen(QPen(AppTheme::color(empty ? ColorRole::Warning : ColorRole::Border), empty ? 2 : 1));
    painter->drawPath(frame);

    // The picture: inline data decoded once per load, else a drawn box.
    const QRect picture(card.left() + 10, card.top() + (card.height() - 60) / 2, 60, 60);
    // The cache is keyed by pid alone, so a picture changed under the same pid is not decoded
    // again while its entry remains.
    const QString pid = product->pid.value_or(QString());
    auto it = m_pictures.find(pid);
    if (it == m_pictures.end()) {
        // Stays null when the text does not decode or the bytes are not an image, since scaling a
        // null image gives a null image; the drawn box then takes its place.
        QImage image;
        if (std::optional<QByteArray> bytes = ProductImageRules::tryDecodeBase64(product->image.value_or(QString())))
            image = QImage::fromData(*bytes).scaled(60, 60, Qt::KeepAspectRatio, Qt::FastTransformation);
        // A null image is stored too, so a product without a usable picture is not decoded again
        // at each repaint.
        it = m_pictures.insert(pid, image);
    }
    if (!it->isNull()) {
        // The aspect ratio is kept, so the image can be smaller than its 60 by 60 slot: a 120 by
        // 60 source becomes 60 by 30 and is centred with about 15 pixels free above and below.
        const QRect fitted = QRect(QPoint(0, 0), it->size()).translated(picture.center() - QPoint(it->width() / 2, it->height() / 2));
        painter->drawImage(fitted, *it);
    } else {
        painter->fillRect(picture, AppTheme::color(ColorRole::SurfaceVariant));
        painter->setPen(AppTheme::color(ColorRole::HintText));
        painter->drawText(picture, Qt::AlignCenter, QStringLiteral("▣"));
    }

    const int x = picture.right() + 12;
    // Ends 8 pixels before the menu square, so a long name is elided instead of running under the
    // glyph.
    const int textWidth = menuRect(card).left() - x - 8;
    QFont bold = option.font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(AppTheme::color(ColorRole::Text));
    const QString name = QFontMetrics(bold).elidedText(product->nom.value_or(QString()), Qt::ElideRight, textWidth);
    painter->drawText(QRect(x, card.top() + 8, textWidth, 22), Qt::AlignLeft | Qt::AlignVCenter, name);

    QFont small = option.font;
    small.setPointSizeF(option.font.pointSizeF() * 0.9);
    painter->setFont(small);
    const QString tpd = product->tpd.value_or(QString());
    // The match is exact and case-sensitive; any other type, an absent one included, takes the
    // purple adjusted to read on the card's surface.
    const QColor chip = tpd == QLatin1String("Produit")
                            ? AppTheme::color(ColorRole::Accent)
                            : AppTheme::readableOn(AppTheme::hue(Hue::Purple, 600), AppTheme::color(ColorRole::Surface), 3.0);
    // The 14 extra pixels leave 7 on each side of the centred text.
    const int chipWidth = QFontMetrics(small).horizontalAdvance(tpd) + 14;
    const QRect chipRect(x, card.top() + 34, chipWidth, 20);
    QPainterPath chipPath;
    chipPath.addRoundedRect(chipRect, 8, 8);
    // A copy, because the fill is made translucent while the text below still needs the opaque
    // colour.
    QColor chipFill = chip;
    chipFill.setAlphaF(0.12);
    painter->fillPath(chipPath, chipFill);
    painter->setPen(chip);
    painter->drawText(chipRect, Qt::AlignCenter, tpd);
    const QString barcode = product->upcean.value_or(QString());
    if (!barcode.isEmpty()) {
        painter->setPen(AppTheme::color(ColorRole::SecondaryText));
        // The reference gets what the chip leaves of the line. With a text width of 250 and a chip
        // of 70, that is 250 - 70 - 8 = 172 pixels, used both for the rectangle and for the
        // elision.
        painter->drawText(QRect(chipRect.right() + 8, chipRect.top(), textWidth - chipWidth - 8, 20), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(small).elidedText(QStringLiteral("Ref: ") + barcode, Qt::ElideRight, textWidth - chipWidth - 8));
    }
    painter->setFont(bold);
    painter->setPen(AppTheme::color(empty ? ColorRole::Warning : ColorRole::Income));
    const QString stockText = QString::number(stock) + QStringLiteral(" unités");
    // Stock and price share one line, each confined to its own half: stock aligned left, price
    // aligned right.
    painter->drawText(QRect(x, card.top() + 60, textWidth / 2, 22), Qt::AlignLeft | Qt::AlignVCenter, stockText);
    painter->setPen(AppTheme::color(ColorRole::Accent));
    painter->drawText(QRect(x + textWidth / 2, card.top() + 60, textWidth / 2, 22), Qt::AlignRight | Qt::AlignVCenter,
                      ProductManagementPage::productPriceText(*product));
    painter->setPen(AppTheme::color(ColorRole::SecondaryText));
    painter->setFont(option.font);
    painter->drawText(menuRect(card), Qt::AlignCenter, QStringLiteral("⋮"));
    painter->restore();
}

// Builds the title bar, the search row and the stacked list, then loads. The order matters at the
// end: loadProducts() uses the model, the delegate, the two empty-state labels and the stack, so
// all must exist before it is called.
ProductManagementPage::ProductManagementPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ProductManagementPage"));
    Style::setSurface(this, Style::Surface::Page);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The title bar's callback is a plain function with no receiver object to disconnect it, so it
    // checks this guarded pointer before touching the page.
    QPointer<ProductManagementPage> self = this;
    QWidget *bar = ProductFormWidgets::titleBar(QStringLiteral("Gestion des Produits"), [self] {
        if (self)
            if (Navigator *nav = Navigator::of(self))
                nav->pop();
    });
    auto *import = new QPushButton(QStringLiteral("⇪"));
    import->setObjectName(QStringLiteral("importButton"));
    import->setToolTip(QStringLiteral("Importer des produits"));
    auto *locations = new QPushButton(QStringLiteral("⚑"));
    locations->setObjectName(QStringLiteral("locationsButton"));
    locations->setToolTip(QStringLiteral("Gestion des emplacements"));
    for (QPushButton *button : {import, locations}) {
        Style::setButton(button, Style::Button::OnBrand);
        Style::setFont(button, 20);
        // The cast is unchecked: the title bar's layout has to remain a QHBoxLayout.
        static_cast<QHBoxLayout *>(bar->layout())->addWidget(button);
    }
    connect(import, &QPushButton::clicked, this, [this] {
        // An import can outlast the page, so its completion callback holds a guarded pointer and
        // reloads only if the page is still there.
        QPointer<ProductManagementPage> page = this;
        ProductExcelImport::showImportDialog(this, [page] {
            if (page)
                page->loadProducts();
        });
    });
    connect(locations, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::of(this))
            nav->push(new LocationsPage);
    });
    outer->addWidget(bar);

    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 12, 12, 6);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(QStringLiteral("Rechercher un produit..."));
    m_search->setMinimumHeight(44);
    searchRow->addWidget(m_search, 1);
    QPushButton *scan = ProductFormWidgets::gradientButton(QStringLiteral("scanButton"), QStringLiteral("▤"), QStringLiteral("Scanner"));
    QPushButton *add = ProductFormWidgets::gradientButton(QStringLiteral("addButton"), QStringLiteral("✚"), QStringLiteral("Ajouter"));
    searchRow->addWidget(scan);
    searchRow->addWidget(add);
    connect(scan, &QPushButton::clicked, this, &ProductManagementPage::scanCodeBarre);
    connect(add, &QPushButton::clicked, this, &ProductManagementPage::openAddProduct);
    outer->addLayout(searchRow);

    m_stack = new QStackedWidget;
    m_model = new ProductManagementModel(this);
    m_delegate = new ProductCardDelegate(this);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("productList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    Style::setSurface(m_list, Style::Surface::Transparent);
    // One signal serves the whole card, so the cursor position decides between the menu and
    // opening the product. The row rectangle is first inset exactly as paint() does, and the
    // cursor is mapped to the viewport, the coordinate system visualRect() uses.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        const QRect menu = ProductCardDelegate::menuRect(m_list->visualRect(index).adjusted(12, 6, -12, -6));
        const QPoint at = m_list->viewport()->mapFromGlobal(QCursor::pos());
        if (menu.contains(at))
            showCardMenu(index, QCursor::pos());
        else
            openProduct(m_model->productAt(index.row()));
    });
    m_stack->addWidget(m_list);
    auto *emptyBox = new QWidget;
    emptyBox->setObjectName(QStringLiteral("emptyState"));
    auto *emptyLayout = new QVBoxLayout(emptyBox);
    emptyLayout->addStretch();
    auto *icon = Style::label(QStringLiteral("▣"), Style::Tone::Hint, 64);
    icon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(icon);
    m_emptyTitle = new QLabel;
    m_emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    Style::setTone(m_emptyTitle, Style::Tone::Text);
    Style::setFont(m_emptyTitle, 18, Style::Weight::Bold);
    m_emptyText = new QLabel;
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    Style::setTone(m_emptyText, Style::Tone::Secondary);
    emptyLayout->addWidget(m_emptyTitle);
    emptyLayout->addWidget(m_emptyText);
    emptyLayout->addStretch();
    // Added second, so it is index 1 and the list index 0; refreshList() selects the pages by
    // these numbers.
    m_stack->addWidget(emptyBox);
    outer->addWidget(m_stack, 1);

    loadProducts();
    // Typing only filters the copy already in memory; the box is not read again for each key.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_searchText = text;
        refreshList();
    });
}

// The stock service's figure comes first; the quantity stored on the product is used only when
// that figure is NaN or infinite. The delegate calls this at each paint, so a repaint shows the
// current figure without reloading the list.
qint64 ProductManagementPage::productStock(const AllProduct &product)
{
    const double figure = StockService::instance().getCurrentStock(product.pid.value_or(QString()));
    if (std::isfinite(figure))
        return Money::round(figure);
    return Money::round(product.quantity());
}

// Rounds to a whole amount before formatting, with halves going away from zero: 1249.5 is
// formatted as 1250.
QString ProductManagementPage::productPriceText(const AllProduct &product)
{
    const double price = product.price();
    DazozFormat format;
    return format(qint64(std::round(price)));
}

// The old copy is cleared first, so a box that cannot be read leads to the empty state rather than
// to stale cards. The current search text still applies after the reload.
void ProductManagementPage::loadProducts()
{
    m_products.clear();
    if (auto box = Boxes::getProducts(); box.ok())
        m_products = box.value().values();
    m_delegate->resetCounters();
    refreshList();
}

// Keeps the products whose barcode or name contains the search text, ignoring case: "caf" finds
// "Café noir". The text is not trimmed, so a space counts as part of the search. Null entries are
// dropped only while a search is active.
QList<std::shared_ptr<AllProduct>> ProductManagementPage::filteredProducts() const
{
    if (m_searchText.isEmpty())
        return m_products;
    const QString needle = m_searchText.toLower();
    QList<std::shared_ptr<AllProduct>> out;
    for (const auto &product : m_products) {
        if (product && (product->upcean.value_or(QString()).toLower().contains(needle)
                        || product->nom.value_or(QString()).toLower().contains(needle)))
            out.append(product);
    }
    return out;
}

void ProductManagementPage::refreshList()
{
    const QList<std::shared_ptr<AllProduct>> shown = filteredProducts();
    m_model->setProducts(shown);
    if (shown.isEmpty()) {
        // Tells a search without a match from a shop without products, as only the second calls
        // for adding one.
        const bool searching = !m_searchText.isEmpty();
        m_emptyTitle->setText(searching ? QStringLiteral("Aucun produit trouvé") : QStringLiteral("Aucun produit"));
        m_emptyText->setText(searching ? QStringLiteral("Essayez une autre recherche") : QStringLiteral("Ajoutez votre premier produit"));
        m_stack->setCurrentIndex(1);
    } else {
        m_stack->setCurrentIndex(0);
    }
}

// The product is resolved at once and the actions capture its shared pointer, so they still apply
// to the chosen product if the model is reset while the menu is open.
void ProductManagementPage::showCardMenu(const QModelIndex &index, const QPoint &globalPos)
{
    const auto product = m_model->productAt(index.row());
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("cardMenu"));
    // The menu is a child of the page; without this, each opening would leave another one alive
    // until the page is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *edit = menu->addAction(QStringLiteral("✎  Modifier"));
    QAction *remove = menu->addAction(QStringLiteral("✖  Supprimer"));
    // Queued so that the menu's own event handling finishes before another screen or dialog opens
    // on top of it.
    connect(edit, &QAction::triggered, this, [this, product] { QMetaObject::invokeMethod(this, [this, product] { openEdit(product); }, Qt::QueuedConnection); });
    connect(remove, &QAction::triggered, this, [this, product] { QMetaObject::invokeMethod(this, [this, product] { deleteProduct(product); }, Qt::QueuedConnection); });
    menu->popup(globalPos);
}

// Reloads when the product's screen is popped, whatever result it returns, because the product may
// have been changed there.
void ProductManagementPage::openProduct(const std::shared_ptr<AllProduct> &product)
{
    Navigator *nav = Navigator::of(this);
    if (!nav || !product)
        return;
    PageRoute *route = nav->push(new Product(product));
    QPointer<ProductManagementPage> self = this;
    connect(route, &PageRoute::popped, this, [self](const QVariant &) {
        if (self)
            self->loadProducts();
    });
}

void ProductManagementPage::openEdit(const std::shared_ptr<AllProduct> &product)
{
    Navigator *nav = Navigator::of(this);
    if (!nav || !product)
        return;
    PageRoute *route = nav->push(new EditProduit(product));
    QPointer<ProductManagementPage> self = this;
    connect(route, &PageRoute::popped, this, [self](const QVariant &) {
        if (self)
            self->loadProducts();
    });
}

void ProductManagementPage::openAddProduct()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    PageRoute *route = nav->push(new MyBottomSheet);
    QPointer<ProductManagementPage> self = this;
    connect(route, &PageRoute::popped, this, [self](const QVariant &) {
        if (self)
            self->loadProducts();
    });
}

// Puts the code in the search field instead of filtering directly: the field's textChanged updates
// m_searchText and refreshes the list. An empty code leaves the current search as it was.
void ProductManagementPage::scanCodeBarre()
{
    QPointer<ProductManagementPage> self = this;
    VenteHooks::scanBarcode(this, [self](const QString &code) {
        if (!self || code.isEmpty())
            return;
        self->m_search->setText(code);
    });
}

// Runs in three steps: confirmation, write, then a message that depends on how the write was sent.
// The callbacks capture the shared pointer, which keeps the product alive after the list has let
// go of it.
void ProductManagementPage::deleteProduct(const std::shared_ptr<AllProduct> &product)
{
    if (!product)
        return;
    ModalDialog *dialog = ModalDialog::alert(
        this, QStringLiteral("Supprimer le produit"),
        QStringLiteral("Êtes-vous sûr de vouloir supprimer \"%1\" ?").arg(product->nom.value_or(QString())),
        {DialogAction{QStringLiteral("Annuler"), false, false, QStringLiteral("deleteCancel")},
         DialogAction{QStringLiteral("Supprimer"), true, true, QStringLiteral("deleteConfirm")}});
    if (!dialog)
        return;
    QPointer<ProductManagementPage> self = this;
    connect(dialog, &ModalLayer::finished, this, [self, product](const QVariant &result) {
        // A dialog closed without a result gives an invalid QVariant, whose toBool() is false, so
        // it counts as a refusal.
        if (!self || !result.toBool())
            return;
        ProductWrites::deleteProduct(product, self, [self](const ProductWrites::WriteResult &result) {
            if (!self)
                return;
            // Nothing was deleted, so the list stays as it is and only the error is shown.
            if (!result.written) {
                showSnackBar(self, QStringLiteral("Erreur lors de la suppression: ") + result.error, SnackBar::Kind::Error);
                return;
            }
            // Reloads as soon as the write has been made, before looking at the send, so the list
            // follows the box even when the message below is a warning or an error.
            self->loadProducts();
            // Only the service's confirmation makes it a success.
            const QString notice = ProductWrites::notice(result.send, QStringLiteral("Produit supprimé"));
            // An empty notice means there is nothing to qualify, hence the plain success message.
            // Otherwise the notice is shown longer, as an error if the send was lost and as a
            // warning for the other outcomes.
            if (notice.isEmpty())
                showSnackBar(self, QStringLiteral("Produit supprimé avec succès"), SnackBar::Kind::Success, 4000);
            else
                showSnackBar(self, notice,
                             result.send.outcome == OfflineWrite::Outcome::Lost ? SnackBar::Kind::Error
                                                                                : SnackBar::Kind::Warning,
                             5000);
        });
    });
}
