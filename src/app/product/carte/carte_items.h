#pragma once

#include "models/product_record.h"
#include "platform/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// What the menu card shows, apart from its widgets: the menu items of the
// current point of sale, the filters, the dish of the day.
namespace CarteItems {

using ProductPtr = std::shared_ptr<AllProduct>;

// Today's local date as yyyy-MM-dd.
QString todayStr();
bool isPlatDuJour(const AllProduct &product, const QString &today);
// `nom`, or `upcean` when the name is empty.
QString displayName(const AllProduct &product);

// The menu items of point of sale `pdv` (or of none), every kind but
// "Consommable", the first record of each trimmed pid. `excluded` counts the
// records dropped for their point of sale.
QList<ProductPtr> menuItemsFor(const QList<ProductPtr> &all, const std::optional<QString> &pdv,
                               int *excluded = nullptr);
QList<ProductPtr> dedupByPid(const QList<ProductPtr> &items);

struct Filter {
    QString kind = QStringLiteral("tous");
    QString category = QStringLiteral("tous");
    QString query;
    bool active() const { return kind != QLatin1String("tous") || category != QLatin1String("tous"); }
};
QList<ProductPtr> filtered(const QList<ProductPtr> &loaded, const Filter &filter);
// Trimmed, non-empty, distinct, in code-unit order.
QStringList distinctTypecs(const QList<ProductPtr> &loaded);
QList<ProductPtr> platsDuJour(const QList<ProductPtr> &loaded, const QString &today);

int safeParseInt(const QString &text);
// 3, 2.5, 0.25.
QString quantityText(double stock);
// " produit" / " produits" after the count.
QString countLabel(int n);

// The change row of a dish-of-the-day toggle.
Json platDuJourRow(const QString &ukey, const AllProduct &product);

} // namespace CarteItems
