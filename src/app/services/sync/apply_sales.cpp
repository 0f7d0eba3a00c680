/*
 * Applies synced rows of sales, settlements and sale lines to the local boxes. The three entry
 * points walk their rows, pick a branch from the action and from whether the run is full, find
 * records through the indexes held in the context, and queue changes in batches that are flushed
 * once after the loop. A change to a record must reach the index as well as the batch, because
 * later rows look records up there before the flush. Sales and their lines move together:
 * creating, editing, cancelling or deleting a sale also decides what becomes of its lines. A
 * settlement reaches into the sales too, setting the type of those it lists.
 */
#include "services/sync/apply_sales.h"

#include "core/money/money.h"
#include "platform/log.h"

using namespace SyncRows;

namespace {

// Absent and null read as false and a JSON boolean as itself. Anything else is true only when its
// text form is exactly "true" or "1", so a text such as "yes" reads as false.
bool conventionFlag(const Json *value)
{
    if (!value || value->is_null())
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    // A value without a text form leaves the optional empty; an empty optional equals no string,
    // so the flag is then false.
    const std::optional<QString> t = RowValues::textForm(*value);
    return t == QStringLiteral("true") || t == QStringLiteral("1");
}

// Team members credited with the sale: a text as it is, anything else as
// its JSON text (the form the sale screens write).
std::optional<QString> authorsText(const Json &row)
{
    const Json *value = RowValues::member(row, "auteurs");
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_string())
        return JsonText::toQString(value->get_ref<const std::string &>());
    return JsonText::dumpText(*value);
}

// The first present of two keys.
std::optional<QString> eitherText(const Json &row, const char *first, const char *second)
{
    // Only presence is tested, not length: an empty text under the first key is returned and the
    // second key is not read.
    if (std::optional<QString> t = text(row, first))
        return t;
    return text(row, second);
}

// The order of the keys is their priority. As in eitherText, a key that holds an empty text ends
// the search.
std::optional<QString> firstPresentLink(const Json &row, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        if (std::optional<QString> t = text(row, key))
            return t;
    }
    return std::nullopt;
}

// The payment link a row gives, trimmed (empty when none). `mode` is the
// sale's mode once the row is applied (the incremental run reads it).
QString paymentLink(const Json &row, const SyncApplyContext &context, const QString &mode)
{
    std::optional<QString> link;
    // The two kinds of run rank the keys differently. A row with both "url_paiement" and
    // "stripe_checkout_url" gives the first in a full run and the second in an incremental one.
    if (context.full()) {
        link = firstPresentLink(row, {"url_paiement", "urlPaiement", "payment_url", "paymentUrl", "stripe_checkout_url",
                                      "wave_launch_url", "orange_money_launch_url", "paypal_launch_url"});
    } else {
        // For a cash sale, in any letter case, the link nested under "paiement" comes before the
        // keys of the row itself, but only when it is not empty.
        if (mode.toLower() == QStringLiteral("cash")) {
            const Json *paiement = RowValues::member(row, "paiement");
            if (paiement && paiement->is_object()) {
                const std::optional<QString> inner = text(*paiement, "link");
                if (inner && !inner->isEmpty())
                    link = inner;
            }
        }
        // Reached by sales in other modes and by cash sales whose nested link was missing or
        // empty.
        if (!link) {
            link = firstPresentLink(row, {"stripe_checkout_url", "wave_launch_url", "orange_money_launch_url",
                                          "orangeMoneyLaunchUrl", "paypal_launch_url", "paypalLaunchUrl", "url_paiement",
                                          "urlPaiement", "payment_url", "paymentUrl", "launch_url", "launchUrl", "url"});
        }
    }
    // A link made only of blanks ends up empty, which updateVente takes as no link given.
    return link.value_or(QString()).trimmed();
}

// Builds a complete record without storing it. Missing amounts become "0" and most missing texts
// become empty, so the caller only has to add the record to the batch and the index.
std::shared_ptr<AllVente> newVente(const QString &key, const Json &row, const SyncApplyContext &context)
{
    auto v = std::make_shared<AllVente>();
    v->vid = key;
    v->date = textOr(row, "date", {});
    v->montant = textOr(row, "montant", QStringLiteral("0"));
    v->client = textOr(row, "client", {});
    v->type = textOr(row, "type", QStringLiteral("1"));
    v->recu = textOr(row, "recu", QStringLiteral("0"));
    v->auteur = textOr(row, "auteur", {});
    v->mode = textOr(row, "mode", {});
    v->cpar = textOr(row, "cpar", {});
    v->mtc = textOr(row, "mtc", QStringLiteral("0"));
    v->tva_enabled = textOr(row, "tva_enabled", QStringLiteral("0"));
    v->motif = textOr(row, "motif", {});
    // A row without a rate takes the one Money gives when the row is applied, not "0".
    v->tva_rate = textOr(row, "tva_rate", Money::vatRateText());
    v->tva_amount = textOr(row, "tva_amount", QStringLiteral("0"));
    v->subtotal = textOr(row, "subtotal", QStringLiteral("0"));
    v->convention = conventionFlag(RowValues::member(row, "convention"));
    v->retour = textOr(row, "retour", QStringLiteral("0"));
    v->retour_id = textOr(row, "retour_id", {});
    v->retour_ids = textOr(row, "retour_ids", {});
    v->annulation = textOr(row, "annulation", QStringLiteral("0"));
    v->debut_echeance = textOr(row, "debut_echeance", {});
    v->fin_echeance = textOr(row, "fin_echeance", {});
    // The mode is dereferenced here, so it has to be assigned before this line.
    v->url_paiement = paymentLink(row, context, *v->mode);
    v->justificatif = textOr(row, "justificatif", {});
    v->auteurs = authorsText(row).value_or(QString());
    v->modes_paiement = eitherText(row, "modes_paiement", "modesPaiement").value_or(QString());
    // An empty category is left unset instead of being stored as an empty text.
    if (std::optional<QString> category = text(row, "categoryId"); category && !category->isEmpty())
        v->categoryId = category;
    // These three links stay unset when the row has neither spelling, unlike the texts above,
    // which become empty.
    v->pointDeVenteId = eitherText(row, "pointDeVenteId", "point_de_vente_id");
    v->caisseId = eitherText(row, "caisseId", "caisse_id");
    v->tableId = eitherText(row, "tableId", "table_id");
    // An incremental run does not read "labo" and leaves the member as AllVente constructs it.
    if (context.full())
        v->labo = textOr(row, "labo", QStringLiteral("non_commande"));
    return v;
}

// Changes the record in place and only where the row says something, so a partial row keeps the
// rest. The caller must still put the record in its batch. The first group of fields follows
// different rules in the two kinds of run; the rest are handled alike.
void updateVente(AllVente &v, const Json &row, const SyncApplyContext &context)
{
    const bool full = context.full();
    if (full) {
        ifPresent(v.date, row, "date");
        ifPresent(v.montant, row, "montant");
        ifPresent(v.type, row, "type");
        ifPresent(v.recu, row, "recu");
        ifPresent(v.auteur, row, "auteur");
        ifPresent(v.mode, row, "mode");
        ifPresent(v.modes_paiement, row, "modes_paiement");
        // Both spellings are applied in turn, so the second wins when a row has both. With
        // "modes_paiement" A and "modesPaiement" B, a full run ends at B, while the incremental
        // branch takes A through eitherText.
        ifPresent(v.modes_paiement, row, "modesPaiement");
        // An empty text clears the category here; a row that yields no text for it leaves it as it
        // was.
        if (std::optional<QString> category = text(row, "categoryId"))
            v.categoryId = category->isEmpty() ? std::nullopt : category;
        ifPresent(v.labo, row, "labo");
    } else {
        // An incremental row with an empty amount, author or mode must not blank the stored value,
        // hence ifNonEmpty where the full run uses ifPresent.
        ifNonEmpty(v.date, row, "date");
        ifNonEmpty(v.montant, row, "montant");
        ifNonEmpty(v.type, row, "type");
        ifNonEmpty(v.recu, row, "recu");
        ifNonEmpty(v.auteur, row, "auteur");
        ifNonEmpty(v.mode, row, "mode");
        if (RowValues::member(row, "modes_paiement") || RowValues::member(row, "modesPaiement")) {
            if (std::optional<QString> modes = eitherText(row, "modes_paiement", "modesPaiement"))
                v.modes_paiement = *modes;
        }
        // Here the presence of the key is enough: a value that yields no text clears the category
        // just as an empty one does.
        if (RowValues::member(row, "categoryId")) {
            const std::optional<QString> category = text(row, "categoryId");
            v.categoryId = (category && !category->isEmpty()) ? category : std::nullopt;
        }
    }
    ifPresent(v.client, row, "client");
    ifPresent(v.cpar, row, "cpar");
    ifPresent(v.mtc, row, "mtc");
    ifPresent(v.tva_enabled, row, "tva_enabled");
    ifPresent(v.motif, row, "motif");
    ifPresent(v.tva_rate, row, "tva_rate");
    ifPresent(v.tva_amount, row, "tva_amount");
    ifPresent(v.subtotal, row, "subtotal");
    // conventionFlag turns absence into false, so without this test each partial row would clear
    // the flag.
    if (RowValues::isPresent(row, "convention"))
        v.convention = conventionFlag(RowValues::member(row, "convention"));
    ifPresent(v.retour, row, "retour");
    ifPresent(v.retour_id, row, "retour_id");
    ifPresent(v.retour_ids, row, "retour_ids");
    ifPresent(v.annulation, row, "annulation");
    ifPresent(v.debut_echeance, row, "debut_echeance");
    ifPresent(v.fin_echeance, row, "fin_echeance");
    ifPresent(v.justificatif, row, "justificatif");
    // Absent and null authors give nothing, which keeps the stored ones.
    if (std::optional<QString> authors = authorsText(row))
        v.auteurs = *authors;
    if (std::optional<QString> pos = eitherText(row, "pointDeVenteId", "point_de_vente_id"))
        v.pointDeVenteId = pos;
    if (std::optional<QString> caisse = eitherText(row, "caisseId", "caisse_id"))
        v.caisseId = caisse;
    if (std::optional<QString> table = eitherText(row, "tableId", "table_id"))
        v.tableId = table;
    // Read after the mode was updated, so a row that turns the sale into a cash sale has its
    // nested link considered. An empty result keeps the stored link; this function never clears
    // it.
    const QString link = paymentLink(row, context, v.mode.value_or(QString()));
    if (!link.isEmpty())
        v.url_paiement = link;
}

// Every line built here gets the instance id of the context as its id. The lines of one run
// therefore share an id and are told apart by sale and product.
std::shared_ptr<AllItem> newCarriedLine(const QString &vid, const Json &entry, const SyncApplyContext &context)
{
    auto line = std::make_shared<AllItem>();
    line->id = context.instanceId;
    line->vid = vid;
    line->pid = textOr(entry, "pid", {});
    line->prix = textOr(entry, "prix", QStringLiteral("0"));
    line->nom = textOr(entry, "nom", {});
    line->quant = textOr(entry, "qt", QStringLiteral("0"));
    return line;
}

// The entries a sale row carries under "items"; nothing when it carries no
// lines. The full run also reads them from a JSON text.
std::optional<Json> carriedEntries(const QString &key, const Json &row, const SyncApplyContext &context)
{
    // Nothing and an empty list mean different things to applyVentes. On an update, nothing leaves
    // the stored lines alone, while an empty list makes replaceLines remove them all.
    const Json *items = RowValues::member(row, "items");
    if (!items || items->is_null() || (items->is_string() && items->get_ref<const std::string &>().empty()))
        return std::nullopt;
    if (items->is_array())
        return *items;
    // An incremental run takes lines only from a real list; a list written as text counts there as
    // no lines given.
    if (!context.full() || !items->is_string())
        return std::nullopt;
    const QString trimmed = JsonText::toQString(items->get_ref<const std::string &>()).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QString error;
    std::optional<Json> parsed = JsonText::parse(trimmed, &error);
    // Two failures share this warning. Text that does not parse reports the parser's error; text
    // that parses to something else, such as a single object, reports that a list was expected.
    // The sale itself is kept, since the caller has already queued it.
    if (!parsed || !parsed->is_array()) {
        Log::warn(QStringLiteral("SYNC: Erreur lors du traitement des items de la vente %1: %2")
                      .arg(key, parsed ? QStringLiteral("une liste était attendue") : error));
        return std::nullopt;
    }
    return parsed;
}

// The carried lines of a new sale (full run: all of them) or of a row that
// only adds: a line is taken only when the sale has none for that product yet.
void addCarriedLines(const QString &key, const Json &entries, bool isCreate, SyncApplyContext &context,
                     SyncBatch<AllItem> &lines)
{
    SyncItemIndex &index = context.indexes->items();
    for (qsizetype i = 0; i < qsizetype(entries.size()); ++i) {
        const Json &entry = entries[size_t(i)];
        // A full run passes over entries that are not objects without a word; otherwise usableRow
        // decides, given the list's name and the position.
        if (context.full() ? !entry.is_object() : !usableRow(entry, QStringLiteral("vente.items"), i))
            continue;
        // In a full run the lines belong to the sale of the row. In an incremental one an entry
        // may name another sale, and the row's key is only the fallback.
        const QString vid = context.full() ? key : textOr(entry, "vid", key);
        const QString pid = textOr(entry, "pid", {});
        // For a full creation, two entries of product 7 with quantities 2 and 3 both become lines,
        // 5 units in all. In the other cases the second finds the first in the index and is
        // dropped, leaving 2.
        if (!(context.full() && isCreate) && index.hasLine(vid, pid))
            continue;
        auto line = newCarriedLine(vid, entry, context);
        lines.add(line);
        // Indexed at once, so that the next entry of this same list is checked against it.
        index.insert(line);
    }
}

// The sale's stored lines become exactly the entries (none for a cancelled
// sale): an edit elsewhere may change quantities and prices or drop lines.
void replaceLines(const QString &key, const Json &entries, SyncApplyContext &context, SyncBatch<AllItem> &lines)
{
    SyncItemIndex &index = context.indexes->items();
    // The old lines leave both the index and the box before the new ones are built, otherwise the
    // two sets would mix. With products 7 and 9 stored and only 7 in the entries, one line
    // remains.
    for (const auto &line : index.linesOf(key)) {
        index.erase(line);
        lines.remove(line);
    }
    for (qsizetype i = 0; i < qsizetype(entries.size()); ++i) {
        const Json &entry = entries[size_t(i)];
        if (!usableRow(entry, QStringLiteral("vente.items"), i))
            continue;
        // The line takes the sale's key whatever "vid" the entry has, and repeated products are
        // all kept.
        auto line = newCarriedLine(key, entry, context);
        lines.add(line);
        index.insert(line);
    }
}

// The lines follow the field the cancelling device wrote as it deleted
// them; a motif alone took no lines away there, so none go here either.
bool isCancelled(const AllVente *sale)
{
    // A null sale counts as not cancelled, so callers can pass the result of a failed lookup
    // directly.
    return sale && Money::annulationSaysCancelled(sale->annulation);
}

} // namespace

namespace SyncSaleRules {

// Rows without a "vid" are skipped. The result is 0 whatever happened to the rows; failed writes
// show only through logStoreFailure.
int applyVentes(const QString &action, const Json &rows, SyncApplyContext &context)
{
    const Json &list = requireList(rows, context.table);
    SyncBatch<AllVente> sales(openOrThrow(Boxes::getVentes(), "allsventes"));
    SyncBatch<AllItem> lines(openOrThrow(Boxes::getItems(), "items"));
    SyncIndex<AllVente> &index = context.indexes->ventes();
    const bool full = context.full();
    // A full run treats an action it does not know as a creation. An incremental run creates only
    // on kCreate and lets other actions add lines, in the last branch below.
    const bool creates = action == kCreate || (full && action != kUpdate && action != kDelete);

    for (qsizetype i = 0; i < qsizetype(list.size()); ++i) {
        const Json &row = list[size_t(i)];
        if (!usableRow(row, context.table, i))
            continue;
        const QString key = text(row, "vid").value_or(QString());
        if (key.isEmpty())
            continue;
        if (action == kUpdate) {
            // A missing sale is not created by an update, yet its lines are still handled below;
            // whether it is cancelled is then read from the row itself.
            const auto sale = index.find(key);
            if (sale) {
                updateVente(*sale, row, context);
                sales.put(sale);
            }
            // A cancelled sale sold nothing: its lines go, as on the device
            // that cancelled it. An edit's lines replace the stored ones.
            const bool cancelled = sale ? isCancelled(sale.get()) : Money::annulationSaysCancelled(text(row, "annulation").value_or(QString()));
            // Tested after updateVente, so a cancellation that arrives in this row counts, and
            // before the entries, so the items of a cancelled row are not stored.
            if (cancelled)
                replaceLines(key, Json::array(), context, lines);
            else if (const std::optional<Json> entries = carriedEntries(key, row, context))
                replaceLines(key, *entries, context, lines);
        } else if (action == kDelete) {
            removeKeyed(index, sales, key);
            // Its lines go with it: a line whose sale is missing counts as sold.
            replaceLines(key, Json::array(), context, lines);
        } else if (creates) {
            // The insert below also makes a second row with the same key in this list stop here.
            if (index.contains(key))
                continue; // the sale stored first stays, with its lines
            auto sale = newVente(key, row, context);
            sales.add(sale);
            index.insert(key, sale);
            // A sale that arrives already cancelled is recorded, but gets no lines.
            if (isCancelled(sale.get()))
                continue;
            // Only a full run passes itself off as a creation here; an incremental one still
            // checks for lines stored before their sale came.
            if (const std::optional<Json> entries = carriedEntries(key, row, context))
                addCarriedLines(key, *entries, full, context, lines);
        } else if (!isCancelled(index.find(key).get())) {
            // Incremental run, another action: only the lines.
            if (const std::optional<Json> entries = carriedEntries(key, row, context))
                addCarriedLines(key, *entries, false, context, lines);
        }
    }
    logStoreFailure(sales.flush(), context.table);
    logStoreFailure(lines.flush(), QStringLiteral("item"));
    return 0;
}

// Each row can do two things: change the settlement and set the type of the sales it lists. A
// deletion and a creation of a known settlement leave the sales alone.
int applyReglements(const QString &action, const Json &rows, SyncApplyContext &context)
{
    const Json &list = requireList(rows, context.table);
    SyncBatch<AllReglement> settlements(openOrThrow(Boxes::getReglements(), "reglments"));
    SyncBatch<AllVente> sales(openOrThrow(Boxes::getVentes(), "allsventes"));
    SyncIndex<AllReglement> &index = context.indexes->reglements();
    const bool full = context.full();
    const bool creates = action == kCreate || (full && action != kUpdate && action != kDelete);
    // An absent amount stays empty in a full run and becomes "0" in an incremental one.
    const QString fallback = full ? QString() : QStringLiteral("0");

    for (qsizetype i = 0; i < qsizetype(list.size()); ++i) {
        const Json &row = list[size_t(i)];
        if (!usableRow(row, context.table, i))
            continue;
        const QString key = text(row, "rid").value_or(QString());
        if (key.isEmpty())
            continue;
        if (action == kUpdate) {
            if (auto r = index.find(key)) {
                ifPresent(r->date, row, "date");
                ifPresent(r->client, row, "client");
                ifPresent(r->montant, row, "montant");
                ifPresent(r->regled, row, "regled");
                ifPresent(r->auteur, row, "auteur");
                // The settlement keeps its payment mode in the member named reserve, as on
                // creation.
                ifPresent(r->reserve, row, "mode");
                settlements.put(r);
            } else {
                // The row is not left here: its list of sales is still applied below.
                logUpdateOfAbsent(context.table, key);
            }
        } else if (action == kDelete) {
            removeKeyed(index, settlements, key);
            // Deleting a settlement does not give its sales their former type back.
            continue;
        } else if (creates) {
            if (index.contains(key))
                continue; // passed over with its paid-sale list
            auto r = std::make_shared<AllReglement>();
            r->rid = key;
            r->date = textOr(row, "date", {});
            r->client = textOr(row, "client", {});
            r->montant = textOr(row, "montant", fallback);
            r->regled = textOr(row, "regled", fallback);
            r->auteur = textOr(row, "auteur", {});
            // The mode it was paid in, so that the register of its session
            // counts it in that drawer on every device.
            r->reserve = textOr(row, "mode", {});
            settlements.add(r);
            index.insert(key, r);
        }

        // Reached after an update or a new creation and, in an incremental run, for any other
        // action except deletion, which then only marks sales.
        const Json *paie = RowValues::member(row, "paie");
        if (!paie || paie->is_null())
            continue;
        if (!paie->is_array()) {
            Log::warn(QStringLiteral("SYNC: Liste des ventes réglées ignorée pour le règlement %1 (pas une liste)").arg(key));
            continue;
        }
        for (qsizetype j = 0; j < qsizetype(paie->size()); ++j) {
            const Json &entry = (*paie)[size_t(j)];
            if (!usableRow(entry, QStringLiteral("reglement.paie"), j))
                continue;
            // A listed sale that is not found is passed over. Setting the same type twice changes
            // nothing, so a sale may appear in several lists.
            if (auto sale = context.indexes->ventes().find(textOr(entry, "vid", {}))) {
                sale->type = QStringLiteral("1");
                sales.put(sale);
            }
        }
    }
    logStoreFailure(settlements.flush(), context.table);
    logStoreFailure(sales.flush(), QStringLiteral("vente"));
    return 0;
}

// Acts only on the three known actions, even in a full run; unlike sales, an unknown action
// creates nothing.
int applyItems(const QString &action, const Json &rows, SyncApplyContext &context)
{
    const Json &list = requireList(rows, context.table);
    SyncBatch<AllItem> lines(openOrThrow(Boxes::getItems(), "items"));
    SyncItemIndex &index = context.indexes->items();
    for (qsizetype i = 0; i < qsizetype(list.size()); ++i) {
        const Json &row = list[size_t(i)];
        if (!usableRow(row, context.table, i))
            continue;
        const QString key = text(row, "id").value_or(QString());
        if (key.isEmpty())
            continue;
        const std::optional<QString> vid = text(row, "vid");
        const std::optional<QString> pid = text(row, "pid");
        // A repeated id alone is no duplicate: the same id and sale with products 1 and 2 gives
        // two lines.
        if (action == kCreate) {
            // A cancelled sale keeps no lines, even those sent on their own.
            if (index.find(key, vid, pid) || isCancelled(context.indexes->ventes().find(vid.value_or(QString())).get()))
                continue;
            auto line = std::make_shared<AllItem>();
            line->id = key;
            line->pid = pid.value_or(QString());
            line->prix = textOr(row, "prix", QStringLiteral("0"));
            line->nom = textOr(row, "nom", {});
            // Lines sent on their own may use either name for the quantity; lines carried by a
            // sale are read from "qt" only.
            line->quant = eitherText(row, "quant", "qt").value_or(QStringLiteral("0"));
            line->vid = vid.value_or(QString());
            lines.add(line);
            index.insert(line);
        } else if (action == kUpdate) {
            // Matched by its id, sale and product: the lines of a sale share the id.
            auto line = index.find(key, vid, pid);
            if (!line) {
                logUpdateOfAbsent(context.table, key);
                continue;
            }
            // The line leaves the index before its product or sale can change and returns
            // afterwards. Changed while indexed, it would stay filed under its old keys.
            index.erase(line);
            ifPresent(line->pid, row, "pid");
            ifPresent(line->prix, row, "prix");
            ifPresent(line->nom, row, "nom");
            ifPresent(line->vid, row, "vid");
            if (std::optional<QString> quant = eitherText(row, "quant", "qt"))
                line->quant = quant;
            index.insert(line);
            lines.put(line);
        } else if (action == kDelete) {
            // Deleting a line that is not here is passed over silently, while an update of one is
            // logged.
            if (auto line = index.find(key, vid, pid)) {
                index.erase(line);
                lines.remove(line);
            }
        }
    }
    logStoreFailure(lines.flush(), context.table);
    return 0;
}

} // namespace SyncSaleRules
