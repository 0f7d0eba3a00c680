#pragma once

#include "models/change_queue_records.h"

#include <QList>
#include <QString>
#include <memory>

// The changes of the signed-in shop that were set aside in
// "modifications_non_envoyees/" (refused by the service on their own, or
// left unsent at a change of shop), offered again to the user: each can be
// put back in the queue ("Renvoyer").
namespace SetAsideChanges {

struct Entry {
    QString path;           // the file it was set aside in
    int index = 0;          // its place in that file
    std::shared_ptr<AllUpdate> change;
    QString said;           // what the service answered, when it refused it
    bool withFiles = false; // it came with files (kept beside the file)
};

// The set-aside changes of the signed-in shop, oldest file first.
QList<Entry> list();

// Puts the change back in the queue, with fresh chances, takes it out of its
// file and starts a push. It goes ahead of the queued changes of the same
// records made after it (OfflineWrite::queueInItsTurn): offered again, it
// never overwrites them at the service. Busy (nothing changed) while a push
// is out, since the queue it sends cannot be reordered under it; Failed
// (nothing changed) when it could not be queued or is no longer there.
enum class Resent { Queued, Busy, Failed };
Resent resend(const Entry &entry);

// What the user is told at start when changes wait aside; empty when none.
QString reminder(qsizetype count);

} // namespace SetAsideChanges
