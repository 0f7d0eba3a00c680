/*
 * Walks an element's changes in order and stops at the first fault, returning a French reason that
 * names the change, table or row. It only reads the changes. The tests that pass over a change
 * come before those on its rows, so a malformed list in an unknown table refuses nothing.
 */
#include "services/sync/sync_row_check.h"

#include "platform/log.h"
#include "services/incoming_amounts.h"
#include "services/sync/row_values.h"
#include "services/sync/sync_dispatcher.h"
#include "services/sync/sync_exchange.h"

namespace SyncRowCheck {

std::optional<QString> refusal(const Json &changes, SyncRunKind kind)
{
    const bool full = kind == SyncRunKind::Full;
    if (!changes.is_array())
        return QStringLiteral("les changements ne sont pas une liste");
    for (size_t n = 0; n < changes.size(); ++n) {
        const Json &change = changes[n];
        if (!change.is_object())
            return QStringLiteral("changement #%1 illisible (%2)").arg(n + 1).arg(SyncExchange::kindName(change));
        const QString table = RowValues::text(change, "table").value_or(QString());
        const QString action = RowValues::text(change, "action").value_or(QString());
        const Json *rows = RowValues::member(change, "data");
        // A full run needs only the table; an incremental change needs its action too.
        if (table.isEmpty() || (!full && action.isEmpty())) {
            Log::warn(QStringLiteral("SYNC: Changement #%1 sans table ni action, passé").arg(n + 1));
            continue;
        }
        if (!rows || rows->is_null()) {
            Log::warn(QStringLiteral("SYNC: Changement #%1 de la table '%2' sans données (data null), passé")
                          .arg(n + 1)
                          .arg(table));
            continue;
        }
        // Passed over without a log line, and before its rows are looked at.
        if (full && table == QStringLiteral("shop"))
            continue;
        if (!SyncDispatcher::find(table, kind)) {
            Log::warn(QStringLiteral("SYNC: Table '%1' inconnue de cette synchronisation, changement #%2 passé")
                          .arg(table)
                          .arg(n + 1));
            continue;
        }
        if (!rows->is_array())
            return QStringLiteral("les données de la table '%1' ne sont pas une liste").arg(table);
        for (size_t r = 0; r < rows->size(); ++r) {
            // Positions count from 0 here and from 1 in the messages: r = 0 is reported as "ligne
            // #1".
            const Json &row = (*rows)[r];
            if (!row.is_object())
                return QStringLiteral("ligne #%1 de la table '%2' illisible (pas un objet)").arg(r + 1).arg(table);
            if (const std::optional<QString> why = IncomingAmounts::refusal(table, row))
                return QStringLiteral("ligne #%1 de la table '%2': %3").arg(r + 1).arg(table, *why);
        }
    }
    // An empty list, or one whose changes were all passed over, ends here as well.
    return std::nullopt;
}

} // namespace SyncRowCheck
