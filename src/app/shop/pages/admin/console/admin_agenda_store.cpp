/*
 * Keeps the admin agenda's events and notes in memory and in step with the "notes" endpoint. Raw
 * answers pass through answerItems(), then keepEvents() or keepNotes(); events are next grouped by
 * day in a DayMap and merged with those already held, while notes are sorted and replace the old
 * list whole. Saving an event runs send, local upsert and reload in that order, so the server's
 * copy has the last word. Both kinds of save report through an optional id: nothing means failure,
 * an empty string means saved without a known id. Each load or send reads the session token first
 * and stops early when it is empty.
 */
#include "shop/pages/admin/console/admin_agenda_store.h"

#include "common/agenda_helpers.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/notifications/admin_notification_json.h"
#include "services/notifications/crm_rdv_reminder_service.h"
#include "shop/pages/admin/console/admin_form_parts.h"

#include <QPointer>
#include <QSet>
#include <algorithm>
#include <limits>
#include <memory>

namespace AdminAgenda {

namespace {

QString agendaRule()
{
    return QString(55, QChar(0x2550));
}

} // namespace

// Null means that no entry exists for the day. The pointer leads into the map's own storage, so it
// must not be kept across a later add, append or takeDays().
const std::vector<Json> *DayMap::eventsOn(const QDate &day) const
{
    const auto it = m_events.constFind(day);
    return it == m_events.constEnd() ? nullptr : &it->events;
}

// Keeps an earlier event with the same id on that day; the id's index then points at the newest of
// them.
void DayMap::append(const QDate &day, Json event)
{
    const QString id = idOf(event);
    put(day, std::move(event), id, false);
}

// Replaces the indexed event of the same id on that day, and the new one goes to the end of the
// day's list. Copies of the id under other days are not touched.
void DayMap::add(const QDate &day, Json event)
{
    const QString id = idOf(event);
    put(day, std::move(event), id, true);
}

// Shared by append() and add(). Invariant: byId holds, for each non-empty id of the day, the
// position in `events` of the latest event put with it. Events without an id are stored but not
// indexed, so they never replace one another.
void DayMap::put(const QDate &day, Json &&event, const QString &id, bool replace)
{
    auto it = m_events.find(day);
    if (it == m_events.end()) {
        // A day is recorded once, when it is first used, so m_order follows first arrival and not
        // the calendar.
        m_order.push_back(day);
        it = m_events.insert(day, Day());
    }
    Day &list = it.value();
    if (!id.isEmpty()) {
        auto found = list.byId.find(id);
        if (found != list.byId.end()) {
            if (replace) {
                // One event per id and day: drop the earlier one and
                // renumber the events after it.
                const int at = found.value();
                // With events [a, b, c], putting b again erases position 1, moves c's index from 2
                // to 1, and then gives b index 2 as the new last event.
                list.events.erase(list.events.begin() + at);
                for (auto index = list.byId.begin(); index != list.byId.end(); ++index) {
                    if (index.value() > at)
                        --index.value();
                }
            }
            found = list.byId.find(id);
            // The loop above shifts only greater positions, so this id still holds its old place.
            // It gets the current size because the event is pushed there just below.
            found.value() = int(list.events.size());
        } else {
            list.byId.insert(id, int(list.events.size()));
        }
    }
    list.events.push_back(std::move(event));
}

// Copies the events out day by day, in the order the days were first used; the result is not
// sorted by date.
std::vector<Json> DayMap::flat() const
{
    std::vector<Json> all;
    for (const QDate &day : m_order) {
        // value() returns a copy of the day. Binding a const reference to its member keeps that
        // temporary alive for the rest of the loop body.
        const auto &events = m_events.value(day).events;
        all.insert(all.end(), events.begin(), events.end());
    }
    return all;
}

// Nothing when the text cannot be read as a date; the grouping then leaves the event out.
std::optional<QDate> dayKeyOf(const QString &text)
{
    const std::optional<QDateTime> moment = Dates::readIsoAsWritten(text);
    if (!moment)
        return std::nullopt;
    // The day as written: a "Z" or an offset is not brought to local time.
    return moment->date();
}

// "eventDate" wins over "date" when both are present. upsertAgendaEventLocally() writes the same
// moment under both, so a local copy reads alike either way.
QString eventDateText(const Json &event)
{
    if (adminNoteHas(event, "eventDate"))
        return JsonText::textOf(event, "eventDate");
    return JsonText::textOf(event, "date");
}

// An empty result stands for "no id" throughout: put() does not index such an event and the merge
// does not match it.
QString idOf(const Json &item)
{
    return adminNoteHas(item, "id") ? JsonText::textOf(item, "id") : QString();
}

// Events whose date cannot be read are dropped. Repeated ids within a day are kept here and
// reduced to the last one when the merge puts them with replacement.
DayMap groupAgendaEventsByDate(std::vector<Json> events)
{
    DayMap grouped;
    for (Json &event : events) {
        const std::optional<QDate> day = dayKeyOf(eventDateText(event));
        if (day)
            grouped.append(*day, std::move(event));
    }
    return grouped;
}

// Hands over each day's events by moving them, in m_order's order, and leaves the map empty but
// usable.
std::vector<std::pair<QDate, std::vector<Json>>> DayMap::takeDays()
{
    std::vector<std::pair<QDate, std::vector<Json>>> days;
    days.reserve(m_order.size());
    for (const QDate &day : m_order)
        days.emplace_back(day, std::move(m_events[day].events));
    // The lists have been moved from, so the order and the ids indexed beside them must go too;
    // otherwise byId would point into empty lists.
    m_order.clear();
    m_events.clear();
    return days;
}

// The server wins for each id it sent. A current event stays only if it has an id the server did
// not send; one without an id is dropped, as it cannot be told apart from the server's copy of
// itself.
DayMap mergeAgendaEventsWithLocal(DayMap server, DayMap current)
{
    DayMap result;
    QSet<QString> serverIds;
    // This pass must finish before the current events are looked at, because ids are compared
    // across all days. If id 7 is held under 3 May and the server now sends it under 5 May, only
    // the 5 May event remains.
    for (auto &[day, events] : server.takeDays()) {
        for (Json &event : events) {
            const QString id = idOf(event);
            if (!id.isEmpty())
                serverIds.insert(id);
            result.put(day, std::move(event), id, true);
        }
    }
    for (auto &[day, events] : current.takeDays()) {
        for (Json &event : events) {
            const QString id = idOf(event);
            if (id.isEmpty() || serverIds.contains(id))
                continue;
            result.put(day, std::move(event), id, true);
        }
    }
    return result;
}

// Accepts a bare array, or an object holding the list under one of `keys`. The order of the keys
// matters: the first one with an array is used, even an empty one, and a key with another kind of
// value is passed over. The answer is taken by value so that its items can be moved out rather
// than copied.
std::vector<Json> answerItems(Json answer, std::initializer_list<const char *> keys)
{
    auto take = [](Json &list) {
        std::vector<Json> items;
        items.reserve(list.size());
        for (Json &item : list)
            items.push_back(std::move(item));
        return items;
    };
    if (answer.is_array())
        return take(answer);
    if (answer.is_object()) {
        for (const char *key : keys) {
            const auto it = answer.find(key);
            if (it != answer.end() && it->is_array())
                return take(*it);
        }
    }
    return {};
}

namespace {

void agendaLogSkipped(const Json &item)
{
    QString label = JsonText::textOf(item, "title");
    if (label.isEmpty())
        label = JsonText::textOf(item, "id");
    if (label.isEmpty())
        label = QStringLiteral("sans titre");
    Log::write(QStringLiteral("  ⏭️ Item ignoré (type=") + JsonText::textOf(item, "type") + QStringLiteral("): ") + label);
}

} // namespace

// The type is tested on the answer although the request already asks for events. Items that are
// not objects are dropped without a log line, those of another type with one.
std::vector<Json> keepEvents(std::vector<Json> items)
{
    std::vector<Json> kept;
    kept.reserve(items.size());
    for (Json &item : items) {
        if (!item.is_object())
            continue;
        if (JsonText::textOf(item, "type") != QLatin1String("event")) {
            agendaLogSkipped(item);
            continue;
        }
        kept.push_back(std::move(item));
    }
    return kept;
}

// Same filter as keepEvents() for the type "note", with one more test on the colour. That test
// ignores case and leaves no log line.
std::vector<Json> keepNotes(std::vector<Json> items)
{
    std::vector<Json> kept;
    kept.reserve(items.size());
    for (Json &item : items) {
        if (!item.is_object())
            continue;
        if (JsonText::textOf(item, "type") != QLatin1String("note")) {
            agendaLogSkipped(item);
            continue;
        }
        // Broadcasts share the record kind; they are the orange ones.
        if (JsonText::textOf(item, "color").toLower() == QLatin1String("orange"))
            continue;
        kept.push_back(std::move(item));
    }
    return kept;
}

std::optional<QDateTime> noteDate(const Json &note)
{
    return Dates::readIsoAsWritten(JsonText::textOf(note, "date"));
}

// Newest first. The sort works on small pairs of time and position, and the notes are moved once
// afterwards. For [undated, 1 March, 5 March] the positions come out as 2, 1, 0.
void sortNotes(std::vector<Json> &notes)
{
    // Each date read once; undated notes after every dated one, so the
    // order stays a strict weak one.
    std::vector<std::pair<qint64, int>> keys;
    keys.reserve(notes.size());
    constexpr qint64 undated = std::numeric_limits<qint64>::min();
    for (int i = 0; i < int(notes.size()); ++i) {
        const auto when = noteDate(notes[std::size_t(i)]);
        keys.emplace_back(when ? when->toMSecsSinceEpoch() : undated, i);
    }
    // Stable, so notes of the same moment, and the undated ones among themselves, keep the order
    // in which they came.
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<Json> sorted;
    sorted.reserve(notes.size());
    for (const auto &key : keys)
        sorted.push_back(std::move(notes[std::size_t(key.second)]));
    notes = std::move(sorted);
}

// Three outcomes: nothing for a refused or unreadable answer, an empty string for a save without a
// known id, otherwise the id. Callers must test the optional before the text, since an empty
// string is still a success.
std::optional<QString> parseNoteSaveResponse(const QString &body, int status)
{
    if (status != 200)
        return std::nullopt;
    const std::optional<Json> answer = JsonText::parse(body.trimmed());
    if (!answer || !answer->is_object())
        return std::nullopt;
    const auto success = answer->find("success");
    const auto state = answer->find("status");
    // Either sign is enough. The comparison is by JSON type as well as value, so the number 1 or
    // the text "true" under "success" does not count as true.
    const bool ok = (success != answer->end() && *success == true) ||
                    (state != answer->end() && *state == "success");
    if (!ok)
        return std::nullopt;
    if (adminNoteHas(*answer, "id"))
        return JsonText::textOf(*answer, "id");
    if (adminNoteHas(*answer, "note_id"))
        return JsonText::textOf(*answer, "note_id");
    // The id is searched from the top level inwards. Once a "note" object is found its id is
    // final, even if empty, and "data" is not consulted.
    if (const auto note = answer->find("note"); note != answer->end() && note->is_object())
        return idOf(*note);
    if (const auto data = answer->find("data"); data != answer->end() && data->is_object()) {
        if (adminNoteHas(*data, "id"))
            return JsonText::textOf(*data, "id");
        if (const auto note = data->find("note"); note != data->end() && note->is_object())
            return idOf(*note);
    }
    // A success the service confirmed: saved, even without an id.
    return QString();
}

// Builds the form for a create or an update. Missing values get defaults: the present moment for
// the date and "green" for the colour, which keepNotes() lets through on the next load.
QList<std::pair<QString, QString>> noteRequestFields(const Json &note, bool isUpdate, const QString &token)
{
    QList<std::pair<QString, QString>> fields;
    fields.append({QStringLiteral("token"), token});
    fields.append({QStringLiteral("action"), isUpdate ? QStringLiteral("update") : QStringLiteral("create")});
    fields.append({QStringLiteral("type"), QStringLiteral("note")});
    // An update of a note without an id goes out with no "id" field at all.
    if (isUpdate && adminNoteHas(note, "id"))
        fields.append({QStringLiteral("id"), JsonText::textOf(note, "id")});
    fields.append({QStringLiteral("title"), JsonText::textOf(note, "title")});
    fields.append({QStringLiteral("content"), JsonText::textOf(note, "content")});
    const QString date = adminNoteHas(note, "date") ? JsonText::textOf(note, "date")
                                                 : Clock::now().toString(Qt::ISODateWithMs);
    fields.append({QStringLiteral("date"), date});
    fields.append({QStringLiteral("color"), adminNoteHas(note, "color") ? JsonText::textOf(note, "color") : QStringLiteral("green")});
    // A note whose shop is held under `shopid` keeps it.
    const QString shop = adminNoteHas(note, "shopId") ? JsonText::textOf(note, "shopId") : JsonText::textOf(note, "shopid");
    fields.append({QStringLiteral("shopId"), shop});
    return fields;
}

// Edited values override the original, and keys the form does not know are kept. For {id: 4,
// shopid: 9, title: "a"} edited with {title: "b", shopId: 12} the result is {id: 4, title: "b",
// shopId: 12}. `edited` must be an object or null, because key() throws on array items.
Json mergeEdited(const Json &original, const Json &edited)
{
    Json merged = original.is_object() ? original : Json::object();
    // The form shows the shop under either key and hands back the choice.
    merged.erase("shopId");
    // Both spellings go before the copy. A leftover `shopid` would otherwise bring back the old
    // shop when the form hands back none, since noteRequestFields() falls back to it.
    merged.erase("shopid");
    for (auto it = edited.begin(); it != edited.end(); ++it)
        merged[it.key()] = it.value();
    return merged;
}

} // namespace AdminAgenda

using namespace AdminAgenda;

namespace {

// An absent token becomes an empty string, which is what the callers test for.
QString agendaToken()
{
    return CurrentSession::token().value_or(QString());
}

// Fills the request and, beside it, a JSON copy of the fields for the log. `logged` must not be
// null; its earlier content is discarded.
ApiRequest agendaNotesRequest(const QList<std::pair<QString, QString>> &fields, Json *logged)
{
    ApiRequest request = ApiRequest::form(QStringLiteral("notes"));
    *logged = Json::object();
    for (const auto &[name, value] : fields) {
        request.field(name, value);
        // The callers write `logged` to the log as it is, so the session token has to be left out
        // here.
        if (name != QLatin1String("token"))
            (*logged)[JsonText::toStd(name)] = JsonText::toStd(value);
    }
    request.timeout(AdminAgendaStore::requestTimeoutMs);
    return request;
}

QString agendaBodySize(const ApiReply &reply)
{
    return QString::number(reply.body.size()) + QStringLiteral(" octets");
}

void agendaBanner(const QString &title)
{
    Log::write(agendaRule());
    Log::write(title);
    Log::write(agendaRule());
}

// The decoded answer of a "get", or nothing after the logs of a refused one.
std::optional<Json> agendaGetAnswer(const ApiReply &reply, const QString &what, const QString &parseError,
                                    const QString &failure)
{
    // The tests go from the outside in: was there an answer, was it a 200, is there a body, is it
    // JSON. Each one logs its own cause, so the order decides which message a failure gives.
    if (!reply.answered()) {
        Log::write(failure + reply.error);
        return std::nullopt;
    }
    Log::write(QStringLiteral("📥 Status Code: ") + QString::number(reply.status));
    Log::write(QStringLiteral("📥 Response length: ") + QString::number(reply.body.size()));
    if (reply.status != 200) {
        Log::write(QStringLiteral("❌ Erreur serveur lors du chargement des ") + what + QStringLiteral(": ") +
                   QString::number(reply.status));
        return std::nullopt;
    }
    const QString text = reply.text().trimmed();
    if (text.isEmpty()) {
        Log::write(QStringLiteral("⚠️ Réponse vide du serveur"));
        return std::nullopt;
    }
    // No JSON text can begin with "<", so an HTML page is named as such instead of showing up as a
    // parse error.
    if (text.startsWith(u'<')) {
        Log::write(QStringLiteral("⚠️ Le serveur a renvoyé du HTML au lieu de JSON"));
        return std::nullopt;
    }
    QString error;
    std::optional<Json> answer = JsonText::parse(text, &error);
    if (!answer) {
        Log::write(parseError + error);
        // Only its size: the answer holds the staff's notes on shops.
        Log::write(QStringLiteral("   Réponse brute: ") + agendaBodySize(reply));
    }
    return answer;
}

} // namespace

AdminAgendaStore::AdminAgendaStore(QObject *parent) : QObject(parent) {}

// A fresh copy on each call, in the order of DayMap::flat(), so it stays valid when the store
// changes.
std::vector<nlohmann::ordered_json> AdminAgendaStore::flatEventsList() const
{
    return m_days.flat();
}

// Refers to the store's own list, whose content the next successful loadNotes() replaces;
// references to single notes must not be held past notesChanged.
const std::vector<nlohmann::ordered_json> &AdminAgendaStore::notes() const
{
    return m_notes;
}

// `done` may be empty and carries no result: it runs after a success, a failure or a missing token
// alike. On a failure the held events stay as they were and eventsChanged is not emitted.
void AdminAgendaStore::loadEvents(std::function<void()> done)
{
    const QString token = agendaToken();
    if (token.isEmpty()) {
        Log::write(QStringLiteral("❌ Token manquant pour le chargement des événements"));
        if (done)
            done();
        return;
    }
    Json logged;
    const ApiRequest request = agendaNotesRequest(
        {{QStringLiteral("token"), token}, {QStringLiteral("action"), QStringLiteral("get")}, {QStringLiteral("type"), QStringLiteral("event")}},
        &logged);
    agendaBanner(QStringLiteral("📅 CHARGEMENT ÉVÉNEMENTS DEPUIS LE SERVEUR"));
    Log::write(QStringLiteral("📤 URL: ") + ApiClient::urlFor(request).toString());
    Log::write(QStringLiteral("📤 Champs: ") + JsonText::dumpText(logged));
    ApiClient::instance().send(request, this, [this, done](const ApiReply &reply) {
        std::optional<Json> answer =
            agendaGetAnswer(reply, QStringLiteral("événements"), QStringLiteral("❌ Erreur parsing réponse événements: "),
                            QStringLiteral("❌ Erreur chargement événements depuis le serveur: "));
        if (answer) {
            // Only the order of the keys differs from loadNotes(): the likelier name for events
            // comes before "notes".
            std::vector<Json> items = answerItems(std::move(*answer), {"data", "events", "results", "items", "notes"});
            Log::write(QStringLiteral("📊 Total items reçus: ") + QString::number(items.size()));
            std::vector<Json> events = keepEvents(std::move(items));
            Log::write(QStringLiteral("📊 Événements reçus: ") + QString::number(events.size()));
            DayMap grouped = groupAgendaEventsByDate(std::move(events));
            // Counted before the map is moved into the merge. The logged figure therefore covers
            // the server's days only, not days kept from local events.
            const int days = grouped.dayCount();
            m_days = mergeAgendaEventsWithLocal(std::move(grouped), std::move(m_days));
            Log::write(QStringLiteral("✅ ") + QString::number(days) +
                       QStringLiteral(" dates avec événements chargées"));
            emit eventsChanged();
            // Reminders are synced from the merged list, so events kept from before the load are
            // included along with those just received.
            const std::vector<Json> all = m_days.flat();
            CrmRdvReminderService::instance().syncAdminReminders(QList<Json>(all.begin(), all.end()));
        }
        if (done)
            done();
    });
}

// Same course as loadEvents(), including a `done` that runs on every path, but without a merge:
// the list received replaces the held one. A refused or unreadable answer leaves the old notes in
// place.
void AdminAgendaStore::loadNotes(std::function<void()> done)
{
    const QString token = agendaToken();
    if (token.isEmpty()) {
        Log::write(QStringLiteral("❌ Token manquant pour le chargement des notes"));
        if (done)
            done();
        return;
    }
    Json logged;
    const ApiRequest request = agendaNotesRequest(
        {{QStringLiteral("token"), token}, {QStringLiteral("action"), QStringLiteral("get")}, {QStringLiteral("type"), QStringLiteral("note")}},
        &logged);
    agendaBanner(QStringLiteral("📝 CHARGEMENT NOTES DEPUIS LE SERVEUR"));
    Log::write(QStringLiteral("📤 URL: ") + ApiClient::urlFor(request).toString());
    Log::write(QStringLiteral("📤 Champs: ") + JsonText::dumpText(logged));
    ApiClient::instance().send(request, this, [this, done](const ApiReply &reply) {
        std::optional<Json> answer =
            agendaGetAnswer(reply, QStringLiteral("notes"), QStringLiteral("❌ Erreur parsing réponse notes: "),
                            QStringLiteral("❌ Erreur chargement notes depuis le serveur: "));
        if (answer) {
            std::vector<Json> items = answerItems(std::move(*answer), {"data", "notes", "results", "items", "events"});
            Log::write(QStringLiteral("📊 Total items reçus: ") + QString::number(items.size()));
            std::vector<Json> notes = keepNotes(std::move(items));
            Log::write(QStringLiteral("📊 Notes reçues: ") + QString::number(notes.size()));
            sortNotes(notes);
            m_notes = std::move(notes);
            Log::write(QStringLiteral("✅ ") + QString::number(m_notes.size()) + QStringLiteral(" notes chargées"));
            emit notesChanged();
        }
        if (done)
            done();
    });
}

// Stores a copy under `day` as if it had come from the server, so the views can show it before the
// reload. An older copy under another day stays until loadEvents() merges, which drops held copies
// of every id the server sent.
void AdminAgendaStore::upsertAgendaEventLocally(const nlohmann::ordered_json &event, const QDateTime &day,
                                                const QString &id)
{
    Json copy = event.is_object() ? event : Json::object();
    if (!id.isEmpty())
        copy["id"] = JsonText::toStd(id);
    // The moment is worked out after the copy is made and written under both date keys, so
    // eventDateText() gives the same answer whichever key it finds.
    const QString when = Dates::isoText(agendaEventDateTime(copy, day.date()));
    copy["eventDate"] = JsonText::toStd(when);
    copy["date"] = JsonText::toStd(when);
    // Set whatever the caller passed, to match the records keepEvents() lets through.
    copy["type"] = "event";
    m_days.add(day.date(), std::move(copy));
    emit eventsChanged();
}

// `done` must be callable, as it is invoked without a test on every path; persistAgendaEvent()
// wraps its own optional callback for this reason. The store's events are not changed here.
void AdminAgendaStore::sendEventToServer(const Json &event, const QDateTime &day, bool isUpdate,
                                         std::function<void(std::optional<QString>)> done)
{
    const QString token = agendaToken();
    if (token.isEmpty()) {
        Log::write(QStringLiteral("❌ Token manquant pour l'envoi de l'événement"));
        done(std::nullopt);
        return;
    }
    // An invalid `day` is passed on as no day at all rather than as an invalid date.
    const QDateTime moment = agendaEventDateTime(event, day.isValid() ? std::optional<QDate>(day.date()) : std::nullopt);
    QList<std::pair<QString, QString>> fields;
    for (const auto &field : buildAgendaEventRequestBody(event, moment, isUpdate, token))
        fields.append({field.first, field.second});
    Json logged;
    const ApiRequest request = agendaNotesRequest(fields, &logged);
    agendaBanner(QStringLiteral("📅 ENVOI ÉVÉNEMENT AU SERVEUR"));
    Log::write(QStringLiteral("📤 URL: ") + ApiClient::urlFor(request).toString());
    Log::write(QStringLiteral("📤 Champs: ") + JsonText::dumpText(logged));
    ApiClient::instance().send(request, this, [done](const ApiReply &reply) {
        if (!reply.answered()) {
            Log::write(QStringLiteral("❌ Erreur envoi événement: ") + reply.error);
            done(std::nullopt);
            return;
        }
        Log::write(QStringLiteral("📥 Status Code: ") + QString::number(reply.status));
        // Sizes only: answers may echo the staff's notes on shops.
        Log::write(QStringLiteral("📥 Response: ") + agendaBodySize(reply));
        // The status goes to the parser along with the body, so a refusal by status and one by
        // content both end as nothing.
        const std::optional<QString> result = parseAgendaEventSaveResponse(reply.text(), reply.status);
        if (!result)
            Log::write(QStringLiteral("❌ Échec enregistrement événement: ") + agendaBodySize(reply));
        else if (result->isEmpty())
            Log::write(QStringLiteral("✅ Événement envoyé avec succès (sans ID dans la réponse)"));
        else
            Log::write(QStringLiteral("✅ Événement envoyé avec succès - ID: ") + *result);
        done(result);
    });
}

// Saves, then updates the local copy, then reloads. `done` may be empty; it gets false only when
// the save itself failed, and in that case neither the local events nor the server list are
// touched.
void AdminAgendaStore::persistAgendaEvent(const Json &event, const QDateTime &day, bool isUpdate,
                                          std::function<void(bool)> done)
{
    // The event and day are captured by value because the reply arrives after this call has
    // returned and the caller's objects may be gone.
    sendEventToServer(event, day, isUpdate, [this, event, day, isUpdate, done](std::optional<QString> result) {
        if (!result) {
            if (done)
                done(false);
            return;
        }
        // No made-up ids: an update keeps the event's own id; a create the
        // service accepted without an id is found again by the reload, so no
        // local copy can stand beside the service's own.
        QString id = *result;
        if (id.isEmpty() && isUpdate)
            id = idOf(event);
        if (!id.isEmpty())
            upsertAgendaEventLocally(event, day, id);
        // loadEvents() runs its callback even if the reload fails, so `done` gets true for every
        // accepted save. It comes last so that the caller sees the merged list when the reload
        // succeeds.
        loadEvents([done] {
            if (done)
                done(true);
        });
    });
}

// Like sendEventToServer(), it needs a callable `done` and leaves the store unchanged: m_notes
// shows the saved note only after a later loadNotes().
void AdminAgendaStore::sendNoteToServer(const Json &note, bool isUpdate,
                                        std::function<void(std::optional<QString>)> done)
{
    const QString token = agendaToken();
    if (token.isEmpty()) {
        Log::write(QStringLiteral("❌ Token manquant pour l'envoi de la note"));
        done(std::nullopt);
        return;
    }
    Json logged;
    const ApiRequest request = agendaNotesRequest(noteRequestFields(note, isUpdate, token), &logged);
    agendaBanner(QStringLiteral("📝 ENVOI NOTE AU SERVEUR"));
    Log::write(QStringLiteral("📤 URL: ") + ApiClient::urlFor(request).toString());
    Log::write(QStringLiteral("📤 Champs: ") + JsonText::dumpText(logged));
    ApiClient::instance().send(request, this, [done](const ApiReply &reply) {
        if (!reply.answered()) {
            Log::write(QStringLiteral("❌ Erreur envoi note: ") + reply.error);
            done(std::nullopt);
            return;
        }
        Log::write(QStringLiteral("📥 Status Code: ") + QString::number(reply.status));
        Log::write(QStringLiteral("📥 Response: ") + agendaBodySize(reply));
        // Tested ahead of the parser, which would refuse the status too, so that the log names the
        // status code.
        if (reply.status != 200) {
            Log::write(QStringLiteral("❌ Erreur serveur: ") + QString::number(reply.status));
            done(std::nullopt);
            return;
        }
        // An empty id still reaches `done` as a success; only the log line differs from a save
        // with an id.
        const std::optional<QString> result = parseNoteSaveResponse(reply.text(), reply.status);
        if (!result)
            Log::write(QStringLiteral("⚠️ Réponse serveur: ") + agendaBodySize(reply));
        else if (result->isEmpty())
            Log::write(QStringLiteral("⚠️ Note envoyée avec succès mais ID non trouvé dans la réponse"));
        else
            Log::write(QStringLiteral("✅ Note envoyée avec succès - ID: ") + *result);
        done(result);
    });
}
