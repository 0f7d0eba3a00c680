#include "services/sync/sync_dispatcher.h"

#include "services/sync/apply_products.h"
#include "services/sync/apply_sales.h"

#include <exception>

const QList<SyncDispatcher::Entry> &SyncDispatcher::entries()
{
    // Rules marked nullptr come with the next tables' rules; until then their
    // changes apply nothing (and their elements are still acknowledged).
    static const QList<Entry> table = {
        {"product", "product", true, true, &SyncProductRules::applyProducts},
        {"stock", "stock", true, true, &SyncProductRules::applyStocks},
        {"tabale", "tabale", true, true, nullptr},                 // tables
        {"ventab", "ventab", true, true, nullptr},                 // open tabs
        {"commandepublic", "commandepublic", true, false, nullptr}, // public orders
        {"inventory", "inventory", true, true, nullptr},           // inventory lines
        {"vente", "vente", true, true, &SyncSaleRules::applyVentes},
        {"user", "user", false, true, nullptr},                    // users
        {"config", "config", false, true, nullptr},                // sign-in configurations
        {"reglement", "reglement", false, true, &SyncSaleRules::applyReglements},
        {"abime", "abime", true, false, &SyncProductRules::applyAbimes},
        {"notification", "notification", true, false, nullptr},
        {"caisse", "caisse", true, false, nullptr},                // cash registers
        {"location", "location", true, false, nullptr},           // stock locations
        {"stock_alert", "stock_alert", true, false, &SyncProductRules::applyStockAlerts},
        {"product_location_stock", "product_location_stock", true, false, nullptr},
        {"stock_movement", "stock_movement", true, false, nullptr},
        {"troc", "troc", true, false, nullptr},                    // barter
        {"item", "item", true, false, &SyncSaleRules::applyItems},
        {"convention", "convention", true, true, nullptr},
        {"retour", "retour", true, true, nullptr},                 // returns
        {"rendezvous", "rendezvous", true, false, nullptr},        // appointments
        {"groupInventaire", "groupInventaire", true, false, nullptr},
        {"facture", "facture", true, false, nullptr},              // invoices
        {"depensecategory", "depensecategory", true, false, nullptr},
        {"depense_category", "depensecategory", true, false, nullptr},
        {"paiement_dette", "paiement_dette", true, false, nullptr},
        {"pointDeVente", "pointDeVente", true, true, nullptr},    // points of sale
        {"pos", "pointDeVente", true, true, nullptr},
        {"laboratoire", "laboratoire", true, true, nullptr},
        {"commande_cuisine", "commande_cuisine", true, false, nullptr},
        {"commandesCuisine", "commande_cuisine", true, false, nullptr},
        {"production_cuisine", "production_cuisine", true, true, nullptr},
        {"productioncuisine", "production_cuisine", true, true, nullptr},
        {"requisition", "requisition", true, true, nullptr},
        {"versement_recette", "versement_recette", true, true, nullptr},
        {"versementrecette", "versement_recette", true, true, nullptr},
        {"versement_banque", "versement_banque", true, false, nullptr},
        {"versementbanque", "versement_banque", true, false, nullptr},
    };
    return table;
}

const SyncDispatcher::Entry *SyncDispatcher::find(const QString &table, SyncRunKind kind)
{
    for (const Entry &entry : entries()) {
        if (table == QLatin1String(entry.name))
            return (kind == SyncRunKind::Full || entry.incremental) ? &entry : nullptr;
    }
    return nullptr;
}

SyncDispatcher::Outcome SyncDispatcher::dispatch(const QString &action, const Json &rows, SyncApplyContext &context)
{
    Outcome outcome;
    outcome.entry = find(context.table, context.kind);
    if (!outcome.entry)
        return outcome;
    outcome.known = true;
    if (!outcome.entry->rule)
        return outcome;
    try {
        outcome.counted = outcome.entry->rule(action, rows, context);
        outcome.applied = true;
    } catch (const SyncApplyError &e) {
        outcome.error = e.text();
    } catch (const std::exception &e) {
        outcome.error = QString::fromUtf8(e.what());
    } catch (...) {
        outcome.error = QStringLiteral("erreur inconnue");
    }
    return outcome;
}
