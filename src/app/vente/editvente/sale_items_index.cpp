#include "vente/editvente/sale_items_index.h"

#include "models/boxes.h"
#include "models/store/type_adapter.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <typeindex>
#include <vector>

namespace SaleItemsIndex {

namespace {

// The items' integer keys sorted by the hash of their vid: one pass over
// the box and one sort, no allocation per sale. A look-up takes the keys of
// one hash and keeps those whose vid is really the one asked for.
struct SaleItemsIndexData {
    QPointer<Box> box;
    QMetaObject::Connection watch;
    bool stale = true;
    bool rebuildPending = false;
    std::vector<std::pair<size_t, quint32>> byHash;
    QList<StoreKey> textKeys; // items stored under text keys, read at each look-up
};

SaleItemsIndexData &saleItemsIndexData()
{
    static SaleItemsIndexData data;
    return data;
}

bool holdsItemsOnly(const Box *box);
const AllItem *itemOf(bool itemsOnly, const StoreValue &value);

void rebuild()
{
    SaleItemsIndexData &d = saleItemsIndexData();
    d.rebuildPending = false;
    Box *box = d.box;
    if (!box || !d.stale)
        return;
    d.byHash.clear();
    d.textKeys.clear();
    d.byHash.reserve(size_t(box->length()));
    const bool itemsOnly = holdsItemsOnly(box);
    box->forEachEntry([&d, itemsOnly](const StoreKey &key, const StoreValue &value) {
        const AllItem *item = itemOf(itemsOnly, value);
        if (!item || !item->vid)
            return;
        if (key.isInteger())
            d.byHash.emplace_back(qHash(*item->vid), key.integer());
        else
            d.textKeys.append(key);
    });
    // By hash, then key: the keys of one sale stay in box order.
    std::sort(d.byHash.begin(), d.byHash.end());
    d.stale = false;
}

// The box's records are items when its adapter says so: no cast to check
// per record then.
bool holdsItemsOnly(const Box *box)
{
    return box->adapter() && box->adapter()->recordType() == std::type_index(typeid(AllItem));
}

const AllItem *itemOf(bool itemsOnly, const StoreValue &value)
{
    const Record *record = value.toRecord().get();
    return itemsOnly ? static_cast<const AllItem *>(record) : dynamic_cast<const AllItem *>(record);
}

const AllItem *saleItemAt(const Box *box, const StoreKey &key)
{
    const std::optional<StoreValue> value = box->get(key);
    return value ? dynamic_cast<const AllItem *>(value->toRecord().get()) : nullptr;
}

} // namespace

QList<StoreKey> keysOf(const QString &vid)
{
    SaleItemsIndexData &d = saleItemsIndexData();
    auto items = Boxes::getItems();
    if (!items)
        return {};
    Box *box = items.value().box();
    if (!box)
        return {};
    if (d.box != box) {
        QObject::disconnect(d.watch);
        d.box = box;
        d.stale = true;
        // Any write to the items makes the grouping stale; the next request
        // groups the box again.
        d.watch = QObject::connect(box, &Box::changed, box, [](const StoreKey &, const StoreValue &, bool) {
            saleItemsIndexData().stale = true;
        });
    }
    if (d.stale) {
        // Answer this request with one plain pass, and group the box once
        // the event loop is free again, so that a first opening costs no
        // more than reading the items.
        QList<StoreKey> direct;
        const bool itemsOnly = holdsItemsOnly(box);
        box->forEachEntry([&direct, &vid, itemsOnly](const StoreKey &key, const StoreValue &value) {
            const AllItem *item = itemOf(itemsOnly, value);
            if (item && item->vid && *item->vid == vid)
                direct.append(key);
        });
        if (!d.rebuildPending) {
            d.rebuildPending = true;
            QTimer::singleShot(0, box, [] { rebuild(); });
        }
        return direct;
    }
    QList<StoreKey> out;
    const size_t h = qHash(vid);
    auto it = std::lower_bound(d.byHash.begin(), d.byHash.end(), h,
                               [](const auto &entry, size_t value) { return entry.first < value; });
    for (; it != d.byHash.end() && it->first == h; ++it) {
        const AllItem *item = saleItemAt(box, StoreKey(it->second));
        if (item && item->vid && *item->vid == vid)
            out.append(StoreKey(it->second));
    }
    for (const StoreKey &key : d.textKeys) {
        const AllItem *item = saleItemAt(box, key);
        if (item && item->vid && *item->vid == vid)
            out.append(key);
    }
    // Box order: integer keys ascending come before text keys.
    std::sort(out.begin(), out.end(), [](const StoreKey &a, const StoreKey &b) {
        if (a.isInteger() != b.isInteger())
            return a.isInteger();
        return a.isInteger() ? a.integer() < b.integer() : false;
    });
    return out;
}

void prepare()
{
    (void)keysOf(QString());
    rebuild();
}

void invalidate()
{
    saleItemsIndexData().stale = true;
}

} // namespace SaleItemsIndex
