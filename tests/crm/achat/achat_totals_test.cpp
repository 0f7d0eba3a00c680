/*
 * Pins down the figures and labels a receipt shows, from the raw fields of a sale to its subtotal,
 * VAT, reduction, refund, amount due and payment rows. Two helpers turn a JSON sale, its lines and
 * the returned quantities into the input of AchatTotals::compute, so a test states just the fields
 * it cares about and checks the result. The AchatPayment tests need no sale: they pass labels,
 * links and split lists straight in. Several of them loop over PaymentModes::all(), which makes
 * the mode table the source of the expected brands, colours and logos. Log output is captured by
 * the fixture, because some rules show only as a warning.
 */
#include "crm/achat/achat_payment.h"
#include "crm/achat/achat_totals.h"
#include "money/payment_modes.h"
#include "platform/log.h"

#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Price and quantity stay text, as the item holds them, so a test can pass forms such as "2500.0"
// or " 2 " and exercise the parsing. The pid is what ties a line to its entry in the returned
// quantities.
std::shared_ptr<AllItem> totalsLine(const QString &pid, const QString &prix, const QString &quant)
{
    auto item = std::make_shared<AllItem>();
    item->vid = QStringLiteral("1");
    item->pid = pid;
    item->nom = QStringLiteral("Article ") + pid;
    item->prix = prix;
    item->quant = quant;
    return item;
}

// A field left out of `sale` reaches the computation as "no value", which is not the same as an
// empty or zero one; tests rely on this to choose between stored and inferred figures.
AchatTotals::Input totalsInput(const Json &sale, QList<std::shared_ptr<AllItem>> lines = {},
                               QHash<QString, double> returned = {})
{
    AchatTotals::Input in;
    // The callback outlives this function inside the returned Input, so it holds the map by shared
    // pointer; a reference to the parameter would dangle. Copies of the Input share the one map.
    auto map = std::make_shared<Json>(sale);
    in.value = [map](const QString &key) -> std::optional<Json> {
        auto it = map->find(JsonText::toStd(key));
        if (it == map->end())
            return std::nullopt;
        return *it;
    };
    in.lines = std::move(lines);
    in.returnedByPid = std::move(returned);
    // One user is known, u-7. Any other id, such as u-9, comes back as not found, which lets the
    // name tests cover both outcomes.
    in.userNameByUid = [](const QString &uid) -> std::optional<QString> {
        if (uid == QLatin1String("u-7"))
            return QStringLiteral("Fatou Ndiaye");
        return std::nullopt;
    };
    // Qt::blue is 0xFF0000FF, the value the pay-by test expects where the label gets no brand
    // colour of its own.
    in.themeColor = QColor(Qt::blue);
    return in;
}

class AchatTotalsTest : public ::testing::Test
{
protected:
    // The sink captures this fixture, so TearDown must remove it before the object is destroyed; a
    // later log line would otherwise write into a dead list.
    void SetUp() override { Log::setSink([this](const QString &line) { logs << line; }); }
    void TearDown() override { Log::setSink({}); }
    // Matches a part of a line, so a test can leave out the variable end of a message. It searches
    // what was logged since the last clear of `logs`, not just the latest line.
    bool logged(const QString &part) const
    {
        for (const QString &line : logs)
            if (line.contains(part))
                return true;
        return false;
    }
    QStringList logs;
};

// With no VAT field stored, the tax is what the amount holds beyond the lines; with no line
// either, the amount is taken as including 18 %.
TEST_F(AchatTotalsTest, vatIsInferredByDifferenceOrFromTheAmountAlone)
{
    struct Case {
        const char *montant;
        bool withLine;
        qint64 subtotal, tva, total;
    };
    // 11800 over a line of 10000 leaves 1800 of VAT, and 10000 over the same line leaves none.
    // Without a line, 11800 / 1.18 gives 10000, and 1000 / 1.18 gives 847.46, rounded to 847, with
    // the remaining 153 as VAT so that the two parts still add up to 1000.
    const Case cases[] = {
        {"11800", true, 10000, 1800, 11800},
        {"10000", true, 10000, 0, 10000},
        {"11800", false, 10000, 1800, 11800},
        {"1000", false, 847, 153, 1000},
    };
    for (const Case &c : cases) {
        QList<std::shared_ptr<AllItem>> lines;
        if (c.withLine)
            lines << totalsLine("p1", "10000", "1");
        const auto r = AchatTotals::compute(totalsInput(Json{{"vid", "1"}, {"montant", c.montant}}, lines));
        SCOPED_TRACE(c.montant);
        EXPECT_EQ(r.calculatedSubtotal, c.subtotal);
        EXPECT_EQ(r.tvaAmount, c.tva);
        EXPECT_EQ(r.totalFinal, c.total);
    }
}

// A flag that says VAT applies wins over a stored tax of 0: 18 % of 10000 is recomputed as 1800
// and the total becomes 11800, above the stored amount, which is why a mismatch is logged.
TEST_F(AchatTotalsTest, explicitVatFlagInEveryForm)
{
    // The flag may be text in capitals, a boolean, a number or a digit in text; the four must give
    // the same result.
    for (const Json &flag : {Json("TRUE"), Json(true), Json(1), Json("1")}) {
        // Cleared for each form, or the warning of the first would satisfy the check for the
        // others.
        logs.clear();
        const auto r = AchatTotals::compute(totalsInput(
            Json{{"vid", "1"}, {"montant", "10000"}, {"subtotal", "10000"}, {"tva_amount", "0"}, {"tva_enabled", flag}}));
        SCOPED_TRACE(flag.dump());
        EXPECT_TRUE(r.tvaEnabledExplicit);
        EXPECT_EQ(r.tvaAmountOriginal, 1800);
        EXPECT_EQ(r.totalFinal, 11800);
        EXPECT_TRUE(logged(QStringLiteral("⚠️ Incohérence détectée: montant (10000)")));
    }
    // An explicit false keeps VAT off, here with a subtotal equal to the amount.
    const auto off = AchatTotals::compute(totalsInput(Json{{"montant", "10000"}, {"subtotal", "10000"}, {"tva_enabled", false}}));
    EXPECT_FALSE(off.tvaEnabledInSaleFinal);
}

// A rate of zero, an empty one and an unreadable one all fall back to 0.18, while a usable rate
// keeps its own text. The percentage shown has one decimal, so 0.055 reads 5.5.
TEST_F(AchatTotalsTest, vatRateNormalisation)
{
    for (const char *rate : {"0", "0.0", "", "abc"})
        EXPECT_EQ(AchatTotals::compute(totalsInput(Json{{"tva_rate", rate}})).tvaRateStr, QStringLiteral("0.18")) << rate;
    EXPECT_EQ(AchatTotals::compute(totalsInput(Json{{"tva_rate", "0.1"}})).tvaRateStr, QStringLiteral("0.1"));
    EXPECT_EQ(AchatTotals::percentText(0.18), QStringLiteral("18.0"));
    EXPECT_EQ(AchatTotals::percentText(0.1), QStringLiteral("10.0"));
    EXPECT_EQ(AchatTotals::percentText(0.055), QStringLiteral("5.5"));
}

// The field "mtc" has two meanings, chosen by "cpar": with "Réduction" it is a discount, with a
// mode's name it is a second payment.
TEST_F(AchatTotalsTest, reductionOrComplementaryPayment)
{
    const QList<std::shared_ptr<AllItem>> lines{totalsLine("p1", "5500", "1")};
    // The line is worth 5500; less 500 it comes to the 5000 that was charged and received, so
    // nothing is added to the received sum.
    const auto reduction = AchatTotals::compute(totalsInput(
        Json{{"montant", "5000"}, {"recu", "5000"}, {"cpar", "Réduction"}, {"mtc", "500"}}, lines));
    EXPECT_EQ(reduction.reductionAmount, 500);
    EXPECT_EQ(reduction.totalFinal, 5000);
    EXPECT_EQ(reduction.totalr, 5000);

    // Here the 500 was paid by Wave: 5000 in cash plus 500 makes 5500 received, no reduction is
    // shown, and the second mode gets a row of its own.
    const auto complement = AchatTotals::compute(totalsInput(
        Json{{"montant", "5500"}, {"recu", "5000"}, {"mode", "Cash"}, {"cpar", "Wave"}, {"mtc", "500"}}, lines));
    EXPECT_EQ(complement.reductionAmount, 0);
    EXPECT_EQ(complement.totalr, 5500);
    ASSERT_EQ(complement.paymentLines.size(), 2);
    EXPECT_EQ(complement.paymentLines[1].label, QStringLiteral("Wave"));
    EXPECT_EQ(complement.paymentLines[1].amount, 500);
}

// Quantities returned may be fractions. Half of the one unit takes back half of the goods and half
// of the VAT: 5000 and 900, leaving 5000 + 900 = 5900.
TEST_F(AchatTotalsTest, halfALineReturned)
{
    const auto r = AchatTotals::compute(
        totalsInput(Json{{"vid", "1"}, {"montant", "11800"}, {"subtotal", "10000"}, {"tva_amount", "1800"}},
                    {totalsLine("p1", "10000", "1")}, {{QStringLiteral("p1"), 0.5}}));
    EXPECT_EQ(r.calculatedSubtotal, 5000);
    EXPECT_EQ(r.tvaAmount, 900);
    EXPECT_EQ(r.montantRetourneTotal, 5000);
    EXPECT_EQ(r.tvaRetournee, 900);
    EXPECT_EQ(r.totalFinal, 5900);

    // A printed document leaves out the returns.
    AchatTotals::Options printed;
    // The same returned half unit is still in the input, so the full 11800 below shows that the
    // option, not missing data, keeps returns out.
    printed.readReturns = false;
    printed.compareWithAmount = false;
    const auto p = AchatTotals::compute(
        totalsInput(Json{{"vid", "1"}, {"montant", "11800"}, {"subtotal", "10000"}, {"tva_amount", "1800"}},
                    {totalsLine("p1", "10000", "1")}, {{QStringLiteral("p1"), 0.5}}),
        printed);
    EXPECT_EQ(p.totalFinal, 11800);
}

// Units returned beyond what was sold give back no more than the sale took.
TEST_F(AchatTotalsTest, overReturnGivesBackNoMoreThanWasSold)
{
    // Three units back out of one sold would give 1000 - 3000 = -2000 if taken literally; the
    // result stops at 0. This sale has a stored subtotal, the next one leaves it to be computed
    // from the line, and both paths must hold the limit.
    const auto stored = AchatTotals::compute(totalsInput(Json{{"montant", "1000"}, {"subtotal", "1000"}},
                                                         {totalsLine("p1", "1000", "1")}, {{QStringLiteral("p1"), 3}}));
    EXPECT_EQ(stored.calculatedSubtotal, 0);
    EXPECT_EQ(stored.totalFinal, 0);
    const auto computed = AchatTotals::compute(
        totalsInput(Json{{"montant", "1000"}}, {totalsLine("p1", "1000", "1")}, {{QStringLiteral("p1"), 3}}));
    EXPECT_EQ(computed.calculatedSubtotal, 0);
}

// A customer's discount is in the stored subtotal and amount: a returned
// coffee gives back what was paid for it (1 125), not its price (1 250).
TEST_F(AchatTotalsTest, aReturnGivesBackWhatTheCustomerPaid)
{
    // The line is 2 coffees at 1250, so 2500 at list price, and the stored subtotal says what was
    // really charged. One of two back returns half of that: 2250 / 2 = 1125. With VAT it is 1000 +
    // 180 = 1180. On credit the refund is figured the same way even though nothing was received.
    const struct {
        const char *name;
        Json sale;
        double returned;
        qint64 totalFinal, refund;
    } cases[] = {
        {"2 coffees at 10 % off, one back", Json{{"vid", "1"}, {"montant", "2250"}, {"subtotal", "2250"}}, 1, 1125, 1125},
        {"both back", Json{{"vid", "1"}, {"montant", "2250"}, {"subtotal", "2250"}}, 2, 0, 2250},
        {"20 % off and VAT: 2 000 + 360, one back",
         Json{{"vid", "1"}, {"montant", "2360"}, {"subtotal", "2000"}, {"tva_enabled", "1"}, {"tva_amount", "360"}}, 1, 1180,
         1180},
        {"credit sale of 2 500, one back", Json{{"vid", "1"}, {"montant", "2500"}, {"subtotal", "2500"}, {"type", "2"}, {"recu", "0"}},
         1, 1250, 1250},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = AchatTotals::compute(
            totalsInput(c.sale, {totalsLine("p1", "1250", "2")}, {{QStringLiteral("p1"), c.returned}}));
        EXPECT_EQ(r.totalFinal, c.totalFinal);
        // The refund is split between goods and tax in the result, so the two are added before
        // comparing with what the customer gets back.
        EXPECT_EQ(r.montantRetourneTotal + r.tvaRetournee, c.refund);
    }
}

// The patient's receipt of a payer scheme's sale: what she paid and owes of
// her own part, the scheme's share under the scheme's name; a return leaves
// the scheme its rate of what was kept and hands the patient the rest.
TEST_F(AchatTotalsTest, aPayerSchemesShareIsShownUnderItsNameNotOwedByThePatient)
{
    // "cpar" holds the scheme's amount here, not a mode's name. With 8,000 of 10,000 returned,
    // 2,000 is kept: the scheme bears 70 %, 1,400, and the patient 600. She had paid 3,000, so
    // 2,400 goes back to her. In the last case her part is 3,000 and she paid 1,000, so the
    // remaining 2,000 is due from her and the title turns to "Doit".
    const struct {
        const char *name;
        const char *cpar, *recu;
        double returned; // of the 4 Doliprane at 2,000
        qint64 totalFinal, totalr, rendoit;
        const char *titre;
        QList<std::pair<QString, qint64>> lines;
    } cases[] = {
        {"70 %, nothing returned", "7000", "3000", 0, 10000, 3000, 0, "Rendu",
         {{"Cash", 3000}, {"IPM Sonatel", 7000}}},
        {"70 %, 8,000 returned", "7000", "3000", 4, 2000, 3000, 2400, "Rendu",
         {{"Cash", 600}, {"IPM Sonatel", 1400}}},
        {"100 %, nothing returned", "10000", "0", 0, 10000, 0, 0, "Rendu", {{"IPM Sonatel", 10000}}},
        {"100 %, a Doliprane returned", "10000", "0", 1, 8000, 0, 0, "Rendu", {{"IPM Sonatel", 8000}}},
        {"70 %, the patient paid 1,000 of her 3,000", "7000", "1000", 0, 10000, 1000, 2000, "Doit",
         {{"Cash", 1000}, {"IPM Sonatel", 7000}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // As the payer sale hands it to the receipt.
        AchatTotals::Input in = totalsInput(
            Json{{"vid", "1"}, {"montant", "10000"}, {"recu", c.recu}, {"mode", "Cash"}, {"cpar", c.cpar}, {"mtc", c.recu},
                 {"type", "2"}, {"tva_enabled", "0"}, {"tva_amount", "0"}, {"tva_rate", "0"}, {"subtotal", "10000"}},
            {totalsLine("p1", "2000", "4"), totalsLine("p2", "2000", "1")}, {{QStringLiteral("p1"), c.returned}});
        // The scheme's name is read from the motif, after the colon. Without a motif the row is
        // labelled "IAC", as the payment-mode cases show.
        in.motif = QStringLiteral("Vente avec IAC: IPM Sonatel");
        const auto r = AchatTotals::compute(in);
        EXPECT_EQ(r.totalFinal, c.totalFinal);
        EXPECT_EQ(r.totalr, c.totalr);
        EXPECT_EQ(r.rendoit, c.rendoit);
        EXPECT_EQ(r.rendoitTitre, QLatin1String(c.titre));
        QList<std::pair<QString, qint64>> got;
        qint64 sum = 0;
        for (const auto &line : r.paymentLines) {
            got << std::pair{line.label, line.amount};
            sum += line.amount;
        }
        EXPECT_EQ(got, c.lines);
        // Skipped when the patient still owes: her rows then show what was paid, 1,000 + 7,000,
        // which is 2,000 short of the total of 10,000.
        if (r.rendoitTitre == QLatin1String("Rendu")) {
            EXPECT_EQ(sum, r.totalFinal) << "the lines add up to the total";
        }
    }
}

// A sale's reduction goes back in part with returned units (their refund
// is what was paid for them): the receipt's rows add up after a return, as
// the invoice's do. 5,250 less 525, one Café of 1,250 back: 1,125 refunded.
TEST_F(AchatTotalsTest, aReturnTakesItsShareOfTheReductionBack)
{
    // The reduction is 10 % of the subtotal (525 of 5,250) and keeps that ratio on what remains:
    // 4,000 less 400 is 3,600, and 4,725 - 3,600 gives the 1,125 refunded. With nothing left, the
    // reduction drops to 0 as well, so the total does not go negative.
    const struct {
        const char *name;
        double returned;
        qint64 subtotal, reduction, totalFinal, refund;
    } cases[] = {
        {"nothing returned", 0, 5250, 525, 4725, 0},
        {"the Café returned", 1, 4000, 400, 3600, 1125},
        {"everything returned", 1, 0, 0, 0, 4725},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The row is recognised by its text, so renaming that case means changing this comparison
        // too; otherwise the second article would no longer be returned.
        const bool all = QLatin1String(c.name) == QLatin1String("everything returned");
        QHash<QString, double> returned{{QStringLiteral("cafe"), c.returned}};
        if (all)
            returned.insert(QStringLiteral("the"), 1);
        const auto r = AchatTotals::compute(totalsInput(
            Json{{"vid", "1"}, {"montant", "4725"}, {"recu", "4725"}, {"mode", "Cash"}, {"cpar", "Réduction"},
                 {"mtc", "525"}, {"subtotal", "5250"}},
            {totalsLine("cafe", "1250", "1"), totalsLine("the", "4000", "1")}, returned));
        EXPECT_EQ(r.calculatedSubtotal, c.subtotal);
        EXPECT_EQ(r.reductionAmount, c.reduction);
        EXPECT_EQ(r.totalFinal, c.totalFinal);
        // The rule that matters to a reader of the receipt: subtotal plus VAT less reduction
        // equals the total, whatever was returned.
        EXPECT_EQ(r.calculatedSubtotal + r.tvaAmount - r.reductionAmount, r.totalFinal) << "the rows add up";
        EXPECT_EQ(r.montantRetourneTotal + r.tvaRetournee, c.refund);
    }
}

// Settles who paid what when the sale records it in different ways: one received sum, a mode label
// holding several modes, or a list with an amount per mode. `totalr` is what counts as received,
// `rendoit` the change or the debt, and the title says which.
TEST_F(AchatTotalsTest, paymentModesAndAmountDue)
{
    struct Case {
        Json sale;
        qint64 totalr, rendoit;
        const char *titre;
        QList<std::pair<QString, qint64>> lines;
    };
    // "recu" goes to cash wherever cash stands in the label: with "orange|cash" and 2000 received,
    // orange took 3000. With three modes, those after the first share one row, "wave + orange".
    // Receiving 6000 for 5000 caps the cash row at 5000 and gives 1000 back. The modes "Credit"
    // and "Ardoise client" make a debt even without type "2". In the list, "name" and "amount" are
    // read as well as "mode" and "montant", and an entry that is no object, such as 7, becomes an
    // "N/A" row of 0.
    const QList<Case> cases{
        // A paid split sale is paid whole: "recu" is the cash part (else the
        // first mode's), the other modes took the rest.
        {Json{{"montant", "5000"}, {"recu", "3000"}, {"mode", "cash,wave"}}, 5000, 0, "Rendu",
         {{"cash", 3000}, {"wave", 2000}}},
        {Json{{"montant", "5000"}, {"recu", "2000"}, {"mode", "orange|cash"}}, 5000, 0, "Rendu",
         {{"orange", 3000}, {"cash", 2000}}},
        {Json{{"montant", "5000"}, {"recu", "1000"}, {"mode", "cash,wave+orange"}}, 5000, 0, "Rendu",
         {{"cash", 1000}, {"wave + orange", 4000}}},
        {Json{{"montant", "5000"}, {"recu", "6000"}, {"mode", "cash,wave"}}, 6000, 1000, "Rendu",
         {{"cash", 5000}, {"wave", 0}}},
        // Nothing recorded per mode: the modes are shown together with the whole amount.
        {Json{{"montant", "5000"}, {"recu", "0"}, {"mode", "wave+orange"}}, 5000, 0, "Rendu", {{"wave + orange", 5000}}},
        {Json{{"montant", "5000"}, {"mode", "wave+orange"}}, 5000, 0, "Rendu", {{"wave + orange", 5000}}},
        // A credit sale owes what no mode recorded.
        {Json{{"montant", "5000"}, {"recu", "3000"}, {"mode", "cash,wave"}, {"type", "2"}}, 3000, 2000, "Doit",
         {{"cash", 3000}, {"wave", 0}}},
        {Json{{"montant", "5000"}, {"recu", "0"}, {"mode", "wave+orange"}, {"type", "2"}}, 0, 5000, "Doit",
         {{"wave + orange", 0}}},
        // The payment-mode list says what each mode paid.
        {Json{{"montant", "5000"}, {"recu", "3000"}, {"mode", "cash,wave"},
              {"modes_paiement", R"([{"mode":"cash","montant":"3000"},{"mode":"wave","montant":"2000"}])"}},
         5000, 0, "Rendu", {{"cash", 3000}, {"wave", 2000}}},
        {Json{{"montant", "5000"}, {"recu", "0"}, {"mode", "cash,wave"}, {"type", "2"},
              {"modes_paiement", R"([{"mode":"cash","montant":"1000"},{"mode":"wave","montant":"1500"}])"}},
         2500, 2500, "Doit", {{"cash", 1000}, {"wave", 1500}}},
        {Json{{"montant", "5000"}, {"recu", "5000"}, {"mode", "Ardoise client"}}, 0, 5000, "Doit", {{"Ardoise client", 5000}}},
        {Json{{"montant", "5000"}, {"recu", "0"}, {"mode", "Wave"}}, 5000, 0, "Rendu", {{"Wave", 5000}}},
        // A credit sale with nothing paid owes the whole amount; a part paid is what it received,
        // handed over in cash.
        {Json{{"montant", "5000"}, {"recu", "0"}, {"mode", "Crédit"}, {"type", "2"}}, 0, 5000, "Doit", {{"Crédit", 5000}}},
        {Json{{"montant", "5000"}, {"recu", "0"}, {"mode", "Credit"}}, 0, 5000, "Doit", {{"Credit", 5000}}},
        {Json{{"montant", "5000"}, {"recu", "1500"}, {"mode", "Crédit"}, {"type", "2"}}, 1500, 3500, "Doit", {{"Cash", 1500}}},
        // A payer scheme's share stands where a second mode would: the payer
        // owes it, the customer paid his share in the mode.
        {Json{{"montant", "5000"}, {"recu", "1000"}, {"mode", "Cash"}, {"cpar", "4000"}, {"mtc", "1000"}, {"type", "2"}},
         1000, 0, "Rendu", {{"Cash", 1000}, {"IAC", 4000}}},
        {Json{{"montant", "5000"}, {"recu", "5000"}, {"mode", "Carte"},
              {"modes_paiement", R"([{"mode":"Carte","montant":"3000"},{"name":"Cash","amount":2000},7])"}},
         5000, 0, "Rendu", {{"Carte", 3000}, {"Cash", 2000}, {"N/A", 0}}},
    };
    for (const Case &c : cases) {
        const auto r = AchatTotals::compute(totalsInput(c.sale));
        SCOPED_TRACE(c.sale.dump());
        // The way of paying must not move the total: each case has an amount of 5000, no lines and
        // no returns.
        EXPECT_EQ(r.totalFinal, 5000);
        EXPECT_EQ(r.totalr, c.totalr);
        EXPECT_EQ(r.rendoit, c.rendoit);
        EXPECT_EQ(r.rendoitTitre, QLatin1String(c.titre));
        QList<std::pair<QString, qint64>> got;
        for (const auto &line : r.paymentLines)
            got << std::pair{line.label, line.amount};
        // Compared as an ordered list, so the order of the rows and the presence of rows at 0 are
        // checked too.
        EXPECT_EQ(got, c.lines);
    }
}

// A two-letter name like "Fa" is replaced by the name found for the customer's id, while "Fat" is
// kept. "F " also stays exactly as written, its blank included. An empty name with "Particulier"
// as customer remains empty.
TEST_F(AchatTotalsTest, customerNameFromTheUsersWhenShort)
{
    EXPECT_EQ(AchatTotals::compute(totalsInput(Json{{"nom", "Fa"}, {"client", "u-7"}})).nom, QStringLiteral("Fatou Ndiaye"));
    EXPECT_EQ(AchatTotals::compute(totalsInput(Json{{"nom", "F "}, {"client", "u-7"}})).nom, QStringLiteral("F "));
    EXPECT_EQ(AchatTotals::compute(totalsInput(Json{{"nom", "Fat"}, {"client", "u-7"}})).nom, QStringLiteral("Fat"));
    EXPECT_EQ(AchatTotals::compute(totalsInput(Json{{"nom", ""}, {"client", "Particulier"}})).nom, QString());
    // The customer's id where the name should be is looked up too.
    EXPECT_EQ(AchatTotals::compute(totalsInput(Json{{"nom", "u-7"}, {"client", "u-7"}})).nom, QStringLiteral("Fatou Ndiaye"));
}

// A sale with no customer comes with the name "Client": the receipt has no
// customer line then; a customer really named so keeps it.
TEST_F(AchatTotalsTest, aSaleWithoutACustomerHasNoCustomerName)
{
    // What decides is the customer field, not the name: empty, "s" and "Particulier" count as no
    // customer, and "Client" is then dropped. The id u-9 is unknown to the lookup, yet it stands
    // for a real customer, so the name stays.
    const struct {
        const char *nom;
        const char *client;
        const char *shown;
    } cases[] = {
        {"Client", "", ""},
        {"Client", "s", ""},
        {"Client", "Particulier", ""},
        {"Client", "u-9", "Client"},
        {"Awa Diop", "", "Awa Diop"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AchatTotals::compute(totalsInput(Json{{"nom", c.nom}, {"client", c.client}})).nom, QString::fromUtf8(c.shown))
            << c.nom << " / " << c.client;
}

// Amounts written as real numbers or with blanks are the amounts they say;
// an unreadable one counts 0 and says so in the log.
TEST_F(AchatTotalsTest, amountsAreReadLeniently)
{
    // No subtotal is given, so it comes from the line: 2500 x 2 = 5000. That equals the amount,
    // which leaves no VAT to infer, and the 5000 received leaves nothing due.
    const auto r = AchatTotals::compute(totalsInput(
        Json{{"montant", "5000.0"}, {"recu", " 5 000 "}, {"mtc", 0}},
        {totalsLine("p1", "2500.0", " 2 ")}));
    EXPECT_EQ(r.montant, 5000);
    EXPECT_EQ(r.recu, 5000);
    EXPECT_EQ(r.subtotalOriginal, 5000);
    EXPECT_EQ(r.totalFinal, 5000);
    EXPECT_EQ(r.rendoit, 0);

    // Amounts may also be JSON numbers, whole or real, instead of text.
    const auto numbers = AchatTotals::compute(totalsInput(Json{{"montant", 5000.0}, {"recu", 6000}}));
    EXPECT_EQ(numbers.montant, 5000);
    EXPECT_EQ(numbers.recu, 6000);

    logs.clear();
    // "12x" counts 0, not 12: a number followed by other characters is refused whole rather than
    // read up to the first bad one.
    const auto bad = AchatTotals::compute(totalsInput(Json{{"montant", "abc"}, {"recu", "12x"}}));
    EXPECT_EQ(bad.montant, 0);
    EXPECT_EQ(bad.recu, 0);
    EXPECT_TRUE(logged(QStringLiteral("Error parsing montant: ")));
    EXPECT_TRUE(logged(QStringLiteral("Error parsing recu: ")));
}

// A link that names an operator decides the label even when the sale was paid in cash; the mode is
// used when the link names none.
TEST_F(AchatTotalsTest, payByLabelFollowsTheLinkThenTheModes)
{
    struct Case {
        const char *mode;
        const char *link;
        const char *label;
        QRgb colour;
    };
    // "STRIPE" is found in capitals, but "checkout" only in lower case, so the link with
    // "Checkout" falls back to the mode, Cash. With neither a link nor a mode, the label is the
    // general "Payer en ligne" in the theme's blue.
    const Case cases[] = {
        {"Cash", "https://pay.example/STRIPE/x", "Payer par : Carte", 0xFF635BFF},
        {"Cash", "https://pay.example/checkout/x", "Payer par : Carte", 0xFF635BFF},
        {"Cash", "https://pay.example/Checkout/x", "Payer par : Cash", 0xFF388E3C},
        {"Wave", "https://x.wavepay.test/c/1", "Payer par : Wave", 0xFF00D9FF},
        {"OM", "https://orange-money.test/p", "Payer par : Orange Money", 0xFFFF6600},
        {"PP", "https://www.paypal.test/p", "Payer par : PayPal", 0xFF0070BA},
        {"Free", "https://free.test/p", "Payer par : Free", 0xFF0000FF},
        {"Carte", "", "Payer par : Carte", 0xFF635BFF},
        {"CASH", "", "Payer par : Cash", 0xFF388E3C},
        {"", "", "Payer en ligne", 0xFF0000FF},
    };
    for (const Case &c : cases) {
        AchatTotals::Input in = totalsInput(Json{{"mode", c.mode}});
        in.paymentLink = QString::fromUtf8(c.link);
        // Wave's link host is supplied with the input, so the Wave row depends on this fragment.
        in.waveFragments = {QStringLiteral("wavepay.test")};
        const auto r = AchatTotals::compute(in);
        SCOPED_TRACE(c.link);
        EXPECT_EQ(r.payByLabel, QString::fromUtf8(c.label));
        EXPECT_EQ(r.payByColor.rgba(), c.colour);
    }
}

// Covers the order of the sources for a brand: a link or a split list naming a card outweighs a
// "cash" label, whereas a second mode of "PayPal" does not.
TEST(AchatPaymentTest, brandOfTheSale)
{
    const QStringList wave{QStringLiteral("wavepay.test")};
    const QList<Json> split{Json{{"mode", "Carte"}, {"montant", "1000"}}};
    EXPECT_EQ(AchatPayment::resolvePaymentBrand("Wave", "", "", nullptr, wave), QStringLiteral("wave"));
    EXPECT_EQ(AchatPayment::resolvePaymentBrand("cash", "", "https://x/stripe", nullptr, wave), QStringLiteral("carte"));
    EXPECT_EQ(AchatPayment::resolvePaymentBrand("cash", "", "", &split, wave), QStringLiteral("carte"));
    EXPECT_EQ(AchatPayment::resolvePaymentBrand("Orange Money", "", "", nullptr, wave), QStringLiteral("orange"));
    // "Espèces" gives the general brand, while the word "cash" gives a brand of its own.
    EXPECT_EQ(AchatPayment::resolvePaymentBrand("Espèces", "", "", nullptr, wave), QStringLiteral("default"));
    // The host is compared without regard to case.
    EXPECT_EQ(AchatPayment::resolvePaymentBrand("cash", "", "https://A.WAVEPAY.TEST/x", nullptr, wave), QStringLiteral("wave"));
    // With no fragment set, no link is taken for a Wave one.
    EXPECT_EQ(AchatPayment::resolvePaymentBrand("cash", "", "https://a.wavepay.test/x", nullptr, {}), QStringLiteral("cash"));
    // Cash needs no link, so its absence is normal there; a Wave sale is expected to have one.
    EXPECT_FALSE(AchatPayment::expectsPaymentUrl("cash", "", nullptr));
    EXPECT_TRUE(AchatPayment::expectsPaymentUrl("Wave", "", nullptr));
    // A label naming cash and another mode is the other mode's.
    EXPECT_EQ(AchatPayment::resolvePaymentBrand("cash,wave", "", "", nullptr, wave), QStringLiteral("wave"));
    EXPECT_EQ(AchatPayment::resolvePaymentBrand("cash", "PayPal", "", nullptr, wave), QStringLiteral("cash"));
    // The first candidate with real content wins, returned without its surrounding blanks. Absent
    // and blank ones are passed over, and if none is left the answer is no URL rather than an
    // empty string.
    EXPECT_EQ(AchatPayment::pickNonEmptyUrl({std::nullopt, QStringLiteral("   "), QStringLiteral(" https://p/1 ")}),
              std::optional<QString>(QStringLiteral("https://p/1")));
    EXPECT_EQ(AchatPayment::pickNonEmptyUrl({QStringLiteral(" ")}), std::nullopt);
}

// Each mode with a brand is found on a receipt by its row: its brand from a
// label that names it, its logos, its colour and its icon.
TEST(AchatPaymentTest, everyBrandedModeIsReadFromItsRow)
{
    for (const PaymentModes::Mode &m : PaymentModes::all()) {
        // `brand` is a C string, so this tests its first character: a mode with an empty brand has
        // no logo or colour to look up here.
        if (!*m.brand)
            continue;
        SCOPED_TRACE(m.key);
        // The word is put in capitals after "par ", so it has to be found inside a longer label
        // and in any case. A branded mode needs at least one brand word, since the first is taken
        // without a check.
        const QString label = QStringLiteral("par ") + m.brandWordList().constFirst().toUpper();
        EXPECT_EQ(AchatPayment::resolvePaymentBrand(label, "", "", nullptr, {}), m.brandText());
        EXPECT_EQ(AchatPayment::expectsPaymentUrl(label, "", nullptr), m.paidByLink);
        EXPECT_EQ(AchatPayment::paymentLogoPathsForBrand(m.brandText()), m.logoList());
        EXPECT_EQ(AchatPayment::brandColor(m.brandText()).rgba(), m.brandColour);
        // Created without a parent, so the test owns the widget and must delete it.
        std::unique_ptr<QWidget> icon(AchatPayment::paymentLogoFallbackIcon(m.brandText(), 40, nullptr));
        EXPECT_EQ(icon->property("icon").toString(), m.iconText());
    }
    EXPECT_TRUE(AchatPayment::paymentLogoPathsForBrand(QStringLiteral("default")).isEmpty());
}

} // namespace

namespace {

// Every mode a payment link can name gives, for a link that names it, one
// operator to the receipt: its brand for the logo beside the code, its name
// and brand colour for the title and the code above it.
TEST(AchatPaymentTest, aLinkNamingAModeGivesItsBrandItsLabelAndItsColour)
{
    const QString fragment = QStringLiteral("wavepay.test");
    int named = 0;
    for (const PaymentModes::Mode &m : PaymentModes::all()) {
        // Words matched as written and words matched in any case are both tried. Empty parts are
        // skipped because an empty word would build a link that names no mode and fail the checks
        // below.
        QStringList words = m.linkWordList() + QString::fromUtf8(m.linkWordsAnyCase).split(u'|', Qt::SkipEmptyParts);
        // A mode whose host comes from the settings is tried with the same fragment that is passed
        // to both calls below.
        if (m.linkHostIsSetting)
            words << fragment;
        for (const QString &word : words) {
            const QString link = QStringLiteral("https://pay.example/") + word + QStringLiteral("/4001");
            SCOPED_TRACE(link.toStdString());
            ++named;
            // Paid in cash, so that only the link names the operator.
            AchatTotals::Input in = totalsInput(Json{{"mode", "Cash"}});
            in.paymentLink = link;
            in.waveFragments = {fragment};
            const auto r = AchatTotals::compute(in);
            EXPECT_EQ(r.payByLabel, QStringLiteral("Payer par : ") + m.nameText());
            EXPECT_EQ(r.payByColor.rgba(), m.brandColour);
            // The title and the logo get their operator through separate calls, so the same link
            // is given to both to prove they agree.
            EXPECT_EQ(AchatPayment::resolvePaymentBrand("Cash", "", link, nullptr, {fragment}), m.brandText());
            EXPECT_EQ(AchatPayment::brandColor(m.brandText()).rgba(), m.brandColour);
        }
    }
    // Without this the test would pass having checked nothing, should the mode table hold no link
    // words.
    EXPECT_GT(named, 0);
}

// A logo on a backdrop of its own (Orange Money's black square) is drawn
// smaller inside it; any other stands alone at its size.
TEST(AchatPaymentTest, aLogoSitsOnItsModesBackdrop)
{
    // Null images stand in for the logo files, so the widget falls back to its icon label, whose
    // size can be read, whether or not the files are present. The source is static, hence the
    // reset at the end of the test.
    AchatPayment::setAssetSourceForTesting([](const QString &) { return QImage(); });
    for (const PaymentModes::Mode &m : PaymentModes::all()) {
        if (!*m.brand)
            continue;
        SCOPED_TRACE(m.key);
        std::unique_ptr<QWidget> logo(AchatPayment::buildPaymentLogoWidget(m.brandText(), 100));
        auto *icon = logo->findChild<QLabel *>("paymentLogoIcon");
        ASSERT_TRUE(icon);
        // On a backdrop the logo gets 72 % of the side and the icon 55 % of that: 100 becomes 72,
        // then 39.6, rounded to 40. Without a backdrop the icon is 55. The inner size is rounded
        // first, so the order of the two roundings is part of the expectation.
        EXPECT_EQ(icon->property("iconSize").toInt(), qRound((m.backdrop ? qRound(100 * 0.72) : 100) * 0.55));
        if (m.backdrop) {
            // The widget is never shown, so its style is applied by hand before its size and
            // pixels are read.
            logo->ensurePolished();
            EXPECT_EQ(logo->size(), QSize(100, 100));
            // A point at the middle of the top edge, 2 pixels down, lies outside the smaller logo
            // and shows the backdrop's own colour.
            EXPECT_EQ(logo->grab().toImage().pixel(50, 2), m.backdrop);
        }
    }
    AchatPayment::setAssetSourceForTesting({});
}

} // namespace
