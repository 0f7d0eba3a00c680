/*
 * Keeps one chosen location id per shop in the device preferences and checks it against the
 * locations box at each read. current() passes the stored id to active(), which searches
 * choices(), so an id whose location is gone or inactive falls through to the default. choose()
 * writes under the same key, and stores nothing when the default is picked.
 */
#include "vente/sale_location.h"

#include "common/session/session.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/sale/location_stock.h"

namespace sale_location {

// Ends with the shop id: a shop change removes it with the shop's other keys.
QString preferenceKey()
{
    return QStringLiteral("vente_emplacement_") + CurrentSession::shopId().value_or(QString()).trimmed();
}

} // namespace sale_location

namespace SaleLocation {

QList<std::shared_ptr<Location>> choices()
{
    QList<std::shared_ptr<Location>> out;
    const auto box = Boxes::getLocations();
    if (!box.ok())
        return out;
    for (const auto &location : box.value().values()) {
        if (location && location->isActive.value_or(false))
            out << location;
    }
    return out;
}

std::shared_ptr<Location> active(const QString &locationId)
{
    // An absent locationId also reads as empty text below, so without this test an empty id could
    // match such a record.
    if (locationId.isEmpty())
        return nullptr;
    for (const auto &location : choices()) {
        if (location->locationId.value_or(QString()) == locationId)
            return location;
    }
    return nullptr;
}

std::shared_ptr<Location> current(bool logged)
{
    const QString chosen = Preferences::instance().getString(sale_location::preferenceKey()).value_or(QString());
    if (auto location = active(chosen))
        return location;
    return logged ? LocationStock::getDefaultLocation() : active(LocationStock::defaultLocationId());
}

bool choose(const QString &locationId)
{
    Preferences &prefs = Preferences::instance();
    const QString key = sale_location::preferenceKey();
    // Picking the default removes the key, so a later change of default is followed. A key that is
    // already absent counts as success.
    const bool ok = locationId.isEmpty() || locationId == LocationStock::defaultLocationId()
        ? !prefs.contains(key) || prefs.remove(key)
        : prefs.setString(key, locationId);
    if (!ok)
        Log::warn(QStringLiteral("[Vente] Emplacement de vente non retenu: ") + prefs.errorString());
    else
        Log::write(QStringLiteral("📍 [Vente] Emplacement de vente: ") + (locationId.isEmpty() ? QStringLiteral("par défaut") : locationId));
    return ok;
}

} // namespace SaleLocation
