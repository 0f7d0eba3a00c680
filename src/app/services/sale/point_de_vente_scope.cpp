/*
 * Finds the point of sale a signed-in user works for and tells whether two such ids go together.
 * The lookup goes from the session's user to the registers, then to that user's open one; a
 * missing link gives nothing, which the matcher takes as matching every id.
 */
#include "services/sale/point_de_vente_scope.h"

#include "common/session/session.h"
#include "models/boxes.h"
#include "platform/preferences.h"

namespace PointDeVenteScope {

bool matchesPointDeVente(const std::optional<QString> &a, const std::optional<QString> &b)
{
    // Views: a whole catalogue is matched on every load, without a copy per product.
    const QStringView left = a ? QStringView(*a).trimmed() : QStringView();
    const QStringView right = b ? QStringView(*b).trimmed() : QStringView();
    // " 12 " matches "12" and a blank matches anything, but "12" does not match "13".
    return left.isEmpty() || right.isEmpty() || left == right;
}

std::optional<QString> getCurrentPointDeVenteId()
{
    const Preferences &prefs = Preferences::instance();
    // The uid stands in only for an absent or empty token.
    QString user = CurrentSession::token(prefs).value_or(QString());
    if (user.isEmpty())
        user = CurrentSession::uid(prefs).value_or(QString());
    if (user.isEmpty())
        return std::nullopt;
    const auto box = Boxes::getCaisses();
    if (!box)
        return std::nullopt;
    const auto caisse = AllCaisse::findOpenSession(user, box.value().values());
    if (!caisse)
        return std::nullopt;
    const QString id = caisse->pointDeVenteId.value_or(QString()).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

} // namespace PointDeVenteScope
