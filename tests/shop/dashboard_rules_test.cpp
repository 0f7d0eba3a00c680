/*
 * Checks the money rules behind the dashboard and the register closing against small sets of
 * records with known totals. The fixture's helpers put sales, return lines and registers into the
 * boxes. figures() then reads one snapshot, derives the returned amounts from it and computes five
 * periods at a fixed instant, of which the tests read the first. Records must therefore be stored
 * before figures() is called. The closing test differs: it hands its list of sales straight to the
 * rule without storing them.
 */
#include "models/boxes_fixture.h"
#include "shop/core/caisse_closing.h"
#include "shop/core/dashboard_figures.h"

namespace {

const QDateTime kRulesNow(QDate(2025, 3, 15), QTime(12, 0)); // a Saturday

class DashboardRulesTest : public BoxesFixture
{
protected:
    void SetUp() override
    {
        BoxesFixture::SetUp();
        // The clock is set to the instant that is also passed to the rules by hand, so code that
        // reads the clock and code that is given a time agree on the day.
        setNow(kRulesNow);
    }
    // Builds a sale without storing it, so a test can still change its fields before calling
    // store(). The date falls on the morning of kRulesNow, the empty cpar and mtc mean no second
    // payment part, and caisseId stays unset.
    std::shared_ptr<AllVente> sale(const QString &vid, const QString &type, const QString &montant,
                                   const QString &mode = QStringLiteral("cash"), const QString &auteur = QStringLiteral("tok"))
    {
        auto v = std::make_shared<AllVente>();
        v->vid = vid;
        v->date = QStringLiteral("2025-03-15 09:00");
        v->type = type;
        v->montant = montant;
        v->mode = mode;
        v->auteur = auteur;
        v->recu = QStringLiteral("0");
        v->cpar = QString();
        v->mtc = QString();
        v->motif = QString();
        v->client = QStringLiteral("s");
        return v;
    }
    // A failing ASSERT leaves only this helper, not the test that called it; the test runs on with
    // the record missing.
    void store(const std::shared_ptr<AllVente> &v) { ASSERT_TRUE(Boxes::getVentes().value().add(v).ok()); }
    // Adds one return line to a sale. Price and quantity are texts and count multiplied: "1250"
    // and "2" take 2500 off the sale.
    void returned(const QString &vid, const QString &prix, const QString &quant)
    {
        auto line = std::make_shared<AllRetourItem>();
        line->vid = vid;
        line->prix = prix;
        line->quant = quant;
        line->id = line->retourId = line->pid = line->nom = line->typeString = line->stockRestore = QString();
        ASSERT_TRUE(Boxes::getRetourItems().value().add(line).ok());
    }
    // Unlike sale(), this stores the record at once. An etat of "1" is an open register and "0" a
    // closed one, and fond is the 10000 that the closing test finds again in the cash balance.
    std::shared_ptr<AllCaisse> caisse(const QString &cid, const QString &auteur, const QString &datec,
                                      const QString &etat = QStringLiteral("1"))
    {
        auto c = std::make_shared<AllCaisse>();
        c->cid = cid;
        c->auteur = auteur;
        c->datec = datec;
        c->etat = etat;
        c->fond = QStringLiteral("10000");
        c->om = c->wave = c->paypal = c->carte = QStringLiteral("0");
        c->commentaire = QStringLiteral("Ouverture de caisse");
        c->cash = c->credit = c->depense = QStringLiteral("0");
        c->vcid = QString();
        // EXPECT is needed here because ASSERT returns without a value, which does not compile in
        // a function that returns one.
        EXPECT_TRUE(Boxes::getCaisses().value().add(c).ok());
        return c;
    }
    // The returns table comes from the same snapshot as the figures, so both see the same records.
    std::array<DashboardRules::PeriodFigures, 5> figures(const DashboardIdentity &who)
    {
        const auto snapshot = DashboardSnapshot::read();
        return DashboardRules::computePeriodFigures(who, snapshot, DashboardRules::retourAmounts(snapshot), kRulesNow);
    }
    // The token equals the default auteur of sale(), so those sales count as this user's own.
    // Tests change the role to get a seller.
    static DashboardIdentity manager()
    {
        DashboardIdentity who;
        who.role = QStringLiteral("4");
        who.token = QStringLiteral("tok");
        who.userId = QStringLiteral("u1");
        who.businessType = QStringLiteral("1");
        return who;
    }
};

// Gives -1 for a label that is not listed, so a missing mode cannot pass for one with an amount of
// 0.
qint64 modeAmount(const DashboardRules::PeriodFigures &f, const QString &label)
{
    for (const auto &[key, amount] : f.byMode)
        if (key == label)
            return amount;
    return -1;
}

} // namespace

TEST_F(DashboardRulesTest, collectedFiguresFollowReturnsSplitsAndReductions)
{
    store(sale("v1", "1", "10000", QString()));
    returned("v1", "1250", "2");
    // The second part of a split payment is in cpar and mtc: 4000 go to cash and the remaining
    // 10000 - 4000 = 6000 stay with wave.
    auto split = sale("v2", "1", "10000", "wave");
    split->cpar = "cash";
    split->mtc = "4000";
    store(split);
    // A reduction sits in the same two fields but is not split off: Orange Money keeps the full
    // 10000 and the 1000 is listed beside it. The modes thus add up to 28500 against a total of
    // 27500.
    auto reduced = sale("v3", "1", "10000", "OrangeMoney");
    reduced->cpar = "Réduction";
    reduced->mtc = "1000";
    store(reduced);
    const auto f = figures(manager())[0];
    EXPECT_EQ(f.encaisseCount, 3);
    EXPECT_EQ(f.encaisseTotal, 7500 + 10000 + 10000);
    // The sale with an empty mode is read as cash: 10000 less 2500 returned, plus the 4000 of the
    // split sale.
    EXPECT_EQ(modeAmount(f, "Cash"), 7500 + 4000);
    EXPECT_EQ(modeAmount(f, "Wave"), 6000);
    EXPECT_EQ(modeAmount(f, "Orange Money"), 10000);
    EXPECT_EQ(modeAmount(f, "Réduction"), 1000);
}

// Cancellation is recognised from the motif, in both wordings used here. The credit sale of 20000
// with 25000 returned counts as 0, not -5000, so the credit is 3000 instead of -2000.
TEST_F(DashboardRulesTest, cancelledSalesCountInNoMoneyFigureAndCreditIsNeverNegative)
{
    auto cancelledSale = sale("v1", "1", "9000");
    cancelledSale->motif = "Vente annulée";
    store(cancelledSale);
    auto cancelledExpense = sale("v2", "3", "700");
    cancelledExpense->motif = "annulation";
    store(cancelledExpense);
    store(sale("v3", "3", "1500.0"));
    store(sale("v4", "2", "20000"));
    returned("v4", "25000", "1");
    store(sale("v5", "2", "3000"));
    auto barterNothing = sale("v6", "1", "0", "Troc");
    store(barterNothing);
    const auto f = figures(manager())[0];
    EXPECT_EQ(f.encaisseTotal, 0);
    EXPECT_EQ(f.depenseCount, 1);
    EXPECT_EQ(f.depenseTotal, 1500);
    EXPECT_EQ(f.credit, 3000);
}

TEST_F(DashboardRulesTest, aSellerWithAnOpenRegisterCountsThatRegistersSalesOnly)
{
    caisse("C1", "tok", "2025-03-15 08:00:00.000");
    auto inRegister = sale("v1", "1", "5000");
    inRegister->caisseId = "C1";
    store(inRegister);
    store(sale("v2", "1", "7000")); // before the register: no caisseId
    // Same register but another auteur: the seller's figure needs both to match, which leaves
    // 5000. The manager's adds up 5000 + 7000 + 9000.
    auto otherSeller = sale("v3", "1", "9000", "cash", "tok-other");
    otherSeller->caisseId = "C1";
    store(otherSeller);
    DashboardIdentity seller = manager();
    seller.role = "3";
    EXPECT_EQ(figures(seller)[0].encaisseTotal, 5000);
    EXPECT_EQ(figures(manager())[0].encaisseTotal, 21000);
}

TEST_F(DashboardRulesTest, openRegisterLookupUsesAliasesNewestFirstAndNeedsAKey)
{
    caisse("C1", "u1", "2025-03-14 08:00:00.000");
    caisse("C2", "u1", "2025-03-15 08:00:00.000");
    caisse("C3", "u1", "2025-03-15 09:00:00.000");
    // Closing is a second record with the same cid and etat "0"; the opening record stays in the
    // box. C3 is the newest opening but is closed, so the lookup must go on to C2.
    caisse("C3", "u1", "2025-03-15 10:00:00.000", "0");
    DashboardIdentity who = manager(); // token "tok", uid "u1": opened under the uid
    const auto snapshot = DashboardSnapshot::read();
    const auto open = DashboardRules::getOpenCaisse(who.userKey(), who, snapshot);
    ASSERT_TRUE(open);
    EXPECT_EQ(*open->cid, "C2");
    EXPECT_FALSE(DashboardRules::getOpenCaisse(QString(), who, snapshot));

    // An identity without token or uid must match no register, rather than fall back on one of
    // those open.
    DashboardIdentity nobody;
    EXPECT_FALSE(DashboardRules::hasOpenCaisse(nobody, snapshot)); // two registers open
}

TEST_F(DashboardRulesTest, returnsTakeAVatShareOnlyWhenTheirSaleCarriesVat)
{
    auto plain = sale("v1", "1", "10000");
    store(plain);
    returned("v1", "5000", "1");
    auto taxed = sale("v2", "1", "11800");
    taxed->tva_enabled = "1";
    taxed->subtotal = "10000";
    taxed->tva_amount = "1800";
    store(taxed);
    returned("v2", "5000", "1");
    // The return lines of a sale are summed before VAT: 5000 × 1 + 400 × 0.5 = 5200. The rate
    // comes from the sale, 1800 / 10000 = 18 %, which adds 936.
    returned("v2", "400", "0.5");
    const auto table = DashboardRules::retourAmounts(DashboardSnapshot::read());
    EXPECT_EQ(table.value("v1"), 5000);
    EXPECT_EQ(table.value("v2"), 5200 + 936);
}

TEST_F(DashboardRulesTest, textsOfTheRowsAndCards)
{
    struct PillCase {
        const char *mode, *type;
        bool pharmacy;
        const char *pill;
    };
    // An unknown mode falls back to "Cash" for type "1" but is kept, capitalised, for type "2".
    // For type "2" a known mode such as wave gives way to the credit label, which differs for a
    // pharmacy.
    const PillCase pills[] = {
        {"Comptant", "1", false, "Comptant"}, {"om", "1", false, "Orange Money"}, {"x", "1", false, "Cash"},
        {"MOBILE", "1", false, "Mobile"},     {"ardoise", "2", false, "Ardoise"}, {"wave", "2", true, "IAC"},
        {"wave", "2", false, "Crédit"},       {"", "1", false, "Cash"},           {"espèces", "1", false, "Espèces"},
    };
    for (const auto &c : pills)
        EXPECT_EQ(DashboardRules::formatModeForPill(QString::fromUtf8(c.mode), c.type, c.pharmacy), QString::fromUtf8(c.pill))
            << c.mode;
    EXPECT_EQ(DashboardRules::formatAmount(Json("15000")), "15.000f");
    EXPECT_EQ(DashboardRules::formatAmount(Json()), "0f");
    EXPECT_EQ(DashboardRules::amountText(0), "0f");
    EXPECT_EQ(DashboardRules::dateRangeForPeriod(3, kRulesNow), "Du: 01-03-2025 au 15-03-2025");
    // Period 1 is the single day before, so on the first of January it must step back into the
    // previous year.
    EXPECT_EQ(DashboardRules::dateRangeForPeriod(1, QDateTime(QDate(2025, 1, 1), QTime(9, 0))), "Du: 31-12-2024");
    EXPECT_EQ(DashboardRules::formatDate("2025-03-14 18:05:09.123456", kRulesNow), "Hier");
    EXPECT_EQ(DashboardRules::formatTime("2025-03-14 18:05:09.123456"), "18:05");
    EXPECT_EQ(DashboardRules::formatDate("n/a", kRulesNow), "");
    EXPECT_EQ(DashboardRules::safeParseInt(Json(" 7 ")), 7);
    EXPECT_EQ(DashboardRules::safeParseInt(Json("-2.5")), -3);
}

TEST_F(DashboardRulesTest, tableTabsAreRealPriceTimesQuantityRoundedOnce)
{
    auto table = std::make_shared<AllTabale>();
    table->tabid = "T1";
    table->nbc = table->date = table->auteur = QString();
    ASSERT_TRUE(Boxes::getTabales().value().add(table).ok());
    auto free = std::make_shared<AllTabale>();
    free->tabid = "T2";
    free->nbc = free->date = free->auteur = QString();
    ASSERT_TRUE(Boxes::getTabales().value().add(free).ok());
    auto tab = std::make_shared<AllVentab>();
    tab->tabid = "T1";
    tab->vtid = tab->date = tab->auteur = QString();
    tab->vid = QString();
    tab->selecteds = R"([{"prix":"1500.5","qt":"2"},{"prix":"333.3","qt":"1.5"},{"prix":"","qt":"3"}])";
    ASSERT_TRUE(Boxes::getVentabs().value().add(tab).ok());
    // A tab with an empty selection leaves its table free: occupation depends on the items, not on
    // a tab record being there.
    auto emptyTab = std::make_shared<AllVentab>();
    emptyTab->tabid = "T2";
    emptyTab->vtid = emptyTab->date = emptyTab->auteur = QString();
    emptyTab->vid = QString();
    emptyTab->selecteds = "[]";
    ASSERT_TRUE(Boxes::getVentabs().value().add(emptyTab).ok());
    const auto f = DashboardRules::tablesFigures(std::nullopt);
    EXPECT_EQ(f.occupied, 1);
    EXPECT_EQ(f.free, 1);
    // The item with a blank price adds 0. The exact sum is 3500.95, so the decimals of price and
    // quantity must survive until the final rounding.
    EXPECT_EQ(f.amount, 3501); // 3001 + 499.95, rounded once
}

TEST_F(DashboardRulesTest, closingBalancesTakeThisSessionsSalesThroughTheOneModeReading)
{
    auto opening = caisse("C1", "tok", "2025-03-15 08:00:00.000");
    QList<std::shared_ptr<AllVente>> ventes;
    auto add = [&](const QString &mode, const QString &montant, const QString &caisseId, const QString &date,
                   const QString &type = QStringLiteral("1"), const QString &motif = QString()) {
        auto v = sale(QString::number(ventes.size()), type, montant, mode);
        // An empty argument becomes no value at all, which is the case where the closing rule
        // falls back on author and time.
        v->caisseId = caisseId.isEmpty() ? std::nullopt : std::optional<QString>(caisseId);
        v->date = date;
        v->motif = motif;
        ventes << v;
    };
    add("Espèces", "1000", "C1", "2025-03-15 09:00");
    add("om", "2000", "C1", "2025-03-15 09:00");
    add("TPE", "3000", "C1", "2025-03-15 09:00");
    add("cash", "4000", "C2", "2025-03-15 09:00");                    // another register
    add("cash", "500", "", "2025-03-15 09:30");                        // no caisseId: author and time
    add("cash", "600", "", "2025-03-15 07:00");                        // before the opening
    add("cash", "9000", "C1", "2025-03-15 09:00", "1", "Vente annulée"); // cancelled
    add("cash", "800", "", "2025-03-15 10:00", "3");                  // expense
    const auto session = CaisseClosing::prepare(opening, {"tok"}, ventes);
    // The opening fund of 10000 is part of the cash balance. The expense of 800 is reported
    // separately and not taken off here.
    EXPECT_EQ(session.cash, 10000 + 1000 + 500);
    EXPECT_EQ(session.om, 2000);
    EXPECT_EQ(session.carte, 3000);
    ASSERT_EQ(session.expenses.size(), 1);
    EXPECT_EQ(session.expensesTotal, 800);
}

TEST_F(DashboardRulesTest, closingFieldsDropBlanksAndRefuseLetters)
{
    EXPECT_EQ(CaisseClosing::cleanAmount(" 12 500 "), "12500");
    EXPECT_EQ(CaisseClosing::cleanAmount(""), "");
    // No value means refused, whereas an empty field above is accepted and stays an empty text.
    EXPECT_FALSE(CaisseClosing::cleanAmount("12a"));
    EXPECT_EQ(CaisseClosing::invalidAmountMessage(), "Veuillez entrer un nombre valide");
    AllCaisse opening;
    opening.cid = "C9";
    opening.auteur = "tok-open";
    opening.credit = "0";
    opening.depense = "0";
    // The null author falls back to the one who opened the register. A typed "0" is named in the
    // comment while blank fields are left out of it, though a blank wave is still stored as "0".
    const auto closing = CaisseClosing::closingRecord(opening, {"0", "", "2500", "", ""}, QString(), kRulesNow);
    EXPECT_EQ(*closing->commentaire, "Clôture [Espèces: 0, OM: 2500]");
    EXPECT_EQ(*closing->auteur, "tok-open");
    EXPECT_EQ(*closing->etat, "0");
    EXPECT_EQ(*closing->wave, "0");
}
