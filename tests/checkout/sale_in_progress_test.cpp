#include "counter_fixture.h"
#include "models/business_id.h"
#include "services/offline_write.h"

#include "support/grab.h"
#include "support/test_env.h"
#include "support/test_store.h"
#include "ui/snack_bar.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTabBar>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

class SaleInProgress : public CounterFixture
{
protected:
    static QString storedTabs() { return prefs().getString(QStringLiteral("vente_tabs")).value_or(QString()); }

    // A counter opened afresh on what the earlier ones saved: the carts it
    // offers to pay.
    static int linesOfferedAfresh()
    {
        Vente next(false);
        if (!QTest::qWaitFor([&] { return !next.state().tabs().empty(); }, 3000))
            return -1;
        int lines = 0;
        for (const auto &tab : next.state().tabs())
            lines += tab->lineCount();
        return lines;
    }
};

} // namespace

TEST_F(SaleInProgress, theCounterCannotBeLeftWhileItsSaleIsWrittenAndTheSoldCartNeverComesBack)
{
    online();
    // The service takes its time: the counter waits for its answer.
    ASSERT_TRUE(service->seed(Json{{"createVente", {{"delayMs", 1500}}}}));
    open();
    const quint32 k = addProduct("p1", "Savon", "1500", "50");
    fillCart(Json::array({line(k, "p1", "Savon", "1500", "1.0")}));
    click(find<QPushButton>("newTabButton"));
    screen->state().selectTab(0);
    settle();
    typeRecu("2000");
    payInCash();
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("loadingOverlay") != nullptr; }, 2000));
    ASSERT_EQ(Boxes::getVentes().value().length(), 1) << "the sale is written before its request";
    grabToPng(window->window.get(), QStringLiteral("checkout_sale_in_progress"));

    // Every way out of the counter while "Création de la vente" shows.
    QPointer<Vente> guard(screen);
    for (const char *name : {"venteCloseButton", "newTabButton", "tabClose_0", "tabClose_1"}) {
        SCOPED_TRACE(name);
        QWidget *w = find(QString::fromLatin1(name));
        ASSERT_TRUE(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
        ASSERT_TRUE(guard);
    }
    screen->setFocus();
    QTest::keyClick(screen, Qt::Key_Escape);
    settle();
    ASSERT_TRUE(guard);
    auto *bar = SnackBar::current(screen);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->text(), QStringLiteral("Vente en cours d'enregistrement, veuillez patienter..."));
    EXPECT_EQ(screen->state().tabCount(), 2);
    EXPECT_EQ(window->navigator->depth(), 2);

    // The write ends as usual: the receipt opens and the sold cart is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("achat") != nullptr; }, 8000));
    EXPECT_EQ(Boxes::getVentes().value().length(), 1);
    EXPECT_EQ(requestsFor("createVente").size(), 1u);
    EXPECT_FALSE(storedTabs().contains(QStringLiteral("\"pid\":\"p1\""))) << storedTabs().toStdString();
    EXPECT_EQ(linesOfferedAfresh(), 0);
}

TEST_F(SaleInProgress, aRestartAfterAKillDuringTheOnlineWaitDoesNotOfferTheSoldCartAgain)
{
    const QString program = QDir(TestEnv::binaryDir()).filePath(QStringLiteral("counter_sale_runner"));
    ASSERT_TRUE(QFile::exists(program)) << program.toStdString();
    online();
    // The answer never comes: the counter is still waiting when it is killed.
    ASSERT_TRUE(service->seed(Json{{"createVente", {{"hang", true}}}}));
    addProduct("p1", "Savon", "1500", "50");
    TestStore::closeEveryBox();

    QProcess child;
    child.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    child.start(program, {});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray output;
    while (!output.contains("recorded ") && child.state() == QProcess::Running && child.waitForReadyRead(30000))
        output += child.readAllStandardOutput();
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsFor("createVente").size() == 1u; }, 5000));
    if (child.processId() > 0) // 0 once it has ended: a kill(0) would end the whole group
        ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished();
    output += child.readAllStandardOutput();
    ASSERT_TRUE(output.contains("recorded ")) << output.constData() << " exit " << child.exitCode();
    const QString vid = QString::fromLatin1(output.mid(output.indexOf("recorded ") + 9).trimmed());

    ASSERT_TRUE(TestStore::openEveryBox());
    prefs().reload();
    const auto ventes = Boxes::getVentes().value().values();
    ASSERT_EQ(ventes.size(), 1);
    EXPECT_EQ(ventes[0]->vid, vid);
    EXPECT_EQ(linesOfferedAfresh(), 0);
    EXPECT_TRUE(logged(QStringLiteral("⏭️ [Vente] Onglet \"Vente 1\" ignoré: sa vente ") + vid
                       + QStringLiteral(" est déjà enregistrée"))) << logLines.join("\n").toStdString();

    // Its answer never came: the sale's change was queued, once, before its
    // request left, so that the service gets it.
    auto queuedSales = [] {
        QList<std::shared_ptr<AllUpdate>> sales;
        for (const auto &u : Boxes::getUpdates().value().values())
            if (u->table == QStringLiteral("vente"))
                sales.append(u);
        return sales;
    };
    EXPECT_EQ(OfflineWrite::recoverInFlight(), 0);
    const auto queued = queuedSales();
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0]->action, QStringLiteral("create"));
    EXPECT_NE(JsonText::dumpText(queued[0]->dataJson()).indexOf(vid), -1);
    EXPECT_TRUE(QDir(OfflineWrite::inFlightFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(SaleInProgress, aRestoreThatStopsPartWayStillFollowsTheReceivedAmount)
{
    const quint32 k = addProduct("p1", "Savon", "1500", "50");
    Json first = {{"id", "t1"}, {"name", "Vente 1"}, {"selected", Json::array({line(k, "p1", "Savon", "1500", "1.0")})}};
    Json second = first;
    second["id"] = "t2";
    second["name"] = "Vente 2";
    second["montantRecu"] = "abc";   // the wrong type stops the restore here
    ASSERT_TRUE(prefs().setString(QStringLiteral("vente_tabs"), JsonText::dumpText(Json::array({first, second}))));
    ASSERT_TRUE(prefs().setString(QStringLiteral("vente_tabs_shopid"), QStringLiteral("12")));
    open();
    ASSERT_EQ(screen->state().tabCount(), 1);
    EXPECT_EQ(screen->state().currentTab().lineCount(), 1);
    EXPECT_TRUE(logged(QStringLiteral("❌ [Vente] Erreur lors de la restauration des onglets: ")));

    typeRecu("2000");
    auto *badge = find<QLabel>("changeBadge");
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->text(), QStringLiteral("↑ À rendre: 500 XOF"));
}

TEST_F(SaleInProgress, aSaleTakenBackAfterItsWriteLeavesTheCartSavedToPay)
{
    open();
    const quint32 k = addProduct("p1", "Savon", "1500", "50");
    fillCart(Json::array({line(k, "p1", "Savon", "1500", "1.0")}));
    typeRecu("2000");
    // The sale's records reach their files, its queued changes (written
    // after them, one write for the box) do not: the whole sale is taken
    // back after it was written (its writes reach the disk together, once
    // every record is in).
    TestStore::failOneWriteOf(QStringLiteral("updates"), 0);
    payInCash();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto *bar = SnackBar::current(screen);
        return bar
            && bar->text()
            == QStringLiteral("La vente n'a pas été enregistrée: elle n'a pas pu être écrite sur le "
                              "disque. Rien n'a été envoyé, vous pouvez réessayer.");
    }, 3000));
    EXPECT_TRUE(Boxes::getUpdates().value().isEmpty());
    EXPECT_EQ(Boxes::getVentes().value().length(), 0);
    EXPECT_FALSE(screen->state().isSaleBeingWritten());
    screen->state().saveVenteTabsSyncForce();
    EXPECT_TRUE(storedTabs().contains(QStringLiteral("\"pid\":\"p1\""))) << storedTabs().toStdString();
}

// Tab 1 is paid; while its sale is written the seller goes to tab 2 (a
// customer on it) and taps "Crédit". The counter writes one sale at a time:
// no payment starts on any tab until the first sale's write has ended, and
// every sale written has its own id, its lines and its own change id.
TEST_F(SaleInProgress, noPaymentStartsOnAnotherTabWhileASaleIsWritten)
{
    online();
    const struct {
        const char *name;
        const char *recu;
        bool writtenOff; // the rest is written off on the complement dialog's "Réduction"
    } cases[] = {{"paid in cash", "1500", false}, {"rest written off", "1000", true}};
    const quint32 savon = addProduct("p1", "Savon", "1500", "50");
    const quint32 huile = addProduct("p2", "Huile", "2000", "50");
    QVariantList customer(9);
    customer[0] = QVariant::fromValue(addUser("u-1", "Awa"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(service->seed(Json{{"createVente", {{"delayMs", 1500}}}}));
        const qsizetype salesBefore = Boxes::getVentes().value().length();
        // Taken after the counter opened: the sale's id and date are later.
        open();
        const qint64 openedBefore = BusinessId::next();
        fillCart(Json::array({line(savon, "p1", "Savon", "1500", "1.0")}));
        click(find<QPushButton>("newTabButton"));
        fillCart(Json::array({line(huile, "p2", "Huile", "2000", "1.0")}));
        screen->state().setContacInfo(customer);
        screen->state().selectTab(0);
        settle();
        ASSERT_EQ(screen->state().currentTabIndex(), 0);
        typeRecu(QString::fromLatin1(c.recu));
        payInCash();
        if (c.writtenOff) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return find("complementReduction") != nullptr; }, 3000));
            click(find<QPushButton>("complementReduction"));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return find("loadingOverlay") != nullptr; }, 3000));
        EXPECT_TRUE(screen->state().isPaymentStarted());

        auto *bar = find<QTabBar>("venteTabBar");
        ASSERT_TRUE(bar);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        settle();
        EXPECT_EQ(screen->state().currentTabIndex(), 0) << "the tab whose sale is written stays";
        EXPECT_EQ(bar->currentIndex(), 0);
        grabToPng(window->window.get(), QStringLiteral("checkout_no_second_payment_") + QString::fromLatin1(c.recu));
        if (auto *credit = find<QPushButton>("creditButton")) {
            EXPECT_FALSE(credit->isEnabled());
            if (credit->isEnabled())
                QTest::mouseClick(credit, Qt::LeftButton, {}, credit->rect().center());
        }
        settle();

        ASSERT_TRUE(QTest::qWaitFor([&] { return find("achat") != nullptr; }, 10000));
        const auto ventes = Boxes::getVentes().value().values().mid(salesBefore);
        ASSERT_EQ(ventes.size(), 1) << "one sale only";
        const QString vid = ventes[0]->vid.value_or(QString());
        EXPECT_GT(vid.toLongLong(), openedBefore) << "its id is taken when its write starts";
        EXPECT_GE(QDateTime::fromString(ventes[0]->date.value_or(QString()), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                  QDateTime::fromMSecsSinceEpoch(BusinessId::millisOf(openedBefore)))
            << "dated when recorded, not when the counter opened";
        int lines = 0;
        for (const auto &item : Boxes::getItems().value().values())
            lines += item->vid == vid;
        EXPECT_EQ(lines, 1);
        const Json sent = requestsFor("createVente");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["fields"]["data"][0]["upid"], JsonText::toStd(vid));
        window.reset();
        resetHolders();
    }
}
