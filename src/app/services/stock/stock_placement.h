#pragma once

#include <QList>
#include <QString>

// Where a product's stock is: the one rule behind every screen that shows a
// product's stock or a location's figure, and behind every road that moves
// units.
//
// A product's stock is the figure StockService derives (its starting
// quantity or latest count, plus its stock entries and sound returns, less
// its sold lines). Part of it is placed: what its records of
// "product_location_stocks" hold, summed per location (a record below zero,
// left by two devices that took the same units, counts below zero). The
// rest is left to place: the stock less what is placed. The counter sells
// the units left to place from the default location, and the dispatch
// places them.
//
// A road that takes units away takes them where they are: first the
// location it sells from (the default location when it names none), then
// what is left to place, then the other locations, the fullest first; a
// road that knows no location (a stock-out, a count, a line given back
// elsewhere) takes what is left to place first, then the default location,
// then the others. A road that gives units back puts them where they left
// from, or leaves them to place. So no location holds a unit the shop does
// not have, and what is left to place never falls below zero but after two
// devices took the same units before hearing of each other.
namespace StockPlacement {

inline constexpr double epsilon = 1e-9;

// What one location holds of the product (its records together).
struct Held {
    QString locationId;
    double quantity = 0;
};

struct Of {
    double stock = 0;
    QList<Held> held; // by location, in the order of their first record

    double placed() const;
    // Below zero only when locations hold more than the stock (two devices
    // placed or sold the same units).
    double toPlace() const { return stock - placed(); }
    // What the location holds (0 when nothing, below 0 after a merge).
    double at(const QString &locationId) const;
    // Counts one record's quantity at its location (an unreadable one counts nothing).
    void add(const QString &locationId, double quantity);
};

// Units taken from one place: a location, or (empty id) what is left to place.
struct Share {
    QString locationId;
    double quantity = 0;
};

enum class Order {
    From,        // the location named first, then what is left to place, then the others
    ToPlaceFirst // what is left to place, then the location named, then the others
};

// Where `quantity` units leave from, by the rule above; `named` may be empty.
// Only what a place holds above zero is taken; what none holds is in no share
// (the stock runs short).
QList<Share> shares(const Of &of, double quantity, const QString &named, Order order);

// What one location offers to a sale from it: what it holds, with what is
// left to place when it is the default location.
double availableAt(const Of &of, const QString &locationId, bool isDefault);
// What the rest of the shop holds besides that location (the other
// locations, and what is left to place when it is not the default one).
double elsewhere(const Of &of, const QString &locationId, bool isDefault);

} // namespace StockPlacement
