#include "core/money/money.h"
#include "money/sale_money.h"
#include "money/sale_refunds.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Money, typedAmountsAreWholeFrancsWithinTheBound)
{
    const struct {
        const char *typed;
        std::optional<qint64> positive, zeroAllowed;
    } cases[] = {
        {"1500", 1500, 1500},
        {" 1 500 ", 1500, 1500},
        {"1\u00a0500", 1500, 1500},
        {"+12", 12, 12},
        {"0012", 12, 12},
        {"0", std::nullopt, 0},
        {"000", std::nullopt, 0},
        {"10000000000", 10000000000LL, 10000000000LL},
        {"10000000001", std::nullopt, std::nullopt},
        {"12345678901234567890123", std::nullopt, std::nullopt},
        {"0000000000000000000012", 12, 12},
        {"-5", std::nullopt, std::nullopt},
        {"1.500", std::nullopt, std::nullopt},
        {"12,5", std::nullopt, std::nullopt},
        {"1500.5", std::nullopt, std::nullopt},
        {"12a", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"   ", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        QString error;
        EXPECT_EQ(Money::readTyped(QString::fromUtf8(c.typed), Money::Typed::Positive, &error), c.positive);
        EXPECT_EQ(error, c.positive ? QString() : QStringLiteral("Montant invalide"));
        EXPECT_EQ(Money::readTyped(QString::fromUtf8(c.typed), Money::Typed::ZeroAllowed), c.zeroAllowed);
    }
}

TEST(Money, roundingVatAndShares)
{
    EXPECT_EQ(Money::round(2.5), 3);
    EXPECT_EQ(Money::round(-2.5), -3);
    EXPECT_EQ(Money::round(std::nan("")), 0);
    EXPECT_EQ(Money::vatOf(10000), 1800);
    EXPECT_EQ(Money::vatOf(2525), 455); // 454.5 away from zero
    EXPECT_EQ(Money::netOf(11800), 10000);
    EXPECT_EQ(Money::vatOf(1000, Money::rateOf(QStringLiteral("0.1"))), 100);
    for (const char *shopRate : {"", "0", "abc", "-1"})
        EXPECT_DOUBLE_EQ(Money::rateOf(QString::fromUtf8(shopRate)), 0.18) << shopRate;
    EXPECT_EQ(Money::shareOf(1000, 150), 1000);
    EXPECT_EQ(Money::shareOf(1000, -20), 0);
    EXPECT_EQ(Money::shareOf(1005, 50), 503);
    EXPECT_EQ(Money::readWhole(QStringLiteral(" 1 500.5 ")), 1501);
    EXPECT_EQ(Money::readWhole(QStringLiteral("1,5")), std::nullopt);
}

// The two readings of a stored rate: the one most screens use, where a rate
// of 0 or below is the shop's, and the one of the readers to which a stored
// 0 is no VAT. Both fall back on the shop's rate for a text that is no number.
TEST(Money, storedRatesAndTheRateRecordsStore)
{
    const struct {
        const char *text;
        double rateOf, storedRate;
    } cases[] = {
        {"0.18", 0.18, 0.18}, {" 0.1 ", 0.1, 0.1}, {"1", 1, 1},       {"", 0.18, 0.18},
        {"abc", 0.18, 0.18},  {"0,18", 0.18, 0.18}, {"0", 0.18, 0},   {"0.0", 0.18, 0},
        {"-1", 0.18, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(Money::rateOf(QString::fromUtf8(c.text)), c.rateOf);
        EXPECT_DOUBLE_EQ(Money::storedRate(QString::fromUtf8(c.text)), c.storedRate);
    }
    // What the writers store reads back as the rate the amounts use.
    EXPECT_EQ(Money::vatRateText(), QStringLiteral("0.18"));
    EXPECT_DOUBLE_EQ(Money::storedRate(Money::vatRateText()), Money::vatRate);
}

// Every VAT row names the rate the amounts are computed with.
TEST(Money, theVatLabelNamesTheRate)
{
    const struct {
        const char *word, *sign;
        double rate;
        const char *label;
    } cases[] = {
        {"TVA", "%", 0.18, "TVA (18%)"},
        {"TVA", "%", 0.1, "TVA (10%)"},
        {"TVA", "%", 0.055, "TVA (5.5%)"},
        {"TVA collectée", " %", 0.18, "TVA collectée (18 %)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Money::vatLabel(QString::fromUtf8(c.word), QString::fromUtf8(c.sign), c.rate), QString::fromUtf8(c.label));
    EXPECT_EQ(Money::vatLabel(), QStringLiteral("TVA (18%)")) << "the shop's rate by default";
}

AllVente sale(const char *montant, const char *mode, const char *recu = "", const char *cpar = "",
              const char *mtc = "", const char *modes = "", const char *type = "1")
{
    AllVente v;
    v.vid = QStringLiteral("v1");
    v.date = QStringLiteral("2025-03-05 10:00:00.000");
    v.montant = QString::fromUtf8(montant);
    v.mode = QString::fromUtf8(mode);
    v.recu = QString::fromUtf8(recu);
    v.cpar = QString::fromUtf8(cpar);
    v.mtc = QString::fromUtf8(mtc);
    v.modes_paiement = QString::fromUtf8(modes);
    v.type = QString::fromUtf8(type);
    return v;
}

TEST(SaleMoney, eachShapeOfPaymentSplitsIntoModesReductionAndWhatIsOwed)
{
    const struct {
        const char *name;
        AllVente vente;
        double cash, wave, om, carte, other, reduction, owed;
        SaleMoney::Kind kind = SaleMoney::Kind::Sale;
    } cases[] = {
        {"cash alone", sale("4000", "cash", "4000"), 4000, 0, 0, 0, 0, 0, 0},
        {"change given back", sale("5000", "Espèces", "10000"), 5000, 0, 0, 0, 0, 0, 0},
        {"nothing typed: paid in full", sale("5000", "Wave", "0"), 0, 5000, 0, 0, 0, 0, 0},
        {"a part only", sale("5000", "cash", "3000"), 3000, 0, 0, 0, 0, 0, 2000},
        {"split by a second mode", sale("5000", "cash", "3000", "Wave", "2000"), 3000, 2000, 0, 0, 0, 0, 0},
        {"split, nothing typed", sale("10000", "Espèces", "0", "Wave", "4000"), 6000, 4000, 0, 0, 0, 0, 0},
        {"split by a list", sale("99500", "cash", "60000", "Réduction", "500",
                                 R"([{"mode":"cash","montant":"60000"},{"mode":"Wave","montant":"39500"}])"),
         60000, 39500, 0, 0, 0, 500, 0},
        // As the counter once wrote it: the reduction among the payments.
        {"reduction inside the list", sale("99500", "cash", "60000", "Wave", "39500",
                                           R"([{"mode":"cash","montant":"60000"},{"mode":"Wave","montant":"39500"},{"mode":"Réduction","montant":"500"}])"),
         60000, 39500, 0, 0, 0, 500, 0},
        {"a list that does not add up", sale("10000", "cash", "", "", "", R"([{"mode":"Wave","montant":9000}])"),
         10000, 0, 0, 0, 0, 0, 0},
        {"a list off by 0.5 %", sale("10000", "cash", "", "", "", R"([{"name":"Wave","amount":9950}])"),
         0, 9950, 0, 0, 0, 0, 0},
        {"not JSON", sale("2000", "Wave", "", "", "", "{oops"), 0, 2000, 0, 0, 0, 0, 0},
        {"reduction", sale("2500", "cash", "3000", "Réduction", "500"), 2500, 0, 0, 0, 0, 500, 0},
        {"rest written off", sale("6000", "Cash", "6000", "Réduction", "4000"), 6000, 0, 0, 0, 0, 4000, 0},
        // A service sale recorded with the rest written off left in its amount.
        {"rest written off, left in the amount", sale("10000", "Cash", "6000", "Réduction", "4000"),
         6000, 0, 0, 0, 0, 4000, 0},
        {"several modes in the mode text", sale("8000", "Wave + cash", "5000"), 5000, 3000, 0, 0, 0, 0, 0},
        {"several modes, a blank one among them", sale("8000", " cash, ,|Wave ", "5000"), 5000, 3000, 0, 0, 0, 0, 0},
        {"Orange Money and a card", sale("3000", "Orange Money", "", "Carte", "1000"), 0, 0, 2000, 1000, 0, 0, 0},
        {"a mode nobody names", sale("3000", "Free Money"), 0, 0, 0, 0, 3000, 0, 0},
        {"barter", sale("3000", "Troc"), 3000, 0, 0, 0, 0, 0, 0},
        // What the shop pays back on a barter leaves as an expense: no reduction.
        {"barter, the shop pays the difference", sale("0", "Troc", "0", "Réduction", "2000"), 0, 0, 0, 0, 0, 0, 0},
        {"credit for the rest, named as the second mode", sale("3000", "Cash", "1000", "Crédit", "2000", "", "2"), 1000, 0,
         0, 0, 0, 0, 2000, SaleMoney::Kind::Credit},
        {"credit, nothing paid", sale("7000", "Crédit", "0", "", "", "", "2"), 0, 0, 0, 0, 0, 0, 7000,
         SaleMoney::Kind::Credit},
        {"credit, a part paid", sale("7000", "cash", "2000", "", "", "", "2"), 2000, 0, 0, 0, 0, 0, 5000,
         SaleMoney::Kind::Credit},
        {"payer scheme: the customer's share paid, the payer's owed", sale("10000", "Cash", "3000", "7000", "3000", "", "2"),
         3000, 0, 0, 0, 0, 0, 7000, SaleMoney::Kind::Credit},
        {"expense", sale("800", "cash", "800", "", "", "", "3"), 0, 0, 0, 0, 0, 0, 0, SaleMoney::Kind::Expense},
        {"unreadable amount", sale("12a", "cash"), 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SaleMoney::Split s = SaleMoney::of(c.vente);
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_DOUBLE_EQ(s.paid.at(SaleMoney::Mode::Cash), c.cash);
        EXPECT_DOUBLE_EQ(s.paid.at(SaleMoney::Mode::Wave), c.wave);
        EXPECT_DOUBLE_EQ(s.paid.at(SaleMoney::Mode::OrangeMoney), c.om);
        EXPECT_DOUBLE_EQ(s.paid.at(SaleMoney::Mode::Card), c.carte);
        EXPECT_DOUBLE_EQ(s.paid.at(SaleMoney::Mode::Other), c.other);
        EXPECT_DOUBLE_EQ(s.reduction, c.reduction);
        EXPECT_DOUBLE_EQ(s.owed, c.owed);
        // What came in and what is owed make up the amount (a list may be off by 1 %).
        if (c.kind != SaleMoney::Kind::Expense) {
            EXPECT_NEAR(s.paid.counted() + s.paid.at(SaleMoney::Mode::Other) + s.owed, s.montant, s.montant * 0.01);
        }
    }
}

// What a credit sale still waits for, and whose it is: a payer scheme's
// share (`cpar` a number) is the scheme's. A return shares out by the
// scheme's rate: the scheme's share shrinks to its rate of what was kept,
// the rest comes off the customer's debt, then is paid back to her.
TEST(SaleMoney, aReturnSharesOutBetweenTheCustomerAndHerPayerSchemeByItsRate)
{
    const struct {
        const char *name;
        AllVente vente;
        double returned, owed, payer, customer, refunded;
    } cases[] = {
        {"payer scheme, the customer's part paid", sale("5000", "Cash", "1000", "4000", "1000", "", "2"), 0, 4000, 4000,
         0, 0},
        {"payer scheme, the customer owes a part too", sale("10000", "Cash", "1000", "7000", "1000", "", "2"), 0, 9000,
         7000, 2000, 0},
        // 8,500 kept: the scheme covers 5,950 of it; the customer's 450 of
        // the return comes off her 2,000.
        {"payer scheme, her part of a return off her debt", sale("10000", "Cash", "1000", "7000", "1000", "", "2"),
         1500, 7500, 5950, 1550, 0},
        {"payer scheme, her part of a return beyond her debt", sale("5000", "Cash", "1000", "4000", "1000", "", "2"),
         1500, 2800, 2800, 0, 300},
        {"70 %, the patient paid her 3,000", sale("10000", "Cash", "3000", "7000", "3000", "", "2"), 0, 7000, 7000, 0,
         0},
        // 2,000 kept: the scheme owes 1,400, the patient's part is 600 of
        // her 3,000.
        {"70 %, 8,000 returned", sale("10000", "Cash", "3000", "7000", "3000", "", "2"), 8000, 1400, 1400, 0, 2400},
        {"70 %, everything returned", sale("10000", "Cash", "3000", "7000", "3000", "", "2"), 10000, 0, 0, 0, 3000},
        {"100 %, nothing paid", sale("12000", "Cash", "0", "12000", "0", "", "2"), 0, 12000, 12000, 0, 0},
        {"100 %, 4,000 returned", sale("12000", "Cash", "0", "12000", "0", "", "2"), 4000, 8000, 8000, 0, 0},
        {"50 %, the kept share rounded half away", sale("1005", "Cash", "502", "503", "502", "", "2"), 4, 501, 501, 0,
         2},
        {"credit, the rest named as the second mode", sale("3000", "Cash", "1000", "Crédit", "2000", "", "2"), 0, 2000,
         0, 2000, 0},
        {"credit, a part paid", sale("10500", "cash", "3000", "", "", "", "2"), 2500, 5000, 0, 5000, 0},
        {"credit, a return beyond the rest", sale("10500", "cash", "3000", "", "", "", "2"), 8500, 0, 0, 0, 1000},
        {"a paid sale's number in cpar is no share", sale("5000", "Cash", "5000", "4000", "", "", "1"), 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SaleMoney::Split s = SaleMoney::afterReturn(SaleMoney::of(c.vente), c.returned);
        EXPECT_DOUBLE_EQ(s.owed, c.owed);
        EXPECT_DOUBLE_EQ(s.payer, c.payer);
        EXPECT_DOUBLE_EQ(s.customerOwed(), c.customer);
        EXPECT_DOUBLE_EQ(s.refunded.total(), c.refunded);
        EXPECT_DOUBLE_EQ(SaleMoney::payerOwedAfterReturns(c.vente, c.returned), c.payer);
        EXPECT_DOUBLE_EQ(SaleMoney::customerOwedAfterReturns(c.vente, c.returned), c.customer);
        // What the sale kept is what came in and stayed, and what is still owed.
        EXPECT_DOUBLE_EQ(s.paid.total() + s.owed, std::max(0.0, s.montant - c.returned));
    }
    AllVente cancelled = sale("10000", "Cash", "3000", "7000", "3000", "", "2");
    cancelled.annulation = QStringLiteral("1");
    EXPECT_DOUBLE_EQ(SaleMoney::payerOwedAfterReturns(cancelled, 0), 0);
    EXPECT_DOUBLE_EQ(SaleMoney::customerOwedAfterReturns(sale("10000", "cash", "4000", "", "", "", "2"), 0), 6000);
}

TEST(SaleMoney, aCancelledSaleCountsNowhere)
{
    for (const auto &[motif, annulation] : {std::pair{"Vente annulée", "0"}, {" VENTE ANNULÉE ", "0"}, {"", "1"}}) {
        AllVente v = sale("4000", "cash", "4000");
        v.motif = QString::fromUtf8(motif);
        v.annulation = QString::fromUtf8(annulation);
        EXPECT_TRUE(SaleMoney::isCancelled(v)) << motif;
        SaleMoney::Totals t;
        SaleMoney::addTo(t, v, QString());
        EXPECT_DOUBLE_EQ(t.paid.counted(), 0) << motif;
    }
    EXPECT_FALSE(SaleMoney::isCancelled(sale("4000", "cash")));
}

// Only the cancellation's own marks cancel: a text that merely holds the
// word keeps its record in every figure.
TEST(SaleMoney, aMotifThatOnlyContainsTheWordCancelsNothing)
{
    AllVente expense = sale("2500", "cash", "2500");
    expense.type = QStringLiteral("3");
    expense.auteur = QStringLiteral("tok");
    AllVente barter = sale("3000", "Troc", "3000");
    const struct {
        AllVente *record;
        const char *motif;
    } cases[] = {
        {&expense, "Frais d'annulation du transport"},
        {&barter, "Troc [Cash]: Joint annulaire contre Pneu"},
        {&expense, "ANNULATION client"},
        {&expense, "Vente annulée le 12/03 puis refaite"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.motif);
        c.record->motif = QString::fromUtf8(c.motif);
        EXPECT_FALSE(SaleMoney::isCancelled(*c.record));
        EXPECT_FALSE(Money::motifSaysCancelled(QString::fromUtf8(c.motif)));
    }
    SaleMoney::Totals t;
    expense.motif = QStringLiteral("Frais d'annulation du transport");
    SaleMoney::addTo(t, expense, QStringLiteral("tok"));
    SaleMoney::addTo(t, barter, QStringLiteral("tok"));
    EXPECT_DOUBLE_EQ(t.depense, 2500);
    EXPECT_DOUBLE_EQ(t.paid.at(SaleMoney::Mode::Cash), 3000);
}

// A returned unit gives back what the customer paid for it; what a credit
// sale still waits for loses what came back, never below what was paid.
TEST(SaleRefunds, aRefundCarriesTheSaleReductionAndVat)
{
    const struct {
        const char *name;
        qint64 montant, lines, returned, refund;
    } cases[] = {
        {"2 coffees of 1 250 at 10 % off, both back", 2250, 2500, 2500, 2250},
        {"one of them back", 2250, 2500, 1250, 1125},
        {"VAT included: half of 10 000 + 18 %", 11800, 10000, 5000, 5900},
        {"no reduction, no VAT", 4000, 4000, 1000, 1000},
        {"more than was sold still gives back at most the sale", 2250, 2500, 3750, 2250},
        {"a sale without lines gives back the value", 5000, 0, 1500, 1500},
        {"nothing back", 2250, 2500, 0, 0},
        {"a sale without an amount gives back the value", 0, 2500, 1250, 1250},
        {"a third of 1 000", 1000, 3, 1, 333},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SaleRefunds::refundOf(c.montant, c.lines, c.returned), c.refund);
    }
    EXPECT_EQ(SaleRefunds::owedOnCredit(10000, 0, 5000), 5000);
    EXPECT_EQ(SaleRefunds::owedOnCredit(10000, 8000, 5000), 0);
    EXPECT_EQ(SaleRefunds::owedOnCredit(10000, 2000, 5000), 3000);
    EXPECT_EQ(SaleRefunds::owedOnCredit(10000, 12000, 5000), -2000); // paid over: kept as it was
    EXPECT_EQ(SaleRefunds::lineValue(QStringLiteral("1001"), QStringLiteral("0.5")), 501);

    // The register's credit figure reads the same rule.
    AllVente credit = sale("10000", "Crédit", "0");
    credit.type = QStringLiteral("2");
    SaleMoney::Totals t;
    SaleMoney::addTo(t, credit, QString(), 5000);
    EXPECT_DOUBLE_EQ(t.credit, 5000);
}

TEST(SaleMoney, typedReadersOfTheRecord)
{
    AllVente v = sale(" 1 500.0 ", "cash");
    EXPECT_DOUBLE_EQ(SaleMoney::amount(v), 1500);
    // "…T10" (ISO to the hour) is a date the figures count: the session
    // lists, which read the sale through here, must date it too.
    for (const char *date : {"2025-03-05 10:00:00.000", "2025-03-05T10:00:00", "05/03/2025", "2025-03-05T10"}) {
        v.date = QString::fromUtf8(date);
        const auto when = SaleMoney::date(v);
        ASSERT_TRUE(when) << date;
        EXPECT_EQ(when->date(), QDate(2025, 3, 5)) << date;
    }
    v.date = QStringLiteral("hier");
    EXPECT_FALSE(SaleMoney::date(v));
}

} // namespace
