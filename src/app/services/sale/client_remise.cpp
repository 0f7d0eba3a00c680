/*
 * Finds the customer's uid in a tab's slot list, looks it up in the users box and applies that
 * user's percentage to a subtotal. A step that finds nothing passes this on as a fraction of 0, so
 * the price stays whole and callers have no error to handle.
 */
#include "services/sale/client_remise.h"

#include "models/boxes.h"
#include "services/sale/checkout_customer.h"

#include <algorithm>
#include <cmath>

namespace ClientRemise {

std::optional<QString> clientUidFromContactInfo(const ContactInfo &contacInfo)
{
    if (!contacInfo)
        return std::nullopt;
    const QVariantList &list = *contacInfo;
    if (list.isEmpty())
        return std::nullopt;
    const QVariant first = list.at(0);
    if (CheckoutCustomer::isNullSlot(first))
        return std::nullopt;
    // A record without uid gives "" rather than nothing; the fraction lookup treats both as no
    // customer.
    if (auto user = CheckoutCustomer::recordOf(first))
        return user->uid.value_or(QString()).trimmed();
    const QString text = first.toString().trimmed();
    if (text.isEmpty() || text == QLatin1String("null"))
        return std::nullopt;
    return text;
}

double remiseFractionForClientUid(const std::optional<QString> &uid)
{
    if (!uid || uid->isEmpty())
        return 0.0;
    const auto box = Boxes::getUsers();
    if (!box.ok())
        return 0.0;
    for (const auto &user : box.value().values()) {
        if (user && user->uid.value_or(QString()) == *uid)
            return user->remisePercent() / 100.0;
    }
    return 0.0;
}

double remiseFractionFromContactInfo(const ContactInfo &contacInfo)
{
    return remiseFractionForClientUid(clientUidFromContactInfo(contacInfo));
}

std::pair<qint64, qint64> computeRemiseOnSubtotal(qint64 subtotal, const ContactInfo &contacInfo)
{
    if (subtotal <= 0)
        return {0, 0};
    const double fraction = remiseFractionFromContactInfo(contacInfo);
    // At 10 %, 999 gives 99.9, rounded to 100, and a net of 899. The clamp keeps a percentage
    // below 0 or above 100 from raising the price or making the net negative.
    const qint64 remise = std::clamp<qint64>(std::llround(double(subtotal) * fraction), 0, subtotal);
    return {remise, subtotal - remise};
}

qint64 remisePercentDisplayFromContactInfo(const ContactInfo &contacInfo)
{
    return std::llround(remiseFractionFromContactInfo(contacInfo) * 100.0);
}

} // namespace ClientRemise
