#pragma once

#include "crm/credit/credit_tabs.h"
#include "ui/lists/keyed_list_model.h"

#include <QString>
#include <QVariantMap>

// One line of a credit tab's list as drawn: a month's title (its label,
// how many customers, their amount) or a customer's row (the name, what
// remains to pay, the map its account opens with). Two equal lines draw
// the same, so a reload makes again only the lines whose figures changed.
struct CreditListLine {
    bool header = false;
    QString monthKey;
    QString label;
    int count = 0;
    qint64 amount = 0;
    QString uid;
    QString displayName;
    bool cancelled = false;
    QVariantMap client;

    bool operator==(const CreditListLine &other) const = default;
};

// A tab's lines: each month's title, then its customers' rows that are
// drawn; a title keyed by its month, a row by its customer.
class CreditListModel : public KeyedListModel<CreditListLine>
{
public:
    explicit CreditListModel(QObject *parent = nullptr);
    static QString keyOf(const CreditListLine &line);
    static QList<CreditListLine> linesOf(const CreditTabs::Tab &tab);
};
