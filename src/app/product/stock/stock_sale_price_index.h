#pragma once

#include "models/boxes.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

// The newest stock entry with a sale price, per product id (compared
// exactly), read once from "stocks" and kept true by its change events, so
// that a card finds its price with one look-up instead of a scan of the box.
// "Newest" is by the entry's date (an unreadable date counts as the start of
// the epoch, local time); between equal dates the first in box order wins.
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
    // How many times the box was read whole (tests, benchmark).
    int builds() const { return m_builds; }

private:
    StockSalePriceIndex() = default;
    bool ensure();
    void consider(const AllStock &entry);
    void entryChanged(const StoreKey &key, const StoreValue &value, bool deleted);

    QPointer<Box> m_box;
    QMetaObject::Connection m_connection;
    bool m_built = false;
    bool m_stale = false;
    QHash<StoreKey, bool> m_seen; // keys folded in since the last read
    QHash<QString, Latest> m_latest;
    int m_builds = 0;
};
