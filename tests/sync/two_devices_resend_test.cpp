#include "common/session/session.h"
#include "core/dates/clock.h"
#include "models/business_id.h"
#include "services/change_history.h"
#include "services/sale/sale_writer.h"
#include "services/set_aside_changes.h"
#include "services/shop_change_cleanup.h"
#include "services/stock/stock_service.h"
#include "services/updates_sync_service.h"
#include "settings/set_aside_changes_page.h"
#include "support/qt_print.h"
#include "two_devices_fixture.h"
#include "vente/editvente/edit_vente_state.h"

#include <QPushButton>
#include <QSignalSpy>

// Ids, set-aside changes offered again and confirmed changes on several
// devices of shop 12 that meet through the stand-in service: whatever the
// clocks, the marks, the refusals and the changes of shop, every device and
// the service end holding one value of each record, and no two records
// share an id.
namespace {

class TwoDevicesResendTest : public TwoDevicesFixture
{
protected:
    // Devices that start from nothing: no id given, no mark drawn.
    void SetUp() override
    {
        TwoDevicesFixture::SetUp();
        for (const QString &dir : {dirA(), dirB(), dirService()})
            ASSERT_TRUE(QDir(dir).removeRecursively());
        BusinessId::resetForTesting();
    }
    void TearDown() override
    {
        Clock::setForTesting({});
        TwoDevicesFixture::TearDown();
    }

    // p1 at `price` on the service, and both devices start from it.
    void bothDevicesKnowP1At(const char *price)
    {
        const Json catalogue = change(
            "product", "create", Json::array({{{"pid", "p1"}, {"nom", "Café"}, {"prix", price}, {"quant", "10"}}}));
        ASSERT_TRUE(service->seed({{"syncElements", Json::array({element(100, catalogue)})}}));
        openDevice(dirA(), QStringLiteral("dev-A"));
        fullRun();
        openDevice(dirB(), QStringLiteral("dev-B"));
        fullRun();
    }

    // What a price change on this device leaves: the product rewritten and
    // the change queued; its change id.
    static QString changePrice(const QString &price)
    {
        const auto product = StockService::instance().getProduct(QStringLiteral("p1"));
        EXPECT_TRUE(product);
        if (!product)
            return QString();
        product->prix = price;
        EXPECT_TRUE(Boxes::getProducts().value().put(*product->key(), product).ok());
        StockService::instance().invalidateAll();
        queue(QStringLiteral("product"), QStringLiteral("update"), {{"pid", "p1"}, {"prix", price.toStdString()}});
        return Boxes::getUpdates().value().values().back()->upid.value_or(QString());
    }
    static QString priceHere()
    {
        for (const auto &p : Boxes::getProducts().value().values()) {
            if (p->pid == QStringLiteral("p1"))
                return p->prix.value_or(QString());
        }
        return QStringLiteral("(absent)");
    }

    // The service refuses the change `upid` on its own while it takes three
    // others: the push sets it aside, as after a week of such refusals.
    void theServiceSetsAside(const QString &upid)
    {
        ASSERT_TRUE(service->seed({{"updates", {{"refuseUpids", Json::array({upid.toStdString()})}}}}));
        for (int i = 0; i < UpdatesSyncService::refusalsBeforeSetAside; ++i)
            queue(QStringLiteral("caisse"), QStringLiteral("create"), {{"cid", BusinessId::nextText().toStdString()}});
        QSignalSpy setAside(&UpdatesSyncService::instance(), &UpdatesSyncService::changesSetAside);
        std::optional<UpdatesSyncService::Outcome> outcome;
        UpdatesSyncService::instance().flush(nullptr, [&](UpdatesSyncService::Outcome o) { outcome = o; });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 10000);
        ASSERT_EQ(setAside.count(), 1);
        ASSERT_TRUE(Boxes::getUpdates().value().isEmpty());
        ASSERT_EQ(SetAsideChanges::list().size(), 1);
        ASSERT_TRUE(service->seed({{"updates", Json::object()}}));
    }

    // "Renvoyer" on the first set-aside change of this device's list.
    static void pressResend(SetAsideChangesPage &page)
    {
        page.show();
        auto *resend = page.findChild<QPushButton *>(QStringLiteral("setAsideResend_0"));
        ASSERT_NE(resend, nullptr);
        QTest::mouseClick(resend, Qt::LeftButton);
    }
    static void waitForThePush()
    {
        QTRY_VERIFY_WITH_TIMEOUT(Boxes::getUpdates().value().isEmpty() && !UpdatesSyncService::instance().isRunning(),
                                 10000);
    }

    // What A, B and a device that starts now (holding what the service
    // holds) say of p1 once A and B have synchronised.
    QStringList everyonesPrice()
    {
        QStringList out;
        openDevice(dirA(), QStringLiteral("dev-A"));
        incremental();
        out << priceHere();
        openDevice(dirB(), QStringLiteral("dev-B"));
        incremental();
        out << priceHere();
        openDevice(dirService(), QStringLiteral("dev-C"));
        fullRun();
        out << priceHere();
        return out;
    }

    // Leaves shop 12 for shop 13 and comes back, as the shop list does: the
    // clean-up under the shop left, then a full resynchronisation of the
    // shop reached.
    void switchToShop13AndBack()
    {
        for (const char *to : {"13", "12"}) {
            bool cleaned = false;
            ShopChangeCleanup::clearAll(CurrentSession::shopId(), true, nullptr, [&cleaned] { cleaned = true; });
            QTRY_VERIFY_WITH_TIMEOUT(cleaned, 10000);
            ASSERT_TRUE(Preferences::instance().setString(QStringLiteral("shopid"), QString::fromLatin1(to)));
            fullRun();
        }
    }

    static QStringList stockEntries()
    {
        QStringList out;
        for (const auto &e : Boxes::getStocks().value().values())
            out << e->sid.value_or(QString());
        out.sort();
        return out;
    }
};

} // namespace

// A device restarted with its clock set back to the millisecond of a stock
// entry it made before makes a second entry: the service and a third device
// hold two entries under two ids.
TEST_F(TwoDevicesResendTest, aDeviceRestartedWithItsClockSetBackGivesNoIdAgain)
{
    bothDevicesKnowP1At("500");
    openDevice(dirA(), QStringLiteral("dev-A"));
    const qint64 instant = Clock::millis() + 5000;
    Clock::stopAtForTesting(QDateTime::fromMSecsSinceEpoch(instant));
    QStringList sids;
    for (int restart = 0; restart < 2; ++restart) {
        // A new process of A, its clock standing at the same instant.
        BusinessId::resetForTesting();
        openDevice(dirA(), QStringLiteral("dev-A"));
        sids << BusinessId::nextText();
        queue(QStringLiteral("stock"), QStringLiteral("create"),
              {{"sid", sids.back().toStdString()}, {"pid", "p1"}, {"quant", "1"}});
        incremental();
    }
    Clock::setForTesting({});
    EXPECT_NE(sids[0], sids[1]);
    openDevice(dirService(), QStringLiteral("dev-C"));
    fullRun();
    sids.sort();
    EXPECT_EQ(stockEntries(), sids);
}

// Two devices that drew the same mark: once B has pulled a stock entry A
// made, it draws another and says so. Both then make a stock entry in the
// same millisecond; the service and a third device hold both.
TEST_F(TwoDevicesResendTest, twoDevicesWithOneMarkPartOnceOneHasPulledTheOthersRecord)
{
    bothDevicesKnowP1At("500");
    QStringList sids;
    for (const auto &[dir, id] : {std::pair{dirA(), "dev-A"}, {dirB(), "dev-B"}}) {
        openDevice(dir, QString::fromLatin1(id));
        ASSERT_TRUE(Preferences::instance().setInt(BusinessId::markKey(), 17));
    }
    openDevice(dirA(), QStringLiteral("dev-A"));
    BusinessId::resetForTesting();
    sids << BusinessId::nextText();
    ASSERT_TRUE(sids.back().endsWith(QStringLiteral("017")));
    queue(QStringLiteral("stock"), QStringLiteral("create"),
          {{"sid", sids.back().toStdString()}, {"pid", "p1"}, {"quant", "1"}});
    incremental();
    openDevice(dirB(), QStringLiteral("dev-B"));
    incremental();
    EXPECT_TRUE(logged(QStringLiteral("nouvelle marque"))) << logLines.join(u'\n').toStdString();

    const qint64 instant = Clock::millis() + 5000;
    Clock::stopAtForTesting(QDateTime::fromMSecsSinceEpoch(instant));
    for (const auto &[dir, id] : {std::pair{dirA(), "dev-A"}, {dirB(), "dev-B"}}) {
        openDevice(dir, QString::fromLatin1(id));
        BusinessId::resetForTesting();
        sids << BusinessId::nextText();
        EXPECT_EQ(BusinessId::millisOf(sids.back().toLongLong()), instant);
        queue(QStringLiteral("stock"), QStringLiteral("create"),
              {{"sid", sids.back().toStdString()}, {"pid", "p1"}, {"quant", "1"}});
    }
    Clock::setForTesting({});
    EXPECT_NE(sids[1], sids[2]);
    for (const auto &[dir, id] : {std::pair{dirA(), "dev-A"}, {dirB(), "dev-B"}}) {
        openDevice(dir, QString::fromLatin1(id));
        incremental();
    }
    openDevice(dirService(), QStringLiteral("dev-C"));
    fullRun();
    sids.sort();
    EXPECT_EQ(stockEntries(), sids);
}

// A's price change (2,222) is set aside; meanwhile B changes the same price
// (1,111) and the service takes it; A pulls it. "Renvoyer" on A then does
// not send the older change: A says so and the user chooses. Whatever the
// choice, A, B and the service end on one price.
TEST_F(TwoDevicesResendTest, aResentChangeNeverOverwritesANewerOneTheDeviceKnowsOf)
{
    const struct {
        const char *name;
        const char *button;   // in the question A asks
        const char *everyone; // the price everyone holds in the end
        qsizetype leftAside;
    } cases[] = {
        {"the user keeps it aside", "setAsideKeep", "1111", 1},
        {"the user drops it", "setAsideDrop", "1111", 0},
        {"the user sends it as a new change", "setAsideSendAsNew", "2222", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->reset());
        for (const QString &dir : {dirA(), dirB(), dirService()})
            ASSERT_TRUE(QDir(dir).removeRecursively());
        bothDevicesKnowP1At("1000");
        openDevice(dirA(), QStringLiteral("dev-A"));
        theServiceSetsAside(changePrice(QStringLiteral("2222")));
        openDevice(dirB(), QStringLiteral("dev-B"));
        changePrice(QStringLiteral("1111"));
        incremental();
        openDevice(dirA(), QStringLiteral("dev-A"));
        incremental();
        ASSERT_EQ(priceHere(), QStringLiteral("1111"));
        const size_t sentBefore = requestsFor("updates").size();

        {
            SetAsideChangesPage page;
            pressResend(page);
            QPushButton *choice = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((choice = page.findChild<QPushButton *>(QString::fromLatin1(c.button))) != nullptr,
                                     5000);
            // Nothing went before the answer.
            EXPECT_EQ(requestsFor("updates").size(), sentBefore);
            EXPECT_TRUE(Boxes::getUpdates().value().isEmpty());
            QTest::mouseClick(choice, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(SetAsideChanges::list().size() == c.leftAside, 5000);
            waitForThePush();
        }
        EXPECT_EQ(priceHere(), QString::fromLatin1(c.everyone));
        EXPECT_EQ(everyonesPrice(), QStringList(3, QString::fromLatin1(c.everyone)));
    }
}

// A's price change (1,111 over 3,500) is set aside; then A resynchronises in
// full, or leaves for another shop and comes back: its records hold the
// service's 3,500 again. "Renvoyer" applies the change on A too: A, B and
// the service all hold 1,111.
TEST_F(TwoDevicesResendTest, aChangeResentAfterTheBoxesWereEmptiedIsHeldByTheDeviceToo)
{
    const struct {
        const char *name;
        bool switchShops;
    } cases[] = {{"a full resynchronisation", false}, {"a change of shop and back", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->reset());
        for (const QString &dir : {dirA(), dirB(), dirService()})
            ASSERT_TRUE(QDir(dir).removeRecursively());
        bothDevicesKnowP1At("3500");
        openDevice(dirA(), QStringLiteral("dev-A"));
        theServiceSetsAside(changePrice(QStringLiteral("1111")));
        if (c.switchShops)
            switchToShop13AndBack();
        else
            fullRun();
        ASSERT_EQ(priceHere(), QStringLiteral("3500"));
        ASSERT_EQ(SetAsideChanges::list().size(), 1);
        EXPECT_TRUE(SetAsideChanges::list()[0].notOnDevice);
        {
            SetAsideChangesPage page;
            pressResend(page);
            QTRY_VERIFY_WITH_TIMEOUT(SetAsideChanges::list().isEmpty(), 5000);
            waitForThePush();
        }
        EXPECT_EQ(priceHere(), QStringLiteral("1111"));
        EXPECT_EQ(everyonesPrice(), QStringList(3, QStringLiteral("1111")));
    }
}

namespace {

// A sale of 8,800 F (two coffees at 4,400) recorded at A's counter, then
// edited to 8,400 (4,200 each) and confirmed by the service, both sent as
// the counter and the editor send them.
class TwoDevicesSaleEditTest : public TwoDevicesResendTest
{
protected:
    void sellThenEdit(bool saleThroughTheQueue)
    {
        const Json catalogue = change(
            "product", "create", Json::array({{{"pid", "p1"}, {"nom", "Café"}, {"prix", "4400"}, {"quant", "10"}}}));
        ASSERT_TRUE(service->seed({{"syncElements", Json::array({element(100, catalogue)})}}));
        openDevice(dirA(), QStringLiteral("dev-A"));
        fullRun();
        const auto product = StockService::instance().getProduct(QStringLiteral("p1"));
        ASSERT_TRUE(product);
        SaleInput in;
        in.venteId = BusinessId::next();
        vid = QString::number(in.venteId);
        in.type = QStringLiteral("1");
        in.mode = QStringLiteral("Cash");
        in.recu = QStringLiteral("8800");
        in.lines.push_back(CartLine::read(Json({{"key", product->key()->integer()},
                                                {"pid", "p1"},
                                                {"nom", "Café"},
                                                {"prix", "4400"},
                                                {"image", ""},
                                                {"qt", "2"}})));
        if (saleThroughTheQueue) {
            QString error;
            ASSERT_TRUE(SaleWriter::recordLocally(in, false, &error)) << error.toStdString();
            incremental();
        } else {
            in.online = true;
            SaleWriter writer;
            std::optional<SaleResult> result;
            writer.start(in, [&](const SaleResult &r) { result = r; });
            QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
            ASSERT_TRUE(result->sent);
        }
        ASSERT_EQ(amount(), QStringLiteral("8800"));

        EditVenteState::setSavePauseForTesting(0);
        std::shared_ptr<AllVente> sale;
        for (const auto &v : Boxes::getVentes().value().values())
            sale = v->vid == vid ? v : sale;
        ASSERT_TRUE(sale);
        {
            EditVenteState editor(Json::array(), 0, Json::array(), sale, std::nullopt);
            ASSERT_EQ(editor.selected.size(), 1u);
            editor.setLinePrice(0, QStringLiteral("4200"));
            bool saved = false;
            QObject::connect(&editor, &EditVenteState::saveFinished, [&saved] { saved = true; });
            editor.createVente(QStringLiteral("1"), QStringLiteral("Cash"), QString(), QString());
            QTRY_VERIFY_WITH_TIMEOUT(saved, 5000);
        }
        EditVenteState::setSavePauseForTesting(2000);
        // Confirmed; the stock changes the sale and the edit queued go with
        // the next synchronisation.
        QTRY_VERIFY_WITH_TIMEOUT(
            requestsFor("ventes", "update").size() == 1 && !UpdatesSyncService::instance().isRunning(), 10000);
        incremental();
        ASSERT_TRUE(Boxes::getUpdates().value().isEmpty());
        ASSERT_EQ(amount(), QStringLiteral("8400"));
    }

    QString amount() const
    {
        for (const auto &v : Boxes::getVentes().value().values()) {
            if (v->vid == vid)
                return v->montant.value_or(QString());
        }
        return QStringLiteral("(absent)");
    }
    QStringList lines() const
    {
        QStringList out;
        for (const auto &line : Boxes::getItems().value().values()) {
            if (line->vid == vid)
                out << QStringLiteral("%1×%2@%3")
                           .arg(line->pid.value_or(QString()), line->quant.value_or(QString()),
                                line->prix.value_or(QString()));
        }
        out.sort();
        return out;
    }

    QString vid;
};

// The service keeps what it is sent, as the demo service does.
class TwoDevicesKeptEditTest : public TwoDevicesSaleEditTest
{
protected:
    static void SetUpTestSuite()
    {
        TwoDevicesSaleEditTest::SetUpTestSuite();
        keepWhatTheServiceIsSent();
    }
    static void TearDownTestSuite()
    {
        TwoDevicesSaleEditTest::TearDownTestSuite();
        forgetWhatTheServiceKept();
    }
};

} // namespace

// Tried as a new user would: the sale edited to 8,400 still reads 8,400
// after a change of shop and back, and on a device that starts now.
TEST_F(TwoDevicesKeptEditTest, anEditedSaleSurvivesAChangeOfShop)
{
    sellThenEdit(false);
    if (HasFatalFailure())
        return;
    QSignalSpy missing(&ChangeHistory::notifier(), &ChangeHistory::Notifier::confirmedMissing);
    switchToShop13AndBack();
    EXPECT_EQ(amount(), QStringLiteral("8400"));
    EXPECT_EQ(lines(), QStringList{QStringLiteral("p1×2@4200")});
    EXPECT_EQ(missing.count(), 0);
    EXPECT_TRUE(SetAsideChanges::list().isEmpty());
    openDevice(dirService(), QStringLiteral("dev-C"));
    fullRun();
    EXPECT_EQ(amount(), QStringLiteral("8400"));
    EXPECT_EQ(lines(), QStringList{QStringLiteral("p1×2@4200")});
}

// A service that confirmed the edit but kept only the sale it was sent
// before: the full resynchronisation after the change of shop gives A the
// service's 8,800 (the service holds the shop's data), but not in silence:
// the user is told, and the edit waits aside, not held by A's records.
// "Renvoyer" applies it on A and sends it: A and the service hold 8,400.
TEST_F(TwoDevicesSaleEditTest, aConfirmedEditTheServiceLostIsToldAndOfferedAgain)
{
    sellThenEdit(true);
    if (HasFatalFailure())
        return;
    QSignalSpy missing(&ChangeHistory::notifier(), &ChangeHistory::Notifier::confirmedMissing);
    switchToShop13AndBack();
    EXPECT_EQ(amount(), QStringLiteral("8800"));
    ASSERT_EQ(missing.count(), 1);
    EXPECT_EQ(missing.first().at(0).toInt(), 1);
    EXPECT_TRUE(ChangeHistory::missingMessage(1).contains(QStringLiteral("n'y figure plus")));
    const QList<SetAsideChanges::Entry> aside = SetAsideChanges::list();
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(aside[0].change->table, QStringLiteral("vente"));
    EXPECT_EQ(aside[0].change->action, QStringLiteral("update"));
    EXPECT_TRUE(aside[0].notOnDevice);
    EXPECT_EQ(aside[0].said, ChangeHistory::missingSaid());
    {
        SetAsideChangesPage page;
        pressResend(page);
        QTRY_VERIFY_WITH_TIMEOUT(SetAsideChanges::list().isEmpty(), 5000);
        waitForThePush();
    }
    EXPECT_EQ(amount(), QStringLiteral("8400"));
    EXPECT_EQ(lines(), QStringList{QStringLiteral("p1×2@4200")});
    openDevice(dirService(), QStringLiteral("dev-C"));
    fullRun();
    EXPECT_EQ(amount(), QStringLiteral("8400"));
    EXPECT_EQ(lines(), QStringList{QStringLiteral("p1×2@4200")});
}
