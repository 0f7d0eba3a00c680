/*
 * Keeps invoice lines in their box, replacing an invoice's whole set at a time.
 * persistFromSyncPayload() turns the items of a synchronised row into uniform maps and hands them
 * to saveItems(), which removes the old records, builds new ones and adds them. A caller with many
 * invoices builds a map once with linesByInvoice() and passes it to each call, which spares a scan
 * of the box per invoice.
 */
#include "crm/facture_items_storage.h"

#include "models/boxes.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "services/sync/row_values.h"

namespace {

QString textOf(const Json &map, const char *key, const QString &fallback = QString())
{
    return RowValues::text(map, key).value_or(fallback);
}

QString quantityOf(const Json &map)
{
    // `quant` wins over `qt` when both are there; with neither, the quantity is "0".
    if (std::optional<QString> q = RowValues::text(map, "quant"))
        return *q;
    return textOf(map, "qt", QStringLiteral("0"));
}

StoreResult<TypedBox<AllItemFacture>> lineBox()
{
    RecordStore &store = RecordStore::instance();
    if (!store.isBoxOpen(QString::fromLatin1(AllItemFacture::boxName)))
        return store.openBox<AllItemFacture>(QString::fromLatin1(AllItemFacture::boxName));
    return Boxes::getItemFactures();
}

} // namespace

FactureItemsStorage::LinesByInvoice FactureItemsStorage::linesByInvoice()
{
    LinesByInvoice out;
    StoreResult<TypedBox<AllItemFacture>> box = lineBox();
    if (!box)
        return out;
    for (const auto &line : box.value().values()) {
        // A line without an invoice id is filed under the empty key, which saveItems() does not
        // look up because it returns on an empty id.
        if (line)
            out[line->fid.value_or(QString()).trimmed()].append(line);
    }
    return out;
}

void FactureItemsStorage::saveItems(const QString &fid, const QList<Json> &lines, LinesByInvoice *known)
{
    const QString invoice = fid.trimmed();
    if (invoice.isEmpty())
        return;
    StoreResult<TypedBox<AllItemFacture>> opened = lineBox();
    if (!opened) {
        Log::warn(QStringLiteral("[FactureItemsStorage] saveItems: ") + opened.errorString());
        return;
    }
    TypedBox<AllItemFacture> box = opened.value();

    QList<StoreKey> stale;
    if (known) {
        // take() also drops the entry from the map, so the old records are not found there again
        // if a later step fails. Records no longer in the box have nothing to remove.
        for (const auto &line : known->take(invoice)) {
            if (line->isInBox() && line->key())
                stale.append(*line->key());
        }
    } else {
        for (const auto &[key, line] : box.toMap()) {
            if (line && line->fid.value_or(QString()).trimmed() == invoice)
                stale.append(key);
        }
    }
    if (!stale.isEmpty()) {
        // A failed removal ends the save, so new lines are not added beside the old ones.
        if (StoreStatus status = box.removeAll(stale); !status.ok()) {
            Log::warn(QStringLiteral("[FactureItemsStorage] saveItems: ") + status.errorString());
            return;
        }
    }
    if (lines.isEmpty())
        return;

    QList<std::shared_ptr<AllItemFacture>> records;
    records.reserve(lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        const Json &map = lines[i];
        const QString vid = textOf(map, "vid").trimmed();
        const QString pid = textOf(map, "pid");
        auto record = std::make_shared<AllItemFacture>();
        // The position goes into both id forms, so two lines of the same product in one sale still
        // differ in what their ids are made from.
        record->id = vid.isEmpty() ? AllItemFacture::legacyLineId(invoice, i) : AllItemFacture::lineId(vid, pid, i);
        record->fid = invoice;
        record->nom = textOf(map, "nom");
        record->pid = pid;
        record->quant = quantityOf(map);
        record->prix = textOf(map, "prix", QStringLiteral("0"));
        records.append(record);
    }
    const StoreResult<QList<quint32>> added = box.addAll(records);
    if (!added) {
        Log::warn(QStringLiteral("[FactureItemsStorage] saveItems: ") + added.errorString());
        return;
    }
    // Entered only after the add succeeded, so a second save of this invoice in the same run finds
    // these records to replace.
    if (known)
        (*known)[invoice] = records;
}

void FactureItemsStorage::persistFromSyncPayload(const QString &fid, const Json *vid, const Json *items,
                                                 LinesByInvoice *known)
{
    if (!items || items->is_null())
        return;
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
        // `decoded` owns the parsed list for the loop below; `list` points either at it or at the
        // caller's own JSON.
        decoded = std::move(*parsed);
        list = &decoded;
    } else if (!items->is_array()) {
        return;
    }

    QString defaultSale;
    if (vid && !vid->is_null()) {
        QStringList ids;
        for (const QString &part : RowValues::textForm(*vid).value_or(QString()).split(QLatin1Char(','))) {
            if (!part.trimmed().isEmpty())
                ids << part.trimmed();
        }
        // "12" or "12," gives the default sale 12, while "12,13" gives none, as nothing tells
        // which of the two a line belongs to.
        if (ids.size() == 1)
            defaultSale = ids.first();
    }
    QList<Json> lines;
    for (const Json &entry : *list) {
        if (!entry.is_object())
            continue;
        const std::optional<QString> ownSale = RowValues::text(entry, "vid");
        Json line = Json::object();
        line["vid"] = JsonText::toStd(ownSale ? ownSale->trimmed() : defaultSale);
        line["nom"] = JsonText::toStd(textOf(entry, "nom"));
        line["pid"] = JsonText::toStd(textOf(entry, "pid"));
        line["quant"] = JsonText::toStd(quantityOf(entry));
        line["prix"] = JsonText::toStd(textOf(entry, "prix", QStringLiteral("0")));
        lines.append(std::move(line));
    }
    // Without a usable entry, as in [] or [1, 2], the stored lines stay; passing an empty list on
    // would erase them.
    if (!lines.isEmpty())
        saveItems(fid, lines, known);
}
