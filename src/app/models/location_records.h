#pragma once

#include "models/record_base.h"

#include <QString>
#include <optional>

// Stock locations and the stock held at each.

// Kinds of location in their index order; the value text is the member's name.
enum class LocationType { REVENDEUR, FOURNISSEUR, ENTREPOT, MAGASIN, SHOWROOM, BOUTIQUE, DEPOT, AUTRE };

namespace LocationTypeExtension {
QString value(LocationType type);
// Exact comparison (no trimming, same case); AUTRE when nothing matches.
LocationType fromString(const QString &text);
// The label of the location forms ("Entrepôt", "Dépôt", ...).
QString label(LocationType type);
} // namespace LocationTypeExtension

// A stock location; stored under its locationId.
class Location : public Record
{
public:
    static constexpr int typeId = 18;
    static constexpr const char *boxName = "locations";

    std::optional<QString> locationId;                   // 0, required
    std::optional<QString> name;                         // 1, required
    std::optional<QString> type;                         // 2, required
    std::optional<QString> address;                      // 3, may be absent
    std::optional<QString> description;                  // 4, may be absent
    std::optional<bool> isActive;                        // 5, required
    std::optional<QString> createdAt;                    // 6, required
    std::optional<QString> updatedAt;                    // 7, required
    std::optional<QString> managerName;                  // 8, may be absent
    std::optional<QString> phone;                        // 9, may be absent
    std::optional<QString> email;                        // 10, may be absent
};

class LocationAdapter : public TableAdapter<Location>
{
public:
    LocationAdapter();
};

// The quantity of one product held at one location; stored under its stockId.
class ProductLocationStock : public Record
{
public:
    static constexpr int typeId = 19;
    static constexpr const char *boxName = "product_location_stocks";

    std::optional<QString> stockId;                      // 0, required
    std::optional<QString> productId;                    // 1, required
    std::optional<QString> locationId;                   // 2, required
    std::optional<double> quantity;                      // 3, required
    std::optional<QString> lastUpdated;                  // 4, required
    std::optional<QString> notes;                        // 5, may be absent
};

class ProductLocationStockAdapter : public TableAdapter<ProductLocationStock>
{
public:
    ProductLocationStockAdapter();
};
