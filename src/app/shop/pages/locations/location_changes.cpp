#include "shop/pages/locations/location_changes.h"

#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "vente/location_stock.h"

namespace LocationChanges {

namespace {
Json text(const std::optional<QString> &value)
{
    return value ? Json(JsonText::toStd(*value)) : Json(nullptr);
}
Json real(const std::optional<double> &value)
{
    return value ? Json(*value) : Json(nullptr);
}
} // namespace

QString author()
{
    return Preferences::instance().getString(QStringLiteral("token")).value_or(QStringLiteral("system"));
}

Json stockRow(const ProductLocationStock &r)
{
    Json row = Json::object();
    row["stockId"] = text(r.stockId);
    row["productId"] = text(r.productId);
    row["locationId"] = text(r.locationId);
    row["quantity"] = real(r.quantity);
    row["lastUpdated"] = text(r.lastUpdated);
    row["notes"] = text(r.notes);
    return row;
}

Json movementRow(const StockMovement &m)
{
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

Json moveBackRow(const StockMovement &m)
{
    const Json full = movementRow(m);
    Json row = Json::object();
    for (const char *key : {"movementId", "productId", "type", "quantity", "stockBefore", "stockAfter", "date", "auteur",
                            "reason", "fromLocationId", "toLocationId", "notes"})
        row[key] = full[key];
    return row;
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

bool queue(const QString &table, const QString &action, const QString &keyp, const Json &row)
{
    RecordChange change;
    change.upid = BusinessId::nextText();
    change.table = table;
    change.action = action;
    change.keyp = keyp;
    change.auteur = author();
    change.data = Json::array({row});
    if (!OfflineWrite::queue(change)) {
        Log::write(QStringLiteral("❌ Modification %1 %2 non mise en attente").arg(table, keyp));
        return false;
    }
    return true;
}

RaisedStock raiseStock(const QString &productId, const QString &locationId, double quantity)
{
    RaisedStock out;
    out.record = firstStock(productId, locationId);
    out.existed = out.record != nullptr;
    if (out.existed) {
        out.record->quantity = out.record->quantity.value_or(0.0) + quantity;
        out.record->lastUpdated = LocationStock::nowIso();
        out.status = out.record->save();
        return out;
    }
    out.record = std::make_shared<ProductLocationStock>();
    out.record->stockId = BusinessId::nextText();
    out.record->productId = productId;
    out.record->locationId = locationId;
    out.record->quantity = quantity;
    out.record->lastUpdated = LocationStock::nowIso();
    auto box = Boxes::getProductLocationStocks();
    out.status = box.ok() ? box.value().put(StoreKey(*out.record->stockId), out.record) : box.status();
    return out;
}

std::shared_ptr<ProductLocationStock> firstStock(const QString &productId, const QString &locationId)
{
    const auto box = Boxes::getProductLocationStocks();
    if (!box.ok())
        return nullptr;
    for (const auto &record : box.value().values()) {
        if (record && record->productId.value_or(QString()) == productId
            && record->locationId.value_or(QString()) == locationId)
            return record;
    }
    return nullptr;
}

} // namespace LocationChanges
