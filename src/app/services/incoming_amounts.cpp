#include "services/incoming_amounts.h"

#include "core/money/money.h"
#include "services/sync/row_values.h"

#include <cmath>

namespace IncomingAmounts {

namespace incoming_amounts {

// Member lists end at the first nullptr.
struct TableAmounts
{
    const char *table;
    const char *members[4];
    const char *nested;          // a list of line rows inside the row
    const char *nestedMembers[3];
};

const TableAmounts tableAmounts[] = {
    {"product", {"prix", "quant", "prixAchat", nullptr}, nullptr, {nullptr}},
    {"stock", {"prix", "quant", "vente", nullptr}, nullptr, {nullptr}},
    {"vente", {"montant", "recu", nullptr}, "items", {"prix", "quant", nullptr}},
    {"item", {"prix", "quant", nullptr}, nullptr, {nullptr}},
    {"reglement", {"montant", nullptr}, nullptr, {nullptr}},
};

std::optional<QString> refusedMember(const Json &row, const char *const *members)
{
    if (!row.is_object())
        return std::nullopt;
    for (; *members; ++members) {
        if (!isAmountOrBlank(RowValues::member(row, *members)))
            return QString::fromLatin1(*members);
    }
    return std::nullopt;
}

} // namespace incoming_amounts

using namespace incoming_amounts;

bool isAmountOrBlank(const Json *value)
{
    if (!value || value->is_null())
        return true;
    if (value->is_number_integer() || value->is_number_unsigned())
        return true;
    if (value->is_number_float())
        return std::isfinite(value->get<double>());
    if (value->is_string()) {
        const QString text = QString::fromStdString(value->get<std::string>());
        return text.trimmed().isEmpty() || Money::read(text).has_value();
    }
    return false;
}

std::optional<QString> firstRefused(const QString &table, const Json &row)
{
    for (const TableAmounts &entry : tableAmounts) {
        if (table != QLatin1String(entry.table))
            continue;
        if (std::optional<QString> member = refusedMember(row, entry.members))
            return member;
        if (!entry.nested)
            return std::nullopt;
        const Json *lines = RowValues::member(row, entry.nested);
        if (!lines || !lines->is_array())
            return std::nullopt;
        for (const Json &line : *lines) {
            if (std::optional<QString> member = refusedMember(line, entry.nestedMembers))
                return QStringLiteral("%1.%2").arg(QLatin1String(entry.nested), *member);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace IncomingAmounts
