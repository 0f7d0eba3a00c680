/*
 * Pins the money arithmetic of a sale and the texts typed around it, without recording any sale.
 * The first group needs the fixture because a discount is read through a stored customer: cart
 * lines are summed, the customer's percentage comes off, VAT is added, and the reduction and the
 * received amount are applied last. The other groups call plain functions with literal values and
 * need no stored record. Amounts are whole francs, so several cases sit exactly where a half has
 * to be rounded.
 */
#include "checkout_fixture.h"

#include "services/sale/cart_line.h"
#include "services/sale/checkout_customer.h"
#include "services/sale/client_remise.h"
#include "services/sale/sale_totals.h"

using namespace SaleTotals;

namespace {
// Nine slots as for a picked customer: the user object in slot 0, a five-entry list with uid,
// phone and name in slot 1, and the name behind a leading blank in slot 4.
QVariantList customerOf(const std::shared_ptr<AllUser> &user)
{
    QVariantList s(9);
    s[0] = QVariant::fromValue(user);
    s[1] = QVariantList{user->uid.value_or(QString()), QVariant(), QStringLiteral("770000000"), QVariant(),
                        user->nom.value_or(QString())};
    s[4] = QStringLiteral(" ") + user->nom.value_or(QString());
    return s;
}
} // namespace

using Totals = CheckoutFixture;

TEST_F(Totals, workedExampleWithDiscountVatAndReduction)
{
    auto user = addUser("u-10", "Awa", "1", QStringLiteral("10"));
    const Json lines = Json::array({line(1, "a", "A", "2525", "1.0"), line(2, "b", "B", "3500", "1.0")});
    const PriceBreakdown b = priceBreakdown(CartLine::total(lines), customerOf(user), true);
    // 10 % of 6025 is 602.5, rounded to 603, which leaves 5422. 18 % of 5422 is 975.96, rounded to
    // 976, and 5422 + 976 = 6398: VAT is worked out on the discounted sum.
    EXPECT_EQ(b, (PriceBreakdown{603, 6025, 5422, 6398, 976}));
    EXPECT_EQ(amountDue(b, 398), 6000);
    EXPECT_EQ(onMontantRecuText("10000", 6000).resteOuARendre, 4000);
    // Too little money gives a negative result, 5000 - 6000 = -1000, so the sign tells change from
    // a remainder.
    EXPECT_EQ(onMontantRecuText("5000", 6000).resteOuARendre, -1000);
    EXPECT_EQ(priceBreakdown(CartLine::total(lines), std::nullopt, false), (PriceBreakdown{0, 6025, 6025, 6025, 0}));
    EXPECT_EQ(ClientRemise::remisePercentDisplayFromContactInfo(customerOf(user)), 10);
}

TEST_F(Totals, discountTextsAndCustomerForms)
{
    struct Case {
        const char *remise;
        qint64 sum;
        qint64 remiseFrancs;
        qint64 shownPercent;
    };
    // Percentages are held between 0 and 100, and unreadable or blank text counts as 0. Halves
    // round up: 50 % of 1 gives 1 franc, and 12.5 takes 125 off 1000 but is shown as 13.
    const Case cases[] = {
        {"150", 1000, 1000, 100}, {"-5", 1000, 0, 0}, {"abc", 1000, 0, 0}, {"   ", 1000, 0, 0},
        {"50", 1, 1, 50},         {"12.5", 1000, 125, 13}, {"10", 0, 0, 10},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.remise);
        auto user = addUser(QStringLiteral("u%1").arg(++n), "Client", "1", QString::fromUtf8(c.remise));
        EXPECT_EQ(ClientRemise::computeRemiseOnSubtotal(c.sum, customerOf(user)).first, c.remiseFrancs);
        EXPECT_EQ(ClientRemise::remisePercentDisplayFromContactInfo(customerOf(user)), c.shownPercent);
    }
    addUser("u-text", "Texte", "1", QStringLiteral("20"));
    QVariantList uidText(9);
    // Text in slot 0 is trimmed and looked up as a uid, so 20 % of 1000 gives 200.
    uidText[0] = QStringLiteral(" u-text ");
    EXPECT_EQ(ClientRemise::computeRemiseOnSubtotal(1000, uidText).first, 200) << "a uid text in slot 0";
    QVariantList nullText(9);
    nullText[0] = QStringLiteral("null");
    EXPECT_EQ(ClientRemise::clientUidFromContactInfo(nullText), std::nullopt);
    QVariantList addressBook(9);
    // A name and a phone without a uid identify no customer, so no discount can be looked up from
    // them.
    addressBook[1] = QVariantList{QVariant(), QVariant(), QStringLiteral("77"), QVariant(), QStringLiteral("Ali")};
    EXPECT_EQ(ClientRemise::clientUidFromContactInfo(addressBook), std::nullopt);
    EXPECT_EQ(ClientRemise::clientUidFromContactInfo(QVariantList()), std::nullopt);
}

TEST(SaleTotalsText, wholeNumbersAndFieldChecks)
{
    struct Case {
        const char *text;
        std::optional<qint64> value;
        const char *recuMessage;
    };
    // The strict parse and the field check differ: "-5" parses but is refused as an amount, and
    // 10000000001 fits a qint64 but is too large for the field. Twenty nines overflow a qint64 and
    // give no value, not a wrapped one.
    const Case cases[] = {
        {"1500", 1500, ""},
        {" 1500 ", 1500, ""},
        {"+12", 12, ""},
        {"-5", -5, "Montant invalide"},
        {"12,5", std::nullopt, "Montant invalide"},
        {"6398.5", std::nullopt, "Montant invalide"},
        // Typed with a blank between the groups, as the tab and the closing take it.
        {"1 000", std::nullopt, ""},
        {"1.000", std::nullopt, "Montant invalide"},
        {"10000000001", 10000000001, "Montant invalide"},
        {"abc", std::nullopt, "Montant invalide"},
        {"99999999999999999999", std::nullopt, "Montant invalide"},
        {"", std::nullopt, "Veuillez saisir le montant reçu"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseWholeNumber(QString::fromUtf8(c.text)), c.value);
        EXPECT_EQ(validateMontantRecu(QString::fromUtf8(c.text), EmptyWording::SaisirMontant), QString::fromUtf8(c.recuMessage));
    }
    EXPECT_EQ(validateMontantRecu("", EmptyWording::MontantRequis), QStringLiteral("Montant requis"));
    // A text that is no amount gives no received amount and no change:
    // the badge never speaks of an amount that was typed before it.
    for (const char *typed : {"1.000", "99999999999", "abc"}) {
        SCOPED_TRACE(typed);
        const Received none = onMontantRecuText(QString::fromUtf8(typed), 500);
        EXPECT_TRUE(none.changed);
        EXPECT_FALSE(none.montantRecu.has_value());
        EXPECT_FALSE(none.resteOuARendre.has_value());
    }
    EXPECT_EQ(onMontantRecuText("1 500", 500).montantRecu, 1500);
    EXPECT_EQ(sheetAmounts(60000, 0, std::nullopt, false, QStringLiteral("60 000")).m, 60000);
    EXPECT_TRUE(onMontantRecuText("", 500).changed);
    EXPECT_FALSE(onMontantRecuText("", 500).montantRecu.has_value());
    EXPECT_EQ(onMontantRecuText("500", 0).resteOuARendre, 500);

    EXPECT_EQ(validateReduction("", 100), QStringLiteral("Veuillez saisir un montant"));
    EXPECT_EQ(validateReduction("-1", 100), QStringLiteral("Montant invalide"));
    EXPECT_EQ(validateReduction("6398.5", 10000), QStringLiteral("Montant invalide"));
    // The total itself is still allowed: 100 of 100 passes, 101 does not.
    EXPECT_EQ(validateReduction("101", 100), QStringLiteral("La réduction ne peut pas dépasser le total"));
    EXPECT_EQ(validateReduction("100", 100), QString());
    EXPECT_EQ(validateReduction("0", 100), QString());
    EXPECT_EQ(amountDue(6398, 6398), 0);
    // A reduction above the total stops at 0 and never turns into money owed to the customer.
    EXPECT_EQ(amountDue(6398, 99999), 0);
    EXPECT_EQ(amountDue(6398, 0), 6398);
}

TEST(SaleTotalsSheet, amountsOfThePaymentSheet)
{
    // Received 0 with an amount due: everything still due.
    SheetAmounts s = sheetAmounts(6025, 0, std::nullopt, true, "0");
    // 18 % of 6025 is 1084.5, rounded up to 1085, and 6025 + 1085 = 7110.
    EXPECT_EQ(s.n, 6025);
    EXPECT_EQ(s.v, 1085);
    EXPECT_EQ(s.t, 7110);
    EXPECT_EQ(s.d, 7110);
    EXPECT_EQ(s.delta, 7110);
    s = sheetAmounts(6025, 99999, std::nullopt, true, "abc");
    EXPECT_EQ(s.t, 0);
    EXPECT_EQ(s.m, 0);
    EXPECT_EQ(s.d, 0);
    s = sheetAmounts(1000, 0, std::nullopt, false, "1500");
    EXPECT_EQ(s.d, 0);
    // The gap carries no sign: above, 7110 was still due, while here 1500 - 1000 = 500 is change.
    EXPECT_EQ(s.delta, 500);
    s = sheetAmounts(0, 0, std::nullopt, true, "");
    EXPECT_EQ(s.n + s.v + s.t, 0);
}

TEST(CheckoutCustomerName, rulesOfThePaymentCards)
{
    struct Case {
        const char *name;
        ContactInfo info;
        QString expected;
    };
    auto list = [](std::initializer_list<QVariant> v) { return QVariantList(v); };
    // The number of entries decides where the name is read: slot 4 of five, slot 2 of three, or
    // the first entry of the list in slot 1 of two. A typed name in slot 2 of five is therefore
    // not shown.
    const Case cases[] = {
        {"none", std::nullopt, QString()},
        {"picked", list({QVariant(), list({"u1", QVariant(), "77", QVariant(), "Awa"}), QVariant(), QVariant(), " Awa"}), " Awa"},
        {"typed without slot 4", list({QVariant(), QVariant(), "Moussa", "77", QVariant()}), QString()},
        {"two entries", list({QVariant(), list({"Ali"})}), "Ali"},
        {"two entries, empty list", list({QVariant(), QVariantList()}), QString()},
        {"slot 2 only", list({QVariant(), "x", "Binta"}), "Binta"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckoutCustomer::displayName(c.info), c.expected);
    }
}
