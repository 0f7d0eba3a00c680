/*
 * Checks that sessionEnvelope builds a multipart request whose fields come in a fixed order:
 * token, shop, device, then the data as compact JSON text.
 */
#include "common/session_request.h"
#include "platform/preferences.h"

#include <gtest/gtest.h>

TEST(SessionEnvelope, carriesTheSessionTheDeviceAndTheDataInOrder)
{
    // The envelope takes these two from the shared preferences, so they must be stored before it
    // is built.
    Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok"));
    Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("12"));
    const ApiRequest request = sessionEnvelope(QStringLiteral("createCaisse"), Json::array({{{"cid", "1"}}}));
    EXPECT_EQ(request.method, ApiRequest::Method::Multipart);
    EXPECT_EQ(request.endpoint, QStringLiteral("createCaisse"));
    EXPECT_EQ(request.timeoutMs, 30000);
    ASSERT_EQ(request.fields.size(), 4);
    EXPECT_EQ(request.fields[0], (std::pair<QString, QString>{"token", "tok"}));
    EXPECT_EQ(request.fields[1], (std::pair<QString, QString>{"shopid", "12"}));
    EXPECT_EQ(request.fields[2].first, QStringLiteral("device"));
    // The description depends on the machine, so it is compared with the stored one.
    EXPECT_EQ(request.fields[2].second, Preferences::instance().getString(QStringLiteral("device")));
    EXPECT_EQ(request.fields[3], (std::pair<QString, QString>{"data", R"([{"cid":"1"}])"}));
}
