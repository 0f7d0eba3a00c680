/*
 * Holds the one table of record types and the two operations built on it: finding a type by its
 * box name and registering an adapter for each type with a store. entry() turns a record class and
 * its adapter into a plain RecordTypeInfo, whose functions hide the template types, so callers can
 * loop over unlike records in the same way. The table is built at first use and not changed
 * afterwards. A new record type needs its line here to be registered or found.
 */
#include "models/record_types.h"

#include "models/change_queue_records.h"
#include "models/document_records.h"
#include "models/kitchen_records.h"
#include "models/location_records.h"
#include "models/organisation_records.h"
#include "models/payment_records.h"
#include "models/people_records.h"
#include "models/product_record.h"
#include "models/sale_records.h"
#include "models/stock_records.h"
#include "models/table_records.h"

namespace {

// R decides which typed box is opened and A which adapter is made. Nothing checks that the two
// belong together or that the id and names fit them, so each line of the table must pair them
// correctly.
template <class R, class A>
RecordTypeInfo entry(int typeId, const char *className, const char *boxName)
{
    // The lambdas below copy this string, because they live on in the table long after this call
    // has returned; a captured reference would dangle.
    const QString box = QString::fromUtf8(boxName);
    // Nothing is opened or created here: each function acts only when called, and makeAdapter
    // builds a fresh adapter every time. The first opener keeps only the status of the opened box,
    // as the box's type differs from entry to entry.
    return RecordTypeInfo{typeId,
                          QString::fromLatin1(className),
                          box,
                          [] { return std::shared_ptr<const TypeAdapter>(std::make_shared<const A>()); },
                          [box](RecordStore &store) { return store.openBox<R>(box).status(); },
                          [box](RecordStore &store, std::function<void(const StoreStatus &)> failed) {
        // The callback arrived by value and is not used again here, so it is moved on rather than
        // copied.
        return store.openBoxLater<R>(box, std::move(failed));
                          }};
}

} // namespace

namespace RecordTypes {

// The ids and box names repeat the typeId and boxName constants of the record classes. They must
// stay equal, since each adapter takes its id from the class, not from this table. Ids run from 0
// to 39 with 6 left out, so an id is not a position in the list: AllUpdate has id 7 but sits at
// index 6.
const QList<RecordTypeInfo> &all()
{
    static const QList<RecordTypeInfo> types = {
        entry<AllProduct, AllProductAdapter>(0, "AllProduct", "prodcts"),
        entry<AllStock, AllStockAdapter>(1, "AllStock", "stocks"),
        entry<AllUser, AllUserAdapter>(2, "AllUser", "ussers"),
        entry<AllVente, AllVenteAdapter>(3, "AllVente", "allsventes"),
        entry<AllItem, AllItemAdapter>(4, "AllItem", "items"),
        entry<AllReglement, AllReglementAdapter>(5, "AllReglement", "reglments"),
        entry<AllUpdate, AllUpdateAdapter>(7, "AllUpdate", "updates"),
        entry<AllIndate, AllIndateAdapter>(8, "AllIndate", "indates"),
        entry<AllConfig, AllConfigAdapter>(9, "AllConfig", "configs"),
        entry<AllInventory, AllInventoryAdapter>(10, "AllInventory", "inventors"),
        entry<AllAbime, AllAbimeAdapter>(11, "AllAbime", "abimes"),
        entry<AllTabale, AllTabaleAdapter>(12, "AllTabale", "tabales"),
        entry<AllVentab, AllVentabAdapter>(13, "AllVentab", "ventabs"),
        entry<AllLast, AllLastAdapter>(14, "AllLast", "lasts"),
        entry<AllNotification, AllNotificationAdapter>(15, "AllNotification", "notifications"),
        entry<StockMovement, StockMovementAdapter>(16, "StockMovement", "stock_movements"),
        entry<StockAlert, StockAlertAdapter>(17, "StockAlert", "stock_alerts"),
        entry<Location, LocationAdapter>(18, "Location", "locations"),
        entry<ProductLocationStock, ProductLocationStockAdapter>(19, "ProductLocationStock", "product_location_stocks"),
        entry<AllCaisse, AllCaisseAdapter>(20, "AllCaisse", "caisses"),
        entry<AllTroc, AllTrocAdapter>(21, "AllTroc", "trocs"),
        entry<AllFacture, AllFactureAdapter>(22, "AllFacture", "factures"),
        entry<AllItemFacture, AllItemFactureAdapter>(23, "AllItemFacture", "item_factures"),
        entry<AllRetour, AllRetourAdapter>(24, "AllRetour", "retours"),
        entry<AllRetourItem, AllRetourItemAdapter>(25, "AllRetourItem", "retour_items"),
        entry<AllConvention, AllConventionAdapter>(26, "AllConvention", "conventions"),
        entry<AllDevice, AllDeviceAdapter>(27, "AllDevice", "devices"),
        entry<GroupInventaire, GroupInventaireAdapter>(28, "GroupInventaire", "group_inventaires"),
        entry<AllRendezVous, AllRendezVousAdapter>(29, "AllRendezVous", "rendez_vous"),
        entry<DepenseCategory, DepenseCategoryAdapter>(30, "DepenseCategory", "depense_categories"),
        entry<UserDroits, UserDroitsAdapter>(31, "UserDroits", "user_droits"),
        entry<AllPaiementDetteFournisseur, AllPaiementDetteFournisseurAdapter>(32, "AllPaiementDetteFournisseur", "paiement_dette_fournisseurs"),
        entry<VersementRecette, VersementRecetteAdapter>(33, "VersementRecette", "versement_recettes"),
        entry<PointDeVente, PointDeVenteAdapter>(34, "PointDeVente", "points_de_vente"),
        entry<Laboratoire, LaboratoireAdapter>(35, "Laboratoire", "laboratoires"),
        entry<Requisition, RequisitionAdapter>(36, "Requisition", "requisitions"),
        entry<ProductionCuisine, ProductionCuisineAdapter>(37, "ProductionCuisine", "production_cuisine"),
        entry<CommandeCuisine, CommandeCuisineAdapter>(38, "CommandeCuisine", "commandes_cuisine"),
        entry<VersementBanque, VersementBanqueAdapter>(39, "VersementBanque", "versement_banques")
    };
    return types;
}

// Compares the whole name, case included, so "ussers" finds AllUser while "users" gives null. The
// pointer leads into the static table: it stays valid for the life of the program, and the caller
// must not delete it.
const RecordTypeInfo *forBox(const QString &boxName)
{
    for (const RecordTypeInfo &info : all()) {
        if (info.boxName == boxName)
            return &info;
    }
    return nullptr;
}

// Goes through the table in order and stops at the first failure, returning that status. Adapters
// registered before it are not taken back: if the third entry fails, the first two remain with the
// store and the rest are not tried.
StoreStatus registerAdapters(RecordStore &store)
{
    for (const RecordTypeInfo &info : all()) {
        if (StoreStatus status = store.registerAdapter(info.makeAdapter()); !status)
            return status;
    }
    // Reached only when each registration succeeded; the default status stands for success.
    return {};
}

} // namespace RecordTypes
