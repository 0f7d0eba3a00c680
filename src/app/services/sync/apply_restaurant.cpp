/*
 * Applies table changes of the restaurant side: tables, open tabs, public orders, laboratories,
 * kitchen production, requisitions and kitchen orders. The plain record kinds describe their
 * fields or rules and leave the walk over the rows to shared helpers, while tabs and kitchen
 * orders run their own loop because they need events or status checks. Public orders are not
 * written to a box here; they only go to the installed TableOrderEvents. Where a batch is used in
 * this code, it is flushed after the last row, and tab events follow that flush.
 */
#include "services/sync/apply_restaurant.h"

#include "platform/log.h"
#include "services/sync/apply_keyed.h"
#include "services/table_order_events.h"

using namespace SyncRows;

namespace {

// The quotes keep an empty status, or one with stray spaces, recognisable in the log lines below.
QString quoted(const QString &value)
{
    return QLatin1Char('"') + value + QLatin1Char('"');
}

// Does nothing when no TableOrderEvents is installed. Unset fields are passed on as empty text, so
// the receiver has to cope with a tab that lacks, say, its table id.
void tellNotifier(const AllVentab &tab)
{
    if (TableOrderEvents *orders = TableOrderEvents::installed())
        orders->tabWritten(tab.auteur.value_or(QString()), tab.selecteds.value_or(QString()), tab.tabid.value_or(QString()),
                           tab.vid.value_or(QString()), tab.vtid.value_or(QString()));
}

// Ties each JSON member to its field and a starting text, with nullptr where there is none. The
// member actif is not listed because applyLaboratoires reads it through its own two functions.
const SyncKeptField<Laboratoire> kLaboratoireFields[] = {
    {"name", &Laboratoire::name, ""},
    {"description", &Laboratoire::description, nullptr},
    {"shopId", &Laboratoire::shopId, nullptr},
    {"pointDeVenteId", &Laboratoire::pointDeVenteId, nullptr},
    {"date", &Laboratoire::date, ""},
};

// The status is left out here as well; applyProductionCuisine handles it, starting from "termine".
// An absent itemsJson starts as "[]" so that it still holds a valid JSON list.
const SyncKeptField<ProductionCuisine> kProductionFields[] = {
    {"laboratoireId", &ProductionCuisine::laboratoireId, ""},
    {"date", &ProductionCuisine::date, ""},
    {"auteur", &ProductionCuisine::auteur, ""},
    {"itemsJson", &ProductionCuisine::itemsJson, "[]"},
    {"montant", &ProductionCuisine::montant, nullptr},
    {"shopId", &ProductionCuisine::shopId, nullptr},
    {"notes", &ProductionCuisine::notes, nullptr},
};

// Here the status is an ordinary entry that starts as "en_attente", so applyRequisitions needs no
// functions of its own.
const SyncKeptField<Requisition> kRequisitionFields[] = {
    {"laboratoireId", &Requisition::laboratoireId, ""},
    {"date", &Requisition::date, ""},
    {"auteur", &Requisition::auteur, ""},
    {"statut", &Requisition::statut, "en_attente"},
    {"itemsJson", &Requisition::itemsJson, "[]"},
    {"motif", &Requisition::motif, nullptr},
    {"shopId", &Requisition::shopId, nullptr},
    {"validePar", &Requisition::validePar, nullptr},
    {"dateValidation", &Requisition::dateValidation, nullptr},
};

// The lines of a kitchen order as the kitchen screen reads them; `qt`
// keeps the kind it came with.
QString kitchenLines(const Json *items)
{
    // Starting from an empty array means that missing, null or non-array items give "[]" instead
    // of empty text.
    Json lines = Json::array();
    if (items && items->is_array()) {
        for (const Json &item : *items) {
            if (!item.is_object())
                continue;
            // Each line is built anew from nom, qt, prix and pid; other members are dropped. An
            // item {"nom":"Riz","quant":2} becomes a line with nom "Riz", qt 2 and prix "0", and
            // without pid.
            Json line = Json::object();
            line["nom"] = JsonText::toStd(textOr(item, "nom", {}));
            // The order of the tests sets the priority: qt, then quant, then the text "1". Null
            // counts as missing, so a null qt still lets quant through. The value is copied as
            // JSON, which keeps 2 a number and "2" a string.
            if (const Json *qt = RowValues::member(item, "qt"); qt && !qt->is_null())
                line["qt"] = *qt;
            else if (const Json *quant = RowValues::member(item, "quant"); quant && !quant->is_null())
                line["qt"] = *quant;
            else
                line["qt"] = "1";
            line["prix"] = JsonText::toStd(textOr(item, "prix", QStringLiteral("0")));
            if (std::optional<QString> pid = text(item, "pid"))
                line["pid"] = JsonText::toStd(*pid);
            lines.push_back(std::move(line));
        }
    }
    return JsonText::dumpText(lines);
}

// Serves comparisons and logs only; records keep the spelling the row came with. For example "
// En_Attente " compares as "en_attente".
QString normalStatus(const QString &status)
{
    return status.trimmed().toLower();
}

} // namespace

namespace SyncRestaurantRules {

// The two modes differ in two places: a missing nbc starts empty in the full run and as "0"
// otherwise, and numero is read only in the full run. Always returns 0.
int applyTabales(const QString &action, const Json &rows, SyncApplyContext &context)
{
    const bool full = context.full();
    KeyedRule<AllTabale> rule;
    rule.key = "tabid";
    rule.create = [full](const Json &row) {
        auto t = std::make_shared<AllTabale>();
        t->nbc = textOr(row, "nbc", full ? QString() : QStringLiteral("0"));
        t->date = textOr(row, "date", {});
        t->auteur = textOr(row, "auteur", {});
        t->pointDeVenteId = text(row, "pointDeVenteId");
        if (full)
            t->numero = text(row, "numero");
        return t;
    };
    rule.update = [full](AllTabale &t, const Json &row) {
        // Only the first entry names std::pair; it fixes the element type for the braces after it,
        // so a field added here must have the same member type as nbc.
        for (auto [name, field] : {std::pair{"nbc", &AllTabale::nbc}, {"date", &AllTabale::date},
                                   {"auteur", &AllTabale::auteur}, {"pointDeVenteId", &AllTabale::pointDeVenteId}})
            ifPresent(t.*field, row, name);
        if (full)
            ifPresent(t.numero, row, "numero");
    };
    applyKeyed(action, rows, context, &AllTabale::tabid, rule);
    return 0;
}

// Keeps its own loop instead of a keyed rule because it has to remember the written tabs for the
// events at the end. Always returns 0.
int applyVentabs(const QString &action, const Json &rows, SyncApplyContext &context)
{
    SyncBatch<AllVentab> batch(openOrThrow(Boxes::getVentabs(), "ventabs"));
    SyncIndex<AllVentab> &index = context.indexes->byId(&AllVentab::vtid);
    const bool full = context.full();
    // Holds the shared records and not copies, so the events sent after the flush carry the final
    // state of a tab even if several rows changed it.
    QList<std::shared_ptr<AllVentab>> written;
    forEachRow(rows, context, [&](const Json &row, qsizetype) {
        const QString key = text(row, "vtid").value_or(QString());
        if (key.isEmpty())
            return;
        if (action == kCreate) {
            // A create for a known tab is skipped entirely: nothing is written and no event
            // follows for it.
            if (index.contains(key))
                return;
            auto t = std::make_shared<AllVentab>();
            t->vtid = key;
            t->vid = textOr(row, "vid", {});
            t->tabid = textOr(row, "tabid", {});
            t->selecteds = textOr(row, "selecteds", {});
            t->date = textOr(row, "date", {});
            // In the full run the row's own author comes first and the context's is the fallback.
            // Otherwise the row's author is ignored on create.
            t->auteur = full ? text(row, "auteur").value_or(context.elementAuteur.value_or(QString()))
                             : context.elementAuteur.value_or(QString());
            t->pointDeVenteId = text(row, "pointDeVenteId");
            batch.add(t);
            index.insert(key, t);
            written.append(t);
        } else if (action == kUpdate) {
            auto t = index.find(key);
            if (!t)
                return logUpdateOfAbsent(context.table, key);
            for (auto [name, field] : {std::pair{"vid", &AllVentab::vid}, {"tabid", &AllVentab::tabid},
                                       {"selecteds", &AllVentab::selecteds}, {"date", &AllVentab::date},
                                       {"auteur", &AllVentab::auteur}, {"pointDeVenteId", &AllVentab::pointDeVenteId}})
                ifPresent((*t).*field, row, name);
            batch.put(t);
            written.append(t);
        } else if (action == kDelete) {
            removeKeyed(index, batch, key);
        }
    });
    logStoreFailure(batch.flush(), context.table);
    // The tracker hears of each tab once it is in the box.
    if (full) {
        // Only created and updated tabs are in this list, so a deleted tab raises no event here,
        // and outside the full run none is sent at all.
        for (const auto &tab : written)
            tellNotifier(*tab);
    }
    return 0;
}

// The action is ignored: every object row is handed on as a public order. A single object is
// accepted in place of a list, and any other kind of value leaves nothing to do.
int applyCommandesPubliques(const QString &, const Json &rows, SyncApplyContext &context)
{
    // The pointers refer into rows, which must stay unchanged until the loop below is done.
    QList<const Json *> orders;
    if (rows.is_array()) {
        for (const Json &order : rows)
            orders.append(&order);
    } else if (rows.is_object()) {
        orders.append(&rows);
    }
    QString author;
    // An author set on the change wins even when it is blank. In that case the element's author is
    // not consulted, and the order keeps whatever auteur it came with.
    if (context.changeAuteur)
        author = context.changeAuteur->trimmed();
    else if (context.elementAuteur)
        author = context.elementAuteur->trimmed();
    for (const Json *order : orders) {
        if (!order->is_object())
            continue;
        // The rows are read-only, so the author is written into a copy, replacing any auteur the
        // order already has.
        Json copy = *order;
        if (!author.isEmpty())
            copy["auteur"] = JsonText::toStd(author);
        if (TableOrderEvents *orders = TableOrderEvents::installed())
            orders->publicOrder(copy);
    }
    return 0;
}

// A missing actif becomes "1" on create, whereas on update the stored value stays unless the row
// carries one.
int applyLaboratoires(const QString &action, const Json &rows, SyncApplyContext &context)
{
    return SyncRows::applyKeptById<Laboratoire>(
        action, rows, context, "lid", &Laboratoire::lid, kLaboratoireFields,
        [](Laboratoire &r, const Json &row) { r.actif = textOr(row, "actif", QStringLiteral("1")); },
        [](Laboratoire &r, const Json &row) { ifPresent(r.actif, row, "actif"); });
}

int applyProductionCuisine(const QString &action, const Json &rows, SyncApplyContext &context)
{
    return SyncRows::applyKeptById<ProductionCuisine>(
        action, rows, context, "pcid", &ProductionCuisine::pcid, kProductionFields,
        [](ProductionCuisine &r, const Json &row) { r.statut = textOr(row, "statut", QStringLiteral("termine")); },
        [](ProductionCuisine &r, const Json &row) { ifPresent(r.statut, row, "statut"); });
}

int applyRequisitions(const QString &action, const Json &rows, SyncApplyContext &context)
{
    return SyncRows::applyKeptById<Requisition>(action, rows, context, "rid", &Requisition::rid, kRequisitionFields);
}

// Whether a row creates or updates depends on whether its key is known, not on the action; only
// kDelete is looked at. The result counts created and updated orders, leaving out deletes, rows
// without a key and refused status changes.
int applyCommandesCuisine(const QString &action, const Json &rows, SyncApplyContext &context)
{
    SyncBatch<CommandeCuisine> batch(openOrThrow(Boxes::getCommandesCuisine(), "commandes_cuisine"));
    // Orders are grouped because several stored ones can share a ccid. A delete removes every
    // order taken for the key, while an update changes only the first.
    SyncGroupIndex<CommandeCuisine> &orders =
        context.indexes->groupedBy<CommandeCuisine>([](const CommandeCuisine &r) { return r.ccid.value_or(QString()); });
    int written = 0;
    forEachRow(rows, context, [&](const Json &row, qsizetype) {
        const QString key = firstText(row, "ccid", "vid").value_or(QString());
        if (key.isEmpty())
            return;
        if (action == kDelete) {
            for (const auto &order : orders.take(key))
                batch.remove(order);
            return;
        }
        const std::optional<QString> pos = firstText(row, "pointDeVenteId", "point_de_vente_id");
        const std::optional<QString> date = text(row, "date");
        const QString dateMs = CommandeCuisine::dateFromServer(date.value_or(QString()));
        const std::optional<QString> status = text(row, "statut");
        // The default is meant for new orders. The optional status is kept beside it so that an
        // update without statut neither resets the stored status nor trips the check below.
        const QString statut = status.value_or(QStringLiteral("en_attente"));
        const QString normal = normalStatus(statut);
        const std::optional<QString> table = firstText(row, "tableId", "table_id");
        const std::optional<QString> shop = firstText(row, "shopid", "shop_id");
        const Json *items = RowValues::member(row, "items");

        auto existing = orders.first(key);
        // Affects the log texts only. A new order with the status "en_preparation" counts as an
        // update here and is still created further down.
        const bool isUpdate = existing || normal != QStringLiteral("en_attente");
        Log::sync(QStringLiteral("SYNC commande_cuisine: ccid=%1, statut=%2 (normalisé=%3), existe=%4, isUpdate=%5")
                      .arg(key, quoted(statut), quoted(normal), existing ? QStringLiteral("true") : QStringLiteral("false"),
                           isUpdate ? QStringLiteral("true") : QStringLiteral("false")));
        if (existing) {
            // Both sides are normalised first, so a stored "en_preparation" is also protected from
            // a row that says " EN_ATTENTE ".
            const QString stored = normalStatus(existing->statut);
            // Once the kitchen has taken an order it never waits again; only
            // a status the row carries can ask for that.
            if (status && normal == QStringLiteral("en_attente") &&
                (stored == QStringLiteral("en_preparation") || stored == QStringLiteral("preparation_terminee"))) {
                Log::warn(QStringLiteral("SYNC commande_cuisine IGNORÉ: ccid=%1, tentative de remettre %2 → %3 (ignoré pour éviter régression)")
                              .arg(key, quoted(existing->statut), quoted(QStringLiteral("en_attente"))));
                // The whole row is dropped, not just its status: a new montant or new items in the
                // same row are not applied either.
                return;
            }
            // Taken before the fields change, since the log line after the update shows the old
            // status next to the new one.
            const QString before = existing->statut;
            if (pos)
                existing->pointDeVenteId = pos;
            if (date)
                existing->date = dateMs;
            ifPresent(existing->montant, row, "montant");
            ifPresent(existing->auteur, row, "auteur");
            if (status)
                existing->statut = *status;
            // Null or missing items keep the stored lines, while an empty list replaces them with
            // "[]".
            if (items && !items->is_null())
                existing->itemsJson = kitchenLines(items);
            if (table)
                existing->tableId = table;
            if (shop)
                existing->shopid = shop;
            batch.put(existing);
            Log::ok(QStringLiteral("SYNC commande_cuisine UPDATE: ccid=%1, statut %2 → %3")
                        .arg(key, quoted(before), quoted(existing->statut)));
            ++written;
            return;
        }
        // A first-seen order is taken with any status, as there is no stored one to fall behind.
        // Its date is converted from empty text if the row has none.
        auto order = std::make_shared<CommandeCuisine>();
        order->ccid = key;
        order->pointDeVenteId = pos.value_or(QString());
        order->tableId = table;
        order->date = dateMs;
        order->montant = textOr(row, "montant", QStringLiteral("0"));
        order->auteur = textOr(row, "auteur", {});
        order->statut = statut;
        order->itemsJson = kitchenLines(items);
        order->shopid = shop;
        batch.add(order);
        // Lets a later row with the same key in this list update the order instead of creating a
        // second one.
        orders.insert(key, order);
        if (isUpdate) {
            Log::ok(QStringLiteral("SYNC commande_cuisine CREATE (update): ccid=%1, statut=%2 (statut non en_attente, créé comme update)")
                        .arg(key, quoted(statut)));
        } else {
            Log::ok(QStringLiteral("SYNC commande_cuisine CREATE: ccid=%1, statut=%2 (création normale)").arg(key, quoted(statut)));
        }
        ++written;
    });
    logStoreFailure(batch.flush(), context.table);
    return written;
}

} // namespace SyncRestaurantRules
