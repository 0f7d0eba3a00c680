/*
 * Pulls the shop's appointments from the server and merges them into the local box. start() lets
 * one request run at a time and queues the callbacks of callers that come meanwhile. The reply
 * goes to apply(), which saves the booking settings, finds the appointment list and hands its
 * elements to a Pull. Pull indexes the box first, sorts the elements into additions and changes,
 * then writes both in bulk; appointments with queued local changes stay as they are, and records
 * the answer lacks are only logged. syncFinish() ends the run and calls the waiting callbacks.
 */
#include "shop/pages/rendezvous/rendezvous_sync.h"

#include "common/session/session.h"
#include "models/boxes.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "shop/pages/rendezvous/booking_settings.h"
#include "shop/pages/rendezvous/rendezvous_rules.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <array>
#include <unordered_map>
#include <vector>

namespace {

// A caller waiting for the end of the pull. A QPointer reads null both when no context was given
// and when the context has been destroyed; `hasContext` tells the two apart, so that only the
// second case drops the callback.
struct SyncWaiter {
    QPointer<QObject> context;
    bool hasContext = false;
    std::function<void()> done;
};

// True from the sending of a request until syncFinish(). Neither this flag nor the waiter list is
// locked, so start() and syncFinish() have to run on one thread.
bool syncRunning = false;

// The per-appointment lines of one pull, each kind written for the first
// appointments only: a pull of thousands would otherwise spend more time
// writing its log than merging.
class SyncLogBudget
{
public:
    static constexpr int perKind = 25;
    void line(int kind, const QString &text)
    {
        // The count goes on past the limit, because summary() needs the full number: after 30
        // lines of one kind, 25 are written and the closing line speaks of 5 others.
        if (m_counts[kind]++ < perKind)
            Log::write(text);
    }
    void summary()
    {
        // The order matches the `kind` numbers that Pull passes: 0 for added, 1 for updated, 2 for
        // already up to date.
        static const char *const names[] = {"ajoutés", "mis à jour", "déjà à jour"};
        for (int k = 0; k < 3; ++k)
            if (m_counts[k] > perKind)
                Log::write(QStringLiteral("… %1 autres rendez-vous %2 non détaillés").arg(m_counts[k] - perKind).arg(QString::fromUtf8(names[k])));
    }

private:
    int m_counts[3] = {0, 0, 0};
};
std::vector<SyncWaiter> syncWaiters;

void syncFinish()
{
    // The flag is cleared and the list swapped out before a callback runs. A callback may call
    // start() again: it then begins a new pull, and its waiter lands in the emptied list instead
    // of growing the vector this loop walks.
    syncRunning = false;
    std::vector<SyncWaiter> waiters;
    waiters.swap(syncWaiters);
    for (const SyncWaiter &w : waiters)
        if (w.done && (!w.hasContext || w.context))
            w.done();
}

QString syncKind(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::array: return QStringLiteral("List");
    case Json::value_t::object: return QStringLiteral("Map");
    case Json::value_t::string: return QStringLiteral("String");
    case Json::value_t::boolean: return QStringLiteral("bool");
    case Json::value_t::null: return QStringLiteral("Null");
    default: return QStringLiteral("num");
    }
}

// The members of one appointment object the pull reads, found in one pass
// over the object (a look-up per key would scan its members again each time).
enum SyncKey {
    // The values index SyncMembers::at, so kSyncKeyCount has to stay last: it gives the array its
    // size.
    kRdvId, kRdvId2, kId, kDate, kTitre, kTitle, kDescription, kClientId, kClientId2, kAuteur, kToken, kShopId, kShopId2,
    kStatut, kCouleur, kDateCreation, kDateCreation2, kDateModification, kDateModification2, kSyncKeyCount
};

// Holds pointers into the JSON object it was built from, not copies, so that object has to outlive
// it and stay unchanged.
struct SyncMembers {
    std::array<const Json *, kSyncKeyCount> at{};

    explicit SyncMembers(const Json &object)
    {
        static const std::unordered_map<std::string, int> names = {
            {"rdvId", kRdvId}, {"rdv_id", kRdvId2}, {"id", kId}, {"date", kDate}, {"titre", kTitre}, {"title", kTitle},
            {"description", kDescription}, {"clientId", kClientId}, {"client_id", kClientId2}, {"auteur", kAuteur},
            {"token", kToken}, {"shopId", kShopId}, {"shop_id", kShopId2}, {"statut", kStatut}, {"couleur", kCouleur},
            {"dateCreation", kDateCreation}, {"date_creation", kDateCreation2}, {"dateModification", kDateModification},
            {"date_modification", kDateModification2}};
        for (auto it = object.begin(); it != object.end(); ++it) {
            // A null member counts as absent. With "rdvId": null and "id": "7", the look-up for
            // the id therefore goes on to "7".
            if (it.value().is_null())
                continue;
            const auto found = names.find(it.key());
            if (found != names.end() && !at[size_t(found->second)])
                at[size_t(found->second)] = &it.value();
        }
    }
    // The first of `keys` that holds a value that is not null.
    const Json *raw(std::initializer_list<SyncKey> keys) const
    {
        // The order of `keys` is the order of preference, whatever the order of the members in the
        // object.
        for (SyncKey key : keys)
            if (const Json *v = at[size_t(key)])
                return v;
        return nullptr;
    }
    static std::optional<QString> text(const Json *v)
    {
        if (!v)
            return std::nullopt;
        // A string is taken without its quotes, other values as their JSON text: the number 42 and
        // the string "42" both give 42, so ids match whichever way the server writes them.
        return v->is_string() ? JsonText::toQString(v->get_ref<const std::string &>()) : JsonText::toQString(v->dump());
    }
    // The same as text(), as text.
    std::optional<QString> value(std::initializer_list<SyncKey> keys) const { return text(raw(keys)); }
    // Whether a stored field already holds the value, without converting it.
    static bool same(const std::optional<QString> &field, const Json *v)
    {
        // An empty field differs from any given value, even from "". `v` must not be null here;
        // the caller in Pull::update() tests it first.
        if (!field)
            return false;
        if (v->is_string()) {
            const std::string &s = v->get_ref<const std::string &>();
            return QtPrivate::compareStrings(QStringView(*field), QUtf8StringView(s.data(), qsizetype(s.size())), Qt::CaseSensitive) == 0;
        }
        return *field == JsonText::toQString(v->dump());
    }
};

// The rdvIds with a change still queued, and those whose delete is queued.
void syncQueued(QSet<QString> &pending)
{
    auto box = Boxes::getUpdates();
    if (!box.ok())
        return;
    for (const auto &update : box.value().values()) {
        if (!update || update->table.value_or(QString()) != QLatin1String("rendezvous"))
            continue;
        const Json rows = update->dataJson();
        // The queued data may be one object or a list of them; a single one is wrapped so that one
        // loop serves both.
        for (const Json &row : rows.is_array() ? rows : Json::array({rows}))
            if (row.is_object())
                pending.insert(JsonText::textOf(row, "rdvId"));
    }
}

} // namespace

bool RendezVousSync::isRunning()
{
    return syncRunning;
}

std::optional<Json> RendezVousSync::settingsOf(const Json &answer)
{
    if (!answer.is_object() || !answer.contains("settings"))
        return std::nullopt;
    const Json &value = answer["settings"];
    if (value.is_object())
        return value;
    // The settings may arrive as JSON packed in a string, such as "{\"horaires\":{}}", which is
    // parsed a second time. Text that does not give an object counts as unreadable.
    if (value.is_string()) {
        const std::optional<Json> parsed = JsonText::parse(JsonText::toQString(value.get<std::string>()));
        if (parsed && parsed->is_object())
            return *parsed;
        return std::nullopt;
    }
    // Unlike an unreadable string, another type gives an empty object, for which applySettings()
    // changes nothing and reports success.
    Log::warn(QStringLiteral("Format de settings non reconnu: ") + syncKind(value));
    return Json::object();
}

// Saves up to three sections, in this order: opening hours, service categories, options. A section
// that is missing or null keeps what is stored. A section of the wrong shape stops the work with
// false, but those before it are already saved: a bad `parametres` leaves new hours and categories
// in place.
bool RendezVousSync::applySettings(const Json &settings, const QString &shopId)
{
    using RendezVousRules::shopKey;
    Preferences &prefs = Preferences::instance();
    if (settings.contains("horaires") && !settings["horaires"].is_null()) {
        const Json &hours = settings["horaires"];
        if (!hours.is_object()) {
            Log::error(QStringLiteral("Erreur lors de l'application des settings: horaires n'est pas un objet"));
            return false;
        }
        prefs.setString(shopKey("horaires_ouverture_", shopId), JsonText::dumpText(hours));
        Log::ok(QStringLiteral("Horaires appliqués depuis le serveur"));
        Log::write(QStringLiteral("📅 Horaires: %1 jours configurés").arg(hours.size()));
    }
    if (settings.contains("categories_service") && !settings["categories_service"].is_null()) {
        const Json list = ServiceCategories::withCreated(shopId, ServiceCategories::readList(settings["categories_service"]));
        ServiceCategories::store(shopId, list);
        Log::ok(QStringLiteral("Catégories de services appliquées depuis le serveur"));
        Log::write(QStringLiteral("📋 Catégories: %1 catégories").arg(list.size()));
    }
    if (settings.contains("parametres") && !settings["parametres"].is_null()) {
        const Json &params = settings["parametres"];
        if (!params.is_object()) {
            Log::error(QStringLiteral("Erreur lors de l'application des settings: parametres n'est pas un objet"));
            return false;
        }
        // Only the number 1 switches an option on. 0, true, the string "1" and a missing key all
        // store false, so once `parametres` is present the three preferences are all rewritten.
        auto on = [&params](const char *key) {
            return params.contains(key) && params[key].is_number() && params[key] == 1;
        };
        prefs.setBool(shopKey("calendrier_enabled_", shopId), on("calendrier_enabled"));
        prefs.setBool(shopKey("selection_equipe_enabled_", shopId), on("selection_equipe_enabled"));
        prefs.setBool(shopKey("service_enabled_", shopId), on("service_enabled"));
        Log::ok(QStringLiteral("Paramètres appliqués depuis le serveur"));
    }
    return true;
}

Json RendezVousSync::appointmentsOf(const Json &answer)
{
    if (answer.is_array()) {
        Log::write(QStringLiteral("📋 Format: List avec %1 éléments").arg(answer.size()));
        return answer;
    }
    if (!answer.is_object())
        return Json::array();
    // "rendezvous" is tried before "data", and the first one present decides: if it holds neither
    // a list nor an object, the result is empty and the search ends.
    for (const char *member : {"rendezvous", "data"}) {
        if (!answer.contains(member))
            continue;
        const Json &value = answer[member];
        if (value.is_array()) {
            Log::write(QStringLiteral("📋 Format: Map avec clé '%1' (%2 éléments)").arg(QString::fromLatin1(member)).arg(value.size()));
            return value;
        }
        if (value.is_object()) {
            Log::write(QStringLiteral("📋 Format: Map avec clé '%1' (un seul rendez-vous)").arg(QString::fromLatin1(member)));
            return Json::array({value});
        }
        Log::warn(QStringLiteral("Clé '%1' de type %2, aucun rendez-vous").arg(QString::fromLatin1(member), syncKind(value)));
        return Json::array();
    }
    // Last resort for a list under another name, recognised by its first element: {"items":
    // [{"rdv_id": "7"}]} gives the list of `items`. An empty list cannot be recognised this way
    // and is passed over.
    for (auto it = answer.begin(); it != answer.end(); ++it) {
        const Json &value = it.value();
        if (value.is_array() && !value.empty() && value.front().is_object()
            && (value.front().contains("rdvId") || value.front().contains("rdv_id"))) {
            Log::write(QStringLiteral("📋 Format: Map avec clé '%1'").arg(JsonText::toQString(it.key())));
            return value;
        }
    }
    return Json::array();
}

namespace rendezvous_sync {

void applyAnswerSettings(const Json &answer, const QString &shopId)
{
    // Tested here as well as in settingsOf(), whose empty result would not tell an answer without
    // settings, which is normal, from settings that cannot be read, which is logged as an error.
    if (!answer.is_object() || !answer.contains("settings")) {
        Log::info(QStringLiteral("Réponse sans membre settings"));
        return;
    }
    const std::optional<Json> settings = RendezVousSync::settingsOf(answer);
    if (!settings)
        Log::error(QStringLiteral("Erreur lors de l'application des settings: settings n'est pas un objet JSON"));
    else
        RendezVousSync::applySettings(*settings, shopId);
}

// One pull's merge of the answer into the box: the new appointments added
// and the changed ones put in one write each, local work still queued left
// alone, the shop's appointments the answer lacks named.
class Pull
{
public:
    // The box, token, shop id and summary are held by reference and must outlive the Pull. The
    // index and the queued ids are read before the first take(). The calls that follow are take()
    // for each element, then write(), tellMissing() and summarizeLog().
    Pull(TypedBox<AllRendezVous> &box, const QString &token, const QString &shopId, RendezVousSync::Summary &summary)
        : m_box(box), m_token(token), m_shopId(shopId), m_summary(summary)
    {
        indexBox();
        syncQueued(m_queued);
    }

    void take(const Json &element)
    {
        if (!element.is_object()) {
            Log::warn(QStringLiteral("Élément ignoré (pas un Map): ") + LogMask::masked(JsonText::dumpText(element)));
            return;
        }
        const SyncMembers members(element);
        const QString id = members.value({kRdvId, kRdvId2, kId}).value_or(QString());
        if (id.isEmpty()) {
            Log::warn(QStringLiteral("Rendez-vous ignoré (rdvId vide)"));
            ++m_summary.ignored;
            return;
        }
        // An id counts once even if the answer repeats it; otherwise the number of missing records
        // would come out too low. This stands before the test for queued work, so a queued
        // appointment the server knows is not reported missing. For an unknown id, value() gives a
        // default entry that adds 0.
        if (!m_serverIds.contains(id)) {
            m_serverIds.insert(id);
            m_shopRecordsOnServer += m_byId.value(id).ofShop;
        }
        const QString titre = members.value({kTitre, kTitle}).value_or(QString());
        if (m_queued.contains(id)) {
            // Local work waiting for the server wins over the server's copy.
            Log::write(QStringLiteral("⏭️ Rendez-vous en attente d'envoi, non écrasé: ") + id);
            ++m_summary.ignored;
            return;
        }
        // update() receives references into this hash entry, so it must not insert into m_byId
        // while it runs.
        const auto found = m_byId.constFind(id);
        if (found == m_byId.constEnd() || !found->record)
            add(id, titre, members);
        else
            update(id, titre, members, found->key, *found->record);
    }

    void write()
    {
        // Changes and additions are two separate writes: if the first fails, that is logged and
        // the second is still tried.
        if (!m_toPut.isEmpty()) {
            const StoreStatus status = m_box.putAll(m_toPut);
            if (!status.ok())
                Log::error(QStringLiteral("Erreur parsing rendez-vous: ") + status.errorString());
        }
        if (!m_toAdd.isEmpty()) {
            const auto status = m_box.addAll(m_toAdd);
            if (!status.ok())
                Log::error(QStringLiteral("Erreur parsing rendez-vous: ") + status.errorString());
        }
    }

    // The shop's records the answer did not name: counted from the index,
    // looked for one by one only when there are some to name.
    void tellMissing()
    {
        // With 40 local records of this shop, 10 of them in the answer, 30 are missing: 25 are
        // named and the last line counts the other 5. Nothing is deleted here.
        const int missing = m_shopRecords - m_shopRecordsOnServer;
        if (missing <= 0 || !m_box.box())
            return;
        int named = 0;
        m_box.box()->forEachEntry([&](const StoreKey &, const StoreValue &value) {
            // The walk goes on after the limit is reached, but the callback then returns at once.
            if (named >= SyncLogBudget::perKind)
                return;
            auto *record = static_cast<AllRendezVous *>(value.toRecord().get());
            if (!record || record->shopId != m_shopId || m_serverIds.contains(record->rdvId.value_or(QString())))
                return;
            ++named;
            Log::write(QStringLiteral("⚠️ Rendez-vous local non trouvé sur le serveur: %1 - %2")
                           .arg(record->rdvId.value_or(QString()), record->titre.value_or(QString())));
        });
        if (missing > named)
            Log::write(QStringLiteral("… %1 autres rendez-vous locaux absents du serveur non détaillés").arg(missing - named));
    }

    void summarizeLog() { m_budget.summary(); }

private:
    // The first record of each id in store order, and how many of the
    // current shop's records bear it.
    struct Indexed {
        // The key under which `record` is stored; it stays empty for a record added during this
        // pull, which has no place in the box yet.
        StoreKey key;
        // Not owned: the box keeps a stored record alive, m_toAdd a new one.
        AllRendezVous *record = nullptr;
        int ofShop = 0;
    };

    // One pass over the box, without copying it.
    void indexBox()
    {
        m_byId.reserve(m_box.length());
        Box *raw = m_box.box();
        if (!raw)
            return;
        raw->forEachEntry([this](const StoreKey &key, const StoreValue &value) {
            // The box is typed: every value is an appointment, kept alive by it.
            auto *record = static_cast<AllRendezVous *>(value.toRecord().get());
            if (!record)
                return;
            // Several stored records may share an rdvId. The first one is the target of updates,
            // while the rest only raise the shop count, so that the totals compared in
            // tellMissing() agree.
            Indexed &entry = m_byId[record->rdvId.value_or(QString())];
            if (!entry.record) {
                entry.key = key;
                entry.record = record;
            }
            if (record->shopId == m_shopId) {
                ++entry.ofShop;
                ++m_shopRecords;
            }
        });
    }

    void add(const QString &id, const QString &titre, const SyncMembers &members)
    {
        using Text = SyncMembers;
        // A new record gets defaults where the answer is silent: the pull's own token as auteur,
        // its shop id, the status "planifie" and an empty date. The remaining fields stay without
        // a value.
        auto record = std::make_shared<AllRendezVous>();
        record->rdvId = id;
        record->date = Text::text(members.raw({kDate})).value_or(QString());
        record->titre = titre;
        record->description = Text::text(members.raw({kDescription}));
        record->clientId = Text::text(members.raw({kClientId, kClientId2}));
        record->auteur = Text::text(members.raw({kAuteur})).value_or(m_token);
        record->token = Text::text(members.raw({kToken}));
        record->shopId = Text::text(members.raw({kShopId, kShopId2})).value_or(m_shopId);
        record->statut = Text::text(members.raw({kStatut})).value_or(QStringLiteral("planifie"));
        record->couleur = Text::text(members.raw({kCouleur}));
        record->dateCreation = Text::text(members.raw({kDateCreation, kDateCreation2}));
        record->dateModification = Text::text(members.raw({kDateModification, kDateModification2}));
        // The list owns the record from here on, which keeps the raw pointer put in the index
        // below valid. Its shop count of 0 is right because the totals cover only records that
        // were in the box before the pull.
        m_toAdd << record;
        // A second element with the same id updates this one.
        m_byId.insert(id, {StoreKey(), record.get(), 0});
        m_budget.line(0, QStringLiteral("✅ Rendez-vous ajouté: %1 - %2").arg(id, titre));
        ++m_summary.added;
    }

    void update(const QString &id, const QString &titre, const SyncMembers &members, const StoreKey &key,
                AllRendezVous &record)
    {
        using Text = SyncMembers;
        bool changed = false;
        // Only a value the answer gives replaces a field; an absent auteur,
        // shopId or statut keeps the stored value.
        auto replace = [&changed](std::optional<QString> &field, const Json *value, bool nonEmpty) {
            // `value` is null for an absent or null member, so the server cannot clear a field
            // with null. An empty string can, except where `nonEmpty` is set: "description": ""
            // empties the description, "date": "" keeps the old date.
            if (!value || Text::same(field, value))
                return;
            const std::optional<QString> text = Text::text(value);
            if (nonEmpty && text->isEmpty())
                return;
            field = text;
            changed = true;
        };
        replace(record.date, members.raw({kDate}), true);
        // The title comes already read from take(), where an absent one is an empty text; both
        // cases keep the stored title.
        if (!titre.isEmpty() && record.titre != titre) {
            record.titre = titre;
            changed = true;
        }
        replace(record.auteur, members.raw({kAuteur}), true);
        replace(record.shopId, members.raw({kShopId, kShopId2}), true);
        replace(record.statut, members.raw({kStatut}), false);
        replace(record.description, members.raw({kDescription}), false);
        replace(record.clientId, members.raw({kClientId, kClientId2}), false);
        replace(record.token, members.raw({kToken}), false);
        replace(record.couleur, members.raw({kCouleur}), false);
        replace(record.dateCreation, members.raw({kDateCreation, kDateCreation2}), false);
        replace(record.dateModification, members.raw({kDateModification, kDateModification2}), false);
        if (!changed) {
            m_budget.line(2, QStringLiteral("⏭️ Rendez-vous déjà à jour: ") + id);
            ++m_summary.ignored;
            return;
        }
        // A record added earlier in this pull is not in the box yet: it waits in m_toAdd as the
        // same object, so the new values go in with the addition. Only a stored record has a key
        // to be put under.
        if (record.isInBox())
            m_toPut.append({key, std::static_pointer_cast<AllRendezVous>(record.shared_from_this())});
        m_budget.line(1, QStringLiteral("🔄 Rendez-vous mis à jour: %1 - %2").arg(id, titre));
        ++m_summary.updated;
    }

    TypedBox<AllRendezVous> &m_box;
    const QString &m_token;
    const QString &m_shopId;
    RendezVousSync::Summary &m_summary;
    QHash<QString, Indexed> m_byId;
    int m_shopRecords = 0;
    int m_shopRecordsOnServer = 0;
    QSet<QString> m_queued;
    QSet<QString> m_serverIds;
    SyncLogBudget m_budget;
    QList<std::shared_ptr<AllRendezVous>> m_toAdd;
    QList<std::pair<StoreKey, std::shared_ptr<AllRendezVous>>> m_toPut;
};

} // namespace rendezvous_sync

RendezVousSync::Summary RendezVousSync::apply(const QByteArray &rawBody, const QString &token, const QString &shopId)
{
    Summary summary;
    QString why;
    const std::optional<Json> parsed = JsonText::parse(RendezVousRules::cleanWarnings(rawBody), &why);
    if (!parsed) {
        Log::error(QStringLiteral("Erreur parsing rendez-vous: ") + why);
        return summary;
    }
    // Set as soon as the JSON reads, so it stays true even if the box then fails to open.
    summary.applied = true;
    const Json &answer = *parsed;
    // Settings come before the box is opened and do not depend on it; a failure in them is logged
    // and the appointments are merged all the same.
    rendezvous_sync::applyAnswerSettings(answer, shopId);
    const Json list = appointmentsOf(answer);
    Log::write(QStringLiteral("📋 Total rendez-vous à traiter: %1").arg(list.size()));
    auto boxResult = Boxes::getRendezVous();
    if (!boxResult.ok()) {
        Log::error(QStringLiteral("Erreur parsing rendez-vous: ") + boxResult.errorString());
        return summary;
    }
    TypedBox<AllRendezVous> box = boxResult.value();
    // A local object on purpose for one answer: its index describes the box as it is now and would
    // be out of date for a later pull.
    rendezvous_sync::Pull pull(box, token, shopId, summary);
    for (const Json &element : list)
        pull.take(element);
    pull.write();
    pull.tellMissing();
    pull.summarizeLog();
    Log::write(QStringLiteral("📊 RÉSUMÉ DE LA SYNCHRONISATION"));
    Log::ok(QStringLiteral("Rendez-vous ajoutés: %1").arg(summary.added));
    Log::sync(QStringLiteral("Rendez-vous mis à jour: %1").arg(summary.updated));
    Log::write(QStringLiteral("⏭️ Rendez-vous ignorés (déjà à jour ou invalides): %1").arg(summary.ignored));
    Log::write(QStringLiteral("📋 Total dans la box: %1").arg(box.length()));
    return summary;
}

void RendezVousSync::start(QObject *context, std::function<void()> done)
{
    // Queued before any test, so that the early ends below reach this caller too. A caller that
    // finds a pull running shares its result, with the token and shop read when that pull began.
    syncWaiters.push_back({QPointer<QObject>(context), context != nullptr, std::move(done)});
    if (syncRunning)
        return;
    Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    if (token.isEmpty() || shopId.isEmpty()) {
        // Without a session nothing is sent, and `done` runs before start() returns.
        syncFinish();
        return;
    }
    syncRunning = true;
    ApiRequest request = ApiRequest::multipart(QStringLiteral("rendezvous"));
    request.version = QStringLiteral("v2");
    request.field(QStringLiteral("token"), token)
        .field(QStringLiteral("shopid"), shopId)
        .field(QStringLiteral("action"), QStringLiteral("syncRendezVous"));
    Log::received(QStringLiteral("[RendezVous] Synchronisation des rendez-vous (boutique %1)").arg(shopId));
    // The client itself is passed as context, not the caller's, because the merge serves every
    // waiter; their own contexts are tested in syncFinish(). The token and shop id are copied, so
    // the answer is merged for the shop it was asked for even if the session changes meanwhile.
    ApiClient::instance().send(request, &ApiClient::instance(), [token, shopId](const ApiReply &reply) {
        if (!reply.answered()) {
            Log::error(QStringLiteral("Erreur synchronisation rendez-vous: ") + reply.error);
        } else if (reply.status != 200 || reply.body.trimmed().isEmpty()) {
            Log::warn(QStringLiteral("Réponse non 200 ou body vide (statut %1)").arg(reply.status));
        } else {
            apply(reply.body, token, shopId);
        }
        // Runs after failures too: without it syncRunning would stay true and later calls of
        // start() would only queue. The callbacks take no argument, so they are not told how the
        // pull went.
        syncFinish();
    });
}
