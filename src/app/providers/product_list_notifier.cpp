#include "providers/product_list_notifier.h"

#include "models/boxes.h"
#include "platform/log.h"
#include "services/product_image_preloader.h"
#include "services/sale/point_de_vente_scope.h"

#include <QPointer>
#include <QTimer>
#include <typeindex>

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
    return now() - *m_loadTime <= cacheLifetime;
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

void ProductListNotifier::readProducts()
{
    const auto box = Boxes::getProducts();
    if (!box) {
        Log::warn(QStringLiteral("[ProductListNotifier] Lecture des produits impossible: ") + box.errorString());
        failLoad();
        return;
    }
    QList<std::shared_ptr<AllProduct>> kept;
    kept.reserve(box.value().length());
    Box *raw = box.value().box();
    // Read in place, without copying the box's values out first; a box
    // opened for products holds nothing else, so no record is checked for
    // its class (each would cost a read of its memory).
    const TypeAdapter *adapter = raw ? raw->adapter() : nullptr;
    const bool onlyProducts = adapter && adapter->recordType() == std::type_index(typeid(AllProduct));
    const auto keep = [&](const StoreKey &, const StoreValue &value) {
        auto product = onlyProducts ? std::static_pointer_cast<AllProduct>(value.toRecord())
                                    : std::dynamic_pointer_cast<AllProduct>(value.toRecord());
        if (!product || (product->tpd && *product->tpd == consumable))
            return;
        if (!PointDeVenteScope::matchesPointDeVente(product->pointDeVenteId, m_loadingFor))
            return;
        kept.append(std::move(product));
    };
    if (raw)
        raw->forEachEntry(keep);
    m_listPointDeVente = m_loadingFor;
    m_products = std::move(kept);
    finishLoad();
}

void ProductListNotifier::finishLoad()
{
    m_loadTime = now();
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
    m_listPointDeVente.reset();
    m_loadTime.reset();
    emit changed();
}
