/*
 * Starts StandInService on the loopback address and talks to it over real HTTP, checking the
 * answers it gives and what it remembers. Requests and seeded data go into one instance and come
 * back out through requests() or a later GET. Every test builds its own instance, so no state
 * passes between them, and asserts start() before the first call because the answers mean nothing
 * without it.
 */
#include "support/stand_in_service.h"

#include <QDate>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(StandInService, answersHealthAndRecordsApiRequests)
{
    StandInService service;
    ASSERT_TRUE(service.start()) << service.errorString().toStdString();
    EXPECT_EQ(service.baseUrl().host(), QStringLiteral("127.0.0.1"));

    const auto health = service.get(QStringLiteral("health"));
    EXPECT_EQ(health.status, 200);
    // An unreadable body falls back to an empty Json, so the check fails instead of reading an
    // empty optional.
    EXPECT_EQ(JsonText::parse(health.body).value_or(Json())["status"], "ok");

    // A multipart request the way the application sends them.
    QNetworkAccessManager manager;
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    const auto field = [&](const char *name, const QByteArray &value) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(QLatin1String(name)));
        part.setBody(value);
        multipart->append(part);
    };
    field("token", "t");
    field("shopid", "12");
    field("data", R"({"nom":"Café","prix":"1500"})");
    // A reference holding just a query keeps the base path, so this goes to the base URL with v1
    // as version and nowhere as endpoint.
    QNetworkReply *reply =
        manager.post(QNetworkRequest(service.baseUrl().resolved(QUrl("?v1&e=nowhere"))), multipart);
    // post() does not take ownership of the multipart, which must live until the reply is done; as
    // the reply's child it is deleted along with it.
    multipart->setParent(reply);
    // The reply finishes from the event loop, so a spy made after post() still catches the signal:
    // nothing has run the loop in between.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    reply->deleteLater();

    const Json requests = service.requests();
    // One entry, though two requests were made: the health call is not recorded, while the unknown
    // endpoint is, despite its 404.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "POST");
    EXPECT_EQ(requests[0]["version"], "v1");
    EXPECT_EQ(requests[0]["endpoint"], "nowhere");
    EXPECT_EQ(requests[0]["fields"]["shopid"], "12");
    // The data field went out as JSON text and is recorded parsed, with its accent intact.
    EXPECT_EQ(requests[0]["fields"]["data"]["nom"], "Café");

    ASSERT_TRUE(service.reset());
    EXPECT_TRUE(service.requests().empty());
}

TEST(StandInService, speaksTheSocketHandshake)
{
    StandInService service;
    ASSERT_TRUE(service.start()) << service.errorString().toStdString();
    const auto reply = service.get(QStringLiteral("socket.io/?EIO=4&transport=polling"));
    EXPECT_EQ(reply.status, 200);
    // An Engine.IO packet begins with its type digit; 0 is the open packet, and its JSON starts
    // right after.
    ASSERT_TRUE(reply.body.startsWith("0{"));
    const auto open = JsonText::parse(reply.body.mid(1));
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->contains("sid"));
    EXPECT_TRUE(open->contains("pingInterval"));
}

TEST(StandInService, restartsOnTheSamePort)
{
    StandInService service;
    ASSERT_TRUE(service.start());
    const quint16 port = service.port();
    service.stop();
    EXPECT_NE(service.get(QStringLiteral("health"), 1000).status, 200);
    ASSERT_TRUE(service.start(port)) << service.errorString().toStdString();
    EXPECT_EQ(service.port(), port);
    EXPECT_EQ(service.get(QStringLiteral("health")).status, 200);
}

// "Mes Businesses" shows, for a shop other than the current one, the figures
// the service answers: those of the sales the shop's devices sent it.
TEST(StandInService, theShopListAnswersEachShopsFiguresFromTheSalesItWasSent)
{
    StandInService service;
    ASSERT_TRUE(service.start()) << service.errorString().toStdString();
    // The token leads to an account whose own shop is 1 and whose other shop is 2, which is why
    // the list below has two entries.
    ASSERT_TRUE(service.seed({{"publishDirectChanges", true},
                              {"tokens", {{"tok-awa", "771234567"}}},
                              {"accounts", {{"771234567", {{"nom", "Awa"}, {"role", "4"}, {"shopid", "1"}, {"shops", {"2"}}}}}},
                              {"shopRecords", {{"1", {{"id", "1"}, {"nom", "Boutique Démo"}}},
                                               {"2", {{"id", "2"}, {"nom", "Salon"}}}}}}));
    const QDate today = QDate::currentDate();
    const auto day = [&](int offset) { return today.addDays(offset).toString("yyyy-MM-dd").toStdString() + " 10:00:00.000"; };
    struct Sale {
        const char *shop, *vid, *type;
        int daysAgo;
        const char *montant;
    } sales[] = {
        {"1", "v1", "1", 0, "31256"}, {"1", "v2", "2", 0, "5000"},  // a credit sale brings nothing in
        {"1", "v3", "1", 1, "2000"},  {"1", "v4", "1", 10, "7000"}, // ten days ago: never this week
        {"1", "v5", "1", 0, "900"},   {"2", "v6", "1", 0, "1500"},
    };
    for (const Sale &s : sales) {
        const Json change = {{"upid", s.vid}, {"auteur", "tok-awa"}, {"table", "vente"}, {"action", "create"},
                             {"data", Json::array({{{"vid", s.vid}, {"type", s.type}, {"montant", s.montant},
                                                    {"date", day(-s.daysAgo)}}})}};
        ASSERT_EQ(service.postJson("?v1&e=updates", {{"token", "tok-awa"}, {"shopid", s.shop}, {"data", {change}}}).status,
                  200);
    }
    // Cancelled afterwards: it no longer counts.
    const Json cancel = {{"upid", "c5"}, {"auteur", "tok-awa"}, {"table", "vente"}, {"action", "update"},
                         {"data", Json::array({{{"vid", "v5"}, {"annulation", "1"}}})}};
    // The update names v5 and the one value that changes. Shop 1 had 31256 + 900 = 32156 for today
    // and falls back to 31256.
    ASSERT_EQ(service.postJson("?v1&e=updates", {{"token", "tok-awa"}, {"shopid", "1"}, {"data", {cancel}}}).status, 200);

    const auto answer = service.get(QStringLiteral("?v1&e=configs&token=tok-awa"));
    ASSERT_EQ(answer.status, 200);
    const Json list = JsonText::parse(answer.body).value_or(Json());
    ASSERT_EQ(list.size(), 2u) << list.dump();
    // The week begins on Monday, day 1 for Qt: on that day yesterday belongs to the week before
    // and shop 1 keeps 31256, otherwise it has 31256 + 2000 = 33256.
    const bool yesterdayThisWeek = today.dayOfWeek() != 1;
    struct Expected {
        const char *shop, *today, *yesterday;
        std::string week;
    } expected[] = {
        {"1", "31256", "2000", yesterdayThisWeek ? "33256" : "31256"},
        {"2", "1500", "0", "1500"},
    };
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].shop);
        EXPECT_EQ(list[i]["shopid"], expected[i].shop);
        EXPECT_EQ(list[i]["today"], expected[i].today);
        EXPECT_EQ(list[i]["yesterday"], expected[i].yesterday);
        EXPECT_EQ(list[i]["week"], expected[i].week);
    }
}
