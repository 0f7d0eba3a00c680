/*
 * Records one sale through the fixture and checks that separate readers draw the same amounts from
 * it. AchatTotals reads the stored record and its lines as the receipt does, while SaleMoney and
 * CaisseSession read the record alone as the register does. Nothing is passed from one reader to
 * another, so the figures agree because the sale was written in a form they all understand.
 */
#include "checkout_fixture.h"

#include "crm/achat/achat_sale.h"
#include "crm/achat/achat_totals.h"
#include "money/sale_money.h"
#include "shop/core/caisse_closing.h"
#include "shop/pages/caisse/caisse_session.h"

namespace {

class SaleMoneyReading : public CheckoutFixture
{
};

// A 100 000 F cart, a reduction of 500, paid 60 000 in cash and 39 500 by
// Wave: the receipt and the register read the sale the counter wrote alike.
TEST_F(SaleMoneyReading, aReducedSalePaidInTwoModesReadsTheSameOnTheReceiptAndTheRegister)
{
    const quint32 k = addProduct("p1", "Article", "100000", "100");
    SaleInput in = input(Json::array({line(k, "p1", "Article", "100000", "1.0")}));
    in.reductionAmount = 500;
    in.mode = QStringLiteral("cash");
    in.recu = QStringLiteral("60000");
    in.cpar = QStringLiteral("Wave");
    in.mtc = QStringLiteral("39500");
    const SaleResult r = run(in);
    ASSERT_TRUE(r.recorded());
    const std::shared_ptr<AllVente> v = r.sale->vente;
    // The stored amount is already net: 100000 - 500 = 99500. The two payments add up to the same
    // figure (60000 + 39500), which is why no change and no debt is expected below.
    EXPECT_EQ(v->montant, QStringLiteral("99500"));

    // The items box is not divided by sale, so the lines are picked out by the sale's vid.
    QList<std::shared_ptr<AllItem>> lines;
    for (const auto &item : Boxes::getItems().value().values())
        if (item->vid == v->vid)
            lines << item;
    AchatTotals::Input receiptInput;
    receiptInput.value = [v](const QString &key) { return AchatValues::venteField(*v, key); };
    receiptInput.saleIsVente = true;
    receiptInput.venteModesPaiement = v->modes_paiement;
    receiptInput.lines = lines;
    const AchatTotals::Result receipt = AchatTotals::compute(receiptInput);
    EXPECT_EQ(receipt.totalFinal, 99500);
    EXPECT_EQ(receipt.reductionAmount, 500);
    EXPECT_EQ(receipt.rendoit, 0);
    QStringList payments;
    for (const AchatTotals::PaymentLine &p : receipt.paymentLines)
        payments << p.label + QStringLiteral(" ") + QString::number(p.amount);
    // The lists are compared in order, so the cash line must come before the Wave one.
    EXPECT_EQ(payments, QStringList({QStringLiteral("cash 60000"), QStringLiteral("Wave 39500")}));

    const SaleMoney::Split split = SaleMoney::of(*v);
    EXPECT_DOUBLE_EQ(split.paid.at(SaleMoney::Mode::Cash), 60000);
    EXPECT_DOUBLE_EQ(split.paid.at(SaleMoney::Mode::Wave), 39500);
    EXPECT_DOUBLE_EQ(split.reduction, 500);
    EXPECT_DOUBLE_EQ(split.owed, 0);
    // The list holds this sale alone, so the buckets must equal the split above.
    const CaisseSession::SplitFigures detail = CaisseSession::splitFigures({v}, v->auteur.value_or(QString()));
    EXPECT_DOUBLE_EQ(detail.buckets.at(SaleMoney::Mode::Cash), 60000);
    EXPECT_DOUBLE_EQ(detail.buckets.at(SaleMoney::Mode::Wave), 39500);
    EXPECT_DOUBLE_EQ(detail.reduction, 500);
}

} // namespace
