#pragma once

#include "models/boxes.h"
#include "services/stock/stock_service.h"

#include <QMap>
#include <QString>
#include <ostream>

// A product's stock as the catalogue shows it, what two of its locations
// hold (their records together) and what is left to place, read from the
// boxes: the figures the stock tests reckon by hand.
struct PlacedFigures {
    double stock = 0;
    double first = 0;
    double second = 0;
    double toPlace = 0;
    bool operator==(const PlacedFigures &) const = default;

    // Every location's records of the product, summed per location.
    static QMap<QString, double> heldOf(const QString &pid)
    {
        QMap<QString, double> held;
        for (const auto &r : Boxes::getProductLocationStocks().value().values())
            if (r->productId == pid)
                held[r->locationId.value_or(QString())] += r->quantity.value_or(0.0);
        return held;
    }
    static PlacedFigures of(const QString &pid, const QString &first, const QString &second)
    {
        StockService::instance().invalidateAll();
        const double stock = StockService::instance().getCurrentStock(pid);
        const QMap<QString, double> held = heldOf(pid);
        double placed = 0;
        for (const double q : held)
            placed += q;
        return {stock, held.value(first), held.value(second), stock - placed};
    }
};

inline std::ostream &operator<<(std::ostream &out, const PlacedFigures &f)
{
    return out << "stock " << f.stock << ", premier emplacement " << f.first << ", second " << f.second << ", à placer "
               << f.toPlace;
}
