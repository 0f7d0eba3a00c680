/*
 * Finds the signed-in user's open register by passing the session's user and the stored registers
 * to AllCaisse::findOpenSession, and decides from it whether a sale may go on.
 */
#include "services/sale/caisse_helper.h"

#include "common/session/feature_switches.h"
#include "common/session/session.h"
#include "models/boxes.h"
#include "platform/preferences.h"

namespace CaisseHelper {

namespace {
QString currentUser()
{
    const Preferences &prefs = Preferences::instance();
    // A stored but empty token is not replaced by the uid.
    if (const auto token = CurrentSession::token(prefs))
        return *token;
    return CurrentSession::uid(prefs).value_or(QString());
}
} // namespace

std::shared_ptr<AllCaisse> openCaisseOfCurrentUser()
{
    const QString user = currentUser();
    // An empty user ends here, before the box is read.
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
    // A cid made only of spaces counts as absent, so callers get nothing rather than a blank id.
    const QString cid = caisse->cid.value_or(QString()).trimmed();
    if (cid.isEmpty())
        return std::nullopt;
    return cid;
}

bool saleAllowedByCaisseRule()
{
    if (!FeatureSwitches::isOn(FeatureSwitches::Key::Caisse))
        return true;
    const Preferences &prefs = Preferences::instance();
    QString user = CurrentSession::token(prefs).value_or(QString());
    // Unlike in currentUser, a stored but empty token does fall back to the uid here.
    if (user.isEmpty())
        user = CurrentSession::uid(prefs).value_or(QString());
    if (user.isEmpty())
        return false;
    const auto box = Boxes::getCaisses();
    // With registers enabled, an unreadable box refuses the sale.
    if (!box.ok())
        return false;
    return AllCaisse::findOpenSession(user, box.value().values()) != nullptr;
}

} // namespace CaisseHelper
