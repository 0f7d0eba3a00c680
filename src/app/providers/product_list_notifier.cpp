#include "providers/product_list_notifier.h"

#include "core/dates/clock.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "services/product_image_preloader.h"
#include "services/sale/point_de_vente_scope.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <typeindex>
#include <utility>

namespace {
const QString consumable = QStringLiteral("Consommable");
} // namespace

ProductListNotifier::ProductListNotifier(QObject *parent) : QObject(parent) {}

bool ProductListNotifier::isCacheValid(const std::optional<QString> &pointDeVenteId) const
{
    if (m_products.isEmpty() || !m_loadTime)
        return false;
    if (pointDeVenteId.value_or(QString()).trimmed() != m_listPointDeVente.value_or(QString()).trimmed())
        return false;
    return Clock::millis() - *m_loadTime <= cacheLifetime.count();
}

void ProductListNotifier::loadIfNeeded(const std::optional<QString> &pointDeVenteId)
{
    const std::optional<QString> scope =
        pointDeVenteId ? pointDeVenteId : PointDeVenteScope::getCurrentPointDeVenteId();
    if (isCacheValid(scope) || m_loading)
        return;
    m_loading = true;
    m_loadingFor = scope;
    // A list read again stays drawn as it is until the new one is in; only
    // an empty one has a loading state to show.
    if (m_products.isEmpty())
        emit changed();
    // One turn of the event loop, so the screens can paint the loading state.
    QTimer::singleShot(0, this, &ProductListNotifier::readProducts);
}

bool ProductListNotifier::sellable(const AllProduct &product, const std::optional<QString> &pointDeVente) const
{
    if (product.tpd && *product.tpd == consumable)
        return false;
    return PointDeVenteScope::matchesPointDeVente(product.pointDeVenteId, pointDeVente);
}

void ProductListNotifier::readProducts()
{
    const auto box = Boxes::getProducts();
    if (!box) {
        Log::warn(QStringLiteral("[ProductListNotifier] Lecture des produits impossible: ") + box.errorString());
        failLoad();
        return;
    }
    QList<std::shared_ptr<AllProduct>> kept;
    std::vector<StoreKey> keys;
    kept.reserve(box.value().length());
    keys.reserve(size_t(box.value().length()));
    Box *raw = box.value().box();
    // Read in place, without copying the box's values out first; a box
    // opened for products holds nothing else, so no record is checked for
    // its class (each would cost a read of its memory).
    const TypeAdapter *adapter = raw ? raw->adapter() : nullptr;
    const bool onlyProducts = adapter && adapter->recordType() == std::type_index(typeid(AllProduct));
    const auto keep = [&](const StoreKey &key, const StoreValue &value) {
        auto product = onlyProducts ? std::static_pointer_cast<AllProduct>(value.toRecord())
                                    : std::dynamic_pointer_cast<AllProduct>(value.toRecord());
        if (!product || !sellable(*product, m_loadingFor))
            return;
        kept.append(std::move(product));
        keys.push_back(key);
    };
    if (raw)
        raw->forEachEntry(keep);
    m_listPointDeVente = m_loadingFor;
    m_products = std::move(kept);
    m_keys = std::move(keys);
    m_stored.clear();
    follow(raw);
    finishLoad();
}

void ProductListNotifier::follow(Box *box)
{
    if (m_followed == box)
        return;
    if (m_followed)
        disconnect(m_followed, nullptr, this, nullptr);
    m_followed = box;
    if (!box)
        return;
    if (!m_followTimer) {
        m_followTimer = new QTimer(this);
        m_followTimer->setSingleShot(true);
        m_followTimer->setInterval(followDelayMs);
        connect(m_followTimer, &QTimer::timeout, this, &ProductListNotifier::applyStored);
    }
    connect(box, &Box::changed, this, [this](const StoreKey &key, const StoreValue &, bool) { onProductStored(key); });
}

void ProductListNotifier::onProductStored(const StoreKey &key)
{
    // Nothing read yet, or a read to come: it takes the box as it stands.
    if (!m_loadTime || m_loading)
        return;
    m_stored.append(key);
    if (!m_followTimer->isActive())
        m_followTimer->start();
}

void ProductListNotifier::applyStored()
{
    if (m_stored.isEmpty() || !m_followed || !m_loadTime || m_loading)
        return;
    // A part at a time (a pull of the whole catalogue, a box cleared), each
    // the usual delay after the one before: each part costs a pass over the
    // list, and the screens draw it again each time. A key met again in a
    // later part is only read again.
    QList<StoreKey> stored;
    if (m_stored.size() > followAtMost) {
        stored = m_stored.first(followAtMost);
        m_stored.remove(0, followAtMost);
        m_followTimer->start();
    } else {
        stored = std::exchange(m_stored, {});
    }
    std::sort(stored.begin(), stored.end());
    stored.erase(std::unique(stored.begin(), stored.end()), stored.end());
    // One pass over the list, in key order: the entries not written are
    // taken as they are, each written one as the box holds it now. The
    // screens keep the list they hold until they are told.
    QList<std::shared_ptr<AllProduct>> products;
    std::vector<StoreKey> keys;
    products.reserve(m_products.size() + stored.size());
    keys.reserve(m_keys.size() + size_t(stored.size()));
    size_t next = 0;
    auto keepUpTo = [&](const StoreKey *key) {
        for (; next < m_keys.size() && (!key || m_keys[next] < *key); ++next) {
            products.append(m_products[qsizetype(next)]);
            keys.push_back(m_keys[next]);
        }
    };
    bool changedAny = false;
    for (const StoreKey &key : stored) {
        keepUpTo(&key);
        const bool listed = next < m_keys.size() && m_keys[next] == key;
        if (listed)
            ++next;
        const std::optional<StoreValue> value = m_followed->get(key);
        std::shared_ptr<AllProduct> product =
            value ? std::dynamic_pointer_cast<AllProduct>(value->toRecord()) : nullptr;
        if (product && !sellable(*product, m_listPointDeVente))
            product = nullptr;
        // The same record saved again after a change of its fields counts too.
        if (listed || product)
            changedAny = true;
        if (product) {
            products.append(std::move(product));
            keys.push_back(key);
        }
    }
    if (!changedAny)
        return;
    keepUpTo(nullptr);
    m_products = std::move(products);
    m_keys = std::move(keys);
    emit changed();
}

void ProductListNotifier::finishLoad()
{
    m_loadTime = Clock::millis();
    emit changed();
    QPointer<ProductListNotifier> self(this);
    QTimer::singleShot(preloadDelayMs, this, [self] {
        if (self)
            ProductImagePreloader::preloadInBackground(self->m_products);
    });
    m_loading = false;
    emit changed();
}

void ProductListNotifier::failLoad()
{
    m_products.clear();
    m_keys.clear();
    emit changed();
    m_loading = false;
    emit changed();
}

void ProductListNotifier::markStale()
{
    m_loadTime.reset();
}

void ProductListNotifier::invalidate()
{
    m_products.clear();
    m_keys.clear();
    m_stored.clear();
    m_listPointDeVente.reset();
    m_loadTime.reset();
    emit changed();
}
