#include "services/notifications/notification_tap_targets.h"

namespace {

NotificationTapTargets::Centre &centreTarget()
{
    static NotificationTapTargets::Centre target;
    return target;
}

NotificationTapTargets::Order &orderTarget()
{
    static NotificationTapTargets::Order target;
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

const Centre &centre()
{
    return centreTarget();
}

const Order &order()
{
    return orderTarget();
}

} // namespace NotificationTapTargets
