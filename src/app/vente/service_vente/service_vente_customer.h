#pragma once

#include "models/organisation_records.h"
#include "models/people_records.h"
#include "services/sale/customer_slots.h"

#include <QDateTime>
#include <QHash>
#include <unordered_map>
#include <unordered_set>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

// The customer of a service sale: its name on the screen, what the sale
// stores of it, and the customers of the shop's appointments.
namespace ServiceCustomer {

QString displayName(const ContactInfo &contacInfo);

struct ForSale {
    QString id;
    QString name;
    QString phone;
};
ForSale forSale(const ContactInfo &contacInfo);

// [customer id, unset, phone, phone, name]
ContactInfo fromAppointment(const QString &customerId, const QString &phone, const QString &name);

// The users by uid or token (the first record wins) and by auteur, built
// once per opening of the appointment sheet.
class UserIndex
{
public:
    // A plain FNV-1a over the UTF-16 units: ids are short, and this costs a
    // fraction of the seeded hash for the 150,000 probes of a large directory.
    struct TextHash {
        size_t operator()(const QString &text) const noexcept;
    };
    using TextSet = std::unordered_set<QString, TextHash>;

    // With `wanted`, only those ids are kept: one pass over the users and no
    // entry for the many who have no appointment.
    void build(const QList<std::shared_ptr<AllUser>> &users, const TextSet &wanted = {});
    // The first user whose uid or token is `id`, else the first whose auteur is.
    std::shared_ptr<AllUser> find(const QString &id) const;

private:
    QList<std::shared_ptr<AllUser>> m_users;
    std::unordered_map<QString, int, TextHash> m_byUidOrToken;
    std::unordered_map<QString, int, TextHash> m_byAuteur;
};

// "nom" unless empty, "aucun" or "null"; else the phone; else "Client".
QString nameOf(const std::shared_ptr<AllUser> &user);

// An appointment date: ISO-8601, a blank for the "T", a zone mark makes it UTC.
std::optional<QDateTime> readDate(const QString &text);
// "05/03/2025 à 09:30", or the raw text when it does not read.
QString cardDate(const QString &text);

// The shop's appointments that name a customer, most recent first; those
// whose date does not read come last, in box order.
QList<std::pair<quint32, std::shared_ptr<AllRendezVous>>> appointmentsOfShop(const QString &shopId);

} // namespace ServiceCustomer
