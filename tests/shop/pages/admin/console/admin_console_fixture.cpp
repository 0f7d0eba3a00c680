#include "admin_console_fixture.h"

#include "core/dates/clock.h"
#include "platform/settings.h"
#include "platform/share/file_opener.h"
#include "shop/pages/admin/console/super_admin_provider.h"

void AdminConsoleFixture::SetUp()
{
    ShopFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it is checked before
    // going on.
    if (HasFatalFailure())
        return;
    online();
    qputenv("TEVO_ADMIN_TOKEN", "tok-admin");
    // The variable must be set before this reload for the settings to take it up.
    Settings::instance().reload();
    prefs().setString(QStringLiteral("token"), QStringLiteral("tok-staff"));
    prefs().setString(QStringLiteral("nom"), QStringLiteral("Awa Staff"));
    prefs().setString(QStringLiteral("agent"), QStringLiteral("1"));
    FileOpener::setOpener([](const QString &) { return true; });
    FileOpener::setUrlOpener([](const QUrl &) { return true; });
}

void AdminConsoleFixture::TearDown()
{
    SuperAdminProvider::setRequestTimeoutMsForTesting(0);
    FileOpener::setOpener({});
    FileOpener::setUrlOpener({});
    qunsetenv("TEVO_ADMIN_TOKEN");
    ShopFixture::TearDown();
}

void AdminConsoleFixture::signInAsPrimary()
{
    prefs().setString(QStringLiteral("token"), QStringLiteral("tok-admin"));
}

void AdminConsoleFixture::seedStats(const Json &stats)
{
    Json conf = {{"superAdmin", {{"stats", stats}}}};
    ASSERT_TRUE(service->seed(conf));
}

void AdminConsoleFixture::seedReply(const Json &shape)
{
    ASSERT_TRUE(service->seed({{"superAdminReply", shape}}));
}

Json AdminConsoleFixture::statsWith(const Json &shops)
{
    return {{"shops", shops}, {"users", Json::array()}, {"userAdmin", Json::array()}};
}

std::string AdminConsoleFixture::hoursAgo(double hours)
{
    // Works in milliseconds, so fractions count: 1.5 hours takes off 5,400,000 ms.
    const QDateTime at = Clock::now().toUTC().addMSecs(-qint64(hours * 3600000.0));
    return JsonText::toStd(at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
}
