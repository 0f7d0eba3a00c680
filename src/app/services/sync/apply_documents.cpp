#include "services/sync/apply_documents.h"

#include "crm/facture_items_storage.h"
#include "platform/log.h"

using namespace SyncRows;

namespace {

struct InvoiceField {
    const char *key;
    std::optional<QString> AllFacture::*field;
    const char *fallback;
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
    {"tva_rate", &AllFacture::tva_rate, "0.18"},
    {"tva_amount", &AllFacture::tva_amount, "0"},
    {"subtotal", &AllFacture::subtotal, "0"},
    {"mode", &AllFacture::mode, ""},
    {"commentaire", &AllFacture::commentaire, ""},
    {"date_echeance", &AllFacture::date_echeance, ""},
};

} // namespace

namespace SyncDocumentRules {

int applyFactures(const QString &action, const Json &rows, SyncApplyContext &context)
{
    if (!rows.is_array()) {
        Log::warn(QStringLiteral("SYNC: Format invalide pour table 'facture' (attendu List)"));
        return 0;
    }
    SyncBatch<AllFacture> batch(openOrThrow(Boxes::getFactures(), "factures"));
    SyncIndex<AllFacture> &index = context.indexes->byId(&AllFacture::fid);
    auto &lines = context.indexes->extra<FactureItemsStorage::LinesByInvoice>(
        "item_factures", [] { return FactureItemsStorage::linesByInvoice(); });

    qsizetype total = qsizetype(rows.size());
    if (total > maxInvoicesPerChange) {
        Log::warn(QStringLiteral("SYNC: Trop de factures à traiter (%1), limitation à %2").arg(total).arg(maxInvoicesPerChange));
        total = maxInvoicesPerChange;
    }
    for (qsizetype i = 0; i < total; ++i) {
        const qsizetype counter = i + 1;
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
        if (action == kCreate) {
            if (index.contains(key))
                continue;
            auto f = std::make_shared<AllFacture>();
            f->fid = key;
            for (const InvoiceField &field : kInvoiceFields)
                (*f).*field.field = textOr(row, field.key, QString::fromUtf8(field.fallback));
            f->auteur = text(row, "auteur").value_or(context.elementAuteur.value_or(QString()));
            f->convention = textOr(row, "convention", {});
            batch.add(f);
            index.insert(key, f);
        } else if (action == kUpdate) {
            auto f = index.find(key);
            if (!f)
                continue;
            for (const InvoiceField &field : kInvoiceFields)
                ifPresent((*f).*field.field, row, field.key);
            ifPresent(f->auteur, row, "auteur");
            ifPresent(f->convention, row, "convention");
            batch.put(f);
        } else if (action == kDelete) {
            removeKeyed(index, batch, key);
            FactureItemsStorage::saveItems(key, {}, &lines);
            continue;
        } else {
            continue;
        }
        FactureItemsStorage::persistFromSyncPayload(key, RowValues::member(row, "vid"), RowValues::member(row, "items"),
                                                    &lines);
    }
    logStoreFailure(batch.flush(), context.table);
    return 0;
}

int applyPaiementDettes(const QString &action, const Json &rows, SyncApplyContext &context)
{
    SyncBatch<AllPaiementDetteFournisseur> batch(
        openOrThrow(Boxes::getPaiementDetteFournisseurs(), "paiement_dette_fournisseurs"));
    SyncIndex<AllPaiementDetteFournisseur> &index = context.indexes->byId(&AllPaiementDetteFournisseur::pid);
    int created = 0;
    forEachRow(rows, context, [&](const Json &row, qsizetype) {
        const QString key = text(row, "pid").value_or(QString());
        if (key.isEmpty())
            return;
        if (action == kCreate) {
            if (index.contains(key))
                return;
            auto p = std::make_shared<AllPaiementDetteFournisseur>();
            p->pid = key;
            p->date = textOr(row, "date", {});
            p->montant = textOr(row, "montant", QStringLiteral("0"));
            p->fournisseur = textOr(row, "fournisseur", {});
            p->auteur = textOr(row, "auteur", {});
            p->mode = textOr(row, "mode", QStringLiteral("espèce"));
            p->notes = text(row, "notes");
            p->justificatif = text(row, "justificatif");
            batch.add(p);
            index.insert(key, p);
            ++created;
        } else if (action == kUpdate) {
            // A payment changed on the server changes here too.
            auto p = index.find(key);
            if (!p)
                return;
            for (auto [name, field] : {std::pair{"date", &AllPaiementDetteFournisseur::date},
                                       {"montant", &AllPaiementDetteFournisseur::montant},
                                       {"fournisseur", &AllPaiementDetteFournisseur::fournisseur},
                                       {"auteur", &AllPaiementDetteFournisseur::auteur},
                                       {"notes", &AllPaiementDetteFournisseur::notes},
                                       {"justificatif", &AllPaiementDetteFournisseur::justificatif}})
                ifPresent((*p).*field, row, name);
            ifPresent(p->mode, row, "mode");
            batch.put(p);
        } else if (action == kDelete) {
            removeKeyed(index, batch, key);
        }
    });
    logStoreFailure(batch.flush(), context.table);
    return created;
}

int applyPointsDeVente(const QString &action, const Json &rows, SyncApplyContext &context)
{
    SyncBatch<PointDeVente> batch(openOrThrow(Boxes::getPointDeVentes(), "points_de_vente"));
    SyncIndex<PointDeVente> &index = context.indexes->byId(&PointDeVente::pointDeVenteId);
    int created = 0;
    forEachRow(rows, context, [&](const Json &row, qsizetype) {
        const QString key = text(row, "pointDeVenteId").value_or(QString());
        if (key.isEmpty())
            return;
        if (action == kCreate) {
            if (index.contains(key))
                return;
            auto p = std::make_shared<PointDeVente>();
            p->pointDeVenteId = key;
            p->name = textOr(row, "name", {});
            p->address = text(row, "address");
            p->phone = text(row, "phone");
            p->email = text(row, "email");
            p->isActive = trueOrOne(RowValues::member(row, "isActive"));
            p->createdAt = textOr(row, "createdAt", {});
            p->updatedAt = textOr(row, "updatedAt", {});
            p->description = text(row, "description");
            p->manager = text(row, "manager");
            p->locationId = text(row, "locationId");
            batch.putNew(key, p);
            index.insert(key, p);
            ++created;
        } else if (action == kUpdate) {
            auto p = index.find(key);
            if (!p)
                return;
            for (auto [name, field] : {std::pair{"name", &PointDeVente::name}, {"address", &PointDeVente::address},
                                       {"phone", &PointDeVente::phone}, {"email", &PointDeVente::email},
                                       {"description", &PointDeVente::description}, {"manager", &PointDeVente::manager},
                                       {"locationId", &PointDeVente::locationId}, {"updatedAt", &PointDeVente::updatedAt}})
                ifPresent((*p).*field, row, name);
            if (RowValues::isPresent(row, "isActive"))
                p->isActive = trueOrOne(RowValues::member(row, "isActive"));
            batch.put(p);
        } else if (action == kDelete) {
            removeKeyed(index, batch, key);
        }
    });
    logStoreFailure(batch.flush(), context.table);
    return context.full() ? created : 0;
}

} // namespace SyncDocumentRules
