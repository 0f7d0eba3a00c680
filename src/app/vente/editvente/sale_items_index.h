#pragma once

#include "models/store/store_key.h"

#include <QList>
#include <QString>

// The store keys of each sale's lines in "items", grouped by their vid, so
// that opening one sale among many reads its own lines only. A request
// while the grouping is missing or stale (the items box changed) is
// answered by one pass over the box, and the grouping is built right after.
namespace SaleItemsIndex {

// The keys of the items whose vid is exactly `vid`, in box order.
QList<StoreKey> keysOf(const QString &vid);
// Groups the box now (benchmarks, tests).
void prepare();
// Forget the grouping (benchmarks measure a first opening).
void invalidate();

} // namespace SaleItemsIndex
