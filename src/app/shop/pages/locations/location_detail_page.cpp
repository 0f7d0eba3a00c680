/*
 * Shows one stock location: a header with its totals, and below it either the product records it
 * holds or the internal transfers that touch it. Two box subsets filtered on the location's id,
 * plus two stale flags, note what changed in the store; the lists follow when loadData() runs. It
 * compares revisions, refreshes the lists concerned and lets followList() keep the rows whose
 * records were not touched. A tap on a stock row offers a sale, handled by LocationSale, or a move
 * back to the default location, written by LocationChanges::moveStock(). The edit form, the
 * transfer page, a recorded sale and a move back all lead to loadData() again.
 */
#include "shop/pages/locations/location_detail_page.h"

#include "core/dates/dates.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "services/offline_write.h"
#include "services/sale/location_stock.h"
#include "services/stock/stock_reading.h"
#include "services/stock/location_ledger.h"
#include "services/stock/stock_service.h"
#include "shop/pages/locations/internal_transfer_page.h"
#include "shop/pages/locations/location_changes.h"
#include "shop/pages/locations/location_form.h"
#include "shop/pages/locations/location_kinds.h"
#include "shop/pages/locations/location_sale.h"
#include "shop/pages/locations/location_widgets.h"
#include "ui/app_theme.h"
#include "ui/counter/vente_widgets.h"
#include "ui/failure_text.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/virtual_card_grid.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

using LocationWidgets::TextLook;

// An unset date gives an empty text, and a text that Dates::read() cannot parse is shown as it is
// stored, so a row still tells something. A date read as 5 March 2024, 14:07 comes out as
// "05/03/2024 14:07".
QString shownDate(const std::optional<QString> &text)
{
    const QString raw = text.value_or(QString());
    const std::optional<QDateTime> date = Dates::read(raw);
    return date ? date->toString(QStringLiteral("dd/MM/yyyy HH:mm")) : raw;
}

// One figure of the header. The value arrives already formatted, and the object name goes to the
// label holding the number, not to the card, so a lookup by that name finds the figure itself.
// `wide` changes the size of the number alone, 29 against 24.
QWidget *infoCard(const QString &title, const QString &value, const QString &glyph, const QColor &colour, bool wide,
                  const QString &objectName, QWidget *parent)
{
    auto *card = LocationWidgets::card(QStringLiteral("infoCard"), parent, colour.lighter(160));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(14, 10, 14, 10);
    auto *row = new QHBoxLayout;
    row->addWidget(LocationWidgets::colouredText(glyph, colour, card, 14));
    row->addWidget(LocationWidgets::text(title, TextLook{Style::Tone::Secondary, 12}, card));
    row->addStretch(1);
    v->addLayout(row);
    auto *number = LocationWidgets::colouredText(value, colour, card, wide ? 29 : 24, Style::Weight::Bold);
    number->setObjectName(objectName);
    v->addWidget(number);
    return card;
}

// Takes the place of a list that has no rows. As it is not a VirtualCardGrid, followList()
// recognises by it that a list has to be built when the first row arrives. The equal stretches
// above and below keep the three lines in the middle.
QWidget *centredEmpty(const QString &glyph, const QString &title, const QString &line, const QString &objectName, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(objectName);
    auto *v = new QVBoxLayout(box);
    v->addStretch(1);
    auto *icon = LocationWidgets::text(glyph, TextLook{Style::Tone::Hint, 56}, box);
    icon->setAlignment(Qt::AlignCenter);
    v->addWidget(icon);
    auto *t = LocationWidgets::text(title, TextLook{Style::Tone::Secondary, 17, Style::Weight::Bold}, box);
    t->setAlignment(Qt::AlignCenter);
    v->addWidget(t);
    auto *l = LocationWidgets::text(line, TextLook{Style::Tone::Hint, 12}, box);
    l->setAlignment(Qt::AlignCenter);
    v->addWidget(l);
    v->addStretch(1);
    return box;
}

// One option of the product action dialog.
QWidget *actionOption(const QColor &colour, const QString &glyph, const QString &subtitle, const QString &title,
                      const QString &objectName, QWidget *parent)
{
    // The subtitle comes before the title in the parameters, though the title is laid out above
    // it; both are QStrings, so swapping them at a call would compile. The frame is a TapFrame
    // returned as a QWidget, and callers cast it back to set the tap, so the type created here
    // must stay a TapFrame.
    auto *tile = new TapFrame({}, parent);
    tile->setObjectName(objectName);
    Style::setTint(tile, colour, 0.10, 14, 0.30, 1.5);
    auto *h = new QHBoxLayout(tile);
    h->setContentsMargins(12, 10, 12, 10);
    auto *icon = new QLabel(glyph, tile);
    Style::setTint(icon, colour, 0.20, 10);
    Style::setFont(icon, 18);
    icon->setFixedSize(42, 42);
    icon->setAlignment(Qt::AlignCenter);
    h->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->addWidget(LocationWidgets::text(title, TextLook{Style::Tone::Text, 16, Style::Weight::Bold}, tile));
    auto *sub = LocationWidgets::text(subtitle, TextLook{Style::Tone::Secondary, 13}, tile);
    sub->setObjectName(objectName + QStringLiteral("Subtitle"));
    texts->addWidget(sub);
    h->addLayout(texts, 1);
    h->addWidget(LocationWidgets::colouredText(LocationKinds::Glyph::arrowRight(), colour, tile, 16));
    return tile;
}

// Red marks what leaves the location and green what comes in, in the movement rows as in the two
// route cards of the transfer confirmation. Orange goes with the stock total and the move back,
// and green is also used for the sale option.
const QColor detailOrange = AppTheme::hue(Hue::Orange);
const QColor detailGreen = AppTheme::hue(Hue::Green, 800);
const QColor red = AppTheme::hue(Hue::Red, 600);

// The line under a tab: the accent's colour under the chosen one.
QFrame *tabLine(QPushButton *tab, QWidget *parent)
{
    // The painter reads the tab's "selected" property when it is asked for the look instead of
    // capturing its value here. showTab() therefore only has to set the property and call update()
    // on the line, and the accent colour is also looked up at that moment.
    auto *line = new QFrame(parent);
    line->setFixedHeight(3);
    Style::setPainted(line, [tab] {
        Style::Painted look;
        if (tab->property("selected").toBool())
            look.fill = AppTheme::color(ColorRole::Accent);
        return look;
    });
    return line;
}

} // namespace

// Builds the lasting frame once: bar, header, tabs, body and busy overlay. Header and body stay
// empty until loadData() at the very end fills them, so the layouts, the tab buttons and the
// subsets it reads must be in place before that call.
LocationDetailPage::LocationDetailPage(std::shared_ptr<Location> location, QWidget *parent)
    : QWidget(parent), m_location(std::move(location))
{
    setObjectName(QStringLiteral("LocationDetailPage"));
    Style::setSurface(this, Style::Surface::Page);
    // The sale helper is a child of the page and shares its location. It reports back through two
    // signals: busyChanged shows or hides the overlay, and recorded reloads the page so that the
    // quantities sold leave the figures.
    m_sale = new LocationSale(this, m_location);
    connect(m_sale, &LocationSale::busyChanged, this, &LocationDetailPage::showBusy);
    connect(m_sale, &LocationSale::recorded, this, &LocationDetailPage::loadData);

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // The title is left empty here because buildHeader() writes the name and the icon of the
    // location's type into the two labels kept below. An edit of the location can then change them
    // without making the bar again.
    LocationWidgets::AppBar bar = LocationWidgets::appBar(this, QString(), QString(), 16);
    m_title = bar.title;
    m_titleIcon = bar.icon;
    auto *edit = LocationWidgets::appBarAction(LocationKinds::Glyph::edit(), QStringLiteral("Modifier l'emplacement"),
                                               QStringLiteral("editLocationButton"), bar.bar);
    connect(edit, &QPushButton::clicked, this, &LocationDetailPage::showEditLocationDialog);
    bar.layout->addWidget(edit);
    auto *menuButton = LocationWidgets::appBarAction(QStringLiteral("⋮"), QString(), QStringLiteral("menuButton"), bar.bar);
    auto *menu = new QMenu(menuButton);
    QAction *transfer = menu->addAction(LocationKinds::Glyph::swap() + QStringLiteral("  Transfert interne"));
    transfer->setObjectName(QStringLiteral("internalTransferAction"));
    // Runs once the menu has closed.
    connect(transfer, &QAction::triggered, this, [this] { QTimer::singleShot(0, this, &LocationDetailPage::openInternalTransfer); });
    // The point (0, height) of the button, mapped to the screen, opens the menu right under the
    // button's lower left corner.
    connect(menuButton, &QPushButton::clicked, this, [menuButton, menu] { menu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height()))); });
    bar.layout->addWidget(menuButton);
    v->addWidget(bar.bar);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("detailHeader"));
    m_headerLayout = new QVBoxLayout(m_header);
    m_headerLayout->setContentsMargins(16, 14, 16, 14);
    v->addWidget(m_header);

    auto *tabs = new QWidget(this);
    tabs->setObjectName(QStringLiteral("tabBar"));
    Style::setPainted(tabs, [] {
        Style::Painted look;
        look.fill = AppTheme::color(ColorRole::Surface);
        return look;
    });
    auto *tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(0);
    m_stockTab = new QPushButton(LocationKinds::Glyph::inventory() + QStringLiteral("  Stock"), tabs);
    m_stockTab->setObjectName(QStringLiteral("stockTab"));
    m_movementsTab = new QPushButton(LocationKinds::Glyph::swap() + QStringLiteral("  Mouvements"), tabs);
    m_movementsTab->setObjectName(QStringLiteral("movementsTab"));
    // Each tab sits in its own column with its line directly below and no spacing, and both
    // columns get the same stretch, so each line spans exactly its half of the bar. The lines are
    // direct children of the bar, which is where showTab() looks for them.
    for (QPushButton *b : {m_stockTab, m_movementsTab}) {
        b->setMinimumHeight(43);
        b->setCursor(Qt::PointingHandCursor);
        b->setFlat(true);
        auto *column = new QVBoxLayout;
        column->setSpacing(0);
        column->addWidget(b);
        column->addWidget(tabLine(b, tabs));
        tabRow->addLayout(column, 1);
    }
    connect(m_stockTab, &QPushButton::clicked, this, [this] { selectTab(QStringLiteral("stock")); });
    connect(m_movementsTab, &QPushButton::clicked, this, [this] { selectTab(QStringLiteral("movements")); });
    v->addWidget(tabs);

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("detailBody"));
    Style::setSurface(m_body, Style::Surface::Page);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    v->addWidget(m_body, 1);

    // The overlay belongs to the page but to no layout, since it has to cover the other widgets
    // rather than take a place among them. Its geometry is therefore set by hand, in showBusy()
    // and in resizeEvent().
    m_overlay = new QWidget(this);
    m_overlay->setObjectName(QStringLiteral("busyOverlay"));
    Style::setPainted(m_overlay, [] {
        Style::Painted look;
        look.fill = AppTheme::color(ColorRole::Overlay);
        return look;
    });
    auto *ov = new QVBoxLayout(m_overlay);
    auto *busyCard = new QFrame(m_overlay);
    busyCard->setObjectName(QStringLiteral("busyCard"));
    Style::setPainted(busyCard, [] {
        Style::Painted look;
        look.fill = AppTheme::color(ColorRole::Surface);
        look.radius = 20;
        return look;
    });
    auto *bv = new QVBoxLayout(busyCard);
    bv->setContentsMargins(36, 26, 36, 26);
    bv->setSpacing(10);
    auto *badge = new QLabel(LocationKinds::Glyph::cart(), busyCard);
    Style::setPainted(badge, [] {
        Style::Painted look;
        look.fill = AppTheme::primaryGradient();
        look.radius = 30;
        look.ink = AppTheme::color(ColorRole::OnPrimary);
        return look;
    });
    Style::setFont(badge, 26);
    badge->setFixedSize(60, 60);
    badge->setAlignment(Qt::AlignCenter);
    bv->addWidget(badge, 0, Qt::AlignHCenter);
    bv->addWidget(new Spinner(32, 3.5, AppTheme::primaryColor(), busyCard), 0, Qt::AlignHCenter);
    bv->addWidget(LocationWidgets::text(QStringLiteral("Création de la vente"), TextLook{Style::Tone::Text, 17, Style::Weight::Bold}, busyCard), 0, Qt::AlignHCenter);
    bv->addWidget(LocationWidgets::text(QStringLiteral("Veuillez patienter..."), TextLook{Style::Tone::Secondary}, busyCard), 0, Qt::AlignHCenter);
    ov->addWidget(busyCard, 0, Qt::AlignCenter);
    m_overlay->hide();

    // The id is copied into both filters, so the subsets stay bound to the id the location has
    // now. When a box cannot be opened, its subset stays null; loadData() then counts revision 0
    // and no records for it instead of failing.
    const QString id = m_location->locationId.value_or(QString());
    if (const auto stocks = Boxes::getProductLocationStocks(); stocks.ok())
        m_records = std::make_unique<BoxSubset<ProductLocationStock>>(
            stocks.value(), [id](const ProductLocationStock &s) { return s.locationId.value_or(QString()) == id; });
    // A transfer is kept whichever end of it is this location, and movementRow() tells the two
    // directions apart later. Movements of other types are left out, so the tab does not add up to
    // the stock shown in the other one.
    if (const auto movements = Boxes::getStockMovements(); movements.ok())
        m_transfers = std::make_unique<BoxSubset<StockMovement>>(movements.value(), [id](const StockMovement &m) {
            return (m.fromLocationId == id || m.toLocationId == id) && m.type() == StockMovementType::TRANSFERT_INTERNE;
        });
    // Notes the addresses of the record that went and of the one that came, for followList(). An
    // object saved again in place keeps its address, so comparing the lists alone would miss its
    // new content. A side that is null adds a null address, which at worst makes a row anew.
    const auto touch = [this](const StoreKey &, const std::shared_ptr<void> &removed, const std::shared_ptr<void> &added) {
        m_touched.insert(removed.get());
        m_touched.insert(added.get());
    };
    // The shared pointers of both record types convert to shared_ptr<void> without changing the
    // address, so one `touch` serves both subsets and m_touched can be compared with the raw
    // pointers of either list.
    if (m_records)
        m_records->setOnChange([touch](const StoreKey &key, const auto &removed, const auto &added) { touch(key, removed, added); });
    if (m_transfers)
        m_transfers->setOnChange([touch](const StoreKey &key, const auto &removed, const auto &added) { touch(key, removed, added); });
    // Only marks what the next loadData() reads again: the screen shows a
    // change at the moments it reloads, not as it happens.
    if (const auto locations = Boxes::getLocations(); locations.ok() && locations.value().box())
        connect(locations.value().box(), &Box::changed, this, [this] { m_locationsStale = true; });
    if (const auto products = Boxes::getProducts(); products.ok() && products.value().box())
        connect(products.value().box(), &Box::changed, this, [this] { m_productsStale = true; });
    m_sale->loadSettings();
    loadData();
}

LocationDetailPage::~LocationDetailPage() = default;

// Brings the page up to date with the store, doing only the work the changes call for. The order
// matters: the addresses of the rows now on screen are taken first, then the records are read,
// then the articles they name, then the filter that needs those articles, and last the widgets.
// Calling it when nothing changed costs the comparisons and the header's key.
void LocationDetailPage::loadData()
{
    // Kept aside because the flag is cleared just below, while the choice of rows to remake at the
    // end still needs to know that a location changed.
    const bool namesChanged = m_locationsStale;
    if (m_locationsStale) {
        m_locationsStale = false;
        m_locationNames.clear();
        if (const auto locations = Boxes::getLocations(); locations.ok()) {
            for (const auto &l : locations.value().values()) {
                // When two locations carry the same id, the first one read gives the name and
                // later ones are ignored. An unset id is filed under the empty text.
                if (l && !m_locationNames.contains(l->locationId.value_or(QString())))
                    m_locationNames.insert(l->locationId.value_or(QString()), l->name.value_or(QString()));
            }
        }
    }
    const bool productsChanged = m_productsStale;
    m_productsStale = false;
    // The revisions are compared with those of the last load, so several writes in between lead to
    // a single refresh. They are stored at once, which means the lists below must be rebuilt in
    // this same call: the next one will not see the difference any more.
    const int recordsRevision = m_records ? m_records->revision() : 0;
    const int transfersRevision = m_transfers ? m_transfers->revision() : 0;
    const bool recordsChanged = recordsRevision != m_recordsRevision;
    const bool transfersChanged = transfersRevision != m_transfersRevision;
    m_recordsRevision = recordsRevision;
    m_transfersRevision = transfersRevision;
    // The rows as they stand on screen, in order, taken before the lists are cleared. Clearing may
    // free some of these records, so the addresses serve as keys and must not be dereferenced.
    // Should a new record reuse a freed address, the subset's callback has put that address in
    // m_touched and its row is made anew.
    QList<const void *> before;
    if (m_selectedTab == QStringLiteral("stock"))
        for (const auto &s : std::as_const(m_shownStocks))
            before << s.get();
    else
        for (const auto &m : std::as_const(m_movements))
            before << m.get();
    if (recordsChanged) {
        m_locationStocks.clear();
        if (m_records)
            for (const auto &[key, s] : m_records->records())
                m_locationStocks << s;
    }
    if (transfersChanged) {
        m_movements.clear();
        if (m_transfers)
            for (const auto &[key, m] : m_transfers->records())
                m_movements << m;
        // Newest first. The dates are compared as text, which follows time only for texts in one
        // common form that starts with the year: "2024-05-10" then comes before "2024-05-09". An
        // unset date counts as empty and ends up last, and the stable sort keeps equal dates in
        // the order the subset gave them.
        std::stable_sort(m_movements.begin(), m_movements.end(), [](const auto &a, const auto &b) {
            return a->date.value_or(QString()) > b->date.value_or(QString());
        });
    }
    if (recordsChanged || transfersChanged || productsChanged) {
        // The articles of what is listed here, by the catalogue's index rather than a pass over it.
        if (productsChanged)
            m_productsByPid.clear();
        StockService &service = StockService::instance();
        auto know = [&](const QString &pid) {
            if (!m_productsByPid.contains(pid))
                if (auto p = service.getProduct(pid))
                    m_productsByPid.insert(pid, p);
        };
        for (const auto &s : std::as_const(m_locationStocks))
            know(s->productId.value_or(QString()));
        for (const auto &m : std::as_const(m_movements))
            know(m->productId.value_or(QString()));
    }
    // Must come after the articles are looked up, because isShownRecord() rejects a record whose
    // product is not in the map. A change of the catalogue alone can thus make a row appear or
    // vanish although no stock record was written.
    if (recordsChanged || productsChanged) {
        m_shownStocks.clear();
        for (const auto &s : std::as_const(m_locationStocks))
            if (isShownRecord(*s))
                m_shownStocks << s;
    }
    // An empty header layout means that nothing was drawn yet, as buildHeader() puts at least the
    // figures in it. There are no rows to keep then, so everything is built from scratch and the
    // touched addresses are dropped.
    if (m_headerLayout->count() == 0) {
        m_touched.clear();
        rebuild();
        return;
    }
    // What the change touched: the header when its figures or the location
    // changed, the list shown when its records did.
    buildHeader();
    // Only the list on screen is followed. Changes to the other tab's records are already in its
    // list and will be drawn when selectTab() builds it, which is also why m_touched can be
    // cleared afterwards for both. The names of locations matter to the movement rows alone, so
    // they do not count for the stock tab.
    const bool stockTab = m_selectedTab == QStringLiteral("stock");
    if (stockTab ? recordsChanged || productsChanged : transfersChanged || productsChanged || namesChanged)
        followList(before, productsChanged || (!stockTab && namesChanged));
    m_touched.clear();
}

// The one rule for what the stock tab lists and what the header counts, so the two agree. A record
// needs a quantity above zero and a product known to the catalogue; an unset quantity counts as
// zero. The answer depends on m_productsByPid being filled for the current records.
bool LocationDetailPage::isShownRecord(const ProductLocationStock &record) const
{
    return record.quantity.value_or(0.0) > 0 && m_productsByPid.contains(record.productId.value_or(QString()));
}

// Counts records rather than distinct products: two records of one product at this location count
// as two, just as they make two rows.
int LocationDetailPage::totalProducts() const
{
    int n = 0;
    for (const auto &s : m_locationStocks)
        n += isShownRecord(*s) ? 1 : 0;
    return n;
}

// Negative quantities are left out and do not lower the sum. With known products at 5, 3 and -2
// the header shows 2 products and a total of 8, and the -2 is reported by negativeStocks()
// instead.
double LocationDetailPage::totalStockInLocation() const
{
    double sum = 0.0;
    for (const auto &s : m_locationStocks) {
        if (isShownRecord(*s))
            sum += s->quantity.value_or(0.0);
    }
    return sum;
}

// Finds the records that isShownRecord() hides because they fell below zero, so that the header
// can name them. The margin of 1e-9 keeps a rounding remainder such as -0.0000000001 from raising
// the warning. A record whose product is unknown is skipped, since there would be no name to
// print.
QStringList LocationDetailPage::negativeStocks() const
{
    QStringList out;
    for (const auto &s : m_locationStocks) {
        const double q = s->quantity.value_or(0.0);
        const auto product = m_productsByPid.value(s->productId.value_or(QString()));
        if (product && q < -1e-9)
            out << QStringLiteral("« %1 » %2").arg(product->nom.value_or(QString()), StockReading::shortNumber(q));
    }
    return out;
}

// Draws the tab from the lists of the last loadData() without reading the store again. Tapping the
// tab already chosen also builds its list anew.
void LocationDetailPage::selectTab(const QString &key)
{
    m_selectedTab = key;
    showTab();
}

// Emptying the remembered key forces the header to be drawn. The key itself is never empty,
// because the separators are part of it, so the comparison in buildHeader() cannot take the
// cleared state for an unchanged one.
void LocationDetailPage::rebuild()
{
    m_headerShown.clear();
    buildHeader();
    showTab();
}

// Updates the list on screen in place after a reload. `before` holds the records of the old rows
// in order, and must have been taken before the lists changed. With rows A, B, C, where B was
// saved and D is new at the end, old row 0 maps to 0, row 1 to -1 and row 2 to 2; the cards of A
// and C are kept, while B and D are made.
void LocationDetailPage::followList(const QList<const void *> &before, bool remakeAll)
{
    QLayoutItem *item = m_bodyLayout->count() > 0 ? m_bodyLayout->itemAt(0) : nullptr;
    auto *list = item ? qobject_cast<VirtualCardGrid *>(item->widget()) : nullptr;
    const bool stockTab = m_selectedTab == QStringLiteral("stock");
    const int count = int(stockTab ? m_shownStocks.size() : m_movements.size());
    // The body may hold the empty message instead of a list, or the list may just have lost its
    // last row. Either way the kind of widget changes, so showTab() replaces it.
    if (!list || count == 0) {
        showTab();
        return;
    }
    // Used when the text of a row can change without its record changing, as with a renamed
    // article or location. Addresses say nothing about that, so no old card may be reused.
    if (remakeAll) {
        list->setCount(count);
        return;
    }
    QHash<const void *, int> now;
    for (int i = 0; i < count; ++i)
        now.insert(stockTab ? static_cast<const void *>(m_shownStocks[i].get()) : static_cast<const void *>(m_movements[i].get()), i);
    // The rows of records saved or removed since the last reload are made anew.
    list->moveCards(count, [this, &before, &now](int old) {
        // An untouched record that is no longer listed also gets -1, from the default of the
        // lookup.
        const void *record = before.value(old);
        return m_touched.contains(record) ? -1 : now.value(record, -1);
    });
}

// Draws the title, the icon and the header cards, but only when something they show differs from
// the last time. It can therefore be called at each reload without flicker or cost.
void LocationDetailPage::buildHeader()
{
    const LocationKinds::Kind &kind = LocationKinds::ofText(m_location->type.value_or(QString()));
    const bool wide = width() > 600;
    // The key joins what the header depends on; a new piece of data shown below must be added here
    // too, or its changes will not appear. The separator characters U+001F and U+001E keep
    // neighbouring fields apart, so "ab" then "c" differs from "a" then "bc". The "a" and "d"
    // marks tell an unset address or description from an empty one, and the width class is part of
    // it because it sets the font sizes.
    const QString shown = QStringList{m_location->name.value_or(QString()),
                                      m_location->type.value_or(QString()),
                                      m_location->address.value_or(QString()),
                                      m_location->description.value_or(QString()),
                                      QString::number(totalProducts()),
                                      LocationWidgets::realText(totalStockInLocation()),
                                      wide ? QStringLiteral("wide") : QStringLiteral("narrow"),
                                      m_location->address ? QStringLiteral("a") : QString(),
                                      m_location->description ? QStringLiteral("d") : QString(),
                                      negativeStocks().join(QChar(0x1E))}
                              .join(QChar(0x1F));
    if (shown == m_headerShown)
        return;
    m_headerShown = shown;
    m_title->setText(m_location->name.value_or(QString()));
    Style::setFont(m_title, wide ? 20 : 17, Style::Weight::Bold);
    m_titleIcon->setText(kind.icon);

    const QColor kindColour = kind.colour;
    Style::setPainted(m_header, [kindColour] {
        QLinearGradient tint(0, 0, 1, 1);
        tint.setColorAt(0, AppTheme::withAlpha(kindColour, 0.10));
        tint.setColorAt(1, AppTheme::withAlpha(kindColour, 0.05));
        Style::Painted look;
        look.fill = tint;
        return look;
    });
    // Taking an item out of the layout frees neither the item nor its widget, so each is released
    // separately. The widgets go through deleteLater(), once control is back in the event loop.
    while (QLayoutItem *item = m_headerLayout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    auto *figures = new QWidget(m_header);
    auto *row = new QHBoxLayout(figures);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(infoCard(QStringLiteral("Total produits"), QString::number(totalProducts()), LocationKinds::Glyph::inventory(),
                            AppTheme::hue(Hue::Blue), wide, QStringLiteral("totalProductsValue"), figures), 1);
    row->addWidget(infoCard(QStringLiteral("Stock total"), LocationWidgets::realText(totalStockInLocation()), LocationKinds::Glyph::cart(),
                            detailOrange, wide, QStringLiteral("totalStockValue"), figures), 1);
    m_headerLayout->addWidget(figures);
    // The warning is built from the same list as the key above, so it appears with the first
    // negative record and goes away at the first reload after the figures are corrected.
    if (const QStringList negative = negativeStocks(); !negative.isEmpty()) {
        auto *warning = LocationWidgets::text(
            QStringLiteral("⚠  Stock négatif à l'emplacement : %1. Deux appareils ont pris les mêmes unités : "
                           "recomptez ces produits.")
                .arg(negative.join(QStringLiteral(", "))),
            TextLook{Style::Tone::Error, 13, Style::Weight::Bold}, m_header);
        warning->setObjectName(QStringLiteral("negativeStockWarning"));
        warning->setWordWrap(true);
        m_headerLayout->addWidget(warning);
    }
    // An unset and an empty text are treated alike: no line for it, and no card at all when both
    // are missing.
    const bool hasAddress = m_location->address && !m_location->address->isEmpty();
    const bool hasDescription = m_location->description && !m_location->description->isEmpty();
    if (hasAddress || hasDescription) {
        auto *card = LocationWidgets::card(QStringLiteral("addressCard"), m_header);
        auto *v = new QVBoxLayout(card);
        v->setContentsMargins(14, 10, 14, 10);
        if (hasAddress) {
            auto *a = LocationWidgets::text(LocationKinds::Glyph::pin() + QStringLiteral("  ") + *m_location->address, TextLook{Style::Tone::Text}, card);
            a->setObjectName(QStringLiteral("addressLine"));
            v->addWidget(a);
        }
        if (hasDescription) {
            auto *d = LocationWidgets::text(*m_location->description, TextLook{Style::Tone::Secondary, 12}, card);
            d->setObjectName(QStringLiteral("descriptionLine"));
            d->setWordWrap(true);
            v->addWidget(d);
        }
        m_headerLayout->addWidget(card);
    }
}

// Marks the chosen tab and replaces the body with a new list for it. This is the full path, which
// gives up the old cards and the scroll position with them; followList() is the one that keeps
// them.
void LocationDetailPage::showTab()
{
    for (QPushButton *tab : {m_stockTab, m_movementsTab}) {
        // True for exactly one of the two buttons. With "movements" chosen, the stock tab compares
        // true with false and is not selected, while the other compares false with false and is.
        // Any key other than "stock" leads to the movements.
        const bool selected = (tab == m_stockTab) == (m_selectedTab == QStringLiteral("stock"));
        tab->setProperty("selected", selected);
        Style::setFont(tab, 0, selected ? Style::Weight::Bold : Style::Weight::Normal);
        Style::setPainted(tab, [selected] {
            Style::Painted look;
            look.ink = AppTheme::color(selected ? ColorRole::Accent : ColorRole::HintText);
            return look;
        });
        // The lines read the property set above when painted, so they need a repaint to follow it.
        // A QPushButton is not a QFrame, so the search among the bar's direct children yields the
        // lines and not the tabs.
        for (QFrame *line : tab->parentWidget()->findChildren<QFrame *>(QString(), Qt::FindDirectChildrenOnly))
            line->update();
    }

    // deleteLater() leaves the old widget alive until the event loop runs again, so it is hidden
    // at once; otherwise it could still be seen in the body beside the new one.
    while (QLayoutItem *item = m_bodyLayout->takeAt(0)) {
        if (item->widget()) {
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        delete item;
    }
    m_bodyLayout->addWidget(m_selectedTab == QStringLiteral("stock") ? buildStockList() : buildMovementsList(), 1);
}

// The list reads m_shownStocks by index whenever it makes a row, so after that list changes the
// grid must be told through setCount() or moveCards(), as followList() does. An index past the end
// gives a null record, and stockRow() then returns a bare frame. Measuring the first row is
// possible because the empty case has already returned.
QWidget *LocationDetailPage::buildStockList()
{
    if (m_shownStocks.isEmpty())
        return centredEmpty(LocationKinds::Glyph::inventory(), QStringLiteral("Aucun stock dans cet emplacement"),
                            QStringLiteral("Utilisez le menu pour dispatcher du stock"), QStringLiteral("emptyStock"), m_body);
    auto *list = new VirtualCardGrid([this](int index, QWidget *parent) { return stockRow(m_shownStocks.value(index), parent); }, m_body);
    list->setObjectName(QStringLiteral("stockList"));
    Style::setSurface(list, Style::Surface::Page);
    // Every row shows the same lines: one measured row gives the height of all.
    const int height = VirtualCardGrid::measuredHeight(stockRow(m_shownStocks.first(), nullptr));
    list->setShape(1, 10, 1.0, std::max(40, height), 16);
    list->setCount(int(m_shownStocks.size()));
    return list;
}

// Makes the card of one stock record. It works without a parent too, which is how buildStockList()
// measures it. The card copies the texts and keeps the product and record for its tap, so it does
// not follow later changes by itself: followList() has to replace it.
QWidget *LocationDetailPage::stockRow(const std::shared_ptr<ProductLocationStock> &record, QWidget *parent)
{
    auto *row = new TapFrame({}, parent);
    row->setObjectName(QStringLiteral("stockRow"));
    Style::setSurface(row, Style::Surface::Card);
    if (!record)
        return row;
    const auto product = m_productsByPid.value(record->productId.value_or(QString()));
    row->setProperty("stockId", record->stockId.value_or(QString()));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(12, 10, 12, 10);
    h->addWidget(LocationKinds::iconTile(LocationKinds::Glyph::inventory(), AppTheme::primaryColor(), 42, row));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(LocationWidgets::text(product ? product->nom.value_or(QString()) : QString(), TextLook{Style::Tone::Text, 0, Style::Weight::Bold}, row));
    texts->addWidget(LocationWidgets::text(QStringLiteral("Code: ") + (product ? product->upcean.value_or(QString()) : QString()),
                               TextLook{Style::Tone::Secondary, 12}, row));
    // What the shop holds of it that no location holds yet, as its card says.
    if (product) {
        // Through the boxes' indexes of the product: a row never walks every record.
        const QString pid = product->pid.value_or(QString());
        // What the shop holds of the product minus what its records place over all locations, not
        // just this one. With 12 in stock and records of 7 and 2, 3 are left to place and the line
        // appears; at 12 placed, or more, the difference is not above the epsilon and the line is
        // left out.
        double placed = 0;
        for (const double held : LocationLedger::recordsOf(pid))
            placed += held;
        const double toPlace = StockService::instance().getCurrentStock(pid) - placed;
        if (toPlace > StockPlacement::epsilon) {
            auto *left = LocationWidgets::text(QStringLiteral("À placer: ") + LocationWidgets::realText(toPlace),
                                               TextLook{Style::Tone::Secondary, 12}, row);
            left->setObjectName(QStringLiteral("stockToPlace"));
            texts->addWidget(left);
        }
    }
    texts->addWidget(LocationWidgets::text(QStringLiteral("Dernière mise à jour: ") + shownDate(record->lastUpdated),
                               TextLook{Style::Tone::Hint, 11}, row));
    h->addLayout(texts, 1);
    // White on it: the deep shade, where white reads.
    auto *quantity = LocationWidgets::badge(LocationWidgets::realText(record->quantity.value_or(0.0)), AppTheme::hue(Hue::Orange, 900),
                                            row, true);
    quantity->setObjectName(QStringLiteral("stockQuantity"));
    h->addWidget(quantity);
    // Set last, so a row without a record has no tap. A row whose product is unknown can still be
    // tapped, but showProductActionDialog() then returns at once.
    row->setOnTap([this, product, record] { showProductActionDialog(product, record); });
    return row;
}

// Works like the stock list, but its rows differ in height, so each height is asked for by index.
// An index without a movement gets 40, the same floor that measured rows have.
QWidget *LocationDetailPage::buildMovementsList()
{
    if (m_movements.isEmpty())
        return centredEmpty(LocationKinds::Glyph::swap(), QStringLiteral("Aucun mouvement"),
                            QStringLiteral("Les transferts internes apparaîtront ici"), QStringLiteral("emptyMovements"), m_body);
    auto *list = new VirtualCardGrid([this](int index, QWidget *parent) { return movementRow(m_movements.value(index), parent); }, m_body);
    list->setObjectName(QStringLiteral("movementsList"));
    Style::setSurface(list, Style::Surface::Page);
    list->setShape(1, 10, 1.0, 0, 16);
    list->setItemHeights([this](int index) {
        const auto m = m_movements.value(index);
        return m ? movementHeight(m) : 40;
    });
    list->setCount(int(m_movements.size()));
    return list;
}

// Gives the height of a row from two cached measures, one for rows with notes and one for rows
// without; 0 means not measured yet. The condition on the notes must stay the same as in
// movementRow(), and a new optional line there would need its own measure here.
int LocationDetailPage::movementHeight(const std::shared_ptr<StockMovement> &movement)
{
    // A row with notes has one line more: one measured row of each kind gives every height.
    const bool notes = movement->notes && !movement->notes->isEmpty();
    int &height = notes ? m_rowHeightWithNotes : m_rowHeightWithoutNotes;
    if (height == 0)
        height = std::max(40, VirtualCardGrid::measuredHeight(movementRow(movement, nullptr)));
    return height;
}

// Describes a transfer as seen from this location: the arrow, colour, badge and "Vers" or "Depuis"
// all come from `outgoing`. For 4 units from A to B, the page of A shows a red "Sortie" with
// "Vers: B", and the page of B a green "Entrée" with "Depuis: A".
QWidget *LocationDetailPage::movementRow(const std::shared_ptr<StockMovement> &m, QWidget *parent)
{
    auto *row = new QFrame(parent);
    row->setObjectName(QStringLiteral("movementRow"));
    Style::setSurface(row, Style::Surface::Card);
    if (!m)
        return row;
    const QString id = m_location->locationId.value_or(QString());
    // The subset lets in only transfers with this location at one end, so whatever does not leave
    // from here arrives here. A transfer with this location at both ends counts as outgoing.
    const bool outgoing = m->fromLocationId.value_or(QString()) == id;
    const QString otherId = outgoing ? m->toLocationId.value_or(QString()) : m->fromLocationId.value_or(QString());
    const QString otherName = m_locationNames.contains(otherId) ? m_locationNames.value(otherId) : QStringLiteral("Emplacement inconnu");
    const auto product = m_productsByPid.value(m->productId.value_or(QString()));
    const QColor colour = outgoing ? red : detailGreen;
    row->setProperty("direction", outgoing ? QStringLiteral("Sortie") : QStringLiteral("Entrée"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(12, 10, 12, 10);
    h->addWidget(LocationKinds::iconTile(outgoing ? LocationKinds::Glyph::up() : LocationKinds::Glyph::down(), colour, 42, row), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = LocationWidgets::text(product ? product->nom.value_or(QString()) : QStringLiteral("Produit inconnu"), TextLook{Style::Tone::Text, 0, Style::Weight::Bold}, row);
    title->setObjectName(QStringLiteral("movementProduct"));
    texts->addWidget(title);
    auto *route = LocationWidgets::text((outgoing ? QStringLiteral("Vers: ") : QStringLiteral("Depuis: ")) + otherName, TextLook{Style::Tone::Secondary, 12}, row);
    route->setObjectName(QStringLiteral("movementRoute"));
    texts->addWidget(route);
    // The sign is dropped because the direction is already told by the badge and the arrow; a
    // quantity stored as -4 reads as 4.
    const QString quantity = LocationWidgets::realText(std::fabs(m->quantity.value_or(0.0)));
    texts->addWidget(LocationWidgets::text(QStringLiteral("Quantité: ") + quantity + QStringLiteral(" unités"), TextLook{Style::Tone::Secondary, 12}, row));
    if (m->notes && !m->notes->isEmpty())
        texts->addWidget(LocationWidgets::text(*m->notes, TextLook{Style::Tone::Secondary, 12}, row));
    texts->addWidget(LocationWidgets::text(shownDate(m->date), TextLook{Style::Tone::Hint, 11}, row));
    h->addLayout(texts, 1);
    auto *side = new QVBoxLayout;
    side->addWidget(LocationWidgets::badge(outgoing ? QStringLiteral("Sortie") : QStringLiteral("Entrée"), colour, row), 0, Qt::AlignRight);
    side->addWidget(LocationWidgets::badge(quantity, colour, row, true), 0, Qt::AlignRight);
    side->addStretch(1);
    h->addLayout(side);
    return row;
}

// Called through LocationSale's busyChanged signal. The geometry is set again before showing, and
// raise() puts the overlay above its sibling widgets so that it covers the header, the tabs and
// the list and takes the clicks meant for them.
void LocationDetailPage::showBusy(bool busy)
{
    m_overlay->setGeometry(rect());
    m_overlay->setVisible(busy);
    if (busy)
        m_overlay->raise();
}

// No layout manages the overlay, so it must be stretched here, or it would keep its old size when
// the window grows during a sale.
void LocationDetailPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_overlay->setGeometry(rect());
}

// The form works on the page's own Location object. The reload afterwards rebuilds the header's
// key from that object, so a changed name, type, address or description is drawn, and unchanged
// ones cost nothing.
void LocationDetailPage::showEditLocationDialog()
{
    LocationForm::openEdit(this, m_location, StillShown::guard(this, [this] { loadData(); }));
}

// Reloads when the transfer page is closed, whether or not a transfer was made, as loadData()
// finds out by itself if anything changed. Outside a Navigator there is nowhere to push the page,
// so nothing happens.
void LocationDetailPage::openInternalTransfer()
{
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    PageRoute *route = nav->push(new InternalTransferPage(m_location));
    connect(route, &PageRoute::popped, this, [this] { loadData(); });
}

// Offers what can be done with a tapped product: move it back to the default location, or sell it.
// The choices close this dialog first and then call back into the page, so that the next dialog
// does not open on top of this one.
void LocationDetailPage::showProductActionDialog(const std::shared_ptr<AllProduct> &product,
                                                 const std::shared_ptr<ProductLocationStock> &record)
{
    if (!product || !record)
        return;
    const std::shared_ptr<Location> defaultLocation = LocationStock::getDefaultLocation();
    // Two unset ids compare equal, and the page then counts as the default location. The move back
    // is offered only when a default location exists and is another one, since moving stock onto
    // its own location would make no sense.
    const bool isDefault = defaultLocation && defaultLocation->locationId == m_location->locationId;

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("productActionDialog"));
    content->setMaximumWidth(400);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(18, 16, 18, 18);
    v->setSpacing(12);
    auto *head = new QHBoxLayout;
    head->addWidget(LocationKinds::iconTile(LocationKinds::Glyph::inventory(), AppTheme::primaryColor(), 44, content));
    auto *texts = new QVBoxLayout;
    auto *name = LocationWidgets::text(product->nom.value_or(QString()), TextLook{Style::Tone::Text, 16, Style::Weight::Bold}, content);
    name->setWordWrap(true);
    texts->addWidget(name);
    texts->addWidget(LocationWidgets::text(QStringLiteral("Stock: ") + LocationWidgets::realText(record->quantity.value_or(0.0)), TextLook{Style::Tone::Secondary}, content));
    head->addLayout(texts, 1);
    auto *close = new QPushButton(LocationKinds::Glyph::close(), content);
    close->setObjectName(QStringLiteral("actionClose"));
    close->setFixedSize(32, 32);
    close->setFlat(true);
    Style::setPainted(close, [] {
        Style::Painted look;
        look.fill = AppTheme::color(ColorRole::SurfaceVariant);
        look.radius = 16;
        look.ink = AppTheme::color(ColorRole::Text);
        return look;
    });
    head->addWidget(close, 0, Qt::AlignTop);
    v->addLayout(head);

    ModalDialog *dialog = nullptr;
    // The handlers belong to the dialog's widgets, not to the page. The guarded pointer turns null
    // if the page is destroyed, and the handlers check it before calling into it.
    QPointer<LocationDetailPage> self(this);
    if (defaultLocation && !isDefault) {
        auto *move = static_cast<TapFrame *>(actionOption(detailOrange, LocationKinds::Glyph::truck(),
                                                                QStringLiteral("Transférer vers ") + defaultLocation->name.value_or(QString()),
                                                                QStringLiteral("Mouvement vers l'emplacement d'origine"),
                                                                QStringLiteral("moveBackOption"), content));
        v->addWidget(move);
        move->setOnTap([content, self, product, record, defaultLocation] {
            if (ModalLayer *layer = ModalLayer::of(content))
                layer->done();
            if (self)
                self->transferToDefaultLocation(product, record, defaultLocation);
        });
    }
    auto *sell = static_cast<TapFrame *>(actionOption(detailGreen, LocationKinds::Glyph::cart(), QStringLiteral("Créer une vente pour ce produit"),
                                                            QStringLiteral("Vendre"), QStringLiteral("sellOption"), content));
    v->addWidget(sell);
    sell->setOnTap([content, self, product] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
        if (self)
            self->m_sale->showPaymentBottomSheet(product);
    });
    connect(close, &QPushButton::clicked, content, [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    dialog = ModalDialog::open(this, content);
    Q_UNUSED(dialog);
}

// Asks for confirmation, then moves the record's whole quantity to the default location. Nothing
// is written before the answer; the work is done in the handler of the dialog's finished signal,
// after this method has returned.
void LocationDetailPage::transferToDefaultLocation(const std::shared_ptr<AllProduct> &product,
                                                   const std::shared_ptr<ProductLocationStock> &record,
                                                   const std::shared_ptr<Location> &defaultLocation)
{
    // Read once, so the figure shown in the dialog is the one passed to moveStock() on acceptance.
    const double q = record->quantity.value_or(0.0);
    // Written as a negation so that a quantity that is not a number is refused as well, along with
    // zero, negative and unset ones.
    if (!(q > 0)) {
        SnackBars::error(this, QStringLiteral("Stock insuffisant pour effectuer le transfert"));
        return;
    }
    const QString fromName = m_location->name.value_or(QString());
    const QString toName = defaultLocation->name.value_or(QString());

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("moveBackConfirmation"));
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 16);
    v->setSpacing(12);
    auto *header = new QFrame(content);
    header->setObjectName(QStringLiteral("confirmHeader"));
    // Deep enough for its white title to read.
    Style::setGradient(header, AppTheme::hue(Hue::Orange, 800), AppTheme::hue(Hue::Orange, 900), 16);
    auto *hh = new QHBoxLayout(header);
    hh->setContentsMargins(16, 12, 10, 12);
    auto *truck = new QLabel(LocationKinds::Glyph::truck(), header);
    truck->setContentsMargins(4, 4, 4, 4);
    Style::setVeil(truck, 0.15, 8);
    Style::setFont(truck, 18);
    hh->addWidget(truck);
    hh->addWidget(LocationWidgets::text(QStringLiteral("Confirmer le transfert"), TextLook{Style::Tone::OnPrimary, 17, Style::Weight::Bold}, header), 1);
    auto *close = LocationWidgets::appBarAction(LocationKinds::Glyph::close(), QStringLiteral("Fermer"), QStringLiteral("confirmClose"), header);
    hh->addWidget(close);
    v->addWidget(header);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 0, 16, 0);
    body->setSpacing(10);
    auto *productCard = LocationWidgets::card(QStringLiteral("confirmProduct"), content);
    auto *pc = new QHBoxLayout(productCard);
    pc->addWidget(LocationKinds::iconTile(LocationKinds::Glyph::inventory(), AppTheme::primaryColor(), 40, productCard));
    auto *pt = new QVBoxLayout;
    auto *pn = LocationWidgets::text(product->nom.value_or(QString()), TextLook{Style::Tone::Text, 0, Style::Weight::Bold}, productCard);
    pn->setWordWrap(true);
    pt->addWidget(pn);
    pt->addWidget(LocationWidgets::text(QStringLiteral("Code: ") + product->upcean.value_or(QString()), TextLook{Style::Tone::Secondary, 12}, productCard));
    pc->addLayout(pt, 1);
    body->addWidget(productCard);
    auto *quantityCard = LocationWidgets::card(QStringLiteral("confirmQuantity"), content, detailOrange);
    auto *qc = new QVBoxLayout(quantityCard);
    qc->addWidget(LocationWidgets::text(QStringLiteral("#  Quantité à transférer"), TextLook{Style::Tone::Warning}, quantityCard));
    auto *qv = LocationWidgets::text(LocationWidgets::realText(q) + QStringLiteral(" unité(s)"), TextLook{Style::Tone::Warning, 24, Style::Weight::Bold}, quantityCard);
    qv->setObjectName(QStringLiteral("confirmQuantityValue"));
    qc->addWidget(qv);
    body->addWidget(quantityCard);
    auto *routeRow = new QHBoxLayout;
    // Builds one end of the route; it is used for both so that origin and destination differ only
    // in heading, arrow and colour. The name wraps, as the two cards share the width of the
    // dialog.
    auto side = [&](const QString &head, const QString &glyph, const QString &name, const QColor &colour) {
        auto *card = LocationWidgets::card(QStringLiteral("routeCard"), content, colour);
        auto *cv = new QVBoxLayout(card);
        cv->addWidget(LocationWidgets::colouredText(glyph + QStringLiteral(" ") + head, colour, card, 0, Style::Weight::Bold));
        auto *n = LocationWidgets::text(name, TextLook{Style::Tone::Text}, card);
        n->setWordWrap(true);
        cv->addWidget(n);
        return card;
    };
    routeRow->addWidget(side(QStringLiteral("Depuis"), LocationKinds::Glyph::up(), fromName, red), 1);
    routeRow->addWidget(LocationWidgets::text(LocationKinds::Glyph::arrowRight(), TextLook{Style::Tone::Warning, 18}, content));
    routeRow->addWidget(side(QStringLiteral("Vers"), LocationKinds::Glyph::down(), toName, detailGreen), 1);
    body->addLayout(routeRow);
    auto *buttons = new QHBoxLayout;
    auto *cancel = LocationWidgets::outlinedButton(QStringLiteral("✕  Annuler"), QStringLiteral("confirmCancel"), content);
    auto *confirm = LocationWidgets::primaryButton(QStringLiteral("✓  Confirmer le transfert"), QStringLiteral("confirmTransfer"), content,
                                                   [] {
                                                       QLinearGradient orange(0, 0, 1, 0);
                                                       orange.setColorAt(0, AppTheme::hue(Hue::Orange, 800));
                                                       orange.setColorAt(1, AppTheme::hue(Hue::Orange, 900));
                                                       return QBrush(orange);
                                                   }());
    buttons->addWidget(cancel, 1);
    buttons->addWidget(confirm, 2);
    body->addLayout(buttons);
    v->addLayout(body);

    // Each button closes the dialog with a yes or no, which arrives as the result of the finished
    // signal. The capture is by value because the handlers run long after this method has
    // returned.
    auto answer = [content](bool yes) {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done(yes);
    };
    connect(close, &QPushButton::clicked, content, [answer] { answer(false); });
    connect(cancel, &QPushButton::clicked, content, [answer] { answer(false); });
    connect(confirm, &QPushButton::clicked, content, [answer] { answer(true); });
    ModalDialog *dialog = ModalDialog::open(this, content);
    if (!dialog)
        return;
    QPointer<LocationDetailPage> self(this);
    // With the page as context, the connection ends with the page. A dialog closed without a
    // result delivers an empty QVariant, which reads as false, so dismissing it counts as a
    // refusal.
    connect(dialog, &ModalLayer::finished, this, [self, product, record, defaultLocation, q, fromName, toName](const QVariant &result) {
        if (!self || !result.toBool())
            return;
        const QString pid = product->pid.value_or(QString());
        const QString targetLocationId = defaultLocation->locationId.value_or(QString());
        // The whole quantity moves: the source record goes, and the server is
        // told so; both sides are written and queued together or not at all.
        LocationChanges::MovementNote note;
        // The type is left at its default, an internal transfer, which is what the movements tab
        // filters on, so the move will be listed there. The author is left empty and is filled in
        // by LocationChanges.
        note.reason = QStringLiteral("Transfert vers l'emplacement d'origine");
        note.notes = QStringLiteral("Transfert depuis ") + fromName + QStringLiteral(" vers ") + toName;
        note.bare = true;
        const LocationChanges::StockMove moved = LocationChanges::moveStock(record, targetLocationId, q, true, note);
        // The two failures are told apart in this order because `queued` is also false when the
        // store write itself failed; testing it first would hide the store's own error text. In
        // both cases the records are as they were before, so no reload is needed.
        if (!moved.status.ok()) {
            SnackBars::error(self, QStringLiteral("Erreur lors du transfert: ") + FailureText::forUser(moved.status.errorString()));
            return;
        }
        if (!moved.queued) {
            SnackBars::error(self, OfflineWrite::lostMessage());
            return;
        }

        // The writes have already reached the subsets, so this reload sees them. After moving a
        // record of 4 units, its row is gone, the header counts one product and 4 units less, and
        // the transfer stands in the movements list as outgoing.
        self->loadData();
        // Said once the transfer is on the disk; refused there, the figures
        // are read again as the disk holds them.
        QPointer<LocationDetailPage> page = self;
        WhenKept::then(
            self, [page] { SnackBars::success(page, QStringLiteral("Transfert effectué avec succès")); },
            [page] { page->loadData(); });
    });
}
