#pragma once

#include "platform/json.h"
#include "ui/lists/keyed_list_model.h"

#include <QString>
#include <QStringList>

// One row of the dashboard's transactions as it is drawn: the entry and
// what the stored records make of it (the sale cancelled since, its
// returns, the names of its customer and seller), read at each refresh. Two
// equal rows draw the same, so a refresh makes again only the rows that
// differ.
struct SalesListRow {
    Json entry; // what a tap opens
    QString vid;
    bool cancelled = false;
    bool returns = false;
    bool barter = false;
    QString party;
    QString author;
    QString when;
    QString pill;
    qint64 returned = 0;
    QStringList details;

    bool operator==(const SalesListRow &other) const = default;
};

// The transactions of the period shown, newest first, keyed by the sale's
// vid (an entry without one by its date, amount and reason).
class SalesListModel : public KeyedListModel<SalesListRow>
{
public:
    explicit SalesListModel(QObject *parent = nullptr);
    static QString keyOf(const SalesListRow &row);
};
