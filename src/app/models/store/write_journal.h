#pragma once

#include "store_status.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

class QObject;
class RecordStore;

// What the writes of one action replaced, kept on disk until the action has
// ended, so that a program stopped in the middle (killed, crashed) leaves at
// the next start either every write of the action or none of them.
//
// An action is one turn of the event loop: every box write made before
// control goes back to the loop belongs to it (a sale, its lines, its stock
// effects and its queued changes are written in one turn). The action's
// commit point is the end of that turn, when the journal empties (its
// header names the action ended): only from
// there on does a stop leave the action whole, so a screen tells the user
// "done", and sends the action's change, from whenCommitted(). Before a box
// appends, the frames its keys hold on disk (or their absence) go to the
// journal; when the turn ends, or the store is closed, the journal empties.
// At the next open, a journal that was not emptied is played backwards,
// which puts every touched key back as it was before the action.
//
// The file: a header, then the notes of the action in progress, each a box
// write's frames as the box file holds them (a deletion frame standing for a
// key that held nothing), under a checksum. Every action writes its notes
// over the older ones and ends by naming its generation in the header: the
// file keeps its size, so an action's one flush writes its notes and nothing
// else. Each note reaches the disk before the box write it covers, so a torn
// last note is one whose box write never began, and is passed over; a note
// written whole that does not check is damage: nothing is played back, the
// journal is kept aside and the user told.
class WriteJournal
{
public:
    explicit WriteJournal(RecordStore *store);
    ~WriteJournal();
    WriteJournal(const WriteJournal &) = delete;
    WriteJournal &operator=(const WriteJournal &) = delete;

    static QString fileName(); // "ecritures_en_cours.journal"
    // The file's header: what comes before the notes.
    static constexpr qsizetype headerSize = 32;

    void setDirectory(const QString &directory);

    // Whether box writes are noted now (not while paused, nor before the
    // store has a directory).
    bool noting() const;
    // Keeps `frames` (what the box's keys hold before its write) ahead of the
    // write. A failure means the write must not go on.
    StoreStatus note(const QString &boxName, int typeId, const QByteArray &frames);
    // The box write that the last note announced did not happen: its note
    // goes.
    void dropLastNote();

    // Within a RecordStore::Action: the notes of its box writes are kept
    // here, then written with one flush to the disk before any of those
    // writes reaches its box file.
    StoreStatus gather(const QString &boxName, int typeId, const QByteArray &frames);
    StoreStatus writeGathered();
    // The gathered notes go: those not written yet, and those written last
    // by writeGathered() (their box writes did not happen).
    void dropGathered();
    // Only the notes gathered from `from` on (not written yet) go.
    void dropGathered(qsizetype from) { m_gathered.truncate(from); }
    qsizetype gatheredSize() const { return m_gathered.size(); }
    // The action's writes are kept: the journal empties. `kept` false: they
    // were taken back (whenCommitted() hears false).
    void commit(bool kept = true);
    // The turn holds box writes: they are written, and the journal empties,
    // when it ends.
    void commitAtTurnEnd() { scheduleCommit(); }
    bool hasOpenAction() const { return m_open; }

    // Runs `then` once the writes made so far are past their commit point:
    // right after the journal empties at the end of the current turn, or in
    // the next turn when no action is open. `committed` is false when the
    // journal could not be emptied (the next start would take the action
    // back). Not run when `context` (when given) is gone by then, nor when the
    // store closes.
    void whenCommitted(QObject *context, std::function<void(bool committed)> then);

    // Writes that need no journal while it lives: applying what the service
    // sent (applied again after a stop) or putting the journal back itself.
    class Pause
    {
    public:
        explicit Pause(RecordStore &store);
        ~Pause();
        Pause(const Pause &) = delete;
        Pause &operator=(const Pause &) = delete;

    private:
        WriteJournal &m_journal;
    };

    struct Recovery {
        int actions = 0;   // journal entries played back
        int keys = 0;      // keys put back as they were
        QString error;     // empty when all went well
        QString keptAside; // the journal's copy, when it could not be played back
    };
    // Plays back a journal left by a program that stopped during an action:
    // every box it names is opened (with the adapter it was written with)
    // and its keys put back, newest first; then the journal empties. Call
    // once the adapters are registered, before anything reads the boxes.
    Recovery recover();

private:
    void scheduleCommit();
    bool ensureFile();
    StoreStatus openFailure() const;
    bool headerStillHolds();
    // The stamp of the notes of the action in progress.
    quint64 liveStamp() const;
    StoreResult<QByteArray> entryFor(const QString &boxName, int typeId, const QByteArray &frames) const;
    // Appends and flushes; where the bytes start.
    StoreResult<qint64> appendFlushed(const QByteArray &bytes);
    // The journal cut back to `mark` (then forgotten), when there is one.
    void cutBackTo(qint64 &mark);

    void runCommitted(bool committed);

    struct Waiting {
        QPointer<QObject> context;
        bool guarded = false;
        std::function<void(bool)> then;
    };

    RecordStore *m_store;
    QString m_path;
    // Past this size, an action's end cuts the file back to its header.
    static constexpr qint64 keptSize = 1 << 20;

    int m_fd = -1;
    qint64 m_end = headerSize;
    quint64 m_salt = 0;
    quint64 m_ended = 0;    // the generation of the last action ended
    qint64 m_lastNote = -1; // where the last note starts
    QByteArray m_gathered;  // notes of the current action, not written yet
    quint64 m_gatheredStamp = 0; // the stamp they were gathered with
    qint64 m_gatheredAt = -1; // where the last notes written by writeGathered() start
    bool m_open = false;
    bool m_headerRead = false; // since the last action ended
    bool m_commitScheduled = false;
    int m_paused = 0;
    QList<Waiting> m_waiting;
};
