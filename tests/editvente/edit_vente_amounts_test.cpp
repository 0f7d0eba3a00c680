/*
 * Checks the sale editor's money rules on plain values, with no fixture, store or window. The
 * rules run in a chain: a sale's stored texts and the sum of its lines give a VAT decision, the
 * decision and the lines give subtotal, net, VAT and amount due, and a written-off remainder then
 * lowers the total that is saved. Amounts and rates arrive as text, so many cases are about text
 * that is empty, unreadable or oddly written.
 */
#include "vente/editvente/edit_vente_amounts.h"

#include <gtest/gtest.h>

namespace {

AllVente amountsTestSale(const QString &montant, const QString &subtotal, const QString &flag, const QString &rate,
                    const QString &amount)
{
    AllVente v;
    v.montant = montant;
    v.subtotal = subtotal;
    v.tva_enabled = flag;
    v.tva_rate = rate;
    v.tva_amount = amount;
    return v;
}

// Every line gets the same key "1", so a sum is right only if rows sharing a key are still counted
// one by one.
Json amountsTestLines(std::initializer_list<std::pair<const char *, const char *>> pairs)
{
    Json lines = Json::array();
    for (const auto &[prix, qt] : pairs)
        lines.push_back(Json{{"key", "1"}, {"prix", prix}, {"qt", qt}});
    return lines;
}

} // namespace

TEST(EditVenteAmounts, VatDecisionFollowsFlagsGapAndSetting)
{
    struct Case {
        const char *name;
        AllVente sale;
        qint64 lines;
        bool preference;
        bool enabled;
        double rate;
    };
    // In the first case 11800 against 10000 leaves a gap of 1800, which turns VAT on although the
    // flag is "0" and the setting is off. In the last, the amount reads as 0 against lines of
    // 10000: an amount below the lines shows no VAT.
    const Case cases[] = {
        {"gap between amount and subtotal", amountsTestSale("11800", "10000", "0", "0", "0"), 10000, false, true, 0.18},
        {"gap against the lines when no subtotal", amountsTestSale("11800", "", "0", "", "0"), 10000, false, true, 0.18},
        {"amount with a decimal point still reads", amountsTestSale("11800.0", "10000", "0", "0", "0"), 10000, false, true, 0.18},
        {"amount equal to the subtotal", amountsTestSale("10000", "10000", "0", "0", "0"), 10000, false, false, 0.18},
        {"setting decides when nothing shows VAT", amountsTestSale("10000", "10000", "0", "0", "0"), 10000, true, true, 0.18},
        {"flag with a rate of letters", amountsTestSale("10000", "10000", "1", "abc", "0"), 10000, false, true, 0.18},
        {"flag with an empty rate", amountsTestSale("10000", "10000", "1", "", "0"), 10000, false, true, 0.18},
        {"stored VAT amount and rate", amountsTestSale("11000", "10000", "0", "0.10", "1000"), 10000, false, true, 0.10},
        // Only "0" is no rate; another text reads as the number it is, but a
        // rate below 0 is none: the shop's applies.
        {"flag with a rate of 0.0", amountsTestSale("10000", "10000", "1", "0.0", "0"), 10000, false, true, 0.0},
        {"flag with a negative rate", amountsTestSale("10000", "10000", "1", "-0.1", "0"), 10000, false, true, 0.18},
        {"setting with a stored rate", amountsTestSale("10000", "10000", "0", "0.1", "0"), 10000, true, true, 0.1},
        {"unreadable amount counts 0", amountsTestSale("beaucoup", "", "0", "", ""), 10000, false, false, 0.18},
    };
    for (const Case &c : cases) {
        const EditVenteAmounts::VatDecision d = EditVenteAmounts::decide(EditVenteAmounts::StoredVat::of(c.sale), c.lines, c.preference);
        EXPECT_EQ(d.enabled, c.enabled) << c.name;
        // The rate is checked even where VAT is off: the decision still carries 0.18 then.
        EXPECT_NEAR(d.rate, c.rate, 1e-9) << c.name;
    }
}

TEST(EditVenteAmounts, OneAmountDueAfterDiscountAndVat)
{
    // 999 × 0.5 rounds to 500 before the lines are added.
    EXPECT_EQ(EditVenteAmounts::subtotalOf(amountsTestLines({{"999", "0.5"}, {"1500", "2"}}), 0), 3500);
    // No line: the opener's sum stands in.
    EXPECT_EQ(EditVenteAmounts::subtotalOf(Json::array(), 4200), 4200);

    const EditVenteAmounts::VatDecision vat{true, 0.18};
    // "01" has to read as 1, so both lines give 5000. With nullopt the net stays at the subtotal
    // of 10000, and 10000 × 0.18 = 1800 makes 11800 due.
    const EditVenteAmounts::Figures f = EditVenteAmounts::figures(amountsTestLines({{"5000", "01"}, {"5000", "1"}}), 0, std::nullopt, vat);
    EXPECT_EQ(f.subtotal, 10000);
    EXPECT_EQ(f.net, 10000);
    EXPECT_EQ(f.vat, 1800);
    EXPECT_EQ(f.due, 11800);

    const EditVenteAmounts::Figures none = EditVenteAmounts::figures(Json::array(), 0, std::nullopt, vat);
    EXPECT_EQ(none.due, 0);
}

TEST(EditVenteAmounts, WrittenOffRemainderLowersTheTotalNeverBelowZero)
{
    EXPECT_EQ(EditVenteAmounts::savedTotal(11800, QStringLiteral("Réduction"), QStringLiteral("500")), 11300);
    // 11800 − 20000 would be −8200; the result stops at 0.
    EXPECT_EQ(EditVenteAmounts::savedTotal(11800, QStringLiteral("Réduction"), QStringLiteral("20000")), 0);
    EXPECT_EQ(EditVenteAmounts::savedTotal(11800, QStringLiteral("Réduction"), QString()), 11800);
    // The same "500" takes nothing off here, because only the mode "Réduction" lowers the total.
    EXPECT_EQ(EditVenteAmounts::savedTotal(11800, QStringLiteral("Cash"), QStringLiteral("500")), 11800);
}

TEST(EditVenteAmounts, ReceivedAmountIsAWholeNumberAsTyped)
{
    struct Case {
        const char *text;
        const char *message;
    };
    // An empty message means the text is accepted. A space between digits passes and so does "0",
    // while a decimal point or a minus sign is refused.
    const Case cases[] = {
        {"", "Veuillez saisir le montant reçu"},
        {"12 000", ""},
        {"12.5", "Montant invalide"},
        {"-5", "Montant invalide"},
        {"abc", "Montant invalide"},
        {"0", ""},
        {"11800", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EditVenteAmounts::validateRecu(QString::fromUtf8(c.text)), QString::fromUtf8(c.message)) << c.text;
}

TEST(EditVenteAmounts, RateTexts)
{
    EXPECT_EQ(EditVenteAmounts::rateText(0.18), QStringLiteral("0.18"));
    // A whole rate keeps its decimal, "1.0" and not "1".
    EXPECT_EQ(EditVenteAmounts::rateText(1.0), QStringLiteral("1.0"));
    EXPECT_EQ(EditVenteAmounts::ratePercentText(0.18), QStringLiteral("18"));
}
