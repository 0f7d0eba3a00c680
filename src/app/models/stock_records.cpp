/*
 * Lays out the stock record classes for storage and translates movement types between enum member,
 * stored text and label. The adapters only pass their field tables to TableAdapter. The three
 * conversions share one table: two index it by the member's number, the third searches it by text.
 * StockMovement::setType() and type() go through them, so a movement keeps the text and never the
 * number.
 */
#include "models/stock_records.h"

// Amounts and quantities are texts here, unlike those of StockMovement, so code that fills both
// has to convert.
AllStockAdapter::AllStockAdapter()
    : TableAdapter(AllStock::typeId, {
          {0, &AllStock::sid, FieldKind::Text},
          {1, &AllStock::productkey, FieldKind::Text},
          {2, &AllStock::achat, FieldKind::Text},
          {3, &AllStock::quant, FieldKind::Text},
          {4, &AllStock::provider, FieldKind::Text},
          {5, &AllStock::date, FieldKind::Text},
          {6, &AllStock::auteur, FieldKind::Text},
          {7, &AllStock::vente, FieldKind::Text},
          {8, &AllStock::expiration, FieldKind::OptionalText}
      })
{
}

AllInventoryAdapter::AllInventoryAdapter()
    : TableAdapter(AllInventory::typeId, {
          {0, &AllInventory::invid, FieldKind::Text},
          {1, &AllInventory::productId, FieldKind::Text},
          {2, &AllInventory::qtt, FieldKind::Text},
          {3, &AllInventory::qtr, FieldKind::Text},
          {4, &AllInventory::qte, FieldKind::Text},
          {5, &AllInventory::ecr, FieldKind::Text},
          {6, &AllInventory::date, FieldKind::Text},
          {7, &AllInventory::auteur, FieldKind::Text},
          {8, &AllInventory::groupe, FieldKind::OptionalText}
      })
{
}

AllAbimeAdapter::AllAbimeAdapter()
    : TableAdapter(AllAbime::typeId, {
          {0, &AllAbime::aid, FieldKind::Text},
          {1, &AllAbime::productId, FieldKind::Text},
          {2, &AllAbime::qtt, FieldKind::Text},
          {3, &AllAbime::details, FieldKind::Text},
          {4, &AllAbime::date, FieldKind::Text},
          {5, &AllAbime::auteur, FieldKind::Text}
      })
{
}

// Each kind follows its member's C++ type: Real and OptionalReal both sit on optional doubles and
// differ in whether the field may be absent. Row 2 keeps the raw text, so a type name the table
// lacks stays in the record although type() reads it as AJUSTEMENT.
StockMovementAdapter::StockMovementAdapter()
    : TableAdapter(StockMovement::typeId, {
          {0, &StockMovement::movementId, FieldKind::Text},
          {1, &StockMovement::productId, FieldKind::Text},
          {2, &StockMovement::typeString, FieldKind::Text},
          {3, &StockMovement::quantity, FieldKind::Real},
          {4, &StockMovement::stockBefore, FieldKind::Real},
          {5, &StockMovement::stockAfter, FieldKind::Real},
          {6, &StockMovement::date, FieldKind::Text},
          {7, &StockMovement::auteur, FieldKind::Text},
          {8, &StockMovement::reason, FieldKind::OptionalText},
          {9, &StockMovement::referenceId, FieldKind::OptionalText},
          {10, &StockMovement::unitPrice, FieldKind::OptionalReal},
          {11, &StockMovement::totalValue, FieldKind::OptionalReal},
          {12, &StockMovement::notes, FieldKind::OptionalText},
          {13, &StockMovement::fromLocationId, FieldKind::OptionalText},
          {14, &StockMovement::toLocationId, FieldKind::OptionalText}
      })
{
}

// Keyed by the product: there is no id of its own. An optional field may stand before a required
// one, as rows 5 and 6 show.
StockAlertAdapter::StockAlertAdapter()
    : TableAdapter(StockAlert::typeId, {
          {0, &StockAlert::productId, FieldKind::Text},
          {1, &StockAlert::minStock, FieldKind::Integer},
          {2, &StockAlert::maxStock, FieldKind::Integer},
          {3, &StockAlert::alertEnabled, FieldKind::Boolean},
          {4, &StockAlert::blockSalesWhenLow, FieldKind::Boolean},
          {5, &StockAlert::lastAlertDate, FieldKind::OptionalText},
          {6, &StockAlert::alertCount, FieldKind::Integer}
      })
{
}

GroupInventaireAdapter::GroupInventaireAdapter()
    : TableAdapter(GroupInventaire::typeId, {
          {0, &GroupInventaire::groupId, FieldKind::Text},
          {1, &GroupInventaire::date, FieldKind::Text},
          {2, &GroupInventaire::auteur, FieldKind::OptionalText},
          {3, &GroupInventaire::shopId, FieldKind::OptionalText},
          {4, &GroupInventaire::description, FieldKind::OptionalText},
          {5, &GroupInventaire::dateCreation, FieldKind::OptionalText}
      })
{
}

namespace {

// One movement type: value is what records store, so changing it makes movements already saved
// read as AJUSTEMENT; label is display text and can change freely.
struct MovementTypeName {
    StockMovementType type;
    const char *value;
    const char *label;
};

// Rows must stay in the enum's order, with one for each member, because value() and label() index
// by number: TRANSFERT_INTERNE is 8 and takes the ninth row. With the first two rows swapped,
// setType(VENTE) would store "ACHAT", and type() would then read ACHAT.
const MovementTypeName movementTypes[] = {
    {StockMovementType::VENTE, "VENTE", "Vente"},
    {StockMovementType::ACHAT, "ACHAT", "Achat"},
    {StockMovementType::INVENTAIRE, "INVENTAIRE", "Inventaire"},
    {StockMovementType::AJUSTEMENT, "AJUSTEMENT", "Ajustement"},
    {StockMovementType::RETOUR_CLIENT, "RETOUR_CLIENT", "Retour client"},
    {StockMovementType::RETOUR_FOURNISSEUR, "RETOUR_FOURNISSEUR", "Retour fournisseur"},
    {StockMovementType::ANNULATION_VENTE, "ANNULATION_VENTE", "Annulation vente"},
    {StockMovementType::ANNULATION_ACHAT, "ANNULATION_ACHAT", "Annulation achat"},
    {StockMovementType::TRANSFERT_INTERNE, "TRANSFERT_INTERNE", "Transfert interne"},
};

} // namespace

namespace StockMovementTypeExtension {

QString value(StockMovementType type)
{
    // Read as Latin-1, so the stored names must stay plain ASCII; labels are read as UTF-8 and may
    // carry accents.
    return QString::fromLatin1(movementTypes[int(type)].value);
}

StockMovementType fromString(const QString &text)
{
    for (const auto &entry : movementTypes) {
        if (text == QLatin1String(entry.value))
            return entry.type;
    }
    // Reached by an unknown text, by "vente" in lower case and by the empty text type() passes for
    // a missing typeString. A caller that must tell these from a real adjustment has to compare
    // the text itself.
    return StockMovementType::AJUSTEMENT;
}

QString label(StockMovementType type)
{
    return QString::fromUtf8(movementTypes[int(type)].label);
}

} // namespace StockMovementTypeExtension
