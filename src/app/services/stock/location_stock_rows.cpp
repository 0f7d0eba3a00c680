/*
 * Turns stock records, locations and stock movements into JSON rows, and wraps stock records and
 * movements into queueable changes. An optional member that is unset still gets its key, with null
 * as value, so a row has the same keys whatever the record holds. The functions keep no state and
 * write nothing themselves; the caller queues what they return.
 */
#include "services/stock/location_stock_rows.h"

#include "models/business_id.h"

namespace LocationStockRows {

namespace {
// Keeps unset apart from empty: no value gives null, an empty string stays a string.
Json text(const std::optional<QString> &value)
{
    return value ? Json(JsonText::toStd(*value)) : Json(nullptr);
}
} // namespace

Json row(const ProductLocationStock &r, double quantityChange)
{
    Json out = Json::object();
    out["stockId"] = text(r.stockId);
    out["productId"] = text(r.productId);
    out["locationId"] = text(r.locationId);
    // The figure after the change, null when unknown. Taking 3 units out of 10 is passed as
    // quantity 7 with quantityChange -3; nothing here checks that the two agree.
    out["quantity"] = r.quantity ? Json(*r.quantity) : Json(nullptr);
    out["lastUpdated"] = text(r.lastUpdated);
    out["notes"] = text(r.notes);
    out[changeKey] = quantityChange;
    return out;
}

Json locationRow(const Location &l)
{
    Json row = Json::object();
    row["locationId"] = text(l.locationId);
    row["name"] = text(l.name);
    row["type"] = text(l.type);
    row["address"] = text(l.address);
    row["description"] = text(l.description);
    row["managerName"] = text(l.managerName);
    row["phone"] = text(l.phone);
    row["email"] = text(l.email);
    row["isActive"] = l.isActive ? Json(*l.isActive) : Json(nullptr);
    row["createdAt"] = text(l.createdAt);
    row["updatedAt"] = text(l.updatedAt);
    return row;
}

// Each call draws a fresh upid, so building the change twice for one action gives two distinct
// changes. Build it once and reuse it.
RecordChange change(const QString &action, const ProductLocationStock &record, double quantityChange,
                    const QString &auteur)
{
    RecordChange out;
    out.upid = BusinessId::nextText();
    out.table = QStringLiteral("product_location_stock");
    out.action = action;
    out.keyp = record.stockId.value_or(QString());
    out.auteur = auteur;
    out.data = Json::array({row(record, quantityChange)});
    return out;
}

Json movementRow(const StockMovement &m)
{
    // A set 0 stays 0; just an unset number becomes null.
    auto real = [](const std::optional<double> &value) { return value ? Json(*value) : Json(nullptr); };
    Json row = Json::object();
    row["movementId"] = text(m.movementId);
    row["productId"] = text(m.productId);
    row["type"] = text(m.typeString);
    row["quantity"] = real(m.quantity);
    row["stockBefore"] = real(m.stockBefore);
    row["stockAfter"] = real(m.stockAfter);
    row["date"] = text(m.date);
    row["auteur"] = text(m.auteur);
    row["reason"] = text(m.reason);
    row["referenceId"] = text(m.referenceId);
    row["unitPrice"] = real(m.unitPrice);
    row["totalValue"] = real(m.totalValue);
    row["notes"] = text(m.notes);
    row["fromLocationId"] = text(m.fromLocationId);
    row["toLocationId"] = text(m.toLocationId);
    return row;
}

RecordChange movementChange(const StockMovement &m, const QString &upid)
{
    const Json row = movementRow(m);
    RecordChange out;
    out.upid = upid;
    // Must follow the assignment above: a upid the caller passed is kept, and an empty one is
    // replaced here.
    out.ensureUpid();
    out.table = QStringLiteral("stock_movement");
    out.action = QStringLiteral("create");
    out.keyp = m.movementId.value_or(QString());
    out.auteur = m.auteur.value_or(QString());
    out.data = Json::array({row});
    return out;
}

} // namespace LocationStockRows
