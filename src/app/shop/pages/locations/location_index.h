#pragma once

#include "models/location_records.h"
#include "models/product_record.h"
#include "models/stock_records.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>

// The figures of the stock-location screens, taken from indexes built in
// one pass over each box when a screen loads (records by location and by
// product, products by pid), so a screen of many locations never walks the
// product box once per record.
class LocationIndex
{
public:
    // Reads the product, per-location stock and movement boxes once. A box
    // that cannot be read counts as empty.
    void load();

    // A stock figure as a count of whole units: whole part only, 0 when it
    // is not a number or is below 0.
    static qint64 wholeUnits(double stock);
    // Halves away from zero; 0 for a value that is not finite.
    static qint64 roundHalfAway(double value);

    // The first product whose pid equals the id, or nullptr.
    std::shared_ptr<AllProduct> product(const QString &pid) const { return m_productsByPid.value(pid); }
    const QList<std::shared_ptr<AllProduct>> &products() const { return m_products; }

    // Locations list figures.
    qint64 stockCount(const QString &locationId) const;
    qint64 productCount(const QString &locationId) const;

    // The movements that name the location as their source or destination.
    qint64 movementCount(const QString &locationId) const { return m_movements.value(locationId); }

    // Dispatch figures of one product. Its total is the stock the catalogue
    // shows (its quant, entries, sales, returns and counts), so that what the
    // locations hold plus what is left to place is that stock; a service
    // holds none.
    qint64 totalStock(const QString &pid) const;
    qint64 dispatched(const QString &pid) const;
    qint64 availableForDispatch(const QString &pid) const;
    bool hasProductsAvailableForDispatch() const;
    // Over the shop's products: what the locations hold, and what is left to place.
    qint64 placedTotal() const;
    qint64 toPlaceTotal() const;

    // Quantity of the first record of the product at the location, rounded; 0 when none.
    qint64 stockInLocation(const QString &pid, const QString &locationId) const;

private:
    struct AtLocation {
        double quantity = 0.0;  // shown records only
        qint64 products = 0;    // distinct products among them
    };
    // What the records say of one product; a product sits in few locations,
    // so its short lists are walked rather than hashed.
    struct OfProduct {
        double dispatched = 0.0;
        QList<std::pair<QString, double>> firstAt; // location -> first record's quantity
        QList<QString> shownAt;                    // locations counting it as a product
    };
    QList<std::shared_ptr<AllProduct>> m_products;
    QHash<QString, std::shared_ptr<AllProduct>> m_productsByPid;
    QHash<QString, double> m_stocks; // trimmed pid -> the catalogue's stock
    QHash<QString, AtLocation> m_byLocation;
    QHash<QString, OfProduct> m_byProduct;
    QHash<QString, qint64> m_movements;
};
