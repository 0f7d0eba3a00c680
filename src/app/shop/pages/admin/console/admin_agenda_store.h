#pragma once

#include "platform/json.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// The console's appointments grouped by calendar day, and its follow-up
// notes, with their traffic to the service's "notes" endpoint. Everything
// lives only as long as the console: nothing is written to the device.
namespace AdminAgenda {

// Lists are taken by value: a load moves its answer through without copies.

// Appointments by day, days in the order they were first met, each day's
// events in order. Lookups by day go through the hash, never a scan.
class DayMap
{
public:
    const std::vector<QDate> &days() const { return m_order; }
    const std::vector<Json> *eventsOn(const QDate &day) const;
    bool has(const QDate &day) const { return m_events.contains(day); }
    int dayCount() const { return int(m_order.size()); }
    bool isEmpty() const { return m_order.empty(); }

    // Appends, creating the day at the end when new.
    void append(const QDate &day, Json event);
    // Appends after removing the events of that day with the same id (when
    // the event has a non-empty id).
    void add(const QDate &day, Json event);
    std::vector<Json> flat() const;
    // The days with their events, in order, leaving this map empty.
    std::vector<std::pair<QDate, std::vector<Json>>> takeDays();

private:
    friend DayMap mergeAgendaEventsWithLocal(DayMap server, DayMap current);
    void put(const QDate &day, Json &&event, const QString &id, bool replace);

    struct Day {
        std::vector<Json> events;
        QHash<QString, int> byId; // id -> index of its one event in `events`
    };
    std::vector<QDate> m_order;
    QHash<QDate, Day> m_events;
};

// The calendar day an ISO 8601 text names, as written (no zone conversion);
// nothing when it does not parse.
std::optional<QDate> dayKeyOf(const QString &text);
// An event's `eventDate` when that key holds a value, else its `date`.
QString eventDateText(const Json &event);
QString idOf(const Json &item);

DayMap groupAgendaEventsByDate(std::vector<Json> events);
// The service's events first, then the current ones with an id the service
// does not list.
// Both maps are taken: their events move into the result.
DayMap mergeAgendaEventsWithLocal(DayMap server, DayMap current);

// The items of a "get" answer: a list, or the first list under `keys` of an
// object; anything else gives none.
std::vector<Json> answerItems(Json answer, std::initializer_list<const char *> keys);
// Follow-up notes kept from the items: type "note", not orange.
std::vector<Json> keepNotes(std::vector<Json> items);
std::vector<Json> keepEvents(std::vector<Json> items);
// Newest first; notes without a readable date last, in their order.
void sortNotes(std::vector<Json> &notes);
std::optional<QDateTime> noteDate(const Json &note);

// Nothing on failure; otherwise the note's id, empty when the service said
// success without giving one.
std::optional<QString> parseNoteSaveResponse(const QString &body, int status);

// The form fields of a note save, in their order.
QList<std::pair<QString, QString>> noteRequestFields(const Json &note, bool isUpdate, const QString &token);

// The form's result laid over the edited record: keys the form does not
// edit are kept; the shop follows the form (none chosen removes it).
Json mergeEdited(const Json &original, const Json &edited);

} // namespace AdminAgenda

class AdminAgendaStore : public QObject
{
    Q_OBJECT
public:
    static constexpr int requestTimeoutMs = 10000;

    explicit AdminAgendaStore(QObject *parent = nullptr);

    std::vector<nlohmann::ordered_json> flatEventsList() const;   // every event, day by day
    const std::vector<nlohmann::ordered_json> &notes() const;      // follow-up notes as loaded
    void loadEvents(std::function<void()> done = {});
    void loadNotes(std::function<void()> done = {});
    void upsertAgendaEventLocally(const nlohmann::ordered_json &event, const QDateTime &day, const QString &id);

    const AdminAgenda::DayMap &dayMap() const { return m_days; }

    // Nothing on failure; the id, or an empty text for a success without id.
    void sendEventToServer(const Json &event, const QDateTime &day, bool isUpdate,
                           std::function<void(std::optional<QString>)> done);
    // Sends, stores the saved event, reloads; `done` tells whether it saved.
    void persistAgendaEvent(const Json &event, const QDateTime &day, bool isUpdate,
                            std::function<void(bool)> done = {});
    void sendNoteToServer(const Json &note, bool isUpdate, std::function<void(std::optional<QString>)> done);

signals:
    void eventsChanged();
    void notesChanged();

private:
    AdminAgenda::DayMap m_days;
    std::vector<Json> m_notes;
};
