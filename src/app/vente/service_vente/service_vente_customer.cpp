/*
 * Reads names and phones out of a sale's contact info, a list whose slots change meaning with
 * which of them are null, and prepares users and appointments for display. fromAppointment()
 * writes one of the layouts that displayName() and forSale() read, so a change to slot positions
 * must be made in all three. UserIndex is built from a list of users first and then searched by
 * id. The appointment list is filtered from its box and sorted at each call.
 */
#include "vente/service_vente/service_vente_customer.h"

#include "core/dates/dates.h"
#include "models/boxes.h"
#include "services/sale/checkout_customer.h"

#include <QTimeZone>
#include <algorithm>

namespace ServiceCustomer {

using CheckoutCustomer::isList;
using CheckoutCustomer::isNullSlot;
using CheckoutCustomer::isText;
using CheckoutCustomer::slot;
using CheckoutCustomer::textOf;

QString displayName(const ContactInfo &contacInfo)
{
    if (!contacInfo)
        return QString();
    const QVariantList &s = *contacInfo;
    const int n = int(s.size());
    // The size is tested before each at(), as lists of any length are accepted.
    const bool slot2Text = n >= 3 && isText(s.at(2));
    const bool slot4Set = n >= 5 && !isNullSlot(s.at(4));
    if (isNullSlot(slot(s, 0)) && slot2Text)
        return slot4Set ? textOf(s.at(4)) : s.at(2).toString();
    // The two cases differ when slot 4 is not set: with slot 0 null, slot 2 is returned as the
    // name, but here the result is empty. forSale() takes slot 2 as a phone when slot 1 is null
    // and an id is present.
    if (isNullSlot(slot(s, 1)) && slot2Text)
        return slot4Set ? textOf(s.at(4)) : QString();
    if (n >= 5 && isText(s.at(4)))
        return s.at(4).toString();
    if (slot2Text)
        return s.at(2).toString();
    if (n >= 2 && isList(s.at(1))) {
        const QVariantList inner = s.at(1).toList();
        if (!inner.isEmpty() && !isNullSlot(inner.at(0)))
            return textOf(inner.at(0));
    }
    return QString();
}

// The order of the tests decides how the slots are read, and the first two layouts return at once.
// Without contact info all fields keep their defaults.
ForSale forSale(const ContactInfo &contacInfo)
{
    ForSale r;
    if (!contacInfo)
        return r;
    const QVariantList &s = *contacInfo;
    const int n = int(s.size());
    if (n > 0 && !isNullSlot(s.at(0)))
        r.id = textOf(s.at(0));
    // With no id, slots 2 and 3 are name and phone: null, null, "Awa", "0600" gives the name Awa
    // and the phone 0600. This must come before the next test, which would take "Awa" for the
    // phone.
    if (r.id.isEmpty() && n > 3 && !isNullSlot(s.at(2))) {
        r.name = textOf(s.at(2));
        r.phone = textOf(s.at(3));
        return r;
    }
    if (n >= 3 && isNullSlot(s.at(1)) && isText(s.at(2))) {
        r.phone = s.at(2).toString();
        r.name = n >= 5 ? textOf(s.at(4)) : QString();
        return r;
    }
    if (const auto user = CheckoutCustomer::recordOf(slot(s, 0))) {
        // A customer picked from the list: its slot 1 begins with the uid,
        // which is no name for the receipt.
        r.name = user->nom.value_or(QString());
        r.phone = user->telephone.value_or(QString());
    } else if (n > 1 && isList(s.at(1))) {
        const QVariantList inner = s.at(1).toList();
        r.name = inner.isEmpty() ? QString() : textOf(inner.at(0));
        r.phone = inner.size() < 2 ? QString() : textOf(inner.at(1));
    }
    // From here on only fields still empty are filled, and slot 4 is preferred to slot 2 for the
    // name.
    if (r.name.isEmpty() && n > 4 && !isNullSlot(s.at(4)))
        r.name = textOf(s.at(4));
    if (r.name.isEmpty() && n > 2 && isText(s.at(2)))
        r.name = s.at(2).toString();
    if (r.phone.isEmpty() && n > 3 && isText(s.at(3)))
        r.phone = s.at(3).toString();
    return r;
}

ContactInfo fromAppointment(const QString &customerId, const QString &phone, const QString &name)
{
    // The null slot 1 makes forSale() take the phone from slot 2 and the name from slot 4 when the
    // customer id is set.
    return QVariantList{customerId, QVariant(), phone, phone, name};
}

size_t UserIndex::TextHash::operator()(const QString &text) const noexcept
{
    // Mixes in one UTF-16 unit at a time, with the product wrapping at 64 bits. Equal texts give
    // equal hashes, which the maps require.
    quint64 h = 1469598103934665603ULL;
    for (const QChar c : text) {
        h ^= c.unicode();
        h *= 1099511628211ULL;
    }
    return size_t(h);
}

// An empty `wanted` indexes all values; otherwise only the values in it are kept. The maps hold
// positions in m_users, so the list and both maps are replaced together.
void UserIndex::build(const QList<std::shared_ptr<AllUser>> &users, const TextSet &wanted)
{
    m_users = users;
    m_byUidOrToken.clear();
    m_byAuteur.clear();
    const bool all = wanted.empty();
    auto keepFirst = [&](std::unordered_map<QString, int, TextHash> &index, const std::optional<QString> &value, int i) {
        if (!value || (!all && !wanted.count(*value)))
            return;
        index.emplace(*value, i); // keeps the first record of each value
    };
    for (int i = 0; i < users.size(); ++i) {
        const auto &u = users[i];
        if (!u)
            continue;
        // uid and token share one map, so list order decides between them: if record 0 has the
        // token "x" and record 3 the uid "x", find("x") gives record 0.
        keepFirst(m_byUidOrToken, u->uid, i);
        keepFirst(m_byUidOrToken, u->token, i);
        keepFirst(m_byAuteur, u->auteur, i);
    }
}

// A match on uid or token wins over one on auteur, even when the latter is earlier in the list. An
// id left out of `wanted` at build time is not found, even if a user has it.
std::shared_ptr<AllUser> UserIndex::find(const QString &id) const
{
    if (const auto it = m_byUidOrToken.find(id); it != m_byUidOrToken.end())
        return m_users[it->second];
    if (const auto it = m_byAuteur.find(id); it != m_byAuteur.end())
        return m_users[it->second];
    return nullptr;
}

QString nameOf(const std::shared_ptr<AllUser> &user)
{
    if (!user)
        return QStringLiteral("Client");
    const QString nom = user->nom.value_or(QString());
    // The texts "aucun" and "null" count as no name, compared exactly, and the phone is used in
    // their place.
    if (!nom.isEmpty() && nom != QStringLiteral("aucun") && nom != QStringLiteral("null"))
        return nom;
    const QString phone = user->telephone.value_or(QString());
    return phone.isEmpty() ? QStringLiteral("Client") : phone;
}

QString cardDate(const QString &text)
{
    // A text that cannot be read as a date is shown unchanged. Otherwise day, month, hour and
    // minute are padded to two digits, so 9 h 7 becomes 09:07.
    const auto dt = Dates::readIsoAsWritten(text);
    if (!dt)
        return text;
    // The time as written: no conversion to this device's zone.
    const QDate d = dt->date();
    const QTime t = dt->time();
    return QStringLiteral("%1/%2/%3 à %4:%5")
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.year())
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'));
}

// Gives the shop's appointments that have a client, latest first, each with its box key. A box
// that cannot be read gives an empty list.
QList<std::pair<quint32, std::shared_ptr<AllRendezVous>>> appointmentsOfShop(const QString &shopId)
{
    struct Entry {
        quint32 key;
        std::shared_ptr<AllRendezVous> rdv;
        std::optional<qint64> when;
    };
    QList<Entry> entries;
    const auto box = Boxes::getRendezVous();
    if (box.ok()) {
        for (const auto &[key, rdv] : box.value().toMap()) {
            if (!rdv || !key.isInteger() || rdv->shopId.value_or(QString()) != shopId
                || rdv->clientId.value_or(QString()).isEmpty())
                continue;
            const auto dt = Dates::readIsoAsWritten(rdv->date.value_or(QString()));
            std::optional<qint64> when;
            if (dt) {
                // Local times compare as written (no zone look-up per date);
                // a time with a zone mark is brought to local time first.
                const QDateTime local = dt->timeSpec() == Qt::LocalTime ? *dt : dt->toLocalTime();
                // Milliseconds on one continuous scale: a minute later is 60000 more, and the next
                // midnight is 86400000 after this one.
                when = local.date().toJulianDay() * 86400000LL + local.time().msecsSinceStartOfDay();
            }
            entries.append({key.integer(), rdv, when});
        }
    }
    // A strict order: dates that do not read keep a fixed place, after the others.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.when.has_value() != b.when.has_value())
            return a.when.has_value();
        // Two entries without a date, or with the same time, compare false both ways, so the
        // stable sort leaves them in box order.
        return a.when && *a.when > *b.when;
    });
    QList<std::pair<quint32, std::shared_ptr<AllRendezVous>>> out;
    out.reserve(entries.size());
    for (const auto &e : entries)
        out.append({e.key, e.rdv});
    return out;
}

} // namespace ServiceCustomer
