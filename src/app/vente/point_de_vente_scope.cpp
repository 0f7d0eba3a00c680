#include "vente/point_de_vente_scope.h"

#include "models/boxes.h"
#include "platform/preferences.h"

namespace PointDeVenteScope {

bool matchesPointDeVente(const std::optional<QString> &a, const std::optional<QString> &b)
{
    const QString left = a.value_or(QString()).trimmed();
    const QString right = b.value_or(QString()).trimmed();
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
    const QList<std::shared_ptr<AllCaisse>> all = box.value().values();
    for (const auto &caisse : all) {
        if (caisse->auteur.value_or(QString()) != user || !AllCaisse::isReellementOuverte(*caisse, all))
            continue;
        const QString id = caisse->pointDeVenteId.value_or(QString()).trimmed();
        if (id.isEmpty())
            return std::nullopt;
        return id;
    }
    return std::nullopt;
}

} // namespace PointDeVenteScope
