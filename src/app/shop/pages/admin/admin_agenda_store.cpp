#include "shop/pages/admin/admin_agenda_store.h"

// Stand-in until the agenda's loaders arrive: both lists stay empty and
// every load completes at once.

AdminAgendaStore::AdminAgendaStore(QObject *parent) : QObject(parent) {}

std::vector<nlohmann::ordered_json> AdminAgendaStore::flatEventsList() const { return m_events; }

const std::vector<nlohmann::ordered_json> &AdminAgendaStore::notes() const { return m_notes; }

void AdminAgendaStore::loadEvents(std::function<void()> done)
{
    if (done)
        done();
}

void AdminAgendaStore::loadNotes(std::function<void()> done)
{
    if (done)
        done();
}

void AdminAgendaStore::upsertAgendaEventLocally(const nlohmann::ordered_json &, const QDateTime &, const QString &) {}
