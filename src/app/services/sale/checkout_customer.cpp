/*
 * Reads a customer contact kept as a list of variants whose meaning depends on position, and draws
 * from it the name to show, the identity for a sale and the due dates. Slot 1 may be null or an
 * inner list, slots 2 to 4 hold name and telephone candidates, and slots 5 and 6 the due dates.
 * The small slot readers at the top accept missing and null entries, so the functions below can
 * test short lists without failing.
 */
#include "services/sale/checkout_customer.h"

#include <QDateTime>

namespace CheckoutCustomer {

bool isList(const QVariant &value)
{
    return value.isValid() && value.typeId() == QMetaType::QVariantList;
}

bool isNullSlot(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return true;
    // A variant holding an empty shared pointer is not null by itself, so the pointer is tested
    // too. The exact type check keeps out other types that merely convert.
    if (value.canConvert<std::shared_ptr<AllUser>>() && value.typeId() == qMetaTypeId<std::shared_ptr<AllUser>>())
        return !value.value<std::shared_ptr<AllUser>>();
    return false;
}

bool isText(const QVariant &value)
{
    return value.isValid() && value.typeId() == QMetaType::QString;
}

QVariant slot(const QVariantList &list, int i)
{
    // An index out of range gives an invalid variant, which isNullSlot counts as null.
    return i >= 0 && i < list.size() ? list.at(i) : QVariant();
}

std::shared_ptr<AllUser> recordOf(const QVariant &value)
{
    if (!value.isValid() || value.typeId() != qMetaTypeId<std::shared_ptr<AllUser>>())
        return nullptr;
    return value.value<std::shared_ptr<AllUser>>();
}

QString textOf(const QVariant &value)
{
    if (isNullSlot(value))
        return QString();
    if (auto user = recordOf(value))
        return user->uid.value_or(QString());
    return value.toString();
}

QString displayName(const ContactInfo &contacInfo)
{
    if (!contacInfo)
        return QString();
    const QVariantList &list = *contacInfo;
    const int n = int(list.size());
    // Slot 1 null with a text in slot 2 marks a typed customer. Only slot 4 gives the name here,
    // whereas resolveForSale falls back to slot 2.
    if (n > 1 && isNullSlot(list.at(1)) && n > 2 && isText(list.at(2))) {
        if (n > 4 && !isNullSlot(list.at(4)))
            return textOf(list.at(4));
        return QString();
    }
    if (n > 4 && !isNullSlot(list.at(4)))
        return textOf(list.at(4));
    if (n > 1 && isList(list.at(1))) {
        const QVariantList inner = list.at(1).toList();
        return inner.isEmpty() ? QString() : textOf(inner.at(0));
    }
    if (n > 2 && isText(list.at(2)))
        return list.at(2).toString();
    return QString();
}

QVariant avatarValue(const ContactInfo &contacInfo)
{
    return CustomerSlots::pictureValue(contacInfo);
}

Resolved resolveForSale(const ContactInfo &contacInfo)
{
    Resolved r;
    if (!contacInfo)
        return r;
    // Set even for an empty list, so it tells "a contact was given" apart from "none", not whether
    // a name was found.
    r.isList = true;
    const QVariantList &list = *contacInfo;
    const int n = int(list.size());
    if (n > 0 && !isNullSlot(list.at(0)))
        r.id = textOf(list.at(0));

    const QVariant s1 = slot(list, 1);
    bool ruleA = false;
    if (n > 2 && isNullSlot(s1) && isText(list.at(2))) {
        // A customer typed in the picker: slot 2 is the name and slot 3 the
        // telephone (never the name as telephone).
        ruleA = true;
        r.name = (n > 4 && !isNullSlot(list.at(4))) ? textOf(list.at(4)) : list.at(2).toString();
        r.phone = isText(slot(list, 3)) ? list.at(3).toString() : QString();
    } else if (isNullSlot(s1)) {
        // no name, no telephone from slot 1
    } else if (isList(s1)) {
        const QVariantList s = s1.toList();
        // Slot 1 comes in two shapes: a name then a telephone, or at least five entries with the
        // telephone at 2 and the name at 4. The short shape is tested first, so a long list
        // starting with two texts is read as name and telephone.
        if (s.size() >= 2 && isText(s.at(0)) && (isNullSlot(s.at(1)) || isText(s.at(1)))) {
            r.name = s.at(0).toString();
            r.phone = textOf(s.at(1));
        } else if (s.size() >= 5) {
            r.phone = textOf(s.at(2));
            r.name = textOf(s.at(4));
        }
    }
    // The fallbacks fill only what is still empty, slot 4 before slot 2 for the name. A typed
    // customer skips them, its slots being already read.
    if (!ruleA) {
        if (r.name.isEmpty() && isText(slot(list, 4)))
            r.name = list.at(4).toString();
        if (r.name.isEmpty() && isText(slot(list, 2)))
            r.name = list.at(2).toString();
        if (r.phone.isEmpty() && isText(slot(list, 3)))
            r.phone = list.at(3).toString();
        if (r.phone.isEmpty() && isList(s1)) {
            const QVariantList s = s1.toList();
            if (s.size() > 2 && !isNullSlot(s.at(2)))
                r.phone = textOf(s.at(2));
        }
    }
    return r;
}

QString formatDueDate(const QDate &date)
{
    // Day and month are padded to two digits: 5 March 2024 gives "05-03-2024".
    return QStringLiteral("%1-%2-%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year());
}

namespace {
// Accepts a valid date or date-time; a date written as text gives nothing.
std::optional<QDate> dateOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        if (dt.isValid())
            return dt.date();
    }
    if (value.typeId() == QMetaType::QDate && value.toDate().isValid())
        return value.toDate();
    return std::nullopt;
}
} // namespace

DueDates dueDates(const ContactInfo &contacInfo, const QDate &today)
{
    DueDates d;
    if (!contacInfo)
        return d;
    const QVariantList &list = *contacInfo;
    // Both due slots must exist, so a list of six entries or fewer leaves the dates at their
    // defaults.
    if (list.size() <= 6)
        return d;
    d.start = formatDueDate(dateOf(list.at(5)).value_or(today));
    // Each date falls back on its own: with today 10 January and no end chosen, the end is 9
    // February.
    d.end = formatDueDate(dateOf(list.at(6)).value_or(today.addDays(30)));
    return d;
}

bool hasChosenDueEnd(const ContactInfo &contacInfo)
{
    // Separates an end date really held in slot 6 from the 30-day default that dueDates fills in.
    return contacInfo && contacInfo->size() > 6 && dateOf(contacInfo->at(6)).has_value();
}

} // namespace CheckoutCustomer
