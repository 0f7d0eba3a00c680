/*
 * Fills in the stored role from the local boxes after a synchronisation, when the session has
 * none. updateRoleFromSync looks in the configs first and turns to the users only if they give no
 * role. Both lookups match rows against the token and the ids in the preferences, and return
 * nullopt for an unreadable box, no match or an empty role. A role already stored is kept, and a
 * different one found locally is only logged.
 */
#include "services/sync/role_update.h"

#include "common/session/session.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"

#include <optional>

namespace {

// An id shown in the log: never the token itself.
QString shown(const QString &value, const QString &token)
{
    // Some ids are compared with the token in the lookups and so may equal it; only a value equal
    // to the whole token is masked.
    return value == token ? QStringLiteral("***") : value;
}

// The first matching config alone decides. If its role is empty the result is nullopt, even when a
// later match has one, and the caller then goes on to the users.
std::optional<QString> roleFromConfigs(const Preferences &prefs, const QString &token)
{
    StoreResult<TypedBox<AllConfig>> box = Boxes::getConfigs();
    if (!box) {
        Log::warn(QStringLiteral("Erreur récupération rôle depuis configs: ") + box.errorString());
        return std::nullopt;
    }
    const QString uid = CurrentSession::uid(prefs).value_or(QString());
    const QString telephone = CurrentSession::userTelephone(prefs).value_or(QString());
    const QList<std::shared_ptr<AllConfig>> configs = box.value().values();
    Log::write(QStringLiteral("🔍 _updateRoleFromSync: Nombre de configs: %1").arg(configs.size()));
    std::shared_ptr<AllConfig> match;
    int matches = 0;
    for (const auto &config : configs) {
        if (!config)
            continue;
        const QString cUid = config->uid.value_or(QString());
        const QString cTel = config->telephone.value_or(QString());
        // Each key is tested for emptiness first because missing fields were turned into empty
        // strings: without that, an absent telephone in the preferences would match every config
        // that has none. One matching key is enough.
        const bool hit = (!token.isEmpty() && cUid == token) || (!uid.isEmpty() && cUid == uid) ||
                         (!telephone.isEmpty() && cTel == telephone);
        if (hit) {
            ++matches;
            // Later matches are still counted, but only for the log; the first one is kept.
            if (!match)
                match = config;
        }
    }
    Log::write(QStringLiteral("🔍 _updateRoleFromSync: Configs correspondantes: %1").arg(matches));
    if (!match) {
        Log::warn(QStringLiteral("Aucune config correspondante trouvée"));
        return std::nullopt;
    }
    const QString role = match->role.value_or(QString());
    Log::write(QStringLiteral("🔍 _updateRoleFromSync: Rôle dans config: %1 (config %2)")
                   .arg(role, shown(match->cid.value_or(QString()), token)));
    if (role.isEmpty()) {
        Log::warn(QStringLiteral("Rôle dans config est vide"));
        return std::nullopt;
    }
    Log::ok(QStringLiteral("Rôle récupéré depuis configs après sync: ") + role);
    return role;
}

// Same contract as roleFromConfigs, with other keys: the first matching user decides and an empty
// role gives nullopt.
std::optional<QString> roleFromUsers(const Preferences &prefs, const QString &token)
{
    StoreResult<TypedBox<AllUser>> box = Boxes::getUsers();
    if (!box) {
        Log::warn(QStringLiteral("Erreur récupération rôle depuis users: ") + box.errorString());
        return std::nullopt;
    }
    const QString userId = prefs.getString(QStringLiteral("user_id")).value_or(QString());
    const QString uid = CurrentSession::uid(prefs).value_or(QString());
    const QList<std::shared_ptr<AllUser>> users = box.value().values();
    Log::write(QStringLiteral("🔍 _updateRoleFromSync: Nombre de users: %1").arg(users.size()));
    std::shared_ptr<AllUser> match;
    int matches = 0;
    for (const auto &user : users) {
        if (!user)
            continue;
        const QString auteur = user->auteur.value_or(QString());
        const QString uUid = user->uid.value_or(QString());
        // The token may match either field, but user_id is compared with auteur only and the
        // session uid with uid only. With user_id "7", a row whose auteur is "7" matches, while
        // one that has "7" only in its uid does not match through that key.
        const bool hit = (!token.isEmpty() && (auteur == token || uUid == token)) ||
                         (!userId.isEmpty() && auteur == userId) || (!uid.isEmpty() && uUid == uid);
        if (hit) {
            ++matches;
            if (!match)
                match = user;
        }
    }
    Log::write(QStringLiteral("🔍 _updateRoleFromSync: Users correspondants: %1").arg(matches));
    if (!match) {
        Log::warn(QStringLiteral("Aucun user correspondant trouvé"));
        return std::nullopt;
    }
    // A missing role and an empty one are treated alike, so a role returned from here is not
    // empty.
    const QString role = match->role.value_or(QString());
    Log::write(QStringLiteral("🔍 _updateRoleFromSync: Rôle dans user: %1 (user %2)")
                   .arg(role, shown(match->uid.value_or(QString()), token)));
    if (role.isEmpty()) {
        Log::warn(QStringLiteral("Rôle dans user est vide"));
        return std::nullopt;
    }
    Log::ok(QStringLiteral("Rôle récupéré depuis users après sync: ") + role);
    return role;
}

} // namespace

namespace RoleUpdate {

// Needs a token and does nothing without one. Nothing is returned: a lookup or write that fails
// shows only in the log, and the caller carries on.
void updateRoleFromSync(Preferences &prefs, const QString &token)
{
    if (token.isEmpty()) {
        Log::warn(QStringLiteral("_updateRoleFromSync: Token vide"));
        return;
    }
    Log::write(QStringLiteral("🔍 _updateRoleFromSync: Début - Token: présent"));
    const QString uid = CurrentSession::uid(prefs).value_or(QString());
    Log::write(QStringLiteral("🔍 _updateRoleFromSync: UID depuis prefs: ") + shown(uid, token));

    // The configs take precedence: the users are not even read once a config has given a role, so
    // the two boxes are not compared with each other.
    std::optional<QString> found = roleFromConfigs(prefs, token);
    if (!found)
        found = roleFromUsers(prefs, token);

    const QString stored = CurrentSession::role(prefs).value_or(QString());
    // The only branch that writes. With nothing stored and "admin" found, "admin" is saved; with
    // "vendeur" stored and "admin" found, "vendeur" stays and the mismatch is logged as a warning.
    if (found && stored.isEmpty()) {
        if (!CurrentSession::setRole(*found, prefs)) {
            Log::error(QStringLiteral("Erreur lors de la mise à jour du rôle: ") + prefs.errorString());
            return;
        }
        Log::ok(QStringLiteral("Rôle mis à jour dans SharedPreferences depuis la base locale: ") + *found);
    } else if (found) {
        Log::info(QStringLiteral("Rôle existant dans SharedPreferences conservé: ") + stored);
        Log::write(QStringLiteral("   Rôle trouvé dans la base locale: ") + *found + QStringLiteral(" (ignoré - priorité à l'API)"));
        if (stored != *found) {
            Log::warn(QStringLiteral("Incohérence détectée: rôle API (%1) ≠ rôle base locale (%2)").arg(stored, *found));
            Log::write(QStringLiteral("   Le rôle depuis l'API est conservé (priorité)"));
        }
    } else if (stored.isEmpty()) {
        // Neither side has a role here, so the preferences are left without one.
        Log::warn(QStringLiteral("Aucun rôle trouvé après synchronisation"));
        Log::write(QStringLiteral("   Vérifiez que les données config/user sont bien synchronisées avec le bon token/uid"));
    } else {
        Log::info(QStringLiteral("Rôle existant dans SharedPreferences conservé: ") + stored);
        Log::write(QStringLiteral("   Aucun rôle trouvé dans la base locale après synchronisation"));
    }
}

} // namespace RoleUpdate
