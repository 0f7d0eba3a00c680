#include "vente/editvente/sale_items_index.h"

#include "models/boxes.h"

#include <QHash>
#include <QPointer>

namespace SaleItemsIndex {

namespace {

struct SaleItemsIndexData {
    QPointer<Box> box;
    QMetaObject::Connection watch;
    bool stale = true;
    QHash<QString, QList<StoreKey>> byVid;
};

SaleItemsIndexData &saleItemsIndexData()
{
    static SaleItemsIndexData data;
    return data;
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
        // groups the box again (one pass), which stays cheaper than reading
        // the whole box for every sale opened.
        d.watch = QObject::connect(box, &Box::changed, box, [](const StoreKey &, const StoreValue &, bool) {
            saleItemsIndexData().stale = true;
        });
    }
    if (d.stale) {
        d.byVid.clear();
        box->forEachEntry([&d](const StoreKey &key, const StoreValue &value) {
            const auto item = std::dynamic_pointer_cast<AllItem>(value.toRecord());
            if (item && item->vid)
                d.byVid[*item->vid].append(key);
        });
        d.stale = false;
    }
    return d.byVid.value(vid);
}

void invalidate()
{
    saleItemsIndexData().stale = true;
}

} // namespace SaleItemsIndex
