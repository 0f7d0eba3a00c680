/*
 * Decides whether an author id belongs to the signed-in user and which text may stand for it. The
 * session values are read from the preferences on every call, so a change of user takes effect at
 * once. fallback() combines isSignedInUser() and signedInName().
 */
#include "common/author_label.h"

#include "common/session/session.h"
#include "platform/preferences.h"

#include <QRegularExpression>

namespace {

bool authorNameUsable(const QString &name)
{
    // Trimmed first, so " null " is refused too; the comparison is case-sensitive.
    const QString trimmed = name.trimmed();
    return !trimmed.isEmpty() && trimmed != QLatin1String("null") && trimmed != QLatin1String("aucun");
}

} // namespace

namespace AuthorLabel {

QString signedInName()
{
    const Preferences &prefs = Preferences::instance();
    const std::optional<QString> nom = CurrentSession::userNom(prefs);
    const QString name = nom ? *nom : CurrentSession::userName(prefs).value_or(QString());
    return authorNameUsable(name) ? name.trimmed() : QString();
}

bool isSignedInUser(const QString &id)
{
    if (id.isEmpty())
        return false;
    const Preferences &prefs = Preferences::instance();
    for (const std::optional<QString> &stored : {CurrentSession::uid(prefs), CurrentSession::token(prefs)}) {
        const QString mine = stored.value_or(QString());
        // An absent or empty stored value must not match anything.
        if (!mine.isEmpty() && mine == id)
            return true;
    }
    return false;
}

QSet<QString> authorIdsOf(const QString &id)
{
    QSet<QString> ids;
    if (id.isEmpty())
        return ids;
    ids.insert(id);
    if (!isSignedInUser(id))
        return ids;
    const Preferences &prefs = Preferences::instance();
    for (const std::optional<QString> &stored : {CurrentSession::uid(prefs), CurrentSession::token(prefs)}) {
        if (stored && !stored->isEmpty())
            ids.insert(*stored);
    }
    return ids;
}

QString fallback(const QString &id, const QString &unknown)
{
    // Tested before the phone pattern, so a user whose id is a phone number sees their name.
    if (isSignedInUser(id)) {
        const QString name = signedInName();
        return name.isEmpty() ? QStringLiteral("Moi") : name;
    }
    // Needs at least six characters after an optional plus: "123456" passes, "12345" gives
    // `unknown`.
    static const QRegularExpression phone(QStringLiteral("^\\+?[0-9][0-9 .-]{5,}$"));
    if (phone.match(id.trimmed()).hasMatch())
        return id.trimmed();
    return unknown;
}

} // namespace AuthorLabel
