/*
 * Drives the API client against a local HTTP service that records what it receives. The service
 * address travels through an environment variable that Settings reads on reload, so a change of
 * address needs both steps. A test sends a request, runs the event loop until the callback fires,
 * then compares the reply with what the service recorded. Timeouts, refused connections, offline
 * mode and a destroyed context are covered too, and two tests check URL building and time limits
 * without sending anything.
 */
#include "platform/api_client.h"
#include "platform/settings.h"
#include "support/stand_in_service.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

// One service is started for the whole suite and shared through a static pointer. SetUp resets it,
// so a test can count its requests from zero, and TearDown removes the address so that later tests
// do not inherit it.
class ApiClientTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        service = new StandInService();
        ASSERT_TRUE(service->start()) << service->errorString().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete service;
        service = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(service->reset());
        qputenv("TEVO_API_URL", service->baseUrl().toString().toUtf8());
        Settings::instance().reload();
    }
    void TearDown() override
    {
        qunsetenv("TEVO_API_URL");
        Settings::instance().reload();
    }

    // Sends and blocks until the reply arrives, returning an empty optional if it does not come
    // within waitMs. The callback writes to a local variable, so waitMs must be longer than the
    // request's own timeout, as with 3000 against 300 below.
    static std::optional<ApiReply> sendAndWait(const ApiRequest &request, int waitMs = 5000)
    {
        std::optional<ApiReply> got;
        ApiClient::instance().send(request, nullptr, [&](const ApiReply &reply) { got = reply; });
        // The QTRY macro leaves its function with a plain return, which does not fit a function
        // returning a value. The lambda takes that return, and the caller sees the missing reply.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), waitMs); }();
        return got;
    }

    static StandInService *service;
};
StandInService *ApiClientTest::service = nullptr;

} // namespace

TEST_F(ApiClientTest, multipartEnvelopeReachesTheServiceWithItsFieldsInOrder)
{
    // The token holds characters that URL encoding would alter, so it shows that multipart fields
    // arrive untouched.
    const auto reply = sendAndWait(ApiRequest::envelope(QStringLiteral("updates"), QStringLiteral("tok+/&="),
                                                        QStringLiteral("12"), QStringLiteral("{\"name\":\"pc\"}"),
                                                        R"([{"nom":"Café"}])"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_TRUE(reply->error.isEmpty());
    const Json requests = service->requests();
    ASSERT_EQ(requests.size(), 1u);
    const Json &r = requests[0];
    EXPECT_EQ(r["method"], "POST");
    EXPECT_EQ(r["version"], "v1");
    EXPECT_EQ(r["endpoint"], "updates");
    std::vector<std::string> names;
    // Collects the keys in the order they were recorded. This relies on Json keeping insertion
    // order rather than sorting its members.
    for (auto it = r["fields"].begin(); it != r["fields"].end(); ++it)
        names.push_back(it.key());
    EXPECT_EQ(names, (std::vector<std::string>{"token", "shopid", "device", "data"}));
    EXPECT_EQ(r["fields"]["token"], "tok+/&=");
    EXPECT_EQ(r["fields"]["data"][0]["nom"], "Café");
}

TEST_F(ApiClientTest, queryItemsAndFormFieldsAreEncoded)
{
    // A bare "+" in a query is commonly read back as a blank and "&" starts a new item, so both
    // must be escaped to survive.
    auto reply = sendAndWait(ApiRequest::get(QStringLiteral("configs")).queryItem(QStringLiteral("token"),
                                                                                 QStringLiteral("a+b&c=d é")));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    reply = sendAndWait(ApiRequest::form(QStringLiteral("nowhere")).field(QStringLiteral("q"), QStringLiteral("1+1 & 2")));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404); // an answer, not a failure
    EXPECT_TRUE(reply->error.isEmpty());
    const Json requests = service->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["method"], "GET");
    EXPECT_EQ(requests[0]["query"]["token"], "a+b&c=d é");
    EXPECT_EQ(requests[1]["fields"]["q"], "1+1 & 2");
}

TEST_F(ApiClientTest, anUnansweredRequestEndsWithAFrenchErrorWithinItsTimeout)
{
    ASSERT_TRUE(service->seed({{"configs", {{"hang", true}}}}));
    QElapsedTimer clock;
    clock.start();
    const auto reply = sendAndWait(ApiRequest::get(QStringLiteral("configs")).timeout(300), 3000);
    ASSERT_TRUE(reply);
    EXPECT_LT(clock.elapsed(), 2000);
    // The lower bound shows the request really waited for its 300 ms. The 10 ms of slack allow for
    // a timer that fires slightly early.
    EXPECT_GE(clock.elapsed(), 290);
    EXPECT_TRUE(reply->timedOut);
    EXPECT_FALSE(reply->answered());
    EXPECT_TRUE(reply->error.startsWith(QStringLiteral("Le serveur n'a pas répondu à temps")))
        << reply->error.toStdString();
    // A request that timed out must also leave the pending list, not just report its error.
    EXPECT_EQ(ApiClient::instance().pendingCount(), 0);
}

TEST_F(ApiClientTest, aRefusedConnectionIsAFrenchError)
{
    // Starting and stopping a second service yields a port that was just free, so connecting to it
    // is refused. The address is read before the stop.
    StandInService other;
    ASSERT_TRUE(other.start());
    const QUrl url = other.baseUrl();
    other.stop();
    qputenv("TEVO_API_URL", url.toString().toUtf8());
    Settings::instance().reload();
    const auto reply = sendAndWait(ApiRequest::multipart(QStringLiteral("updates")));
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->answered());
    EXPECT_EQ(reply->error, QStringLiteral("Connexion au serveur refusée"));
}

TEST_F(ApiClientTest, withoutServiceItAnswersOfflineAndContactsNothing)
{
    qunsetenv("TEVO_API_URL");
    Settings::instance().reload();
    EXPECT_TRUE(ApiClient::urlFor(ApiRequest::get(QStringLiteral("configs"))).isEmpty());
    const auto reply = sendAndWait(ApiRequest::multipart(QStringLiteral("updates")));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->offline);
    EXPECT_FALSE(reply->error.isEmpty());
    EXPECT_EQ(reply->status, 0);
    // The shared service is still running here, so an empty record shows that the request did not
    // reach it by an old address.
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(ApiClientTest, aGoneContextIsNeverCalled)
{
    // The delay keeps the answer back until the context has been destroyed.
    ASSERT_TRUE(service->seed({{"configs", {{"delayMs", 100}}}}));
    auto context = std::make_unique<QObject>();
    bool called = false;
    ApiClient::instance().send(ApiRequest::get(QStringLiteral("configs")), context.get(),
                               [&](const ApiReply &) { called = true; });
    context.reset();
    // Waits for the request to end before checking the flag. Checked sooner, the flag would be
    // false simply because no answer had come yet.
    QTRY_COMPARE_WITH_TIMEOUT(ApiClient::instance().pendingCount(), 0, 3000);
    EXPECT_FALSE(called);
}

// Runs without the fixture, so it sets and clears the address itself. Clearing comes before the
// comparison. The "&" inside the endpoint stays raw and so adds a second query item.
TEST(ApiClientUrl, keepsTheConfiguredPathAndAddsTheQuery)
{
    qputenv("TEVO_API_URL", "https://api.example.test/tevo/");
    Settings::instance().reload();
    const QUrl url = ApiClient::urlFor(ApiRequest::multipart(QStringLiteral("ventes&update=yes")));
    qunsetenv("TEVO_API_URL");
    Settings::instance().reload();
    EXPECT_EQ(url.toString(), QStringLiteral("https://api.example.test/tevo/?v1&e=ventes&update=yes"));
}

TEST_F(ApiClientTest, filePartsFollowTheTextFieldsUnderACleanedName)
{
    const QByteArray bytes(3000, 'x');
    // The directory part and the quote must both go: the quote would end the name early in the
    // part's header.
    const auto reply = sendAndWait(ApiRequest::multipart(QStringLiteral("createCode"))
                                       .field(QStringLiteral("quant"), QStringLiteral("12"))
                                       .file(QStringLiteral("file"), QStringLiteral("../../evil\"name.png"), bytes));
    ASSERT_TRUE(reply);
    const Json requests = service->requests();
    ASSERT_EQ(requests.size(), 1u);
    const Json &request = requests[0];
    EXPECT_EQ(request["fields"]["quant"], "12");
    ASSERT_EQ(request["files"].size(), 1u);
    EXPECT_EQ(request["files"][0]["field"], "file");
    EXPECT_EQ(request["files"][0]["name"], "evilname.png");
    EXPECT_EQ(request["files"][0]["size"], 3000);
}

TEST(ApiRequest, anUploadGetsMoreTimeButNeverAnEndlessOne)
{
    ApiRequest plain = ApiRequest::multipart(QStringLiteral("createCode")).timeout(1000);
    EXPECT_EQ(plain.effectiveTimeoutMs(), 1000);
    // Works on a copy, since file() changes the request it is called on.
    ApiRequest upload = plain;
    upload.file(QStringLiteral("file"), QStringLiteral("a.png"), QByteArray(640 * 1024, 'x'));
    // 640 KiB adds 10240 ms, which is 64 bytes per millisecond on top of the base timeout.
    EXPECT_EQ(upload.effectiveTimeoutMs(), 1000 + 10240);
    upload.file(QStringLiteral("big"), QStringLiteral("b.bin"), QByteArray(200 * 1024 * 1024, 'x'));
    // At that rate 200 MiB would ask for about 55 minutes, so the ten-minute ceiling applies.
    EXPECT_EQ(upload.effectiveTimeoutMs(), 10 * 60 * 1000);
}
