#pragma once

#include "models/boxes.h"
#include "product/detail/product.h"
#include "support/at_rest.h"
#include "support/stand_in_fixture.h"
#include "ui/navigator.h"

#include <QDateTime>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// A signed-in shop offline, every box open, and a navigator window for the
// product detail screen. The seeding helpers write records the way the
// sales, purchases and inventories of the application store them.
class ProductDetailFixture : public StandInFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    static std::shared_ptr<AllProduct> good(const QString &pid, const QString &quant, const QString &prix = "1000");
    static std::shared_ptr<AllProduct> service(const QString &pid, const QString &prix = "5000");
    static std::shared_ptr<AllStock> entry(const QString &pid, const QString &quant, const QDateTime &date,
                                           const std::optional<QString> &expiration = std::nullopt,
                                           const QString &vente = QString(), const QString &sid = QString());
    // One sale of `quant` of the product at `date` (nothing for the sale
    // record itself when `date` is invalid: a line whose sale is missing).
    static void sale(const QString &pid, const QString &quant, const QDateTime &date,
                     const std::optional<QString> &pointDeVente = std::nullopt);
    static void inventory(const QString &pid, const QString &qtr, const QString &date);
    static QDateTime daysAgo(int days, int hour = 10);

    Product *open(const std::shared_ptr<AllProduct> &product, QSize size = QSize(1280, 900));
    template <class T = QWidget>
    T *find(const QString &name) const
    {
        if (window)
            for (T *w : window->findChildren<T *>(name))
                if (w->isVisible())
                    return w;
        return nullptr;
    }
    QString textOf(const QString &name) const;
    void selectTab(Product *screen, int index);
    static void settle();

    std::unique_ptr<Navigator> window;
};
