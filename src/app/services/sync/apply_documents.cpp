/*
 * Applies rows to invoices, supplier debt payments and points of sale. Invoices have their own
 * loop because one row can touch two tables: the invoice goes through one batch and its lines
 * through another, with a map of known lines, shared through the run's indexes, between them. The
 * other two tables only supply callbacks that build or change a record, and applyKeyed() does the
 * lookup, the storing and the flush.
 */
#include "services/sync/apply_documents.h"

#include "core/money/money.h"
#include "services/facture_items_storage.h"
#include "platform/log.h"
#include "services/sync/apply_keyed.h"

using namespace SyncRows;

namespace {

// One row of the table that drives both create and update, so a new text member of an invoice
// needs a single entry there.
struct InvoiceField {
    const char *key;
    std::optional<QString> AllFacture::*field;
    // Held as a QString, not a char pointer, so that the tax rate default can come from a Money
    // call. That call is made once, when the table is built.
    QString fallback;
};

// Every invoice member but fid and auteur, with its default on create.
const InvoiceField kInvoiceFields[] = {
    {"vid", &AllFacture::vid, ""},
    {"date", &AllFacture::date, ""},
    {"numero", &AllFacture::numero, ""},
    {"montant", &AllFacture::montant, "0"},
    {"client", &AllFacture::client, ""},
    {"etat", &AllFacture::etat, "impayée"},
    {"tva_enabled", &AllFacture::tva_enabled, "0"},
    {"tva_rate", &AllFacture::tva_rate, Money::vatRateText()},
    {"tva_amount", &AllFacture::tva_amount, "0"},
    {"subtotal", &AllFacture::subtotal, "0"},
    {"mode", &AllFacture::mode, ""},
    {"commentaire", &AllFacture::commentaire, ""},
    {"date_echeance", &AllFacture::date_echeance, ""},
};

} // namespace

namespace SyncDocumentRules {

// Each usable row with an id goes through the same steps: its stored lines are made known, the
// invoice is created, changed or removed, then its lines are saved. The result is 0 whatever was
// created.
int applyFactures(const QString &action, const Json &rows, SyncApplyContext &context)
{
    // A single object is not wrapped into a list here; the change is logged and dropped as a
    // whole.
    if (!rows.is_array()) {
        Log::warn(QStringLiteral("SYNC: Format invalide pour table 'facture' (attendu List)"));
        return 0;
    }
    SyncBatch<AllFacture> batch(openOrThrow(Boxes::getFactures(), "factures"));
    SyncBatch<AllItemFacture> lineBatch(openOrThrow(Boxes::getItemFactures(), "item_factures"));
    SyncIndex<AllFacture> &index = context.indexes->byId(&AllFacture::fid);
    // The stored lines of the invoices the rows name, looked up as each
    // one comes; saveItems keeps the table current from then on.
    auto &lines = context.indexes->extra<FactureItemsStorage::LinesByInvoice>("item_factures", [] {
        return FactureItemsStorage::LinesByInvoice();
    });
    SyncGroupIndex<AllItemFacture> &storedLines = context.indexes->groupedBy<AllItemFacture>(
        [](const AllItemFacture &line) { return line.fid.value_or(QString()).trimmed(); });
    // Fills the map the first time an invoice is named. The contains() test matters when a second
    // row names it: loading the stored lines again would overwrite the entry that saving has
    // updated since.
    auto knowLinesOf = [&](const QString &fid) {
        const QString invoice = fid.trimmed();
        if (!invoice.isEmpty() && !lines.contains(invoice))
            lines.insert(invoice, storedLines.find(invoice));
    };

    // The limit counts rows, including those skipped later. With 5200 rows the first 5000 are
    // handled and the last 200 are left out, with only a warning in the log.
    qsizetype total = qsizetype(rows.size());
    if (total > maxInvoicesPerChange) {
        Log::warn(QStringLiteral("SYNC: Trop de factures à traiter (%1), limitation à %2").arg(total).arg(maxInvoicesPerChange));
        total = maxInvoicesPerChange;
    }
    for (qsizetype i = 0; i < total; ++i) {
        const qsizetype counter = i + 1;
        // Asked on every 500th row, before that row is handled: at counter 500, 499 rows have been
        // gone through. Leaving the loop still reaches both flushes, so the work done up to then
        // is kept.
        if (counter % 500 == 0 && context.shouldStop()) {
            Log::warn(QStringLiteral("SYNC: Widget détruit pendant le traitement des factures, arrêt à l'élément %1").arg(counter));
            break;
        }
        const Json &row = rows[size_t(i)];
        if (!usableRow(row, context.table, i))
            continue;
        const QString key = text(row, "fid").value_or(QString());
        if (key.isEmpty())
            continue;
        // Comes before the action is looked at, because both calls that save lines below are given
        // this map.
        knowLinesOf(key);
        if (action == kCreate) {
            // A create row for a known invoice is skipped entirely, its items included.
            if (index.contains(key))
                continue;
            auto f = std::make_shared<AllFacture>();
            f->fid = key;
            for (const InvoiceField &field : kInvoiceFields)
                (*f).*field.field = textOr(row, field.key, field.fallback);
            // The row's author comes first, then the author of the context, then an empty text.
            f->auteur = text(row, "auteur").value_or(context.elementAuteur.value_or(QString()));
            f->convention = textOr(row, "convention", {});
            batch.add(f);
            // A later row with the same fid now finds the invoice: a second create is skipped and
            // an update changes it.
            index.insert(key, f);
        } else if (action == kUpdate) {
            auto f = index.find(key);
            // An update never creates the invoice, and the items it carries are not saved either.
            if (!f) {
                logUpdateOfAbsent(context.table, key);
                continue;
            }
            for (const InvoiceField &field : kInvoiceFields)
                ifPresent((*f).*field.field, row, field.key);
            ifPresent(f->auteur, row, "auteur");
            ifPresent(f->convention, row, "convention");
            batch.put(f);
        } else if (action == kDelete) {
            removeKeyed(index, batch, key);
            // Saving an empty list of items makes the lines go with their invoice. It runs whether
            // or not the index knew the invoice.
            FactureItemsStorage::saveItems(key, {}, &lines, &lineBatch);
            continue;
        } else {
            continue;
        }
        // Reached by create and update rows only. The two members are passed as found in the row,
        // so either may be absent.
        FactureItemsStorage::persistFromSyncPayload(key, RowValues::member(row, "vid"), RowValues::member(row, "items"),
                                                    &lines, &lineBatch);
    }
    logStoreFailure(batch.flush(), context.table);
    // Reported under the table name of the invoices, so a failure logged for that table can also
    // concern the lines.
    logStoreFailure(lineBatch.flush(), context.table);
    return 0;
}

int applyPaiementDettes(const QString &action, const Json &rows, SyncApplyContext &context)
{
    // Static, so that the two lambdas below can use the table without capturing it.
    static const std::pair<const char *, std::optional<QString> AllPaiementDetteFournisseur::*> texts[] = {
        {"date", &AllPaiementDetteFournisseur::date},
        {"fournisseur", &AllPaiementDetteFournisseur::fournisseur},
        {"auteur", &AllPaiementDetteFournisseur::auteur},
    };
    KeyedRule<AllPaiementDetteFournisseur> rule;
    rule.key = "pid";
    rule.create = [](const Json &row) {
        auto p = std::make_shared<AllPaiementDetteFournisseur>();
        for (const auto &[name, field] : texts)
            (*p).*field = textOr(row, name, {});
        // A payment without an amount becomes "0" and one without a mode "espèce", while the notes
        // and the supporting document stay absent.
        p->montant = textOr(row, "montant", QStringLiteral("0"));
        p->mode = textOr(row, "mode", QStringLiteral("espèce"));
        p->notes = text(row, "notes");
        p->justificatif = text(row, "justificatif");
        return p;
    };
    // A payment changed on the server changes here too.
    rule.update = [](AllPaiementDetteFournisseur &p, const Json &row) {
        for (const auto &[name, field] : texts)
            ifPresent(p.*field, row, name);
        ifPresent(p.montant, row, "montant");
        ifPresent(p.mode, row, "mode");
        ifPresent(p.notes, row, "notes");
        ifPresent(p.justificatif, row, "justificatif");
    };
    return applyKeyed(action, rows, context, &AllPaiementDetteFournisseur::pid, rule);
}

int applyPointsDeVente(const QString &action, const Json &rows, SyncApplyContext &context)
{
    // These members stay absent when a create row lacks them, unlike the name and the two dates,
    // which become empty.
    static const std::pair<const char *, std::optional<QString> PointDeVente::*> optionalTexts[] = {
        {"address", &PointDeVente::address}, {"phone", &PointDeVente::phone},
        {"email", &PointDeVente::email},     {"description", &PointDeVente::description},
        {"manager", &PointDeVente::manager}, {"locationId", &PointDeVente::locationId},
    };
    KeyedRule<PointDeVente> rule;
    rule.key = "pointDeVenteId";
    rule.keptById = true;
    rule.create = [](const Json &row) {
        auto p = std::make_shared<PointDeVente>();
        p->name = textOr(row, "name", {});
        for (const auto &[name, field] : optionalTexts)
            (*p).*field = text(row, name);
        p->isActive = trueOrOne(RowValues::member(row, "isActive"));
        p->createdAt = textOr(row, "createdAt", {});
        p->updatedAt = textOr(row, "updatedAt", {});
        return p;
    };
    // The creation date is left out on purpose of the update: it keeps the value given by the
    // create row.
    rule.update = [](PointDeVente &p, const Json &row) {
        ifPresent(p.name, row, "name");
        for (const auto &[name, field] : optionalTexts)
            ifPresent(p.*field, row, name);
        ifPresent(p.updatedAt, row, "updatedAt");
        // The test keeps a row without this member from changing the flag.
        if (RowValues::isPresent(row, "isActive"))
            p.isActive = trueOrOne(RowValues::member(row, "isActive"));
    };
    const int created = applyKeyed(action, rows, context, &PointDeVente::pointDeVenteId, rule);
    // Only the full run reports the number of created points of sale; otherwise the result is 0.
    return context.full() ? created : 0;
}

} // namespace SyncDocumentRules
