#include "product/product_fixture.h"

#include "common/internet_helper.h"

#include <QCoreApplication>
#include <QFile>

void ProductFixture::SetUp()
{
    StandInFixture::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // here before the preferences are touched.
    if (HasFatalFailure())
        return;
    prefs().setString(QStringLiteral("token"), QStringLiteral("tok-secret"));
    prefs().setString(QStringLiteral("shopid"), QStringLiteral("12"));
    ProductWrites::setAnswerTimeoutMsForTesting(0);
}

void ProductFixture::TearDown()
{
    // The window is destroyed before the base TearDown, so its widgets do not outlive what that
    // fixture provides.
    window.reset();
    settle();
    ProductWrites::setAnswerTimeoutMsForTesting(0);
    AppTheme::resetForTests();
    StandInFixture::TearDown();
}

// The ASSERT returns from this helper only: a caller goes on after a failed seed unless it checks
// HasFatalFailure() itself.
void ProductFixture::answerWith(const std::string &mode, const std::string &locationMode)
{
    Json state = Json::object();
    state["products_answer"] = mode;
    state["location_stock_answer"] = locationMode;
    state["products_slow_ms"] = 1500;
    ASSERT_TRUE(service->seed(state));
}

Navigator *ProductFixture::showNavigator(QSize size)
{
    window = std::make_unique<Navigator>();
    window->resize(size);
    window->push(new QWidget);
    window->show();
    settle();
    return window.get();
}

void ProductFixture::settle()
{
    TestWait::windowsAtRest();
}

std::shared_ptr<AllProduct> ProductFixture::addProduct(const QString &pid, const QString &nom, const QString &upcean,
                                                       const QString &prix, const QString &tpd)
{
    auto p = std::make_shared<AllProduct>();
    p->pid = pid;
    p->nom = nom;
    p->upcean = upcean;
    p->prix = prix;
    p->image = QStringLiteral("default.png");
    // The shop id here and the auteur below repeat the values SetUp stores in the preferences;
    // change them together.
    p->shopid = QStringLiteral("12");
    p->quant = QStringLiteral("0");
    p->tpd = tpd;
    p->typec = QString();
    p->auteur = QStringLiteral("tok-secret");
    p->dateCreation = QStringLiteral("2026-01-02T08:00:00.000");
    EXPECT_TRUE(Boxes::getProducts().value().add(p).ok());
    return p;
}

QList<std::shared_ptr<AllUpdate>> ProductFixture::queued() { return Boxes::getUpdates().value().values(); }

QList<std::shared_ptr<AllIndate>> ProductFixture::acknowledgements() { return Boxes::getIndates().value().values(); }

QStringList ProductFixture::fieldNames(const Json &request)
{
    QStringList out;
    for (auto it = request["fields"].begin(); it != request["fields"].end(); ++it)
        out << QString::fromStdString(it.key());
    return out;
}

QString ProductFixture::field(const Json &request, const char *name)
{
    return JsonText::textOf(request["fields"], name);
}

QString ProductFixture::writePhoto(const QString &name, int w, int h, qint64 minBytes)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    const QString path = files.filePath(name);
    // Uncompressed when it must be large: the bytes then follow the size.
    image.save(path, minBytes > 0 ? "BMP" : "PNG");
    // The minimum is checked, not produced: w and h must already give a bitmap of that size.
    if (minBytes > 0) {
        QFile file(path);
        EXPECT_TRUE(file.size() >= minBytes) << file.size();
    }
    return path;
}
