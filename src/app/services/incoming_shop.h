#pragma once

#include "platform/json.h"

#include <QString>
#include <optional>
#include <string>

// Rows that reach this device from outside (the socket, the pull, the full
// resynchronisation, the spreadsheet import) may belong to another shop.
// Every applier hands the rows it is about to apply here, after it has
// unwrapped them, so that no shape of a message can carry another shop's
// row past the check.
namespace IncomingShop {

// Whether a member name gives a row's shop: "shopid" or "shop_id" in any
// case ("shopId", "ShopId", "SHOP_ID", …).
bool isShopMember(const std::string &name);

// The shop a map names that is not the signed-in one (under any spelling);
// nothing when it names none or only the signed-in shop. A map that is no
// object names none.
std::optional<QString> otherShop(const Json &map);

// Whether `row` may be applied here: not when it names another shop, nor
// when `around` (the shop of the message or element that holds it) is
// another shop. A row left out is logged under `road` with its `table`.
bool admits(const Json &row, const QString &road, const QString &table, const std::optional<QString> &around = {});

// The rows of `rows` (a list of rows, or one row) that may be applied here:
// each row `admits` refuses is left out. When nothing is left out the
// answer is `rows` itself; otherwise the rows kept, built in `kept` (a
// single row left out gives an empty list).
const Json &ownRows(const Json &rows, const QString &road, const QString &table, const std::optional<QString> &around,
                    Json &kept);

} // namespace IncomingShop
