#pragma once

#include "services/sync/sync_apply.h"

#include <QString>

// Which apply rule a table change goes to, for each run.
class SyncDispatcher
{
public:
    struct Entry {
        const char *name;        // the table name as sent
        const char *guardName;   // the name the full run's failure line gives
        bool guarded;            // full run: failures are the rule's own
        bool incremental;        // the incremental run applies it too
        SyncRule rule;
    };

    struct Outcome {
        bool known = false;      // the name is one of the run's tables
        bool applied = false;    // a rule ran to its end
        int counted = 0;
        QString error;           // set when the rule failed
        const Entry *entry = nullptr;
    };

    // Every table name of the full run, in the order they are compared.
    static const QList<Entry> &entries();
    static const Entry *find(const QString &table, SyncRunKind kind);

    // Runs the rule of `context.table`; a failure is caught and returned.
    static Outcome dispatch(const QString &action, const Json &rows, SyncApplyContext &context);
};
