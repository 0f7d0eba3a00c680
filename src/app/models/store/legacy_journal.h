#pragma once

#include <QByteArray>
#include <QString>

class RecordStore;

// The undo journal of the versions before the write-ahead log: what the
// writes of an action replaced, to be put back when a stop cut the action in
// the middle. A start after an upgrade may still find one; it is played
// back once, then the log takes its place.
namespace LegacyJournal {

struct PlayedBack {
    int actions = 0;
    int keys = 0;
    // Not played back (damaged, or a box could not be opened): the boxes
    // stay as the stop left them, and the journal is to be kept aside.
    QString error;
};

// Puts back every key the interrupted action touched, newest first. The
// boxes it names are opened through the store (their adapters registered).
PlayedBack playBack(RecordStore &store, const QByteArray &bytes);

} // namespace LegacyJournal
