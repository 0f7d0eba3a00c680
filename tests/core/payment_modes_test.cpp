#include "money/payment_modes.h"

#include <QSet>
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

// A mode's look and brand are its row's: every mode a screen or a receipt
// draws has colours of its own, and no two modes share one, so a row added
// for a new mode is drawn in its own colours rather than a neighbour's.
TEST(PaymentModes, everyModeDrawnHasColoursOfItsOwn)
{
    QSet<PaymentModes::Rgba> inks;
    QSet<PaymentModes::Rgba> brands;
    QSet<QString> brandKeys;
    for (const PaymentModes::Mode &m : PaymentModes::all()) {
        SCOPED_TRACE(m.key);
        EXPECT_NE(m.colour, 0u);
        EXPECT_FALSE(inks.contains(m.colour));
        inks.insert(m.colour);
        if (m.atCounter) {
            EXPECT_NE(m.brandColour, 0u);
            EXPECT_NE(m.gradientFrom, 0u);
            EXPECT_NE(m.gradientTo, 0u);
        }
        if (m.id == PaymentModes::Id::Other) {
            EXPECT_STREQ(m.brand, "");
            continue;
        }
        // A mode with a brand has a logo to show, a colour to draw it in,
        // and words a payment label names it by.
        EXPECT_FALSE(m.brandText().isEmpty());
        EXPECT_FALSE(brandKeys.contains(m.brandText()));
        brandKeys.insert(m.brandText());
        EXPECT_NE(m.brandColour, 0u);
        EXPECT_FALSE(brands.contains(m.brandColour));
        brands.insert(m.brandColour);
        EXPECT_FALSE(m.logoList().isEmpty());
        EXPECT_FALSE(m.brandWordList().isEmpty());
        EXPECT_EQ(PaymentModes::ofBrand(m.brandText()), &PaymentModes::of(m.id));
    }
    EXPECT_EQ(PaymentModes::ofBrand(u"default"), nullptr);
    EXPECT_EQ(PaymentModes::ofBrand(u""), nullptr);
}
