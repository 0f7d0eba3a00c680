#pragma once

#include "models/boxes.h"
#include "platform/json.h"
#include "support/stand_in_fixture.h"
#include "ui/navigator.h"

#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <memory>

struct NavigatorWindow;

// A signed-in shop with every box open, the stand-in service, short pauses
// and time-outs, a window with a navigator over a home page, and the
// desktop opener replaced so that nothing is launched.
class FinalisationFixture : public StandInFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    static std::shared_ptr<AllUser> addUser(const QString &uid, const QString &nom, const QString &role,
                                            const QString &telephone = {}, const QString &actif = QStringLiteral("1"));
    static std::shared_ptr<AllProduct> addProduct(const QString &pid, const QString &nom, const QString &prix,
                                                  const QString &quant, const QString &upc);

    // Pushes `page` over the home page of a window this wide.
    void open(QWidget *page, int width = 1280, int height = 900);
    Navigator *navigator() const;
    QWidget *currentPage() const;

    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        for (T *w : windowWidget()->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    void click(QWidget *w);
    void type(const QString &name, const QString &text);

    template <class T>
    static QList<std::shared_ptr<T>> all(StoreResult<TypedBox<T>> box)
    {
        return box.ok() ? box.value().values() : QList<std::shared_ptr<T>>();
    }
    static QStringList updateTables();
    static QStringList fieldNames(const Json &request);
    static QStringList keysOf(const Json &object);
    // Waits until the requests in flight have been answered or timed out.
    static void settleRequests(int timeoutMs = 5000);

    QWidget *windowWidget() const;
    QStringList openedFiles;

private:
    std::unique_ptr<NavigatorWindow> m_window;
};
