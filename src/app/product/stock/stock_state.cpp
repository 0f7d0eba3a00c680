/*
 * Builds the product list and card models of the Stock tab and keeps them current. A load sorts
 * the catalogue, narrows it by business type and role, filters it by the search text and cuts it
 * into pages; matchingKey() ties the filtered list to those inputs, so that filteredProducts()
 * rebuilds it once one of them differs. Card models are computed on demand from stock, price and
 * expiry, then cached by product id. start() does the first load and then listens to the boxes,
 * whose changes lead back to loadProducts() at the next turn of the event loop or after a pause.
 */
#include "product/stock/stock_state.h"

#include "common/change_notifiers.h"
#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "core/money/money.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "product/stock/stock_sale_price_index.h"
#include "services/stock/stock_reading.h"
#include "services/stock/stock_service.h"
#include "ui/app_theme.h"

#include <QTimer>
#include <algorithm>
#include <typeindex>
#include <vector>

namespace {

// Returns a reference into the argument, or to a shared empty string when there is no value, so
// the argument must outlive the use of the result.
const QString &stockStateText(const std::optional<QString> &value)
{
    static const QString none;
    return value ? *value : none;
}

std::optional<qint64> stockStateMillis(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const std::optional<qint64> micros = StockReading::instant(trimmed);
    if (!micros)
        return std::nullopt;
    const qint64 us = *micros;
    // Plain division rounds towards zero, which is up for instants before 1970: -1500 µs would
    // give -1 ms, while this gives -(2499 / 1000) = -2.
    return us >= 0 ? us / 1000 : -((-us + 999) / 1000); // rounded down
}

} // namespace

StockState::StockState(QObject *parent)
    : QObject(parent)
{
    m_refreshDebounce = new QTimer(this);
    m_refreshDebounce->setSingleShot(true);
    m_refreshDebounce->setInterval(refreshDebounceMs);
    // The boxes behind this timer do not pass on which product changed, so all caches go before
    // the reload.
    connect(m_refreshDebounce, &QTimer::timeout, this, [this] {
        Log::write(QStringLiteral("✅ [Stock] Exécution du rafraîchissement..."));
        dropAllCaches();
        loadProducts();
    });
    m_searchDebounce = new QTimer(this);
    m_searchDebounce->setSingleShot(true);
    m_searchDebounce->setInterval(searchDebounceMs);
    connect(m_searchDebounce, &QTimer::timeout, this, [this] { applySearch(m_pendingSearch); });
}

StockState::~StockState()
{
    // QObject's destructor would cut these connections too, but only after the caches their
    // handlers use have been destroyed.
    for (const auto &c : m_boxSubscriptions)
        disconnect(c);
    m_boxSubscriptions.clear();
}

void StockState::start()
{
    // This load runs before the role and business type are read. Both are part of matchingKey(),
    // so the next filteredProducts() narrows the list again if they turn out different.
    loadProducts();
    loadUserRole();
    loadStockSettings();
    connect(&Commons::settingsChangeNotifier(), &CounterNotifier::changed, this, [this] {
        loadStockSettings();
        loadProducts();
    });
    // Adds a new set of connections at each call, so start() is meant to run once per object.
    setupBoxListeners();
}

// ---- Catalogue --------------------------------------------------------------

void StockState::loadProducts(bool forceRefresh)
{
    // An ordinary load keeps the cached quantities and cards, and a forced one computes them
    // again.
    if (forceRefresh) {
        m_stockCache.clear();
        m_cardVmCache.clear();
        m_baseProductsCache.reset();
        m_baseProductsCacheKey.reset();
    }
    // This load also covers a reload queued by scheduleReload(), whose timer then finds the flag
    // cleared and does nothing.
    m_reloadScheduled = false;
    QList<StockProductPtr> products;
    auto box = Boxes::getProducts();
    if (box.ok()) {
        // Read in place: a copy of the box's values first cost the tab's
        // first paint as much as the recency sort at 50,000 products.
        Box *raw = box.value().box();
        const TypeAdapter *adapter = raw ? raw->adapter() : nullptr;
        // Checking the record type once for the box allows the cheap cast for each record.
        // Otherwise each record is tested, and those that are not products are left out. Null
        // records are skipped either way, so the catalogue holds no null pointer.
        const bool onlyProducts = adapter && adapter->recordType() == std::type_index(typeid(AllProduct));
        products.reserve(box.value().length());
        if (raw)
            raw->forEachEntry([&](const StoreKey &, const StoreValue &value) {
                if (auto p = onlyProducts ? std::static_pointer_cast<AllProduct>(value.toRecord())
                                          : std::dynamic_pointer_cast<AllProduct>(value.toRecord()))
                    products.append(std::move(p));
            });
    } else {
        Log::write(QStringLiteral("⚠️ [Stock] Box prodcts non disponible: ") + box.errorString());
    }
    // When the box was not available the list is empty, and it still replaces the previous
    // catalogue.
    assignProductCatalog(std::move(products));
    // The displayed list is still the one from before this load, so the cards on screen stay
    // cached. With nothing shown, the first products of the new order are kept instead.
    if (m_cardVmCache.size() > cardCacheLimit)
        trimCardCache(m_displayedProducts.isEmpty() ? m_products.mid(0, trimKeepWhenNoneShown) : m_displayedProducts);
    // Also goes back to the first page, whatever number of pages had been loaded.
    recomputeMatching();
    ++m_loads;
    emit changed();
}

void StockState::refreshProducts(std::function<void()> done)
{
    // The load is finished, and changed() emitted, when this returns; done merely follows 150 ms
    // later, and is not called if this object is destroyed before then.
    loadProducts(true);
    QTimer::singleShot(150, this, [done] {
        if (done)
            done();
    });
}

void StockState::assignProductCatalog(QList<StockProductPtr> products)
{
    sortProductsByRecency(products);
    m_products = std::move(products);
    // The search texts are prepared after the first paint, a slice per turn
    // of the event loop: prepared at once, a large catalogue held the
    // tab's first paint back by the whole preparation.
    m_searchTextIndex.clear();
    m_searchTexts.clear();
    m_searchIndexReady = false;
    // At most one chain of slices runs. A chain already under way carries on with the new
    // catalogue, since it resumes from the length of m_searchTexts, which is now zero.
    if (!m_searchIndexScheduled) {
        m_searchIndexScheduled = true;
        QTimer::singleShot(0, this, [this] { prepareSearchTextsSlice(); });
    }
    // The key of this cache holds the number of products but not their identity, so a new
    // catalogue of the same size would otherwise get the old list.
    m_baseProductsCache.reset();
    m_baseProductsCacheKey.reset();
    // Changes matchingKey(), which marks the list filtered from the previous catalogue as
    // outdated.
    ++m_catalogueGeneration;
}

// Milliseconds since 1970 of the modification date, or of the creation date when the first is
// missing or unreadable. With neither, 0 places the product after those dated later than 1970.
qint64 StockState::productRecencyEpoch(const AllProduct &product)
{
    if (const auto modified = stockStateMillis(product.dateModification))
        return *modified;
    return stockStateMillis(product.dateCreation).value_or(0);
}

// Newest first, then by lower-cased name, then in the order received. For Pomme (300), Lait (100)
// and banane (300), the first sort gives the places 0, 2, 1; the run of date 300 is then sorted by
// name, so the result is banane, Pomme, Lait.
void StockState::sortProductsByRecency(QList<StockProductPtr> &products)
{
    // Each date is read once, not at every comparison; a name is lower-cased
    // only where dates are equal, the one place it decides. The sort moves
    // plain (date, place) pairs: moving the records and names themselves
    // cost more than reading the dates.
    std::vector<std::pair<qint64, qsizetype>> keyed;
    keyed.reserve(size_t(products.size()));
    for (qsizetype i = 0; i < products.size(); ++i)
        keyed.emplace_back(productRecencyEpoch(*products[i]), i);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    // The lower-cased names of the products whose date another shares, by place.
    std::vector<QString> names;
    // Each run is a stretch of equal dates, found by looking for the first different one. A run of
    // one product needs no name.
    for (auto run = keyed.begin(); run != keyed.end();) {
        const auto end = std::find_if(run, keyed.end(), [at = run->first](const auto &k) { return k.first != at; });
        if (end - run > 1) {
            if (names.empty())
                names.resize(size_t(products.size()));
            // Names are stored by the product's place in the input, which the pairs carry with
            // them, so sorting the pairs does not disturb the look-up.
            for (auto it = run; it != end; ++it)
                names[size_t(it->second)] = stockStateText(products[it->second]->nom).toLower();
            std::stable_sort(run, end, [&names](const auto &x, const auto &y) {
                return names[size_t(x.second)] < names[size_t(y.second)];
            });
        }
        run = end;
    }
    QList<StockProductPtr> sorted;
    sorted.reserve(products.size());
    // Each place occurs once in keyed, so no pointer is taken twice.
    for (const auto &k : keyed)
        sorted.append(std::move(products[k.second]));
    products = std::move(sorted);
}

// Business type "5" keeps only products whose tpd is "Consommable", and role "3" leaves those out;
// with both, nothing remains. The reference returned holds until the cache is next reset or
// rebuilt.
const QList<StockProductPtr> &StockState::baseProducts()
{
    // For type "5", role "3" and 120 products the key is "5_3_120". A changed role or type thus
    // rebuilds the list even without a reset.
    const QString key = m_typebise.value_or(QStringLiteral("null")) + QLatin1Char('_')
                        + m_userRole.value_or(QStringLiteral("null")) + QLatin1Char('_')
                        + QString::number(m_products.size());
    if (m_baseProductsCache && m_baseProductsCacheKey == key)
        return *m_baseProductsCache;
    const QString consommable = QStringLiteral("Consommable");
    const bool restaurant = m_typebise == QStringLiteral("5");
    const bool seller = m_userRole == QStringLiteral("3");
    QList<StockProductPtr> base;
    base.reserve(m_products.size());
    for (const auto &p : m_products) {
        const bool consumable = p->tpd == consommable;
        if (restaurant && !consumable)
            continue;
        if (seller && consumable)
            continue;
        base.append(p);
    }
    m_baseProductsCache = std::move(base);
    m_baseProductsCacheKey = key;
    return *m_baseProductsCache;
}

// ---- Search -------------------------------------------------------------------

void StockState::ensureSearchTextIndex() const
{
    // A search cannot wait for the slices, so whatever they have not prepared yet is built here in
    // one go.
    if (!m_searchIndexReady)
        prepareSearchTexts(m_products.size());
}

// Prepares up to count more texts, resuming where the last call stopped. With 1,200 products and a
// count of 500, three calls add 500, 500 and 200. Text i must belong to product i, as
// filterProducts() relies on the shared position.
void StockState::prepareSearchTexts(qsizetype count) const
{
    if (m_searchTexts.isEmpty()) {
        m_searchTextIndex.reserve(m_products.size());
        m_searchTexts.reserve(m_products.size());
    }
    const qsizetype end = std::min(m_products.size(), m_searchTexts.size() + count);
    for (qsizetype i = m_searchTexts.size(); i < end; ++i) {
        const auto &p = m_products[i];
        m_searchTexts.append(buildProductSearchText(*p));
        // Products with the same id share one entry here, the last one written; m_searchTexts
        // keeps a text for each.
        m_searchTextIndex.insert(stockStateText(p->pid), m_searchTexts.last());
    }
    m_searchIndexReady = m_searchTexts.size() == m_products.size();
}

void StockState::prepareSearchTextsSlice()
{
    // A search may have completed the texts between two turns, in which case the chain just ends.
    if (!m_searchIndexReady)
        prepareSearchTexts(searchTextsPerTurn);
    if (m_searchIndexReady) {
        // Lets the next catalogue start a new chain.
        m_searchIndexScheduled = false;
        return;
    }
    QTimer::singleShot(0, this, [this] { prepareSearchTextsSlice(); });
}

QString StockState::buildProductSearchText(const AllProduct &p)
{
    const std::optional<QString> *parts[] = {&p.upcean,    &p.nom,       &p.marque,      &p.modele,         &p.categorie,
                                             &p.fournisseur, &p.reference, &p.description, &p.codeFournisseur};
    // Nine fields are joined by eight spaces. The spaces also keep a search word, which contains
    // none itself, from matching across the end of one field and the start of the next.
    qsizetype length = 8;
    for (const auto *part : parts)
        length += stockStateText(*part).size();
    QString text;
    text.reserve(length);
    bool first = true;
    for (const auto *part : parts) {
        if (!first)
            text += QLatin1Char(' ');
        first = false;
        text += stockStateText(*part);
    }
    return std::move(text).toLower();
}

QStringList StockState::searchWords(const QString &text)
{
    // "  Coca  33CL " gives "coca" and "33cl". The words must be lower-cased, because the prepared
    // texts are.
    return text.toLower().trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Each word must occur somewhere in the product's text, in whatever order and also inside a longer
// word. No words match everything.
bool StockState::productMatchesSearch(const AllProduct &product, const QStringList &words) const
{
    if (words.isEmpty())
        return true;
    ensureSearchTextIndex();
    const auto it = m_searchTextIndex.constFind(stockStateText(product.pid));
    // A product whose id is not in the index gets its text built on the spot; built keeps that
    // string alive for the reference below.
    const QString built = it == m_searchTextIndex.constEnd() ? buildProductSearchText(product) : QString();
    const QString &text = it == m_searchTextIndex.constEnd() ? built : *it;
    for (const QString &word : words)
        if (!text.contains(word))
            return false;
    return true;
}

QList<StockProductPtr> StockState::filterProducts(const QList<StockProductPtr> &products, const QString &text) const
{
    const QStringList words = searchWords(text);
    if (words.isEmpty())
        return products;
    ensureSearchTextIndex();
    // The lists filtered here keep the catalogue's order: walking both side
    // by side finds each text without hashing its id.
    QList<StockProductPtr> out;
    const qsizetype n = m_products.size();
    qsizetype j = 0;
    for (const auto &p : products) {
        // Compares pointers, not ids. If a product is not found from here on, j reaches the end,
        // and it and the products after it are looked up by id instead: slower, but still
        // filtered.
        while (j < n && m_products[j] != p)
            ++j;
        bool match = true;
        if (j < n) {
            const QString &searchText = m_searchTexts[j++];
            for (const QString &word : words)
                if (!searchText.contains(word)) {
                    match = false;
                    break;
                }
        } else {
            match = productMatchesSearch(*p, words);
        }
        if (match)
            out.append(p);
    }
    return out;
}

void StockState::setSearchText(const QString &text)
{
    m_pendingSearch = text;
    // Starting a running timer restarts it, so only the last text typed before a pause is applied.
    m_searchDebounce->start();
}

void StockState::applySearch(const QString &text)
{
    m_searchQuery = text;
    // Called for its effect: the new query changes matchingKey(), so the list is rebuilt before
    // listeners hear of the change.
    filteredProducts();
    emit changed();
}

void StockState::clearSearch()
{
    // Otherwise a text still waiting for its pause would be applied after the clearing.
    m_searchDebounce->stop();
    m_pendingSearch.clear();
    m_searchQuery.clear();
    filteredProducts();
    emit changed();
}

// ---- Pages ----------------------------------------------------------------------

QString StockState::matchingKey() const
{
    // The character \x01 stands for a missing value, so that it differs from an empty one.
    return QString::number(m_catalogueGeneration) + QLatin1Char('|') + m_typebise.value_or(QStringLiteral("\x01"))
           + QLatin1Char('|') + m_userRole.value_or(QStringLiteral("\x01")) + QLatin1Char('|') + m_searchQuery;
}

void StockState::recomputeMatching()
{
    const auto &base = baseProducts();
    // Must be set before resetPagination(), which cuts the first page from it.
    m_allFilteredProducts = m_searchQuery.isEmpty() ? base : filterProducts(base, m_searchQuery);
    m_displayedKey = matchingKey();
    resetPagination();
}

const QList<StockProductPtr> &StockState::filteredProducts()
{
    // Catches changes of role or business type, which do not rebuild the list themselves.
    if (matchingKey() != m_displayedKey)
        recomputeMatching();
    if (m_allFilteredProducts.size() <= pageSize && m_displayedProducts.size() < m_allFilteredProducts.size()) {
        m_displayedProducts = m_allFilteredProducts;
        m_hasMoreProducts = false;
    }
    return m_displayedProducts;
}

void StockState::resetPagination()
{
    m_currentPage = 0;
    m_isLoadingMore = false;
    const auto &base = baseProducts();
    if (m_allFilteredProducts.isEmpty() && !base.isEmpty())
        m_allFilteredProducts = m_searchQuery.isEmpty() ? base : filterProducts(base, m_searchQuery);
    m_displayedProducts = m_allFilteredProducts.mid(0, pageSize);
    m_hasMoreProducts = m_displayedProducts.size() < m_allFilteredProducts.size();
    // Comes after the displayed list is set, because trimming the card cache keeps the cards of
    // that list.
    prefetchCardVmForProducts(m_displayedProducts);
}

void StockState::loadMoreProducts()
{
    // Calls made while a page is on its way are ignored, so repeated requests do not add pages
    // twice.
    if (m_isLoadingMore || !m_hasMoreProducts)
        return;
    m_isLoadingMore = true;
    emit changed();
    QTimer::singleShot(loadMoreDelayMs, this, [this] {
        // Page and list are read when the timer fires, not when it is started. After a reset in
        // between, the second page of the new list is added.
        const int next = m_currentPage + 1;
        const int start = next * pageSize;
        const int size = int(m_allFilteredProducts.size());
        if (start < size) {
            // If a page held 20 products and 45 matched, the next pages would take places 20 to 39
            // and 40 to 44; end then equals the size and no more are offered.
            const int end = std::min(start + pageSize, size);
            const QList<StockProductPtr> page = m_allFilteredProducts.mid(start, end - start);
            m_displayedProducts.append(page);
            m_currentPage = next;
            m_hasMoreProducts = end < size;
            prefetchCardVmForProducts(page);
        } else {
            m_hasMoreProducts = false;
        }
        m_isLoadingMore = false;
        emit changed();
    });
}

// ---- Cards ------------------------------------------------------------------------

ProductRecap::ExpiryStatus StockState::checkExpiration(const AllProduct &product)
{
    return ProductRecap::checkExpiration(product);
}

// The newest stock entry's sale price applies unless the product was modified later. With prix
// 500, modified at 10:00, and an entry at 450, an entry dated 09:00 gives 500 and one dated 10:00
// gives 450. If the product's date is missing or unreadable the entry wins; if only the entry's
// date is unreadable, prix does.
QString StockState::getProductSalePrice(const AllProduct &product)
{
    const QString prix = stockStateText(product.prix);
    std::optional<qint64> modified;
    if (product.dateModification && !product.dateModification->isEmpty())
        modified = StockReading::instant(product.dateModification->trimmed());
    auto &index = StockSalePriceIndex::instance();
    std::optional<StockSalePriceIndex::Latest> latest;
    if (index.available())
        latest = index.latest(stockStateText(product.pid));
    if (!latest)
        return prix;
    if (modified && !latest->dateReadable)
        return prix;
    if (modified && latest->dateReadable && *modified > latest->atMicros)
        return prix;
    return latest->vente;
}

StockProductCardVm StockState::resolveProductCardVm(const AllProduct &product)
{
    const QString pid = stockStateText(product.pid);
    // A cached card is returned as it is, so whatever changes a product's stock, price or dates
    // has to remove its card first.
    if (const auto it = m_cardVmCache.constFind(pid); it != m_cardVmCache.constEnd())
        return *it;

    StockProductCardVm vm;
    const QString nom = stockStateText(product.nom);
    const QString upcean = stockStateText(product.upcean);
    vm.title = !nom.isEmpty() ? nom : !upcean.isEmpty() ? upcean : QStringLiteral("Sans nom");
    vm.isService = product.tpd == QStringLiteral("Service");

    if (!vm.isService) {
        // Quantities have their own cache, which trimming the cards leaves alone, so a card built
        // again need not ask the service for its stock.
        if (const auto it = m_stockCache.constFind(pid); it != m_stockCache.constEnd()) {
            vm.currentStock = *it;
        } else {
            vm.currentStock = StockService::instance().getCurrentStock(pid);
            m_stockCache.insert(pid, vm.currentStock);
        }
    }
    vm.priceText = m_money(getProductSalePrice(product));
    vm.expiryStatus = checkExpiration(product);
    vm.isPastExpiry = vm.expiryStatus.expired();
    // Negative stock counts as out of stock too. Services have no quantity and are never out of
    // stock.
    vm.isOutOfStock = !vm.isService && vm.currentStock <= 0;
    vm.isExpiringSoon = !vm.isOutOfStock && vm.expiryStatus.isExpiring && !vm.expiryStatus.expired();

    if (!vm.isService && !vm.isOutOfStock) {
        // A positive minimum from the stock alert goes first, then a positive seuilMin; zero or
        // unreadable values count as no threshold. With no alert and seuilMin "5", a stock of 5 is
        // low and 5.5 is not.
        std::optional<double> threshold;
        const auto alert = StockService::instance().getStockAlert(pid);
        if (alert && alert->minStock && *alert->minStock > 0)
            threshold = double(*alert->minStock);
        else if (product.seuilMin && !product.seuilMin->isEmpty())
            if (const auto seuil = Money::readQuantity(*product.seuilMin); seuil && *seuil > 0)
                threshold = *seuil;
        vm.isLowStock = threshold && vm.currentStock <= *threshold;
    }

    // The first state that holds gives the colour, so an expired product with no stock gets the
    // expiry colour here, while its chip below shows the stock state. A product in none of these
    // states keeps the model's default.
    if (vm.isService)
        vm.accentColor = AppTheme::hue(Hue::Grey);
    else if (vm.isPastExpiry)
        vm.accentColor = AppTheme::hue(Hue::DeepOrange, 700);
    else if (vm.isOutOfStock)
        vm.accentColor = AppTheme::hue(Hue::Red, 700);
    else if (vm.isExpiringSoon)
        vm.accentColor = AppTheme::hue(Hue::Orange, 600);
    else if (vm.isLowStock)
        vm.accentColor = AppTheme::primaryColor();

    if (vm.isService) {
        vm.chipFill = ColorRole::SurfaceVariant;
        vm.chipInk = ColorRole::SecondaryText;
    } else if (vm.isOutOfStock) {
        vm.chipFill = ColorRole::ExpenseSurface;
        vm.chipInk = ColorRole::Expense;
    } else if (vm.currentStock > 0) {
        vm.chipFill = ColorRole::IncomeSurface;
        vm.chipInk = ColorRole::Income;
    } else {
        vm.chipFill = ColorRole::WarningSurface;
        vm.chipInk = ColorRole::Warning;
    }
    vm.chipWarning = vm.isOutOfStock;

    m_cardVmCache.insert(pid, vm);
    // May remove the card just inserted if its product is not displayed; the caller is not
    // affected, as vm is returned by value.
    if (m_cardVmCache.size() > cardCacheLimit)
        trimCardCache(m_displayedProducts);
    return vm;
}

void StockState::prefetchCardVmForProducts(const QList<StockProductPtr> &products)
{
    // Only the first cards are prepared ahead; the others are computed when asked for.
    const qsizetype n = std::min<qsizetype>(products.size(), prefetchCount);
    for (qsizetype i = 0; i < n; ++i)
        if (!m_cardVmCache.contains(stockStateText(products[i]->pid)))
            resolveProductCardVm(*products[i]);
}

// Removes each card whose product is not in keep. The cache can therefore stay above its limit
// when keep itself is larger.
void StockState::trimCardCache(const QList<StockProductPtr> &keep)
{
    QSet<QString> kept;
    for (const auto &p : keep)
        kept.insert(stockStateText(p->pid));
    for (auto it = m_cardVmCache.begin(); it != m_cardVmCache.end();)
        it = kept.contains(it.key()) ? std::next(it) : m_cardVmCache.erase(it);
}

// Leaves the catalogue in place but without search texts; the refresh timer calls loadProducts()
// right after, which schedules them again. The sale price index is not touched, as it follows the
// stocks box itself.
void StockState::dropAllCaches()
{
    m_stockCache.clear();
    m_cardVmCache.clear();
    m_searchTextIndex.clear();
    m_searchTexts.clear();
    m_searchIndexReady = false;
    m_baseProductsCache.reset();
    m_baseProductsCacheKey.reset();
}

// ---- Settings ------------------------------------------------------------------------

void StockState::loadStockSettings()
{
    const Preferences &prefs = Preferences::instance();
    // The switches are read per shop, under the id "null" when the session has none.
    const QString shopId = CurrentSession::shopId(prefs).value_or(QStringLiteral("null"));
    m_typebise = CurrentSession::businessType(prefs);
    m_userRole = CurrentSession::role(prefs);
    m_baseProductsCache.reset();
    m_baseProductsCacheKey.reset();
    m_stockAddEnabled = FeatureSwitches::isOn(FeatureSwitches::Key::StockAdd, prefs, shopId);
    m_stockImportEnabled = FeatureSwitches::isOn(FeatureSwitches::Key::StockImport, prefs, shopId);
    m_stockScanEnabled = FeatureSwitches::isOn(FeatureSwitches::Key::StockScan, prefs, shopId);
    emit changed();
}

void StockState::loadUserRole()
{
    m_userRole = CurrentSession::role();
    Log::write(QStringLiteral("🔍 [Stock] Rôle utilisateur chargé: ") + m_userRole.value_or(QStringLiteral("null")));
}

// ---- Following the record store -------------------------------------------------------------

void StockState::scheduleReload()
{
    // Many changes within one turn of the event loop, such as 200 entries written in a row, lead
    // to a single reload.
    if (m_reloadScheduled)
        return;
    m_reloadScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // The flag is already cleared if another load ran in the meantime.
        if (m_reloadScheduled)
            loadProducts();
    });
}

// Each call starts the wait again, so a series of changes causes one refresh, once they pause for
// refreshDebounceMs.
void StockState::debouncedRefresh(const QString &source)
{
    m_refreshDebounce->stop();
    Log::write(QStringLiteral("🔄 [Stock] Rafraîchissement déclenché depuis: ")
               + (source.isEmpty() ? QStringLiteral("inconnu") : source));
    m_refreshDebounce->start();
}

void StockState::setupBoxListeners()
{
    auto stocks = Boxes::getStocks();
    // Without the stocks box none of the other boxes is followed either.
    if (!stocks.ok() || !stocks.value().box()) {
        Log::write(QStringLiteral("❌ [Stock] Écoute des boxes impossible: ")
                   + (stocks.ok() ? QStringLiteral("box stocks fermée") : stocks.errorString()));
        return;
    }
    m_boxSubscriptions << connect(stocks.value().box(), &Box::changed, this,
                                  [this](const StoreKey &, const StoreValue &value, bool deleted) {
        if (deleted)
            return;
        Log::write(QStringLiteral("📦 [Stock] Changement détecté dans Stocks box - Rafraîchissement immédiat"));
        // Cards and quantities under other ids stay cached, so the reload does not have to compute
        // them again.
        if (auto entry = std::dynamic_pointer_cast<AllStock>(value.toRecord())) {
            const QString key = stockStateText(entry->productkey).trimmed();
            m_stockCache.remove(key);
            m_cardVmCache.remove(key);
            Log::write(QStringLiteral("🔄 [Stock] Cache invalidé pour le produit: ") + key);
        }
        scheduleReload();
    });

    struct Watched {
        StoreResult<Box *> box;
        QString name;
        QString line;
        QString debounceSource; // empty: reload at once
    };
    // The getters return results of different types; this brings them to one type that fits the
    // table below and carries a failure's status along. The pointer may still be null, which the
    // loop checks.
    auto boxOf = [](auto result) -> StoreResult<Box *> {
        if (!result.ok())
            return StoreResult<Box *>(result.status());
        return StoreResult<Box *>(result.value().box());
    };
    const Watched others[] = {
        {boxOf(Boxes::getStockMovements()), QStringLiteral("StockMovements"),
         QStringLiteral("📦 [Stock] Changement détecté dans StockMovements box - Rafraîchissement immédiat"), QString()},
        {boxOf(Boxes::getProductLocationStocks()), QStringLiteral("ProductLocationStocks"),
         QStringLiteral("📦 [Stock] Changement détecté dans ProductLocationStocks box - Rafraîchissement immédiat"),
         QString()},
        {boxOf(Boxes::getItems()), QStringLiteral("Items"),
         QStringLiteral("📦 [Stock] Changement détecté dans Items box"), QStringLiteral("Items")},
        {boxOf(Boxes::getVentes()), QStringLiteral("Ventes"),
         QStringLiteral("📦 [Stock] Changement détecté dans Ventes box"), QStringLiteral("Ventes")},
        // A sound unit returned and a count change the stock as a line does.
        {boxOf(Boxes::getRetourItems()), QStringLiteral("RetourItems"),
         QStringLiteral("📦 [Stock] Changement détecté dans RetourItems box"), QStringLiteral("RetourItems")},
        {boxOf(Boxes::getInventors()), QStringLiteral("Inventors"),
         QStringLiteral("📦 [Stock] Changement détecté dans Inventors box"), QStringLiteral("Inventors")},
    };
    for (const Watched &w : others) {
        // A box that cannot be followed is logged and skipped, and the remaining ones are still
        // connected.
        if (!w.box.ok() || !w.box.value()) {
            Log::write(QStringLiteral("⚠️ [Stock] Box %1 non disponible: ").arg(w.name)
                       + (w.box.ok() ? QStringLiteral("fermée") : w.box.errorString()));
            continue;
        }
        // Copied because the handler outlives the local table.
        const QString line = w.line;
        const QString source = w.debounceSource;
        m_boxSubscriptions << connect(w.box.value(), &Box::changed, this,
                                      [this, line, source](const StoreKey &, const StoreValue &, bool deleted) {
            if (deleted)
                return;
            Log::write(line);
            if (source.isEmpty())
                scheduleReload();
            else
                debouncedRefresh(source);
        });
    }
    Log::write(QStringLiteral("✅ [Stock] Écoute des boxes en place"));
}
