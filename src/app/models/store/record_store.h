#pragma once

#include "box.h"
#include "type_adapter.h"
#include "write_journal.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// What the opening of a damaged box put aside, to tell the user.
struct BoxSetAside
{
    QString box;
    qsizetype kept = 0;     // records the box opened with
    qsizetype setAside = 0; // damaged or unreadable parts passed over
    QString copy;           // the file as it was before
    // In French, when it was not damage: what was found in the box's place
    // ("un lien symbolique vers …") and set aside by name.
    QString foreign;
    // In French, for the write journal: why it was set aside unplayed.
    QString why;
    // Not damage: another program changed the file while the box read it;
    // `setAside` records no longer read, nothing of the file touched.
    bool changedOnDisk = false;
};

// The record store: a directory of box files, the registry of adapters and
// the open boxes by (lower-cased) name. The application uses instance();
// tests may make their own.
class RecordStore : public QObject
{
    Q_OBJECT

public:
    explicit RecordStore(QObject *parent = nullptr);
    ~RecordStore() override; // closes every open box

    static RecordStore &instance();

    // Creates the directory when missing.
    StoreStatus init(const QString &directory);
    QString directory() const { return m_directory; }

    // What an action in progress replaced, for a start after a stop.
    WriteJournal &journal() { return m_journal; }

    // The writes of one action (a sale, its lines, its stock effects and its
    // queued changes) reach the disk together, for one wait on it: while an
    // action is open, box writes change the boxes in memory at once (and
    // their watchers hear of it) but their file writes are held; commit()
    // writes them all to the write journal in one frame with one flush to
    // the disk (the commit point), then to their box files. A failure before
    // the commit point takes every write of the action back, in memory too
    // (the watchers hear of that), and is returned; once past it, the action
    // stands (a box file that could not be written is written from memory
    // later, and from the journal at the next start). Actions nest: only the
    // outermost writes.
    //
    // Every other action gets the same without asking: the journal's action
    // is one turn of the event loop, so the box writes of a turn made
    // outside an Action are held the same way and committed, with one flush,
    // when the turn ends (a settlement, a product change, a register's
    // opening, a pull's turn, a message of the socket…). A failure there
    // takes the whole turn back, runs whenCommitted() with false, and is told
    // by writeLost(). An Action opened in a turn that holds writes already
    // takes back, on discard(), only its own. The application's store
    // (instance()) holds its turns' writes; a store made apart commits each
    // write at once unless told to.
    class Action
    {
    public:
        explicit Action(RecordStore &store);
        // Commits what was not committed or discarded (a failure is logged).
        ~Action();
        Action(const Action &) = delete;
        Action &operator=(const Action &) = delete;

        StoreStatus commit();
        // Takes every write of the action back, in memory: nothing of it
        // reaches a file. False for an action within another (the outer one
        // decides): nothing is taken back.
        bool discard();

    private:
        RecordStore *m_store;
        bool m_done = false;
        size_t m_heldBefore = 0; // writes of the turn held before it
    };
    void setHoldsTurnWrites(bool holds) { m_holdsTurns = holds; }
    // Whether box writes are held now (an Action, or a turn's writes).
    bool inAction() const { return m_actionDepth > 0 || m_turnHeld; }
    bool inExplicitAction() const { return m_actionDepth > 0; }
    // Commits what the open action holds so far (before a box is emptied or
    // closed).
    StoreStatus writeHeld();
    // The turn's writes so far committed now, in the middle of the turn (its
    // later writes make an action of their own); within an Action, nothing.
    StoreStatus commitTurn();
    // Every box file written since the last checkpoint on the disk (the
    // folder's entries too), then the journal's new cycle: the log's room
    // is free again. Runs on its own once the log calls for it, and when
    // the store closes.
    StoreStatus checkpoint();
    // Every open box file written since its last flush, on the disk.
    StoreStatus flushBoxes();

    TypeRegistry &registry() { return m_registry; }
    const TypeRegistry &registry() const { return m_registry; }
    StoreStatus registerAdapter(std::shared_ptr<const TypeAdapter> adapter)
    {
        return m_registry.registerAdapter(std::move(adapter));
    }
    template <class A>
    StoreStatus registerAdapter()
    {
        return m_registry.registerAdapter<A>();
    }

    // Opens the box of record class T (its adapter must be registered): reads
    // the whole file and decodes every record. An open box of that name is
    // given back as it is; open with another class is an error.
    template <class T>
    StoreResult<TypedBox<T>> openBox(const QString &name)
    {
        const TypeAdapter *adapter = m_registry.adapterFor<T>();
        if (!adapter)
            return StoreStatus::failure(StoreError::Registry,
                                        QStringLiteral("No adapter is registered for the record class of box %1.")
                                            .arg(name));
        StoreResult<Box *> box = openWith(name, adapter);
        if (!box)
            return box.status();
        return TypedBox<T>(box.value());
    }
    // Opens a box of plain values (no record class).
    StoreResult<Box *> openUntypedBox(const QString &name) { return openWith(name, nullptr); }
    // Opens the box with that adapter (nullptr: untyped), or gives it back.
    StoreResult<Box *> openWith(const QString &name, const TypeAdapter *adapter);

    // Opens the box of record class T on a worker of the store, so that a
    // start does not wait for the boxes its first screen does not read. The
    // box comes in, as openBox() makes it, once the worker is done with it;
    // anything that asks for it before (box(), openBoxNamed(), isBoxOpen(),
    // openBoxNames(), openBox(), a close) waits for the worker, or opens it
    // there and then when the worker has not begun it: no one ever finds it
    // missing. A file smaller than a large box's opens at once, as with
    // openBox(). `failed` runs on the store's thread when an opening begun
    // here fails (the status the worker met).
    template <class T>
    StoreStatus openBoxLater(const QString &name, std::function<void(const StoreStatus &)> failed)
    {
        const TypeAdapter *adapter = m_registry.adapterFor<T>();
        if (!adapter)
            return StoreStatus::failure(
                StoreError::Registry,
                QStringLiteral("No adapter is registered for the record class of box %1.").arg(name));
        return openLaterWith(name, adapter, std::move(failed));
    }
    // The boxes opened later are in, each waited for or opened now.
    void settleLateOpens();
    // Whether the box is still being opened by the worker, or waits for it.
    bool opensLate(const QString &name) const;

    // The open box of that name and class.
    template <class T>
    StoreResult<TypedBox<T>> box(const QString &name) const
    {
        StoreResult<Box *> box = openBoxNamed(name);
        if (!box)
            return box.status();
        const TypeAdapter *adapter = m_registry.adapterFor<T>();
        if (!adapter || box.value()->adapter() != adapter)
            return StoreStatus::failure(StoreError::WrongClass,
                                        QStringLiteral("The box \"%1\" is already open with another record class.")
                                            .arg(normalizedName(name)));
        return TypedBox<T>(box.value());
    }
    // The open box of that name, typed or not.
    StoreResult<Box *> openBoxNamed(const QString &name) const;

    bool isBoxOpen(const QString &name) const;
    // The names of the open boxes (lower-cased), in name order.
    QStringList openBoxNames() const;
    // Closes the box: later operations on it fail; its lock file goes.
    StoreStatus closeBox(const QString &name);
    void closeAll();
    // Closes the box when open, then removes its data, compaction and lock files.
    StoreStatus deleteBoxFromDisk(const QString &name);

    // A-Z and the Latin-1 capitals À-Þ except × become small letters.
    static QString normalizedName(const QString &name);
    static QString dataFileName(const QString &name);       // "<name>.box"
    static QString compactionFileName(const QString &name); // "<name>.boxc"
    static QString lockFileName(const QString &name);       // "<name>.lock"

    // Fields of a box's records that are looked up by their text
    // (Box::keysWithText): the opening of a large box indexes them on its
    // worker, with those its sidecar keeps, rather than at the first look-up.
    void indexOnOpen(const QString &name, const std::vector<int> &fields);
    std::vector<int> fieldsIndexedOnOpen(const QString &name) const;

    // The boxes opened with parts set aside since the last call.
    // From any thread (a box opened on the worker notes its own).
    QList<BoxSetAside> takeSetAside()
    {
        const std::lock_guard<std::mutex> lock(m_setAsideMutex);
        return std::exchange(m_setAside, {});
    }
    void noteSetAside(const BoxSetAside &report)
    {
        const std::lock_guard<std::mutex> lock(m_setAsideMutex);
        // A file another program changed is one event, however many reads
        // (a screen's, the opening's check on its worker) come upon it
        // before the user is told: one report, its records added up.
        if (report.changedOnDisk) {
            for (BoxSetAside &told : m_setAside) {
                if (told.changedOnDisk && told.box == report.box) {
                    told.setAside += report.setAside;
                    told.kept = report.kept;
                    return;
                }
            }
        }
        m_setAside.append(report);
    }

    // What the user reads when a turn's writes could not reach the disk.
    static QString writeLostMessage();

signals:
    // Records of an open box were set aside after its opening (a large box
    // checks its records on a worker): takeSetAside() says which.
    void setAsideFound();
    // The writes of a turn could not reach the disk and were taken back
    // whole: `message` (writeLostMessage()) says so in French, for the user.
    void writeLost(const QString &message);

private:
    friend class WriteJournal;
    friend class Box;
    void hold(std::shared_ptr<Box::HeldWrite> write) { m_held.push_back(std::move(write)); }
    // Whether a box write now is held: within an Action, or on the store's
    // thread while the journal notes (the turn's action then opens).
    bool holdsWrite();
    // The end of the turn: its held writes go to the disk, then the journal
    // empties. False when they could not (taken back, and told).
    bool endTurn();
    void takeHeldBack(size_t from = 0);
    void scheduleCheckpoint();
    StoreStatus openLaterWith(const QString &name, const TypeAdapter *adapter,
                              std::function<void(const StoreStatus &)> failed);
    // A box being opened late, or waiting for the worker.
    struct LateOpen {
        Box *box = nullptr;
        enum class State { Waiting, Opening, Done } state = State::Waiting;
        StoreStatus status;
        std::function<void(const StoreStatus &)> failed;
    };
    // The box of that (normalized) name in the store when it opens late:
    // waited for, or opened here. Const readers call it too: to them the
    // box was open all along.
    void settleLate(const QString &key) const;
    void settleLateNow(const QString &key);
    void runLateOpens();
    // How many boxes are opened late at once.
    static int lateOpeners();
    void stopLateOpens();

    QString m_directory;
    std::map<QString, std::vector<int>> m_indexedOnOpen;
    TypeRegistry m_registry;
    WriteJournal m_journal{this};
    std::map<QString, Box *> m_boxes;
    QList<BoxSetAside> m_setAside;
    std::mutex m_setAsideMutex;
    // Boxes opened late: by name on the store's thread; the workers take
    // them from the queue, in order, under the mutex.
    std::map<QString, std::shared_ptr<LateOpen>> m_late;
    std::deque<std::shared_ptr<LateOpen>> m_lateQueue;
    std::mutex m_lateMutex;
    std::condition_variable m_lateDone;
    std::vector<std::thread> m_lateWorkers;
    int m_lateRunning = 0; // workers not yet past the queue's end
    bool m_lateStop = false;
    bool m_lateQuitWatched = false;
    int m_actionDepth = 0;
    bool m_holdsTurns = false;
    bool m_turnHeld = false;
    bool m_checkpointScheduled = false;
    std::vector<std::shared_ptr<Box::HeldWrite>> m_held;
};
