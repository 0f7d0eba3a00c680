#pragma once

#include "services/change_history.h"
#include "services/sync/sync_apply.h"
#include "services/sync/sync_exchange.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

// Goes through the pulled sync elements: decodes each one's content, hands
// its table changes to the dispatcher and acknowledges it. Both runs give
// the event loop a turn now and then (the full run at least every N1
// elements, both after a short slice of time); the full run decodes large
// contents on a worker. The box writes, acknowledgements of a turn are
// written together before the loop lets go of the thread; the dashboard's
// run then moves the cursor past them, so that a run stopped midway is
// taken up after what it kept.
class SyncElementLoop : public QObject
{
    Q_OBJECT
public:
    struct TableStat {
        QString table;
        int count = 0;
        qint64 ms = 0;
    };

    struct Options {
        SyncRunKind kind = SyncRunKind::Full;
        QString instanceId;
        std::function<bool()> stopRequested;                       // cancelled or screen gone
        // Full run: every N2 elements; dashboard run: at each turn.
        std::function<void(int processed, int count)> progress;
    };

    struct Summary {
        int count = 0;
        int processed = 0;
        int acknowledged = 0;
        bool stopped = false;
        // The id of the last element before the first one that could not be
        // applied: the cursor may move up to it, never past a skipped one.
        QString cursorId;
        QList<TableStat> stats; // in first-met order (full run)
        // Set when the device could not keep what the run did (an
        // acknowledgement or a set-aside copy not written): the run failed.
        QString storeError;
    };

    // The longest the loop keeps the thread before the window gets a turn.
    static constexpr int turnMs = 12;
    // Tests: every element in a turn of its own, the cut a slow machine
    // may make; what a pull does must not depend on it.
    static void setOneElementPerTurnForTesting(bool on);

    explicit SyncElementLoop(QObject *parent = nullptr);

    void start(std::shared_ptr<const Json> elements, SyncIndexes *indexes, Options options,
               std::function<void(const Summary &)> done);

    // Where elements that can never be applied are kept (in the data folder).
    static QString setAsideFolder();

private:
    enum class Handled {
        Applied,    // acknowledged; the cursor may move past it
        SetAside,   // can never be applied: kept in a file, the cursor moves past it
        AlreadyHeld, // acknowledged before: not applied again over newer data
        Failed,     // could not be applied now: offered again by a later pull
    };
    void step();
    // False when a change failed: nothing after it was applied.
    bool applyChanges(const Json &element, const Json &changes);
    void handle(const Json &element, const SyncExchange::ElementContent &content);
    void finishElement(const Json &element, Handled handled);
    // False when the copy could not be written (the cursor must stay).
    bool setAside(const Json &element, const QString &reason);
    // Writes what the turn held, then its acknowledgements, then (the
    // dashboard's run) the cursor: never ahead of what it covers.
    void commitTurn();
    void finish();
    int statIndex(const QString &table);

    std::shared_ptr<const Json> m_elements;
    SyncIndexes *m_indexes = nullptr;
    Options m_options;
    std::function<void(const Summary &)> m_done;
    Summary m_summary;
    size_t m_next = 0;
    int m_n1 = 1000;
    int m_n2 = 500;
    bool m_prefixOpen = true;
    bool m_yielded = false;
    QElapsedTimer m_elementTimer;
    QElapsedTimer m_turnTimer;
    QTimer m_resume;
    // What the writes of a turn took by element applied, for the next slice.
    double m_writeNsPerElement = 0;
    SyncWriteHold m_hold;
    // From start to finish: the boxes the run writes are compacted after it.
    std::optional<Box::CompactionDeferral> m_noCompaction;
    // Applied this turn, acknowledged when its writes are kept.
    QStringList m_pendingAcks;
    QString m_pendingCursor;
    QSet<QString> m_acknowledged; // upids this run acknowledged
    // What the pull tells beyond its rows (this device's waiting changes,
    // its id mark, the changes the service confirmed).
    std::optional<ChangeHistory::PullWatch> m_watch;
    bool m_everyElementApplied = true;
};
