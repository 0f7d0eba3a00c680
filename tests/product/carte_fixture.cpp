/*
 * Sets up the signed-in, offline state that the menu-card tests start from and takes it down again
 * afterwards. Preferences and the card's delays are set on top of the base fixture, while the
 * window is built on the first call to window and only resized by later ones. Clicks and resizes
 * end in settle, so a test reads widgets at rest.
 */
#include "carte_fixture.h"

#include "product/carte/carte.h"
#include "services/stock/stock_service.h"
#include "ui/snack_bar.h"

#include <QVBoxLayout>

void CarteFixture::SetUp()
{
    StandInFixture::SetUp();
    // A fatal failure in the base setup only returns to here, so the rest must be skipped by hand.
    if (HasFatalFailure())
        return;
    offline();
    // The stock service is shared by the whole process; clearing it here and in TearDown keeps one
    // test's products out of the next.
    StockService::instance().invalidateAll();
    prefs().setString(QStringLiteral("token"), QStringLiteral("tok-resto"));
    prefs().setString(QStringLiteral("shopid"), QStringLiteral("12"));
    prefs().setString(QStringLiteral("typebise"), QStringLiteral("5"));
    Carte::setDebounceForTesting(0, 0);
}

void CarteFixture::TearDown()
{
    host.reset();
    navigator = nullptr;
    // The delays are static and would otherwise stay at zero for later tests.
    Carte::setDebounceForTesting(500, 2000);
    StockService::instance().invalidateAll();
    StandInFixture::TearDown();
}

void CarteFixture::window(const QSize &size)
{
    if (host) {
        host->resize(size);
        settle();
        return;
    }
    host = std::make_unique<QWidget>();
    host->resize(size);
    auto *layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator(host.get());
    layout->addWidget(navigator);
    auto *home = new QWidget;
    home->setObjectName(QStringLiteral("homePage"));
    navigator->push(home);
    host->show();
    (void)QTest::qWaitForWindowExposed(host.get());
}

void CarteFixture::settle()
{
    TestWait::windowsAtRest();
}

void CarteFixture::click(QWidget *w)
{
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
}

QString CarteFixture::snack() const
{
    SnackBar *bar = host ? SnackBar::current(host.get()) : nullptr;
    // A bar already dismissed counts as no message.
    return bar && !bar->isDismissed() ? bar->text() : QString();
}

std::shared_ptr<AllProduct> CarteFixture::addProduct(const QString &pid, const QString &nom, const QString &prix,
                                                       const QString &tpd, const QString &typec)
{
    auto p = std::make_shared<AllProduct>();
    p->pid = pid;
    p->nom = nom;
    p->upcean = QStringLiteral("UP") + pid;
    p->prix = prix;
    p->image = QStringLiteral("default.png");
    p->shopid = QStringLiteral("12");
    p->quant = QStringLiteral("3");
    p->tpd = tpd;
    p->typec = typec;
    p->auteur = QStringLiteral("tok-resto");
    auto box = Boxes::getProducts();
    EXPECT_TRUE(box.ok() && box.value().add(p).ok());
    return p;
}

QList<std::shared_ptr<AllUpdate>> CarteFixture::updates(const QString &table)
{
    QList<std::shared_ptr<AllUpdate>> out;
    if (auto box = Boxes::getUpdates(); box.ok())
        for (const auto &u : box.value().values())
            if (table.isEmpty() || u->table == table)
                out << u;
    return out;
}
