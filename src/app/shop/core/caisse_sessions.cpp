/*
 * Picks the session user's key from the preferences and answers, through
 * AllCaisse::findOpenSession, whether a given user key has an open register.
 */
#include "shop/core/caisse_sessions.h"

#include "common/session/session.h"
#include "models/boxes.h"
#include "platform/preferences.h"

namespace CaisseSessions {

QString sessionUserKey()
{
    Preferences &prefs = Preferences::instance();
    if (prefs.contains(QStringLiteral("token")))
        return CurrentSession::token(prefs).value_or(QString());
    return CurrentSession::uid(prefs).value_or(QString());
}

std::shared_ptr<AllCaisse> findOpenCaisse(const QString &userKey, const QList<std::shared_ptr<AllCaisse>> &all)
{
    return AllCaisse::findOpenSession(userKey, all);
}

bool userHasOpenCaisse(const QString &userKey)
{
    // An unreadable box gives the same answer as a box without an open register.
    auto box = Boxes::getCaisses();
    if (!box.ok())
        return false;
    return hasOpenCaisse(userKey, box.value().values());
}

} // namespace CaisseSessions
