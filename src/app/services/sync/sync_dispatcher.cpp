/*
 * Routes one table change of a sync pull to the rule that applies it. A static table maps each
 * accepted table name to its rule and to flags for the two kinds of run; the lookup picks the
 * entry, then the dispatch narrows the rows to the shop, normalises their amounts and calls the
 * rule. No exception from those steps reaches the caller: it gets an outcome instead, in which a
 * non-empty error text is what marks a failure.
 */
#include "services/sync/sync_dispatcher.h"

#include "services/sync/apply_cash.h"
#include "services/sync/apply_documents.h"
#include "services/sync/apply_people.h"
#include "services/sync/apply_products.h"
#include "services/sync/apply_restaurant.h"
#include "services/sync/apply_sales.h"
#include "services/sync/apply_stock_history.h"
#include "services/incoming_amounts.h"
#include "services/incoming_shop.h"

#include <exception>

// Built once, on the first call, and never changed afterwards, so the addresses of entries that
// find() hands out and Outcome carries stay valid for the rest of the run.
const QList<SyncDispatcher::Entry> &SyncDispatcher::entries()
{
    // Some rules are listed under two spellings. The second spelling keeps the first one's
    // guardName: a change sent as "pos" runs applyPointsDeVente and is logged as "pointDeVente"
    // when it fails. Both rows of such a pair need the same flags and rule, or the result would
    // depend on the spelling sent.
    static const QList<Entry> table = {
        {"product", "product", true, true, &SyncProductRules::applyProducts},
        {"stock", "stock", true, true, &SyncProductRules::applyStocks},
        {"tabale", "tabale", true, true, &SyncRestaurantRules::applyTabales},                 // tables
        {"ventab", "ventab", true, true, &SyncRestaurantRules::applyVentabs},                 // open tabs
        {"commandepublic", "commandepublic", true, false, &SyncRestaurantRules::applyCommandesPubliques}, // public orders
        {"inventory", "inventory", true, true, &SyncStockHistoryRules::applyInventory},           // inventory lines
        {"vente", "vente", true, true, &SyncSaleRules::applyVentes},
        {"user", "user", false, true, &SyncPeopleRules::applyUsers},                    // users
        {"config", "config", false, true, &SyncPeopleRules::applyConfigs},                // sign-in configurations
        {"reglement", "reglement", false, true, &SyncSaleRules::applyReglements},
        {"abime", "abime", true, false, &SyncProductRules::applyAbimes},
        {"notification", "notification", true, false, &SyncPeopleRules::applyNotifications},
        {"caisse", "caisse", true, false, &SyncCashRules::applyCaisses},                // cash registers
        {"location", "location", true, true, &SyncStockHistoryRules::applyLocation},           // stock locations
        {"stock_alert", "stock_alert", true, false, &SyncProductRules::applyStockAlerts},
        {"product_location_stock", "product_location_stock", true, true, &SyncStockHistoryRules::applyProductLocationStock},
        {"stock_movement", "stock_movement", true, true, &SyncStockHistoryRules::applyStockMovement},
        {"troc", "troc", true, false, &SyncStockHistoryRules::applyTroc},                    // barter
        {"item", "item", true, false, &SyncSaleRules::applyItems},
        {"convention", "convention", true, true, &SyncPeopleRules::applyConventions},
        {"retour", "retour", true, true, &SyncStockHistoryRules::applyRetour},                 // returns
        {"rendezvous", "rendezvous", true, false, &SyncPeopleRules::applyRendezVous},        // appointments
        {"groupInventaire", "groupInventaire", true, false, &SyncStockHistoryRules::applyGroupInventaire},
        {"facture", "facture", true, false, &SyncDocumentRules::applyFactures},              // invoices
        {"depensecategory", "depensecategory", true, false, &SyncCashRules::applyDepenseCategories},
        {"depense_category", "depensecategory", true, false, &SyncCashRules::applyDepenseCategories},
        {"paiement_dette", "paiement_dette", true, false, &SyncDocumentRules::applyPaiementDettes},
        {"pointDeVente", "pointDeVente", true, true, &SyncDocumentRules::applyPointsDeVente},    // points of sale
        {"pos", "pointDeVente", true, true, &SyncDocumentRules::applyPointsDeVente},
        {"laboratoire", "laboratoire", true, true, &SyncRestaurantRules::applyLaboratoires},
        {"commande_cuisine", "commande_cuisine", true, false, &SyncRestaurantRules::applyCommandesCuisine},
        {"commandesCuisine", "commande_cuisine", true, false, &SyncRestaurantRules::applyCommandesCuisine},
        {"production_cuisine", "production_cuisine", true, true, &SyncRestaurantRules::applyProductionCuisine},
        {"productioncuisine", "production_cuisine", true, true, &SyncRestaurantRules::applyProductionCuisine},
        {"requisition", "requisition", true, true, &SyncRestaurantRules::applyRequisitions},
        {"versement_recette", "versement_recette", true, true, &SyncCashRules::applyVersementRecettes},
        {"versementrecette", "versement_recette", true, true, &SyncCashRules::applyVersementRecettes},
        {"versement_banque", "versement_banque", true, false, &SyncCashRules::applyVersementBanques},
        {"versementbanque", "versement_banque", true, false, &SyncCashRules::applyVersementBanques},
    };
    return table;
}

// Gives null both for a name that is not listed and for one the run leaves out. With "facture",
// whose incremental flag is false, a full run gets the entry and an incremental run gets null.
const SyncDispatcher::Entry *SyncDispatcher::find(const QString &table, SyncRunKind kind)
{
    for (const Entry &entry : entries()) {
        // The comparison is case-sensitive, and the first match settles the answer: a later row
        // with the same name would never be reached.
        if (table == QLatin1String(entry.name))
            return (kind == SyncRunKind::Full || entry.incremental) ? &entry : nullptr;
    }
    return nullptr;
}

// Nothing here undoes what a rule wrote before it threw. The element loop leaves a failed element
// unacknowledged, so a rule can meet the same rows again on a later pull.
SyncDispatcher::Outcome SyncDispatcher::dispatch(const QString &action, const Json &rows, SyncApplyContext &context)
{
    Outcome outcome;
    outcome.entry = find(context.table, context.kind);
    // An unlisted table is no failure: known and applied stay false and error stays empty, so the
    // element loop moves on to the next change.
    if (!outcome.entry)
        return outcome;
    outcome.known = true;
    if (!outcome.entry->rule)
        return outcome;
    // The filtering and the normalising sit inside the try as well, so an exception from either is
    // reported just like one from the rule.
    try {
        // Every pull rule, of both runs, applies only this shop's rows, their
        // amounts in the form the readers read (they were checked before).
        Json ownKept;
        // Both holders are declared ahead of the references below and live until the rule has
        // returned, so a result placed in them stays valid throughout the call.
        Json amountsKept;
        // Filtering comes first, so amounts are normalised only for the rows it returns. Both
        // helpers get the table name as sent, "pos" for instance, not the guardName.
        const Json &own = IncomingShop::ownRows(rows, QStringLiteral("SYNC"), context.table, context.elementShopid, ownKept);
        const Json &applied = IncomingAmounts::normalised(context.table, own, amountsKept);
        outcome.counted = outcome.entry->rule(action, applied, context);
        // Reached only when the rule returns normally; after a throw, applied stays false and
        // counted stays 0.
        outcome.applied = true;
    } catch (const SyncApplyError &e) {
        outcome.error = e.text();
    } catch (const std::exception &e) {
        outcome.error = QString::fromUtf8(e.what());
    } catch (...) {
        // Without a text here, the element loop would take the failure for a success and could
        // acknowledge the element.
        outcome.error = QStringLiteral("erreur inconnue");
    }
    return outcome;
}
