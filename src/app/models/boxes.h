#pragma once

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
#include "models/store/box.h"
#include "models/table_records.h"
#include "platform/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

// The one way into the typed boxes of the record store: one accessor per box,
// the sales queries by period, two look-ups, the bulk clears, the record
// counts and the date reader. Static only; it never opens a box (start-up
// does) and holds no state.
class Boxes
{
public:
    Boxes() = delete;

    // Each yields the open box; a first failure is logged and the box looked
    // up again, a second failure goes to the caller.
    static StoreResult<TypedBox<AllProduct>> getProducts();
    static StoreResult<TypedBox<AllStock>> getStocks();
    static StoreResult<TypedBox<AllUser>> getUsers();
    static StoreResult<TypedBox<AllVente>> getVentes();
    static StoreResult<TypedBox<AllItem>> getItems();
    static StoreResult<TypedBox<AllReglement>> getReglements();
    static StoreResult<TypedBox<AllUpdate>> getUpdates();
    static StoreResult<TypedBox<AllIndate>> getIndates();
    static StoreResult<TypedBox<AllConfig>> getConfigs();
    static StoreResult<TypedBox<AllInventory>> getInventors();
    static StoreResult<TypedBox<AllAbime>> getAbimes();
    static StoreResult<TypedBox<AllTabale>> getTabales();
    static StoreResult<TypedBox<AllVentab>> getVentabs();
    static StoreResult<TypedBox<AllLast>> getLasts();
    static StoreResult<TypedBox<AllNotification>> getNotifications();
    static StoreResult<TypedBox<StockMovement>> getStockMovements();
    static StoreResult<TypedBox<StockAlert>> getStockAlerts();
    static StoreResult<TypedBox<Location>> getLocations();
    static StoreResult<TypedBox<ProductLocationStock>> getProductLocationStocks();
    static StoreResult<TypedBox<AllCaisse>> getCaisses();
    static StoreResult<TypedBox<AllTroc>> getTrocs();
    static StoreResult<TypedBox<AllFacture>> getFactures();
    static StoreResult<TypedBox<AllItemFacture>> getItemFactures();
    static StoreResult<TypedBox<AllRetour>> getRetours();
    static StoreResult<TypedBox<AllRetourItem>> getRetourItems();
    static StoreResult<TypedBox<AllConvention>> getConventions();
    static StoreResult<TypedBox<AllDevice>> getDevices();
    static StoreResult<TypedBox<GroupInventaire>> getGroupInventaires();
    static StoreResult<TypedBox<AllRendezVous>> getRendezVous();
    static StoreResult<TypedBox<DepenseCategory>> getDepenseCategories();
    static StoreResult<TypedBox<UserDroits>> getUserDroits();
    static StoreResult<TypedBox<AllPaiementDetteFournisseur>> getPaiementDetteFournisseurs();
    static StoreResult<TypedBox<VersementRecette>> getVersementRecettes();
    static StoreResult<TypedBox<PointDeVente>> getPointDeVentes();
    static StoreResult<TypedBox<Laboratoire>> getLaboratoires();
    static StoreResult<TypedBox<Requisition>> getRequisitions();
    static StoreResult<TypedBox<ProductionCuisine>> getProductionCuisine();
    static StoreResult<TypedBox<CommandeCuisine>> getCommandesCuisine();
    static StoreResult<TypedBox<VersementBanque>> getVersementBanques();

    // One entry per sale of "allsventes", in key order: {"montant": amount}
    // for a sale of that type in the period, {"montant": "0"} otherwise. The
    // amount is the sale's, read leniently and given as a plain number text;
    // an unreadable one is logged and counts "0".
    static StoreResult<QList<QVariantMap>> getTodays(int type);
    static StoreResult<QList<QVariantMap>> getYesterDay(int type);
    // From Monday 00:00 of this week on, with no upper bound.
    static StoreResult<QList<QVariantMap>> getweek(int type);
    static StoreResult<QList<QVariantMap>> getMonth(int type);
    static StoreResult<QList<QVariantMap>> getYear(int type);
    // Today's sales of any type.
    static StoreResult<QList<QVariantMap>> getALLTodays();

    // The expenses (type "3") of this month: {"vid", "date", "montant",
    // "motif", "type"}, only the matching sales.
    static StoreResult<QList<QVariantMap>> getDepenseMois();

    // Credit per customer, one map per user record, the last user first:
    // {"uid", "nom", "key", "total", "telephone"}, or {"nom", "key", "total"}
    // all null when the user's credit sales sum to 0. Amounts are read
    // leniently; an unreadable one counts 0 and is logged.
    static StoreResult<QList<QVariantMap>> getCreditbyUser();

    // One entry per stock record in key order: the record when its
    // productkey is `productId`, nullptr ("empty") otherwise.
    static StoreResult<QList<std::shared_ptr<AllStock>>> getStock(const QString &productId);

    // Empty every typed box (shop change); a failing box is logged and the
    // next one follows. "Providers" is left alone.
    static void clearAllBusinessData();
    // Empty the boxes of transactions (going live), then "Providers" when open.
    // Every box is reached before any is emptied: when one cannot be,
    // nothing is removed. A clear that fails once started does not stop the
    // others; the result names the first box that failed.
    struct ClearResult {
        bool ok = true;
        bool removedAnything = false; // false: the boxes are as they were
        QString box;                  // the first box that failed
        QString error;
    };
    [[nodiscard]] static ClearResult clearTransactionalBusinessData();
    // {"products": n, "sales": n, ...} in a fixed order; a box that cannot be
    // reached counts 0, "contacts" is 0 while "Providers" is not open.
    // "pendingSync" is the queue of unsent changes ("updates").
    static Json transactionalDataCounts();

    // The one period test of the figures: 0 today, 1 yesterday, 2 from
    // Monday 00:00 of this week on (no upper bound), 3 this month, 4 this
    // year; any other period holds nothing.
    static bool isInPeriod(int period, const QDateTime &when, const QDateTime &now);

private:
    enum class Period { Today, Yesterday, Week, Month, Year };
    static StoreResult<QList<QVariantMap>> salesOfPeriod(Period period, std::optional<int> type,
                                                         const QString &queryName);
};
