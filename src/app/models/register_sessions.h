#pragma once

#include "models/payment_records.h"

#include <QList>
#include <QSet>
#include <QString>
#include <memory>

// Register sessions among register records: an opening and its closing share
// their cid and make one session; a record without a cid is one of its own.
inline qint64 registerSessionCount(const QList<std::shared_ptr<AllCaisse>> &records)
{
    QSet<QString> cids;
    qint64 withoutId = 0;
    for (const auto &record : records) {
        if (!record)
            continue;
        const QString cid = record->cid.value_or(QString()).trimmed();
        if (cid.isEmpty())
            ++withoutId;
        else
            cids.insert(cid);
    }
    return withoutId + cids.size();
}
