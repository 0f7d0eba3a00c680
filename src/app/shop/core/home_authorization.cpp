/*
 * Works out the points of sale and laboratories open to the session user by asking several sources
 * of rights in turn. For points of sale the order is the preference, the user's own record, then
 * the rights box, and the first source that settles the matter ends the search. The ids found are
 * then matched against the active records, and the role decides what an empty or unmatched set
 * means. Laboratories follow a shorter path without the rights box or the role. Token and uid both
 * absent gives an empty list in either case.
 */
#include "shop/core/home_authorization.h"

#include "common/session/session.h"
#include "models/boxes.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/preferences.h"

#include <QStringList>

namespace HomeAuthorization {

namespace {

const QString pdvTag = QStringLiteral("[_getAuthorizedPointDeVentes]");
const QString laboTag = QStringLiteral("[_getAuthorizedLaboratoires]");

std::optional<QString> pref(const QString &key)
{
    return Preferences::instance().getString(key);
}

// Absent and empty count the same here, unlike a plain test of the optional.
bool present(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

// Accepts the boolean true and the text "true"; other forms count as false, so the number 1
// becomes the text "1" and does not match.
bool isRoleLaboValue(const Json &object)
{
    if (!object.contains("roleLabo"))
        return false;
    const Json &value = object["roleLabo"];
    if (value.is_boolean())
        return value.get<bool>();
    return elementText(value) == QLatin1String("true");
}

// Goes through elementText so that numeric and textual ids compare alike: [12, "12"] gives the
// single id "12".
QSet<QString> textsOf(const Json &list)
{
    QSet<QString> ids;
    for (const Json &element : list)
        ids.insert(elementText(element));
    return ids;
}

// A QSet has no fixed order; sorting makes the logged ids comparable from one run to the next.
QStringList sorted(const QSet<QString> &ids)
{
    QStringList list(ids.begin(), ids.end());
    list.sort();
    return list;
}

std::optional<Json> parseObject(const QString &text)
{
    std::optional<Json> parsed = JsonText::parse(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

} // namespace

// A string is returned without its JSON quotes, which dump() would keep: "7" as a string and 7 as
// a number both give the text 7.
QString elementText(const Json &element)
{
    if (element.is_string())
        return JsonText::toQString(element.get<std::string>());
    return JsonText::toQString(element.dump());
}

std::optional<DroitsPdvIds> pdvIdsFromDroitsJson(const QString &text)
{
    std::optional<Json> parsed = JsonText::parse(text);
    if (!parsed)
        return std::nullopt;
    DroitsPdvIds result;
    // A JSON null is readable rights that say nothing: the caller gets a default result, not
    // nullopt, and logs no warning.
    if (parsed->is_null())
        return result;
    if (!parsed->is_object())
        return std::nullopt;
    result.roleLabo = isRoleLaboValue(*parsed);
    if (parsed->contains("pointDeVenteIds")) {
        // Set before the type is checked, so a value that is not an array also counts as a present
        // key with no ids.
        result.hasKey = true;
        const Json &ids = (*parsed)["pointDeVenteIds"];
        if (ids.is_array())
            result.ids = textsOf(ids);
    }
    return result;
}

// Each session value is compared only when it is not empty; otherwise a record with an empty field
// would match a session that lacks the same value. The token may match any of three fields,
// user_id and uid one each.
bool userMatchesSession(const AllUser &user, const std::optional<QString> &token, const std::optional<QString> &uid,
                        const std::optional<QString> &userId)
{
    if (present(token) && (user.auteur == token || user.uid == token || user.token == token))
        return true;
    if (present(userId) && user.auteur == userId)
        return true;
    if (present(uid) && user.uid == uid)
        return true;
    return false;
}

// The first match in box order wins. nullptr stands both for no match and for a box that cannot be
// read.
std::shared_ptr<AllUser> findSessionUser(const std::optional<QString> &token, const std::optional<QString> &uid,
                                         const std::optional<QString> &userId)
{
    auto users = Boxes::getUsers();
    if (!users.ok())
        return nullptr;
    for (const auto &user : users.value().values()) {
        // A record missing the compared fields simply does not match.
        if (user && userMatchesSession(*user, token, uid, userId))
            return user;
    }
    return nullptr;
}

QList<std::shared_ptr<PointDeVente>> activePointDeVentes()
{
    QList<std::shared_ptr<PointDeVente>> active;
    auto box = Boxes::getPointDeVentes();
    if (!box.ok())
        return active;
    for (const auto &pdv : box.value().values()) {
        // A record without isActive counts as inactive.
        if (pdv && pdv->isActive.value_or(false))
            active.append(pdv);
    }
    return active;
}

QList<std::shared_ptr<PointDeVente>> getAuthorizedPointDeVentes()
{
    const std::optional<QString> token = CurrentSession::token();
    const std::optional<QString> uid = CurrentSession::uid();
    const std::optional<QString> userId = pref(QStringLiteral("user_id"));
    const QString role = CurrentSession::role().value_or(QString());
    Log::write(QStringLiteral("🔍 %1 Début - uid=%2, rôle=%3").arg(pdvTag, uid.value_or(QString()), role));

    if (role == QLatin1String("3.1")) {
        Log::write(QStringLiteral("🚫 %1 Rôle 3.1 détecté - Aucun accès aux points de vente").arg(pdvTag));
        return {};
    }
    // Tests presence, not content: a stored but empty token gets past this point, and the later
    // lookups do their own check for empty values.
    if (!token && !uid) {
        Log::warn(QStringLiteral("%1 Token et UID manquants").arg(pdvTag));
        return {};
    }

    // found stops the search for further sources. blocked is kept apart from an empty ids because
    // an empty set can mean "no restriction" further down, while blocked means no access at all.
    QSet<QString> ids;
    bool found = false;
    bool blocked = false;
    // Applies one source's rights to the three variables above. Only roleLabo or a list with ids
    // sets found; unreadable rights, a missing key or an empty list leave it false, so the next
    // source is asked. For example, {"pointDeVenteIds":[]} in the preference does not stop a list
    // [4] in the user's record from being used.
    auto applyDroitsJson = [&](const QString &text, const QString &source) {
        if (blocked)
            return;
        const std::optional<DroitsPdvIds> parsed = pdvIdsFromDroitsJson(text);
        if (!parsed) {
            Log::warn(QStringLiteral("%1 Droits illisibles (%2)").arg(pdvTag, source));
            return;
        }
        // Tested before the ids, so rights carrying both roleLabo and a list still give no access.
        if (parsed->roleLabo) {
            Log::write(
                QStringLiteral("🚫 %1 roleLabo trouvé dans %2 - aucun accès aux points de vente").arg(pdvTag, source));
            blocked = true;
            ids.clear();
            found = true;
        } else if (parsed->hasKey && !parsed->ids.isEmpty()) {
            found = true;
            ids = parsed->ids;
            Log::write(QStringLiteral("✅ %1 pointDeVenteIds (%2): %3")
                           .arg(pdvTag, source, sorted(ids).join(QLatin1String(", "))));
        } else if (parsed->hasKey) {
            Log::write(
                QStringLiteral("ℹ️ %1 pointDeVenteIds vide dans %2 - aucune restriction").arg(pdvTag, source));
        }
    };

    const std::optional<QString> prefDroits = CurrentSession::userRights();
    if (present(prefDroits))
        applyDroitsJson(*prefDroits, QStringLiteral("préférence user_droits"));
    else
        Log::warn(QStringLiteral("%1 Préférence user_droits absente ou vide").arg(pdvTag));

    if (!found) {
        const std::shared_ptr<AllUser> user = findSessionUser(token, uid, userId);
        if (!user) {
            Log::warn(QStringLiteral("%1 Utilisateur de la session introuvable").arg(pdvTag));
        } else {
            const QString droits = user->droits.value_or(QString());
            if (!droits.isEmpty()) {
                applyDroitsJson(droits, QStringLiteral("utilisateur"));
                // Fills the preference only when it was absent or empty, so the next call finds
                // these rights at the first step. Rights already there are not overwritten, even
                // when they settled nothing.
                if (!present(prefDroits))
                    CurrentSession::setUserRights(droits);
            }
            const QString listText = user->pointDeVenteIds.value_or(QString());
            // The separate list is read only when the record's rights settled nothing. Here an
            // empty array does set found: "[]" leaves ids empty and skips the rights box, so the
            // role decides.
            if (!found && !listText.isEmpty()) {
                std::optional<Json> list = JsonText::parse(listText);
                if (list && list->is_array()) {
                    ids = textsOf(*list);
                    found = true;
                    Log::write(QStringLiteral("✅ %1 pointDeVenteIds (utilisateur): %2")
                                   .arg(pdvTag, sorted(ids).join(QLatin1String(", "))));
                } else {
                    Log::warn(QStringLiteral("%1 pointDeVenteIds illisible sur l'utilisateur").arg(pdvTag));
                }
            }
        }
    }

    if (!found && present(uid)) {
        auto droitsBox = Boxes::getUserDroits();
        if (!droitsBox.ok()) {
            Log::warn(QStringLiteral("%1 Boîte user_droits indisponible: %2").arg(pdvTag, droitsBox.errorString()));
        } else {
            for (const auto &record : droitsBox.value().values()) {
                if (!record || record->uid != uid || record->droitsJson.value_or(QString()).isEmpty())
                    continue;
                applyDroitsJson(*record->droitsJson, QStringLiteral("boîte user_droits"));
                // Only the first record of this uid with non-empty rights is used, even when its
                // text turns out to be unreadable.
                break;
            }
        }
    }

    // Must come before the test for empty ids: roleLabo cleared them, and roles 1 to 4 would
    // otherwise receive every active point of sale.
    if (blocked)
        return {};

    const QList<std::shared_ptr<PointDeVente>> active = activePointDeVentes();
    Log::write(QStringLiteral("🔍 %1 Points de vente actifs: %2").arg(pdvTag).arg(active.size()));

    // No ids means no restriction for these four roles and no access for the others, including a
    // session without a role.
    if (ids.isEmpty()) {
        static const QStringList unrestricted = {QStringLiteral("4"), QStringLiteral("1"), QStringLiteral("2"),
                                                 QStringLiteral("3")};
        if (unrestricted.contains(role)) {
            Log::write(QStringLiteral("✅ %1 Aucune restriction - %2 point(s) de vente").arg(pdvTag).arg(active.size()));
            return active;
        }
        Log::write(QStringLiteral("🚫 %1 Aucun point de vente autorisé").arg(pdvTag));
        return {};
    }

    QList<std::shared_ptr<PointDeVente>> authorized;
    QStringList names;
    for (const auto &pdv : active) {
        // An id whose point of sale is inactive or gone simply drops out: ids 7 and 9 with 7 and 8
        // active give only 7.
        if (ids.contains(pdv->pointDeVenteId.value_or(QString()))) {
            authorized.append(pdv);
            names << QStringLiteral("%1 (%2)").arg(pdv->pointDeVenteId.value_or(QString()),
                                                   pdv->name.value_or(QString()));
        }
    }
    if (!authorized.isEmpty()) {
        Log::write(QStringLiteral("✅ %1 %2 point(s) de vente autorisé(s): %3")
                       .arg(pdvTag)
                       .arg(authorized.size())
                       .arg(names.join(QLatin1String(", "))));
        return authorized;
    }
    QStringList presentIds;
    for (const auto &pdv : active)
        presentIds << pdv->pointDeVenteId.value_or(QString());
    Log::warn(QStringLiteral("%1 Aucun point de vente ne correspond: ids=%2, présents=%3")
                  .arg(pdvTag, sorted(ids).join(QLatin1String(", ")), presentIds.join(QLatin1String(", "))));
    // Reached when ids were given but none is active. Role 3 then gets all the active points of
    // sale; the other roles get an empty list.
    if (role == QLatin1String("3") && !active.isEmpty()) {
        Log::write(QStringLiteral("ℹ️ %1 Repli: tous les points de vente actifs pour le rôle 3").arg(pdvTag));
        return active;
    }
    return {};
}

QList<AuthorizedLaboratoire> getAuthorizedLaboratoires()
{
    const std::optional<QString> token = CurrentSession::token();
    const std::optional<QString> uid = CurrentSession::uid();
    const QString role = CurrentSession::role().value_or(QString());
    Log::write(QStringLiteral("🔍 %1 Début - uid=%2, rôle=%3").arg(laboTag, uid.value_or(QString()), role));
    if (!token && !uid) {
        Log::warn(QStringLiteral("%1 Token et UID manquants").arg(laboTag));
        return {};
    }

    QSet<QString> ids;
    // Replaces ids only when the text is an object with a laboratoireIds array. An empty array
    // leaves ids empty, so the user's record is still consulted after the preference.
    auto takeLaboIds = [&](const QString &text, const QString &source) {
        std::optional<Json> parsed = parseObject(text);
        if (!parsed) {
            Log::warn(QStringLiteral("%1 Droits illisibles (%2)").arg(laboTag, source));
            return;
        }
        if (parsed->contains("laboratoireIds") && (*parsed)["laboratoireIds"].is_array()) {
            ids = textsOf((*parsed)["laboratoireIds"]);
            Log::write(QStringLiteral("✅ %1 laboratoireIds (%2): %3")
                           .arg(laboTag, source, sorted(ids).join(QLatin1String(", "))));
        }
    };

    const std::optional<QString> prefDroits = CurrentSession::userRights();
    if (present(prefDroits))
        takeLaboIds(*prefDroits, QStringLiteral("préférence user_droits"));

    if (ids.isEmpty()) {
        std::shared_ptr<AllUser> match;
        if (auto users = Boxes::getUsers(); users.ok()) {
            for (const auto &user : users.value().values()) {
                // A narrower match than userMatchesSession: the token is compared with auteur
                // alone, and user_id plays no part.
                if (user && ((token && user->auteur == token) || (uid && user->uid == uid))) {
                    match = user;
                    break;
                }
            }
        }
        if (!match)
            Log::warn(QStringLiteral("%1 Utilisateur non trouvé dans Boxes.getUsers()").arg(laboTag));
        else if (!match->droits.value_or(QString()).isEmpty())
            takeLaboIds(*match->droits, QStringLiteral("utilisateur"));
    }

    auto labos = Boxes::getLaboratoires();
    if (!labos.ok()) {
        Log::error(QStringLiteral("%1 Erreur: %2").arg(laboTag, labos.errorString()));
        return {};
    }
    QList<std::shared_ptr<Laboratoire>> kept;
    for (const auto &labo : labos.value().values()) {
        // Active is the exact text "1" for a laboratory, where a point of sale has a boolean.
        if (!labo || labo->actif != QLatin1String("1"))
            continue;
        // With no ids found, each active laboratory is kept whatever the role; with ids, a
        // laboratory must be among them.
        if (!ids.isEmpty() && !ids.contains(labo->lid.value_or(QString())))
            continue;
        kept.append(labo);
    }
    Log::write(QStringLiteral("🔍 %1 Laboratoires retenus: %2").arg(laboTag).arg(kept.size()));

    const QList<std::shared_ptr<PointDeVente>> active = activePointDeVentes();
    QList<AuthorizedLaboratoire> result;
    for (const auto &labo : kept) {
        AuthorizedLaboratoire entry;
        entry.labo = labo;
        // The link runs from the laboratory to its points of sale. A laboratory that serves no
        // active one stays in the result with an empty pdvs, and pdvs is not narrowed by the
        // user's own point-of-sale rights.
        const QStringList served = labo->pointDeVenteIds();
        for (const auto &pdv : active) {
            if (served.contains(pdv->pointDeVenteId.value_or(QString())))
                entry.pdvs.append(pdv);
        }
        result.append(entry);
    }
    return result;
}

// Looks the id up in the whole box without consulting the user's rights.
std::shared_ptr<PointDeVente> getPointDeVenteById(const QString &pointDeVenteId)
{
    auto box = Boxes::getPointDeVentes();
    if (!box.ok())
        return nullptr;
    for (const auto &pdv : box.value().values()) {
        if (pdv && pdv->pointDeVenteId == pointDeVenteId)
            return pdv;
    }
    return nullptr;
}

} // namespace HomeAuthorization
