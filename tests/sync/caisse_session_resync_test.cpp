#include "core/dates/clock.h"
#include "services/sale/sale_writer.h"
#include "services/socket/socket_service.h"
#include "services/stock/stock_service.h"
#include "shop/core/caisse_closing.h"
#include "shop/core/caisse_opening.h"
#include "shop/pages/caisse/caisse_detail_page.h"
#include "shop/pages/caisse/caisse_session.h"
#include "shop/pages/caisse/caisse_session_card.h"
#include "two_devices_fixture.h"

#include <QLabel>

// A register session of a day: opened with a float, two sales (cash with
// change, cash and Wave), closed with the counted amounts. Whatever happens
// to the device afterwards (a restart, a full resynchronisation, a second
// device that pulls the shop), the closed session keeps its opening, its
// sales and its split.
namespace {

class CaisseSessionResyncTest : public TwoDevicesKeptFixture
{
protected:
    void SetUp() override
    {
        TwoDevicesFixture::SetUp();
        if (HasFatalFailure())
            return;
        const Json rows = change("product", "create",
                                 Json::array({{{"pid", "p1"}, {"nom", "Riz"}, {"prix", "12390"}, {"quant", "50"}},
                                              {{"pid", "p2"}, {"nom", "Huile"}, {"prix", "10782"}, {"quant", "50"}}}));
        ASSERT_TRUE(service->seed({{"syncElements", Json::array({element(100, rows)})}}));
        openDevice(dirA(), QStringLiteral("dev-A"));
        fullRun();
    }

    static void sell(const char *pid, const char *prix, const char *mode, const char *recu, const char *cpar = "",
                     const char *mtc = "")
    {
        SaleInput in;
        in.type = QStringLiteral("1");
        in.mode = QString::fromLatin1(mode);
        in.recu = QString::fromLatin1(recu);
        in.cpar = QString::fromLatin1(cpar);
        in.mtc = QString::fromLatin1(mtc);
        in.online = true;
        const auto product = StockService::instance().getProduct(QString::fromLatin1(pid));
        ASSERT_TRUE(product);
        in.lines.push_back(CartLine::read(Json({{"key", product->key()->integer()},
                                                {"pid", pid},
                                                {"nom", "x"},
                                                {"prix", prix},
                                                {"image", ""},
                                                {"qt", "1"}})));
        SaleWriter writer;
        std::optional<SaleResult> result;
        writer.start(in, [&](const SaleResult &r) { result = r; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
        ASSERT_TRUE(result->recorded()) << result->message.toStdString();
        EXPECT_TRUE(result->sent);
    }

    // Opens the session, sells 12,390 F in cash (15,000 handed over) and
    // 10,782 F in cash and Wave (5,000 by Wave), then closes it.
    void aDayAtTheRegister()
    {
        std::optional<CaisseOpening::Result> opened;
        CaisseOpening::open({QStringLiteral("20000")}, std::nullopt, QStringLiteral("1765000000001"), nullptr,
                            [&](const CaisseOpening::Result &r) { opened = r; });
        QTRY_VERIFY_WITH_TIMEOUT(opened.has_value(), 10000);
        ASSERT_EQ(opened->outcome, CaisseOpening::Outcome::Sent);
        sell("p1", "12390", "Cash", "15000");
        sell("p2", "10782", "Cash", "5782", "Wave", "5000");

        // The program starts again and signs in: a full resynchronisation.
        openDevice(dirA(), QStringLiteral("dev-A"));
        fullRun();

        // The register is closed as the closing dialog does it; the service
        // relays the closing to every device of the shop, this one too.
        const auto opening = openingRecord();
        ASSERT_TRUE(opening);
        CaisseClosing::Counted counted;
        counted.at(SaleMoney::Mode::Cash) = QStringLiteral("38172");
        counted.at(SaleMoney::Mode::Wave) = QStringLiteral("5000");
        const auto closing = CaisseClosing::closingRecord(*opening, counted, QStringLiteral("tok-secret"),
                                                          Clock::now().addSecs(1));
        const auto key = Boxes::getCaisses().value().add(closing);
        ASSERT_TRUE(key.ok());
        closingEvent = {{"shopid", "12"}, {"action", "close"}, {"caisse", CaisseOpening::caisseRow(*closing)}};
        std::optional<OfflineWrite::Outcome> outcome;
        CaisseClosing::send(*closing, key.value(), nullptr, [&](OfflineWrite::Outcome o) { outcome = o; });
        SocketService::instance().handleMessage(QStringLiteral("caisse_sync"), closingEvent);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 10000);
    }

    static std::shared_ptr<AllCaisse> openingRecord()
    {
        for (const auto &c : Boxes::getCaisses().value().values())
            if (CaisseSession::trimmedEtat(*c) == QStringLiteral("1"))
                return c;
        return nullptr;
    }

    // The session's card record, as the lists choose it.
    static std::shared_ptr<AllCaisse> cardRecord()
    {
        const auto cards = CaisseSession::oneCardPerSession(CaisseSession::Registers::read().records());
        return cards.size() == 1 ? cards.first() : nullptr;
    }

    // What the card and the detail screen of the closed session show.
    static void expectTheDayIsShown(const char *where)
    {
        SCOPED_TRACE(where);
        const auto record = cardRecord();
        ASSERT_TRUE(record);
        const auto card = SessionCardData::compute(*record, CaisseSession::Registers::read(),
                                                   CaisseSession::SessionSales::read());
        EXPECT_FALSE(card.open);
        EXPECT_TRUE(card.openedAt.has_value());
        EXPECT_DOUBLE_EQ(card.fond, 20000);
        EXPECT_DOUBLE_EQ(card.figures.total, 23172);
        EXPECT_DOUBLE_EQ(card.figures.buckets.at(SaleMoney::Mode::Cash), 18172);
        EXPECT_DOUBLE_EQ(card.figures.buckets.at(SaleMoney::Mode::Wave), 5000);

        CaisseDetailPage page(*record);
        const auto shown = [&page](const char *name) {
            const auto *label = page.findChild<QLabel *>(QString::fromLatin1(name));
            return label ? label->text() : QStringLiteral("(absent)");
        };
        EXPECT_EQ(shown("detailOpeningAmount"), QStringLiteral("20.000 F"));
        EXPECT_NE(shown("detailOpeningText"), QStringLiteral("Ouverture : —"));
        EXPECT_EQ(shown("soldeCash"), QStringLiteral("18.172 F"));
        EXPECT_EQ(shown("soldeWave"), QStringLiteral("5.000 F"));
        EXPECT_EQ(shown("soldeTotal"), QStringLiteral("23.172 F"));
        // What the drawers should hold, the float included: what was counted.
        EXPECT_EQ(shown("soldeFinal"), QStringLiteral("43.172 F"));
        EXPECT_EQ(shown("detailClosingAmount"), QStringLiteral("43.172 F"));
        EXPECT_EQ(shown("soldeEcart"), QStringLiteral("0 F"));
    }

    Json closingEvent;
};

} // namespace

TEST_F(CaisseSessionResyncTest, aClosedSessionKeepsItsDayThroughARestartAndAFullResynchronisation)
{
    aDayAtTheRegister();
    if (HasFatalFailure())
        return;
    expectTheDayIsShown("on the device");

    openDevice(dirA(), QStringLiteral("dev-A"));
    expectTheDayIsShown("after a restart");

    incremental();
    fullRun();
    expectTheDayIsShown("after a full resynchronisation");

    // A second device pulls the shop, then hears of the closing late.
    openDevice(dirB(), QStringLiteral("dev-B"));
    fullRun();
    expectTheDayIsShown("on a second device");
    SocketService::instance().handleMessage(QStringLiteral("caisse_sync"), closingEvent);
    expectTheDayIsShown("on a second device that hears of the closing");
}
