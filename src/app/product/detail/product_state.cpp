/*
 * Holds the state behind a product detail screen and computes its recap at most once per pid until
 * something invalidates it. A box change restarts a short timer; when it fires, the memos are
 * dropped and changed() tells the screen to rebuild. The recap load runs in a later turn of the
 * event loop and fills a bundle, while separate memos keep the goods and the service figures. The
 * memos and the bundle share one time stamp, and the key check ties the bundle and the goods memo
 * to the shown product. No box is watched until start() has run.
 */
#include "product/detail/product_state.h"

#include "common/session/session.h"
#include "core/dates/clock.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "services/stock/stock_service.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

// A null product becomes an empty record, and setProduct() ignores null, so m_product can be
// dereferenced throughout without a check.
ProductState::ProductState(std::shared_ptr<AllProduct> product, QObject *parent)
    : QObject(parent), m_product(product ? std::move(product) : std::make_shared<AllProduct>())
{
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(refreshDebounceMs);
    // The caches go before changed() is emitted, so a screen that rebuilds inside the signal
    // cannot read the old recap.
    connect(m_refreshTimer, &QTimer::timeout, this, [this] {
        ++m_refreshes;
        invalidateRecapCache();
        emit changed();
    });
}

ProductState::~ProductState()
{
    // ~QObject would drop these connections too, but after the members are destroyed; cutting them
    // here keeps a box change from reaching a half-destroyed state.
    for (const auto &c : m_subscriptions)
        disconnect(c);
    m_refreshTimer->stop();
}

void ProductState::setProduct(std::shared_ptr<AllProduct> product)
{
    if (!product)
        return;
    m_product = std::move(product);
    // The subset filters on a copy of the old pid, so it must be rebuilt for the new product; the
    // next stockEntries() does that. No changed() is emitted here.
    m_entries.reset();
    invalidateRecapCache();
}

// The returned reference is to m_entryList, which a later call may refill; copy the list to hold
// it across calls.
const QList<std::shared_ptr<AllStock>> &ProductState::stockEntries()
{
    if (!m_entries) {
        const auto stocks = Boxes::getStocks();
        // On failure m_entries stays null, so the next call tries the box again instead of
        // settling on an empty list.
        if (!stocks.ok()) {
            Log::write(QStringLiteral("⚠️ [Product] Entrées de stock illisibles: ") + stocks.errorString());
            m_entryList.clear();
            return m_entryList;
        }
        const QString pid = m_product->pid.value_or(QString());
        m_entries = std::make_unique<BoxSubset<AllStock>>(
            stocks.value(), [pid](const AllStock &entry) { return entry.productkey.value_or(QString()) == pid; });
        // Forces a rebuild, since a revision remembered from an earlier subset says nothing about
        // this one.
        m_entryRevision = -1;
    }
    if (m_entryRevision == m_entries->revision())
        return m_entryList;
    m_entryRevision = m_entries->revision();
    m_entryList.clear();
    QSet<QString> seen;
    for (const auto &[key, entry] : m_entries->records()) {
        // Ids are compared trimmed: stored ids "7", " 7 ", "" and "8" list two entries, the first
        // "7" and the "8".
        const QString sid = entry->sid.value_or(QString()).trimmed();
        if (sid.isEmpty() || seen.contains(sid))
            continue;
        seen.insert(sid);
        m_entryList << entry;
    }
    return m_entryList;
}

bool ProductState::isService() const { return m_product->tpd.value_or(QString()) == QStringLiteral("Service"); }

// Call once: a second call would add a second set of box connections. The two reads wait for the
// event loop, while the boxes are watched at once.
void ProductState::start()
{
    QPointer<ProductState> self = this;
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->getRole();
    });
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->loadCurrentPointDeVenteId();
    });
    setupBoxListeners();
}

void ProductState::getRole()
{
    Preferences &prefs = Preferences::instance();
    role = CurrentSession::role(prefs);
    // The token is compared, never written anywhere; an empty setting or an
    // empty token never makes an administrator.
    const QString token = CurrentSession::token(prefs).value_or(QString()).trimmed();
    const QString admin = Settings::instance().value(QStringLiteral("TEVO_ADMIN_TOKEN")).trimmed();
    m_isSuperAdmin = !token.isEmpty() && !admin.isEmpty() && token == admin;
    emit changed();
}

// The register's author is matched against the token, or against the uid when there is no token at
// all. A token that is present but empty does not fall back to the uid; it leaves the point of
// sale unset.
void ProductState::loadCurrentPointDeVenteId()
{
    Preferences &prefs = Preferences::instance();
    std::optional<QString> user = CurrentSession::token(prefs);
    if (!user)
        user = CurrentSession::uid(prefs);
    if (!user || user->isEmpty()) {
        m_currentPointDeVenteId.reset();
        return;
    }
    const auto caisses = Boxes::getCaisses();
    if (!caisses.ok()) {
        m_currentPointDeVenteId.reset();
        return;
    }
    const auto all = caisses.value().values();
    // The closed sessions are gathered from the whole list first, because whether one register is
    // open depends on the others.
    const QSet<QString> closed = AllCaisse::closedSessionIds(all);
    m_currentPointDeVenteId.reset();
    for (const auto &caisse : all) {
        if (caisse && caisse->auteur == *user && AllCaisse::isOpenGiven(*caisse, closed)) {
            m_currentPointDeVenteId = caisse->pointDeVenteId;
            break;
        }
    }
}

// Starting a running timer restarts it, so a burst ends in one refresh: changes at 0, 60 and 120
// ms give a single one near 220 ms.
void ProductState::debouncedRefresh() { m_refreshTimer->start(); }

void ProductState::setupBoxListeners()
{
    // Sales, lines and registers move the point of sale; the rest only the figures.
    auto watch = [this](Box *box, bool deletionsCount, bool reloadPointOfSale) {
        m_subscriptions.append(connect(box, &Box::changed, this,
                                       [this, deletionsCount, reloadPointOfSale](const StoreKey &, const StoreValue &, bool deleted) {
                                           if (deleted && !deletionsCount)
                                               return;
                                           // Done at once rather than after the delay, so the
                                           // refresh that follows computes with the new point of
                                           // sale.
                                           if (reloadPointOfSale)
                                               loadCurrentPointDeVenteId();
                                           debouncedRefresh();
                                       }));
    };
    const auto items = Boxes::getItems();
    const auto ventes = Boxes::getVentes();
    const auto caisses = Boxes::getCaisses();
    const auto stocks = Boxes::getStocks();
    const auto inventors = Boxes::getInventors();
    const QList<std::pair<QString, Box *>> first{
        {items.ok() ? QString() : items.errorString(), items.ok() ? items.value().box() : nullptr},
        {ventes.ok() ? QString() : ventes.errorString(), ventes.ok() ? ventes.value().box() : nullptr},
        {caisses.ok() ? QString() : caisses.errorString(), caisses.ok() ? caisses.value().box() : nullptr},
        {stocks.ok() ? QString() : stocks.errorString(), stocks.ok() ? stocks.value().box() : nullptr},
        {inventors.ok() ? QString() : inventors.errorString(), inventors.ok() ? inventors.value().box() : nullptr},
    };
    // The positions in the list carry meaning: 0 to 2 (lines, sales, registers) reload the point
    // of sale, and 2 alone also reacts to deletions. Reordering the list means changing these
    // tests. The first box that is not available ends the set-up, and those already connected stay
    // so.
    for (int i = 0; i < first.size(); ++i) {
        Box *box = first[i].second;
        if (!box) {
            Log::write(QStringLiteral("⚠️ Erreur lors de la configuration des listeners des boîtes: ")
                       + (first[i].first.isEmpty() ? QStringLiteral("boîte fermée") : first[i].first));
            return;
        }
        watch(box, /*deletionsCount=*/i == 2, /*reloadPointOfSale=*/i <= 2);
    }
    if (const auto movements = Boxes::getStockMovements(); movements.ok() && movements.value().box())
        watch(movements.value().box(), false, false);
    if (const auto located = Boxes::getProductLocationStocks(); located.ok() && located.value().box())
        watch(located.value().box(), false, false);
    // The recap card shows the product's threshold.
    if (const auto alerts = Boxes::getStockAlerts(); alerts.ok() && alerts.value().box())
        watch(alerts.value().box(), true, false);
}

// Lowering m_recapFuture also cancels a queued load, which finds the flag down and returns. The
// card's detail folds back as well.
void ProductState::invalidateRecapCache()
{
    m_stockDetailsMemo.reset();
    m_serviceSalesMemo.reset();
    m_recapCacheTime.reset();
    m_recapCache.reset();
    m_recapFuture = false;
    m_recapCacheKey.reset();
    m_recapDetailsExpanded = false;
}

bool ProductState::isRecapCacheValid() const
{
    // The key alone proves nothing, since getStockDetails() sets it without a bundle.
    return m_recapCache && m_recapCacheKey == m_product->pid.value_or(QString()).trimmed();
}

void ProductState::warmRecapCache()
{
    if (isRecapCacheValid() || m_recapFuture)
        return;
    // Stays up after the load; isRecapLoading() therefore also looks at m_recapCache.
    m_recapFuture = true;
    QPointer<ProductState> self = this;
    QTimer::singleShot(0, this, [self] {
        // If the cache was invalidated and warmed again before this turn, two loads are queued:
        // the first fills the cache and the second stops here.
        if (!self || !self->m_recapFuture || self->m_recapCache)
            return;
        RecapBundle bundle = self->loadRecapBundle();
        self->m_recapCache = bundle;
        self->m_recapCacheKey = self->m_product->pid.value_or(QString()).trimmed();
        self->m_recapCacheTime = Clock::now();
        if (bundle.stockDetails)
            self->m_stockDetailsMemo = bundle.stockDetails;
        if (self->isService())
            self->m_serviceSalesMemo = bundle.serviceSalesDetails;
        emit self->changed();
    });
}

RecapBundle ProductState::loadRecapBundle()
{
    RecapBundle bundle;
    bundle.product = m_product;
    // The stored record under the pid as key, when there is one.
    if (const auto products = Boxes::getProducts(); products.ok()) {
        bool isInt = false;
        const QString pid = m_product->pid.value_or(QString());
        // A pid that fits 32 bits is looked up as an integer key, another as text: "42" gives the
        // key 42, while "A42" and "4294967296" stay strings.
        const quint32 intKey = pid.toUInt(&isInt);
        const auto stored = isInt ? products.value().get(StoreKey(intKey)) : products.value().get(StoreKey(pid));
        if (stored)
            bundle.product = stored;
    }
    bundle.stockAlert = StockService::instance().getStockAlert(m_product->pid.value_or(QString()).trimmed());
    if (isService())
        bundle.serviceSalesDetails = getServiceSalesDetails();
    else
        bundle.stockDetails = getStockDetails(false);
    return bundle;
}

ProductRecap::StockDetails ProductState::getStockDetails(bool includeExpiration)
{
    const QString key = m_product->pid.value_or(QString()).trimmed();
    // There is one slot for both variants, so asking with expiry after asking without is a miss
    // and replaces the memo.
    if (m_stockDetailsMemo && m_recapCacheKey == key && m_stockDetailsMemo->includeExpiration == includeExpiration)
        return *m_stockDetailsMemo;
    ++m_stockComputations;
    ProductRecap::StockDetails details = ProductRecap::getStockDetails(*m_product, includeExpiration);
    m_stockDetailsMemo = details;
    m_recapCacheTime = Clock::now();
    m_recapCacheKey = key;
    return details;
}

ProductRecap::ServiceSales ProductState::getServiceSalesDetails()
{
    // At 599 seconds the memo still serves, at 600 it is recomputed. It carries no product key and
    // relies on setProduct() clearing it.
    if (m_serviceSalesMemo && m_recapCacheTime
        && m_recapCacheTime->secsTo(Clock::now()) < serviceMemoSeconds)
        return *m_serviceSalesMemo;
    ++m_serviceComputations;
    ProductRecap::ServiceSales sales = ProductRecap::getServiceSalesDetails(*m_product, m_currentPointDeVenteId);
    m_serviceSalesMemo = sales;
    m_recapCacheTime = Clock::now();
    return sales;
}

void ProductState::expandRecapDetails()
{
    if (!m_recapDetailsExpanded) {
        m_recapDetailsExpanded = true;
        emit changed();
    }
    // There is nothing to add when no bundle is loaded, when it holds no goods details (a
    // service), or when the expiry split is already in.
    if (!m_recapCache || !m_recapCache->stockDetails || m_recapCache->stockDetails->includeExpiration)
        return;
    QPointer<ProductState> self = this;
    QTimer::singleShot(0, this, [self] {
        // The cache may have been invalidated between the tap and this turn; the split then has no
        // bundle to go into.
        if (!self || !self->m_recapCache)
            return;
        const ProductRecap::StockDetails details = self->getStockDetails(true);
        if (!self->m_recapCache)
            return;
        self->m_recapCache->stockDetails = details;
        self->m_stockDetailsMemo = details;
        emit self->changed();
    });
}
