#pragma once

#include "models/change_queue_records.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

// The changes of the signed-in shop that were set aside in
// "modifications_non_envoyees/" (refused by the service on their own, left
// unsent at a change of shop, or confirmed once but missing from what the
// service gave back at a full resynchronisation), offered again to the
// user: each can be put back in the queue ("Renvoyer"). A change belongs to
// exactly the shop its row names (files of an older version name it only in
// their file name, compared whole).
namespace SetAsideChanges {

struct Entry {
    QString path;           // the file it was set aside in
    int index = 0;          // its place in that file
    std::shared_ptr<AllUpdate> change;
    QString shopId;         // the shop it was made for
    QString said;           // what the service answered, when it refused it
    bool withFiles = false; // it came with files (kept beside the file)
    bool notOnDevice = false; // the device's records no longer hold it
};

// The set-aside changes of the signed-in shop, oldest file first.
QList<Entry> list();

// How a change goes back. In its turn: ahead of the queued changes of the
// same records made after it (OfflineWrite::queueInItsTurn), so that it
// never overwrites them at the service, and only when the device knows of
// no newer change of its records (ChangeHistory::newerThan). As new: under
// a new change id, behind everything, the user having chosen to overwrite
// what is newer.
enum class How { InItsTurn, AsNew };

// Puts the change back in the queue, with fresh chances, takes it out of its
// file and starts a push. A change the device's records no longer hold (the
// boxes were emptied since, or it is sent over a newer one) is applied here
// too, by the rules that apply it on the shop's other devices, in the same
// turn as it is queued: afterwards the device and the service hold one
// value. Busy (nothing changed) while a push is out, since the queue it
// sends cannot be reordered under it; WouldOverwrite (nothing changed) when
// sent in its turn it would overwrite a newer change of its records that
// the device knows of; Failed (nothing changed) when it could not be queued
// or is no longer there.
enum class Resent { Queued, Busy, Failed, WouldOverwrite };
Resent resend(const Entry &entry, How how = How::InItsTurn);

// Takes the change out of its file for good (the user chose to drop it).
bool drop(const Entry &entry);

// What the user is told when a change would overwrite a newer one.
QString overwriteQuestion();

// What the user is told at start when changes wait aside; empty when none.
QString reminder(qsizetype count);

} // namespace SetAsideChanges
