#include "platform/api_client.h"
#include "platform/settings.h"
#include "support/local_listener.h"

#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The configured service answers with a redirect to another listener,
// whose forged answer would confirm anything.
class RedirectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.isListening() && elsewhere.isListening());
        elsewhere.answer(200, R"({"status":1,"upid":"u-ailleurs","success":true})");
        qputenv("TEVO_API_URL", service.url().toString().toUtf8());
        Settings::instance().reload();
    }
    void TearDown() override
    {
        qunsetenv("TEVO_API_URL");
        Settings::instance().reload();
    }

    static ApiReply sendAndWait(const ApiRequest &request)
    {
        std::optional<ApiReply> got;
        ApiClient::instance().send(request, nullptr, [&](const ApiReply &reply) { got = reply; });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 10000); }();
        return got.value_or(ApiReply());
    }

    LocalListener service;
    LocalListener elsewhere;
};

} // namespace

TEST_F(RedirectTest, noRequestFollowsARedirectAndItsAnswerNeverCounts)
{
    const ApiRequest requests[] = {
        ApiRequest::get(QStringLiteral("configs")).queryItem(QStringLiteral("token"), QStringLiteral("tok-secret")),
        ApiRequest::envelope(QStringLiteral("createVente"), QStringLiteral("tok-secret"), QStringLiteral("12"),
                             QString(), "[]"),
        ApiRequest::form(QStringLiteral("connected")).field(QStringLiteral("token"), QStringLiteral("tok-secret")),
    };
    const struct {
        int status;
        QUrl target;
    } redirects[] = {
        {301, elsewhere.url()}, {302, elsewhere.url()}, {303, elsewhere.url()},
        {307, elsewhere.url()}, {308, elsewhere.url()},
        // Same host, another port or scheme: another service all the same.
        {307, QUrl(QStringLiteral("https://127.0.0.1:%1/api/").arg(service.port()))},
        // The same address: its answer is still not the one asked for.
        {307, service.url(QStringLiteral("/api/autre"))},
    };
    for (const ApiRequest &request : requests) {
        for (const auto &redirect : redirects) {
            SCOPED_TRACE(request.endpoint.toStdString() + " " + std::to_string(redirect.status) + " "
                         + redirect.target.toString().toStdString());
            service.redirectTo(redirect.status, redirect.target, R"({"status":1,"upid":"u-faux"})");
            const qsizetype before = service.received().size();
            const ApiReply reply = sendAndWait(request);
            EXPECT_TRUE(reply.redirected);
            EXPECT_FALSE(reply.answered());
            EXPECT_TRUE(reply.body.isEmpty());
            EXPECT_FALSE(reply.error.isEmpty());
            // The reason may reach a screen: it names no address or port.
            EXPECT_FALSE(reply.error.contains(QStringLiteral("127.0.0.1"))) << reply.error.toStdString();
            EXPECT_EQ(service.received().size(), before + 1); // asked once, not again at the new address
        }
    }
    // The token went nowhere else.
    EXPECT_TRUE(elsewhere.received().isEmpty());
}
