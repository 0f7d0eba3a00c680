#pragma once

#include <QString>
#include <optional>

// The kinds of business the home shell tells apart; every code that names
// none of them is a retail shop.
enum class TevoBusinessType { retail, salon, pharmacy, restaurant };

namespace TevoBusinessTypes {
QString code(TevoBusinessType type);
// "TevoBusinessType.retail", …
QString toString(TevoBusinessType type);
// Exact match on the code text, no trimming; retail otherwise.
TevoBusinessType fromCode(const std::optional<QString> &code);
} // namespace TevoBusinessTypes

class BusinessCapabilities
{
public:
    explicit BusinessCapabilities(TevoBusinessType type)
        : type(type)
    {
    }

    bool hasStockTab() const { return type != TevoBusinessType::restaurant; }

    TevoBusinessType type;
};

// Where sign-in, shop loading and the home shell announce the current code,
// so that the theme follows it.
class BusinessContext
{
public:
    BusinessContext() = delete;
    static void updateFromCode(const std::optional<QString> &code);
};
