#include "shop/pages/equipe/member_sales.h"

#include "money/sale_money.h"
#include "platform/json.h"

namespace MemberSales {

namespace {

QString memberSalesText(const Json &value)
{
    return value.is_string() ? JsonText::toQString(value.get<std::string>()) : QString();
}

} // namespace

bool isMembers(const AllUser &member, const AllVente &sale)
{
    const QString own = member.token.value_or(QString()).trimmed();
    const QString uid = member.uid.value_or(QString()).trimmed();
    const QString author = sale.auteur.value_or(QString()).trimmed();
    if (!author.isEmpty() && (author == own || author == uid))
        return true;
    if (sale.auteurs.trimmed().isEmpty())
        return false;
    const std::optional<Json> team = JsonText::parse(sale.auteurs);
    if (!team || !team->is_array())
        return false;
    const QString creator = member.auteur.value_or(QString()).trimmed();
    const QString name = member.nom.value_or(QString()).trimmed();
    for (const Json &entry : *team) {
        if (!entry.is_object())
            continue;
        const QString token = memberSalesText(entry.value("token", Json())).trimmed();
        if (token.isEmpty())
            continue;
        if (token == own || token == uid)
            return true;
        if (own.isEmpty() && token == creator && !name.isEmpty()
            && memberSalesText(entry.value("name", Json())).trimmed() == name)
            return true;
    }
    return false;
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
