#pragma once

#include <QString>
#include <QStringList>

// What signing out does to the device: the open-register check, the count
// of changes still queued, and the wipe of the preferences and every record
// box. Nothing here talks to the server or shows anything.
namespace ProfilSignOut {

// True when a cash-register session of the device is really open, whoever
// opened it; false when the session box cannot be read.
bool hasOpenCaisse();

// Changes waiting in the queue ("updates"); 0 when it cannot be read.
int unsentChanges();
// Files (a logo, a photo) that queued changes still have to send.
int unsentFiles();

struct WipeResult {
    // False when the preferences could not be cleared: then nothing else
    // was touched and `error` says why, in French.
    bool preferencesCleared = false;
    QString error;
};

// Removes every preference, then clears the record boxes in a fixed order,
// then every other box of the store (the suppliers box among them), and the
// files kept with queued changes. A box that cannot be reached is logged and
// the next ones still go; the preferences stay cleared.
WipeResult wipe();

// The boxes the wipe clears first, in their order.
const QStringList &boxOrder();

} // namespace ProfilSignOut
