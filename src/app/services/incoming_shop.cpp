/*
 * Filters JSON rows by shop before they are applied. `ownRows` passes the rows through `admits`,
 * which looks first at the shop of the enclosing message and then, through `otherShop`, at the
 * row's own members; a refusal is logged there. Shops are compared as trimmed text with the id
 * read from the current session at each call.
 */
#include "services/incoming_shop.h"

#include "common/session/session.h"
#include "platform/log.h"
#include "services/sync/row_values.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace IncomingShop {

namespace incoming_shop {

void logLeftOut(const QString &road, const QString &table, const QString &shop)
{
    Log::warn(QStringLiteral("[%1] Ligne de %2 d'une autre boutique ignorée (shopid=%3)").arg(road, table, shop));
}

} // namespace incoming_shop

bool isShopMember(const std::string &name)
{
    // Only the characters of `name` are folded, so `word` must be given in lower case.
    auto same = [&name](std::string_view word) {
        return name.size() == word.size() && std::equal(name.begin(), name.end(), word.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == b;
               });
    };
    return same("shopid") || same("shop_id");
}

std::optional<QString> otherShop(const Json &map)
{
    if (!map.is_object())
        return std::nullopt;
    const QString own = CurrentSession::shopId().value_or(QString()).trimmed();
    // The search goes on past a member naming our own shop: for shop 12,
    // {"shopid":"12","shopId":"15"} still gives 15.
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!isShopMember(it.key()) || it.value().is_null())
            continue;
        const QString shop = RowValues::textForm(it.value()).value_or(QString()).trimmed();
        if (!shop.isEmpty() && shop != own)
            return shop;
    }
    return std::nullopt;
}

bool admits(const Json &row, const QString &road, const QString &table, const std::optional<QString> &around)
{
    const QString own = CurrentSession::shopId().value_or(QString()).trimmed();
    const QString outer = around.value_or(QString()).trimmed();
    // A foreign `around` decides alone, without a look at the row.
    std::optional<QString> shop = !outer.isEmpty() && outer != own ? std::optional<QString>(outer) : otherShop(row);
    if (!shop)
        return true;
    incoming_shop::logLeftOut(road, table, *shop);
    return false;
}

// The answer refers to `rows` or to `kept`, so both must outlive it and they must be distinct
// objects.
const Json &ownRows(const Json &rows, const QString &road, const QString &table, const std::optional<QString> &around,
                    Json &kept)
{
    if (rows.is_object()) {
        if (admits(rows, road, table, around))
            return rows;
        kept = Json::array();
        return kept;
    }
    if (!rows.is_array())
        return rows;
    size_t first = 0;
    while (first < rows.size() && admits(rows[first], road, table, around))
        ++first;
    if (first == rows.size())
        return rows;
    // Copied only once a row is left out: the usual pull is all ours.
    kept = Json::array();
    // With five rows and the third refused, `first` is 2: rows 0 and 1 are copied and the check
    // resumes at 3, so that refusal is not logged twice.
    for (size_t n = 0; n < first; ++n)
        kept.push_back(rows[n]);
    for (size_t n = first + 1; n < rows.size(); ++n) {
        if (admits(rows[n], road, table, around))
            kept.push_back(rows[n]);
    }
    return kept;
}

} // namespace IncomingShop
