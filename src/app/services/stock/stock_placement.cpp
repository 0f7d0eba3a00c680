/*
 * Splits a product's stock between the locations that hold it and the part left to place. The
 * caller sets the stock and feeds each record through add(), which merges records of one location.
 * The share and availability functions then only read that value, so the caller must write the
 * resulting moves itself.
 */
#include "services/stock/stock_placement.h"

#include <algorithm>
#include <cmath>

namespace StockPlacement {

double Of::placed() const
{
    double sum = 0;
    for (const Held &h : held)
        sum += h.quantity;
    return sum;
}

double Of::at(const QString &locationId) const
{
    for (const Held &h : held) {
        if (h.locationId == locationId)
            return h.quantity;
    }
    return 0;
}

void Of::add(const QString &locationId, double quantity)
{
    // One NaN here would make placed() and toPlace() NaN, and the units left to place could no
    // longer be taken.
    if (!std::isfinite(quantity))
        return;
    for (Held &h : held) {
        if (h.locationId == locationId) {
            h.quantity += quantity;
            return;
        }
    }
    held.append({locationId, quantity});
}

// Example with Order::From, 5 units, A named: A holds 2, 1 is left to place, B holds 4. The shares
// are A 2, empty id 1, B 2.
QList<Share> shares(const Of &of, double quantity, const QString &named, Order order)
{
    QList<Share> out;
    if (!std::isfinite(quantity) || !(quantity > epsilon))
        return out;
    double left = quantity;
    auto take = [&](const QString &locationId, double available) {
        if (!(left > epsilon) || !(available > epsilon))
            return;
        const double share = std::min(left, available);
        left -= share;
        out.append({locationId, share});
    };
    auto fromNamed = [&] {
        if (!named.isEmpty())
            take(named, of.at(named));
    };
    auto fromToPlace = [&] { take(QString(), of.toPlace()); };
    if (order == Order::From) {
        fromNamed();
        fromToPlace();
    } else {
        fromToPlace();
        fromNamed();
    }
    // The other locations, the fullest first (equal ones in their order).
    QList<Held> others;
    for (const Held &h : of.held) {
        if (h.locationId != named)
            others.append(h);
    }
    std::stable_sort(others.begin(), others.end(),
                     [](const Held &a, const Held &b) { return a.quantity > b.quantity; });
    for (const Held &h : others)
        take(h.locationId, h.quantity);
    return out;
}

double availableAt(const Of &of, const QString &locationId, bool isDefault)
{
    // Each part is floored at zero separately: -2 held and 5 to place offer 5, not 3.
    return std::max(0.0, of.at(locationId)) + (isDefault ? std::max(0.0, of.toPlace()) : 0.0);
}

double elsewhere(const Of &of, const QString &locationId, bool isDefault)
{
    double sum = isDefault ? 0.0 : std::max(0.0, of.toPlace());
    for (const Held &h : of.held) {
        if (h.locationId != locationId)
            sum += std::max(0.0, h.quantity);
    }
    return sum;
}

} // namespace StockPlacement
