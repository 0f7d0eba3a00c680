#pragma once

#include "models/location_records.h"
#include "models/product_record.h"
#include "services/record_batch.h"
#include "services/stock/stock_placement.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

// Stock per product and location ("product_location_stocks").
namespace LocationStock {

// The shop's default location, the one the counter sells from unless the
// seller chose another: among the active locations, the one the shop made
// for itself (under the id every device gives it, else by its description),
// else the first made. A location added later never takes its place.
// Nothing when no location is active.
std::shared_ptr<Location> getDefaultLocation();

// The quantity of the matching records together, rounded to a whole number; 0
// when there is none or the box is not open.
qint64 getStockInLocation(const QString &productId, const QString &locationId);

// The records of one product and location, looked up without walking the
// box again for every line of a sale. Build it once per sale.
class Index
{
public:
    // False when the box is not open (logged); every change then does nothing.
    bool build();
    bool isOpen() const { return m_open; }
    std::shared_ptr<ProductLocationStock> find(const QString &productId, const QString &locationId) const;

    // Where the product's `stock` is, by the records as they stand now
    // (StockPlacement gives the rule).
    StockPlacement::Of placement(const QString &productId, double stock) const;

    // Takes each share from the location it names (a share of what is left
    // to place changes no record): the location's records are lowered by
    // it, never below 0, and no record is made for a location that holds
    // nothing. False only when the store refused a write (logged). The
    // writes are noted in `batch` when given, and each record's change
    // (with the units it lost) held there for the service.
    bool take(const AllProduct &product, const QList<StockPlacement::Share> &shares, RecordBatch *batch = nullptr);
    // Takes `quantity` away from the location only (what it holds at most).
    bool decrease(const AllProduct &product, const QString &locationId, double quantity, RecordBatch *batch = nullptr);
    // Raises the location's quantity by `quantity` (units given back by a
    // cancelled or reduced sale); a product with no record there gets one
    // holding the quantity. Same failures and batch as take().
    bool increase(const AllProduct &product, const QString &locationId, double quantity, RecordBatch *batch = nullptr);

private:
    static QString keyOf(const QString &productId, const QString &locationId);
    void keep(const std::shared_ptr<ProductLocationStock> &record, const std::shared_ptr<ProductLocationStock> &before);
    bool m_open = false;
    QHash<QString, std::shared_ptr<ProductLocationStock>> m_first;
    // Every record of a product, in box order.
    QHash<QString, QList<std::shared_ptr<ProductLocationStock>>> m_ofProduct;
};

// The id of the default location, "" when none.
QString defaultLocationId();

// A line that asks a location for more than it offers while the rest of the
// shop holds the units (StockPlacement gives what a location offers).
struct Shortage {
    QString productId;
    QString productName;
    QString locationId;
    double available = 0;
    double asked = 0;
    // The other locations that hold some, and what is left to place when
    // the location is not the default one (the default one sells it).
    QList<StockPlacement::Held> elsewhere;
    double toPlace = 0;
    // The active location that offers the most of what is asked, the default
    // one first among equals; "" when none offers any.
    QString offeredLocationId;
};

// The shortage of `asked` units of the product at the location, by the
// records of `index` and the product's `stock`; nothing when the location
// offers enough or the shop holds the units nowhere else.
std::optional<Shortage> shortageAt(const Index &index, const AllProduct &product, double stock,
                                   const QString &locationId, const QString &defaultLocationId, double asked);
// "Stock insuffisant pour « P » à l'emplacement « L »: disponible …
// (demandé: …). Ailleurs: …."
QString describe(const Shortage &shortage);
// The location's name, else its id.
QString locationName(const QString &locationId);

// A road that lowered the product's stock without taking its units from a
// location (a stock-out, a count, a line of a product given away): when the
// locations now hold more than the stock, the excess is taken from them,
// what was left to place first, then the default location, then the
// others. The records' changes are held in `batch` when given, else queued
// at once. False only when a write failed (logged).
bool settle(const QString &productId, RecordBatch *batch = nullptr);

// Where one sale's units of each product left from, read from the sale's
// stock movements: a movement out names its location as its source, a
// movement that gave units back names it as its destination. The sale lines
// themselves do not record a location.
class SaleSources
{
public:
    // One location's share of units given back.
    struct Share {
        QString locationId;
        double quantity = 0;
    };

    // Reads the movements that refer to the sale `vid`.
    void read(const QString &vid);
    // Up to `quantity` units of the product shared out over the locations it
    // left, each given at most what it still lacks, first location first;
    // what no location lacks is in no share. The shares are counted as given.
    QList<Share> giveBack(const QString &productId, double quantity);
    // The first location the sale took the product from; "" when none.
    QString firstSource(const QString &productId) const;

private:
    // Per product: per location (first seen first), units still not given back.
    QHash<QString, QList<Share>> m_owed;
};

QString nowIso();

} // namespace LocationStock
