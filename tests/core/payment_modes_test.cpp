#include "core/money/payment_modes.h"

#include <gtest/gtest.h>

namespace {

struct ModeCase {
    const char *text;
    PaymentModes::Id kind;
};

} // namespace

TEST(PaymentModes, readsEveryWayAModeIsWritten)
{
    using K = PaymentModes::Id;
    const ModeCase cases[] = {
        {"Espèces", K::Cash},      {"esp", K::Cash},          {"cash", K::Cash},       {" Cash ", K::Cash},
        {"1", K::Cash},            {"espece", K::Cash},       {"om", K::OrangeMoney},  {"OM", K::OrangeMoney},
        {"orange", K::OrangeMoney}, {"OrangeMoney", K::OrangeMoney}, {"Orange Money", K::OrangeMoney},
        {"paiement om", K::OrangeMoney}, {"Wave", K::Wave},   {"visa", K::Card},       {"mastercard", K::Card},
        {"TPE", K::Card},          {"Carte", K::Card},        {"PayPal", K::PayPal},   {"Comptant", K::Other},
        {"commande", K::Other},    {"", K::Other},            {"   ", K::Other},       {"Troc", K::Other},       {"Chèque", K::Other},     {"par OM", K::OrangeMoney},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PaymentModes::classify(QString::fromUtf8(c.text)), c.kind) << c.text;
}

TEST(PaymentModes, omCountsOnlyAsAWordOfItsOwn)
{
    EXPECT_TRUE(PaymentModes::hasOmWord(QStringLiteral("OM")));
    EXPECT_TRUE(PaymentModes::hasOmWord(QStringLiteral("par om")));
    EXPECT_FALSE(PaymentModes::hasOmWord(QStringLiteral("Comptant")));
    EXPECT_FALSE(PaymentModes::hasOmWord(QStringLiteral("commande")));
}
