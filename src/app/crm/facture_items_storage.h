#pragma once

#include "models/document_records.h"
#include "platform/json.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>

// The lines of every invoice: one AllItemFacture per line in the box
// "item_factures". Static operations only; nothing here fails its caller
// (failures are logged).
class FactureItemsStorage
{
public:
    FactureItemsStorage() = delete;

    // The stored lines by trimmed invoice id, for a caller that replaces
    // the lines of many invoices in one go (built once, kept up to date by
    // saveItems).
    using LinesByInvoice = QHash<QString, QList<std::shared_ptr<AllItemFacture>>>;
    static LinesByInvoice linesByInvoice();

    // Replaces the stored lines of the invoice `fid` by `lines` (maps with
    // `vid`, `nom`, `pid`, `quant` or `qt`, `prix`); an empty list leaves the
    // invoice without lines.
    static void saveItems(const QString &fid, const QList<Json> &lines, LinesByInvoice *known = nullptr);

    // Stores the lines an invoice row of the synchronisation carries: `items`
    // as a list or as its JSON text; `vid` the row's sale id value (a single
    // sale id becomes the sale of lines without one). Nothing happens when
    // no line results.
    static void persistFromSyncPayload(const QString &fid, const Json *vid, const Json *items,
                                       LinesByInvoice *known = nullptr);
};
