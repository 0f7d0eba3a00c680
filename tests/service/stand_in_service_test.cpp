#include "support/stand_in_service.h"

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
    QNetworkReply *reply =
        manager.post(QNetworkRequest(service.baseUrl().resolved(QUrl("?v1&e=nowhere"))), multipart);
    multipart->setParent(reply);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    reply->deleteLater();

    const Json requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "POST");
    EXPECT_EQ(requests[0]["version"], "v1");
    EXPECT_EQ(requests[0]["endpoint"], "nowhere");
    EXPECT_EQ(requests[0]["fields"]["shopid"], "12");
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
