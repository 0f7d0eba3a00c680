#include "services/start_repairs.h"

#include "core/money/money.h"
#include "models/boxes.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/stock/location_ledger.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace StartRepairs {

namespace {
bool isOpen(const char *boxName)
{
    return RecordStore::instance().isBoxOpen(QString::fromLatin1(boxName));
}
} // namespace

int dropLinesOfCancelledSales()
{
    // The sales first: the box of the lines, the largest of a shop, is
    // opened at start only when a sale is cancelled.
    if (!isOpen(AllVente::boxName))
        return 0;
    const auto ventes = Boxes::getVentes();
    if (!ventes.ok())
        return 0;
    QSet<QString> cancelled;
    // The field the cancellation writes as it deletes the lines, not the
    // motif: a motif alone never took a sale's lines away. Found through the
    // box's index of that field (Money::annulationSaysCancelled: "1", white
    // space at either end left out), which a large box keeps in its sidecar.
    Box *box = ventes.value().box();
    const auto *table = dynamic_cast<const TableAdapter<AllVente> *>(box->adapter());
    if (table) {
        const int vidField = table->fieldOf(&AllVente::vid);
        for (const StoreKey &key :
             box->keysWithTrimmedText(table->fieldOf(&AllVente::annulation), QStringLiteral("1"))) {
            if (const std::optional<QString> vid = box->textAt(key, vidField); vid && !vid->isEmpty())
                cancelled.insert(*vid);
        }
    } else {
        ventes.value().forEachRecordReading(
            [&cancelled](const StoreKey &, const AllVente &sale) {
            if (Money::annulationSaysCancelled(sale.annulation) && sale.vid && !sale.vid->isEmpty())
                cancelled.insert(*sale.vid);
            },
            &AllVente::vid, &AllVente::annulation);
    }
    if (cancelled.isEmpty() || !isOpen(AllItem::boxName))
        return 0;
    auto items = Boxes::getItems();
    if (!items.ok())
        return 0;
    // The lines of each through the box's index of their sale ids.
    QList<StoreKey> kept;
    const auto *lines = dynamic_cast<const TableAdapter<AllItem> *>(items.value().box()->adapter());
    if (lines) {
        const int vidField = lines->fieldOf(&AllItem::vid);
        for (const QString &vid : cancelled) {
            for (const StoreKey &key : items.value().box()->keysWithText(vidField, vid))
                kept.append(key);
        }
        std::sort(kept.begin(), kept.end());
    } else {
        items.value().forEachRecordReading(
            [&](const StoreKey &key, const AllItem &line) {
            if (line.vid && cancelled.contains(*line.vid))
                kept.append(key);
            },
            &AllItem::vid);
    }
    if (kept.isEmpty())
        return 0;
    if (const StoreStatus removed = items.value().removeAll(kept); !removed.ok()) {
        Log::error(QStringLiteral("Lignes des ventes annulées non retirées: ") + removed.errorString());
        return -1;
    }
    return int(kept.size());
}

int mergeLocationStockDuplicates()
{
    if (!isOpen(ProductLocationStock::boxName))
        return 0;
    auto box = Boxes::getProductLocationStocks();
    if (!box.ok())
        return 0;
    QHash<QString, std::shared_ptr<ProductLocationStock>> first;
    QList<std::pair<StoreKey, std::shared_ptr<ProductLocationStock>>> merged;
    QSet<ProductLocationStock *> changed;
    QList<StoreKey> gone;
    for (const auto &[key, record] : box.value().toMap()) {
        if (!record)
            continue;
        const QString place = record->productId.value_or(QString()) + QChar(0x1f) + record->locationId.value_or(QString());
        const auto found = first.constFind(place);
        if (found == first.constEnd()) {
            first.insert(place, record);
            continue;
        }
        // A copy, so that a refused write leaves the records as they were.
        std::shared_ptr<ProductLocationStock> target = *found;
        if (!changed.contains(target.get())) {
            auto copy = std::make_shared<ProductLocationStock>(*target);
            merged.append({target->key() ? *target->key() : StoreKey(target->stockId.value_or(QString())), copy});
            first.insert(place, copy);
            changed.insert(copy.get());
            target = copy;
        }
        target->quantity = target->quantity.value_or(0.0) + record->quantity.value_or(0.0);
        gone.append(key);
    }
    if (gone.isEmpty())
        return 0;
    if (const StoreStatus put = box.value().putAll(merged); !put.ok()) {
        Log::error(QStringLiteral("Stocks d'emplacement en double non regroupés: ") + put.errorString());
        return -1;
    }
    if (const StoreStatus removed = box.value().removeAll(gone); !removed.ok()) {
        Log::error(QStringLiteral("Stocks d'emplacement en double non retirés: ") + removed.errorString());
        return -1;
    }
    return int(gone.size());
}

void indexOnOpen(RecordStore &store)
{
    if (const auto *table = dynamic_cast<const TableAdapter<AllVente> *>(store.registry().adapterFor<AllVente>()))
        store.indexOnOpen(QString::fromLatin1(AllVente::boxName), {table->fieldOf(&AllVente::annulation)});
}

void run()
{
    if (const int lines = dropLinesOfCancelledSales(); lines > 0)
        Log::ok(QStringLiteral("%1 ligne(s) de ventes annulées retirée(s)").arg(lines));
    if (const int records = mergeLocationStockDuplicates(); records > 0)
        Log::ok(QStringLiteral("%1 stock(s) d'emplacement en double regroupé(s)").arg(records));
    // The locations' figures follow their movements from now on: what an
    // earlier version placed without one becomes each place's opening.
    static const QString adopted = QStringLiteral("emplacements_selon_mouvements");
    if (!Preferences::instance().contains(adopted)) {
        if (const int openings = LocationLedger::instance().adoptRecords(); openings >= 0) {
            Preferences::instance().setBool(adopted, true);
            if (openings > 0)
                Log::ok(QStringLiteral("%1 stock(s) d'emplacement repris comme stock d'ouverture").arg(openings));
        }
    }
}

} // namespace StartRepairs
