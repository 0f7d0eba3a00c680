/*
 * Checks the money rules of the dashboard and of a register's closing against figures worked out
 * by hand, then the period test against the boxes' own. The dashboard tests store their rows, read
 * a DashboardSnapshot and pass it to DashboardRules, so a row stored after the snapshot does not
 * count. The closing tests hand an opening and a list of sales straight to CaisseClosing. The
 * period tests set PeriodTest beside Boxes::isInPeriod over thousands of generated dates, in
 * several forms and time zones.
 */
#include "core/dates/dates.h"
#include "core/money/lenient_amount.h"
#include "dashboard/dashboard_figures.h"
#include "dashboard/dashboard_sales.h"
#include "models/boxes_fixture.h"
#include "shop/core/caisse_closing.h"

#include <random>
#include <ctime>

namespace {

const QDateTime kRulesNow(QDate(2025, 3, 15), QTime(12, 0)); // a Saturday

// The clock stands at noon on Saturday 15 March 2025 and sale() dates its rows at 09:00 that day,
// so they fall in period 0 as well as in the week, month and year.
class DashboardRulesTest : public BoxesFixture
{
protected:
    void SetUp() override
    {
        BoxesFixture::SetUp();
        setNow(kRulesNow);
    }
    // Puts the sale under customer "s". The tests that settle the debts of "c1" call
    // dashboardSale() directly instead, because a settlement pays the sales of its own customer.
    std::shared_ptr<AllVente> sale(const QString &vid, const QString &type, const QString &montant,
                                   const QString &mode = QStringLiteral("cash"), const QString &auteur = QStringLiteral("tok"))
    {
        auto v = dashboardSale(vid, QStringLiteral("2025-03-15 09:00"), type, montant, mode, auteur);
        v->client = QStringLiteral("s");
        return v;
    }
    void store(const std::shared_ptr<AllVente> &v) { ASSERT_TRUE(Boxes::getVentes().value().add(v).ok()); }
    // Stores one returned line, tied to its sale by vid alone. Price and quantity are texts and
    // may have decimals, as "400" times "0.5".
    void returned(const QString &vid, const QString &prix, const QString &quant)
    {
        auto line = std::make_shared<AllRetourItem>();
        line->vid = vid;
        line->prix = prix;
        line->quant = quant;
        line->id = line->retourId = line->pid = line->nom = line->typeString = line->stockRestore = QString();
        ASSERT_TRUE(Boxes::getRetourItems().value().add(line).ok());
    }
    // Stores a register's record: etat "1" opens it, and "0" under the same cid closes it. The
    // 10000 of fond is the cash a closing starts counting from.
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
        EXPECT_TRUE(Boxes::getCaisses().value().add(c).ok());
        return c;
    }
    // Reads a new snapshot at each call, so whatever a test has stored so far is counted. The
    // index is the period: 0 today, 1 yesterday, 2 week, 3 month, 4 year.
    std::array<DashboardRules::PeriodFigures, 5> figures(const DashboardIdentity &who)
    {
        const auto snapshot = DashboardSnapshot::read();
        return DashboardRules::computePeriodFigures(who, snapshot, DashboardRules::retourAmounts(snapshot), kRulesNow);
    }
    // Role "4" counts the sales of every seller. The token and the user id are two names of the
    // same user, and a register may be stored under either.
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

// Gives -1 for a mode that is not listed, so that an absent mode is told from one listed with 0.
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
    // 2 units at 1250 take 2500 off the 10000, which leaves 7500.
    returned("v1", "1250", "2");
    auto split = sale("v2", "1", "10000", "wave");
    // cpar names the second mode and mtc its amount: 4000 in cash leaves 6000 for Wave.
    split->cpar = "cash";
    split->mtc = "4000";
    store(split);
    auto reduced = sale("v3", "1", "10000", "OrangeMoney");
    // The same two fields carry a reduction. It is not taken off the 10000, which is already what
    // came in; it gets its own line beside the modes and stays out of encaisseTotal.
    reduced->cpar = "Réduction";
    reduced->mtc = "1000";
    store(reduced);
    const auto f = figures(manager())[0];
    EXPECT_EQ(f.encaisseCount, 3);
    EXPECT_EQ(f.encaisseTotal, 7500 + 10000 + 10000);
    // A sale that names no mode is in no drawer: shown apart, as the register shows it.
    EXPECT_EQ(modeAmount(f, "Autre"), 7500);
    EXPECT_EQ(modeAmount(f, "Cash"), 4000);
    EXPECT_EQ(modeAmount(f, "Wave"), 6000);
    EXPECT_EQ(modeAmount(f, "Orange Money"), 10000);
    EXPECT_EQ(modeAmount(f, "Réduction"), 1000);
}

TEST_F(DashboardRulesTest, cancelledSalesCountInNoMoneyFigureAndCreditIsNeverNegative)
{
    auto cancelledSale = sale("v1", "1", "9000");
    // A sale is cancelled by its motif and the expense below by its annulation flag; either mark
    // must keep the row out.
    cancelledSale->motif = "Vente annulée";
    store(cancelledSale);
    auto cancelledExpense = sale("v2", "3", "700");
    cancelledExpense->annulation = "1";
    store(cancelledExpense);
    store(sale("v3", "3", "1500.0"));
    store(sale("v4", "2", "20000"));
    // The return exceeds the sale by 5000. The sale's credit stops at 0, so the 3000 of v5 stands
    // whole; a credit of -5000 would have brought the total to -2000.
    returned("v4", "25000", "1");
    store(sale("v5", "2", "3000"));
    auto barterNothing = sale("v6", "1", "0", "Troc");
    store(barterNothing);
    const auto f = figures(manager())[0];
    EXPECT_EQ(f.encaisseTotal, 0);
    // The barter sale of 0 adds nothing, and the expense written "1500.0" is the one that is left.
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
    // Carries the open register's id but another author, so the seller's figure must test both.
    auto otherSeller = sale("v3", "1", "9000", "cash", "tok-other");
    otherSeller->caisseId = "C1";
    store(otherSeller);
    DashboardIdentity seller = manager();
    seller.role = "3";
    EXPECT_EQ(figures(seller)[0].encaisseTotal, 5000);
    // A manager is not held to a register: 5000 + 7000 + 9000.
    EXPECT_EQ(figures(manager())[0].encaisseTotal, 21000);
}

TEST_F(DashboardRulesTest, openRegisterLookupUsesAliasesNewestFirstAndNeedsAKey)
{
    caisse("C1", "u1", "2025-03-14 08:00:00.000");
    caisse("C2", "u1", "2025-03-15 08:00:00.000");
    caisse("C3", "u1", "2025-03-15 09:00:00.000");
    // Closes C3, which had the newest opening. The lookup must pass it over and take C2, opened at
    // 08:00, rather than C1 of the day before.
    caisse("C3", "u1", "2025-03-15 10:00:00.000", "0");
    DashboardIdentity who = manager(); // token "tok", uid "u1": opened under the uid
    const auto snapshot = DashboardSnapshot::read();
    const auto open = DashboardRules::getOpenCaisse(who.userKey(), who, snapshot);
    ASSERT_TRUE(open);
    EXPECT_EQ(*open->cid, "C2");
    // Without a user key no register is found, even though C1 and C2 are open.
    EXPECT_FALSE(DashboardRules::getOpenCaisse(QString(), who, snapshot));

    DashboardIdentity nobody;
    EXPECT_FALSE(DashboardRules::hasOpenCaisse(nobody, snapshot)); // two registers open
}

// isAliasOf() answers for one id without gathering the set that aliasesOf() returns. Two ways to
// one answer can drift apart, so both are asked the same questions here.
TEST_F(DashboardRulesTest, anIdIsAnAliasExactlyWhenTheGatheredAliasesHoldIt)
{
    struct U {
        const char *uid, *auteur, *token;
    };
    // Customers the shop's token created, a seller with a token of their
    // own, and users of nothing.
    const U users[] = {{"c1", "tok", ""}, {"c2", "tok", "t-c2"}, {"u1", "boss", "tok"}, {"s1", "u1", "t-s1"},
                       {"z1", "zed", "t-z1"}, {"", "tok", "t-anon"}};
    QList<std::shared_ptr<AllUser>> list;
    for (const U &u : users) {
        auto user = std::make_shared<AllUser>();
        user->uid = QString::fromUtf8(u.uid);
        user->auteur = QString::fromUtf8(u.auteur);
        user->token = QString::fromUtf8(u.token);
        user->nom = user->telephone = user->avatar = user->email = user->role = user->actif = QString();
        list << user;
    }
    ASSERT_TRUE(Boxes::getUsers().value().addAll(list).ok());
    const auto snapshot = DashboardSnapshot::read();
    // Every uid, auteur and token of the table, the empty id and one that nobody has: 14 ids
    // against 16 pairs of token and uid.
    const char *ids[] = {"", "tok", "c1", "c2", "t-c2", "u1", "boss", "s1", "t-s1", "z1", "zed", "t-z1", "t-anon", "none"};
    for (const char *token : {"", "tok", "t-s1", "none"}) {
        for (const char *uid : {"", "u1", "z1", "none"}) {
            const QSet<QString> gathered = snapshot.aliasesOf(QString::fromUtf8(token), QString::fromUtf8(uid));
            for (const char *id : ids)
                EXPECT_EQ(snapshot.isAliasOf(QString::fromUtf8(id), QString::fromUtf8(token), QString::fromUtf8(uid)),
                          gathered.contains(QString::fromUtf8(id)))
                    << "id " << id << ", token " << token << ", uid " << uid;
        }
    }
    // A register opened under a customer the token created is the user's.
    caisse("C9", "c1", "2025-03-15 08:00:00.000");
    DashboardIdentity who = manager();
    // With a user id that matches nobody, the token is the one way to C9: "tok" created c1, and C9
    // was opened under c1. The snapshot is read again below because the earlier one was taken
    // before C9 was stored.
    who.userId = QStringLiteral("nobody");
    const auto open = DashboardRules::getOpenCaisse(who.userKey(), who, DashboardSnapshot::read());
    ASSERT_TRUE(open);
    EXPECT_EQ(*open->cid, "C9");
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
    // Half a unit at 400 is 200. With the 5000 above, v2 gets back 5200 before VAT, and the VAT
    // share is 1800/10000 of it: 936.
    returned("v2", "400", "0.5");
    const auto table = DashboardRules::retourAmounts(DashboardSnapshot::read());
    // v1 carries no VAT, so its return is the bare price times quantity.
    EXPECT_EQ(table.value("v1"), 5000);
    EXPECT_EQ(table.value("v2"), 5200 + 936);
}

// A sale flagged with VAT that stored no VAT amount: its return gives back
// what the customer paid for the units, the VAT its amount holds included,
// whatever its stored rate reads.
TEST_F(DashboardRulesTest, aReturnGivesBackWhatTheSaleTookWhateverItsStoredRateReads)
{
    const struct {
        const char *vid, *rate, *montant;
        qint64 refund;
    } cases[] = {{"r1", "0.1", "11000", 5500}, {"r2", "", "11800", 5900}, {"r3", "abc", "11800", 5900},
                 {"r4", "0", "10000", 5000}, {"r5", "0.0", "10000", 5000}};
    for (const auto &c : cases) {
        auto v = sale(QString::fromLatin1(c.vid), "1", QString::fromLatin1(c.montant));
        v->tva_enabled = "1";
        v->subtotal = "10000";
        v->tva_amount = "0";
        v->tva_rate = QString::fromLatin1(c.rate);
        store(v);
        // 5000 is half of the stored subtotal of 10000, so the refund is half of the sale's
        // amount: 5500 of 11000, 5900 of 11800. The rate text, empty or unreadable in some rows,
        // does not change it.
        returned(QString::fromLatin1(c.vid), "5000", "1");
    }
    const auto table = DashboardRules::retourAmounts(DashboardSnapshot::read());
    for (const auto &c : cases)
        EXPECT_EQ(table.value(QString::fromLatin1(c.vid)), c.refund) << c.rate;
}

TEST_F(DashboardRulesTest, textsOfTheRowsAndCards)
{
    struct PillCase {
        const char *mode, *type;
        bool pharmacy;
        const char *pill;
    };
    // A sale of type "1" with a mode no pill knows, or with none, reads Cash. A credit sale reads
    // Crédit, or IAC in a pharmacy, whatever mode it names, but "ardoise" keeps its own pill.
    const PillCase pills[] = {
        {"Comptant", "1", false, "Comptant"},
        {"om", "1", false, "Orange Money"},
        {"x", "1", false, "Cash"},
        {"MOBILE", "1", false, "Mobile"},
        {"ardoise", "2", false, "Ardoise"},
        {"wave", "2", true, "IAC"},
        {"wave", "2", false, "Crédit"},
        {"", "1", false, "Cash"},
        {"espèces", "1", false, "Cash"},
        {"OrangeMoney", "1", false, "Orange Money"},
        {"TPE", "1", false, "Carte"},
    };
    for (const auto &c : pills)
        EXPECT_EQ(DashboardRules::formatModeForPill(QString::fromUtf8(c.mode), c.type, c.pharmacy), QString::fromUtf8(c.pill))
            << c.mode;
    // Thousands are parted by a dot, and a missing amount reads as 0 instead of as an empty text.
    EXPECT_EQ(DashboardRules::formatAmount(Json("15000")), "15.000f");
    EXPECT_EQ(DashboardRules::formatAmount(Json()), "0f");
    EXPECT_EQ(DashboardRules::amountText(0), "0f");
    EXPECT_EQ(DashboardRules::dateRangeForPeriod(3, kRulesNow), "Du: 01-03-2025 au 15-03-2025");
    // The day before 1 January lies in the year before, so the range must follow the calendar over
    // the year's edge.
    EXPECT_EQ(DashboardRules::dateRangeForPeriod(1, QDateTime(QDate(2025, 1, 1), QTime(9, 0))), "Du: 31-12-2024");
    // 14 March is the day before the fixed clock, hence "Hier". The time text stops at the
    // minutes, and an unreadable date gives an empty text instead of an error.
    EXPECT_EQ(DashboardRules::formatDate("2025-03-14 18:05:09.123456", kRulesNow), "Hier");
    EXPECT_EQ(DashboardRules::formatTime("2025-03-14 18:05:09.123456"), "18:05");
    EXPECT_EQ(DashboardRules::formatDate("n/a", kRulesNow), "");
    EXPECT_EQ(DashboardRules::safeParseInt(Json(" 7 ")), 7);
    // A half is rounded to -3, not cut to -2, and blanks around a number are ignored.
    EXPECT_EQ(DashboardRules::safeParseInt(Json("-2.5")), -3);
}

// The lines under a row's amount: the split payment when the sale has one,
// else what it took in each mode as the register reads it, the reduction and
// what a credit sale still waits for; every mode by the table's name.
TEST_F(DashboardRulesTest, paymentDetailsFollowTheSplitListOrTheRegistersReading)
{
    struct Case {
        const char *mode, *cpar, *mtc, *montant, *split;
        QStringList lines;
        // Defaults for a plain sale with nothing paid at once, so that just the credit rows below
        // have to give these two fields.
        const char *type = "1";
        const char *recu = "";
    };
    // In most rows cpar names a second mode; in those of a payer scheme it is a number, the
    // scheme's share. A split list is read item by item under "mode" or "name" and "montant" or
    // "amount", dropping zero amounts and what is no object, and an item without a mode reads
    // "N/A". Its sum is not matched to the sale: 3000 + 2000 + 1500 stands beside 10000. A text
    // that is no list, or an empty list, falls back to the sale's own fields.
    const Case cases[] = {
        {"cash", "Réduction", "1000", "10000", "", {"Cash : 10.000f", "Réduction : 1.000f"}},
        {"cash", "wave", "4000", "10000", "", {"Cash : 6.000f", "Wave : 4.000f"}},
        {"", "", "", "2500", "", {"Autre : 2.500f"}},
        // A second amount above the sale's is no more than the sale.
        {"cash", "wave", "12000", "10000", "", {"Wave : 10.000f"}},
        {"OrangeMoney", "", "", "3000", "", {"Orange Money : 3.000f"}},
        // A payer scheme's sale: the customer's share paid, the payer's owed.
        {"Cash", "4000", "1000", "5000", "", {"Cash : 1.000f", "Part des organismes : 4.000f"}, "2", "1000"},
        // Of a payer scheme's sale paid short, the customer still owes the rest.
        {"Cash", "4000", "500", "5000", "", {"Cash : 500f", "Part des organismes : 4.000f", "Crédit : 500f"}, "2",
         "500"},
        {"cash", "Crédit", "7500", "10500", "", {"Cash : 3.000f", "Crédit : 7.500f"}, "2", "3000"},
        {"cash", "", "", "0", "", {}},
        {"cash", "", "", "abc", "", {}},
        {"cash",
         "",
         "",
         "10000",
         R"([{"mode": "Wave", "montant": "3000"}, {"name": "Carte", "amount": 2000}, {"montant": "1500.0"},
             {"mode": "OM", "montant": "0"}, "junk"])",
         {"Wave : 3.000f", "Carte : 2.000f", "N/A : 1.500f"}},
        {"cash",
         "",
         "",
         "10000",
         R"([{"mode": "cash", "montant": "6000"}, {"mode": "OrangeMoney", "montant": "4000"}])",
         {"Cash : 6.000f", "Orange Money : 4.000f"}},
        {"cash", "", "", "10000", "not a list", {"Cash : 10.000f"}},
        {"cash", "", "", "10000", "[]", {"Cash : 10.000f"}},
    };
    for (const Case &c : cases) {
        // Names the failing row by its inputs, since the lines it gives do not tell which row they
        // came from.
        SCOPED_TRACE(std::string(c.mode) + "/" + c.cpar + "/" + c.mtc + "/" + c.montant + "/" + c.split);
        auto v = sale(QStringLiteral("V"), QString::fromUtf8(c.type), QString::fromUtf8(c.montant),
                      QString::fromUtf8(c.mode));
        v->cpar = QString::fromUtf8(c.cpar);
        v->mtc = QString::fromUtf8(c.mtc);
        v->recu = QString::fromUtf8(c.recu);
        v->modes_paiement = QString::fromUtf8(c.split);
        EXPECT_EQ(DashboardRules::paymentDetailLines(*v), c.lines);
    }

    // A sale map takes its own split list first, then the stored sale of its vid.
    auto stored = sale(QStringLiteral("S1"), QStringLiteral("1"), QStringLiteral("8000"), QStringLiteral("cash"));
    stored->cpar = QStringLiteral("Wave");
    stored->mtc = QStringLiteral("3000");
    store(stored);
    const DashboardSnapshot snapshot = DashboardSnapshot::read();
    // The map's own mode and amount disagree with the stored sale on purpose. The lines come from
    // the store, 8000 with 3000 by Wave, and not from the "1" by card.
    const Json fromStore = Json{{"vid", "S1"}, {"mode", "carte"}, {"montant", "1"}};
    EXPECT_EQ(DashboardRules::paymentDetailLines(fromStore, snapshot), QStringList({"Cash : 5.000f", "Wave : 3.000f"}));
    const Json ownList = Json{{"vid", "S1"}, {"modes_paiement", Json::array({Json{{"mode", "OM"}, {"montant", 8000}}})}};
    EXPECT_EQ(DashboardRules::paymentDetailLines(ownList, snapshot), QStringList({"Orange Money : 8.000f"}));
    // With neither a list nor a stored sale, the map's own fields are read, and an empty mode
    // becomes "Autre".
    const Json unknown = Json{{"vid", "nope"}, {"mode", ""}, {"montant", "700"}};
    EXPECT_EQ(DashboardRules::paymentDetailLines(unknown, snapshot), QStringList({"Autre : 700f"}));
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
    // 1500.5 x 2 = 3001 and 333.3 x 1.5 = 499.95; the line without a price adds 0. The sum of
    // 3500.95 rounds to 3501, where cutting the decimals would give 3500.
    tab->selecteds = R"([{"prix":"1500.5","qt":"2"},{"prix":"333.3","qt":"1.5"},{"prix":"","qt":"3"}])";
    ASSERT_TRUE(Boxes::getVentabs().value().add(tab).ok());
    auto emptyTab = std::make_shared<AllVentab>();
    emptyTab->tabid = "T2";
    emptyTab->vtid = emptyTab->date = emptyTab->auteur = QString();
    emptyTab->vid = QString();
    // A tab that holds no line does not occupy its table, so T2 counts as free.
    emptyTab->selecteds = "[]";
    ASSERT_TRUE(Boxes::getVentabs().value().add(emptyTab).ok());
    const auto f = DashboardRules::tablesFigures(std::nullopt);
    EXPECT_EQ(f.occupied, 1);
    EXPECT_EQ(f.free, 1);
    EXPECT_EQ(f.amount, 3501); // 3001 + 499.95, rounded once
}

// A register opened on a point of sale: the tables the tables screen shows
// for it (its own and those of no point of sale) are the tile's.
TEST_F(DashboardRulesTest, theTablesOfNoPointOfSaleCountOnceARegisterIsOpen)
{
    auto add = [](const char *tabid, std::optional<QString> pdv) {
        auto table = std::make_shared<AllTabale>();
        table->tabid = QString::fromLatin1(tabid);
        table->nbc = table->date = table->auteur = QString();
        table->pointDeVenteId = std::move(pdv);
        ASSERT_TRUE(Boxes::getTabales().value().add(table).ok());
    };
    // T1 has no point of sale and T2 an empty one; both mean that the table belongs to none. T3
    // belongs to the register's and T4 to another, so T1, T2 and T3 make the 3.
    add("T1", std::nullopt);
    add("T2", QString());
    add("T3", QStringLiteral("pdv-1"));
    add("T4", QStringLiteral("pdv-2"));
    const auto f = DashboardRules::tablesFigures(QStringLiteral("pdv-1"));
    EXPECT_EQ(f.free, 3);
    EXPECT_EQ(f.occupied, 0);
    // Without a point of sale nothing is filtered and the four tables count.
    EXPECT_EQ(DashboardRules::tablesFigures(std::nullopt).free, 4);
}

// "Encaissé" and its split by mode are one reading of what each sale
// brought in: what a credit sale took at once is collected and only the
// rest is credit; a sale a full settlement closed brought in at the counter
// what it took there; a mode no drawer names is shown apart and counted.
TEST_F(DashboardRulesTest, collectedIsTheSumOfItsModesForCreditSettledAndUnknownModes)
{
    struct Case {
        const char *name;
        const char *type, *montant, *mode, *recu;
        qint64 collected, credit;
        QList<std::pair<QString, qint64>> modes;
    };
    // The settled row is of type "1" but took 2000 at the counter, so 2000 is collected, not its
    // full 7000. In the "Crédit" row the mode names no drawer, and the money handed over counts as
    // cash.
    const Case cases[] = {
        {"credit sale, 2 000 of 7 000 paid at once", "2", "7000", "cash", "2000", 2000, 5000, {{"Cash", 2000}}},
        {"credit button, 2 000 handed over", "2", "7000", "Crédit", "2000", 2000, 5000, {{"Cash", 2000}}},
        {"credit sale settled in full", "1", "7000", "cash", "2000", 2000, 0, {{"Cash", 2000}}},
        {"paid by cheque", "1", "5000", "Chèque", "5000", 5000, 0, {{"Autre", 5000}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case stores its sale as v1, so the one before must go or both would be summed.
        ASSERT_TRUE(Boxes::getVentes().value().clear().ok());
        auto v = sale("v1", QString::fromUtf8(c.type), QString::fromUtf8(c.montant), QString::fromUtf8(c.mode));
        v->recu = QString::fromUtf8(c.recu);
        store(v);
        const auto f = figures(manager())[0];
        EXPECT_EQ(f.encaisseTotal, c.collected);
        EXPECT_EQ(f.credit, c.credit);
        // The whole list is compared: a line too many, even one of 0, would fail.
        EXPECT_EQ(f.byMode, c.modes);
    }
}

TEST_F(DashboardRulesTest, closingBalancesTakeThisSessionsSalesThroughTheOneModeReading)
{
    auto opening = caisse("C1", "tok", "2025-03-15 08:00:00.000");
    QList<std::shared_ptr<AllVente>> ventes;
    auto add = [&](const QString &mode, const QString &montant, const QString &caisseId, const QString &date,
                   const QString &type = QStringLiteral("1"), const QString &motif = QString()) {
        // The vid is the number of sales added so far, which keeps them distinct.
        auto v = sale(QString::number(ventes.size()), type, montant, mode);
        // An empty argument leaves the field without a value, the state in which a sale is placed
        // by its author and its time.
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
    add("cash", "800", "", "2025-03-15 10:00", "3");                  // expense, paid from the drawer
    const auto session = CaisseClosing::prepare(opening, {"tok"}, ventes);
    // The cash drawer starts at the opening's 10000. It gains the 1000 in "Espèces" and the 500
    // sold after 08:00 and loses the 800 of the expense; the sales of C2, of 07:00 and the
    // cancelled one change nothing, which gives 10700.
    EXPECT_EQ(session.expected.at(SaleMoney::Mode::Cash), 10000 + 1000 + 500 - 800);
    EXPECT_EQ(session.expected.at(SaleMoney::Mode::OrangeMoney), 2000);
    EXPECT_EQ(session.expected.at(SaleMoney::Mode::Card), 3000);
    ASSERT_EQ(session.expenses.size(), 1);
    EXPECT_EQ(session.expensesTotal, 800);
}

// An opening dated by another device in a form other than ISO still opens
// its session: the closing counts what was taken since, whatever the form.
TEST_F(DashboardRulesTest, closingCountsTheSessionWhateverFormItsOpeningIsDatedIn)
{
    // The two sales name no register, so they belong to the session by author and time alone. The
    // opening's date must therefore be read in each of these forms for them to count at all: 10000
    // + 1500 - 400 = 11100.
    for (const char *datec : {"2025-03-15 08:00:00.000", "2025-03-15T08:00:00", "15/03/2025 08:00", "2025-3-15 8:00"}) {
        auto opening = caisse("C1", "tok", QString::fromUtf8(datec));
        auto paid = sale("v1", "1", "1500");
        paid->date = QStringLiteral("2025-03-15 09:00");
        auto spent = sale("v2", "3", "400");
        spent->date = QStringLiteral("2025-03-15 10:00");
        const auto session = CaisseClosing::prepare(opening, {"tok"}, {paid, spent});
        EXPECT_EQ(session.expected.at(SaleMoney::Mode::Cash), 10000 + 1500 - 400) << datec;
        EXPECT_EQ(session.expensesTotal, 400) << datec;
    }
}

// Of two open registers of one user the newest opening is taken, however
// its date is written.
TEST_F(DashboardRulesTest, openRegisterLookupDatesEveryStoredFormOfTheOpening)
{
    caisse("C1", "u1", "2025-03-14 08:00:00.000");
    // Compared as texts, "15/03/2025" sorts before "2025-03-14" and C1 would pass for the newest.
    // Read as dates, C2 is a day later.
    caisse("C2", "u1", "15/03/2025 08:00");
    DashboardIdentity who = manager();
    const auto open = DashboardRules::getOpenCaisse(who.userKey(), who, DashboardSnapshot::read());
    ASSERT_TRUE(open);
    EXPECT_EQ(*open->cid, "C2");
}

TEST_F(DashboardRulesTest, closingFieldsDropBlanksAndRefuseLetters)
{
    EXPECT_EQ(CaisseClosing::cleanAmount(" 12 500 "), "12500");
    // A blank field is accepted and stays blank, while a letter gives no value at all; the caller
    // can tell the two apart.
    EXPECT_EQ(CaisseClosing::cleanAmount(""), "");
    EXPECT_FALSE(CaisseClosing::cleanAmount("12a"));
    EXPECT_EQ(CaisseClosing::invalidAmountMessage(), "Veuillez entrer un nombre valide");
    AllCaisse opening;
    opening.cid = "C9";
    opening.auteur = "tok-open";
    opening.credit = "0";
    opening.depense = "0";
    // The amounts come in the order cash, Wave, OM, card, PayPal. A counted 0 is named in the note
    // and a blank field is not, yet the blank Wave is stored as "0".
    const auto closing = CaisseClosing::closingRecord(opening, {"0", "", "2500", "", ""}, QString(), kRulesNow);
    EXPECT_EQ(*closing->commentaire, "Clôture [Espèces: 0, OM: 2500]");
    // The closing carries the author of the opening, so that both records belong to the same user.
    EXPECT_EQ(*closing->auteur, "tok-open");
    EXPECT_EQ(*closing->etat, "0");
    EXPECT_EQ(*closing->wave, "0");
}

// The closing's note names every drawer counted, each by its tag, in the
// register's order, and each drawer's field keeps its own amount.
TEST_F(DashboardRulesTest, theClosingNoteNamesEveryDrawerCounted)
{
    AllCaisse opening;
    opening.cid = "C9";
    // Five different amounts, so that two drawers exchanged would show both in the note and in the
    // fields.
    const auto closing = CaisseClosing::closingRecord(opening, {"1", "2", "3", "4", "5"}, QString(), kRulesNow);
    EXPECT_EQ(*closing->commentaire, "Clôture [Espèces: 1, Wave: 2, OM: 3, TPE: 4, PayPal: 5]");
    EXPECT_EQ(QStringList({*closing->cash, *closing->wave, *closing->om, *closing->carte, *closing->paypal}),
              QStringList({"1", "2", "3", "4", "5"}));
}

// A session opened while the clock ran ahead: its closing is dated at its
// opening at the earliest, whatever the clock says when it closes.
TEST_F(DashboardRulesTest, aClosingIsNeverDatedBeforeItsOpening)
{
    struct Case {
        const char *opened;
        const char *closed;
    };
    // The closing takes the later of the opening and the clock, which stands at 12:00:00.000, and
    // is written in one form whatever the opening's. The milliseconds count: an opening at
    // 12:00:00.500 is still ahead of the clock.
    const Case cases[] = {
        {"2025-03-16 09:30:00.000", "2025-03-16 09:30:00.000"}, // a day ahead
        {"2025-03-15T12:00:00.500", "2025-03-15 12:00:00.500"}, // half a second ahead, another spelling
        {"2025-03-15 08:00:00.000", "2025-03-15 12:00:00.000"}, // opened this morning
        {"", "2025-03-15 12:00:00.000"},                        // no readable opening
    };
    for (const Case &c : cases) {
        AllCaisse opening;
        opening.cid = "C9";
        opening.datec = QString::fromLatin1(c.opened);
        const auto closing = CaisseClosing::closingRecord(opening, {"0", "", "", "", ""}, QString(), kRulesNow);
        EXPECT_EQ(*closing->datec, QString::fromLatin1(c.closed)) << c.opened;
    }
}

namespace {

// The figures of each period against the period test of the boxes, sale by
// sale, for sales of several years around moments where the week, month or
// year begins; old sales with an unreadable amount are still reported.
TEST_F(DashboardRulesTest, periodFiguresOfYearsOfSalesFollowThePeriodTest)
{
    // 3000 sales 19 hours apart reach May 2028, beyond the last moment tested, so the year that
    // begins on 1 January 2028 has sales too.
    const QDateTime start(QDate(2021, 11, 20), QTime(6, 0));
    QList<std::shared_ptr<AllVente>> sales;
    for (int i = 0; i < 3000; ++i) {
        const QDateTime at = start.addSecs(qint64(i) * 19 * 3600 + (i % 7) * 60);
        QString date;
        switch (i % 9) {
        case 0: date = at.toString(QStringLiteral("yyyy/M/d H:m")); break;
        case 1: date = at.toString(QStringLiteral("dd-MM-yyyy HH:mm")); break;
        case 2: date = at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")); break;
        case 3: date = QStringLiteral(" %1 ").arg(at.toString(QStringLiteral("yyyy-MM-dd  HH:mm"))); break;
        case 4: date = at.toString(QStringLiteral("yyyy-MM-30 HH:mm")); break; // 30 February does not exist
        default: date = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")); break;
        }
        const QString type = QString::number(1 + i % 3);
        // Every 61st amount is unreadable. As 61 is no multiple of 3, these amounts fall on
        // collected sales, credit sales and expenses alike.
        const QString montant = i % 61 == 0 ? QStringLiteral("12a") : QString::number(500 + (i % 13) * 250);
        auto v = sale(QStringLiteral("v%1").arg(i), type, montant);
        v->date = date;
        sales.append(v);
    }
    ASSERT_TRUE(Boxes::getVentes().value().addAll(sales).ok());
    const auto snapshot = DashboardSnapshot::read();

    for (const QDateTime &now : {QDateTime(QDate(2025, 1, 2), QTime(10, 0)), QDateTime(QDate(2024, 12, 31), QTime(23, 30)),
                                 QDateTime(QDate(2025, 3, 15), QTime(12, 0)), QDateTime(QDate(2024, 3, 4), QTime(0, 10)),
                                 QDateTime(QDate(2028, 1, 1), QTime(8, 0))}) {
        std::array<DashboardRules::PeriodFigures, 5> expected;
        int unreadable = 0;
        for (const auto &v : sales) {
            const auto when = Dates::read(*v->date);
            // A sale whose date cannot be read is in no period, and its amount is not reported
            // either.
            if (!when)
                continue;
            const std::optional<double> amount = LenientAmount::read(*v->montant);
            if (!amount)
                ++unreadable;
            // An unreadable amount is worth 0. As a takings row it then fails the test for more
            // than 0 and is not counted, while as an expense it still adds one to depenseCount.
            const qint64 montant = amount ? qint64(*amount) : 0;
            // The periods overlap, so one sale can add to several: a sale of today is also in the
            // week, the month and the year.
            for (int p = 0; p < 5; ++p) {
                if (!Boxes::isInPeriod(p, *when, now))
                    continue;
                auto &f = expected[p];
                if (*v->type == QLatin1String("1") && montant > 0) {
                    ++f.encaisseCount;
                    f.encaisseTotal += montant;
                } else if (*v->type == QLatin1String("2")) {
                    f.credit += montant;
                } else if (*v->type == QLatin1String("3")) {
                    ++f.depenseCount;
                    f.depenseTotal += montant;
                }
            }
        }
        // Cleared at each moment, so that the count at the end covers one computation.
        logLines.clear();
        const auto figures = DashboardRules::computePeriodFigures(manager(), snapshot, {}, now);
        const QString at = now.toString(Qt::ISODate);
        for (int p = 0; p < 5; ++p) {
            EXPECT_EQ(figures[p].encaisseCount, expected[p].encaisseCount) << qPrintable(at) << " period " << p;
            EXPECT_EQ(figures[p].encaisseTotal, expected[p].encaisseTotal) << qPrintable(at) << " period " << p;
            // These sales are all in cash, so the Cash line must equal the total. A period without
            // takings has no such line, and modeAmount() gives -1.
            EXPECT_EQ(modeAmount(figures[p], QStringLiteral("Cash")), expected[p].encaisseCount ? expected[p].encaisseTotal : -1)
                << qPrintable(at) << " period " << p;
            EXPECT_EQ(figures[p].depenseCount, expected[p].depenseCount) << qPrintable(at) << " period " << p;
            EXPECT_EQ(figures[p].depenseTotal, expected[p].depenseTotal) << qPrintable(at) << " period " << p;
            EXPECT_EQ(figures[p].credit, expected[p].credit) << qPrintable(at) << " period " << p;
        }
        EXPECT_GT(expected[4].encaisseCount + expected[2].encaisseCount, 0) << qPrintable(at);
        // Each unreadable amount of a dated sale is told once per computation, even when the sale
        // lies in none of the periods or in several.
        EXPECT_EQ(logLines.filter(QStringLiteral("Montant illisible")).size(), unreadable) << qPrintable(at);
    }
}

} // namespace

namespace {

// The period test with its bounds taken once answers as the boxes' own, and
// the periods it reads from a date text are those of the date-time the
// lenient reader gives, over generated dates around moments where a week, a
// month or a year begins, in every form and in odd ones.
void expectPeriodsAsTheBoxes(const QList<QDateTime> &moments, int perMoment, const char *zone)
{
    // The fixed seed gives the same dates at each run, so a failure can be repeated.
    std::mt19937 random(4242);
    auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    // Dates that do not exist, hours and minutes out of range, missing parts, offsets from UTC and
    // digits of another script. Nothing here says which of them are readable; the two readers have
    // to agree on it.
    const QStringList odd = {QString(), QStringLiteral("   "), QStringLiteral("n/a"), QStringLiteral("2019-02-30 10:00"),
                             QStringLiteral("2999-13-01 10:00"), QStringLiteral("2024-06-01 24:00"),
                             QStringLiteral("2024-06-01 23:60"), QStringLiteral("0000-01-01 10:00"),
                             QStringLiteral("2024-6-1 7:5"), QStringLiteral("2024/06/01  08:15:59.999"),
                             QStringLiteral("20240601 10:00"), QStringLiteral("2024-06-01"), QStringLiteral("01/06/2024"),
                             QStringLiteral("01-06-2024 10:30"), QStringLiteral("2024-06-01T10:30:00Z"),
                             QStringLiteral("2024-06-01T23:30:00-05:00"), QStringLiteral("2024-06-01 10:00Z"),
                             QStringLiteral("2024-06-01 1000"), QStringLiteral("\u0662\u0660\u0662\u0664-06-01 10:00")};
    int read = 0;
    for (const QDateTime &now : moments) {
        const DashboardRules::PeriodTest test(now);
        QStringList texts = odd;
        for (int i = 0; i < perMoment; ++i) {
            // More than two years back and two months ahead, so that the year before and dates
            // still to come are drawn as well.
            const QDate day = now.date().addDays(pick(-800, 60));
            const QTime time(pick(0, 23), pick(0, 59), pick(0, 59));
            switch (pick(0, 5)) {
            case 0: texts << day.toString(QStringLiteral("yyyy/M/d ")) + time.toString(QStringLiteral("H:m")); break;
            case 1: texts << day.toString(QStringLiteral("dd-MM-yyyy ")) + time.toString(QStringLiteral("HH:mm")); break;
            case 2: texts << day.toString(QStringLiteral("yyyy-MM-ddT")) + time.toString(QStringLiteral("HH:mm:ss.zzzZ")); break;
            case 3: texts << QStringLiteral(" %1 ").arg(day.toString(QStringLiteral("yyyy-MM-dd  ")) + time.toString(QStringLiteral("HH:mm"))); break;
            // Takes two of the six draws, so the plain ISO-like form comes twice as often as each
            // of the others.
            default: texts << day.toString(QStringLiteral("yyyy-MM-dd ")) + time.toString(QStringLiteral("HH:mm:ss.zzz")); break;
            }
        }
        for (const QString &text : std::as_const(texts)) {
            const auto when = Dates::read(text);
            const auto periods = test.periodsOf(text);
            // Checked before the periods are used: when both readers refuse a text there is
            // nothing to compare, and when one alone does, the test stops here.
            ASSERT_EQ(periods.has_value(), when.has_value()) << zone << " " << qPrintable(text);
            if (!when)
                continue;
            // -1 and 5 lie outside the five periods, and for those numbers too the answer must be
            // the boxes'.
            for (int p = -1; p < 6; ++p) {
                ASSERT_EQ(test.in(p, *when), Boxes::isInPeriod(p, *when, now)) << qPrintable(text) << " period " << p;
            }
            ++read;
            for (int p = 0; p < 5; ++p)
                ASSERT_EQ((*periods)[p], Boxes::isInPeriod(p, *when, now))
                    << zone << " " << qPrintable(text) << " period " << p << " at " << qPrintable(now.toString(Qt::ISODate));
        }
    }
    // Two readers that refused everything would agree on everything, so at least half as many
    // texts as were generated must have been read.
    EXPECT_GT(read, perMoment * int(moments.size()) / 2);
}

TEST(DashboardPeriodTest, readsThePeriodsOfADateTextAsTheBoxesPeriodTest)
{
    // The first instant of a year, the last minute of a Sunday, a Monday whose week runs into the
    // next year, the day after a leap day, and an ordinary night in December.
    expectPeriodsAsTheBoxes({QDateTime(QDate(2025, 1, 1), QTime(0, 0)), QDateTime(QDate(2025, 1, 5), QTime(23, 59)),
                             QDateTime(QDate(2024, 12, 30), QTime(8, 0)), QDateTime(QDate(2024, 3, 1), QTime(12, 0)),
                             QDateTime(QDate(2026, 12, 16), QTime(2, 40))},
                            4000, "local");
}

// The periods of a day by its Julian number, for every day from two years
// before to two months after a few moments (the edges of a year, a month, a
// leap day, a week across years), as the boxes read a sale of that day.
TEST(DashboardPeriodTest, thePeriodsOfADayByItsNumberAreThoseOfTheBoxes)
{
    for (const QDateTime &now :
         {QDateTime(QDate(2025, 1, 1), QTime(0, 0)), QDateTime(QDate(2024, 12, 31), QTime(23, 59)),
          QDateTime(QDate(2024, 2, 29), QTime(12, 0)), QDateTime(QDate(2024, 3, 1), QTime(8, 0)),
          QDateTime(QDate(2026, 1, 2), QTime(9, 30))}) {
        const DashboardRules::PeriodTest test(now);
        // Counted backwards: -60 is sixty days ahead of the moment and 800 more than two years
        // before it.
        for (int back = -60; back <= 800; ++back) {
            const QDate day = now.date().addDays(-back);
            // Three answers for one day must match: from its number, from its date, and from the
            // boxes. The first two take no time of day, so noon stands for a sale of that day.
            const auto byNumber = test.periodsOfJulianDay(day.toJulianDay());
            EXPECT_EQ(byNumber, test.periodsOfDay(day)) << qPrintable(day.toString(Qt::ISODate));
            for (int p = 0; p < 5; ++p)
                ASSERT_EQ(byNumber[p], Boxes::isInPeriod(p, QDateTime(day, QTime(12, 0)), now))
                    << qPrintable(day.toString(Qt::ISODate)) << " period " << p << " at "
                    << qPrintable(now.toString(Qt::ISODate));
        }
    }
}

// Where the clock changes, the days around a change are read as the boxes
// read them: the hour that does not exist, the one that comes twice, a week
// whose Monday follows the change.
TEST(DashboardPeriodTest, readsThePeriodsAcrossClockChanges)
{
    // TZ belongs to the whole process and is put back at the end, because other tests read local
    // times too.
    const QByteArray zone = qgetenv("TZ");
    // Paris moves its clock by an hour in the night, Santiago at midnight, so that a day there can
    // begin at 01:00, and Lord Howe by just half an hour.
    for (const char *tz : {"Europe/Paris", "America/Santiago", "Australia/Lord_Howe"}) {
        qputenv("TZ", tz);
        // Makes the C library read TZ again; setting the variable alone need not change the local
        // times already in use.
        tzset();
        QList<QDateTime> moments;
        for (const QDate &day : {QDate(2025, 3, 31), QDate(2025, 3, 30), QDate(2025, 10, 27), QDate(2025, 4, 7),
                                 QDate(2024, 9, 9), QDate(2025, 4, 6)})
            moments << QDateTime(day, QTime(9, 0));
        // Built after the change of zone, since the bounds it takes once are local times. The
        // moment is Monday 31 March 2025, the day after the clocks go forward in Paris.
        const DashboardRules::PeriodTest test(moments.first());
        for (const QDate &day : {QDate(2025, 3, 30), QDate(2025, 10, 26), QDate(2025, 4, 6), QDate(2024, 9, 8),
                                 QDate(2025, 10, 5)}) {
            for (int minutes = 0; minutes < 24 * 60; minutes += 10) {
                // The text is made from a bare clock time, not from a date-time, so that an hour
                // the zone skips is still written out and given to both readers.
                const QString text = day.toString(QStringLiteral("yyyy-MM-dd ")) + QTime(0, 0).addSecs(minutes * 60).toString("HH:mm");
                const auto when = Dates::read(text);
                const auto periods = test.periodsOf(text);
                ASSERT_EQ(periods.has_value(), when.has_value()) << tz << " " << qPrintable(text);
                // The loop runs when the text was read; otherwise there is no value to look into.
                for (int p = 0; when && p < 5; ++p)
                    ASSERT_EQ((*periods)[p], Boxes::isInPeriod(p, *when, moments.first())) << tz << " " << qPrintable(text);
            }
        }
        expectPeriodsAsTheBoxes(moments, 1500, tz);
    }
    // A null result means that TZ was not set at all, which is not the same as set to an empty
    // text, so it is removed instead of set.
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    tzset();
}

} // namespace

// A shop's period card is the "Reste à encaisser" of the period's sales:
// a customer's settlements (one recorded here, one pulled from another
// device) pay her oldest credit sale first, then the period's. Hand figures:
// February 10 000 on credit, today 8 000 with 2 000 paid at once.
TEST_F(DashboardRulesTest, thePeriodCardIsWhatThePeriodsSalesStillWaitFor)
{
    struct Case {
        const char *name;
        QList<std::pair<const char *, const char *>> settlements; // amount, regled
        const char *returned;                                     // of today's sale, in units of 1 000
        qint64 today, year;
    };
    // Owed at the start: 10000 of February and 8000 - 2000 = 6000 of today. Settlements of 4000
    // and 8000 make 12000: February takes 10000 and today 2000, which leaves 4000. With a return
    // of 3000 on top, 1000 is left. A settlement with regled "1" is closed and pays nothing.
    const Case cases[] = {
        {"no settlement", {}, "", 6000, 16000},
        {"a settlement pays February first", {{"4000", "0"}}, "", 6000, 12000},
        {"February settled, then 2 000 of today", {{"4000", "0"}, {"8000", "0"}}, "", 4000, 4000},
        {"everything settled", {{"16000", "0"}}, "", 0, 0},
        {"a closed settlement pays nothing more", {{"16000", "1"}}, "", 6000, 16000},
        {"a return after the settlements", {{"12000", "0"}}, "3", 1000, 1000},
        {"a return before any settlement", {}, "3", 3000, 13000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases use the same vids and settlement ids again, so what the last one left in the
        // three boxes would add to this one.
        ASSERT_TRUE(Boxes::getVentes().value().clear().ok());
        ASSERT_TRUE(Boxes::getReglements().value().clear().ok());
        ASSERT_TRUE(Boxes::getRetourItems().value().clear().ok());
        // Made with dashboardSale() and not sale(), which would put it under "s", out of reach of
        // the settlements of c1.
        auto february = dashboardSale("feb", "2025-02-10 09:00", "2", "10000");
        store(february);
        auto today = dashboardSale("now", "2025-03-15 09:00", "2", "8000");
        today->recu = QStringLiteral("2000");
        store(today);
        int n = 0;
        for (const auto &[amount, regled] : c.settlements) {
            auto r = std::make_shared<AllReglement>();
            r->rid = QStringLiteral("r%1").arg(++n);
            r->client = QStringLiteral("c1");
            r->montant = QString::fromUtf8(amount);
            r->regled = QString::fromUtf8(regled);
            r->date = QStringLiteral("2025-03-15 10:00");
            r->auteur = QStringLiteral("tok");
            ASSERT_TRUE(Boxes::getReglements().value().add(r).ok());
        }
        // An empty text stands for a case without a return.
        if (*c.returned)
            returned("now", "1000", QString::fromUtf8(c.returned));
        const auto whole = figures(manager());
        EXPECT_EQ(whole[0].credit, c.today);
        EXPECT_EQ(whole[3].credit, c.today); // February is not this month's
        // The year holds February as well, so it moves with every settlement, while the day and
        // the month move once February is paid.
        EXPECT_EQ(whole[4].credit, c.year);
    }
}

// The closing slip's "Reste à encaisser" is what the session's sales still
// wait for, the customers' part and the schemes' told apart. Hand figures:
// Awa owes 10 000 from February; this session sells her 8 000 (2 000 paid at
// once) and Binta 10 000 covered 7 000 by a scheme (3 000 paid); Awa's 12 000
// of settlements pay February first, then 2 000 of today's sale.
TEST_F(DashboardRulesTest, theClosingSlipTellsWhatTheSessionsSalesStillWaitFor)
{
    auto opening = caisse("C1", "tok", "2025-03-15 08:00:00.000");
    // Names no register and dates from before the opening, so it is not of the session. It still
    // matters, because a settlement pays it before today's sale.
    auto february = dashboardSale("feb", "2025-02-10 09:00", "2", "10000");
    auto today = dashboardSale("awa", "2025-03-15 09:00", "2", "8000");
    today->recu = QStringLiteral("2000");
    today->caisseId = QStringLiteral("C1");
    auto covered = dashboardSale("binta", "2025-03-15 09:30", "2", "10000");
    covered->client = QStringLiteral("c2");
    covered->recu = QStringLiteral("3000");
    // A number in cpar is the scheme's share. Paid 3000 and covered for 7000, Binta owes nothing
    // herself, and the 7000 is told under creditsOrganismes.
    covered->cpar = QStringLiteral("7000");
    covered->caisseId = QStringLiteral("C1");
    for (const auto &v : {february, today, covered})
        store(v);
    // With 12000, February takes 10000 and the remaining 2000 bring the 6000 of today down to
    // 4000. With 16000 both are paid. The scheme's 7000 stays in each case, since a customer's
    // settlement does not pay it.
    const struct {
        const char *name;
        const char *settled;
        qint64 clients, organismes;
    } cases[] = {
        {"nothing settled", "", 6000, 7000},
        {"February partly settled: today's sale waits whole", "4000", 6000, 7000},
        {"February settled, then 2 000 of today's", "12000", 4000, 7000},
        {"all she owes settled: the scheme's part still waits", "16000", 0, 7000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case settles under the same rid, so the settlement of the one before is removed
        // first.
        ASSERT_TRUE(Boxes::getReglements().value().clear().ok());
        if (*c.settled) {
            auto r = std::make_shared<AllReglement>();
            r->rid = QStringLiteral("r1");
            r->client = QStringLiteral("c1");
            r->montant = QString::fromUtf8(c.settled);
            r->regled = QStringLiteral("0");
            // Dated before today's sale, yet what February leaves of it still pays that sale: the
            // age of the sales sets the order, not the day of the settlement.
            r->date = QStringLiteral("2025-02-20 10:00");
            r->auteur = QStringLiteral("tok");
            ASSERT_TRUE(Boxes::getReglements().value().add(r).ok());
        }
        // February is handed over with the session's two sales, and its debt must stay out of the
        // slip: with nothing settled the customers' part is 6000, not 16000.
        const auto session = CaisseClosing::prepare(opening, {"tok"}, {february, today, covered});
        const ClotureData slip = CaisseClosing::slipData(session, {}, {});
        EXPECT_EQ(slip.credits, c.clients);
        EXPECT_EQ(slip.creditsOrganismes, c.organismes);
    }
}
