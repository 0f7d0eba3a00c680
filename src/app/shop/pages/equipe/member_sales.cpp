#include "shop/pages/equipe/member_sales.h"

#include "money/sale_money.h"
#include "platform/json.h"

namespace MemberSales {

namespace {

QString memberSalesText(const Json &value)
{
    return value.is_string() ? JsonText::toQString(value.get<std::string>()).trimmed() : QString();
}

// One entry of a sale's team: a {token, name} map (with the uid of a member
// who has no token of their own), or a bare token text.
bool namesMember(const AllUser &member, const Json &entry)
{
    const QString own = member.token.value_or(QString()).trimmed();
    const QString uid = member.uid.value_or(QString()).trimmed();
    if (entry.is_string()) {
        const QString token = memberSalesText(entry);
        return !token.isEmpty() && (token == own || token == uid);
    }
    if (!entry.is_object())
        return false;
    // The token of such an entry is the creator's: the uid alone names the member.
    if (const QString credited = memberSalesText(entry.value("uid", Json())); !credited.isEmpty())
        return credited == uid;
    const QString token = memberSalesText(entry.value("token", Json()));
    if (token.isEmpty())
        return false;
    if (token == own || token == uid)
        return true;
    // Sales recorded before the entry carried a uid: the creator's token and the member's name.
    const QString creator = member.auteur.value_or(QString()).trimmed();
    const QString name = member.nom.value_or(QString()).trimmed();
    return own.isEmpty() && token == creator && !name.isEmpty()
        && memberSalesText(entry.value("name", Json())) == name;
}

} // namespace

bool isMembers(const AllUser &member, const AllVente &sale)
{
    // A credited team decides alone: the sale's author is then only its first
    // member's token, the creator's for a member without one.
    if (!sale.auteurs.trimmed().isEmpty()) {
        const std::optional<Json> team = JsonText::parse(sale.auteurs);
        if (team && team->is_array() && !team->empty()) {
            for (const Json &entry : *team)
                if (namesMember(member, entry))
                    return true;
            return false;
        }
    }
    const QString own = member.token.value_or(QString()).trimmed();
    const QString uid = member.uid.value_or(QString()).trimmed();
    const QString author = sale.auteur.value_or(QString()).trimmed();
    return !author.isEmpty() && (author == own || author == uid);
}

Figures of(const AllUser &member, const QList<std::shared_ptr<AllVente>> &sales, const QDate &today)
{
    Figures f;
    for (const auto &v : sales) {
        if (!v || SaleMoney::isExpense(*v) || SaleMoney::isCancelled(*v) || !isMembers(member, *v))
            continue;
        const double amount = SaleMoney::amount(*v);
        ++f.count;
        f.total += amount;
        const std::optional<QDateTime> when = SaleMoney::date(*v);
        if (!when)
            continue;
        const QDate day = when->date();
        if (day == today)
            f.today += amount;
        if (day.year() == today.year() && day.month() == today.month())
            f.month += amount;
    }
    return f;
}

} // namespace MemberSales
