#pragma once

#include <QObject>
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

// Tells that the current business type changed.
class BusinessTypeNotifier : public QObject
{
    Q_OBJECT
signals:
    void changed();
};

// The business type of the shop in use: sign-in, shop loading and the home
// shell announce its code here, and whoever depends on it (the theme's
// brand colours) follows notifier()'s changed().
class BusinessContext
{
public:
    BusinessContext() = delete;
    static std::optional<QString> code();
    // Emits changed() when the code differs from the current one.
    static void updateFromCode(const std::optional<QString> &code);
    static BusinessTypeNotifier *notifier();
};
