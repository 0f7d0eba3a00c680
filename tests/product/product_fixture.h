#pragma once

#include "models/boxes.h"
#include "models/record_types.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "product/forms/product_writes.h"
#include "support/grab.h"
#include "support/at_rest.h"
#include "support/stand_in_fixture.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// A signed-in shop, the stand-in service and a window with a navigator.
class ProductFixture : public StandInFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Seeds the products endpoint's answer mode ("ok", "no_upid", "500", ...).
    void answerWith(const std::string &mode, const std::string &locationMode = "ok");
    Navigator *showNavigator(QSize size = QSize(1300, 850));
    static void settle();

    static std::shared_ptr<AllProduct> addProduct(const QString &pid, const QString &nom, const QString &upcean,
                                                  const QString &prix, const QString &tpd = QStringLiteral("Produit"));
    static QList<std::shared_ptr<AllUpdate>> queued();
    static QList<std::shared_ptr<AllIndate>> acknowledgements();
    // Field names of a recorded request, in the order they were sent.
    static QStringList fieldNames(const Json &request);
    static QString field(const Json &request, const char *name);

    // A picture file of `w` × `h` in the test directory, padded with
    // noise so that it is at least `minBytes` long when asked.
    QString writePhoto(const QString &name, int w, int h, qint64 minBytes = 0);

    std::unique_ptr<Navigator> window;
    QTemporaryDir files;
};
