/*
 * Holds the functions that open the notification centre, open an order and show the banner; each
 * stays empty until its setter runs, so callers test it before use.
 */
#include "services/notifications/notification_tap_targets.h"

namespace {

NotificationTapTargets::Centre &centreTarget()
{
    // A function-local static is built on first use, so a setter called during library loading
    // finds it ready.
    static NotificationTapTargets::Centre target;
    return target;
}

NotificationTapTargets::Order &orderTarget()
{
    static NotificationTapTargets::Order target;
    return target;
}

NotificationTapTargets::Banner &bannerTarget()
{
    static NotificationTapTargets::Banner target;
    return target;
}

} // namespace

namespace NotificationTapTargets {

void setCentre(Centre centre)
{
    centreTarget() = std::move(centre);
}

void setOrder(Order order)
{
    orderTarget() = std::move(order);
}

void setBanner(Banner banner)
{
    bannerTarget() = std::move(banner);
}

const Banner &banner()
{
    return bannerTarget();
}

const Centre &centre()
{
    return centreTarget();
}

const Order &order()
{
    return orderTarget();
}

} // namespace NotificationTapTargets
