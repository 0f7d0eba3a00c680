#pragma once

#include "models/location_records.h"
#include "models/product_record.h"
#include "services/record_batch.h"

#include <QHash>
#include <QString>
#include <memory>

// Stock per product and location ("product_location_stocks").
namespace LocationStock {

// The first active location in box order, or nothing.
std::shared_ptr<Location> getDefaultLocation();

// The quantity of the first matching record, rounded to a whole number; 0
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
    // 1.5), never below 0. A product never stocked there gets a record that
    // starts from 0. False only when the store refused the write (logged);
    // with the box not open or an unreadable quantity nothing is done. The
    // write is noted in `batch` when given.
    bool decrease(const AllProduct &product, const QString &locationId, double quantity, RecordBatch *batch = nullptr);

private:
    static QString keyOf(const QString &productId, const QString &locationId);
    bool m_open = false;
    QHash<QString, std::shared_ptr<ProductLocationStock>> m_first;
};

QString nowIso();

} // namespace LocationStock
