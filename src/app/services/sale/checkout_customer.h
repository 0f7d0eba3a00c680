#pragma once

#include "core/dates/clock.h"
#include "models/people_records.h"
#include "services/sale/customer_slots.h"

#include <QDate>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <optional>

// What the checkout reads from a tab's customer slot list (ContactInfo).
namespace CheckoutCustomer {

bool isList(const QVariant &value);
bool isNullSlot(const QVariant &value);
bool isText(const QVariant &value);
// Slot i of a list; an invalid QVariant when the list is shorter.
QVariant slot(const QVariantList &list, int i);
std::shared_ptr<AllUser> recordOf(const QVariant &value);
// A slot value as text: a record gives its uid, a null gives "".
QString textOf(const QVariant &value);

// The name the checkout shows; "" when none (never trimmed).
QString displayName(const ContactInfo &contacInfo);
// The picture value (entry 2 of slot 1), or an invalid QVariant.
QVariant avatarValue(const ContactInfo &contacInfo);

// What the sale write reads from the customer: its id, name and telephone.
struct Resolved {
    bool isList = false;
    QString id;
    QString name;
    QString phone;
};
Resolved resolveForSale(const ContactInfo &contacInfo);

// Credit due dates written dd-MM-yyyy, both empty unless the list has more
// than six slots (then today and today + 30 days stand in for missing ones).
struct DueDates {
    QString start;
    QString end;
};
DueDates dueDates(const ContactInfo &contacInfo, const QDate &today = Clock::today());
// Whether the list carries an end date someone chose (the picker's slot 6).
bool hasChosenDueEnd(const ContactInfo &contacInfo);
QString formatDueDate(const QDate &date);

} // namespace CheckoutCustomer
