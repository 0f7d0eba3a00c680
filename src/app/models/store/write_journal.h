#pragma once

#include "store_status.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

class QObject;
class RecordStore;

// The store's write-ahead log: an action is done once its new bytes are on
// the disk here, so that a power cut at any later instant leaves it whole,
// and one at any instant leaves every action whole or gone.
//
// An action is one turn of the event loop (or a RecordStore::Action, or a
// single write of a store that does not hold its turns): the box writes it
// makes are held in memory until it ends. Its end writes one frame here
// holding every box write of the action (the box, where in its file, the
// bytes), then flushes this file once: that flush is the action's commit
// point. Only then are the box files written, without a flush of their own,
// and only then does whenCommitted() tell a screen "done" and a change go
// out.
//
// Before the log's room is used again, a checkpoint flushes every box file
// written since the last one, then starts a new cycle: a header naming the
// cycle (and a new salt) is written and flushed. Frames carry a stamp drawn
// from the cycle's salt and their place in it, so that a frame of an earlier
// cycle left in the file never passes for one of the current cycle.
//
// At the next start the current cycle's frames are played forward: each box
// write is written again where it was (writing bytes that are already there
// changes nothing; the box files are append-only between checkpoints). A
// frame cut by a power cut was never committed and is dropped. A log that
// does not belong here is set aside whole, told, and never applied: its
// header names the folder it was made in (the folder's own identity, kept in
// a file of the folder), and every box it names must hold, by its length,
// what the log's writes lead to (a box shorter than the first write the log
// holds for it, or longer than the last, was not written along this log).
// Counters are bounded: a header whose cycle no checkpoint could have
// reached is refused as damage, never wrapped.
//
// The file: two header slots (a checkpoint writes the one the current cycle
// does not use, so a header torn by a power cut leaves the other one), then
// the frames. The file keeps its size from one cycle to the next, so that an
// action's flush writes its frame and nothing of the file's description.
class WriteJournal
{
public:
    explicit WriteJournal(RecordStore *store);
    ~WriteJournal();
    WriteJournal(const WriteJournal &) = delete;
    WriteJournal &operator=(const WriteJournal &) = delete;

    static QString fileName(); // "ecritures_en_cours.journal"
    // The file naming the folder's identity, made once.
    static QString identityFileName(); // "dossier.identite"
    // A header slot; the frames start after two of them.
    static constexpr qsizetype slotSize = 512;
    static constexpr qsizetype framesStart = 2 * slotSize;
    // Past this size of frames, a checkpoint is due.
    static constexpr qint64 checkpointAt = 1 << 20;

    void setDirectory(const QString &directory);
    QString path() const { return m_path; }
    // The file closed (and its lock given up) until the next write: the
    // store closed all its boxes.
    void release() { closeFile(); }

    // Whether box writes go through the log now (not before the store has a
    // directory, nor off the store's thread).
    bool noting() const;

    // One box write of an action: `bytes` at `at` in the box's data file.
    struct BoxWrite {
        QString box; // the box's (normalized) name
        qint64 at = 0;
        QByteArrayView bytes;
    };
    // The action's commit point: its writes in one frame, flushed once. A
    // failure means nothing of the action may reach a box file.
    StoreStatus commitWrites(const std::vector<BoxWrite> &writes);
    // Whether the frames call for a checkpoint.
    bool checkpointDue() const { return m_end - framesStart >= checkpointAt; }
    // Whether frames were written since the last checkpoint.
    bool holdsFrames() const { return m_end > framesStart; }
    // A new cycle once every box file written since the last one is on the
    // disk (the store flushes them first): its header, flushed.
    StoreStatus startCycle();

    // The writes made so far are past their commit point: whoever waits for
    // it hears `kept` (false: they were taken back).
    void commit(bool kept = true);
    // Runs `then` once the writes made so far are past their commit point:
    // right after the action of the current turn is on the disk, or in the
    // next turn when the turn holds none. `committed` is false when it could
    // not be written (taken back). Not run when `context` (when given) is
    // gone by then, nor when the store closes.
    void whenCommitted(QObject *context, std::function<void(bool committed)> then);
    // The current turn holds writes: they are committed when it ends.
    void commitAtTurnEnd() { scheduleCommit(); }

    struct Recovery {
        int actions = 0; // actions played forward
        int writes = 0;  // box writes written again
        QString error;   // empty when all went well
        QString keptAside; // the log's copy, when it was not played
    };
    // Plays forward the actions a stop left committed in the log (and takes
    // back an action of the older undo journal a stop cut in the middle).
    // Call before any box is opened.
    Recovery recover();

    // The store's own test seam: the folder's identity (16 bytes).
    QByteArray folderIdentity();

private:
    void scheduleCommit();
    Recovery playForward();
    StoreStatus ensureFile();
    // The file open is still the one the log's name leads to.
    bool stillNamed() const;
    StoreStatus failure(const QString &what) const;
    void runCommitted(bool committed);
    void closeFile();
    // The log set aside whole (not played), and told.
    void keepAside(Recovery &result, const QString &why);

    struct Waiting {
        QPointer<QObject> context;
        bool guarded = false;
        std::function<void(bool)> then;
    };

    RecordStore *m_store;
    QString m_path;
    QString m_directory;
    int m_fd = -1;
    qint64 m_end = framesStart; // where the next frame goes
    qint64 m_size = 0;          // the file's size
    quint64 m_cycle = 0;
    quint64 m_salt = 0;
    quint64 m_sequence = 0; // frames written in this cycle
    QByteArray m_identity;
    bool m_commitScheduled = false;
    // The undo journal of an earlier version is being played back: its
    // writes go straight to the boxes.
    bool m_bypassed = false;
    // The frames in the file were just played forward.
    bool m_played = false;
    // The log is another running program's.
    bool m_heldElsewhere = false;
    bool m_quitHooked = false;
    QList<Waiting> m_waiting;
};
