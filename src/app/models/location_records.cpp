/*
 * Maps stock locations and their stock quantities to numbered table entries, and translates
 * LocationType to and from text. The three LocationTypeExtension functions share one constant
 * table: value() and label() index it by the enumerator, while fromString() searches it by stored
 * text.
 */
#include "models/location_records.h"

LocationAdapter::LocationAdapter()
    : TableAdapter(Location::typeId, {
          {0, &Location::locationId, FieldKind::Text},
          {1, &Location::name, FieldKind::Text},
          {2, &Location::type, FieldKind::Text},
          {3, &Location::address, FieldKind::OptionalText},
          {4, &Location::description, FieldKind::OptionalText},
          {5, &Location::isActive, FieldKind::Boolean},
          {6, &Location::createdAt, FieldKind::Text},
          {7, &Location::updatedAt, FieldKind::Text},
          {8, &Location::managerName, FieldKind::OptionalText},
          {9, &Location::phone, FieldKind::OptionalText},
          {10, &Location::email, FieldKind::OptionalText}
      })
{
}

ProductLocationStockAdapter::ProductLocationStockAdapter()
    : TableAdapter(ProductLocationStock::typeId, {
          {0, &ProductLocationStock::stockId, FieldKind::Text},
          {1, &ProductLocationStock::productId, FieldKind::Text},
          {2, &ProductLocationStock::locationId, FieldKind::Text},
          {3, &ProductLocationStock::quantity, FieldKind::Real},
          {4, &ProductLocationStock::lastUpdated, FieldKind::Text},
          {5, &ProductLocationStock::notes, FieldKind::OptionalText}
      })
{
}

namespace {

// One row per kind: value is the stored, plain ASCII text that fromString() matches, label the
// accented text for display.
struct LocationTypeName {
    LocationType type;
    const char *value;
    const char *label;
};

// Rows must stay in the order of the LocationType enumerators, because value() and label() use
// int(type) as the index. DEPOT is enumerator 6, so its row must be the seventh; a new kind needs
// its row at the same position as in the enum.
const LocationTypeName locationTypes[] = {
    {LocationType::REVENDEUR, "REVENDEUR", "Revendeur"},
    {LocationType::FOURNISSEUR, "FOURNISSEUR", "Fournisseur"},
    {LocationType::ENTREPOT, "ENTREPOT", "Entrepôt"},
    {LocationType::MAGASIN, "MAGASIN", "Magasin"},
    {LocationType::SHOWROOM, "SHOWROOM", "Showroom"},
    {LocationType::BOUTIQUE, "BOUTIQUE", "Boutique"},
    {LocationType::DEPOT, "DEPOT", "Dépôt"},
    {LocationType::AUTRE, "AUTRE", "Autre"},
};

} // namespace

namespace LocationTypeExtension {

QString value(LocationType type)
{
    return QString::fromLatin1(locationTypes[int(type)].value);
}

// Reverses value() for each row of the table. Labels are not accepted: "MAGASIN" gives MAGASIN,
// but "Magasin" differs in case and falls through to AUTRE.
LocationType fromString(const QString &text)
{
    for (const auto &entry : locationTypes) {
        if (text == QLatin1String(entry.value))
            return entry.type;
    }
    return LocationType::AUTRE;
}

QString label(LocationType type)
{
    // The labels hold UTF-8 bytes, so reading them as Latin-1, as value() does for its ASCII text,
    // would garble "Entrepôt" and "Dépôt".
    return QString::fromUtf8(locationTypes[int(type)].label);
}

} // namespace LocationTypeExtension
