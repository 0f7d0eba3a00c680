#pragma once

// What the notification centre shows for one stored notification: the
// payload reading and the presentation rules. Only the centre and its tests
// include this header.

#include "models/organisation_records.h"
#include "models/people_records.h"
#include "models/table_records.h"
#include "platform/json.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace NotificationPresentation {

// The decoded payload object.
struct ParsedPayload {
    Json object = Json::object();
    QString text(const char *key) const; // its text form, trimmed; "" when absent
    QString entityTable() const { return text("table"); }
    QString action() const { return text("action"); }
    std::optional<Json> dataMap() const;
    QString shopNom() const { return text("shop_nom"); }
    QString auteurRaw() const { return text("auteur"); }
};

struct OrderItemLine {
    QString name;
    QString quantity;
    std::optional<QString> price;
};

struct Presentation {
    QString title;
    QString subtitle;
    QString category;
    QColor color;
    QString icon; // a glyph the bundled font has
    std::optional<QString> author;
    std::optional<QString> shopName;
    std::optional<QString> tableLabel;
    std::optional<QString> amount;
    std::optional<QString> payment;
    std::optional<QString> status;
    QList<OrderItemLine> items;
    bool opensOrder = false;
    std::optional<QString> tableNumber;
    std::optional<QString> tabid;
    std::optional<QString> vtid;
    std::optional<QString> orderId;
    bool isPaid = false;
    std::optional<QString> saleVid;
};

// Users and open tabs looked up once per list build, not once per card.
class Lookups
{
public:
    // Reads the users and open-tabs boxes.
    static Lookups fromBoxes();
    // Reads the open-tabs box; users are looked up one at a time in the
    // users index kept by the box's change events.
    static Lookups fromIndexes();
    void addUser(const AllUser &user);
    void addVentab(const QString &vtid, const QString &tabid);
    // The author text: a user's name (or phone) by uid or phone; else the
    // signed-in user's name or "Moi" for their own, a phone number as written,
    // "Utilisateur" for the rest (never a token).
    std::optional<QString> authorLabel(const QString &raw) const;
    std::optional<QString> tabidOfVentab(const QString &vtid) const;
    // The table of a display number, looked up once per number.
    std::shared_ptr<AllTabale> tableByDisplayNumber(const QString &number) const;
    // The brand colour, read once.
    QColor primary() const;

private:
    QHash<QString, QString> m_userLabels;
    bool m_usersIndexed = false;
    QHash<QString, QString> m_ventabTabids;
    mutable QHash<QString, std::shared_ptr<AllTabale>> m_tables;
    mutable std::optional<QColor> m_primary;
};

std::optional<ParsedPayload> tryParsePayload(const std::optional<QString> &text);
Presentation buildPresentation(const AllNotification &record, const Lookups &lookups);

QString eventCategoryLabel(const QString &event);
QString actionLabel(const QString &action);
QString entityTableLabel(const QString &table);
QString statusLabel(const std::optional<QString> &status);
QString paymentLabel(const std::optional<QString> &method);
std::optional<QString> tableLabelFromOrder(const Json &order);
QList<OrderItemLine> parseOrderItems(const Json &value);
QString formatMoney(const std::optional<Json> &value);
QString iconForEntity(const QString &table, const QString &event);
QColor categoryColorForEntity(const QString &table);

// Text form of a JSON value: a text as it is, a number or other value as JSON.
QString jsonText(const Json &value);

} // namespace NotificationPresentation

namespace NotificationPresentation {

// Day group of a notification date: "Aujourd'hui", "Hier" or the date in
// French words with its first letter in capitals.
QString dayLabel(const QDateTime &when, const QDateTime &now);
// "À l'instant", "Il y a 5 min", "Il y a 3h", "Il y a 2j", else the date.
QString timeAgo(const QDateTime &when, const QDateTime &now);
// The date of a notification, nothing when it does not read.
std::optional<QDateTime> readDate(const std::optional<QString> &text);

// Records in the order the centre lists them: by their parsed date, newest
// first, those whose date does not read last, equal dates in store order.
template <class Item, class DateOf>
void sortNewestFirst(QList<Item> &items, DateOf dateOf);

// The order object a tap hands to the order navigation.
std::optional<Json> orderDataForTap(const std::optional<ParsedPayload> &payload);

} // namespace NotificationPresentation

#include <algorithm>

template <class Item, class DateOf>
void NotificationPresentation::sortNewestFirst(QList<Item> &items, DateOf dateOf)
{
    std::stable_sort(items.begin(), items.end(), [&dateOf](const Item &a, const Item &b) {
        const std::optional<qint64> da = dateOf(a);
        const std::optional<qint64> db = dateOf(b);
        if (!da || !db)
            return da.has_value() && !db.has_value();
        return *da > *db;
    });
}
