/*
 * Compares point de vente ids and looks up the one of the current user's open session. The user
 * comes from the preferences and the session from the caisses box; a missing user, box or session,
 * or a blank id, gives nullopt.
 */
#include "vente/point_de_vente_scope.h"

#include "models/boxes.h"
#include "platform/preferences.h"

namespace PointDeVenteScope {

bool matchesPointDeVente(const std::optional<QString> &a, const std::optional<QString> &b)
{
    const QString left = a.value_or(QString()).trimmed();
    const QString right = b.value_or(QString()).trimmed();
    // A blank side matches everything: "" with "A" is true, " A " with "A" too, "A" with "B" is
    // false.
    return left.isEmpty() || right.isEmpty() || left == right;
}

std::optional<QString> getCurrentPointDeVenteId()
{
    const Preferences &prefs = Preferences::instance();
    QString user = prefs.getString(QStringLiteral("token")).value_or(QString());
    if (user.isEmpty())
        user = prefs.getString(QStringLiteral("uid")).value_or(QString());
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
