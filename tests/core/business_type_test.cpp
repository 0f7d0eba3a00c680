/*
 * Checks how a shop's type code becomes a business type, what that type allows, and how the
 * current code reaches the theme. The last test goes through state shared by the whole process:
 * BusinessContext takes the code and AppTheme answers from it.
 */
#include "core/business/business_type.h"
#include "ui/app_theme.h"

#include <gtest/gtest.h>

TEST(BusinessType, fromCodeCases)
{
    using T = TevoBusinessType;
    // The code must match exactly: "5" is a restaurant, but " 5" and "5 " are not and fall back to
    // retail, as do absent, empty and unknown codes.
    const struct {
        std::optional<QString> code;
        T type;
    } cases[] = {
        {std::nullopt, T::retail}, {QString(), T::retail},   {QStringLiteral("1"), T::retail},
        {QStringLiteral("2"), T::retail}, {QStringLiteral("3"), T::salon}, {QStringLiteral("4"), T::pharmacy},
        {QStringLiteral("5"), T::restaurant}, {QStringLiteral("6"), T::retail}, {QStringLiteral(" 5"), T::retail},
        {QStringLiteral("5 "), T::retail},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TevoBusinessTypes::fromCode(c.code), c.type) << c.code.value_or("(absent)").toStdString();
    EXPECT_EQ(TevoBusinessTypes::toString(T::pharmacy), QStringLiteral("TevoBusinessType.pharmacy"));
    EXPECT_EQ(TevoBusinessTypes::code(T::restaurant), QStringLiteral("5"));
}

TEST(BusinessType, onlyRestaurantsHaveNoStockTab)
{
    for (auto type : {TevoBusinessType::retail, TevoBusinessType::salon, TevoBusinessType::pharmacy})
        EXPECT_TRUE(BusinessCapabilities(type).hasStockTab());
    EXPECT_FALSE(BusinessCapabilities(TevoBusinessType::restaurant).hasStockTab());
}

TEST(BusinessType, contextDrivesTheTheme)
{
    BusinessContext::updateFromCode(QStringLiteral("5"));
    EXPECT_EQ(AppTheme::businessTypeCode(), QStringLiteral("5"));
    EXPECT_TRUE(AppTheme::isRestaurant());
    // Clearing the code also clears what the theme held from the restaurant before.
    BusinessContext::updateFromCode(std::nullopt);
    EXPECT_EQ(AppTheme::businessTypeCode(), std::nullopt);
    EXPECT_EQ(AppTheme::shopTypeName(), QStringLiteral("Boutique"));
    // The theme outlives this test, so it is reset for those that follow.
    AppTheme::resetForTests();
}
