#pragma once

#include "models/people_records.h"
#include "platform/json.h"

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <optional>

Q_DECLARE_METATYPE(std::shared_ptr<AllUser>)

// The customer of a sales tab: the nine-slot list the customer picker
// returns, or nothing.
//   0 the customer record (QVariant holding std::shared_ptr<AllUser>), a uid
//     text, or null
//   1 [uid, null, telephone, null, name] (+ due dates in credit mode) as a
//     QVariantList, [null, null, telephone, null, name] for an address-book
//     contact, null for a typed customer
//   2 typed / address-book name, 3 telephone, 4 " " + name
//   5, 6 due-date start and end (QDateTime), 7 matricule, 8 sponsor uid
using ContactInfo = std::optional<QVariantList>;

namespace CustomerSlots {

constexpr int slotCount = 9;

QVariant userSlot(const std::shared_ptr<AllUser> &user);
// The record in slot 0, or nullptr.
std::shared_ptr<AllUser> userOf(const QVariantList &list);

// The name the counter shows ("" when none), rules of the payment cards.
QString clientName(const ContactInfo &info);
// The customer's picture value: entry 2 of slot 1 when set, else an
// invalid QVariant (the default avatar).
QVariant pictureValue(const ContactInfo &info);

// The saved object of a tab's customer: {"nom", "telephone", "uid",
// "token", "avatar"}, "" for what the list do not hold; null without one.
Json toSaved(const ContactInfo &info);
// Back to a slot list of the picker's own form, so that the checkout reads a
// restored customer exactly as a freshly picked one: a uid that a user
// record bears gives that record in slot 0 and the list form in slot 1; a
// uid without record stays as text in slot 0; no uid gives the
// address-book form. A null or non-object value gives nothing.
ContactInfo fromSaved(const Json &saved);

} // namespace CustomerSlots
