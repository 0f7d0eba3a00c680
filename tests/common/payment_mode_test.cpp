/*
 * Checks how a written payment mode is sorted into a PaymentMode kind, and the word test for "om"
 * beside it.
 */
#include "common/payment_mode.h"

#include <gtest/gtest.h>

namespace {

struct ModeCase {
    const char *text;
    PaymentMode::Kind kind;
};

} // namespace

TEST(PaymentMode, readsEveryWayAModeIsWritten)
{
    using K = PaymentMode::Kind;
    // Case and outer blanks do not matter, and short, long and numeric forms share a kind: "1",
    // "esp" and " Cash " are all Cash. Empty, blank and unknown texts fall to Other.
    const ModeCase cases[] = {
        {"Espèces", K::Cash},      {"esp", K::Cash},          {"cash", K::Cash},       {" Cash ", K::Cash},
        {"1", K::Cash},            {"espece", K::Cash},       {"om", K::OrangeMoney},  {"OM", K::OrangeMoney},
        {"orange", K::OrangeMoney}, {"OrangeMoney", K::OrangeMoney}, {"Orange Money", K::OrangeMoney},
        {"paiement om", K::OrangeMoney}, {"Wave", K::Wave},   {"visa", K::Card},       {"mastercard", K::Card},
        {"TPE", K::Card},          {"Carte", K::Card},        {"PayPal", K::PayPal},   {"Comptant", K::Other},
        {"commande", K::Other},    {"", K::Other},            {"   ", K::Other},       {"Troc", K::Other},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PaymentMode::classify(QString::fromUtf8(c.text)), c.kind) << c.text;
}

TEST(PaymentMode, omCountsOnlyAsAWordOfItsOwn)
{
    EXPECT_TRUE(PaymentMode::hasOmWord(QStringLiteral("OM")));
    EXPECT_TRUE(PaymentMode::hasOmWord(QStringLiteral("par om")));
    // "Comptant" and "commande" both contain the letters om; a plain substring search would take
    // them for Orange Money.
    EXPECT_FALSE(PaymentMode::hasOmWord(QStringLiteral("Comptant")));
    EXPECT_FALSE(PaymentMode::hasOmWord(QStringLiteral("commande")));
}
