#pragma once

#include "services/sync/sync_apply.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// Goes through the pulled sync elements: decodes each one's content, hands
// its table changes to the dispatcher and acknowledges it. The full run
// gives the event loop a turn now and then and decodes large contents on a
// worker; the incremental run goes through in one go.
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
        std::function<void(int processed, int count)> progress;    // full run: every N2 elements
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
    };

    explicit SyncElementLoop(QObject *parent = nullptr);

    void start(std::shared_ptr<const Json> elements, SyncIndexes *indexes, Options options,
               std::function<void(const Summary &)> done);

private:
    void step();
    void applyChanges(const Json &element, const Json &changes);
    void finishElement(const Json &element, bool handled);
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
};
