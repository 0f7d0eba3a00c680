/*
 * Decides whether a user has a register open, from a list where records with etat "1" are
 * candidates and those with etat "0" mark their cid as closed. The user key comes from the
 * preferences; the scan first gathers the closed cids, then returns the user's first candidate not
 * ruled out.
 */
#include "home/caisse_sessions.h"

#include "models/boxes.h"
#include "platform/preferences.h"

#include <QSet>

namespace CaisseSessions {

QString sessionUserKey()
{
    Preferences &prefs = Preferences::instance();
    if (prefs.contains(QStringLiteral("token")))
        return prefs.getString(QStringLiteral("token")).value_or(QString());
    return prefs.getString(QStringLiteral("uid")).value_or(QString());
}

std::shared_ptr<AllCaisse> findOpenCaisse(const QString &userKey, const QList<std::shared_ptr<AllCaisse>> &all)
{
    // Records with no auteur compare as an empty string, so an empty key would otherwise match
    // them.
    if (userKey.isEmpty())
        return nullptr;
    QSet<QString> closedCids;
    for (const auto &record : all) {
        if (record && record->etat.value_or(QString()).trimmed() == QLatin1String("0"))
            closedCids.insert(record->cid.value_or(QString()).trimmed());
    }
    for (const auto &record : all) {
        if (!record || record->auteur.value_or(QString()) != userKey)
            continue;
        if (record->etat.value_or(QString()).trimmed() != QLatin1String("1"))
            continue;
        const QString cid = record->cid.value_or(QString()).trimmed();
        // With no cid, no closing record can be matched, so this one counts as open at once,
        // before its comment is looked at.
        if (cid.isEmpty())
            return record;
        if (closedCids.contains(cid))
            continue;
        const QString comment = record->commentaire.value_or(QString()).toLower();
        if (comment.contains(QStringLiteral("clôture")) || comment.contains(QLatin1String("cloture")))
            continue;
        return record;
    }
    return nullptr;
}

bool userHasOpenCaisse(const QString &userKey)
{
    auto box = Boxes::getCaisses();
    if (!box.ok())
        return false;
    return hasOpenCaisse(userKey, box.value().values());
}

} // namespace CaisseSessions
