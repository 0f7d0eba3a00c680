/*
 * Gives menu-card tests a host window, a way to show a page in it and lookups that see only
 * visible widgets. A test normally starts with push, which prepares the window, hands the page to
 * the navigator and waits for rest, then uses find, findAll and click on what is shown.
 */
#pragma once

#include "support/wait_for.h"

#include "models/boxes.h"
#include "platform/json.h"
#include "support/at_rest.h"
#include "support/stand_in_fixture.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// A signed-in restaurant with every box open, the stand-in service (off
// until a test switches it on) and a shown window whose navigator holds a
// home page, for the menu-card screens.
class CarteFixture : public StandInFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    template <class T>
    T *push(T *page, const QSize &size = QSize(1200, 860))
    {
        // Must come first: until window has run, navigator is null.
        window(size);
        navigator->push(page);
        settle();
        return page;
    }
    void window(const QSize &size);
    static void settle();

    template <class T = QWidget>
    T *find(const QString &name) const
    {
        if (host)
            for (T *w : host->findChildren<T *>(name))
                if (w->isVisible())
                    return w;
        return nullptr;
    }
    template <class T = QWidget>
    QList<T *> findAll(const QString &name) const
    {
        QList<T *> out;
        if (host)
            for (T *w : host->findChildren<T *>(name))
                if (w->isVisible())
                    out << w;
        return out;
    }
    void click(QWidget *w);
    QString snack() const;

    static std::shared_ptr<AllProduct> addProduct(const QString &pid, const QString &nom, const QString &prix = "1500",
                                                  const QString &tpd = "Produit", const QString &typec = "Plats");
    static QList<std::shared_ptr<AllUpdate>> updates(const QString &table = {});

    std::unique_ptr<QWidget> host;
    // Owned by host as its child, so it must be cleared when host is destroyed.
    Navigator *navigator = nullptr;
};
