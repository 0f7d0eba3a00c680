#pragma once

#include "models/document_records.h"
#include "models/sale_records.h"
#include "platform/json.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

template <class T>
class SyncBatch;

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
    // invoice without lines. With `batch` (and `known`), the writes wait in
    // it for the caller's one flush instead of two writes per invoice.
    // False when the store refused a write (logged).
    static bool saveItems(const QString &fid, const QList<Json> &lines, LinesByInvoice *known = nullptr,
                          SyncBatch<AllItemFacture> *batch = nullptr);

    // Stores the lines an invoice row of the synchronisation carries: `items`
    // as a list or as its JSON text; `vid` the row's sale id value (a single
    // sale id becomes the sale of lines without one). Nothing happens when
    // no line results.
    static void persistFromSyncPayload(const QString &fid, const Json *vid, const Json *items,
                                       LinesByInvoice *known = nullptr, SyncBatch<AllItemFacture> *batch = nullptr);

    using Items = QList<std::shared_ptr<AllItem>>;
    using ItemsDone = std::function<void(const Items &)>;

    // The stored lines of the invoice, in box order (empty when the box is
    // not open; this does not open it).
    static QList<std::shared_ptr<AllItemFacture>> loadAllForFacture(const QString &fid);
    // The invoice's stored lines of one sale, as sale lines of that sale.
    static Items loadForVente(const QString &fid, const QString &vid);
    // Whether a stored line id names the sale ("<vid>__..." or "<vid>_...").
    static bool itemIdBelongsToVente(const QString &itemId, const QString &vid);
    // The sale's own lines (box "items"): ids equal as written, without
    // blanks, ignoring case, or as integers (0123 is 123).
    static Items findSaleItems(const QString &vid);
    // The lines of one sale as the server has them ("allachat"); empty
    // offline, without a session, on a refusal or an unreadable answer.
    static void fetchSaleItemsFromServer(const QString &vid, QObject *context, ItemsDone done);
    // The line maps that queued "facture" changes carry for the invoice.
    static QList<Json> itemsFromUpdates(const QString &fid);
    // The lines of one sale of the invoice, from the first source that has
    // any: the sale, the invoice's stored lines, the carried lines (else the
    // queued ones), the server (whose answer is kept for next time).
    static void resolveItemsForVente(const QString &fid, const std::optional<QList<Json>> &carried, const QString &vid,
                                     QObject *context, ItemsDone done);
    // Stores lines for an invoice that has none, from the given sale lines,
    // else from the queued changes.
    using ItemsByVente = QList<std::pair<QString, Items>>;
    static void backfillIfNeeded(const QString &fid, const ItemsByVente &itemsByVente);
    // The sale ids of the stored invoice `fid`.
    static QStringList vidsFromFacture(const QString &fid);
    static std::shared_ptr<AllItem> toAllItem(const AllItemFacture &line, const QString &vid);
    static void appendItemsFromPayload(const Json &data, const QString &fid, QList<Json> &out);
    // Replaces only the invoice's lines of one sale, the others stay.
    static void replaceSaleItems(const QString &fid, const QString &vid, const Items &items);

    // The sale a stored line belongs to, read back from its id (empty for a
    // line without a sale).
    static QString saleIdOfLine(const AllItemFacture &line);
    // The one splitting of a list of sale ids joined by ",".
    static QStringList splitVids(const QString &vids);
    // Two sale ids naming the same sale: equal, equal without blanks, or
    // equal as integers.
    static bool sameSale(const QString &a, const QString &b);
    // The time-out of the "allachat" exchange (tests shorten it).
    static int &fetchTimeoutMs();
};
