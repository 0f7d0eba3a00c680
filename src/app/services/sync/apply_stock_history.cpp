#include "services/sync/apply_stock_history.h"

using namespace SyncRows;

namespace {

// A real member: on create the row's number, 0 when absent or unreadable;
// on update only a readable number the row carries changes it.
double realOnCreate(const Json &row, const char *key)
{
    return realNumber(text(row, key)).value_or(0);
}
void realOnUpdate(std::optional<double> &field, const Json &row, const char *key)
{
    if (std::optional<double> value = realNumber(text(row, key)))
        field = value;
}
// An optional price: a present member gives its number or none.
void optionalReal(std::optional<double> &field, const Json &row, const char *key)
{
    if (RowValues::isPresent(row, key))
        field = realNumber(text(row, key));
}

// A barter quantity: on create the row's whole number, 1 when absent or
// unreadable; on update only a readable whole number changes it.
void quantityOnUpdate(std::optional<qint64> &field, const Json &row, const char *key)
{
    if (std::optional<qint64> value = wholeNumber(text(row, key)))
        field = value;
}

QString keyOf(const Json &row, const char *key, const char *fallback = nullptr)
{
    std::optional<QString> t = text(row, key);
    if (!t && fallback)
        t = text(row, fallback);
    return t.value_or(QString());
}

std::optional<QString> typeText(const Json &row)
{
    return firstText(row, "type", "typeString");
}

} // namespace

namespace SyncStockHistoryRules {

int applyInventory(const QString &action, const Json &rows, SyncApplyContext &context)
{
    SyncBatch<AllInventory> batch(openOrThrow(Boxes::getInventors(), "inventors"));
    SyncIndex<AllInventory> &index = context.indexes->byId(&AllInventory::invid);
    const QString count = context.full() ? QString() : QStringLiteral("0");
    forEachRow(rows, context, [&](const Json &row, qsizetype) {
        const QString key = keyOf(row, "invid");
        if (key.isEmpty())
            return;
        if (action == kCreate) {
            if (index.contains(key))
                return;
            auto line = std::make_shared<AllInventory>();
            line->invid = key;
            line->productId = textOr(row, "productId", {});
            line->qtt = textOr(row, "qtt", count);
            line->qtr = textOr(row, "qtr", count);
            line->qte = textOr(row, "qte", count);
            line->ecr = textOr(row, "ecr", count);
            line->date = textOr(row, "date", {});
            line->auteur = context.elementAuteur.value_or(QString());
            batch.add(line);
            index.insert(key, line);
        } else if (action == kUpdate) {
            auto line = index.find(key);
            if (!line)
                return;
            ifPresent(line->productId, row, "productId");
            ifPresent(line->qtt, row, "qtt");
            ifPresent(line->qtr, row, "qtr");
            ifPresent(line->qte, row, "qte");
            ifPresent(line->ecr, row, "ecr");
            ifPresent(line->date, row, "date");
            ifPresent(line->auteur, row, "auteur");
            batch.put(line);
        } else if (action == kDelete) {
            removeKeyed(index, batch, key);
        }
    });
    logStoreFailure(batch.flush(), context.table);
    return 0;
}

int applyGroupInventaire(const QString &action, const Json &rows, SyncApplyContext &context)
{
    SyncBatch<GroupInventaire> batch(openOrThrow(Boxes::getGroupInventaires(), "group_inventaires"));
    SyncIndex<GroupInventaire> &index = context.indexes->byId(&GroupInventaire::groupId);
    forEachRow(rows, context, [&](const Json &row, qsizetype) {
        const QString key = keyOf(row, "groupId");
        if (key.isEmpty())
            return;
        const std::optional<QString> author = text(row, "auteur") ? text(row, "auteur") : context.elementAuteur;
        if (action == kCreate) {
            if (index.contains(key))
                return;
            auto group = std::make_shared<GroupInventaire>();
            group->groupId = key;
            group->date = textOr(row, "date", {});
            group->auteur = author.value_or(QString());
            group->shopId = textOr(row, "shopId", {});
            group->description = text(row, "description");
            group->dateCreation = text(row, "dateCreation");
            batch.add(group);
            index.insert(key, group);
        } else if (action == kUpdate) {
            auto group = index.find(key);
            if (!group)
                return;
            ifPresent(group->date, row, "date");
            if (author && !author->isEmpty())
                group->auteur = author;
            ifNonEmpty(group->shopId, row, "shopId");
            ifPresent(group->description, row, "description");
            ifPresent(group->dateCreation, row, "dateCreation");
            batch.put(group);
        } else if (action == kDelete) {
            removeKeyed(index, batch, key);
        }
    });
    logStoreFailure(batch.flush(), context.table);
    return 0;
}

int applyLocation(const QString &action, const Json &rows, SyncApplyContext &context)
{
    SyncBatch<Location> batch(openOrThrow(Boxes::getLocations(), "locations"));
    SyncIndex<Location> &index = context.indexes->byId(&Location::locationId);
    forEachRow(rows, context, [&](const Json &row, qsizetype) {
        const QString key = keyOf(row, "locationId", "id");
        if (key.isEmpty())
            return;
        if (action == kCreate) {
            if (index.contains(key))
                return;
            auto location = std::make_shared<Location>();
            location->locationId = key;
            location->name = textOr(row, "name", {});
            location->type = typeText(row).value_or(QStringLiteral("AUTRE"));
            location->address = text(row, "address");
            location->description = text(row, "description");
            location->managerName = text(row, "managerName");
            location->phone = text(row, "phone");
            location->email = text(row, "email");
            location->isActive = trueOrOne(RowValues::member(row, "isActive"));
            location->createdAt = textOr(row, "createdAt", nowIso());
            location->updatedAt = textOr(row, "updatedAt", nowIso());
            batch.putNew(key, location);
            index.insert(key, location);
        } else if (action == kUpdate) {
            auto location = index.find(key);
            if (!location)
                return;
            ifPresent(location->name, row, "name");
            if (std::optional<QString> type = typeText(row))
                location->type = type;
            ifPresent(location->address, row, "address");
            ifPresent(location->description, row, "description");
            ifPresent(location->managerName, row, "managerName");
            ifPresent(location->phone, row, "phone");
            ifPresent(location->email, row, "email");
            if (RowValues::isPresent(row, "isActive"))
                location->isActive = trueOrOne(RowValues::member(row, "isActive"));
            location->updatedAt = textOr(row, "updatedAt", nowIso());
            batch.put(location);
        } else if (action == kDelete) {
            removeKeyed(index, batch, key);
        }
    });
    logStoreFailure(batch.flush(), context.table);
    return 0;
}

int applyProductLocationStock(const QString &action, const Json &rows, SyncApplyContext &context)
{
    SyncBatch<ProductLocationStock> batch(openOrThrow(Boxes::getProductLocationStocks(), "product_location_stocks"));
    SyncIndex<ProductLocationStock> &index = context.indexes->byId(&ProductLocationStock::stockId);
    forEachRow(rows, context, [&](const Json &row, qsizetype) {
        const QString key = keyOf(row, "stockId", "id");
        if (key.isEmpty())
            return;
        if (action == kCreate) {
            if (index.contains(key))
                return;
            auto stock = std::make_shared<ProductLocationStock>();
            stock->stockId = key;
            stock->productId = textOr(row, "productId", {});
            stock->locationId = textOr(row, "locationId", {});
            stock->quantity = realOnCreate(row, "quantity");
            stock->lastUpdated = textOr(row, "lastUpdated", nowIso());
            stock->notes = text(row, "notes");
            batch.putNew(key, stock);
            index.insert(key, stock);
        } else if (action == kUpdate) {
            auto stock = index.find(key);
            if (!stock)
                return;
            ifPresent(stock->productId, row, "productId");
            ifPresent(stock->locationId, row, "locationId");
            realOnUpdate(stock->quantity, row, "quantity");
            stock->lastUpdated = textOr(row, "lastUpdated", nowIso());
            ifPresent(stock->notes, row, "notes");
            batch.put(stock);
        } else if (action == kDelete) {
            removeKeyed(index, batch, key);
        }
    });
    logStoreFailure(batch.flush(), context.table);
    return 0;
}

int applyStockMovement(const QString &action, const Json &rows, SyncApplyContext &context)
{
    SyncBatch<StockMovement> batch(openOrThrow(Boxes::getStockMovements(), "stock_movements"));
    SyncIndex<StockMovement> &index = context.indexes->byId(&StockMovement::movementId);
    forEachRow(rows, context, [&](const Json &row, qsizetype) {
        const QString key = keyOf(row, "movementId", "id");
        if (key.isEmpty())
            return;
        if (action == kCreate) {
            if (index.contains(key))
                return;
            auto m = std::make_shared<StockMovement>();
            m->movementId = key;
            m->productId = textOr(row, "productId", {});
            m->typeString = typeText(row).value_or(QStringLiteral("AJUSTEMENT"));
            m->quantity = realOnCreate(row, "quantity");
            m->stockBefore = realOnCreate(row, "stockBefore");
            m->stockAfter = realOnCreate(row, "stockAfter");
            m->date = textOr(row, "date", nowIso());
            m->auteur = textOr(row, "auteur", {});
            m->reason = text(row, "reason");
            m->referenceId = text(row, "referenceId");
            optionalReal(m->unitPrice, row, "unitPrice");
            optionalReal(m->totalValue, row, "totalValue");
            m->notes = text(row, "notes");
            m->fromLocationId = text(row, "fromLocationId");
            m->toLocationId = text(row, "toLocationId");
            batch.putNew(key, m);
            index.insert(key, m);
        } else if (action == kUpdate) {
            auto m = index.find(key);
            if (!m)
                return;
            ifPresent(m->productId, row, "productId");
            if (std::optional<QString> type = typeText(row))
                m->typeString = type;
            realOnUpdate(m->quantity, row, "quantity");
            realOnUpdate(m->stockBefore, row, "stockBefore");
            realOnUpdate(m->stockAfter, row, "stockAfter");
            ifPresent(m->date, row, "date");
            ifPresent(m->auteur, row, "auteur");
            ifPresent(m->reason, row, "reason");
            ifPresent(m->referenceId, row, "referenceId");
            optionalReal(m->unitPrice, row, "unitPrice");
            optionalReal(m->totalValue, row, "totalValue");
            ifPresent(m->notes, row, "notes");
            ifPresent(m->fromLocationId, row, "fromLocationId");
            ifPresent(m->toLocationId, row, "toLocationId");
            batch.put(m);
        } else if (action == kDelete) {
            removeKeyed(index, batch, key);
        }
    });
    logStoreFailure(batch.flush(), context.table);
    return 0;
}

int applyRetour(const QString &action, const Json &rows, SyncApplyContext &context)
{
    SyncBatch<AllRetour> returns(openOrThrow(Boxes::getRetours(), "retours"));
    SyncBatch<AllRetourItem> lines(openOrThrow(Boxes::getRetourItems(), "retour_items"));
    SyncIndex<AllRetour> &index = context.indexes->byId(&AllRetour::retourId);
    // Return lines have keys of their own: a sale line with the same id
    // is another record.
    SyncIndex<AllRetourItem> &lineIndex = context.indexes->byId(&AllRetourItem::id);
    SyncGroupIndex<AllRetourItem> &linesByReturn = context.indexes->groupedBy<AllRetourItem>(
        [](const AllRetourItem &r) { return r.retourId.value_or(QString()); });
    const std::optional<QString> elementAuthor =
        context.elementAuteur && !context.elementAuteur->isEmpty() ? context.elementAuteur : std::nullopt;

    forEachRow(rows, context, [&](const Json &row, qsizetype) {
        const QString key = keyOf(row, "retour_id");
        if (key.isEmpty())
            return;
        if (action == kCreate) {
            if (index.contains(key))
                return; // with its lines
            auto r = std::make_shared<AllRetour>();
            r->retourId = key;
            r->vid = textOr(row, "vid", {});
            r->date = textOr(row, "date", {});
            r->auteur = context.full() ? context.elementAuteur.value_or(QString())
                                       : elementAuthor.value_or(textOr(row, "auteur", {}));
            r->motif = textOr(row, "motif", {});
            r->montant = textOr(row, "montant", QStringLiteral("0"));
            r->typeString = textOr(row, "type", QStringLiteral("NON_ENDOMMAGE"));
            r->statut = textOr(row, "statut", QStringLiteral("0"));
            r->notes = text(row, "notes");
            returns.add(r);
            index.insert(key, r);

            const Json *items = RowValues::member(row, "items");
            if (!items || !items->is_array())
                return;
            for (qsizetype i = 0; i < qsizetype(items->size()); ++i) {
                const Json &entry = (*items)[size_t(i)];
                if (!usableRow(entry, QStringLiteral("retour.items"), i))
                    continue;
                const QString id = keyOf(entry, "id");
                if (id.isEmpty() || lineIndex.contains(id))
                    continue;
                auto line = std::make_shared<AllRetourItem>();
                line->id = id;
                line->retourId = key;
                line->vid = textOr(entry, "vid", {});
                line->pid = textOr(entry, "pid", {});
                line->nom = textOr(entry, "nom", {});
                line->quant = textOr(entry, "quant", QStringLiteral("0"));
                line->prix = textOr(entry, "prix", QStringLiteral("0"));
                line->typeString = textOr(entry, "type", QStringLiteral("NON_ENDOMMAGE"));
                line->raison = text(entry, "raison");
                line->stockRestore = textOr(entry, "stockRestore", QStringLiteral("0"));
                lines.add(line);
                lineIndex.insert(id, line);
                linesByReturn.insert(key, line);
            }
        } else if (action == kUpdate) {
            auto r = index.find(key);
            if (!r)
                return;
            ifPresent(r->vid, row, "vid");
            ifPresent(r->date, row, "date");
            if (elementAuthor)
                r->auteur = elementAuthor;
            else if (!context.full())
                ifPresent(r->auteur, row, "auteur");
            ifPresent(r->motif, row, "motif");
            ifPresent(r->montant, row, "montant");
            ifPresent(r->typeString, row, "type");
            ifPresent(r->statut, row, "statut");
            ifPresent(r->notes, row, "notes");
            returns.put(r);
        } else if (action == kDelete) {
            removeKeyed(index, returns, key);
            for (const auto &line : linesByReturn.take(key)) {
                lineIndex.erase(line->id.value_or(QString()));
                lines.remove(line);
            }
        }
    });
    logStoreFailure(returns.flush(), context.table);
    logStoreFailure(lines.flush(), QStringLiteral("retour_items"));
    return 0;
}

int applyTroc(const QString &action, const Json &rows, SyncApplyContext &context)
{
    SyncBatch<AllTroc> batch(openOrThrow(Boxes::getTrocs(), "trocs"));
    SyncIndex<AllTroc> &index = context.indexes->byId(&AllTroc::trocid);
    static const char *const textKeys[] = {"clientProductId", "clientProductName", "clientProductUpc",
                                           "shopProductId",   "shopProductName",   "shopProductUpc",
                                           "client",          "auteur",            "motif",
                                           "venteId"};
    static std::optional<QString> AllTroc::*const textFields[] = {
        &AllTroc::clientProductId, &AllTroc::clientProductName, &AllTroc::clientProductUpc,
        &AllTroc::shopProductId,   &AllTroc::shopProductName,   &AllTroc::shopProductUpc,
        &AllTroc::client,          &AllTroc::auteur,            &AllTroc::motif,
        &AllTroc::venteId};
    forEachRow(rows, context, [&](const Json &row, qsizetype) {
        const QString key = keyOf(row, "trocid");
        if (key.isEmpty())
            return;
        if (action == kCreate) {
            if (index.contains(key))
                return;
            auto t = std::make_shared<AllTroc>();
            t->trocid = key;
            t->date = textOr(row, "date", nowPlain());
            t->montant = textOr(row, "montant", QStringLiteral("0"));
            for (size_t i = 0; i < std::size(textKeys); ++i)
                (*t).*textFields[i] = textOr(row, textKeys[i], {});
            t->clientProductPrice = textOr(row, "clientProductPrice", QStringLiteral("0"));
            t->shopProductPrice = textOr(row, "shopProductPrice", QStringLiteral("0"));
            t->clientProductQuantity = wholeNumber(text(row, "clientProductQuantity")).value_or(1);
            t->shopProductQuantity = wholeNumber(text(row, "shopProductQuantity")).value_or(1);
            t->difference = textOr(row, "difference", QStringLiteral("0"));
            t->notes = text(row, "notes");
            batch.putNew(key, t);
            index.insert(key, t);
        } else if (action == kUpdate) {
            auto t = index.find(key);
            if (!t)
                return;
            ifPresent(t->date, row, "date");
            ifPresent(t->montant, row, "montant");
            for (size_t i = 0; i < std::size(textKeys); ++i)
                ifPresent((*t).*textFields[i], row, textKeys[i]);
            ifPresent(t->clientProductPrice, row, "clientProductPrice");
            ifPresent(t->shopProductPrice, row, "shopProductPrice");
            quantityOnUpdate(t->clientProductQuantity, row, "clientProductQuantity");
            quantityOnUpdate(t->shopProductQuantity, row, "shopProductQuantity");
            ifPresent(t->difference, row, "difference");
            ifPresent(t->notes, row, "notes");
            batch.put(t);
        } else if (action == kDelete) {
            removeKeyed(index, batch, key);
        }
    });
    logStoreFailure(batch.flush(), context.table);
    return 0;
}

} // namespace SyncStockHistoryRules
