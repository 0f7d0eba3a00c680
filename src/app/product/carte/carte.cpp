/*
 * Shows a shop's products as a menu that can be searched and filtered, with a strip of the day's
 * dishes above it. loadProducts reads the product box for the current point of sale into m_loaded;
 * rebuildContent derives m_filtered from it, and the grid asks makeCard for cards by index into
 * that list. Box changes, a closed form and a popped product page all ask for a reload, which a
 * running or very recent load makes it ignore. Stock movements redraw the cards concerned without
 * a reload. Marking a dish of the day changes the record in memory, saves it, queues the change
 * for sending, and puts the old values back when one of these steps fails.
 */
#include "product/carte/carte.h"

#include "common/dazoz_format.h"
#include "common/session/session.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/payment_records.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "product/addcarte/my_bottom_sheet_card.h"
#include "product/carte/carte_share_page.h"
#include "product/detail/product.h"
#include "services/offline_write.h"
#include "services/sale/point_de_vente_scope.h"
#include "services/stock/stock_service.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/forms/when_kept.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/painted.h"
#include "ui/pictures/product_image.h"
#include "ui/search_debounce.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/style.h"
#include "ui/tap_frame.h"
#include "ui/tint.h"
#include "ui/virtual_card_grid.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <tuple>

namespace {

// Both delays are plain variables, not constants, because setDebounceForTesting changes them. The
// first is the least time between the starts of two loads; the second is how old the last load
// must be before a change in the product box starts another.
int carteLoadDebounceMs = 500;
int carteBoxDebounceMs = 2000;
// Caps the log lines that name a left-out product during one load. With 35 excluded products, 20
// are named and a last line counts the other 15.
constexpr int kCarteDroppedLogLimit = 20;

// Makes one coloured label for a card. The Maximum size policy keeps it at the size of its text,
// so a layout cannot stretch it across the card.
QLabel *carteBadge(const QString &text, const QString &name, const QColor &color, QWidget *parent)
{
    auto *badge = new QLabel(text, parent);
    badge->setObjectName(name);
    Style::setMark(badge, color, 8);
    badge->setContentsMargins(6, 2, 6, 2);
    Style::setFont(badge, 11, Style::Weight::Bold);
    badge->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    return badge;
}

// A filter chip: filled with the brand colour when chosen.
void carteChipLook(QPushButton *chip, bool selected)
{
    Style::setButton(chip, selected ? Style::Button::Primary : Style::Button::Subtle);
    Style::setCorners(chip, 14);
}

} // namespace

// The values are shared by the whole program, so a call affects each Carte that exists, not one
// page.
void Carte::setDebounceForTesting(int loadMs, int boxChangeMs)
{
    carteLoadDebounceMs = loadMs;
    carteBoxDebounceMs = boxChangeMs;
}

// Chooses the columns from the width of the whole page, before margins and the content limit are
// taken off: 599 gives 1, 600 gives 2, 1100 gives 3 and 1400 gives 4. applyWidthClass uses the
// same steps, so a threshold changed here must be changed there too.
int Carte::gridCrossAxisCount(int width)
{
    if (width >= 1400)
        return 4;
    if (width >= 1024)
        return 3;
    if (width >= 600)
        return 2;
    return 1;
}

// Returns 0 for "no limit", which applyWidthClass turns into QWIDGETSIZE_MAX. A page 1300 wide
// keeps its content to 1200, while one 900 wide uses the full width.
int Carte::maxContentWidth(int width)
{
    if (width >= 1400)
        return 1400;
    if (width >= 1024)
        return 1200;
    return 0;
}

// buildChrome must come first: the loads and signals set up below end in rebuild methods that use
// its widgets without checking for null. The connections are kept in m_boxConnections for the
// destructor.
Carte::Carte(bool isRootTab, QWidget *parent)
    : QWidget(parent)
    , m_isRootTab(isRootTab)
{
    setObjectName(QStringLiteral("Carte"));
    buildChrome();

    // When the product box cannot be opened the page still works, but it does not follow changes
    // made to the box.
    if (auto box = Boxes::getProducts(); box.ok() && box.value().box()) {
        m_boxConnections << connect(box.value().box(), &Box::changed, this, [this] {
            if (!StillShown::isShown(this) || m_loading)
                return;
            // A change is acted on when nothing has been loaded yet or the last load began more
            // than 2000 ms ago. One that comes sooner is dropped, not postponed, so a burst of
            // writes does not reload the page for each record.
            if (!m_lastLoad.isValid() || m_lastLoad.elapsed() > carteBoxDebounceMs)
                loadProducts();
        });
    }
    // The stock service keeps the figures true from the stock boxes; only
    // the cards of the product that moved are drawn again.
    m_boxConnections << connect(&StockService::instance(), &StockService::stockChanged, this, &Carte::onStockChanged);
    // Runs once control is back in the event loop, after the constructor has returned. buildChrome
    // has already queued a load as well, since the list is still empty; the later of the two is
    // ignored when it comes within the debounce delay.
    QTimer::singleShot(0, this, [this] { loadProducts(); });
}

// Cuts the links before Carte's own fields are destroyed. Left to Qt, they would last until the
// QObject base is destroyed, after those fields are gone. std::as_const keeps the loop from
// detaching the list.
Carte::~Carte()
{
    for (const QMetaObject::Connection &c : std::as_const(m_boxConnections))
        disconnect(c);
}

int Carte::sideMargin() const
{
    return isDesktop() ? 32 : (isMobile() ? 16 : 24);
}

// Answers 1 as long as the grid has not been built.
int Carte::columns() const
{
    return m_items ? m_items->columns() : 1;
}

bool Carte::showsList() const
{
    return m_showsList;
}

// Builds the widgets that live as long as the page: top bar, search row, and the empty frames of
// the strip and the filters, which their rebuild methods fill again and again. It runs once, from
// the constructor.
void Carte::buildChrome()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    Style::setSurface(this, Style::Surface::Page);

    auto *bar = new TintFrame(this);
    bar->setFill(ColorRole::Surface);
    bar->setRadius(0);
    bar->setObjectName(QStringLiteral("carteTopBar"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 8, 12, 8);
    m_back = new QPushButton(QStringLiteral("←"), bar);
    m_back->setObjectName(QStringLiteral("carteBack"));
    Style::setButton(m_back, Style::Button::Text);
    // A page shown outside a navigator has nothing to go back to, hence the null check.
    connect(m_back, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = Navigator::enclosing(this))
            nav->pop();
    });
    m_title = new QLabel(QStringLiteral("Carte"), bar);
    m_title->setObjectName(QStringLiteral("carteTitle"));
    Style::setTone(m_title, Style::Tone::Accent);
    m_countPill = new QLabel(bar);
    m_countPill->setObjectName(QStringLiteral("carteCount"));
    // The colours are read inside the function, so each call gives those in force at that moment
    // rather than those of the time the page was built.
    Style::setPainted(m_countPill, [] {
        Style::Painted look;
        look.fill = AppTheme::withAlpha(AppTheme::color(ColorRole::Primary), 0.85);
        look.radius = 12;
        look.ink = AppTheme::color(ColorRole::OnPrimary);
        return look;
    });
    m_countPill->setContentsMargins(10, 4, 10, 4);
    auto *share = new QPushButton(QStringLiteral("⇪"), bar);
    share->setObjectName(QStringLiteral("carteShare"));
    share->setToolTip(QStringLiteral("Partager la carte"));
    Style::setButton(share, Style::Button::Text);
    connect(share, &QPushButton::clicked, this, &Carte::openSharePage);
    barLayout->addWidget(m_back);
    barLayout->addWidget(m_title);
    barLayout->addStretch();
    barLayout->addWidget(m_countPill);
    barLayout->addWidget(share);
    outer->addWidget(bar);

    // The body has the stretch factor and takes the whole width until it reaches the maximum set
    // by applyWidthClass. What is left then goes to the empty stretches on both sides, which keeps
    // the body centred.
    auto *centre = new QHBoxLayout;
    centre->setContentsMargins(0, 0, 0, 0);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("carteBody"));
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setSpacing(0);
    centre->addStretch(0);
    centre->addWidget(m_body, 1);
    centre->addStretch(0);
    outer->addLayout(centre, 1);

    auto *searchRow = new QHBoxLayout;
    m_search = new QLineEdit(m_body);
    m_search->setObjectName(QStringLiteral("carteSearch"));
    m_search->setPlaceholderText(QStringLiteral("Rechercher un produit..."));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumHeight(44);
    // Typing filters the list already in memory and redraws the items. The strip and the chips are
    // left alone, and the box is not read again unless m_loaded is empty.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_filter.query = text;
        rebuildContent();
    });
    m_add = new QPushButton(QStringLiteral("+"), m_body);
    m_add->setObjectName(QStringLiteral("carteAddButton"));
    Style::setButton(m_add, Style::Button::Brand);
    Style::setCorners(m_add, 12);
    Style::setFont(m_add, 22);
    connect(m_add, &QPushButton::clicked, this, &Carte::openItemForm);
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(m_add);
    searchRow->addStretch();

    m_bodyLayout->addSpacing(16);
    m_bodyLayout->addLayout(searchRow);
    m_bodyLayout->addSpacing(12);
    m_strip = new QWidget(m_body);
    m_strip->setObjectName(QStringLiteral("platsDuJourStrip"));
    // The layout installs itself on the strip, which owns it. rebuildStrip relies on it being
    // there and empties it without replacing it.
    new QVBoxLayout(m_strip);
    m_strip->layout()->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->addWidget(m_strip);
    m_bodyLayout->addSpacing(12);
    auto *filters = new TintFrame(m_body);
    filters->setFill(ColorRole::Surface);
    filters->setObjectName(QStringLiteral("carteFilters"));
    filters->setRadius(12);
    m_filters = filters;
    new QHBoxLayout(m_filters);
    m_bodyLayout->addWidget(m_filters);
    m_bodyLayout->addSpacing(16);

    m_contentStack = new QStackedWidget(m_body);
    m_empty = new QWidget(m_contentStack);
    m_empty->setObjectName(QStringLiteral("carteEmpty"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->addStretch();
    for (const auto &[text, tone, size, weight] :
         {std::tuple{QStringLiteral("▣"), Style::Tone::Hint, 48, Style::Weight::Normal},
          std::tuple{QStringLiteral("Aucun produit"), Style::Tone::Secondary, 18, Style::Weight::Bold},
          std::tuple{QStringLiteral("Ajoutez votre premier produit"), Style::Tone::Hint, 14, Style::Weight::Normal}}) {
        auto *label = Style::label(text, tone, size, weight, m_empty);
        label->setAlignment(Qt::AlignCenter);
        emptyLayout->addWidget(label);
    }
    m_emptyAdd = new QPushButton(QStringLiteral("Ajouter un produit"), m_empty);
    m_emptyAdd->setObjectName(QStringLiteral("carteEmptyAdd"));
    Style::setButton(m_emptyAdd, Style::Button::Primary);
    connect(m_emptyAdd, &QPushButton::clicked, this, &Carte::openItemForm);
    emptyLayout->addWidget(m_emptyAdd, 0, Qt::AlignCenter);
    emptyLayout->addStretch();
    // Cards are made on request from an index into m_filtered, and at() demands a valid one. The
    // count given to the grid must therefore match that list whenever it changes, as
    // rebuildContent does.
    m_items = new VirtualCardGrid(
        [this](int index, QWidget *parent) { return makeCard(m_filtered.at(index), isMobile(), parent); }, m_contentStack);
    m_items->setObjectName(QStringLiteral("carteItems"));
    m_contentStack->addWidget(m_empty);
    m_contentStack->addWidget(m_items);
    m_bodyLayout->addWidget(m_contentStack, 1);
    // The width comes first so that the shape of the grid is set before rebuild gives it a count.
    applyWidthClass();
    rebuild();
}

// Builds one product as a wide row (list) or as a tile with a large picture. Both forms use the
// same name, badges and picture, made once at the top; only their arrangement and the length of
// the kind badge differ. The click handler holds its own copy of the product pointer, so it does
// not depend on m_filtered staying the same.
QWidget *Carte::makeCard(const CarteItems::ProductPtr &product, bool list, QWidget *parent)
{
    DazozFormat format;
    const QString price = format(product->prix.value_or(QString())) + QStringLiteral(" F");
    const bool service = product->tpd.value_or(QString()) == QLatin1String("Service");
    const bool plat = CarteItems::isPlatDuJour(*product, CarteItems::todayStr());
    auto *card = new Card(parent, Style::Surface::PlainCard, [this, product] { openProduct(product); });
    card->setObjectName(list ? QStringLiteral("carteRow") : QStringLiteral("carteCard"));
    card->setProperty("pid", product->pid.value_or(QString()));
    auto *name = Style::label(CarteItems::displayName(*product), Style::Tone::Text, 14, Style::Weight::Bold, card);
    name->setObjectName(QStringLiteral("carteItemName"));
    auto *quantity = carteBadge(QStringLiteral("▣ ") + displayQuantity(*product), QStringLiteral("carteItemQuantity"),
                                AppTheme::hue(Hue::Amber, 700), card);
    auto *priceBadge = carteBadge(price, QStringLiteral("carteItemPrice"), AppTheme::primaryColor(), card);
    QLabel *kind = carteBadge(list ? (service ? QStringLiteral("S") : QStringLiteral("P"))
                                   : (service ? QStringLiteral("Service") : QStringLiteral("Produit")),
                              QStringLiteral("carteItemKind"),
                              service ? AppTheme::hue(Hue::Blue, 700) : AppTheme::hue(Hue::Orange, 700), card);
    QLabel *platBadge = plat ? carteBadge(QStringLiteral("★ Plat du jour"), QStringLiteral("carteItemPlatDuJour"),
                                          AppTheme::hue(Hue::Red, 700), card)
                             : nullptr;
    // Used by the tile form, which joins the filled parts as "marque - modele" on one line. The
    // row form below puts each on its own line, modele first.
    QStringList brand;
    for (const std::optional<QString> &part : {product->marque, product->modele})
        if (part && !part->isEmpty())
            brand << *part;
    auto *image = ProductImage::forProduct(*product, ImageFit::Cover, card);
    image->setObjectName(QStringLiteral("carteItemImage"));
    if (list) {
        // A radius of half the side makes the picture round: 60 gives 30, and 25 goes with the
        // smaller picture on pages under 360 wide.
        const int side = width() < 360 ? 50 : 60;
        image->setFixedSize(side, side);
        image->setCornerRadius(side / 2.0);
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(12, 8, 12, 8);
        row->addWidget(image);
        auto *column = new QVBoxLayout;
        auto *first = new QHBoxLayout;
        auto *names = new QVBoxLayout;
        for (const std::optional<QString> &part : {product->modele, product->marque}) {
            if (part && !part->isEmpty()) {
                auto *small = Style::label(*part, Style::Tone::Accent, 11, Style::Weight::Normal, card);
                names->addWidget(small);
            }
        }
        names->addWidget(name);
        first->addLayout(names, 1);
        first->addWidget(kind);
        if (platBadge)
            first->addWidget(platBadge);
        auto *second = new QHBoxLayout;
        second->addWidget(quantity);
        second->addStretch();
        second->addWidget(priceBadge);
        column->addLayout(first);
        column->addLayout(second);
        row->addLayout(column, 1);
    } else {
        // The picture fills the three columns of the first row, and the badges are placed in cells
        // of that same row, so they overlap it. The picture row and the text row share the height
        // 3 to 2.
        auto *grid = new QGridLayout(card);
        grid->setContentsMargins(0, 0, 0, 8);
        grid->addWidget(image, 0, 0, 1, 3);
        grid->addWidget(quantity, 0, 0, Qt::AlignTop | Qt::AlignLeft);
        grid->addWidget(kind, 0, 2, Qt::AlignTop | Qt::AlignRight);
        if (platBadge)
            grid->addWidget(platBadge, 0, 2, Qt::AlignBottom | Qt::AlignRight);
        grid->setRowStretch(0, 3);
        auto *text = new QVBoxLayout;
        text->setContentsMargins(10, 4, 10, 0);
        if (!brand.isEmpty()) {
            auto *brandLabel = Style::label(brand.join(QStringLiteral(" - ")), Style::Tone::Secondary, 11,
                                            Style::Weight::Normal, card);
            text->addWidget(brandLabel);
        }
        name->setWordWrap(true);
        // Room for two lines of the name and 2 pixels to spare: with a line spacing of 17 that is
        // 36. A longer name is cut there instead of squeezing the picture, so the font must be set
        // before this line.
        name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 2);
        text->addWidget(name);
        text->addWidget(priceBadge, 0, Qt::AlignLeft);
        grid->addLayout(text, 1, 0, 1, 3);
        grid->setRowStretch(1, 2);
        // Over the picture, which was made after them.
        for (QWidget *badge : {static_cast<QWidget *>(quantity), static_cast<QWidget *>(kind), static_cast<QWidget *>(platBadge)})
            if (badge)
                badge->raise();
    }
    return card;
}

// Adapts the page to its width at each resize. Margins, sizes and the grid's shape are set every
// time; the strip and the filters, costlier to rebuild, are redone only when the width moves into
// another class. From 1100 to 1300 the class stays 2, from 1000 to 1100 it goes from 1 to 2.
void Carte::applyWidthClass()
{
    const int w = width();
    const int cls = w >= 1400 ? 3 : (w >= 1024 ? 2 : (w >= 600 ? 1 : 0));
    const bool desktop = isDesktop();
    // The arrow needs a page below this one in the navigator. As a root tab the page never shows
    // it.
    m_back->setVisible(!m_isRootTab && Navigator::enclosing(this) && Navigator::enclosing(this)->canPop());
    Style::setFont(m_title, desktop ? 24 : 20, Style::Weight::Bold);
    m_countPill->setVisible(desktop);
    const int max = maxContentWidth(w);
    // The limit has to be lifted explicitly: a page that shrinks from 1500 to 900 would otherwise
    // keep the 1400 set earlier.
    m_body->setMaximumWidth(max > 0 ? max : QWIDGETSIZE_MAX);
    const int margin = sideMargin();
    m_bodyLayout->setContentsMargins(margin, 0, margin, 0);
    const int addSide = desktop ? 56 : 50;
    m_add->setFixedSize(addSide, addSide);
    m_search->setMaximumWidth(desktop ? 500 : QWIDGETSIZE_MAX);
    m_emptyAdd->setVisible(desktop);
    // Under 600 the products are rows in one column with a given height, 88, or 76 on pages under
    // 360. From 600 up they are tiles, for which that height is 0.
    const bool list = w < 600;
    const bool listChanged = list != m_showsList;
    m_showsList = list;
    m_items->setShape(list ? 1 : gridCrossAxisCount(w), list ? 8 : (desktop ? 20 : 16), desktop ? 1.15 : 1.1,
                      list ? (w < 360 ? 76 : 88) : 0, list ? 0 : 4);
    // The rows and the tiles are different widgets, so a switch between them gives the grid its
    // count again, although the number of products has not changed.
    if (listChanged)
        m_items->setCount(int(m_filtered.size()));
    if (cls != m_widthClass) {
        m_widthClass = cls;
        rebuildStrip();
        rebuildFilters();
    }
}

void Carte::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidthClass();
}

// Redraws the three parts that depend on the products, from m_loaded and m_filter, without reading
// the box.
void Carte::rebuild()
{
    rebuildStrip();
    rebuildFilters();
    rebuildContent();
}

// Recomputes m_filtered and brings the count pill, the visible page and the grid into line with
// it. Code that changes m_loaded or m_filter must come through here, or the grid's indexes refer
// to an outdated list.
void Carte::rebuildContent()
{
    m_filtered = CarteItems::filtered(m_loaded, m_filter);
    const int n = int(m_filtered.size());
    m_countPill->setText(QString::number(n) + CarteItems::countLabel(n));
    // The empty page appears when the shop has no product and also when the search or the filters
    // match none.
    m_contentStack->setCurrentWidget(m_filtered.isEmpty() ? m_empty : static_cast<QWidget *>(m_items));
    m_items->setCount(n);
    // With nothing loaded, a load is tried again from the event loop, and m_loadScheduled allows
    // one such attempt at a time. A load that again finds nothing comes back here through rebuild
    // and queues another; the debounce in loadProducts ignores that one without a rebuild, which
    // ends the cycle.
    if (m_loaded.isEmpty() && !m_loadScheduled) {
        m_loadScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_loadScheduled = false;
            loadProducts();
        });
    }
}

// Empties the row and builds the chips afresh from m_filter, so a chip's look follows the filter
// and not its own checked state.
void Carte::rebuildFilters()
{
    QLayout *row = m_filters->layout();
    // takeAt hands over the layout item, which must be deleted here; a stretch has no widget. The
    // widgets go through deleteLater because this method also runs inside the click of one of
    // these chips, and deleting the sender at once would destroy it during its own signal.
    while (QLayoutItem *item = row->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    auto chip = [this, row](const QString &label, const QString &name, bool selected, std::function<void()> tap) {
        auto *button = new QPushButton(label, m_filters);
        button->setObjectName(name);
        button->setCheckable(true);
        button->setChecked(selected);
        carteChipLook(button, selected);
        connect(button, &QPushButton::clicked, this, [tap] { tap(); });
        row->addWidget(button);
        return button;
    };
    auto *icon = new QLabel(QStringLiteral("⚙"), m_filters);
    row->addWidget(icon);
    chip(QStringLiteral("Tous"), QStringLiteral("carteKindTous"), m_filter.kind == QLatin1String("tous"),
         [this] { setKindFilter(QStringLiteral("tous")); });
    for (const QString &kind : {QStringLiteral("Service"), QStringLiteral("Produit")})
        chip(kind, QStringLiteral("carteKind") + kind, m_filter.kind == kind, [this, kind] { setKindFilter(kind); });
    // The categories come from all loaded products, not the filtered ones, so the choice stays on
    // offer when another filter hides its products. Without a category, neither the chip nor its
    // divider is shown.
    if (!CarteItems::distinctTypecs(m_loaded).isEmpty()) {
        auto *divider = new QFrame(m_filters);
        divider->setFrameShape(QFrame::VLine);
        row->addWidget(divider);
        const bool all = m_filter.category == QLatin1String("tous");
        // The chip carries the name of the chosen category, or the general word while the value is
        // "tous".
        chip(all ? QStringLiteral("Catégories") : m_filter.category, QStringLiteral("carteCategories"), !all,
             [this] { showCategoriesDialog(); });
    }
    if (m_filter.active()) {
        auto *divider = new QFrame(m_filters);
        divider->setFrameShape(QFrame::VLine);
        row->addWidget(divider);
        auto *clear = new QPushButton(QStringLiteral("Effacer"), m_filters);
        clear->setObjectName(QStringLiteral("carteResetFilters"));
        Style::setButton(clear, Style::Button::Text);
        connect(clear, &QPushButton::clicked, this, &Carte::resetFilters);
        row->addWidget(clear);
    }
    // layout() returns a plain QLayout, which has no addStretch. The cast holds because
    // buildChrome gives this frame a QHBoxLayout, and must change with it.
    static_cast<QHBoxLayout *>(row)->addStretch();
}

// "tous" stands for no restriction. The chips are rebuilt as well as the items, to move the
// highlight and to show or remove the "Effacer" button.
void Carte::setKindFilter(const QString &kind)
{
    m_filter.kind = kind;
    rebuildFilters();
    rebuildContent();
}

void Carte::setCategoryFilter(const QString &category)
{
    m_filter.category = category;
    rebuildFilters();
    rebuildContent();
}

// Resets the kind and the category but keeps the typed search, whose text is still in the search
// field.
void Carte::resetFilters()
{
    m_filter.kind = QStringLiteral("tous");
    m_filter.category = QStringLiteral("tous");
    rebuildFilters();
    rebuildContent();
}

QList<CarteItems::ProductPtr> Carte::platsDuJour() const
{
    return CarteItems::platsDuJour(m_loaded, CarteItems::todayStr());
}

// Builds the strip again from nothing: a header, one tile per dish of the day and a last tile to
// add one. It can run inside the click of a tile's ✕ button, so the old widgets are released with
// deleteLater and outlive that signal.
void Carte::rebuildStrip()
{
    QLayout *layout = m_strip->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    const bool desktop = isDesktop();
    auto *header = new QWidget(m_strip);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(QStringLiteral("☕ Plats du jour"), header);
    Style::setTone(title, Style::Tone::Text);
    Style::setFont(title, desktop ? 16 : 15, Style::Weight::Bold);
    auto *addPill = new QPushButton(QStringLiteral("+ Ajouter"), header);
    addPill->setObjectName(QStringLiteral("platDuJourAdd"));
    Style::setButton(addPill, Style::Button::Primary);
    Style::setCorners(addPill, 12);
    connect(addPill, &QPushButton::clicked, this, &Carte::showAddPlatDuJourDialog);
    headerRow->addWidget(title);
    headerRow->addStretch();
    headerRow->addWidget(addPill);
    layout->addWidget(header);

    auto *scroll = new QScrollArea(m_strip);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(desktop ? 140 : 120);
    scroll->setWidgetResizable(true);
    // Made without a parent: setWidget below hands it to the scroll area, which then owns it.
    auto *tiles = new QWidget;
    auto *tileRow = new QHBoxLayout(tiles);
    tileRow->setContentsMargins(0, 4, 0, 4);
    tileRow->setSpacing(12);
    DazozFormat format;
    // The dishes come from m_loaded, so neither the search nor the filters hide them here.
    for (const CarteItems::ProductPtr &product : platsDuJour()) {
        auto *tile = new Card(tiles, Style::Surface::PlainCard, [this, product] { openProduct(product); });
        tile->setObjectName(QStringLiteral("platDuJourTile"));
        tile->setProperty("pid", product->pid.value_or(QString()));
        tile->setFixedWidth(desktop ? 160 : 130);
        auto *v = new QVBoxLayout(tile);
        v->setContentsMargins(0, 0, 0, 4);
        auto *image = ProductImage::forProduct(*product, ImageFit::Cover, tile);
        v->addWidget(image, 3);
        auto *name = new QLabel(CarteItems::displayName(*product), tile);
        name->setWordWrap(true);
        name->setObjectName(QStringLiteral("platDuJourName"));
        Style::setTone(name, Style::Tone::Text);
        v->addWidget(name, 1);
        auto *price = new QLabel(format(Money::readWholeOr0(product->prix.value_or(QString()), QStringLiteral("[Carte]"))) + QStringLiteral(" F"), tile);
        price->setObjectName(QStringLiteral("platDuJourPrice"));
        Style::setTone(price, Style::Tone::Accent);
        Style::setFont(price, 14, Style::Weight::Bold);
        v->addWidget(price, 1);
        // Belongs to no layout and is placed by hand. Being created after the picture and the
        // labels, it is drawn over them.
        auto *remove = new QPushButton(QStringLiteral("✕"), tile);
        remove->setObjectName(QStringLiteral("platDuJourRemove"));
        remove->setFixedSize(22, 22);
        Style::setButton(remove, Style::Button::Danger);
        Style::setCorners(remove, 11);
        remove->move(tile->width() - 26, 4);
        // The strip is redrawn whatever the result. If the change was refused, togglePlatDuJour
        // has already put the record back and the dish reappears.
        connect(remove, &QPushButton::clicked, this, [this, product] {
            togglePlatDuJour(product);
            if (StillShown::isShown(this))
                rebuild();
        });
        tileRow->addWidget(tile);
    }
    auto *addTile = new QPushButton(QStringLiteral("+\nAjouter"), tiles);
    addTile->setObjectName(QStringLiteral("platDuJourAddTile"));
    addTile->setFixedWidth(desktop ? 100 : 90);
    addTile->setMinimumHeight(desktop ? 120 : 100);
    Style::setButton(addTile, Style::Button::Subtle);
    Style::setCorners(addTile, 12);
    connect(addTile, &QPushButton::clicked, this, &Carte::showAddPlatDuJourDialog);
    tileRow->addWidget(addTile);
    tileRow->addStretch();
    scroll->setWidget(tiles);
    layout->addWidget(scroll);
    // Places the buttons from the fixed tile widths once the tiles are in the scroll area. 160 -
    // 26 = 134 leaves 22 pixels for the button and 4 for the margin at its right; a narrow tile
    // gives 130 - 26 = 104.
    for (QPushButton *remove : tiles->findChildren<QPushButton *>(QStringLiteral("platDuJourRemove")))
        remove->move((desktop ? 160 : 130) - 26, 4);
}

// A service has no stock to follow, so it shows the number in its own record. Other products show
// what the stock service gives for their pid, which lets onStockChanged refresh a card without
// reloading the product.
QString Carte::displayQuantity(const AllProduct &product)
{
    if (product.tpd.value_or(QString()) == QLatin1String("Service"))
        return QString::number(CarteItems::safeParseInt(product.quant.value_or(QString())));
    return CarteItems::quantityText(StockService::instance().getCurrentStock(product.pid.value_or(QString())));
}

// An empty pid means that any product may have moved, so all cards match. Otherwise both sides are
// trimmed before comparing, and " 12 " matches "12". The strip shows no quantity and needs no
// refresh.
void Carte::onStockChanged(const QString &pid)
{
    if (StillShown::isShown(this))
    {
        const QString wanted = pid.trimmed();
        // The predicate holds wanted by reference and must not be kept beyond this call. It also
        // uses the product without a null check, so the indexes it receives must lie inside
        // m_filtered.
        m_items->refresh([this, &wanted](int index) {
            return wanted.isEmpty() || m_filtered.value(index)->pid.value_or(QString()).trimmed() == wanted;
        });
    }
}

// Reads the box, keeps the menu items of the current point of sale and redraws the page. The steps
// are: turn away a call that comes too soon, find the point of sale, filter, log what was left
// out, then replace m_loaded. A failed read leaves the previous list on screen.
void Carte::loadProducts()
{
    if (m_loading) {
        Log::write(QStringLiteral("⚠️ [Carte] _loadProducts déjà en cours, ignoré"));
        return;
    }
    // Counted from the start of the last load. With 500 ms, a request 300 ms after it is dropped
    // and one after 600 ms goes through; nothing is kept for later. The first load passes because
    // the timer is not valid yet.
    if (m_lastLoad.isValid() && m_lastLoad.elapsed() < carteLoadDebounceMs) {
        Log::write(QStringLiteral("⚠️ [Carte] _loadProducts appelé trop rapidement, ignoré (debounce)"));
        return;
    }
    // Started before the box is read, so a load that fails counts for the delay too.
    m_lastLoad.start();
    m_loading = true;
    std::optional<QString> pdv;
    // The token identifies the user, with the uid in its place when there is none. Without either,
    // pdv stays unset and the page loads as if no point of sale were chosen.
    const QString identity = CurrentSession::token()
                                 .value_or(CurrentSession::uid().value_or(QString()));
    if (identity.isEmpty())
        Log::write(QStringLiteral("⚠️ [Carte] _getCurrentPointDeVenteIdAsync: Token/UID manquant"));
    else
        pdv = PointDeVenteScope::getCurrentPointDeVenteId();
    // The open registers are looked up for the log alone: pdv keeps the value the scope gave,
    // whatever is found here.
    if (!identity.isEmpty()) {
        const auto caisses = Boxes::getCaisses().ok() ? Boxes::getCaisses().value().values() : QList<std::shared_ptr<AllCaisse>>();
        QList<std::shared_ptr<AllCaisse>> open;
        for (const auto &c : caisses)
            if (c && c->auteur.value_or(QString()) == identity && AllCaisse::isReellementOuverte(*c, caisses))
                open.append(c);
        Log::write(QStringLiteral("🔍 [Carte] _getCurrentPointDeVenteIdAsync: Nombre total de caisses: ") + QString::number(caisses.size()));
        Log::write(QStringLiteral("🔍 [Carte] _getCurrentPointDeVenteIdAsync: Caisses ouvertes pour cet utilisateur: ") + QString::number(open.size()));
        if (open.isEmpty()) {
            Log::write(QStringLiteral("⚠️ [Carte] _getCurrentPointDeVenteIdAsync: Aucune caisse ouverte trouvée"));
        } else {
            Log::write(QStringLiteral("🔍 [Carte] _getCurrentPointDeVenteIdAsync: Caisse ouverte trouvée - cid: ") + open.first()->cid.value_or(QString()));
            if (!pdv) {
                Log::write(QStringLiteral("⚠️ [Carte] _getCurrentPointDeVenteIdAsync: La caisse ouverte n'a pas de pointDeVenteId défini"));
                // The register's author is the user's token: never printed.
                for (const auto &c : open)
                    Log::write(QStringLiteral("   - cid: %1, auteur: ***, pointDeVenteId: %2")
                                   .arg(c->cid.value_or(QString()), c->pointDeVenteId.value_or(QStringLiteral("null"))));
            }
        }
    }
    Log::write(QStringLiteral("🔍 [Carte] _loadProducts - Point de vente actuel: ") + pdv.value_or(QStringLiteral("null")));

    auto box = Boxes::getProducts();
    if (!box.ok()) {
        Log::write(QStringLiteral("❌ [Carte] Erreur dans _loadProducts: ") + box.errorString());
        // The flag must be cleared on this way out as well, or each later load would be turned
        // away as already running.
        m_loading = false;
        return;
    }
    const QList<CarteItems::ProductPtr> all = box.value().values();
    int excluded = 0;
    // The selection itself is made here, along with the number left out. The loop that follows
    // only counts and explains in the log, and changes nothing in items.
    QList<CarteItems::ProductPtr> items = CarteItems::menuItemsFor(all, pdv, &excluded);
    int menuCount = 0;
    int logged = 0;
    // A point of sale that is set but empty is treated like none.
    const bool withPdv = pdv && !pdv->isEmpty();
    for (const CarteItems::ProductPtr &p : all) {
        if (!p || p->tpd.value_or(QString()) == QLatin1String("Consommable"))
            continue;
        ++menuCount;
        // A shop of thousands of items would flood the log: the first ones only.
        if (logged < kCarteDroppedLogLimit && excluded > 0) {
            const QString own = p->pointDeVenteId.value_or(QString());
            // Repeats the selection rule to tell which products to name. With "A1" chosen, a
            // product at " A1 " stays, and one at "B2" or without a point of sale is left out.
            // With none chosen, only products without one stay.
            const bool keep = withPdv ? (own.trimmed() == pdv->trimmed() && !own.trimmed().isEmpty()) : own.isEmpty();
            if (!keep) {
                ++logged;
                Log::write(withPdv ? QStringLiteral("⚠️ [Carte] %1 (pointDeVenteId=%2, attendu %3) - produit exclu")
                                         .arg(CarteItems::displayName(*p), own, *pdv)
                                   : QStringLiteral("⚠️ [Carte] %1 (pointDeVenteId=%2) mais aucune caisse avec point de vente - produit exclu")
                                         .arg(CarteItems::displayName(*p), own));
            }
        }
    }
    Log::write(QStringLiteral("🔍 [Carte] Total produits (hors consommables): ") + QString::number(menuCount));
    // With 40 menu products and 12 excluded, the line reads "28 sur 40". Consumables are in
    // neither number.
    if (withPdv)
        Log::write(QStringLiteral("✅ [Carte] Produits filtrés par point de vente: %1 sur %2").arg(menuCount - excluded).arg(menuCount));
    else
        Log::write(QStringLiteral("ℹ️ [Carte] Aucun point de vente sélectionné, affichage uniquement des produits sans pointDeVenteId spécifique"));
    if (excluded > logged)
        Log::write(QStringLiteral("ℹ️ [Carte] %1 autres produits exclus").arg(excluded - logged));
    Log::write(QStringLiteral("✅ [Carte] Produits finaux après déduplication: ") + QString::number(items.size()));
    // Until rebuild runs, m_filtered and the cards still show the previous load. The size is
    // logged above because the move empties items.
    m_loaded = std::move(items);
    m_loading = false;
    rebuild();
}

// Marks the product as a dish of today or removes the mark, depending on its present state. True
// means that the change is saved in the box and queued for sending; the disk can still refuse it
// afterwards, which the handler at the end deals with. False means that nothing was changed or
// that the old values are back.
bool Carte::togglePlatDuJour(const CarteItems::ProductPtr &product)
{
    if (!product)
        return false;
    // A record without a key is not held in a box, so it could be neither saved nor named in the
    // queued change.
    if (!product->key()) {
        Log::write(QStringLiteral("❌ [Carte] Plat du jour non enregistré: produit hors de sa box"));
        return false;
    }
    const QString token = CurrentSession::token().value_or(QString());
    const QString today = CarteItems::todayStr();
    const bool mark = !CarteItems::isPlatDuJour(*product, today);
    const QString upid = BusinessId::nextText();
    // The record is changed where the card reads it; what it held comes back
    // when the change can be neither stored nor kept for sending.
    const AllProduct before = *product;
    // Shared way out for a failed save or a failed queue: it logs, restores the record in memory,
    // tells the user and returns false. It captures by reference, so it must stay within this
    // call.
    auto refuse = [this, &product, &before](const QString &error) {
        Log::write(QStringLiteral("❌ [Carte] Plat du jour non enregistré: ") + error);
        *product = before;
        showSnackBar(this, QStringLiteral("Plat du jour non enregistré: ") + error, SnackBar::Kind::Error, 4000);
        return false;
    };
    // The flag and its date change together: marking writes today's date, unmarking removes it.
    product->platDuJour = mark;
    if (mark)
        product->platDuJourDate = today;
    else
        product->platDuJourDate.reset();
    const QString key = product->key()->toString();
    if (const StoreStatus saved = product->save(); !saved.ok())
        return refuse(saved.errorString());
    // The row is built after the record was changed, so it carries the new mark and date. The key
    // names the record both in the change and in the row.
    RecordChange change;
    change.upid = upid;
    change.auteur = token;
    change.keyp = key;
    change.table = QStringLiteral("product");
    change.action = QStringLiteral("update");
    change.data = Json::array({CarteItems::platDuJourRow(key, *product)});
    // Sent by the next push of the queue, like any other queued change.
    if (!OfflineWrite::queue(change)) {
        *product = before;
        // The new values are already in the box at this point, so restoring memory is not enough:
        // the old ones are saved over them. Otherwise this device would keep a mark that is never
        // sent.
        if (const StoreStatus back = product->save(); !back.ok())
            Log::write(QStringLiteral("❌ [Carte] Plat du jour non remis en l'état: ") + back.errorString());
        return refuse(QStringLiteral("la modification n'a pas pu être gardée pour l'envoi au serveur"));
    }
    // Refused by the disk at the end of the turn, the change is taken back:
    // the card shows the dish as it was.
    QPointer<Carte> self(this);
    // The product and its former values are copied into the handler, which runs after this method
    // has returned. It restores the record first and redraws only if the page is still shown; self
    // is null once the page has been destroyed.
    WhenKept::then(this, {}, [self, product, before] {
        *product = before;
        if (StillShown::isShown(self))
            self->rebuild();
    });
    return true;
}

void Carte::openItemForm()
{
    auto *form = new MyBottomSheetCard;
    BottomSheet *sheet = BottomSheet::open(this, form, true, true);
    if (!sheet)
        return;
    // The list is reloaded however the sheet was closed, without asking whether a product was
    // added.
    connect(sheet, &ModalLayer::finished, this, [guard = QPointer<Carte>(this)] {
        if (guard && StillShown::isShown(guard))
            guard->loadProducts();
    });
}

// Opens the product's own page and reloads when it is popped, since the record may have been
// changed there. The navigator and the product are both checked before the new page is created, so
// none is left without an owner.
void Carte::openProduct(const CarteItems::ProductPtr &product)
{
    Navigator *nav = Navigator::of(this);
    if (!nav || !product)
        return;
    auto *route = nav->push(new Product(product));
    connect(route, &PageRoute::popped, this, [guard = QPointer<Carte>(this)] {
        if (guard && StillShown::isShown(guard))
            guard->loadProducts();
    });
}

void Carte::openSharePage()
{
    const QString shopId = CurrentSession::shopId().value_or(QString());
    const QString name = CurrentSession::shopName().value_or(QString());
    if (!StillShown::isShown(this))
        return;
    if (shopId.isEmpty()) {
        showSnackBar(this, QStringLiteral("Impossible de partager : boutique non configurée"), SnackBar::Kind::Warning, 4000);
        return;
    }
    // An empty shop name is passed as no name at all, so the share page can tell the two cases
    // apart from a real one.
    if (Navigator *nav = Navigator::of(this))
        nav->push(new CarteSharePage(shopId, name.isEmpty() ? std::nullopt : std::optional<QString>(name)));
}

// Offers the categories of the loaded products in a dialog. A choice goes to setCategoryFilter,
// which redraws the page, and closes the dialog; "Fermer" closes it and leaves the filter as it
// is.
void Carte::showCategoriesDialog()
{
    const bool desktop = isDesktop();
    const QStringList categories = CarteItems::distinctTypecs(m_loaded);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("carteCategoriesDialog"));
    auto *v = new QVBoxLayout(content);
    auto *title = new QLabel(QStringLiteral("▦ Choisir une catégorie"), content);
    Style::setTone(title, Style::Tone::Text);
    Style::setFont(title, 16, Style::Weight::Bold);
    v->addWidget(title);
    auto *grid = new QGridLayout;
    grid->setSpacing(12);
    const int columnsCount = desktop ? 4 : 2;
    content->setFixedWidth(desktop ? 520 : 340);
    // Each pair is the text shown and the value stored in the filter. They differ only in the
    // first one, where "tous" lifts the restriction.
    QList<std::pair<QString, QString>> tiles{{QStringLiteral("Toutes les catégories"), QStringLiteral("tous")}};
    for (const QString &c : categories)
        tiles.append({c, c});
    QPointer<Carte> guard(this);
    for (int i = 0; i < tiles.size(); ++i) {
        const auto [label, value] = tiles.at(i);
        const bool selected = m_filter.category == value;
        auto *tile = new QPushButton((selected ? QStringLiteral("✔ ") : QStringLiteral("○ ")) + label, content);
        tile->setObjectName(QStringLiteral("carteCategoryTile"));
        tile->setProperty("value", value);
        carteChipLook(tile, selected);
        // The dialog's content is the context, so the link ends with the dialog, and guard covers
        // a page destroyed before it. The filter is set first because done() closes the layer this
        // button belongs to.
        connect(tile, &QPushButton::clicked, content, [guard, content, value] {
            if (guard)
                guard->setCategoryFilter(value);
            if (ModalLayer *layer = ModalLayer::of(content))
                layer->done();
        });
        // Fills the grid row by row: with 4 columns, tile 5 goes to row 1, column 1.
        grid->addWidget(tile, i / columnsCount, i % columnsCount);
    }
    v->addLayout(grid);
    auto *close = new QPushButton(QStringLiteral("Fermer"), content);
    close->setObjectName(QStringLiteral("carteCategoriesClose"));
    Style::setButton(close, Style::Button::Text);
    connect(close, &QPushButton::clicked, content, [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    v->addWidget(close, 0, Qt::AlignRight);
    ModalDialog::open(this, content);
}

// Lets the user search the loaded products that are not dishes of the day and mark one with a
// click. The candidates are fixed when the dialog opens; each search only changes the list of
// indexes in shown, from which the virtual list makes its rows.
void Carte::showAddPlatDuJourDialog()
{
    const bool desktop = isDesktop();
    const QString today = CarteItems::todayStr();
    // Lower-cased once at opening: a keystroke only compares.
    struct Candidate {
        CarteItems::ProductPtr product;
        QString name;
        QString upcean;
    };
    // Held by shared pointer because the row maker and the search function use the list long after
    // this method has returned. The same goes for shown below.
    auto candidates = std::make_shared<QList<Candidate>>();
    for (const CarteItems::ProductPtr &p : m_loaded)
        if (!CarteItems::isPlatDuJour(*p, today))
            candidates->append({p, CarteItems::displayName(*p).toLower(), p->upcean.value_or(QString()).toLower()});

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("platDuJourDialog"));
    auto *v = new QVBoxLayout(content);
    auto *title = new QLabel(QStringLiteral("+ Ajouter un plat du jour"), content);
    Style::setTone(title, Style::Tone::Text);
    Style::setFont(title, 16, Style::Weight::Bold);
    v->addWidget(title);
    auto *searchRow = new QHBoxLayout;
    auto *search = new QLineEdit(content);
    search->setObjectName(QStringLiteral("platDuJourSearch"));
    search->setPlaceholderText(QStringLiteral("Rechercher un produit..."));
    auto *clear = new QPushButton(QStringLiteral("✕"), content);
    clear->setObjectName(QStringLiteral("platDuJourSearchClear"));
    Style::setButton(clear, Style::Button::Text);
    clear->setVisible(false);
    searchRow->addWidget(search, 1);
    searchRow->addWidget(clear);
    v->addLayout(searchRow);
    auto *box = new QFrame(content);
    box->setFrameShape(QFrame::StyledPanel);
    box->setFixedSize(desktop ? 420 : 340, 460);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(1, 1, 1, 1);
    v->addWidget(box);
    auto *close = new QPushButton(QStringLiteral("Fermer"), content);
    close->setObjectName(QStringLiteral("platDuJourClose"));
    Style::setButton(close, Style::Button::Text);
    v->addWidget(close, 0, Qt::AlignRight);

    // The rows on screen only; `shown` holds indexes into the candidates for the query.
    auto shown = std::make_shared<QList<int>>();
    QPointer<Carte> guard(this);
    auto row = [guard, content, candidates, shown](int index, QWidget *parent) -> QWidget * {
        // An index outside shown becomes -1, and a candidate at -1 is an empty one with a null
        // product. Such a row is a blank button without a click handler instead of a read outside
        // the list.
        const CarteItems::ProductPtr p = candidates->value(shown->value(index, -1)).product;
        DazozFormat format;
        auto *button = new QPushButton(p ? CarteItems::displayName(*p) + QStringLiteral("    ")
                                               + format(p->prix.value_or(QString())) + QStringLiteral(" F  +")
                                         : QString(),
                                       parent);
        button->setObjectName(QStringLiteral("platDuJourCandidate"));
        if (!p)
            return button;
        button->setProperty("pid", p->pid.value_or(QString()));
        // Marks the product, closes the dialog, then redraws the page. The guard is tested again
        // before the redraw because closing the layer may have changed what is shown.
        QObject::connect(button, &QPushButton::clicked, content, [guard, content, p] {
            if (guard)
                guard->togglePlatDuJour(p);
            if (ModalLayer *layer = ModalLayer::of(content))
                layer->done();
            if (guard && StillShown::isShown(guard))
                guard->rebuild();
        });
        return button;
    };
    auto *list = new VirtualCardGrid(row, box);
    list->setObjectName(QStringLiteral("platDuJourList"));
    // One sheet for every row, parsed once: their shape only, the colours are the look's.
    list->setStyleSheet(QStringLiteral("QPushButton#platDuJourCandidate{text-align:left;padding:10px;border:none;}"));
    // The spacing comes from the current style, so the rows are set like an ordinary layout. A
    // style may answer -1 for these, hence the max with 0 where the shape is set.
    const int gap = content->style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing);
    const int margin = content->style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    // The first candidate is put in shown for a moment so that a real row can be measured for the
    // height of all of them. With no candidate the blank button is measured instead. The list is
    // cleared afterwards, before fill sets the true content.
    shown->append(0);
    list->setShape(1, std::max(0, gap), 1.0, VirtualCardGrid::measuredHeight(row(0, list->viewport())), std::max(0, margin));
    shown->clear();
    boxLayout->addWidget(list, 1);
    auto *message = new QLabel(box);
    message->setAlignment(Qt::AlignCenter);
    message->setContentsMargins(margin, margin, margin, margin);
    boxLayout->addWidget(message);
    boxLayout->addStretch();

    // Rebuilds shown for the typed text. The lower-cased query may be found anywhere in the name
    // or in upcean, and an empty one keeps all candidates. The message repeats the text as it was
    // typed.
    auto fill = [candidates, shown, list, message, search] {
        const QString typed = search->text();
        const QString query = typed.toLower();
        shown->clear();
        for (qsizetype i = 0; i < candidates->size(); ++i) {
            const Candidate &c = candidates->at(i);
            if (query.isEmpty() || c.name.contains(query) || c.upcean.contains(query))
                shown->append(int(i));
        }
        // Tells apart two empty lists: no product is left to mark, or none matches the search. In
        // both cases the message takes the place of the list.
        if (candidates->isEmpty()) {
            message->setObjectName(QStringLiteral("platDuJourNone"));
            message->setText(QStringLiteral("Tous les produits sont déjà plats du jour."));
        } else {
            message->setObjectName(QStringLiteral("platDuJourNoResult"));
            message->setText(QStringLiteral("Aucun résultat pour \"%1\"").arg(typed));
        }
        message->setVisible(shown->isEmpty());
        list->setVisible(!shown->isEmpty());
        // The former scroll position means nothing for the new results, so each search starts from
        // the top.
        list->verticalScrollBar()->setValue(0);
        list->setCount(int(shown->size()));
    };
    // The first fill is direct, so the dialog opens with its rows in place; later ones go through
    // the debounced search.
    fill();
    // The ✕ button follows each keystroke at once, apart from the debounced search. Pressing it
    // clears the field, which emits textChanged and so hides the button again.
    connect(search, &QLineEdit::textChanged, content, [clear](const QString &text) { clear->setVisible(!text.isEmpty()); });
    SearchDebounce::attach(search, content, fill);
    connect(clear, &QPushButton::clicked, search, &QLineEdit::clear);
    connect(close, &QPushButton::clicked, content, [content] {
        if (ModalLayer *layer = ModalLayer::of(content))
            layer->done();
    });
    ModalDialog::open(this, content);
}
