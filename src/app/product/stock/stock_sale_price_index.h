#pragma once

#include "models/boxes.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

// The newest stock entry with a sale price, per product id (compared
// exactly), found through the stocks box's index of the product id and
// kept per product until one of its entries changes, so that a card costs
// a look-up of its own entries, never a walk of the box (a large shop
// holds hundreds of thousands). "Newest" is by the entry's date (an
// unreadable date counts as the start of the epoch, local time); between
// equal dates the first in key order wins.
class StockSalePriceIndex : public QObject
{
public:
    struct Latest {
        qint64 atMicros = 0;            // the entry's date, or the local epoch start
        bool dateReadable = false;
        QString vente;                  // trimmed, never empty
    };

    static StockSalePriceIndex &instance();

    // False when the box "stocks" is not open.
    bool available();
    std::optional<Latest> latest(const QString &productId);

    void invalidate();

private:
    StockSalePriceIndex() = default;
    Box *openBox();
    std::optional<Latest> read(Box *box, const QString &productId);
    void entryChanged(const StoreKey &key, const StoreValue &value, bool deleted);

    QPointer<Box> m_box;
    QMetaObject::Connection m_connection;
    // What a product's look-up found (nothing: no entry with a sale price).
    QHash<QString, std::optional<Latest>> m_latest;
    // The product each entry read belongs to: a change of the entry drops it.
    QHash<StoreKey, QString> m_productOf;
};
