#pragma once

#include "models/store/store_key.h"

#include <QList>
#include <QString>

// The store keys of each sale's lines in "items", grouped by their vid, so
// that opening one sale among many reads its own lines only. Built at the
// first request and rebuilt after the items box changes.
namespace SaleItemsIndex {

// The keys of the items whose vid is exactly `vid`, in box order.
QList<StoreKey> keysOf(const QString &vid);
// Forget the grouping (benchmarks measure a first opening).
void invalidate();

} // namespace SaleItemsIndex
