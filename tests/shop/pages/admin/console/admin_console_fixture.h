#pragma once

#include "shop/shop_fixture.h"

#include <QDateTime>

// A platform staff member signed in (token "tok-staff", or the primary
// administrator's "tok-admin" once TEVO_ADMIN_TOKEN names it), the
// stand-in service online, and nothing launched on the desktop.
class AdminConsoleFixture : public ShopFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    static void signInAsPrimary();
    // Seeds the statistics the service answers.
    static void seedStats(const Json &stats);
    // Seeds the shape of the next answers ({status: 500}, {hang: true}, …).
    static void seedReply(const Json &shape);
    // A statistics map of `shops` shop maps.
    static Json statsWith(const Json &shops);
    // A date text `hours` hours before now (UTC, to the microsecond).
    static std::string hoursAgo(double hours);
};
