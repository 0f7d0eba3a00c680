/*
 * Applies rows to the local users, configs, conventions, rendez-vous and notifications. The first
 * three run their own loop, because the full and the incremental run treat the same row
 * differently; the last two pass callbacks to applyKeyed(). A loop reads the id, looks the record
 * up in a shared index and lets the action decide whether it is built, changed or removed. New
 * records go into the batch and the index, so later rows find them, and the batch is flushed once
 * at the end. The rule functions return 0 whatever they created.
 */
#include "services/sync/apply_people.h"

#include "common/session/session.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/sync/apply_keyed.h"

using namespace SyncRows;

namespace {

// Used for log lines; an absent value prints as "", just like an empty one.
QString quoted(const std::optional<QString> &value)
{
    return QLatin1Char('"') + value.value_or(QString()) + QLatin1Char('"');
}

// Full run: the avatar of an update row replaces the stored one unless the
// row has none (an empty text, absent or "default.png").
void updateAvatar(std::optional<QString> &field, const Json &row)
{
    std::optional<QString> avatar = text(row, "avatar");
    // An empty text is turned into an absent one first, so that both take the same path through
    // the image helper.
    if (avatar && avatar->isEmpty())
        avatar.reset();
    const QString optimized = RowValues::optimizeImageBase64(avatar);
    // This name stands for having no picture, and storing it would lose the avatar the device
    // holds.
    if (optimized != QStringLiteral("default.png"))
        field = optimized;
}

// The device keeps only whether a password exists ("1", or empty), never
// the service's digest of it.
QString passwordFlag(const std::optional<QString> &digest)
{
    // A digest made of spaces counts as no password: "ab12" gives "1", while " " and an absent
    // value give an empty text.
    return digest && !digest->trimmed().isEmpty() ? QStringLiteral("1") : QString();
}

// The signed-in user's own row carries the `agent` preference.
void saveAgent(const Json &row, const QString &uid)
{
    // A row without an agent leaves the preference as it is.
    const QString agent = text(row, "agent").value_or(QString());
    if (agent.isEmpty())
        return;
    Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString ownUid = CurrentSession::uid(prefs).value_or(QString());
    // The row is the user's own when its uid equals the session token or the session uid; one
    // match is enough. The emptiness tests keep a missing session value from ever matching, so
    // with neither stored nothing is saved.
    if (!((!token.isEmpty() && uid == token) || (!ownUid.isEmpty() && uid == ownUid)))
        return;
    // A refused write is only logged, and the row itself is still applied to the user record.
    if (CurrentSession::setAgent(agent, prefs))
        Log::ok(QStringLiteral("Agent sauvegardé dans SharedPreferences: ") + agent);
    else
        Log::warn(QStringLiteral("Erreur lors de la sauvegarde de agent: écriture des préférences refusée"));
}

// Builds the record for a create row; the caller adds it to the batch and the index. The kind of
// run decides how the avatar, the role and the token are read.
std::shared_ptr<AllUser> newUser(const QString &uid, const Json &row, const SyncApplyContext &context)
{
    const bool full = context.full();
    auto u = std::make_shared<AllUser>();
    u->uid = uid;
    // Two names are accepted for the same member, here and for the telephone and the birth date.
    u->nom = firstText(row, "cin", "nom").value_or(QString());
    u->telephone = firstText(row, "cit", "telephone").value_or(QString());
    const std::optional<QString> avatar = text(row, "avatar");
    // Only the full run passes the picture through the image helper; the incremental run stores
    // the text as received. Both start from "default.png" when the row has no avatar.
    u->avatar = full ? RowValues::optimizeImageBase64(avatar.value_or(QStringLiteral("default.png")))
                     : avatar.value_or(QStringLiteral("default.png"));
    u->email = textOr(row, "email", {});
    // A row without a role gives an empty role in the full run and "3" in the incremental one.
    u->role = textOr(row, "role", full ? QString() : QStringLiteral("3"));
    // Taken from the context alone; an author named in the row is not read.
    u->auteur = context.elementAuteur.value_or(QString());
    u->actif = textOr(row, "actif", QStringLiteral("1"));
    // The incremental run does not look at the second name, "user_token".
    u->token = full ? firstText(row, "token", "user_token") : text(row, "token");
    u->convention = text(row, "convention");
    u->matricule = text(row, "matricule");
    u->genre = text(row, "genre");
    u->dateNaissance = firstText(row, "dateNaissance", "date_naissance");
    u->droits = text(row, "droits");
    u->remise = text(row, "remise");
    return u;
}

// Two rules apply side by side. The members set through nonEmpty() keep their stored value when
// the row brings an empty text; those set through ifPresent() follow the row whenever it carries
// them.
void updateUserFull(AllUser &u, const Json &row, const SyncApplyContext &context)
{
    auto nonEmpty = [](std::optional<QString> &field, const std::optional<QString> &value) {
        if (value && !value->isEmpty())
            field = value;
    };
    nonEmpty(u.nom, firstText(row, "cin", "nom"));
    nonEmpty(u.telephone, firstText(row, "cit", "telephone"));
    updateAvatar(u.avatar, row);
    nonEmpty(u.email, text(row, "email"));
    nonEmpty(u.role, text(row, "role"));
    nonEmpty(u.auteur, context.elementAuteur);
    // An absent flag keeps a disabled member disabled.
    nonEmpty(u.actif, text(row, "actif"));
    nonEmpty(u.token, firstText(row, "token", "user_token"));
    ifPresent(u.convention, row, "convention");
    ifPresent(u.matricule, row, "matricule");
    ifPresent(u.genre, row, "genre");
    // Replaced only when one of the two names gives a text, so a row without a birth date keeps
    // the stored one.
    if (std::optional<QString> birth = firstText(row, "dateNaissance", "date_naissance"))
        u.dateNaissance = birth;
    ifPresent(u.droits, row, "droits");
    ifPresent(u.remise, row, "remise");
}

// Differs from the full update in three ways: the avatar is stored as received, the token is read
// under one name only and can be emptied, and the last three members can be cleared.
void updateUserIncremental(AllUser &u, const Json &row, const SyncApplyContext &context)
{
    auto nonEmpty = [](std::optional<QString> &field, const std::optional<QString> &value) {
        if (value && !value->isEmpty())
            field = value;
    };
    nonEmpty(u.nom, firstText(row, "cin", "nom"));
    nonEmpty(u.telephone, firstText(row, "cit", "telephone"));
    ifNonEmpty(u.avatar, row, "avatar");
    ifNonEmpty(u.email, row, "email");
    ifNonEmpty(u.role, row, "role");
    ifNonEmpty(u.actif, row, "actif");
    nonEmpty(u.auteur, context.elementAuteur);
    // An empty token in the row is not filtered out here, unlike in the full run.
    ifPresent(u.token, row, "token");
    ifPresent(u.convention, row, "convention");
    ifPresent(u.matricule, row, "matricule");
    ifPresent(u.genre, row, "genre");
    // The test is on the member, not on its text. A birth date that is in the row but gives no
    // text therefore clears the stored one, where the full run would keep it. The two members
    // below follow the same pattern.
    if (RowValues::member(row, "dateNaissance") || RowValues::member(row, "date_naissance"))
        u.dateNaissance = firstText(row, "dateNaissance", "date_naissance");
    if (RowValues::member(row, "droits"))
        u.droits = text(row, "droits");
    if (RowValues::member(row, "remise"))
        u.remise = text(row, "remise");
}

// Members of a convention update: a server that sends none never wipes
// the members this device holds.
void decideMembers(AllConvention &c, const Json &row, bool verbose)
{
    const QString id = c.convid.value_or(QString());
    // A row without the member ends here, before any comparison, and leaves the stored value
    // alone.
    if (!RowValues::member(row, "membres")) {
        if (verbose)
            Log::info(QStringLiteral("SYNC: Champ membres non présent dans les données, préservation des membres existants: ") +
                      quoted(c.membres));
        return;
    }
    const std::optional<QString> received = text(row, "membres");
    // Emptiness is judged on the normalised text, so a value that normalises to nothing counts as
    // empty even if the raw text did not look so.
    const std::optional<QString> normalized = RowValues::normalizeMembres(received);
    const bool serverEmpty = !normalized || normalized->trimmed().isEmpty();
    const QString stored = c.membres.value_or(QString());
    // A stored text "null", in any letter case, counts as holding no members.
    const bool storedPresent = !stored.isEmpty() && stored.toLower() != QStringLiteral("null");
    // With "A" stored and an empty text received, "A" stays. With "null" stored and the same text
    // received, this test fails and the next branch replaces "null" by the normalised value.
    if (serverEmpty && storedPresent) {
        if (verbose) {
            Log::warn(QStringLiteral("SYNC: Serveur envoie membres vide/null mais membres locaux existent, préservation des membres locaux"));
            Log::write(QStringLiteral("   - Raw value serveur: ") + quoted(received));
            Log::write(QStringLiteral("   - Normalisé: ") + normalized.value_or(QStringLiteral("null")));
            Log::write(QStringLiteral("   - Membres locaux préservés: ") + quoted(c.membres));
            Log::write(QStringLiteral("   - membresList locaux: [") + c.membresList().join(QStringLiteral(", ")) +
                       QLatin1Char(']'));
        }
        return;
    }
    // Reached only when neither side has members, so nothing can be lost by the assignment.
    if (serverEmpty) {
        c.membres = normalized;
        if (verbose)
            Log::info(QStringLiteral("SYNC: Membres mis à null (serveur vide et pas de membres locaux)"));
        return;
    }
    // Kept only for the log lines below; the outcome does not depend on `verbose`.
    const std::optional<QString> before = c.membres;
    c.membres = normalized;
    if (verbose) {
        Log::sync(QStringLiteral("SYNC: Membres mis à jour pour convention ") + id);
        Log::write(QStringLiteral("   - Avant: ") + quoted(before));
        Log::write(QStringLiteral("   - Après: ") + quoted(c.membres));
        Log::write(QStringLiteral("   - Raw value: ") + quoted(received));
    }
}

// Keeps absent and unreadable apart: no member gives no value, "80" gives 80, and a text that is
// not a number gives 0.
std::optional<double> coverage(const Json &row)
{
    if (!RowValues::isPresent(row, "prisencharge"))
        return std::nullopt;
    return realNumber(text(row, "prisencharge")).value_or(0);
}

// Builds the record for a create row, and in the incremental run also for an update that names an
// unknown convention.
std::shared_ptr<AllConvention> newConvention(const QString &key, const Json &row, const SyncApplyContext &context)
{
    auto c = std::make_shared<AllConvention>();
    c->convid = key;
    c->structure = textOr(row, "structure", {});
    c->telephone = textOr(row, "telephone", {});
    c->adresse = textOr(row, "adresse", {});
    c->dateconvention = textOr(row, "dateconvention", {});
    c->client = text(row, "client");
    c->notes = text(row, "notes");
    c->nomreferent = text(row, "nomreferent");
    c->emailreferent = text(row, "emailreferent");
    c->telephonereferent = text(row, "telephonereferent");
    // Needs no protection of existing members as an update does, since a new record holds none.
    c->membres = RowValues::normalizeMembres(text(row, "membres"));
    // The type and the coverage are read in the full run only; the incremental run leaves them as
    // the new record has them.
    if (context.full()) {
        c->auteur = context.elementAuteur.value_or(QString());
        c->type = text(row, "type");
        c->prisencharge = coverage(row);
    } else {
        // The context author wins if it is not empty, otherwise the row's author is used. The full
        // run above never falls back to the row.
        c->auteur = context.elementAuteur && !context.elementAuteur->isEmpty() ? *context.elementAuteur
                                                                               : textOr(row, "auteur", {});
    }
    return c;
}

// Changes only what the row carries. The members come last and go through decideMembers(), because
// an empty value from the server must not simply replace them.
void updateConvention(AllConvention &c, const Json &row, const SyncApplyContext &context)
{
    // The first entry spells out std::pair because the element type of the whole list is deduced
    // from it; the plain braces that follow could not supply it.
    for (auto [key, field] : {std::pair{"structure", &AllConvention::structure}, {"telephone", &AllConvention::telephone},
                              {"adresse", &AllConvention::adresse}, {"dateconvention", &AllConvention::dateconvention},
                              {"client", &AllConvention::client}, {"notes", &AllConvention::notes},
                              {"nomreferent", &AllConvention::nomreferent}, {"emailreferent", &AllConvention::emailreferent},
                              {"telephonereferent", &AllConvention::telephonereferent}})
        ifPresent(c.*field, row, key);
    // A context author that is not empty replaces the stored one in both runs. Without it, only
    // the incremental run looks at the row's author, and the full run keeps what is stored.
    if (context.elementAuteur && !context.elementAuteur->isEmpty())
        c.auteur = context.elementAuteur;
    else if (!context.full())
        ifPresent(c.auteur, row, "auteur");
    if (context.full()) {
        ifPresent(c.type, row, "type");
        // Tested first because coverage() gives no value for an absent member, and assigning that
        // would erase the stored figure.
        if (RowValues::isPresent(row, "prisencharge"))
            c.prisencharge = coverage(row);
    }
    decideMembers(c, row, context.full());
}

} // namespace

namespace SyncPeopleRules {

// Rows without a uid are skipped before anything else, so no user is ever stored or looked up
// under an empty id.
int applyUsers(const QString &action, const Json &rows, SyncApplyContext &context)
{
    SyncBatch<AllUser> batch(openOrThrow(Boxes::getUsers(), "ussers"));
    SyncIndex<AllUser> &index = context.indexes->byId(&AllUser::uid);
    const bool full = context.full();
    // The full run creates for any action but "update" and "delete".
    const bool creates = action == kCreate || (full && action != kUpdate && action != kDelete);
    forEachRow(rows, context, [&](const Json &row, qsizetype) {
        const QString uid = text(row, "uid").value_or(QString());
        if (uid.isEmpty())
            return;
        // Done before the action is examined, so a create row for a user the device already holds
        // can still bring the signed-in user's agent up to date.
        if (full)
            saveAgent(row, uid);
        if (action == kUpdate) {
            // An update of an unknown user is logged and dropped; only the creating actions add a
            // user.
            auto user = index.find(uid);
            if (!user)
                return logUpdateOfAbsent(context.table, uid);
            if (full)
                updateUserFull(*user, row, context);
            else
                updateUserIncremental(*user, row, context);
            batch.put(user);
        } else if (action == kDelete) {
            removeKeyed(index, batch, uid);
        } else if (creates) {
            if (index.contains(uid))
                return; // an existing user is never refreshed by a create row
            auto user = newUser(uid, row, context);
            batch.add(user);
            // A second create row for the same uid in this change then finds the user and is
            // skipped.
            index.insert(uid, user);
        }
    });
    logStoreFailure(batch.flush(), context.table);
    return 0;
}

// Follows the same course as the users, with the cid as id. The password is the one member that is
// never stored as received.
int applyConfigs(const QString &action, const Json &rows, SyncApplyContext &context)
{
    SyncBatch<AllConfig> batch(openOrThrow(Boxes::getConfigs(), "configs"));
    SyncIndex<AllConfig> &index = context.indexes->byId(&AllConfig::cid);
    const bool full = context.full();
    // An action other than the three known ones creates in the full run and does nothing in the
    // incremental one.
    const bool creates = action == kCreate || (full && action != kUpdate && action != kDelete);
    forEachRow(rows, context, [&](const Json &row, qsizetype) {
        const QString cid = text(row, "cid").value_or(QString());
        if (cid.isEmpty())
            return;
        if (action == kUpdate) {
            auto config = index.find(cid);
            if (!config)
                return logUpdateOfAbsent(context.table, cid);
            ifPresent(config->uid, row, "uid");
            ifPresent(config->telephone, row, "telephone");
            // A row without the member keeps the stored flag. A blank one sets it to empty,
            // meaning that no password exists.
            if (const std::optional<QString> digest = text(row, "pass"))
                config->pass = passwordFlag(digest);
            ifPresent(config->nom, row, "nom");
            // In the full run an empty role or a missing picture keeps the stored value. The
            // incremental run takes over what the row carries, even an empty role.
            if (full) {
                ifNonEmpty(config->role, row, "role");
                updateAvatar(config->avatar, row);
            } else {
                ifPresent(config->role, row, "role");
                ifPresent(config->avatar, row, "avatar");
            }
            batch.put(config);
        } else if (action == kDelete) {
            removeKeyed(index, batch, cid);
        } else if (creates) {
            // A create row leaves an existing config untouched, whatever else it carries.
            if (index.contains(cid))
                return;
            auto config = std::make_shared<AllConfig>();
            config->cid = cid;
            config->uid = textOr(row, "uid", {});
            config->telephone = textOr(row, "telephone", {});
            config->role = textOr(row, "role", {});
            // The same reduction as on update, so the digest does not enter the record on either
            // path.
            config->pass = passwordFlag(text(row, "pass"));
            config->nom = textOr(row, "nom", {});
            const std::optional<QString> avatar = text(row, "avatar");
            config->avatar = full ? RowValues::optimizeImageBase64(avatar) : avatar.value_or(QStringLiteral("default.png"));
            batch.add(config);
            index.insert(cid, config);
        }
    });
    logStoreFailure(batch.flush(), context.table);
    return 0;
}

// Create and update share the step that adds a record, because the incremental run may need it for
// both.
int applyConventions(const QString &action, const Json &rows, SyncApplyContext &context)
{
    SyncBatch<AllConvention> batch(openOrThrow(Boxes::getConventions(), "conventions"));
    SyncIndex<AllConvention> &index = context.indexes->byId(&AllConvention::convid);
    const bool full = context.full();
    forEachRow(rows, context, [&](const Json &row, qsizetype) {
        const QString key = text(row, "convid").value_or(QString());
        if (key.isEmpty())
            return;
        // Registers the record in the index as well as the batch. Without that, a second
        // incremental update of the same unknown convention would add it twice.
        auto create = [&] {
            auto c = newConvention(key, row, context);
            batch.add(c);
            index.insert(key, c);
            if (full)
                Log::ok(QStringLiteral("SYNC: Convention créée %1 avec membres: %2").arg(key, quoted(c->membres)));
        };
        // An action that is none of the three does nothing here in either run, unlike for users
        // and configs.
        if (action == kCreate) {
            if (!index.contains(key))
                create();
        } else if (action == kUpdate) {
            auto c = index.find(key);
            // In the full run such an update is dropped.
            if (!c) {
                // The incremental run creates what an update names.
                if (!full)
                    create();
                return;
            }
            updateConvention(*c, row, context);
            batch.put(c);
            if (full)
                Log::ok(QStringLiteral("SYNC: Vérification après sauvegarde - membres: ") + quoted(c->membres));
        } else if (action == kDelete) {
            removeKeyed(index, batch, key);
        }
    });
    logStoreFailure(batch.flush(), context.table);
    return 0;
}

// Only the callbacks are specific to this table; the lookup by rdvId, the skipping of duplicates
// and the removal are done by applyKeyed().
int applyRendezVous(const QString &action, const Json &rows, SyncApplyContext &context)
{
    // The row's author comes before the context's, the reverse of what conventions do.
    auto authorOf = [&](const Json &row) { return text(row, "auteur") ? text(row, "auteur") : context.elementAuteur; };
    KeyedRule<AllRendezVous> rule;
    rule.key = "rdvId";
    // The callbacks capture by reference, which holds because applyKeyed() runs them before this
    // function returns.
    rule.create = [&](const Json &row) {
        auto r = std::make_shared<AllRendezVous>();
        r->date = textOr(row, "date", {});
        r->titre = textOr(row, "titre", {});
        r->description = text(row, "description");
        r->clientId = text(row, "clientId");
        r->auteur = authorOf(row).value_or(QString());
        r->token = text(row, "token");
        r->shopId = textOr(row, "shopId", {});
        // A create row without a status starts as "planifie"; an update without one keeps the
        // stored status.
        r->statut = textOr(row, "statut", QStringLiteral("planifie"));
        r->couleur = text(row, "couleur");
        r->dateCreation = text(row, "dateCreation");
        r->dateModification = text(row, "dateModification");
        return r;
    };
    rule.update = [&](AllRendezVous &r, const Json &row) {
        for (auto [name, field] : {std::pair{"date", &AllRendezVous::date}, {"titre", &AllRendezVous::titre},
                                   {"description", &AllRendezVous::description}, {"clientId", &AllRendezVous::clientId},
                                   {"token", &AllRendezVous::token}, {"statut", &AllRendezVous::statut},
                                   {"couleur", &AllRendezVous::couleur}, {"dateCreation", &AllRendezVous::dateCreation},
                                   {"dateModification", &AllRendezVous::dateModification}})
            ifPresent(r.*field, row, name);
        // An empty author never replaces the stored one. If the row itself names an empty author,
        // the context is not consulted and the stored author stays.
        if (const std::optional<QString> author = authorOf(row); author && !author->isEmpty())
            r.auteur = author;
        // Kept apart from the list above because an empty shop in the row must not detach the
        // record from its shop.
        ifNonEmpty(r.shopId, row, "shopId");
    };
    // The number of created records is not passed on.
    applyKeyed(action, rows, context, &AllRendezVous::rdvId, rule);
    return 0;
}

int applyNotifications(const QString &action, const Json &rows, SyncApplyContext &context)
{
    KeyedRule<AllNotification> rule;
    rule.key = "id";
    rule.create = [](const Json &row) {
        // The first argument is the id, left empty here because applyKeyed() sets it once the
        // record is built.
        return std::make_shared<AllNotification>(QString(), textOr(row, "title", {}), textOr(row, "message", {}),
                                                 textOr(row, "date", {}), textOr(row, "event", {}), text(row, "payload"),
                                                 trueOrOne(RowValues::member(row, "isRead")));
    };
    rule.update = [](AllNotification &n, const Json &row) {
        for (auto [name, field] : {std::pair{"title", &AllNotification::title}, {"message", &AllNotification::message},
                                   {"date", &AllNotification::date}, {"event", &AllNotification::event},
                                   {"payload", &AllNotification::payload}})
            ifPresent(n.*field, row, name);
        // A row that does not mention the flag keeps it. One that does can change it either way,
        // so a read notification can become unread again.
        if (RowValues::isPresent(row, "isRead"))
            n.isRead = trueOrOne(RowValues::member(row, "isRead"));
    };
    applyKeyed(action, rows, context, &AllNotification::id, rule);
    return 0;
}

} // namespace SyncPeopleRules
