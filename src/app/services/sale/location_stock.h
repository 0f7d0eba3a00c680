#pragma once

#include "models/location_records.h"
#include "models/product_record.h"
#include "services/record_batch.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>

// Stock per product and location ("product_location_stocks").
namespace LocationStock {

// The first active location in box order, or nothing.
std::shared_ptr<Location> getDefaultLocation();

// The quantity of the matching records together, rounded to a whole number; 0
// when there is none or the box is not open.
qint64 getStockInLocation(const QString &productId, const QString &locationId);

// The records of one product and location, looked up without walking the
// box again for every line of a sale. Build it once per sale.
class Index
{
public:
    // False when the box is not open (logged); every decrease then does nothing.
    bool build();
    std::shared_ptr<ProductLocationStock> find(const QString &productId, const QString &locationId) const;

    // Lowers the location's quantity by `quantity` (a real number: 1.5 stays
    // 1.5), never below 0; a record already below 0 is left as it is. A
    // product never stocked there gets a record that starts from 0. False
    // only when the store refused the write (logged);
    // with the box not open or an unreadable quantity nothing is done. The
    // write is noted in `batch` when given, and the record's change (with
    // the units it lost) held there for the service.
    bool decrease(const AllProduct &product, const QString &locationId, double quantity, RecordBatch *batch = nullptr);
    // Raises the location's quantity by `quantity` (units given back by a
    // cancelled or reduced sale); a product with no record there gets one
    // holding the quantity. Same failures and batch as decrease().
    bool increase(const AllProduct &product, const QString &locationId, double quantity, RecordBatch *batch = nullptr);

private:
    static QString keyOf(const QString &productId, const QString &locationId);
    bool m_open = false;
    QHash<QString, std::shared_ptr<ProductLocationStock>> m_first;
};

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
