/*
 * Shows a shop's products as a searchable list of cards with a tab per point of sale, opens the
 * add and edit forms, and records stock entries for a scanned product. The owner hands the
 * products, loading flag and error to the constructor or setInputs; syncFromParent takes them over
 * and refreshView picks one of three stacked views. Products travel as indices: group reads the
 * list once, filter picks from the result, m_shown keeps the picks and buildProductCard turns one
 * into a card. So m_products, m_grouping and m_shown have to be renewed in that order. After a
 * successful form or stock entry, reloadProducts asks the owner for a fresh list instead of
 * changing the local one.
 */
#include "shop/pages/admin/console/shop_stock_page.h"

#include "common/dazoz_format.h"
#include "common/session/session.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "models/product_record.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/stock/stock_service.h"
#include "shop/pages/admin/console/console_widgets.h"
#include "shop/pages/admin/console/shop_product_form.h"
#include "ui/app_theme.h"
#include "ui/card.h"
#include "ui/failure_text.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/platform_adaptive.h"
#include "ui/scanner/barcode_scanner_helper.h"
#include "ui/search_field.h"
#include "ui/snack_bar.h"
#include "ui/still_shown.h"
#include "ui/tap_frame.h"
#include "ui/tint.h"
#include "ui/virtual_card_grid.h"

#include <QCache>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStackedLayout>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

// ------------------------------------------------------------------ rules

namespace ShopCatalogue {

// A row that is no JSON object gives empty text, so the rules below accept malformed rows without
// checking for them first.
QString textOf(const Json &product, const char *member)
{
    return product.is_object() ? JsonText::textOf(product, member) : QString();
}

// An empty result stands for "no point of sale". The first spelling wins as soon as it is present
// and not null, even with empty text: {"pointDeVenteId":"", "point_de_vente_id":"7"} gives empty,
// while a null or missing first member gives "7".
QString pointOfSaleOf(const Json &product)
{
    if (!product.is_object())
        return {};
    const auto pick = [&](const char *member) -> std::optional<QString> {
        const auto found = product.find(member);
        if (found == product.end() || found->is_null())
            return std::nullopt;
        return JsonText::textOf(product, member);
    };
    return pick("pointDeVenteId").value_or(pick("point_de_vente_id").value_or(QString())).trimmed();
}

// One pass over the products; what comes out refers to them by position, so it holds only for this
// very list. Products with points of sale "A", none and "A" give the groups A = [0, 2] and empty =
// [1], and the tabs "Tous (3)" and "A (2)". Lower-casing names and codes here spares filter that
// work at each keystroke.
Grouping group(const std::vector<Json> &products, const QHash<QString, QString> &names)
{
    Grouping out;
    QStringList ids;
    out.lowerNames.reserve(qsizetype(products.size()));
    out.lowerCodes.reserve(qsizetype(products.size()));
    for (int i = 0; i < int(products.size()); ++i) {
        const Json &product = products[size_t(i)];
        out.lowerNames << textOf(product, "nom").toLower();
        out.lowerCodes << textOf(product, "upcean").toLower();
        const QString key = pointOfSaleOf(product);
        auto found = out.groups.find(key);
        if (found == out.groups.end()) {
            found = out.groups.insert(key, {});
            // The empty key gets a group but no tab: products without a point of sale appear only
            // under "Tous".
            if (!key.isEmpty())
                ids << key;
        }
        found->push_back(i);
    }
    // An id that names does not know is shown, and sorted, as itself. With the comparison below
    // capitals come first, so "Zone" stands before "annexe".
    const auto display = [&](const QString &id) { return names.value(id, id); };
    // Plain code-unit order of the shown names, the id breaking ties.
    std::sort(ids.begin(), ids.end(), [&](const QString &a, const QString &b) {
        const int byName = QString::compare(display(a), display(b), Qt::CaseSensitive);
        return byName != 0 ? byName < 0 : a < b;
    });
    // The "Tous" tab goes in first and has the empty id; currentTabId and filter both read an
    // empty id as the whole list.
    out.tabs.push_back({QString(), QStringLiteral("Tous (%1)").arg(products.size())});
    for (const QString &id : ids)
        out.tabs.push_back({id, QStringLiteral("%1 (%2)").arg(display(id)).arg(out.groups.value(id).size())});
    return out;
}

// Returns product indices in list order. productCount has to be the size of the list the grouping
// was built from, because the indices are used directly in lowerCodes and lowerNames. An unknown
// point of sale gives an empty result. The search text is not trimmed: a lone space matches only
// names or codes that contain one.
std::vector<int> filter(const Grouping &grouping, int productCount, const QString &pointOfSaleId,
                        const QString &search)
{
    std::vector<int> base;
    if (pointOfSaleId.isEmpty()) {
        base.resize(size_t(productCount));
        for (int i = 0; i < productCount; ++i)
            base[size_t(i)] = i;
    } else {
        base = grouping.groups.value(pointOfSaleId);
    }
    if (search.isEmpty())
        return base;
    const QString needle = search.toLower();
    std::vector<int> out;
    for (int i : base) {
        // Part of the code or of the name is enough: "ri" finds "Riz" and "Abricot" alike, since
        // both sides are in lower case.
        if (grouping.lowerCodes.at(i).contains(needle) || grouping.lowerNames.at(i).contains(needle))
            out.push_back(i);
    }
    return out;
}

QString cardTitle(const Json &product)
{
    QString title = textOf(product, "nom");
    if (title.isEmpty())
        title = textOf(product, "upcean");
    return title.isEmpty() ? QStringLiteral("Sans nom") : title;
}

QString cardSubtitle(const Json &product)
{
    QStringList parts;
    for (const char *member : {"marque", "modele"}) {
        const QString text = textOf(product, member);
        if (!text.isEmpty())
            parts << text;
    }
    return parts.join(QStringLiteral(" - "));
}

// The comparison is exact: "service" in lower case, or a missing member, counts as a product.
bool isService(const Json &product)
{
    return textOf(product, "tpd") == QLatin1String("Service");
}

// Text that Money cannot read as a whole number counts as 0, so a card always has a figure to
// show.
qint64 wholeQuantity(const QString &text)
{
    return Money::readWhole(text).value_or(0);
}

// Two sources for one figure: for a product of this device's shop the count held by StockService,
// otherwise the quantity written in the row. A service or a row without a pid takes the row's
// figure even in the device's own shop.
qint64 shownStock(const QString &pid, const QString &quant, bool service, const QString &shopId)
{
    if (service || pid.trimmed().isEmpty() || !isThisDeviceShop(shopId))
        return wholeQuantity(quant);
    // Rounds halves away from zero: a stock of 2.5 shows as 3 and -2.5 as -3.
    return std::llround(StockService::instance().getCurrentStock(pid));
}

// Accepts bare base64 only. A "data:" prefix, a path with a dot or a line break inside the text
// fails the pattern and gives nullopt, which cardPicture answers with the default picture.
std::optional<QByteArray> inlinePicture(const QString &image)
{
    static const QRegularExpression plainBase64(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$"));
    const QString text = image.trimmed();
    // The length test is needed because a short word such as "photo" is made of base64 letters
    // too; text of 20 characters or fewer is not taken for a picture.
    if (text.isEmpty() || text.contains(QLatin1String("default.png")) || text.size() <= 20
        || !plainBase64.match(text).hasMatch())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    // These bytes need not be an image: the checks cover the encoding only, and cardPicture finds
    // out when it loads them.
    return decoded.decoded;
}

// Builds a record of its own from the row, so the stock dialog can keep it while a reload replaces
// m_products. The fallbacks apply to missing or null members only; a member that is present but
// empty stays empty, shopid included.
std::shared_ptr<AllProduct> recordOf(const Json &product, const QString &shopId)
{
    const auto member = [&](const char *name, const QString &fallback) {
        if (!product.is_object())
            return fallback;
        const auto found = product.find(name);
        if (found == product.end() || found->is_null())
            return fallback;
        return JsonText::textOf(product, name);
    };
    auto record = std::make_shared<AllProduct>();
    record->pid = member("pid", QString());
    record->nom = member("nom", QString());
    record->upcean = member("upcean", QString());
    record->prix = member("prix", QStringLiteral("0"));
    record->quant = member("quant", QStringLiteral("0"));
    record->image = member("image", QStringLiteral("default.png"));
    record->shopid = member("shopid", shopId);
    record->tpd = member("tpd", QStringLiteral("Produit"));
    record->typec = member("typec", QString());
    return record;
}

// Whole code, case included, unlike the search field, which accepts a fragment in either case.
// Several products may share a code; their indices come back in list order.
std::vector<int> matchingCode(const std::vector<Json> &products, const QString &code)
{
    std::vector<int> out;
    for (int i = 0; i < int(products.size()); ++i) {
        if (textOf(products[size_t(i)], "upcean") == code)
            out.push_back(i);
    }
    return out;
}

// An empty id matches nothing, so a page without a shop id is not taken for the device's shop when
// the session has no shop id either. Both sides are trimmed before they are compared.
bool isThisDeviceShop(const QString &shopId)
{
    const QString own = CurrentSession::shopId().value_or(QString()).trimmed();
    return !shopId.trimmed().isEmpty() && shopId.trimmed() == own;
}

} // namespace ShopCatalogue

// ------------------------------------------------------------------ page

namespace {
// Decoded card pictures, by their base64 text, kept for the run: scrolling
// back or rebuilding a list does not decode them again.
QCache<QString, QPixmap> &stockPictureCache()
{
    // Each picture is inserted at the default cost of 1, so the limit means 400 pictures; beyond
    // that QCache drops the least recently used ones.
    static QCache<QString, QPixmap> cache(400);
    return cache;
}

// The default product picture: a parcel in the quiet colours of the mode.
QPixmap stockDefaultPicture(int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(AppTheme::color(ColorRole::SurfaceVariant));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::color(ColorRole::Border));
    // The measures follow the side. For 50, m is 11: the parcel starts at (11, 14.3), is 28 wide
    // and 24.7 high, and ends 11 above the bottom edge. The strip down its middle starts at 22 and
    // is 6 wide.
    const double m = side * 0.22;
    painter.drawRoundedRect(QRectF(m, m * 1.3, side - 2 * m, side - 2.3 * m), 3, 3);
    painter.setBrush(AppTheme::color(ColorRole::HintText));
    painter.drawRect(QRectF(side / 2.0 - side * 0.06, m * 1.3, side * 0.12, side - 2.3 * m));
    return pixmap;
}

} // namespace

// Gives a square picture of the asked side for a card, from the cache when it has one. A text that
// holds no readable picture is cached with the default picture, so the failed decoding is not
// repeated while the entry lasts.
QPixmap ShopCatalogue::cardPicture(const QString &image, int side)
{
    // The default picture is painted in the mode's colours: kept per mode.
    const QString key = QString::number(side) + (AppTheme::themeMode() == ThemeMode::Dark ? QStringLiteral("d_") : QStringLiteral("l_")) + image;
    if (QPixmap *cached = stockPictureCache().object(key))
        return *cached;
    QPixmap shown;
    if (const std::optional<QByteArray> bytes = ShopCatalogue::inlinePicture(image)) {
        QImage picture;
        // Scales until the shorter edge fills the square, then cuts from the top left corner: a
        // picture of 100 x 200 for side 50 becomes 50 x 100, and its upper half is kept.
        if (picture.loadFromData(*bytes))
            shown = QPixmap::fromImage(picture.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                                           .copy(0, 0, side, side));
    }
    if (shown.isNull())
        shown = stockDefaultPicture(side);
    // The cache owns the inserted pixmap and may delete it at a later insertion, so callers get a
    // copy and not the pointer. Copies of a QPixmap share their pixels and cost little.
    stockPictureCache().insert(key, new QPixmap(shown));
    return shown;
}

namespace {

constexpr int stockCardHeight = 84;

QLabel *stockLabel(const QString &text, int pointSize, bool bold, Style::Tone tone = Style::Tone::Text)
{
    return ConsoleWidgets::label(text, pointSize, bold, tone);
}

// The box comes back without a parent; the layout or stack it is added to takes it over.
QWidget *stockCentered(const QString &icon, const QString &title, const QString &text, const QString &name)
{
    auto *box = new QWidget;
    box->setObjectName(name);
    auto *layout = new QVBoxLayout(box);
    layout->addStretch();
    for (auto [value, size, bold] : {std::tuple{icon, 40, false}, std::tuple{title, 14, true}, std::tuple{text, 11, false}}) {
        auto *label = stockLabel(value, size, bold, Style::Tone::Secondary);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    layout->addStretch();
    return box;
}

QPushButton *stockSquareButton(const QString &glyph, const QString &name, const QString &tip)
{
    auto *button = new ConsoleWidgets::GlyphButton(glyph);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setFixedSize(44, 44);
    Style::setFont(button, 18);
    return button;
}

} // namespace

// Builds the three views, connects them and ends with a first syncFromParent, which reads the tab
// bar, the search field and the labels and so has to come after their creation. A shop that is no
// JSON object becomes an empty one, which leaves the shop id empty and makes navigateToAddProduct
// refuse.
ShopStockPage::ShopStockPage(const Json &shop, const std::vector<Json> &products, bool isLoading,
                             const std::optional<QString> &errorMessage, Refresh onRefresh, QWidget *parent)
    : QWidget(parent)
    , m_shop(shop.is_object() ? shop : Json::object())
    , m_input(products)
    , m_isLoading(isLoading)
    , m_error(errorMessage)
    , m_onRefresh(std::move(onRefresh))
{
    setObjectName(QStringLiteral("shopStockPage"));
    QString id = ShopCatalogue::textOf(m_shop, "id");
    if (id.isEmpty())
        id = ShopCatalogue::textOf(m_shop, "shopid");
    m_shopId = id;

    // The order of the addWidget calls on this stack is fixed: refreshView selects by number, 0
    // for loading, 1 for the catalogue and 2 for the error.
    m_stack = new QStackedLayout(this);
    m_stack->addWidget(stockCentered(QStringLiteral("◌"), QString(), QStringLiteral("Chargement des produits..."),
                                     QStringLiteral("stockLoading")));

    auto *catalogue = new QWidget;
    catalogue->setObjectName(QStringLiteral("stockCatalogue"));
    auto *column = new QVBoxLayout(catalogue);
    auto *row = new QHBoxLayout;
    m_searchController = new SearchField(QStringLiteral("Rechercher un produit..."));
    m_searchController->setObjectName(QStringLiteral("stockSearch"));
    m_searchController->setClearButtonEnabled(false);
    m_searchController->setMinimumHeight(44);
    row->addWidget(m_searchController, 1);
    auto *scan = stockSquareButton(QStringLiteral("▥"), QStringLiteral("stockScan"), QStringLiteral("Scanner un code-barres"));
    auto *add = stockSquareButton(QStringLiteral("+"), QStringLiteral("stockAdd"), QStringLiteral("Ajouter un produit"));
    row->addWidget(scan);
    row->addWidget(add);
    column->addLayout(row);
    m_tabBar = new QTabBar;
    m_tabBar->setObjectName(QStringLiteral("stockTabs"));
    m_tabBar->setUsesScrollButtons(true);
    m_tabBar->setExpanding(false);
    column->addWidget(m_tabBar);
    // The grid passes a position among the shown cards, not a product index; buildProductCard
    // translates it through m_shown.
    m_list = new VirtualCardGrid([this](int index, QWidget *parent) { return buildProductCard(index, parent); });
    m_list->setObjectName(QStringLiteral("stockList"));
    m_list->setShape(1, 8, 1.0, stockCardHeight, 4);
    // The default pictures are painted in the mode's colours: made again
    // when it changes.
    connect(AppTheme::themeModeNotifier(), &ThemeModeNotifier::changed, m_list, [this] {
        m_list->refresh([](int) { return true; });
    });
    column->addWidget(m_list, 1);
    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("stockEmpty"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->addStretch();
    m_emptyIcon = stockLabel(QString(), 40, false, Style::Tone::Hint);
    m_emptyTitle = stockLabel(QString(), 14, true, Style::Tone::Secondary);
    m_emptyTitle->setObjectName(QStringLiteral("stockEmptyTitle"));
    m_emptyText = stockLabel(QString(), 11, false, Style::Tone::Secondary);
    m_emptyText->setObjectName(QStringLiteral("stockEmptyText"));
    for (QLabel *label : {m_emptyIcon, m_emptyTitle, m_emptyText}) {
        label->setAlignment(Qt::AlignCenter);
        emptyLayout->addWidget(label);
    }
    emptyLayout->addStretch();
    column->addWidget(m_empty, 1);
    m_stack->addWidget(catalogue);

    auto *error = new QWidget;
    error->setObjectName(QStringLiteral("stockError"));
    auto *errorLayout = new QVBoxLayout(error);
    errorLayout->addStretch();
    auto *cloud = stockLabel(QStringLiteral("☁"), 40, false, Style::Tone::Hint);
    cloud->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(cloud);
    m_errorText = stockLabel(QString(), 12, false, Style::Tone::Secondary);
    m_errorText->setObjectName(QStringLiteral("stockErrorText"));
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    errorLayout->addWidget(m_errorText);
    auto *retry = Style::button(QStringLiteral("↻  Réessayer"), Style::Button::Outlined);
    retry->setObjectName(QStringLiteral("stockRetry"));
    errorLayout->addWidget(retry, 0, Qt::AlignCenter);
    errorLayout->addStretch();
    m_stack->addWidget(error);

    // Typing and changing tab only filter again; the grouping stays as it is until new products
    // arrive.
    connect(m_searchController, &QLineEdit::textChanged, this, [this] { refreshList(); });
    connect(m_tabBar, &QTabBar::currentChanged, this, [this] { refreshList(); });
    connect(scan, &QPushButton::clicked, this, &ShopStockPage::scanBarcodeNow);
    connect(add, &QPushButton::clicked, this, &ShopStockPage::navigateToAddProduct);
    connect(retry, &QPushButton::clicked, this, &ShopStockPage::reloadProducts);

    syncFromParent();
}

ShopStockPage::~ShopStockPage() = default;

// Lets the owner call this as often as it likes: unchanged inputs return before anything is
// rebuilt. The product lists are compared last, as that is the costly test. After reloadProducts
// the same list still gets through, because m_isLoading was set to true there and the incoming
// false differs from it.
void ShopStockPage::setInputs(const std::vector<Json> &products, bool isLoading,
                              const std::optional<QString> &errorMessage)
{
    if (m_synced && isLoading == m_isLoading && errorMessage == m_error && products == m_input)
        return;
    m_input = products;
    m_isLoading = isLoading;
    m_error = errorMessage;
    syncFromParent();
}

void ShopStockPage::syncFromParent()
{
    m_synced = true;
    // Products are taken over only from a finished load without error. During a load or after a
    // failure m_products keeps the last good list, which refreshView needs to go on showing it.
    if (!m_isLoading && !m_error) {
        m_products = m_input;
        buildPdvTabsAndGrouping();
    }
    refreshView();
}

// Groups m_products again and brings the tab bar in line with the result. When the points of sale
// cannot be read, names stays empty and the tabs show the ids.
void ShopStockPage::buildPdvTabsAndGrouping()
{
    QHash<QString, QString> names;
    if (auto box = Boxes::getPointDeVentes(); box.ok()) {
        for (const auto &pdv : box.value().values()) {
            if (pdv && pdv->pointDeVenteId && !pdv->pointDeVenteId->isEmpty())
                names.insert(*pdv->pointDeVenteId, pdv->name.value_or(QString()));
        }
    }
    m_grouping = ShopCatalogue::group(m_products, names);
    ++m_groupings;
    const int count = int(m_grouping.tabs.size());
    // Removing and adding tabs changes the current index, which would run refreshList with the bar
    // half built. The signals are held back here, and syncFromParent calls refreshView once the
    // bar is complete.
    const QSignalBlocker blocker(m_tabBar);
    // A different number of tabs rebuilds the bar and returns to "Tous". With the same number only
    // the labels change, so the selected position survives a reload that merely alters counts,
    // such as "A (2)" to "A (3)".
    if (m_tabBar->count() != count) {
        while (m_tabBar->count() > 0)
            m_tabBar->removeTab(0);
        for (const auto &entry : m_grouping.tabs)
            m_tabBar->addTab(entry.label);
        m_tabBar->setCurrentIndex(0);
    } else {
        for (int i = 0; i < count; ++i)
            m_tabBar->setTabText(i, m_grouping.tabs[size_t(i)].label);
    }
}

// Loading comes first, then the catalogue, then the error. An error with products still in hand
// shows the catalogue, so a failed refresh does not take the list away.
void ShopStockPage::refreshView()
{
    if (m_isLoading) {
        m_stack->setCurrentIndex(0);
        return;
    }
    if (!m_error || !m_products.empty()) {
        m_stack->setCurrentIndex(1);
        refreshList();
        return;
    }
    // m_error holds a value here: the branch above has already taken the case without an error.
    m_errorText->setText(*m_error);
    m_stack->setCurrentIndex(2);
}

// Index 0 ("Tous") and -1 (no tab) both give the empty id, so filter returns the whole list.
QString ShopStockPage::currentTabId() const
{
    const int index = m_tabBar->currentIndex();
    return index > 0 && index < int(m_grouping.tabs.size()) ? m_grouping.tabs[size_t(index)].id : QString();
}

// Applies the current search text to the given point of sale, whichever tab is selected, and
// returns copies of the rows.
std::vector<Json> ShopStockPage::filteredProductsForPdv(const QString &pointOfSaleId) const
{
    std::vector<Json> out;
    for (int i : ShopCatalogue::filter(m_grouping, int(m_products.size()), pointOfSaleId, m_searchController->text()))
        out.push_back(m_products[size_t(i)]);
    return out;
}

void ShopStockPage::refreshList()
{
    // "Tous" is there after any grouping, so two tabs mean that at least one product names a point
    // of sale; otherwise the bar would offer no choice and is hidden.
    m_tabBar->setVisible(m_grouping.tabs.size() >= 2);
    const QString search = m_searchController->text();
    // m_shown has to be filled before setCount, since the grid's builder looks its cards up in it.
    m_shown = ShopCatalogue::filter(m_grouping, int(m_products.size()), currentTabId(), search);
    m_list->setCount(int(m_shown.size()));
    const bool empty = m_shown.empty();
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
    if (empty) {
        m_emptyIcon->setText(search.isEmpty() ? QStringLiteral("☐") : QStringLiteral("⌕"));
        m_emptyTitle->setText(search.isEmpty() ? QStringLiteral("Aucun produit") : QStringLiteral("Aucun résultat"));
        m_emptyText->setText(search.isEmpty() ? QStringLiteral("Aucun produit disponible")
                                              : QStringLiteral("Aucun produit ne correspond à votre recherche"));
    }
}

// Goes from the shown position to the product index and reads the row while building. The click
// handler keeps the index and not the row, because m_products is replaced at the next sync.
QWidget *ShopStockPage::buildProductCard(int shownIndex, QWidget *parent)
{
    const int index = m_shown[size_t(shownIndex)];
    const Json &product = m_products[size_t(index)];
    const bool service = ShopCatalogue::isService(product);
    // A service in the colour of income, a product in the brand's.
    const ColorRole kind = service ? ColorRole::Income : ColorRole::Accent;

    auto *card = new Card(parent, Style::Surface::Card, [this, index] { openEditProduct(index); });
    card->setObjectName(QStringLiteral("stockCard"));
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(10, 8, 10, 8);
    auto *picture = new TintBadge(QString(), kind, TintBadge::Ground::None);
    picture->setObjectName(QStringLiteral("stockCardPicture"));
    picture->setFixedSize(54, 54);
    picture->setRadius(6);
    picture->setOutline(2);
    // A missing or null image becomes "default.png", a text that inlinePicture turns down, so the
    // drawn parcel appears.
    const QString image = product.is_object() && product.contains("image") && !product["image"].is_null()
                              ? ShopCatalogue::textOf(product, "image") : QStringLiteral("default.png");
    // The badge is 54 wide with an outline of 2: 54 less 2 on both sides leaves the 50 asked for
    // here.
    picture->setPixmap(ShopCatalogue::cardPicture(image.trimmed(), 50));
    picture->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = stockLabel(ShopCatalogue::cardTitle(product), 11, true);
    title->setObjectName(QStringLiteral("stockCardTitle"));
    // Ignoring the width hint keeps a long name from pushing the card wider than the list; the
    // subtitle below is treated the same way.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(title);
    const QString subtitle = ShopCatalogue::cardSubtitle(product);
    if (!subtitle.isEmpty()) {
        auto *second = stockLabel(subtitle, 9, false, Style::Tone::Secondary);
        QFont italic = second->font();
        italic.setItalic(true);
        second->setFont(italic);
        second->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(second);
    }
    auto *chips = new QHBoxLayout;
    auto *chip = stockLabel(service ? QStringLiteral("♫ S") : QStringLiteral("◈ P"), 9, true,
                            service ? Style::Tone::Income : Style::Tone::Accent);
    chip->setObjectName(QStringLiteral("stockCardKind"));
    chips->addWidget(chip);
    auto *stock = new TintBadge(
        QStringLiteral("Stock: %1").arg(ShopCatalogue::shownStock(ShopCatalogue::textOf(product, "pid"),
                                                                  ShopCatalogue::textOf(product, "quant"), service, m_shopId)),
        ColorRole::Text, TintBadge::Ground::Pale);
    stock->setObjectName(QStringLiteral("stockCardStock"));
    Style::setFont(stock, ConsoleWidgets::points(9));
    stock->setPaleAlpha(0.08);
    stock->setRadius(4);
    stock->setContentsMargins(6, 1, 6, 1);
    chips->addWidget(stock);
    chips->addStretch();
    texts->addLayout(chips);
    layout->addLayout(texts, 1);

    QString price = ShopCatalogue::textOf(product, "prix");
    if (price.isEmpty())
        price = QStringLiteral("0");
    DazozFormat format;
    auto *prices = new QVBoxLayout;
    auto *amount = stockLabel(QStringLiteral("¤ ") + format(price), 11, true, Style::Tone::Accent);
    amount->setObjectName(QStringLiteral("stockCardPrice"));
    amount->setAlignment(Qt::AlignRight);
    prices->addWidget(amount);
    auto *currency = stockLabel(QStringLiteral("FCFA"), 8, false, Style::Tone::Secondary);
    currency->setAlignment(Qt::AlignRight);
    prices->addWidget(currency);
    layout->addLayout(prices);

    return card;
}

QString ShopStockPage::shopName() const
{
    return ShopCatalogue::textOf(m_shop, "nom");
}

// Without a callback nothing would ever end the loading view, so the method leaves before showing
// it.
void ShopStockPage::reloadProducts()
{
    if (!m_onRefresh)
        return;
    // The owner's load is under way: its loading view until it hands down.
    m_isLoading = true;
    // The loading state is set before the callback runs: an owner that answers at once through
    // setInputs would otherwise have its result overwritten by it.
    refreshView();
    m_onRefresh({});
}

// The new product belongs to a shop, so an empty shop id stops here with a message instead of
// opening the form. An empty shop name is passed on as nullopt.
void ShopStockPage::navigateToAddProduct()
{
    if (m_shopId.isEmpty()) {
        showSnackBar(this, QStringLiteral("Impossible d'ajouter un produit: ID de boutique manquant"), SnackBar::Kind::Error,
                     4000);
        return;
    }
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    const QString name = shopName();
    PageRoute *route = navigator->push(new ShopAddProductPage(m_shopId, name.isEmpty() ? std::nullopt : std::optional(name)));
    connect(route, &PageRoute::popped, this, StillShown::guard(this, [this](const QVariant &result) {
                // Only a result that reads as true reloads; an invalid QVariant reads as false, so
                // leaving the form without one keeps the list as it is.
                if (result.toBool())
                    reloadProducts();
            }));
}

void ShopStockPage::openEditProduct(int index)
{
    // The index comes from a card built earlier, so it is checked against the list as it is now.
    if (index < 0 || index >= int(m_products.size()))
        return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    const QString name = shopName();
    PageRoute *route = navigator->push(new ShopEditProductPage(m_products[size_t(index)], m_shopId,
                                                               name.isEmpty() ? std::nullopt : std::optional(name)));
    connect(route, &PageRoute::popped, this, StillShown::guard(this, [this](const QVariant &result) {
                if (result.toBool())
                    reloadProducts();
            }));
}

// Looks the code up in the whole product list, whatever tab or search is active, and opens the
// stock dialog on a match.
void ShopStockPage::scanBarcodeNow()
{
    scanBarcode(this, StillShown::guard(this, [this](const QString &code) {
                    if (code == QLatin1String("-1"))
                        return;
                    // The failure text is compared letter by letter, spelling included. The empty
                    // code has to be caught here, before the length test below, which would drop
                    // it without a message.
                    if (code.isEmpty() || code == QLatin1String("Une erreur c'est produite")) {
                        showSnackBar(this, QStringLiteral("Erreur lors du scan du code-barres"), SnackBar::Kind::Error, 4000);
                        return;
                    }
                    // Codes of three characters or fewer are ignored silently: "123" ends here,
                    // "1234" is looked up.
                    if (code.size() <= 3)
                        return;
                    const std::vector<int> matches = ShopCatalogue::matchingCode(m_products, code);
                    if (matches.empty()) {
                        showSnackBar(this, QStringLiteral("Produit non trouvé dans cette boutique pour le code: ") + code,
                                     SnackBar::Kind::Warning, 3000);
                        return;
                    }
                    // When several products carry the code, the first one in list order is used.
                    showAddStockDialog(ShopCatalogue::recordOf(m_products[size_t(matches.front())], m_shopId),
                                       PlatformAdaptive::isDesktop(this));
                }));
}

// Asks for a quantity and passes it to addStockToProduct. The confirm handler holds the shared
// record, so the product outlives this call and any reload behind the dialog.
void ShopStockPage::showAddStockDialog(const std::shared_ptr<AllProduct> &product, bool desktop)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("addStockDialog"));
    if (desktop)
        content->setMaximumWidth(500);
    auto *layout = new QVBoxLayout(content);
    const int margin = desktop ? 32 : 24;
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(stockLabel(QStringLiteral("Ajouter du stock"), 15, true));
    auto *name = stockLabel(product->nom.value_or(QString()), 10, false, Style::Tone::Secondary);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(name);
    auto *current = stockLabel(QStringLiteral("Stock actuel: %1").arg(ShopCatalogue::shownStock(product->pid.value_or(QString()), product->quant.value_or(QString()),
                                                                                                       product->tpd.value_or(QString()) == QStringLiteral("Service"), m_shopId)),
                               11, true, Style::Tone::Info);
    current->setObjectName(QStringLiteral("addStockCurrent"));
    Style::setSurface(current, Style::Surface::Info);
    current->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(current);
    layout->addWidget(stockLabel(QStringLiteral("Quantité à ajouter"), 10, true));
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("addStockQuantity"));
    field->setPlaceholderText(QStringLiteral("Entrez la quantité"));
    // Digits only, so no sign and no decimal separator can be typed. The empty field is still
    // allowed; it reads as 0 in the confirm handler and is refused there, like "0" itself.
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
    layout->addWidget(field);
    auto *buttons = new QHBoxLayout;
    auto *cancel = Style::button(QStringLiteral("Annuler"), Style::Button::Outlined);
    cancel->setObjectName(QStringLiteral("addStockCancel"));
    auto *confirm = Style::button(QStringLiteral("+  Ajouter"), Style::Button::Primary);
    confirm->setObjectName(QStringLiteral("addStockConfirm"));
    buttons->addWidget(cancel, 1);
    buttons->addWidget(confirm, 2);
    layout->addLayout(buttons);

    ModalDialog *dialog = ModalDialog::open(this, content, false);
    if (!dialog)
        return;
    // The handlers go through a QPointer because the completion callback may run when the dialog
    // is already gone; the pointer is then null and done is skipped.
    QPointer<ModalDialog> layer(dialog);
    connect(cancel, &QPushButton::clicked, dialog, [layer] {
        if (layer)
            layer->done();
    });
    connect(confirm, &QPushButton::clicked, dialog, [this, layer, field, cancel, confirm, product] {
        const qint64 quantity = Money::readTypedQuantity(field->text()).value_or(0);
        if (quantity <= 0) {
            showSnackBar(this, QStringLiteral("Veuillez entrer une quantité valide"), SnackBar::Kind::Warning, 4000);
            return;
        }
        // Disabled before the entry is recorded, so that a second click cannot add the quantity
        // twice. They are not enabled again, as addStockToProduct calls its callback on success
        // and on failure and the dialog closes either way.
        cancel->setEnabled(false);
        confirm->setEnabled(false);
        confirm->setText(QStringLiteral("◌"));
        addStockToProduct(product, quantity, [layer] {
            if (layer)
                layer->done();
        });
    });
}

// Checks the quantity, then the shop, then records the entry; a refusal at one step leaves the
// following ones undone. The done callback runs once on each of these paths, so a new early return
// has to call finish too, or the dialog stays open with its buttons disabled.
void ShopStockPage::addStockToProduct(const std::shared_ptr<AllProduct> &product, qint64 quantity,
                                      std::function<void()> done)
{
    // Captures done by reference, which holds because finish is used only during this call.
    const auto finish = [&done] {
        if (done)
            done();
    };
    if (quantity < 1) {
        showSnackBar(this, QStringLiteral("La quantité doit être supérieure à 0"), SnackBar::Kind::Warning, 4000);
        finish();
        return;
    }
    // Stock entries go to this device's own movements: recording one for
    // another shop's product would change this shop's stock.
    if (!ShopCatalogue::isThisDeviceShop(m_shopId)) {
        Log::write(QStringLiteral("❌ Erreur lors de l'ajout de stock: boutique suivie différente de celle de l'appareil"));
        showSnackBar(this,
                     QStringLiteral("Erreur lors de l'ajout de stock: le stock ne peut être ajouté que pour la boutique de cet appareil"),
                     SnackBar::Kind::Error, 4000);
        finish();
        return;
    }
    // A movement alone would change no stock figure: the stock entry beside
    // it is what the stock is derived from, here and on the other devices.
    const StockOutcome outcome = StockService::instance().recordStockIn(
        product->pid.value_or(QString()), QStringLiteral("Ajout manuel de stock"), double(quantity),
        QStringLiteral("Stock ajouté depuis la page boutique"), this);
    if (!outcome.ok()) {
        // The log gets the error as it came; the message on screen gets it through FailureText.
        Log::write(QStringLiteral("❌ Erreur lors de l'ajout de stock: ") + outcome.errorString());
        showSnackBar(this, QStringLiteral("Erreur lors de l'ajout de stock: ") + FailureText::forUser(outcome.errorString()), SnackBar::Kind::Error,
                     4000);
        finish();
        return;
    }
    showSnackBar(this, QStringLiteral("✓ Stock ajouté avec succès: +%1").arg(quantity), SnackBar::Kind::Success, 2000);
    // The dialog is closed first, then the reload switches the page behind it to the loading view.
    finish();
    reloadProducts();
}
