#pragma once

#include "core/dates/dates.h"
#include "models/boxes.h"
#include "models/store/store_key.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <algorithm>
#include <memory>
#include <optional>

// What the contact and supplier screens compute from the boxes: who counts
// as a customer or a supplier, the text they show and search, and what the
// shop owes each supplier. Every function reads each box it needs once.
namespace ContactBook {

using UserPtr = std::shared_ptr<AllUser>;

// The text shown and searched: U+FFFD becomes "?", control characters
// (tab, line feed and carriage return aside) are dropped, then trimmed.
QString sanitizeDisplayString(const QString &text);

// The sanitised name, else the phone as stored when its sanitised form is
// not empty, else `fallback`.
QString rowTitle(const AllUser &user, const QString &fallback);

// Kept when the search is empty, else when the lower-cased search (not
// trimmed) is in the lower-cased sanitised name or phone. Order is kept.
QList<UserPtr> filterUsers(const QList<UserPtr> &users, const QString &search);

// Customers: users of role "1", and any user whose uid is the customer of a
// sale (a sale's client "" or "s" has none). Ids compare as stored.
QList<UserPtr> clients();
// Suppliers: users of role "2", and any user whose uid is the provider of
// a stock entry.
QList<UserPtr> suppliers();
// The same as keys of the users box, in box order, from the indexes kept
// current by the boxes (no box is read).
QList<StoreKey> clientKeys();
QList<StoreKey> supplierKeys();
// The keys whose user passes filterUsers' test, in order.
QList<StoreKey> filterKeys(const QList<StoreKey> &keys, const QString &search);
// The users under the keys, in order.
QList<UserPtr> usersAt(const QList<StoreKey> &keys);

// Amount and quantity texts read by Money; what does not read counts 0.
// `unreadable` (when given) is raised for each text that did not read (a
// blank or absent one counts 0 silently).
double readNumber(const std::optional<QString> &text, int *unreadable = nullptr);
double readQuantity(const std::optional<QString> &text, int *unreadable = nullptr);
// A whole-franc amount: the text read leniently and rounded.
qint64 readWhole(const std::optional<QString> &text, int *unreadable = nullptr);
// A stock entry's worth: quantity times unit price, rounded to whole francs.
qint64 stockWorth(const AllStock &stock, int *unreadable = nullptr);

// What the shop bought from and paid to each supplier.
struct SupplierDebts {
    QHash<QString, qint64> purchases;   // by provider id
    QHash<QString, qint64> payments;    // by fournisseur id (the empty id too)
    QList<QString> order;               // provider ids, in order of first stock entry
    QHash<QString, qint64> debts;       // provider ids whose purchases exceed payments

    qint64 debtOf(const QString &uid) const { return debts.value(uid, 0); }
    qint64 paidTo(const QString &uid) const { return payments.value(uid, 0); }
    // What was paid beyond the purchases: the supplier owes it to the shop.
    qint64 overpaidBy(const QString &uid) const { return std::max<qint64>(0, paidTo(uid) - purchases.value(uid, 0)); }
};
// Worked out again only when a stock entry or a payment changed.
SupplierDebts supplierDebts();
// The sum of the debts of the suppliers under `suppliers` (keys of the
// users box): a provider named by a text that is no user's uid is on no row
// of the list, so it is in no total either; an overpayment lowers nothing.
qint64 owedTo(const SupplierDebts &debts, const QList<StoreKey> &suppliers);

// The uids (trimmed) that hold an appointment not cancelled.
QSet<QString> clientsWithAppointment();
bool hasAppointment(const QString &uid);

// Newest first by the date Dates::read reads; records whose date does
// not read come last, in their stored order (a strict weak order, stable).
template <class T>
void sortNewestFirst(QList<std::shared_ptr<T>> &records)
{
    QList<std::pair<std::optional<QDateTime>, std::shared_ptr<T>>> keyed;
    keyed.reserve(records.size());
    for (const auto &r : records)
        keyed.append({r && r->date ? Dates::read(*r->date) : std::nullopt, r});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        if (a.first.has_value() != b.first.has_value())
            return a.first.has_value();
        return a.first.has_value() && *a.first > *b.first;
    });
    records.clear();
    for (auto &entry : keyed)
        records.append(std::move(entry.second));
}

} // namespace ContactBook
