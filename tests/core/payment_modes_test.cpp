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

// A payment link names its operator by the words of the operator's row; a
// card's checkout page comes first, whatever else its address holds, and
// the pay-by label reads the link as written but for "stripe".
TEST(PaymentModes, aPaymentLinkNamesItsOperatorByItsRow)
{
    using R = PaymentModes::LinkReading;
    const QStringList wave{QStringLiteral("wavepay.test")};
    struct Case {
        const char *link;
        R reading;
        const char *key; // "" for none
    };
    const Case cases[] = {
        {"https://pay.example/stripe/cs_1", R::LowerCased, "Carte"},
        {"https://pay.example/STRIPE/cs_1", R::AsWritten, "Carte"},
        {"https://orange.example/checkout/1", R::LowerCased, "Carte"},
        {"https://pay.example/Checkout/1", R::LowerCased, "Carte"},
        {"https://pay.example/Checkout/1", R::AsWritten, ""},
        {"https://c.wavepay.test/x", R::LowerCased, "Wave"},
        {"https://C.WAVEPAY.TEST/x", R::LowerCased, "Wave"},
        {"https://C.WAVEPAY.TEST/x", R::AsWritten, ""},
        {"https://orange-money.example/p", R::AsWritten, "OrangeMoney"},
        {"https://ORANGE-money.example/p", R::LowerCased, "OrangeMoney"},
        {"https://www.paypal.example/p", R::LowerCased, "PayPal"},
        {"https://free.example/p", R::LowerCased, ""},
        {"", R::LowerCased, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.link) + (c.reading == R::AsWritten ? " as written" : " lower-cased"));
        const PaymentModes::Mode *found = PaymentModes::linkOperator(QString::fromUtf8(c.link), wave, c.reading);
        EXPECT_EQ(found ? QString::fromUtf8(found->key) : QString(), QString::fromUtf8(c.key));
    }
    // With no host fragment set, no link is taken for a Wave one.
    EXPECT_EQ(PaymentModes::linkOperator(u"https://c.wavepay.test/x", {}), nullptr);
    EXPECT_EQ(PaymentModes::linkOperator(u"https://c.wavepay.test/x", {QString()}), nullptr);
}

// What a payment label says of a link follows each row's brand words: a mode
// paid online expects a link, cash and credit none.
TEST(PaymentModes, aLabelExpectsALinkWhenItNamesAModePaidOnline)
{
    for (const PaymentModes::Mode &m : PaymentModes::all()) {
        for (const QString &word : m.brandWordList()) {
            const QString label = QStringLiteral("paiement ") + word.toUpper();
            SCOPED_TRACE(label.toStdString());
            EXPECT_TRUE(PaymentModes::labelNames(label, m));
            EXPECT_EQ(PaymentModes::expectsPaymentLink(label), m.paidByLink);
            EXPECT_EQ(PaymentModes::namesCard(label), m.id == PaymentModes::Id::Card);
        }
    }
    for (const char16_t *label : {u"Crédit", u"Ardoise", u"Espèces", u""})
        EXPECT_FALSE(PaymentModes::expectsPaymentLink(label));
}
