#pragma once

#include "models/record_base.h"

#include <QString>
#include <optional>

// The stock history of the catalogue.

// Movement types in their index order; the value text is the member's name.
enum class StockMovementType {
    VENTE,
    ACHAT,
    INVENTAIRE,
    AJUSTEMENT,
    RETOUR_CLIENT,
    RETOUR_FOURNISSEUR,
    ANNULATION_VENTE,
    ANNULATION_ACHAT,
    TRANSFERT_INTERNE,
};

namespace StockMovementTypeExtension {
QString value(StockMovementType type);
// Exact comparison (no trimming, same case); AJUSTEMENT when nothing matches.
StockMovementType fromString(const QString &text);
// The label of the stock history ("Vente", "Transfert interne", ...).
QString label(StockMovementType type);
} // namespace StockMovementTypeExtension

// A stock entry: a purchase (quantity in) or a stock-out (quantity out).
class AllStock : public Record
{
public:
    static constexpr int typeId = 1;
    static constexpr const char *boxName = "stocks";

    std::optional<QString> sid;                          // 0, required
    std::optional<QString> productkey;                   // 1, required
    std::optional<QString> achat;                        // 2, required
    std::optional<QString> quant;                        // 3, required
    std::optional<QString> provider;                     // 4, required
    std::optional<QString> date;                         // 5, required
    std::optional<QString> auteur;                       // 6, required
    std::optional<QString> vente;                        // 7, required
    std::optional<QString> expiration;                   // 8, may be absent
};

class AllStockAdapter : public TableAdapter<AllStock>
{
public:
    AllStockAdapter();
};

// One counted product of an inventory.
class AllInventory : public Record
{
public:
    static constexpr int typeId = 10;
    static constexpr const char *boxName = "inventors";

    std::optional<QString> invid;                        // 0, required
    std::optional<QString> productId;                    // 1, required
    std::optional<QString> qtt;                          // 2, required
    std::optional<QString> qtr;                          // 3, required
    std::optional<QString> qte;                          // 4, required
    std::optional<QString> ecr;                          // 5, required
    std::optional<QString> date;                         // 6, required
    std::optional<QString> auteur;                       // 7, required
    std::optional<QString> groupe;                       // 8, may be absent
};

class AllInventoryAdapter : public TableAdapter<AllInventory>
{
public:
    AllInventoryAdapter();
};

// A damaged-goods report, received from the server only.
class AllAbime : public Record
{
public:
    static constexpr int typeId = 11;
    static constexpr const char *boxName = "abimes";

    std::optional<QString> aid;                          // 0, required
    std::optional<QString> productId;                    // 1, required
    std::optional<QString> qtt;                          // 2, required
    std::optional<QString> details;                      // 3, required
    std::optional<QString> date;                         // 4, required
    std::optional<QString> auteur;                       // 5, required
};

class AllAbimeAdapter : public TableAdapter<AllAbime>
{
public:
    AllAbimeAdapter();
};

// One movement of a product's stock, with the stock before and after.
class StockMovement : public Record
{
public:
    static constexpr int typeId = 16;
    static constexpr const char *boxName = "stock_movements";

    std::optional<QString> movementId;                   // 0, required
    std::optional<QString> productId;                    // 1, required
    std::optional<QString> typeString;                   // 2, required
    std::optional<double> quantity;                      // 3, required
    std::optional<double> stockBefore;                   // 4, required
    std::optional<double> stockAfter;                    // 5, required
    std::optional<QString> date;                         // 6, required
    std::optional<QString> auteur;                       // 7, required
    std::optional<QString> reason;                       // 8, may be absent
    std::optional<QString> referenceId;                  // 9, may be absent
    std::optional<double> unitPrice;                     // 10, may be absent
    std::optional<double> totalValue;                    // 11, may be absent
    std::optional<QString> notes;                        // 12, may be absent
    std::optional<QString> fromLocationId;               // 13, may be absent
    std::optional<QString> toLocationId;                 // 14, may be absent

    StockMovementType type() const { return StockMovementTypeExtension::fromString(typeString.value_or(QString())); }
    void setType(StockMovementType type) { typeString = StockMovementTypeExtension::value(type); }
};

class StockMovementAdapter : public TableAdapter<StockMovement>
{
public:
    StockMovementAdapter();
};

// The alert settings of one product.
class StockAlert : public Record
{
public:
    static constexpr int typeId = 17;
    static constexpr const char *boxName = "stock_alerts";

    std::optional<QString> productId;                    // 0, required
    std::optional<qint64> minStock;                      // 1, required
    std::optional<qint64> maxStock;                      // 2, required
    bool alertEnabled = true;                            // 3, required on read
    bool blockSalesWhenLow = false;                      // 4, required on read
    std::optional<QString> lastAlertDate;                // 5, may be absent
    qint64 alertCount = 0;                               // 6, required on read
};

class StockAlertAdapter : public TableAdapter<StockAlert>
{
public:
    StockAlertAdapter();
};

// An inventory group: one counting campaign.
class GroupInventaire : public Record
{
public:
    static constexpr int typeId = 28;
    static constexpr const char *boxName = "group_inventaires";

    std::optional<QString> groupId;                      // 0, required
    std::optional<QString> date;                         // 1, required
    std::optional<QString> auteur;                       // 2, may be absent
    std::optional<QString> shopId;                       // 3, may be absent
    std::optional<QString> description;                  // 4, may be absent
    std::optional<QString> dateCreation;                 // 5, may be absent
};

class GroupInventaireAdapter : public TableAdapter<GroupInventaire>
{
public:
    GroupInventaireAdapter();
};
