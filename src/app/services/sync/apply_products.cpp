/*
 * Turns the rows of one table change into creates, updates and deletes of products, stock entries,
 * abimes and stock alerts. The four entry points share one path: open the box into a batch, take
 * the matching index from the context, walk the rows by key, then flush the batch. Index and batch
 * hold the same shared objects, so a record made by one row is found by the rows after it. Whether
 * the context is a full run decides which defaults, empty texts and flag readings apply.
 */
#include "services/sync/apply_products.h"

#include "core/money/money.h"
#include "platform/log.h"

#include <QElapsedTimer>

using namespace SyncRows;

namespace {

// True for true and for a value whose text is "1".
bool alertFlag(const Json *value)
{
    // An absent member and a JSON null both read as false; a caller that wants another default has
    // to test for presence first, as the create branch of applyStockAlerts does for alertEnabled.
    if (!value || value->is_null())
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    // Only the text "1" counts here, so the string "true" gives false although the boolean true
    // gives true.
    return RowValues::textForm(*value) == QStringLiteral("1");
}

// A missing member is replaced by "0" before parsing, so the fallback only serves text that
// readWhole turns down. Updates therefore check isPresent before calling; otherwise a row without
// the member would reset the stored number to 0.
qint64 wholeOr(const Json &row, const char *key, qint64 fallback)
{
    return Money::readWhole(RowValues::text(row, key).value_or(QStringLiteral("0"))).value_or(fallback);
}

// Runs parallel to the field list in optionalProductField: entry 4 is "prixAchat" in both. A key
// added, removed or moved here needs the same change there, or texts land in the wrong field.
const char *const kOptionalProductKeys[] = {
    "reference", "description", "categorie", "fournisseur", "prixAchat", "unite", "seuilMin",
    "seuilMax",  "marque",      "modele",    "notes",       "tva",       "codeFournisseur", "emplacement",
};

// Gives a pointer to member rather than a value, so one loop can fill a new product and another
// can patch a stored one. The index is not checked; it must stay below the length of
// kOptionalProductKeys.
std::optional<QString> AllProduct::*optionalProductField(int i)
{
    static std::optional<QString> AllProduct::*const fields[] = {
        &AllProduct::reference, &AllProduct::description, &AllProduct::categorie, &AllProduct::fournisseur,
        &AllProduct::prixAchat, &AllProduct::unite,       &AllProduct::seuilMin,  &AllProduct::seuilMax,
        &AllProduct::marque,    &AllProduct::modele,      &AllProduct::notes,     &AllProduct::tva,
        &AllProduct::codeFournisseur, &AllProduct::emplacement,
    };
    return fields[i];
}

// Builds the record without touching box or index; applyProducts does both. Shop and author come
// from the context and not from the row, and end up as empty text when the context has none.
std::shared_ptr<AllProduct> newProduct(const QString &key, const Json &row, const SyncApplyContext &context)
{
    auto p = std::make_shared<AllProduct>();
    p->pid = key;
    p->nom = textOr(row, "nom", {});
    p->upcean = textOr(row, "upcean", {});
    p->prix = textOr(row, "prix", QStringLiteral("0"));
    const std::optional<QString> image = text(row, "image");
    // In the full run a missing, empty or "default.png" image is stored as "default.png" and
    // anything else goes through optimizeImageBase64. Otherwise the text is kept as it came, and
    // only a missing one becomes "default.png".
    if (context.full()) {
        p->image = (!image || image->isEmpty() || *image == QStringLiteral("default.png"))
                       ? QStringLiteral("default.png")
                       : RowValues::optimizeImageBase64(image);
    } else {
        p->image = image.value_or(QStringLiteral("default.png"));
    }
    p->quant = textOr(row, "quant", QStringLiteral("0"));
    p->tpd = textOr(row, "tpd", QStringLiteral("Produit"));
    p->typec = textOr(row, "typec", {});
    p->shopid = context.elementShopid.value_or(QString());
    p->auteur = context.elementAuteur.value_or(QString());
    for (int i = 0; i < int(std::size(kOptionalProductKeys)); ++i)
        (*p).*optionalProductField(i) = text(row, kOptionalProductKeys[i]);
    p->dateCreation = text(row, "dateCreation");
    p->expiration = text(row, "expiration");
    p->dateModification = text(row, "dateModification");
    // The full run passes a fallback for each flag, true for isActive and false for the others.
    // The other mode takes strictTrue alone, without a fallback, and leaves tevostore at its
    // initial value.
    if (context.full()) {
        p->isActive = RowValues::parseBool(RowValues::member(row, "isActive"), true);
        p->vendParDemiUnite = RowValues::parseBool(RowValues::member(row, "vendParDemiUnite"), false);
        p->tevostore = RowValues::parseBool(RowValues::member(row, "tevostore"), false);
        p->platDuJour = RowValues::parseBool(RowValues::member(row, "platDuJour"), false);
    } else {
        p->isActive = RowValues::strictTrue(RowValues::member(row, "isActive"));
        p->vendParDemiUnite = RowValues::strictTrue(RowValues::member(row, "vendParDemiUnite"));
        p->platDuJour = RowValues::strictTrue(RowValues::member(row, "platDuJour"));
    }
    p->pointDeVenteId = text(row, "pointDeVenteId");
    p->platDuJourDate = text(row, "platDuJourDate");
    p->sousCategorie = text(row, "sousCategorie");
    return p;
}

// Changes the object in place. Since the index holds that same object, later rows see the new
// values at once, but the caller still has to put it into the batch for the box to get them.
void updateProduct(AllProduct &p, const Json &row, const SyncApplyContext &context)
{
    const bool full = context.full();
    // An absent or null flag leaves the field alone. With a value, the full run hands the current
    // setting to parseBool as fallback, while the other mode overwrites the field with the result
    // of strictTrue.
    auto flag = [&](bool &field, const char *key) {
        const Json *value = RowValues::member(row, key);
        if (!value || value->is_null())
            return;
        field = full ? RowValues::parseBool(value, field) : RowValues::strictTrue(value);
    };
    // The two modes treat empty text differently: nom, prix, tpd and auteur go through ifPresent
    // in the full run and ifNonEmpty otherwise, while expiration is the other way round. Check
    // both branches when a field is added or moved.
    if (full) {
        ifPresent(p.nom, row, "nom");
        ifPresent(p.prix, row, "prix");
        ifPresent(p.tpd, row, "tpd");
        ifPresent(p.auteur, row, "auteur");
        if (context.elementShopid)
            p.shopid = context.elementShopid;
        const std::optional<QString> image = text(row, "image");
        // An empty or "default.png" image does not replace a stored picture in the full run, so a
        // row sent without its real image leaves the picture as it is.
        if (image && !image->isEmpty() && *image != QStringLiteral("default.png"))
            p.image = RowValues::optimizeImageBase64(image);
        ifNonEmpty(p.expiration, row, "expiration");
        ifPresent(p.dateModification, row, "dateModification");
        flag(p.tevostore, "tevostore");
    } else {
        ifNonEmpty(p.nom, row, "nom");
        ifNonEmpty(p.prix, row, "prix");
        ifNonEmpty(p.tpd, row, "tpd");
        ifNonEmpty(p.auteur, row, "auteur");
        if (context.elementShopid && !context.elementShopid->isEmpty())
            p.shopid = context.elementShopid;
        ifNonEmpty(p.image, row, "image");
        // The creation date can be changed by an update only in this branch; the full run keeps
        // the one stored when the product was created.
        ifNonEmpty(p.dateCreation, row, "dateCreation");
        ifPresent(p.expiration, row, "expiration");
        ifNonEmpty(p.dateModification, row, "dateModification");
    }
    ifPresent(p.upcean, row, "upcean");
    ifPresent(p.typec, row, "typec");
    for (int i = 0; i < int(std::size(kOptionalProductKeys)); ++i)
        ifPresent(p.*optionalProductField(i), row, kOptionalProductKeys[i]);
    flag(p.isActive, "isActive");
    flag(p.vendParDemiUnite, "vendParDemiUnite");
    flag(p.platDuJour, "platDuJour");
    ifPresent(p.pointDeVenteId, row, "pointDeVenteId");
    ifPresent(p.platDuJourDate, row, "platDuJourDate");
    ifPresent(p.sousCategorie, row, "sousCategorie");
}

// Two members change name on the way in: the row's "pid" becomes productkey and its "prix" becomes
// achat. The author is the one in the context.
std::shared_ptr<AllStock> newStock(const QString &key, const Json &row, const SyncApplyContext &context)
{
    auto s = std::make_shared<AllStock>();
    s->sid = key;
    s->date = textOr(row, "date", {});
    s->productkey = textOr(row, "pid", {});
    s->achat = textOr(row, "prix", QStringLiteral("0"));
    s->provider = textOr(row, "provider", {});
    s->quant = textOr(row, "quant", QStringLiteral("0"));
    s->auteur = context.elementAuteur.value_or(QString());
    s->vente = textOr(row, "vente", {});
    // The full run does not read expiration for stock entries, neither here nor in updateStock.
    if (!context.full())
        s->expiration = text(row, "expiration");
    return s;
}

// Patches the shared object in place, as updateProduct does. The selling price vente and the
// expiration change only outside the full run; achat and provider follow the row in both modes.
void updateStock(AllStock &s, const Json &row, const SyncApplyContext &context)
{
    if (context.full()) {
        ifPresent(s.date, row, "date");
        ifPresent(s.productkey, row, "pid");
        ifPresent(s.quant, row, "quant");
        if (context.elementAuteur)
            s.auteur = context.elementAuteur;
    } else {
        ifNonEmpty(s.date, row, "date");
        ifNonEmpty(s.productkey, row, "pid");
        ifNonEmpty(s.quant, row, "quant");
        // Outside the full run an empty author in the context does not wipe the stored one,
        // whereas the full run takes whatever author is set.
        if (context.elementAuteur && !context.elementAuteur->isEmpty())
            s.auteur = context.elementAuteur;
        ifPresent(s.vente, row, "vente");
        ifPresent(s.expiration, row, "expiration");
    }
    ifPresent(s.achat, row, "prix");
    ifPresent(s.provider, row, "provider");
}

// The rows of one table change with their keys; rows without a usable key
// are passed over, rows that are not objects are logged and passed over.
template <typename Fn>
void forEachKeyedRow(const Json &rows, const SyncApplyContext &context, const char *keyName, Fn &&fn)
{
    const Json &list = requireList(rows, context.table);
    for (qsizetype i = 0; i < qsizetype(list.size()); ++i) {
        const Json &row = list[size_t(i)];
        if (!usableRow(row, context.table, i))
            continue;
        const QString key = text(row, keyName).value_or(QString());
        if (key.isEmpty())
            continue;
        // Rows are handled strictly in list order, so the second of two rows with the same key
        // meets the state the first one left behind.
        fn(key, row);
    }
}

} // namespace

namespace SyncProductRules {

// Returns created plus updated products. Deletes, creates of a known pid and updates of an absent
// one are not counted: five create rows of which two have a known pid give 3.
int applyProducts(const QString &action, const Json &rows, SyncApplyContext &context)
{
    QElapsedTimer timer;
    timer.start();
    SyncBatch<AllProduct> batch(openOrThrow(Boxes::getProducts(), "prodcts"));
    SyncIndex<AllProduct> &index = context.indexes->products();
    int created = 0;
    int updated = 0;
    forEachKeyedRow(rows, context, "pid", [&](const QString &key, const Json &row) {
        if (action == kCreate) {
            // A create never overwrites. A row sent again for a known pid is skipped, and the
            // stored product keeps its values.
            if (index.contains(key))
                return;
            auto product = newProduct(key, row, context);
            batch.add(product);
            // Without this entry a second create row with the same pid in this list would pass the
            // check above and add a duplicate record.
            index.insert(key, product);
            ++created;
        } else if (action == kUpdate) {
            auto product = index.find(key);
            if (!product)
                return logUpdateOfAbsent(context.table, key);
            updateProduct(*product, row, context);
            batch.put(product);
            ++updated;
        } else if (action == kDelete) {
            removeKeyed(index, batch, key);
        }
    });
    // The batch is flushed once after the last row. The counters were raised while the rows were
    // read, so they count handled rows and do not depend on what the flush reports.
    logStoreFailure(batch.flush(), context.table);
    // The timing line appears only in the full run and only above 500 ms; exactly 500 stays
    // silent. Its row total includes skipped rows, so it can exceed created plus updated.
    if (context.full() && timer.elapsed() > 500) {
        Log::write(QStringLiteral("🔵 [DEBUG] Table 'product' lente: %1ms pour %2 produits (créés: %3, mis à jour: %4)")
                       .arg(timer.elapsed())
                       .arg(rows.size())
                       .arg(created)
                       .arg(updated));
    }
    return created + updated;
}

// Returns the number of rows received, not of records changed: three rows of which one has no sid
// still give 3. This differs from applyProducts.
int applyStocks(const QString &action, const Json &rows, SyncApplyContext &context)
{
    QElapsedTimer timer;
    timer.start();
    SyncBatch<AllStock> batch(openOrThrow(Boxes::getStocks(), "stocks"));
    SyncIndex<AllStock> &index = context.indexes->stocks();
    // The full run creates for any action but "update" (the server sends
    // stock rows without action); a "delete" always deletes.
    const bool creates = action == kCreate || (context.full() && action != kUpdate && action != kDelete);
    forEachKeyedRow(rows, context, "sid", [&](const QString &key, const Json &row) {
        if (action == kUpdate) {
            auto stock = index.find(key);
            if (!stock)
                return logUpdateOfAbsent(context.table, key);
            updateStock(*stock, row, context);
            batch.put(stock);
        } else if (action == kDelete) {
            removeKeyed(index, batch, key);
        } else if (creates) {
            // A known sid is left untouched, which matters in the full run, where rows without an
            // action also arrive here. Outside it, an action other than the three known ones
            // matches no branch and changes nothing.
            if (index.contains(key))
                return;
            auto stock = newStock(key, row, context);
            batch.add(stock);
            index.insert(key, stock);
        }
    });
    logStoreFailure(batch.flush(), context.table);
    if (context.full() && timer.elapsed() > 500) {
        Log::write(QStringLiteral("🔵 [DEBUG] Table 'stock' lente: %1ms pour %2 stocks").arg(timer.elapsed()).arg(rows.size()));
    }
    return int(rows.size());
}

// Always returns 0, so these rows add nothing to the count the caller receives.
int applyAbimes(const QString &action, const Json &rows, SyncApplyContext &context)
{
    SyncBatch<AllAbime> batch(openOrThrow(Boxes::getAbimes(), "abimes"));
    SyncIndex<AllAbime> &index = context.indexes->abimes();
    forEachKeyedRow(rows, context, "aid", [&](const QString &key, const Json &row) {
        if (action == kCreate) {
            if (index.contains(key))
                return;
            auto a = std::make_shared<AllAbime>();
            a->aid = key;
            a->productId = textOr(row, "productId", {});
            a->qtt = textOr(row, "qtt", QStringLiteral("0"));
            a->details = textOr(row, "details", {});
            a->date = textOr(row, "date", {});
            // A new record takes its author from the context, while an update below takes it from
            // the row when the row has one.
            a->auteur = context.elementAuteur.value_or(QString());
            batch.add(a);
            // Entered in the index too, so that a later update of this run finds it.
            index.insert(key, a);
        } else if (action == kUpdate) {
            auto a = index.find(key);
            if (!a)
                return logUpdateOfAbsent(context.table, key);
            ifPresent(a->productId, row, "productId");
            ifPresent(a->qtt, row, "qtt");
            ifPresent(a->details, row, "details");
            ifPresent(a->date, row, "date");
            ifPresent(a->auteur, row, "auteur");
            batch.put(a);
        } else if (action == kDelete) {
            removeKeyed(index, batch, key);
        }
    });
    logStoreFailure(batch.flush(), context.table);
    return 0;
}

// The product id is the key, so the index knows one alert per product, and a create for a product
// that already has one is skipped. The result is always 0.
int applyStockAlerts(const QString &action, const Json &rows, SyncApplyContext &context)
{
    SyncBatch<StockAlert> batch(openOrThrow(Boxes::getStockAlerts(), "stock_alerts"));
    SyncIndex<StockAlert> &index = context.indexes->stockAlerts();
    forEachKeyedRow(rows, context, "productId", [&](const QString &key, const Json &row) {
        if (action == kCreate) {
            if (index.contains(key))
                return;
            auto a = std::make_shared<StockAlert>();
            a->productId = key;
            a->minStock = wholeOr(row, "minStock", 0);
            a->maxStock = wholeOr(row, "maxStock", 0);
            a->alertEnabled = RowValues::isPresent(row, "alertEnabled") ? alertFlag(RowValues::member(row, "alertEnabled"))
                                                                       : true;
            // Unlike alertEnabled, which starts as true when the row lacks it, a missing
            // blockSalesWhenLow starts as false.
            a->blockSalesWhenLow = alertFlag(RowValues::member(row, "blockSalesWhenLow"));
            a->lastAlertDate = text(row, "lastAlertDate");
            a->alertCount = wholeOr(row, "alertCount", 0);
            batch.add(a);
            index.insert(key, a);
        } else if (action == kUpdate) {
            auto a = index.find(key);
            if (!a)
                return logUpdateOfAbsent(context.table, key);
            // Only the members the row carries change.
            if (RowValues::isPresent(row, "minStock"))
                a->minStock = wholeOr(row, "minStock", a->minStock.value_or(0));
            // The stored number is the fallback: with maxStock at 50, a text that readWhole
            // rejects leaves 50. An unset maxStock becomes 0 in that case.
            if (RowValues::isPresent(row, "maxStock"))
                a->maxStock = wholeOr(row, "maxStock", a->maxStock.value_or(0));
            if (RowValues::isPresent(row, "alertEnabled"))
                a->alertEnabled = alertFlag(RowValues::member(row, "alertEnabled"));
            if (RowValues::isPresent(row, "blockSalesWhenLow"))
                a->blockSalesWhenLow = alertFlag(RowValues::member(row, "blockSalesWhenLow"));
            ifPresent(a->lastAlertDate, row, "lastAlertDate");
            if (RowValues::isPresent(row, "alertCount"))
                a->alertCount = wholeOr(row, "alertCount", a->alertCount);
            batch.put(a);
        } else if (action == kDelete) {
            removeKeyed(index, batch, key);
        }
    });
    logStoreFailure(batch.flush(), context.table);
    return 0;
}

} // namespace SyncProductRules
