/*
 * Flattens a credit tab's months into one list of lines and gives each line the key under which
 * the keyed list recognises it after a reload.
 */
#include "crm/credit/credit_list_model.h"

CreditListModel::CreditListModel(QObject *parent) : KeyedListModel<CreditListLine>(&CreditListModel::keyOf, parent)
{
}

QString CreditListModel::keyOf(const CreditListLine &line)
{
    // The prefix keeps a month and a customer apart even when the month key and the uid are the
    // same text.
    return (line.header ? QStringLiteral("m:") : QStringLiteral("c:")) + (line.header ? line.monthKey : line.uid);
}

QList<CreditListLine> CreditListModel::linesOf(const CreditTabs::Tab &tab)
{
    QList<CreditListLine> lines;
    for (const CreditTabs::Month &month : tab.months) {
        CreditListLine title;
        title.header = true;
        title.monthKey = month.key;
        title.label = month.label;
        // Rows that are not drawn count too.
        title.count = int(month.entries.size());
        title.amount = month.amount;
        lines.append(title);
        // The month holds positions in tab.entries, which must be valid. With three entries of
        // which one is not drawn, the title says 3 above two rows.
        for (int at : month.entries) {
            const CreditTabs::Entry &entry = tab.entries.at(at);
            if (!entry.drawn)
                continue;
            CreditListLine row;
            row.monthKey = month.key;
            row.amount = entry.amount;
            row.uid = entry.uid;
            row.displayName = entry.displayName;
            row.cancelled = entry.isCancelled.value_or(false);
            row.client = entry.map;
            lines.append(row);
        }
    }
    return lines;
}
