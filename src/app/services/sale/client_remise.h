#pragma once

#include "services/sale/customer_slots.h"

#include <QString>
#include <optional>
#include <utility>

// Customer discount, shared by every sale screen. None of these fails: a
// missing or unknown customer, an unreadable discount or a closed users box
// gives no discount.
namespace ClientRemise {

std::optional<QString> clientUidFromContactInfo(const ContactInfo &contacInfo);
double remiseFractionForClientUid(const std::optional<QString> &uid);
double remiseFractionFromContactInfo(const ContactInfo &contacInfo);
// (discount, net) in whole francs.
std::pair<qint64, qint64> computeRemiseOnSubtotal(qint64 subtotal, const ContactInfo &contacInfo);
qint64 remisePercentDisplayFromContactInfo(const ContactInfo &contacInfo);

} // namespace ClientRemise
