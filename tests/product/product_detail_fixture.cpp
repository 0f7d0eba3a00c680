/*
 * Seeds the local boxes with goods, services, stock entries, sales and inventory lines, then shows
 * the product screen over them in a navigator window. A test seeds first and calls open(), which
 * waits until the recap has loaded; after that it reaches the widgets by name through find() and
 * textOf(). The stock service and the theme outlive a single test, so SetUp() and TearDown() clear
 * them around it.
 */
#include "product/product_detail_fixture.h"

#include "core/dates/clock.h"
#include "product/detail/product_state.h"
#include "services/stock/stock_reading.h"
#include "services/stock/stock_service.h"
#include "ui/app_theme.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTabBar>
#include <atomic>

namespace {
// Rises for the whole run and does not go back between tests: the first generated id is 1001, and
// sales, items, entries and inventory lines draw from the same series without a clash.
std::atomic<qint64> detailFixtureIds{1000};
QString detailFixtureId() { return QString::number(++detailFixtureIds); }
} // namespace

void ProductDetailFixture::SetUp()
{
    StandInFixture::SetUp();
    // An ASSERT that fails in the base SetUp() ends only that function, so the failure is looked
    // for here before the session is set up.
    if (HasFatalFailure())
        return;
    offline();
    StockService::instance().invalidateAll();
    prefs().setString(QStringLiteral("token"), QStringLiteral("tok-seller"));
    prefs().setString(QStringLiteral("shopid"), QStringLiteral("12"));
    prefs().setString(QStringLiteral("role"), QStringLiteral("4"));
}

void ProductDetailFixture::TearDown()
{
    // The window goes first, while the services its screen uses are still up; the base class is
    // taken down last.
    window.reset();
    settle();
    StockService::instance().invalidateAll();
    AppTheme::resetForTests();
    StandInFixture::TearDown();
}

std::shared_ptr<AllProduct> ProductDetailFixture::good(const QString &pid, const QString &quant, const QString &prix)
{
    auto p = std::make_shared<AllProduct>();
    p->pid = pid;
    p->nom = QStringLiteral("Savon %1").arg(pid);
    p->upcean = QStringLiteral("6001234567890");
    p->prix = prix;
    p->image = QStringLiteral("default.png");
    p->shopid = QStringLiteral("12");
    p->quant = quant;
    p->tpd = QStringLiteral("Produit");
    p->typec = QString();
    p->auteur = QStringLiteral("tok-owner-secret");
    // EXPECT and not ASSERT: ASSERT returns without a value, which a function that hands back the
    // record cannot do.
    EXPECT_TRUE(Boxes::getProducts().value().add(p).ok());
    return p;
}

// Starts from good(), so the record is already in its box when the fields that make it a service
// change; save() then writes them to the stored record.
std::shared_ptr<AllProduct> ProductDetailFixture::service(const QString &pid, const QString &prix)
{
    auto p = good(pid, QStringLiteral("0"), prix);
    p->nom = QStringLiteral("Coupe %1").arg(pid);
    p->tpd = QStringLiteral("Service");
    p->upcean = QString();
    EXPECT_TRUE(p->save().ok());
    return p;
}

std::shared_ptr<AllStock> ProductDetailFixture::entry(const QString &pid, const QString &quant, const QDateTime &date,
                                                      const std::optional<QString> &expiration, const QString &vente,
                                                      const QString &sid)
{
    auto s = std::make_shared<AllStock>();
    // Only an empty sid gets a generated id. One made of blanks is stored as given, and the test
    // of duplicate entries relies on that.
    s->sid = sid.isEmpty() ? detailFixtureId() : sid;
    s->productkey = pid;
    s->achat = QStringLiteral("2500");
    s->quant = quant;
    s->provider = QString();
    s->date = date.isValid() ? StockReading::recordDate(date) : QStringLiteral("pas une date");
    s->auteur = QStringLiteral("tok-seller");
    s->vente = vente;
    s->expiration = expiration;
    EXPECT_TRUE(Boxes::getStocks().value().add(s).ok());
    return s;
}

void ProductDetailFixture::sale(const QString &pid, const QString &quant, const QDateTime &date,
                                const std::optional<QString> &pointDeVente)
{
    // Drawn before the branch because the item carries it even when no sale is written.
    const QString vid = detailFixtureId();
    if (date.isValid()) {
        auto v = std::make_shared<AllVente>();
        v->vid = vid;
        v->date = date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        v->montant = QStringLiteral("1000");
        v->client = QString();
        v->type = QStringLiteral("1");
        v->recu = vid;
        v->auteur = QStringLiteral("tok-seller");
        v->mode = QStringLiteral("cash");
        v->cpar = QString();
        v->mtc = QStringLiteral("0");
        v->motif = QString();
        v->pointDeVenteId = pointDeVente;
        EXPECT_TRUE(Boxes::getVentes().value().add(v).ok());
    }
    auto item = std::make_shared<AllItem>();
    item->id = detailFixtureId();
    item->vid = vid;
    item->nom = QStringLiteral("article");
    item->pid = pid;
    item->quant = quant;
    item->prix = QStringLiteral("1000");
    EXPECT_TRUE(Boxes::getItems().value().add(item).ok());
}

void ProductDetailFixture::inventory(const QString &pid, const QString &qtr, const QString &date)
{
    auto line = std::make_shared<AllInventory>();
    line->invid = detailFixtureId();
    line->productId = pid;
    line->qtt = qtr;
    line->qtr = qtr;
    line->qte = qtr;
    line->ecr = QStringLiteral("0");
    line->date = date;
    line->auteur = QStringLiteral("tok-seller");
    EXPECT_TRUE(Boxes::getInventors().value().add(line).ok());
}

QDateTime ProductDetailFixture::daysAgo(int days, int hour)
{
    // Counted from Clock, as the expiry dates in the tests are, so both agree on what today is.
    return QDateTime(Clock::today().addDays(-days), QTime(hour, 0));
}

Product *ProductDetailFixture::open(const std::shared_ptr<AllProduct> &product, QSize size)
{
    // Replaces the window of an earlier open(), so a screen pointer from that call must not be
    // used again.
    window = std::make_unique<Navigator>();
    window->resize(size);
    // A plain page lies under the product, so that pop() has something to return to.
    window->push(new QWidget);
    window->show();
    auto *screen = new Product(product);
    window->push(screen);
    // The recap loads after the first frame and rebuilds the screen once.
    EXPECT_TRUE(QTest::qWaitFor([screen] { return screen->state()->isRecapCacheValid(); }, 5000));
    settle();
    return screen;
}

QString ProductDetailFixture::textOf(const QString &name) const
{
    // A missing label and a label without text both give an empty string; use find() where the
    // difference matters.
    auto *l = find<QLabel>(name);
    return l ? l->text() : QString();
}

void ProductDetailFixture::selectTab(Product *screen, int index)
{
    screen->tabBar()->setCurrentIndex(index);
    settle();
}

void ProductDetailFixture::settle()
{
    TestWait::windowsAtRest();
}
