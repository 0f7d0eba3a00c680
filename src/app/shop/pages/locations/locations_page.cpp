/*
 * Shows the shop's stock locations as cards, in a grid on wide desktop windows and in a single
 * column elsewhere, with a floating button to add one. loadLocations() reads and sorts the
 * locations, refreshes the index of figures and calls rebuild(), which replaces the whole scrolled
 * body. The page comes back to loadLocations() when a detail or dispatch page is popped and
 * through the callback given to the creation form. A change of width calls rebuild() alone, and
 * only when the number of columns changes, so it reuses the data already loaded.
 */
#include "shop/pages/locations/locations_page.h"

#include "models/boxes.h"
#include "shop/pages/locations/location_detail_page.h"
#include "shop/pages/locations/location_form.h"
#include "shop/pages/locations/location_kinds.h"
#include "shop/pages/locations/location_widgets.h"
#include "shop/pages/stock/stock_dispatch_page.h"
#include "ui/app_theme.h"
#include "ui/entrance_animations.h"
#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

using LocationWidgets::TextLook;

// A figure of the list card: icon, value in bold in the colour, small grey label.
QWidget *miniStat(const QString &glyph, const QString &value, const QString &label, const QColor &colour,
                  const QString &objectName, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *top = new QHBoxLayout;
    top->setSpacing(4);
    top->addWidget(LocationWidgets::colouredText(glyph, colour, box, 13));
    auto *number = LocationWidgets::colouredText(value, colour, box, 16, Style::Weight::Bold);
    // Only the value carries the object name, so a lookup by name finds the figure and not its
    // icon or caption.
    number->setObjectName(objectName);
    top->addWidget(number);
    top->addStretch(1);
    v->addLayout(top);
    v->addWidget(LocationWidgets::text(label, TextLook{Style::Tone::Secondary, 11}, box));
    return box;
}

// A figure of the grid card: a small tinted box with a thin border in the colour.
QWidget *statCard(const QString &glyph, const QString &value, const QString &label, const QColor &colour,
                  const QString &objectName, QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setObjectName(QStringLiteral("statCard"));
    Style::setTint(box, colour, 0.08, 10, 0.3);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(6, 6, 6, 6);
    v->setSpacing(1);
    auto *icon = LocationWidgets::colouredText(glyph, colour, box, 14);
    icon->setAlignment(Qt::AlignCenter);
    v->addWidget(icon);
    auto *number = LocationWidgets::colouredText(value, colour, box, 21, Style::Weight::Bold);
    number->setObjectName(objectName);
    number->setAlignment(Qt::AlignCenter);
    v->addWidget(number);
    auto *caption = LocationWidgets::text(label, TextLook{Style::Tone::Secondary, 11}, box);
    caption->setAlignment(Qt::AlignCenter);
    v->addWidget(caption);
    return box;
}

// A glyph on a quiet round panel.
void greyDisc(QLabel *label, qreal radius)
{
    // The shape is a disc only if the radius is half the label's fixed side: 12 for the 24-pixel
    // inactive icon, 50 for the 100-pixel empty state.
    Style::setPainted(label, [radius] {
        Style::Painted look;
        look.fill = AppTheme::color(ColorRole::SurfaceVariant);
        look.radius = radius;
        return look;
    });
}

// Shared by the list and grid cards, so a figure keeps its colour when the layout changes.
const QColor purple = AppTheme::hue(Hue::Purple);
const QColor listOrange = AppTheme::hue(Hue::Orange);
const QColor blue = AppTheme::hue(Hue::Blue);

} // namespace

LocationsPage::LocationsPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LocationsPage"));
    Style::setSurface(this, Style::Surface::Page);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    LocationWidgets::AppBar bar = LocationWidgets::appBar(this, LocationKinds::Glyph::pin(),
                                                          QStringLiteral("Gestion des emplacements"), 16);
    m_dispatch = LocationWidgets::appBarAction(LocationKinds::Glyph::swap(), QStringLiteral("Dispatch de stock"),
                                               QStringLiteral("dispatchAction"), bar.bar);
    connect(m_dispatch, &QPushButton::clicked, this, &LocationsPage::openDispatch);
    bar.layout->addWidget(m_dispatch);
    v->addWidget(bar.bar);
    // The product card's two figures, for the whole shop.
    m_placement = LocationWidgets::text(QString(), TextLook{Style::Tone::Secondary, 13, Style::Weight::Medium}, this);
    m_placement->setObjectName(QStringLiteral("placementSummary"));
    // Uses the same left padding as the scrolled body in rebuild(), cut to whole pixels in the
    // same way.
    m_placement->setContentsMargins(int(PlatformAdaptive::horizontalPadding(this)), 10, 16, 0);
    v->addWidget(m_placement);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("locationsScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    Style::setSurface(m_scroll, Style::Surface::Transparent);
    v->addWidget(m_scroll, 1);
    // The layout follows the body's own width, known once the viewport has it.
    m_scroll->viewport()->installEventFilter(this);

    // Created without text because rebuild() sets the wording for the platform. The button is a
    // child of the page but in no layout, so placeFab() has to position it.
    m_fab = LocationWidgets::primaryButton(QString(), QStringLiteral("addLocationButton"), this);
    connect(m_fab, &QPushButton::clicked, this, &LocationsPage::showAddLocationDialog);
    m_fab->raise();

    // Must stay last: it runs rebuild(), which uses the dispatch button, the summary, the scroll
    // area and the floating button made above.
    loadLocations();
}

// Returns the number of grid columns, or 0 for the single-column list. The callers pass the
// viewport's width, not the window's.
int LocationsPage::gridColumns(bool desktop, double bodyWidth, double horizontalPadding)
{
    // Exactly 1000 still gives the list; written as a negation, the test also sends NaN there.
    if (!desktop || !(bodyWidth > 1000))
        return 0;
    // Each column needs 320 pixels after the padding on both sides is taken off. With a padding of
    // 24, a width of 1200 gives 1152 / 320 = 3.6, so 3 columns; 2000 gives 6.1, which the clamp
    // lowers to 4.
    const int columns = int(std::floor((bodyWidth - 2 * horizontalPadding) / 320.0));
    return std::clamp(columns, 2, 4);
}

void LocationsPage::loadLocations()
{
    QList<std::shared_ptr<Location>> all;
    // If the box can't be read the list stays empty, and the page shows the same empty state as a
    // shop without locations.
    if (const auto box = Boxes::getLocations(); box.ok())
        all = box.value().values();
    // Null entries go first because the sort and buildCard() dereference every pointer.
    all.removeIf([](const std::shared_ptr<Location> &l) { return !l; });
    // Names compare by character code, so "Zone" comes before "atelier". A missing name counts as
    // empty and sorts first; equal names keep the order in which the box gave them.
    std::stable_sort(all.begin(), all.end(), [](const auto &a, const auto &b) {
        return a->name.value_or(QString()) < b->name.value_or(QString());
    });
    m_locations = all;
    // The index is refreshed before the rebuild, which takes the summary, the dispatch button's
    // visibility and each card's figures from it.
    m_index.load();
    rebuild();
}

void LocationsPage::rebuild()
{
    // While the constructor runs the viewport may not have its final width, so the first build can
    // pick the list; eventFilter() corrects that once the resize arrives.
    const double width = m_scroll->viewport()->width();
    const int columns = gridColumns(PlatformAdaptive::isDesktop(this), width, PlatformAdaptive::horizontalPadding(this));
    // Remembered so that eventFilter() can tell whether a new width really changes the layout.
    m_shownColumns = columns;
    m_dispatch->setVisible(m_index.hasProductsAvailableForDispatch());
    m_placement->setText(QStringLiteral("Placé: %1 · À placer: %2").arg(m_index.placedTotal()).arg(m_index.toPlaceTotal()));
    m_fab->setText(QStringLiteral("%1  %2").arg(LocationKinds::Glyph::add(),
                                                PlatformAdaptive::isMobile(this) ? QStringLiteral("Nouveau")
                                                                                  : QStringLiteral("Nouvel emplacement")));
    // The text has just been set and may have a new length, so the button is sized and placed
    // again.
    m_fab->adjustSize();
    placeFab();

    // A fresh body is built each time. QScrollArea deletes the widget it held when it gets a new
    // one, so no pointer to a card or its labels may be kept across a rebuild.
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("locationsBody"));
    Style::setSurface(body, Style::Surface::Transparent);
    auto *outer = new QHBoxLayout(body);
    const int pad = int(PlatformAdaptive::horizontalPadding(this));
    // The 90 at the bottom lets the last card scroll clear of the floating button, which is at
    // least 46 high and sits 24 above the edge, 70 in all.
    outer->setContentsMargins(pad, 16, pad, 90);
    auto *inner = new QWidget(body);
    // The content is capped at 1400 for the grid and 800 for a desktop list, so that cards don't
    // stretch across a very wide window; other platforms have no cap.
    inner->setMaximumWidth(columns > 0 ? 1400 : (PlatformAdaptive::isDesktop(this) ? 800 : QWIDGETSIZE_MAX));
    outer->addStretch(0);
    outer->addWidget(inner, 1);
    outer->addStretch(0);
    // In its place before the cards come: each card then takes the page's
    // styles once, where a body filled first takes them all again.
    m_scroll->setWidget(body);

    if (m_locations.isEmpty()) {
        auto *v = new QVBoxLayout(inner);
        v->addStretch(1);
        v->addWidget(buildEmptyState(), 0, Qt::AlignCenter);
        v->addStretch(1);
    } else if (columns > 0) {
        auto *grid = new QGridLayout(inner);
        grid->setSpacing(16);
        grid->setContentsMargins(0, 0, 0, 0);
        for (int i = 0; i < m_locations.size(); ++i) {
            QWidget *card = buildCard(m_locations[i], i, true);
            // Cards fill the grid row by row: with 3 columns, index 4 lands in row 1, column 1.
            // The number 300 + 50 × i grows with the position, from 300 for the first card to 500
            // for the fifth.
            grid->addWidget(new AnimatedCard(card, 300 + 50 * i, 0, inner), i / columns, i % columns);
        }
        // Equal stretch keeps the columns the same width, even when there are fewer locations than
        // columns.
        for (int c = 0; c < columns; ++c)
            grid->setColumnStretch(c, 1);
        // The row after the last card takes the spare height, so the cards aren't pulled apart.
        // Five locations in 4 columns fill rows 0 and 1, and (5 + 4 - 1) / 4 = 2 is the empty row.
        grid->setRowStretch(int((m_locations.size() + columns - 1) / columns), 1);
    } else {
        auto *list = new QVBoxLayout(inner);
        list->setSpacing(12);
        list->setContentsMargins(0, 0, 0, 0);
        for (int i = 0; i < m_locations.size(); ++i)
            list->addWidget(new AnimatedFadeIn(buildCard(m_locations[i], i, false), 300 + 50 * i, 0, inner));
        list->addStretch(1);
    }
}

// Builds one card for either layout; `grid` selects the larger icon, the wrapped name and the
// boxed figures. The card is returned without a parent, so the caller has to place it, as
// rebuild() does by wrapping it in an animation widget.
QWidget *LocationsPage::buildCard(const std::shared_ptr<Location> &location, int position, bool grid)
{
    Q_UNUSED(position);
    // A location without an id is looked up in the index under an empty string.
    const QString id = location->locationId.value_or(QString());
    const LocationKinds::Kind &kind = LocationKinds::ofText(location->type.value_or(QString()));
    // An unset state counts as inactive, so such a location gets the inactive mark.
    const bool active = location->isActive.value_or(false);
    auto *card = new TapFrame;
    card->setObjectName(QStringLiteral("locationCard"));
    // All cards share one object name; this property tells which location a card stands for.
    card->setProperty("locationId", id);
    Style::setSurface(card, Style::Surface::Card);
    // The lambda holds a shared pointer, so the location outlives a reload of m_locations for as
    // long as the card can still be tapped.
    card->setOnTap([this, location] { openDetail(location); });

    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(16, 14, 12, 14);
    v->setSpacing(8);
    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(LocationKinds::iconTile(kind.icon, kind.colour, grid ? 52 : 46, card), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *nameRow = new QHBoxLayout;
    auto *name = LocationWidgets::text(location->name.value_or(QString()), TextLook{Style::Tone::Text, 16, Style::Weight::Bold}, card);
    name->setObjectName(QStringLiteral("locationName"));
    name->setWordWrap(grid);
    // With Ignored, a long name can't widen the card. In the grid it wraps onto more lines; in the
    // list it stays on one line and is cut off.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    nameRow->addWidget(name, 1);
    // The grid has narrow columns, so it shows only a small icon beside the name, where the list
    // has room for a worded badge.
    if (!active) {
        if (grid) {
            auto *blocked = LocationWidgets::text(LocationKinds::Glyph::block(), TextLook{Style::Tone::Secondary, 14}, card);
            greyDisc(blocked, 12);
            blocked->setObjectName(QStringLiteral("inactiveIcon"));
            blocked->setFixedSize(24, 24);
            blocked->setAlignment(Qt::AlignCenter);
            nameRow->addWidget(blocked);
        } else {
            auto *inactive = LocationWidgets::badge(QStringLiteral("Inactif"), AppTheme::hue(Hue::Grey, 600), card);
            inactive->setObjectName(QStringLiteral("inactiveBadge"));
            nameRow->addWidget(inactive);
        }
    }
    texts->addLayout(nameRow);
    // The list puts the kind's icon in the chip as well; the stretch after the chip keeps it at
    // its natural width.
    auto *chip = LocationWidgets::badge(grid ? kind.label : QStringLiteral("%1 %2").arg(kind.icon, kind.label), kind.colour, card);
    chip->setObjectName(QStringLiteral("typeChip"));
    auto *chipRow = new QHBoxLayout;
    chipRow->addWidget(chip);
    chipRow->addStretch(1);
    texts->addLayout(chipRow);
    // A missing and an empty address are treated alike: no line is added, so no lone pin is shown.
    if (location->address && !location->address->isEmpty()) {
        auto *address = LocationWidgets::text(LocationKinds::Glyph::pin() + QStringLiteral(" ") + *location->address,
                              TextLook{Style::Tone::Secondary, 12}, card);
        address->setObjectName(QStringLiteral("locationAddress"));
        address->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(address);
    }
    head->addLayout(texts, 1);
    // Only list cards get this button; it leads to the same openDetail() as a tap on the card.
    if (!grid) {
        auto *open = new QPushButton(LocationKinds::Glyph::arrowRight(), card);
        open->setObjectName(QStringLiteral("openLocationButton"));
        open->setToolTip(QStringLiteral("Ouvrir"));
        open->setFixedSize(36, 36);
        open->setCursor(Qt::PointingHandCursor);
        open->setFlat(true);
        Style::setFont(open, 15);
        Style::setPainted(open, [] {
            Style::Painted look;
            look.fill = AppTheme::color(ColorRole::SurfaceVariant);
            look.radius = 18;
            look.ink = AppTheme::color(ColorRole::SecondaryText);
            return look;
        });
        connect(open, &QPushButton::clicked, this, [this, location] { openDetail(location); });
        head->addWidget(open, 0, Qt::AlignVCenter);
    }
    v->addLayout(head);

    const QString products = QString::number(m_index.productCount(id));
    const QString stock = QString::number(m_index.stockCount(id));
    const QString moves = QString::number(m_index.movementCount(id));
    auto *figures = new QHBoxLayout;
    figures->setSpacing(grid ? 8 : 16);
    // Both branches use the same object names for the three figures, so they can be found in
    // either layout.
    if (grid) {
        figures->addWidget(statCard(LocationKinds::Glyph::inventory(), products, QStringLiteral("Produits"), purple, QStringLiteral("productsFigure"), card));
        figures->addWidget(statCard(LocationKinds::Glyph::cart(), stock, QStringLiteral("Stock"), listOrange, QStringLiteral("stockFigure"), card));
        figures->addWidget(statCard(LocationKinds::Glyph::swap(), moves, QStringLiteral("Mouvement"), blue, QStringLiteral("movementsFigure"), card));
    } else {
        figures->addWidget(miniStat(LocationKinds::Glyph::inventory(), products, QStringLiteral("Produits"), purple, QStringLiteral("productsFigure"), card));
        figures->addWidget(miniStat(LocationKinds::Glyph::cart(), stock, QStringLiteral("Stock"), listOrange, QStringLiteral("stockFigure"), card));
        figures->addWidget(miniStat(LocationKinds::Glyph::swap(), moves, QStringLiteral("Mouvement"), blue, QStringLiteral("movementsFigure"), card));
        figures->addStretch(1);
    }
    v->addLayout(figures);
    // When a card is taller than its content, as beside a neighbour with a wrapped name, the extra
    // height goes below the figures.
    if (grid)
        v->addStretch(1);
    return card;
}

// Returned without a parent; the layout in rebuild() adopts it. Its button opens the same form as
// the floating one.
QWidget *LocationsPage::buildEmptyState()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("emptyState"));
    auto *v = new QVBoxLayout(box);
    v->setSpacing(10);
    auto *disc = LocationWidgets::text(LocationKinds::Glyph::pinOff(), TextLook{Style::Tone::Hint, 48}, box);
    greyDisc(disc, 50);
    disc->setFixedSize(100, 100);
    disc->setAlignment(Qt::AlignCenter);
    v->addWidget(disc, 0, Qt::AlignHCenter);
    auto *title = LocationWidgets::text(QStringLiteral("Aucun emplacement"), TextLook{Style::Tone::Text, 21, Style::Weight::Bold}, box);
    title->setAlignment(Qt::AlignCenter);
    v->addWidget(title);
    auto *line = LocationWidgets::text(QStringLiteral("Créez votre premier emplacement"), TextLook{Style::Tone::Secondary, 13}, box);
    line->setAlignment(Qt::AlignCenter);
    v->addWidget(line);
    auto *create = LocationWidgets::primaryButton(QStringLiteral("Créer un emplacement"), QStringLiteral("createLocationButton"), box);
    connect(create, &QPushButton::clicked, this, &LocationsPage::showAddLocationDialog);
    v->addWidget(create, 0, Qt::AlignHCenter);
    return box;
}

void LocationsPage::showAddLocationDialog()
{
    // The callback reloads everything instead of adding one card, so a new location appears at its
    // sorted place. It captures the page as a bare pointer, hence the guard around it.
    LocationForm::openCreate(this, StillShown::guard(this, [this] { loadLocations(); }));
}

void LocationsPage::openDetail(const std::shared_ptr<Location> &location)
{
    // Outside a navigator there is nowhere to push a page, so the tap is ignored.
    Navigator *nav = Navigator::of(this);
    if (!nav || !location)
        return;
    PageRoute *route = nav->push(new LocationDetailPage(location));
    // Reloads on every return, whether or not something was changed there, as the detail page
    // works on the same location object. With the page as context, the connection ends if the page
    // is destroyed first.
    connect(route, &PageRoute::popped, this, [this] { loadLocations(); });
}

void LocationsPage::openDispatch()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    PageRoute *route = nav->push(new StockDispatchPage);
    // A dispatch can change the figures of several locations and the shop's totals, so all of it
    // is read again.
    connect(route, &PageRoute::popped, this, [this] { loadLocations(); });
}

void LocationsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout holds the floating button, so each resize of the page has to move it back to its
    // corner.
    placeFab();
}

bool LocationsPage::eventFilter(QObject *watched, QEvent *event)
{
    // The filter watches the viewport rather than the page, because the column count depends on
    // the width left for the cards.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        const int columns = gridColumns(PlatformAdaptive::isDesktop(this), m_scroll->viewport()->width(),
                                        PlatformAdaptive::horizontalPadding(this));
        // Most resizes keep the count and leave the stretching to the layouts: with a padding of
        // 24, widths of 1100 and 1200 both give 3 columns. A rebuild waits for the event loop,
        // because it replaces the scrolled body, which must not happen in the middle of the
        // viewport's own resize.
        if (columns != m_shownColumns)
            QTimer::singleShot(0, this, [this] { rebuild(); });
    }
    // The event is passed on, not consumed, so the scroll area still handles its resize.
    return QWidget::eventFilter(watched, event);
}

void LocationsPage::placeFab()
{
    // The size must be settled first, as the position is worked out from it: on a page 1200 wide,
    // a button 180 wide starts at 1200 - 180 - 24 = 996.
    m_fab->adjustSize();
    m_fab->move(width() - m_fab->width() - 24, height() - m_fab->height() - 24);
    // Raised again so that it stays above the scroll area, which covers the same corner.
    m_fab->raise();
}
