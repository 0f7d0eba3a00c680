/*
 * Finds the open caisse session of the stored user and decides whether a sale may go ahead. The
 * user comes from Preferences and the sessions from Boxes, both read afresh on each call. A
 * missing user, a box that is not ok or the absence of an open session gives a null result, and it
 * refuses the sale when the caisse switch is on.
 */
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
    return AllCaisse::findOpenSession(user, box.value().values());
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
        // For name "caisse" and shop "12", caisse_enabled_12 is tried first, then caisse_enabled.
        // A stored false for the shop settles the answer; only an absent key falls through.
        if (const auto v = prefs.getBool(name + QStringLiteral("_enabled_") + shopId))
            return *v;
    }
    if (const auto v = prefs.getBool(name + QStringLiteral("_enabled")))
        return *v;
    return fallback;
}

bool saleAllowedByCaisseRule()
{
    // With the switch off, a sale needs neither a user nor a session.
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
    return AllCaisse::findOpenSession(user, box.value().values()) != nullptr;
}

} // namespace CaisseHelper
