/*
 * Derives the key that tells the list's rows apart, prefixed by its source so that a vid key never
 * equals one built from an entry.
 */
#include "dashboard/sales_list_model.h"

#include "dashboard/dashboard_figures.h"

SalesListModel::SalesListModel(QObject *parent) : KeyedListModel<SalesListRow>(&SalesListModel::keyOf, parent)
{
}

QString SalesListModel::keyOf(const SalesListRow &row)
{
    if (!row.vid.isEmpty())
        return QStringLiteral("v:") + row.vid;
    using DashboardRules::textOf;
    return QStringLiteral("e:%1|%2|%3").arg(textOf(row.entry, "date"), textOf(row.entry, "montant"), textOf(row.entry, "motif"));
}
