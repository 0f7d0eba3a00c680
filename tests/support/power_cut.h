#pragma once

#include "models/store/file_io.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <mutex>
#include <set>
#include <vector>

// Records what the store does to the files of one directory (through
// FileIo) and builds the states a power cut at any instant could leave
// there. It knows nothing of the store's formats: it models a POSIX disk,
// as ext4 is without promises beyond POSIX.
//
// A file is an inode: a name leads to it, an fd belongs to the inode it
// opened, and writes through an fd whose file was renamed or removed land
// in that inode still. Each inode has a durable content (the snapshot taken
// when the recorder was made, then its content as of the last flush of an
// fd of it: fdatasync and fsync alike) and the writes and truncations made
// since. At a power cut it holds its durable content plus ANY subset of
// those later changes, applied in their order: the page cache writes back
// in no order it tells, and only a flush of the file puts a line under them.
//
// The directory's entries (a file created by an open, a rename, an unlink)
// are durable once their directory is flushed (flushDirectory), and not
// before, even when the file itself was fsynced: POSIX promises no more.
// Of the entry changes still pending, a power cut keeps a prefix: ext4 and
// the other journaled file systems commit them in their order. A rename
// waits on both its directories. A file whose creation did not survive is
// absent.
//
// What survives is a subset of the pending content changes times a prefix
// of the pending entry changes; the subsets are too many to enumerate, so
// `Survivors` names a fair cover of them, and each choice is paired with
// every prefix of the entry changes (0 first). Torn writes: a sector (512
// bytes) is written whole or not at all, so the last pending write of a
// file may stop at any sector boundary it crosses.
//
// Not modelled: O_TRUNC at open (the observer does not hear the flags; the
// store does not use it), renames into the directory from outside, and an
// fd closed and then reused by an open that did not go through FileIo.
// Files created outside FileIo are taken as they are on the disk when first
// met, as if they had been there from the start.
class PowerCutRecorder : public FileIo::Observer
{
public:
    // Reads every regular file under `directory` now (subfolders too),
    // taken as on the disk, and installs itself as the observer.
    explicit PowerCutRecorder(const QString &directory);
    ~PowerCutRecorder() override;
    PowerCutRecorder(const PowerCutRecorder &) = delete;
    PowerCutRecorder &operator=(const PowerCutRecorder &) = delete;
    // Stops watching (the destructor does it too); what was recorded stays.
    void stop();

    // Operations recorded so far. An instant is 0..count(): the operations
    // [0, instant) happened. A test that wants the instant a screen said
    // "done" reads count() then.
    qsizetype count() const;

    enum class Op {
        Open,   // of a file that was there
        Create, // an open that made the file
        Write,
        Truncate,
        Flush, // fdatasync or fsync of a file
        Rename,
        Remove,
        DirectoryFlush,
    };
    // The instant right after the `nth` (from 1) operation of `kind` on a
    // path ending in `suffix` (a rename: its target; a write, flush or cut:
    // the file's name at the time); -1 when there were fewer.
    qsizetype after(Op kind, const QString &suffix = {}, int nth = 1) const;
    // The operations [from, to) one a line, numbered, for failure messages.
    QString describeOps(qsizetype from = 0, qsizetype to = -1) const;

    struct State {
        std::map<QString, QByteArray> files; // path relative to the directory -> bytes
        QString describe;
    };
    enum class Survivors {
        FlushedOnly,   // none of the pending content changes
        All,           // every one
        EachOneAlone,  // one state per pending change: it alone kept
        AllButEachOne, // one state per pending change: it alone dropped
        Random,        // `randomCount` subsets drawn from `seed`
        Torn,          // all kept, the last pending write of one file cut at a sector boundary
    };
    // The states a power cut at `instant` may leave, of one kind, with each
    // prefix of the pending entry changes; identical ones given once.
    std::vector<State> statesAt(qsizetype instant, Survivors which, int randomCount = 8, quint32 seed = 1) const;
    // Every state of every kind at that instant, identical ones given once.
    std::vector<State> allStatesAt(qsizetype instant) const;

    // Empties `directory` (making it if needed) and writes the state's files
    // there, 0600.
    static bool writeState(const State &state, const QString &directory, QString *error = nullptr);

    // Torn writes stop at most at this many boundaries, spread over the write.
    static constexpr int maxTornCuts = 16;

    void opened(int fd, const char *path) override;
    void wrote(int fd, const char *data, qsizetype size, qint64 offset) override;
    void flushed(int fd) override;
    void truncated(int fd, qint64 size) override;
    void renamed(const char *from, const char *to) override;
    void removed(const char *path) override;
    void directoryFlushed(const char *path) override;

private:
    struct Event {
        Op kind;
        int inode = -1;
        QString path; // a rename's source; a directory flush's directory ("" the recorded one)
        QString to;
        qint64 at = 0; // a write's offset, a cut's size
        QByteArray data;
    };
    struct Model;
    struct Selection;

    // The path relative to the directory, or null when outside it.
    QString relative(const char *path) const;
    void record(Op kind, int inode, const QString &path, const QString &to = {}, qint64 at = 0, const QByteArray &data = {});
    int inodeOf(int fd);
    int adopt(const QString &path);
    Model replay(qsizetype instant) const;
    void addStates(const Model &model, Survivors which, int randomCount, quint32 seed, std::vector<State> &out,
                   std::set<std::map<QString, QByteArray>> &seen) const;
    State build(const Model &model, const Selection &selection, int prefix) const;
    QString describeOp(qsizetype index) const;

    mutable std::mutex m_mutex;
    QString m_root; // canonical
    bool m_watching = false;
    std::vector<QByteArray> m_initialContent; // by inode; empty for created ones
    std::vector<QString> m_names;             // by inode: its last name
    std::map<QString, int> m_initial;          // names on the disk at the start
    std::map<QString, int> m_live;             // names as every recorded change left them
    std::map<int, int> m_fds;                  // fd -> inode, -1 for a file outside
    std::vector<Event> m_events;
};
