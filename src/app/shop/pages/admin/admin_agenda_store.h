#pragma once

#include "platform/json.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

// The console's appointments and follow-up notes, kept in memory while the
// console is open.
class AdminAgendaStore : public QObject
{
    Q_OBJECT
public:
    explicit AdminAgendaStore(QObject *parent = nullptr);
    std::vector<nlohmann::ordered_json> flatEventsList() const;   // every event, day by day
    const std::vector<nlohmann::ordered_json> &notes() const;      // follow-up notes as loaded
    void loadEvents(std::function<void()> done = {});
    void loadNotes(std::function<void()> done = {});
    void upsertAgendaEventLocally(const nlohmann::ordered_json &event, const QDateTime &day, const QString &id);
signals:
    void eventsChanged();
    void notesChanged();

private:
    std::vector<nlohmann::ordered_json> m_events;
    std::vector<nlohmann::ordered_json> m_notes;
};
