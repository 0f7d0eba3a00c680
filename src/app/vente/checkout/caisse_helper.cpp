#include "vente/checkout/caisse_helper.h"

#include "models/boxes.h"
#include "platform/preferences.h"

namespace CaisseHelper {

namespace {
QString currentUser()
{
    const Preferences &prefs = Preferences::instance();
    // A stored but empty token is not replaced by the uid.
    if (const auto token = prefs.getString(QStringLiteral("token")))
        return *token;
    return prefs.getString(QStringLiteral("uid")).value_or(QString());
}
} // namespace

std::shared_ptr<AllCaisse> openCaisseOfCurrentUser()
{
    const QString user = currentUser();
    if (user.isEmpty())
        return nullptr;
    const auto box = Boxes::getCaisses();
    if (!box.ok())
        return nullptr;
    const QList<std::shared_ptr<AllCaisse>> all = box.value().values();
    for (const auto &caisse : all) {
        if (!caisse || !AllCaisse::isReellementOuverte(*caisse, all))
            continue;
        if (caisse->auteur.value_or(QString()) == user)
            return caisse;
    }
    return nullptr;
}

std::optional<QString> getCurrentCaisseId()
{
    const auto caisse = openCaisseOfCurrentUser();
    if (!caisse)
        return std::nullopt;
    const QString cid = caisse->cid.value_or(QString()).trimmed();
    if (cid.isEmpty())
        return std::nullopt;
    return cid;
}

bool featureSwitch(const QString &name, bool fallback)
{
    const Preferences &prefs = Preferences::instance();
    const QString shopId = prefs.getString(QStringLiteral("shopid")).value_or(QString());
    if (!shopId.isEmpty()) {
        if (const auto v = prefs.getBool(name + QStringLiteral("_enabled_") + shopId))
            return *v;
    }
    if (const auto v = prefs.getBool(name + QStringLiteral("_enabled")))
        return *v;
    return fallback;
}

bool saleAllowedByCaisseRule()
{
    if (!featureSwitch(QStringLiteral("caisse"), false))
        return true;
    const Preferences &prefs = Preferences::instance();
    QString user = prefs.getString(QStringLiteral("token")).value_or(QString());
    if (user.isEmpty())
        user = prefs.getString(QStringLiteral("uid")).value_or(QString());
    if (user.isEmpty())
        return false;
    const auto box = Boxes::getCaisses();
    if (!box.ok())
        return false;
    const QList<std::shared_ptr<AllCaisse>> all = box.value().values();
    for (const auto &caisse : all) {
        if (caisse && caisse->auteur.value_or(QString()) == user && AllCaisse::isReellementOuverte(*caisse, all))
            return true;
    }
    return false;
}

} // namespace CaisseHelper
