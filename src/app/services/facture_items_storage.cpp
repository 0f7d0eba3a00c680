/*
 * Keeps the lines of invoices in a local box and finds the items of one sale from whichever source
 * still has them. A stored line is tied to its invoice by `fid` and to its sale only through the
 * start of its id, so the code that writes ids and the code that reads them must agree. Lines come
 * in from a synchronisation, a backfill or the server's answer, and each write removes the lines
 * it replaces before it adds the new ones. Reading for a sale goes from the nearest source to the
 * farthest and asks the server last. A synchronisation can share an index of known lines and a
 * batch between calls, so that the box is not searched for each invoice.
 */
#include "services/facture_items_storage.h"

#include "common/session/session.h"
#include "models/boxes.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "services/sync/row_values.h"
#include "services/sync/sync_apply.h"

namespace {

// The fallback serves only when the member gives no text at all; an empty text is kept as it is.
QString textOf(const Json &map, const char *key, const QString &fallback = QString())
{
    return RowValues::text(map, key).value_or(fallback);
}

// Rows spell the quantity "quant" or "qt"; "quant" wins when both are there, and "0" stands when
// neither is.
QString quantityOf(const Json &map)
{
    if (std::optional<QString> q = RowValues::text(map, "quant"))
        return *q;
    return textOf(map, "qt", QStringLiteral("0"));
}

// Opens the box on first need, so a write does not depend on it having been opened before.
StoreResult<TypedBox<AllItemFacture>> lineBox()
{
    RecordStore &store = RecordStore::instance();
    if (!store.isBoxOpen(QString::fromLatin1(AllItemFacture::boxName)))
        return store.openBox<AllItemFacture>(QString::fromLatin1(AllItemFacture::boxName));
    return Boxes::getItemFactures();
}

} // namespace

// One pass over the box, for callers that then save many invoices through `known`. Keys are
// trimmed as saveItems trims its `fid`, otherwise the lines would not be found again. Lines
// without an invoice gather under the empty key, which saveItems never asks for.
FactureItemsStorage::LinesByInvoice FactureItemsStorage::linesByInvoice()
{
    LinesByInvoice out;
    StoreResult<TypedBox<AllItemFacture>> box = lineBox();
    if (!box)
        return out;
    for (const auto &line : box.value().values()) {
        if (line)
            out[line->fid.value_or(QString()).trimmed()].append(line);
    }
    return out;
}

namespace {

std::shared_ptr<AllItemFacture> lineRecord(const QString &invoice, const Json &map, int i)
{
    const QString vid = textOf(map, "vid").trimmed();
    const QString pid = textOf(map, "pid");
    auto record = std::make_shared<AllItemFacture>();
    // The id is where the sale is recorded: with a `vid` it is built from the sale, without one
    // from the invoice. The position goes into both forms, so that two lines of one product in one
    // sale can be told apart.
    record->id = vid.isEmpty() ? AllItemFacture::legacyLineId(invoice, i) : AllItemFacture::lineId(vid, pid, i);
    record->fid = invoice;
    record->nom = textOf(map, "nom");
    record->pid = pid;
    record->quant = quantityOf(map);
    record->prix = textOf(map, "prix", QStringLiteral("0"));
    return record;
}

} // namespace

// Replaces all the lines of the invoice by `lines`; an empty list just removes them. The batch is
// used only together with `known`, which tells what to remove; otherwise the box is written at
// once. False means that the box could not be opened or written, while a blank `fid` does nothing
// and counts as done.
bool FactureItemsStorage::saveItems(const QString &fid, const QList<Json> &lines, LinesByInvoice *known,
                                    SyncBatch<AllItemFacture> *batch)
{
    const QString invoice = fid.trimmed();
    if (invoice.isEmpty())
        return true;
    if (batch && known) {
        // Lines written earlier in the same batch are dropped from it, the
        // stored ones removed at its flush.
        for (const auto &line : known->take(invoice))
            batch->remove(line);
        QList<std::shared_ptr<AllItemFacture>> records;
        records.reserve(lines.size());
        for (int i = 0; i < lines.size(); ++i) {
            records.append(lineRecord(invoice, lines[i], i));
            batch->add(records.last());
        }
        // The index must follow the batch: a second save of the invoice before the flush finds
        // these records here and takes them back out.
        if (!records.isEmpty())
            (*known)[invoice] = records;
        return true;
    }
    StoreResult<TypedBox<AllItemFacture>> opened = lineBox();
    if (!opened) {
        Log::warn(QStringLiteral("[FactureItemsStorage] saveItems: ") + opened.errorString());
        return false;
    }
    TypedBox<AllItemFacture> box = opened.value();

    QList<StoreKey> stale;
    if (known) {
        for (const auto &line : known->take(invoice)) {
            // A line of the index may not be stored, and then has no key to remove.
            if (line->isInBox() && line->key())
                stale.append(*line->key());
        }
    } else {
        // Without an index the whole box is read to find the invoice's lines.
        for (const auto &[key, line] : box.toMap()) {
            if (line && line->fid.value_or(QString()).trimmed() == invoice)
                stale.append(key);
        }
    }
    if (!stale.isEmpty()) {
        // The removal comes first, and its failure stops the save, so that old and new lines do
        // not stand side by side.
        if (StoreStatus status = box.removeAll(stale); !status.ok()) {
            Log::warn(QStringLiteral("[FactureItemsStorage] saveItems: ") + status.errorString());
            return false;
        }
    }
    if (lines.isEmpty())
        return true;

    QList<std::shared_ptr<AllItemFacture>> records;
    records.reserve(lines.size());
    for (int i = 0; i < lines.size(); ++i)
        records.append(lineRecord(invoice, lines[i], i));
    const StoreResult<QList<quint32>> added = box.addAll(records);
    if (!added) {
        Log::warn(QStringLiteral("[FactureItemsStorage] saveItems: ") + added.errorString());
        return false;
    }
    // Puts back the entry that `take` removed, with the new records, so that the next save of this
    // invoice starts from them.
    if (known)
        (*known)[invoice] = records;
    return true;
}

// `items` comes as a list or as a text holding one. Whatever gives no usable line (absent, null,
// blank, unreadable, an empty list) leaves the stored lines as they are, so a payload cannot clear
// an invoice this way.
void FactureItemsStorage::persistFromSyncPayload(const QString &fid, const Json *vid, const Json *items,
                                                 LinesByInvoice *known, SyncBatch<AllItemFacture> *batch)
{
    if (!items || items->is_null())
        return;
    // Declared out here because `list` points into it after the block that fills it.
    Json decoded;
    const Json *list = items;
    if (items->is_string()) {
        const QString text = JsonText::toQString(items->get_ref<const std::string &>());
        if (text.trimmed().isEmpty())
            return;
        QString error;
        std::optional<Json> parsed = JsonText::parse(text, &error);
        if (!parsed || !parsed->is_array()) {
            Log::warn(QStringLiteral("[FactureItemsStorage] persistFromSyncPayload: ") +
                      (parsed ? QStringLiteral("une liste JSON était attendue") : error));
            return;
        }
        decoded = std::move(*parsed);
        list = &decoded;
    } else if (!items->is_array()) {
        return;
    }

    // The invoice's `vid` may list several sales. Only a single one can stand for lines that name
    // none: "12," gives 12, while "12,15" gives nothing, and such lines then get an id built from
    // the invoice.
    QString defaultSale;
    if (vid && !vid->is_null()) {
        QStringList ids;
        for (const QString &part : RowValues::textForm(*vid).value_or(QString()).split(QLatin1Char(','))) {
            if (!part.trimmed().isEmpty())
                ids << part.trimmed();
        }
        if (ids.size() == 1)
            defaultSale = ids.first();
    }
    QList<Json> lines;
    for (const Json &entry : *list) {
        if (!entry.is_object())
            continue;
        const std::optional<QString> ownSale = RowValues::text(entry, "vid");
        Json line = Json::object();
        // The default serves only when the entry gives no `vid`; one that is given but blank stays
        // blank.
        line["vid"] = JsonText::toStd(ownSale ? ownSale->trimmed() : defaultSale);
        line["nom"] = JsonText::toStd(textOf(entry, "nom"));
        line["pid"] = JsonText::toStd(textOf(entry, "pid"));
        // The lines are rewritten under one set of names, so a quantity that came as "qt" goes on
        // as "quant".
        line["quant"] = JsonText::toStd(quantityOf(entry));
        line["prix"] = JsonText::toStd(textOf(entry, "prix", QStringLiteral("0")));
        lines.append(std::move(line));
    }
    if (!lines.isEmpty())
        saveItems(fid, lines, known, batch);
}

#include "common/internet_helper.h"
#include "platform/api_client.h"
#include "platform/preferences.h"

#include <QPointer>
#include <QRegularExpression>

namespace {

QString fisNoBlanks(QString text)
{
    // Blanks inside the text go too, not only those at its ends: "A 12" becomes "A12".
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

std::optional<qint64> fisInteger(const QString &text)
{
    bool ok = false;
    // The whole text must be a number that fits: "0012" gives 12, while "12a", an empty text or an
    // overflow gives nothing.
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The sale is the caller's and not the map's `vid`, which may be missing or spelled another way.
std::shared_ptr<AllItem> fisItemOfMap(const Json &map, const QString &vid)
{
    auto item = std::make_shared<AllItem>();
    item->id = textOf(map, "id");
    item->vid = vid;
    item->nom = textOf(map, "nom");
    item->pid = textOf(map, "pid");
    item->quant = quantityOf(map);
    item->prix = textOf(map, "prix", QStringLiteral("0"));
    return item;
}

// Gives an item the shape lineRecord reads. The item's own id is left out, as the stored line gets
// one built from the sale and the position.
Json fisLineMap(const QString &vid, const AllItem &item)
{
    Json line = Json::object();
    line["vid"] = JsonText::toStd(vid);
    line["nom"] = JsonText::toStd(item.nom.value_or(QString()));
    line["pid"] = JsonText::toStd(item.pid.value_or(QString()));
    line["quant"] = JsonText::toStd(item.quant.value_or(QStringLiteral("0")));
    line["prix"] = JsonText::toStd(item.prix.value_or(QStringLiteral("0")));
    return line;
}

} // namespace

int &FactureItemsStorage::fetchTimeoutMs()
{
    // Handed out by reference, so a caller can change the delay for the requests that follow; it
    // is read when each one is built.
    static int ms = 15000;
    return ms;
}

// Order and repeats are kept, empty parts dropped: " 12,,15 " gives 12 and 15.
QStringList FactureItemsStorage::splitVids(const QString &vids)
{
    QStringList out;
    for (const QString &part : vids.split(QLatin1Char(','))) {
        const QString id = part.trimmed();
        if (!id.isEmpty())
            out << id;
    }
    return out;
}

bool FactureItemsStorage::sameSale(const QString &a, const QString &b)
{
    const QString x = a.trimmed();
    const QString y = b.trimmed();
    // Two lines that name no sale are not of the same sale, so a blank never matches, even another
    // blank.
    if (x.isEmpty() || y.isEmpty())
        return false;
    if (x == y || fisNoBlanks(x) == fisNoBlanks(y))
        return true;
    const auto ix = fisInteger(x);
    const auto iy = fisInteger(y);
    // Leading zeros do not count between numbers: "007" and "7" are one sale. Case does count
    // here, unlike in findSaleItems.
    return ix && iy && *ix == *iy;
}

QList<std::shared_ptr<AllItemFacture>> FactureItemsStorage::loadAllForFacture(const QString &fid)
{
    QList<std::shared_ptr<AllItemFacture>> out;
    const QString invoice = fid.trimmed();
    // This reader does not open the box: when it is closed, the invoice reads as having no lines.
    if (invoice.isEmpty() || !RecordStore::instance().isBoxOpen(QString::fromLatin1(AllItemFacture::boxName)))
        return out;
    const auto box = Boxes::getItemFactures();
    if (!box)
        return out;
    for (const auto &line : box.value().values())
        if (line && line->fid.value_or(QString()).trimmed() == invoice)
            out.append(line);
    return out;
}

bool FactureItemsStorage::itemIdBelongsToVente(const QString &itemId, const QString &vid)
{
    const QString sale = vid.trimmed();
    if (sale.isEmpty())
        return false;
    // The separator is part of the test, or sale 12 would also take the lines of sale 123.
    return itemId.startsWith(sale + QStringLiteral("__")) || itemId.startsWith(sale + QLatin1Char('_'));
}

std::shared_ptr<AllItem> FactureItemsStorage::toAllItem(const AllItemFacture &line, const QString &vid)
{
    auto item = std::make_shared<AllItem>();
    item->id = line.id;
    item->vid = vid;
    item->nom = line.nom;
    item->pid = line.pid;
    item->quant = line.quant;
    item->prix = line.prix;
    return item;
}

// The items returned bear the trimmed sale id, whatever blanks `vid` had.
FactureItemsStorage::Items FactureItemsStorage::loadForVente(const QString &fid, const QString &vid)
{
    Items out;
    const QString sale = vid.trimmed();
    if (sale.isEmpty())
        return out;
    for (const auto &line : loadAllForFacture(fid))
        if (itemIdBelongsToVente(line->id.value_or(QString()), sale))
            out.append(toAllItem(*line, sale));
    return out;
}

FactureItemsStorage::Items FactureItemsStorage::findSaleItems(const QString &vid)
{
    Items out;
    const QString sale = vid.trimmed();
    if (sale.isEmpty())
        return out;
    const auto box = Boxes::getItems();
    if (!box)
        return out;
    // The forms of the wanted sale are worked out once, before the loop over the whole box.
    const QString saleBare = fisNoBlanks(sale);
    const std::optional<qint64> saleNumber = fisInteger(sale);
    for (const auto &item : box.value().values()) {
        if (!item)
            continue;
        const QString own = item->vid.value_or(QString()).trimmed();
        // Blanks and case are ignored, so "a 12" with its blank matches "A 12" and "A12" matches
        // "a12"; numbers are compared only when the texts differ, which lets "0012" match "12".
        bool match = own == sale || fisNoBlanks(own) == saleBare || own.compare(sale, Qt::CaseInsensitive) == 0;
        if (!match && saleNumber) {
            const std::optional<qint64> ownNumber = fisInteger(own);
            match = ownNumber && *ownNumber == *saleNumber;
        }
        if (match)
            out.append(item);
    }
    return out;
}

// Every failure reaches `done` as an empty list, so a caller cannot tell it from a sale without
// items. `done` may run before this returns, as it does for a blank sale.
void FactureItemsStorage::fetchSaleItemsFromServer(const QString &vid, QObject *context, ItemsDone done)
{
    const QString sale = vid.trimmed();
    if (sale.isEmpty()) {
        done({});
        return;
    }
    QPointer<QObject> guard(context);
    // A null guard alone could mean that no context was given or that it has been destroyed since.
    // Only the second must stop the work, because `done` may use what went with it.
    const bool hadContext = context != nullptr;
    InternetHelper::instance().hasConnection(context, [vid, sale, guard, hadContext, done](bool online) {
        if (hadContext && !guard)
            return;
        if (!online) {
            done({});
            return;
        }
        Preferences &prefs = Preferences::instance();
        const QString token = CurrentSession::token(prefs).value_or(QString());
        const QString shopid = CurrentSession::shopId(prefs).value_or(QString());
        // Without a token nothing is sent.
        if (token.isEmpty()) {
            done({});
            return;
        }
        ApiRequest request = ApiRequest::form(QStringLiteral("allachat"));
        request.queryItem(QStringLiteral("vente"), sale);
        request.field(QStringLiteral("token"), token);
        if (!shopid.isEmpty())
            request.field(QStringLiteral("shopid"), shopid);
        request.field(QStringLiteral("vente"), sale);
        request.timeout(fetchTimeoutMs());
        ApiClient::instance().send(request, guard.data(), [vid, sale, done](const ApiReply &reply) {
            const QString tag = QStringLiteral("[FactureItemsStorage] fetchSaleItemsFromServer(") + vid + QStringLiteral("): ");
            if (!reply.answered()) {
                Log::write(tag + (reply.timedOut ? QStringLiteral("délai dépassé") : reply.error));
                done({});
                return;
            }
            if (reply.status != 200 || reply.body.trimmed().isEmpty()) {
                done({});
                return;
            }
            QString error;
            const std::optional<Json> parsed = JsonText::parse(reply.body, &error);
            if (!parsed || !parsed->is_array()) {
                // Only a masked extract of at most 200 characters of the answer goes to the log.
                Log::write(tag + (parsed ? QStringLiteral("une liste JSON était attendue") : error) + QStringLiteral(" — ")
                           + LogMask::masked(reply.text()).left(200));
                done({});
                return;
            }
            Items out;
            for (const Json &entry : *parsed)
                if (entry.is_object())
                    out.append(fisItemOfMap(entry, sale));
            done(out);
        });
    });
}

// Adds to `out` without emptying it. `fid` must come already trimmed, since only the row's side is
// trimmed here, and `items` counts only as a real list, not as a text holding one.
void FactureItemsStorage::appendItemsFromPayload(const Json &data, const QString &fid, QList<Json> &out)
{
    if (!data.is_array())
        return;
    for (const Json &row : data) {
        if (!row.is_object() || textOf(row, "fid").trimmed() != fid)
            continue;
        const Json *items = RowValues::member(row, "items");
        if (!items || !items->is_array())
            continue;
        for (const Json &line : *items)
            if (line.is_object())
                out.append(line);
    }
}

// A change still in the updates box carries the invoice's lines as they were queued, which serves
// when the box of lines has none.
QList<Json> FactureItemsStorage::itemsFromUpdates(const QString &fid)
{
    QList<Json> out;
    const QString invoice = fid.trimmed();
    if (invoice.isEmpty())
        return out;
    const auto box = Boxes::getUpdates();
    if (!box)
        return out;
    for (const auto &update : box.value().values())
        if (update && update->table == QLatin1String("facture"))
            appendItemsFromPayload(update->dataJson(), invoice, out);
    return out;
}

QStringList FactureItemsStorage::vidsFromFacture(const QString &fid)
{
    const QString invoice = fid.trimmed();
    const auto box = Boxes::getFactures();
    if (!box)
        return {};
    for (const auto &facture : box.value().values())
        if (facture && facture->fid.value_or(QString()).trimmed() == invoice)
            return splitVids(facture->vid.value_or(QString()));
    return {};
}

// Replaces the lines of one sale and leaves those of the invoice's other sales alone, where
// saveItems would replace them all. No entry of `items` may be null; an empty list only removes
// the sale's lines.
void FactureItemsStorage::replaceSaleItems(const QString &fid, const QString &vid, const Items &items)
{
    const QString invoice = fid.trimmed();
    const QString sale = vid.trimmed();
    if (invoice.isEmpty() || sale.isEmpty())
        return;
    StoreResult<TypedBox<AllItemFacture>> opened = lineBox();
    if (!opened) {
        Log::warn(QStringLiteral("[FactureItemsStorage] saveItems: ") + opened.errorString());
        return;
    }
    TypedBox<AllItemFacture> box = opened.value();
    QList<StoreKey> stale;
    // Counts the lines of other sales that stay. With 3 kept and 2 new items, the new ids take
    // positions 3 and 4.
    int kept = 0;
    for (const auto &[key, line] : box.toMap()) {
        if (!line || line->fid.value_or(QString()).trimmed() != invoice)
            continue;
        if (itemIdBelongsToVente(line->id.value_or(QString()), sale))
            stale.append(key);
        else
            ++kept;
    }
    if (!stale.isEmpty()) {
        if (StoreStatus status = box.removeAll(stale); !status.ok()) {
            Log::warn(QStringLiteral("[FactureItemsStorage] saveItems: ") + status.errorString());
            // Stops before adding, or the sale's lines could be there twice.
            return;
        }
    }
    QList<std::shared_ptr<AllItemFacture>> records;
    for (int i = 0; i < items.size(); ++i) {
        const AllItem &item = *items[i];
        auto record = std::make_shared<AllItemFacture>();
        // Positions follow the lines kept, so that ids stay distinct.
        record->id = AllItemFacture::lineId(sale, item.pid.value_or(QString()), kept + i);
        record->fid = invoice;
        record->nom = item.nom.value_or(QString());
        record->pid = item.pid.value_or(QString());
        record->quant = item.quant.value_or(QStringLiteral("0"));
        record->prix = item.prix.value_or(QStringLiteral("0"));
        records.append(record);
    }
    if (!records.isEmpty()) {
        if (const auto added = box.addAll(records); !added)
            Log::warn(QStringLiteral("[FactureItemsStorage] saveItems: ") + added.errorString());
    }
}

// Goes from source to source and stops at the first that has items: the sale's own items, the
// invoice's stored lines, the lines carried or queued, then the server. `done` runs before this
// returns when a local source answers, and possibly later when the server is asked, so a caller
// must be ready for both.
void FactureItemsStorage::resolveItemsForVente(const QString &fid, const std::optional<QList<Json>> &carried,
                                               const QString &vid, QObject *context, ItemsDone done)
{
    const QString invoice = fid.trimmed();
    const QString sale = vid.trimmed();
    if (Items own = findSaleItems(sale); !own.isEmpty()) {
        done(own);
        return;
    }
    if (!invoice.isEmpty()) {
        if (Items stored = loadForVente(invoice, sale); !stored.isEmpty()) {
            done(stored);
            return;
        }
    }
    // Carried lines, even an empty list, take the place of the queued ones; the queue is read only
    // when none were passed.
    const QList<Json> lines = carried ? *carried : (invoice.isEmpty() ? QList<Json>() : itemsFromUpdates(invoice));
    if (!lines.isEmpty()) {
        Items named;
        bool anySale = false;
        for (const Json &line : lines) {
            const QString own = textOf(line, "vid").trimmed();
            if (!own.isEmpty())
                anySale = true;
            if (sameSale(own, sale))
                named.append(fisItemOfMap(line, sale));
        }
        if (!named.isEmpty()) {
            done(named);
            return;
        }
        // Lines that name no sale can be given to this one only if the invoice covers it alone.
        // With "12" all of them are sale 12's; with "12,15" nothing tells them apart, so the
        // server is asked. One line that names a sale is enough to rule this out.
        if (!anySale) {
            const QStringList ids = vidsFromFacture(invoice);
            if (ids.size() == 1 && ids.first() == sale) {
                Items all;
                for (const Json &line : lines)
                    all.append(fisItemOfMap(line, sale));
                done(all);
                return;
            }
        }
    }
    fetchSaleItemsFromServer(sale, context, [invoice, sale, done](const Items &fetched) {
        // An empty answer may be a failure, so it must not remove the lines already stored.
        if (!fetched.isEmpty() && !invoice.isEmpty())
            replaceSaleItems(invoice, sale, fetched);
        done(fetched);
    });
}

// Fills in an invoice that has no stored line and never touches one that has some. The items
// passed come first, and the queued changes serve only when these give no line.
void FactureItemsStorage::backfillIfNeeded(const QString &fid, const ItemsByVente &itemsByVente)
{
    const QString invoice = fid.trimmed();
    if (invoice.isEmpty() || !loadAllForFacture(invoice).isEmpty())
        return;
    QList<Json> lines;
    for (const auto &[vid, items] : itemsByVente)
        for (const auto &item : items)
            if (item)
                lines.append(fisLineMap(vid, *item));
    if (lines.isEmpty())
        lines = itemsFromUpdates(invoice);
    if (lines.isEmpty())
        return;
    saveItems(invoice, lines);
}

QString FactureItemsStorage::saleIdOfLine(const AllItemFacture &line)
{
    const QString id = line.id.value_or(QString());
    const QString fid = line.fid.value_or(QString()).trimmed();
    // An id built without a sale begins with the invoice, so the cut below would return the
    // invoice as a sale: for invoice F3, "F3__legacy_0" must give nothing.
    if (!fid.isEmpty() && id.startsWith(fid + QStringLiteral("__legacy_")))
        return {};
    const int cut = id.indexOf(QStringLiteral("__"));
    // The sale is what stands before the first "__"; an id without it, or that starts with it,
    // gives an empty text.
    return cut > 0 ? id.left(cut) : QString();
}
