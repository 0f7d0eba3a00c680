#pragma once

#include "support/wait_for.h"

#include "models/boxes.h"
#include "platform/json.h"
#include "support/qtry.h"
#include "support/at_rest.h"
#include "support/stand_in_fixture.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

// Waits for a condition and fails the test when it never comes (the test
// library's own waiting checks do not report to this runner).

// A signed-in shop with every box open, the stand-in service (offline
// unless a test switches it on) and a shown window whose navigator holds a
// home page, so the stock-location screens can be pushed and popped.
class ShopFixture : public StandInFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Pushes `page` on the window's navigator (the window is made on first use).
    template <class T>
    T *push(T *page, const QSize &size = QSize(1200, 860))
    {
        window(size);
        navigator->push(page);
        settle();
        return page;
    }
    void window(const QSize &size = QSize(1200, 860));
    static void settle();

    template <class T = QWidget>
    T *find(const QString &name) const
    {
        if (!host)
            return nullptr;
        for (T *w : host->findChildren<T *>(name)) {
            if (w->isVisible())
                return w;
        }
        return nullptr;
    }
    template <class T = QWidget>
    QList<T *> findAll(const QString &name) const
    {
        QList<T *> out;
        if (host) {
            for (T *w : host->findChildren<T *>(name))
                if (w->isVisible())
                    out << w;
        }
        return out;
    }
    // Waits for the visible widget `name`, then for the animations under the
    // window to end: a sheet or page come to rest, its controls in place.
    // Nothing, and a failure, when it never shows.
    template <class T = QWidget>
    T *shown(const QString &name, int timeoutMs = 5000)
    {
        if (!TestWait::until([&] { return find<T>(name) != nullptr; }, timeoutMs)) {
            ADD_FAILURE() << name.toStdString() << " never shown";
            return nullptr;
        }
        TestWait::settleAnimations(host.get());
        return find<T>(name);
    }
    // The text of the visible label `name`, empty when none is shown.
    QString labelText(const QString &name) const
    {
        const QLabel *label = find<QLabel>(name);
        return label ? label->text() : QString();
    }
    void click(QWidget *w);
    void type(const QString &field, const QString &text);
    // The text of the snack bar shown in the window, empty when none.
    QString snack() const;

    // Seeding.
    static quint32 addProduct(const QString &pid, const QString &nom, const QString &quant, const QString &prix = "1500",
                              const QString &tpd = "Produit");
    static std::shared_ptr<Location> addLocation(const QString &id, const QString &name, bool active = true,
                                                 const QString &type = "ENTREPOT", const QString &address = {});
    static std::shared_ptr<ProductLocationStock> addStock(const QString &stockId, const QString &pid, const QString &locationId,
                                                          double quantity);
    static void addTransfer(const QString &id, const QString &from, const QString &to, double quantity,
                            const QString &date = "2025-02-01T10:00:00");
    // A movement of `q` of product `pid` by its stored type name ("VENTE",
    // "ACHAT", ...), from a stock of 5.
    static void addMovement(const QString &id, const QString &pid, const QString &type, double q, const QString &date,
                            const QString &reason = {});
    static std::shared_ptr<ProductLocationStock> stockRecord(const QString &stockId);
    static std::shared_ptr<ProductLocationStock> stockAt(const QString &pid, const QString &locationId);

    // Takes ids from the shared generator until it runs seconds ahead of the
    // clock and gives the last one: an id a screen takes afterwards from the
    // raw clock instead of the generator is then smaller.
    static qint64 runIdsAhead();

    // The queued change records with `table`, in queue order.
    static QList<std::shared_ptr<AllUpdate>> updates(const QString &table = {});
    static Json row(const std::shared_ptr<AllUpdate> &update);

    template <class T>
    static QList<std::shared_ptr<T>> all(StoreResult<TypedBox<T>> box)
    {
        return box.ok() ? box.value().values() : QList<std::shared_ptr<T>>();
    }

    std::unique_ptr<QWidget> host;
    Navigator *navigator = nullptr;
};
