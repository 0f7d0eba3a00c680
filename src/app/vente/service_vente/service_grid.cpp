/*
 * Shows the service catalogue as a grid of painted cards and reports taps with the item, leaving
 * cart changes to the owner. The owner feeds the model through setItems() and setCart(); the
 * delegate then reads items and quantities from the model, and pictures from the grid's cache.
 * relayout() sets the cell size at construction and at each resize, and the delegate fits
 * everything it draws into that cell. The top bar helper is separate and only pops the page it is
 * given.
 */
#include "vente/service_vente/service_grid.h"

#include "common/dazoz_format.h"
#include "common/product_image_cache.h"
#include "core/money/money.h"
#include "services/sale/cart_line.h"
#include "ui/app_theme.h"
#include "ui/counter/vente_icons.h"
#include "ui/navigator.h"
#include "ui/style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <cmath>

namespace {

// Half of this is cut from each side of a cell when painting, 6 px here, and relayout() takes the
// whole of it off the cell to get the card size.
constexpr int gap = 12;
constexpr int margin = 16;

// Paints a card in one pass with no child widgets, from the shadow up and then from the badges
// down to the price. Each rectangle is placed from the bottom of the one before, so a change in
// height moves all that follows.
class CardDelegate : public QStyledItemDelegate
{
public:
    explicit CardDelegate(ServiceGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const ServiceGridModel &model = m_grid->gridModel();
        const ServiceCatalogueItem &item = model.itemAt(index.row());
        // Items given to setItems() must carry a product: it is dereferenced here and in data().
        const AllProduct &product = *item.product;
        const std::optional<double> qt = model.quantityOf(index.row());
        // Having a cart line is what selects a card, not the amount: a line with quantity 0 is
        // still drawn as selected.
        const bool selected = qt.has_value();
        const bool service = ServiceCatalogue::isService(product);
        // Read at paint time: the grid follows a change of mode.
        const QColor brand = AppTheme::color(ColorRole::Accent);

        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(option.rect).adjusted(gap / 2.0, gap / 2.0, -gap / 2.0, -gap / 2.0);
        // Raised when selected: a deeper shadow under it.
        p->setPen(Qt::NoPen);
        p->setBrush(AppTheme::withAlpha(AppTheme::color(ColorRole::Overlay), selected ? 0.4 : 0.18));
        p->drawRoundedRect(card.translated(0, selected ? 3 : 1), 12, 12);
        p->setBrush(AppTheme::color(ColorRole::Surface));
        p->setPen(QPen(selected ? brand : AppTheme::color(ColorRole::Border), selected ? 2 : 1));
        p->drawRoundedRect(card, 12, 12);

        const QRectF inner = card.adjusted(10, 10, -10, -10);
        QFont small = option.font;
        // A 10 point font gives 8.5. The floor of 7 also covers a font sized in pixels, for which
        // pointSizeF() returns -1.
        small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1.5));
        small.setBold(true);
        p->setFont(small);
        const QString badge = service ? QStringLiteral("Service") : QStringLiteral("Produit");
        // Services in the salon's teal, products in the brand colour.
        const QColor badgeColor = service ? AppTheme::readableOn(AppTheme::hue(Hue::Teal, 500)) : brand;
        const QFontMetrics sm(small);
        // The width of the text plus 7 px on each side, and its height plus 3 px above and below.
        // The quantity badge uses the same sums, set against the right edge.
        QRectF badgeRect(inner.left(), inner.top(), sm.horizontalAdvance(badge) + 14, sm.height() + 6);
        p->setPen(Qt::NoPen);
        p->setBrush(AppTheme::withAlpha(badgeColor, 0.15));
        p->drawRoundedRect(badgeRect, 8, 8);
        p->setPen(badgeColor);
        p->drawText(badgeRect, Qt::AlignCenter, badge);
        if (selected) {
            const QString q = QStringLiteral("×") + ServiceCatalogue::quantityLabel(*qt);
            QRectF qRect(inner.right() - sm.horizontalAdvance(q) - 14, inner.top(), sm.horizontalAdvance(q) + 14,
                         sm.height() + 6);
            p->setPen(Qt::NoPen);
            p->setBrush(AppTheme::color(ColorRole::Primary));
            p->drawRoundedRect(qRect, 8, 8);
            p->setPen(AppTheme::color(ColorRole::OnPrimary));
            p->drawText(qRect, Qt::AlignCenter, q);
        }

        QFont nameFont = option.font;
        nameFont.setBold(true);
        const QFontMetrics nm(nameFont);
        // Room kept under the picture for two lines of name and one of price. The picture gets
        // what is left, and the floor of 10 keeps its rectangle from turning negative on a very
        // small card.
        const double textHeight = nm.height() * 2 + sm.height() + 10;
        QRectF middle(inner.left(), badgeRect.bottom() + 8, inner.width(),
                      std::max(10.0, inner.height() - badgeRect.height() - 8 - textHeight));
        if (m_grid->drawsPictures()) {
            const QPixmap picture = m_grid->pictureOf(product);
            QPainterPath clip;
            clip.addRoundedRect(middle, 10, 10);
            // This inner save and restore confines the clip to the picture; without it the name
            // and the price would be clipped away.
            p->save();
            p->setClipPath(clip);
            if (!picture.isNull()) {
                // The picture is scaled to cover the area and the clip cuts what sticks out. A
                // 200x100 picture in a 100x100 area stays 200x100 and, once centred, loses 50 px
                // on each side.
                const QPixmap scaled = picture.scaled(middle.size().toSize(), Qt::KeepAspectRatioByExpanding,
                                                      Qt::FastTransformation);
                p->drawPixmap(QPointF(middle.center().x() - scaled.width() / 2.0, middle.center().y() - scaled.height() / 2.0),
                              scaled);
            } else {
                p->fillRect(middle, AppTheme::color(ColorRole::SurfaceVariant));
                const int s = int(std::min(40.0, std::min(middle.width(), middle.height()) / 2));
                p->drawPixmap(QPointF(middle.center().x() - s / 2.0, middle.center().y() - s / 2.0),
                              VenteIcons::pixmap(VenteIcons::Icon::Image, s, AppTheme::color(ColorRole::HintText)));
            }
            p->restore();
        } else {
            // The icon takes 70% of the shorter side, up to 56 px: a side of 50 gives 35, while a
            // side of 100 would give 70 and is held at 56.
            const int s = int(std::min(56.0, std::min(middle.width(), middle.height()) * 0.7));
            QColor iconColor = brand;
            if (!selected)
                iconColor.setAlphaF(0.45);
            p->drawPixmap(QPointF(middle.center().x() - s / 2.0, middle.center().y() - s / 2.0),
                          VenteIcons::pixmap(service ? VenteIcons::Icon::Service : VenteIcons::Icon::Bag, s, iconColor));
        }

        p->setFont(nameFont);
        p->setPen(selected ? brand : AppTheme::color(ColorRole::Text));
        QRectF nameRect(inner.left(), middle.bottom() + 6, inner.width(), nm.height() * 2);
        const QString nom = product.nom.value_or(QString());
        QString shown = nom;
        // The name may wrap over two lines, so it is cut only when longer than two widths less 4
        // px. With lines of 150 px, a name over 296 px is shortened to 300 px minus the width of a
        // W, which leaves some slack for the line break.
        if (nm.horizontalAdvance(nom) > nameRect.width() * 2 - 4)
            shown = nm.elidedText(nom, Qt::ElideRight, int(nameRect.width() * 2 - nm.horizontalAdvance(QStringLiteral("W"))));
        p->drawText(nameRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, shown);

        DazozFormat format;
        QString price;
        // With pictures, a price from which readWhole() gets nothing is shown as 0; without them,
        // the price text goes to the formatter as it is.
        if (m_grid->drawsPictures())
            price = format(double(Money::readWhole(product.prix.value_or(QString())).value_or(0)));
        else
            price = format(product.prix.value_or(QString()));
        p->setFont(small);
        p->setPen(brand);
        p->drawText(QRectF(inner.left(), nameRect.bottom() + 2, inner.width(), sm.height() + 4), Qt::AlignCenter,
                    price + QStringLiteral(" F"));
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The hint equals the grid cell, so the item rectangles touch and the space between cards
        // comes only from the inset in paint().
        return m_grid->gridSize();
    }

private:
    ServiceGrid *m_grid;
};

} // namespace

QFrame *servicePageTopBar(QWidget *page, const QString &title, const QString &barName, const QString &backName)
{
    auto *bar = new QFrame(page);
    bar->setObjectName(barName);
    Style::setSurface(bar, Style::Surface::Brand);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 8, 16, 8);
    auto *back = new QPushButton(QStringLiteral("←"), bar);
    back->setObjectName(backName);
    Style::setButton(back, Style::Button::OnBrand);
    Style::setFont(back, 20);
    // The navigator is looked up at the click, since the page may not be inside one yet when the
    // bar is built. Using the page as context ends the connection with it.
    QObject::connect(back, &QPushButton::clicked, page, [page] {
        if (Navigator *nav = Navigator::of(page))
            nav->pop();
    });
    row->addWidget(back);
    auto *label = Style::label(title, Style::Tone::OnPrimary, 18, Style::Weight::Bold, bar);
    row->addWidget(label, 1);
    return bar;
}

// A full reset, so indexes held by the view become invalid. Quantities are stored by item key and
// not by row, so the cart marks stay right after a new filter without another setCart().
void ServiceGridModel::setItems(const QList<ServiceCatalogueItem> &items)
{
    beginResetModel();
    m_items = items;
    endResetModel();
}

// Copies the quantities into a table by key, and that table is what quantityOf() reads. A change
// made in the cart therefore shows only after another call. Null, or Json that is not an array,
// clears all marks.
void ServiceGridModel::setCart(const Json *lines)
{
    m_cart = lines;
    m_quantities.clear();
    if (lines && lines->is_array()) {
        for (const Json &line : *lines) {
            const auto key = CartLine::key(line);
            // When several lines share a key, the first one counts: lines of 2 and 5 show 2. Lines
            // without a key are skipped.
            if (key && !m_quantities.contains(*key))
                m_quantities.insert(*key, ServiceCatalogue::quantityOf(line));
        }
    }
    // With no rows the last index would be -1, so the signal is sent only when there are cards to
    // repaint.
    if (!m_items.isEmpty())
        emit dataChanged(index(0), index(int(m_items.size()) - 1));
}

std::optional<double> ServiceGridModel::quantityOf(int row) const
{
    // The row must be between 0 and rowCount() - 1; there is no range test here or in itemAt().
    const auto it = m_quantities.constFind(m_items[row].key);
    if (it == m_quantities.constEnd())
        return std::nullopt;
    return *it;
}

int ServiceGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ServiceGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    // Only the name is offered through roles, for accessibility and other standard uses. The
    // card's contents reach the delegate through itemAt() and quantityOf().
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return m_items[index.row()].product->nom.value_or(QString());
    return {};
}

ServiceGrid::ServiceGrid(std::function<int(int)> columnsFor, bool pictures, QWidget *parent)
    : QListView(parent), m_model(this), m_columnsFor(std::move(columnsFor)), m_pictures(pictures)
{
    setModel(&m_model);
    setItemDelegate(new CardDelegate(this));
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    // Tells the view that all items have one size, so it need not measure each of them in a long
    // catalogue.
    setUniformItemSizes(true);
    setWrapping(true);
    setFlow(QListView::LeftToRight);
    // The selected look comes from the cart, so the view's own selection is switched off to avoid
    // a second, conflicting state.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that came and went would change the width the cards
    // were sized for and wrap the last column away.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The margin is 16 - 6 = 10, because the outer cells already leave 6 px of their own around
    // the card, making 16 in all.
    setViewportMargins(margin - gap / 2, margin - gap / 2, margin - gap / 2, margin - gap / 2);
    Style::setSurface(this, Style::Surface::Transparent);
    Style::setSurface(viewport(), Style::Surface::Transparent);
    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) {
        // The item is a reference into the model's list, so a slot that calls setItems() must not
        // use it afterwards.
        if (index.isValid())
            emit itemTapped(m_model.itemAt(index.row()));
    });
    relayout();
}

// The bounds are inclusive: a width of 800 gives four columns, 799 gives three.
int ServiceGrid::paneColumns(int width)
{
    if (width >= 1100)
        return 5;
    if (width >= 800)
        return 4;
    if (width >= 520)
        return 3;
    return 2;
}

int ServiceGrid::pageColumns(int width)
{
    if (width >= 900)
        return 4;
    if (width >= 520)
        return 3;
    return 2;
}

QPixmap ServiceGrid::pictureOf(const AllProduct &product) const
{
    const QString image = product.image.value_or(QString());
    if (image.isEmpty() || image == QStringLiteral("default.png"))
        return {};
    const auto it = m_pictureCache.constFind(image);
    if (it != m_pictureCache.constEnd())
        return *it;
    QPixmap pixmap;
    // The image cache is asked first. Failing that, only a text of more than 100 characters is
    // decoded as base64; a shorter one is left without a picture.
    if (const auto bytes = ProductImageCache::value(image))
        pixmap.loadFromData(*bytes);
    else if (image.size() > 100)
        pixmap.loadFromData(QByteArray::fromBase64(image.toLatin1()));
    // Failures are stored too, as null pixmaps, so a text that does not decode is not tried again
    // at each paint.
    m_pictureCache.insert(image, pixmap);
    return pixmap;
}

void ServiceGrid::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    relayout();
}

void ServiceGrid::relayout()
{
    // The width the grid itself has (its margins included), as the rules read it.
    const int width = QListView::width();
    // The column count comes from the full width, but the cells share the viewport, which is
    // narrower by the margins and the scroll bar. With 4 columns and a viewport of 802 px, avail
    // is 800, a cell is 200 wide, the card 188 wide and 241 high, and the grid size is 200x253.
    // The two floors prevent a division by zero and a tiny or negative available width.
    m_columns = std::max(1, m_columnsFor(width));
    const int avail = std::max(40, viewport()->width() - 2);
    const int cell = avail / m_columns;
    const int cardWidth = cell - gap;
    const int cardHeight = int(std::round(cardWidth / 0.78));
    setGridSize(QSize(cell, cardHeight + gap));
}
