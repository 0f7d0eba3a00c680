/*
 * Checks the invoicing rules directly, without opening the page: which sales belong to a scheme,
 * what share of them the payer owes, and what is stored as the invoice. Sales go through
 * IacStats::ventesForConvention, those already invoiced are taken out by id, and
 * IacInvoicing::store turns the chosen ids into an invoice, its lines and its comment. The boxes
 * are the shared state, so the tests also check that a failed creation leaves them empty. The
 * dashboard's figures and the card amounts are compared with the same expected share, since they
 * must agree with the invoice. The last tests cover how dates are shown.
 */
#include "core/dates/clock.h"
#include "iac_detail_fixture.h"

#include "crm/iac/iac_detail_page.h"
#include "crm/iac/iac_invoicing.h"
#include "crm/iac/iac_stats.h"
#include "money/sale_returns.h"
#include "services/facture_items_storage.h"
#include "support/local_zone.h"
#include "support/test_store.h"

namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class IacInvoicingTest : public IacDetailFixture
{
};

// Builds a sale that is never stored, for rules that need only amounts. Each one has the same id
// "V", so two sales in one list also show that the sums do not merge sales by id.
std::shared_ptr<AllVente> sale(const QString &montant, const QString &subtotal, const QString &tva, const QString &cpar)
{
    auto v = std::make_shared<AllVente>();
    v->vid = QStringLiteral("V");
    v->montant = montant;
    v->subtotal = subtotal;
    v->tva_amount = tva;
    v->cpar = cpar;
    return v;
}

// The invoice bills the payer's share of each sale: its stored cpar when
// set, else the amount at the scheme's rate, taken from subtotal and VAT.
TEST_F(IacInvoicingTest, InvoiceBillsThePayersShareOfEachSale)
{
    struct Case {
        const char *what;
        QList<std::shared_ptr<AllVente>> ventes;
        std::optional<double> rate;
        qint64 montant, subtotal, tva;
    };
    // At 50 %, a sale of 10000 + 1800 VAT gives 5000 + 900 = 5900. Two sales of 2001 give 1000.5
    // each, rounded to 1001, so 2002; rounding their sum instead would give 2001. A montant that
    // cannot be read bills nothing even when the subtotal can, and a subtotal and VAT of 0
    // outweigh a montant of 9000.
    const QList<Case> cases{
        {"80 % of 10000 bills 8000, not the customer's 2000", {sale("10000", "10000", "0", "")}, 80.0, 8000, 8000, 0},
        {"stored share wins over the rate", {sale("15000", "15000", "0", "10500")}, 50.0, 10500, 10500, 0},
        {"share taken from subtotal and VAT", {sale("11800", "10000", "1800", "")}, 50.0, 5900, 5000, 900},
        {"no rate and no stored share bills nothing", {sale("5000", "5000", "0", "")}, std::nullopt, 0, 0, 0},
        {"100 % bills the whole sale", {sale("5000", "5000", "0", "")}, 100.0, 5000, 5000, 0},
        {"sale of 0 bills nothing", {sale("0", "0", "0", "")}, 80.0, 0, 0, 0},
        {"unreadable amount bills nothing", {sale("abc", "1000", "0", "")}, 80.0, 0, 0, 0},
        {"subtotal and VAT of 0 bill nothing", {sale("9000", "0", "0", "")}, 80.0, 0, 0, 0},
        {"each sale rounded before adding", {sale("2001", "2001", "0", ""), sale("2001", "2001", "0", "")}, 50.0, 2002, 2002, 0},
        {"lenient amount texts", {sale(" 12 000 ", "12000.0", "0", "")}, 25.0, 3000, 3000, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const IacInvoicing::Amounts a = IacInvoicing::amountsFor(c.ventes, c.rate, {});
        EXPECT_EQ(a.montant, c.montant);
        EXPECT_EQ(a.subtotal, c.subtotal);
        EXPECT_EQ(a.tva, c.tva);
    }
}

// The same covered share feeds the dashboard's period figure.
TEST_F(IacInvoicingTest, PeriodFigureUsesTheSameCoveredShare)
{
    addScheme(QStringLiteral("c1"), QStringLiteral("IPM Sonatel"), QStringLiteral("ipm"), 80.0);
    // Both sales are dated today so that they fall into period 0 whenever the test runs.
    const QString today = dayText(Clock::today());
    addPayerSale(QStringLiteral("V1"), QStringLiteral("IPM Sonatel"), QStringLiteral("u-awa"), QStringLiteral("10000"), QString(), today);
    addPayerSale(QStringLiteral("V2"), QStringLiteral("IPM Sonatel"), QStringLiteral("u-awa"), QStringLiteral("15000"),
                 QStringLiteral("10500"), today);
    // 80 % of 10000, plus the stored 10500, which is kept although 80 % of 15000 would be 12000.
    EXPECT_EQ(IacStats::priseEnChargeForPeriod(0), 8000 + 10500);
    QList<std::shared_ptr<AllVente>> ventes = all(Boxes::getVentes());
    // The invoice sum over the same two sales must give the same figure, or the dashboard and the
    // invoices would disagree.
    EXPECT_EQ(IacInvoicing::amountsFor(ventes, 80.0, {}).montant, 8000 + 10500);
}

// A sale named by an invoice, whoever the payer, must not be offered again, and each remaining
// sale falls into the month of its own date.
TEST_F(IacInvoicingTest, InvoicedSalesOfAnyPayerAreLeftOutOfMonths)
{
    const auto scheme = addScheme(QStringLiteral("c1"), QStringLiteral("IPM Sonatel"), QStringLiteral("ipm"), 80.0);
    addPayerSale(QStringLiteral("V1"), QStringLiteral("IPM Sonatel"), QStringLiteral("u-awa"), QStringLiteral("1000"), QString(),
                 QStringLiteral("2025-01-03 09:00:00.000"));
    addPayerSale(QStringLiteral("V2"), QStringLiteral("IPM Sonatel"), QStringLiteral("u-awa"), QStringLiteral("1000"), QString(),
                 QStringLiteral("2025-01-20 18:00:00.000"));
    // One minute before the new year: V3 belongs to December 2024 and must not slip into January.
    addPayerSale(QStringLiteral("V3"), QStringLiteral("IPM Sonatel"), QStringLiteral("u-awa"), QStringLiteral("1000"), QString(),
                 QStringLiteral("2024-12-31 23:59:00.000"));
    addPayerSale(QStringLiteral("V4"), QStringLiteral("IPM Sonatel"), QStringLiteral("u-awa"), QStringLiteral("1000"), QString(),
                 QStringLiteral("pas une date"));
    // An invoice of the invoice screens, another payer, ids with blanks.
    addFacture(QStringLiteral("f1"), QStringLiteral(" V2 , ,V9"), QStringLiteral("FAC-20250121-0001"),
               QStringLiteral("2025-01-21 10:00:00.000"), QStringLiteral("1000"));
    const QSet<QString> invoiced = IacInvoicing::facturedVenteIds();
    // The ids are split at commas, trimmed, and blank ones dropped. V9 is kept although no such
    // sale exists, since the set is built from the invoices alone.
    EXPECT_EQ(invoiced, (QSet<QString>{QStringLiteral("V2"), QStringLiteral("V9")}));
    const QList<std::shared_ptr<AllVente>> ventes = IacStats::ventesForConvention(*scheme);
    const auto january = IacInvoicing::unfacturedTransactionsForMonth(ventes, invoiced, 2025, 1);
    // Only V1 remains: V2 is invoiced, V3 is of December and V4 has no readable date.
    ASSERT_EQ(january.size(), 1);
    EXPECT_EQ(january[0]->vid, QStringLiteral("V1"));
    const QHash<int, int> counts = IacInvoicing::countsByMonth(IacInvoicing::unfactured(ventes, invoiced));
    // The key is year x 100 + month, so January 2025 is 202501.
    EXPECT_EQ(counts.value(202501), 1);
    EXPECT_EQ(counts.value(202412), 1);
    EXPECT_EQ(counts.size(), 2); // the unreadable date is in no month
}

TEST_F(IacInvoicingTest, RecentMonthsAndLabels)
{
    // Started from the 15th to show that each entry is the first day of its month. The list runs
    // backwards from the current month.
    const QList<QDate> months = IacInvoicing::recentMonths(QDate(2025, 1, 15));
    ASSERT_EQ(months.size(), 24);
    EXPECT_EQ(months[0], QDate(2025, 1, 1));
    EXPECT_EQ(months[1], QDate(2024, 12, 1));
    // 23 months before January 2025, so the list holds exactly two years with the current month
    // included.
    EXPECT_EQ(months[23], QDate(2023, 2, 1));
    EXPECT_EQ(IacInvoicing::formatMonthYearLabel(2025, 2), QStringLiteral("février 2025"));
    EXPECT_EQ(IacInvoicing::formatMonthYearLabel(2024, 8), QStringLiteral("août 2024"));
    // A month outside 1 to 12 has no name, so the label falls back to the numbers instead of
    // failing.
    EXPECT_EQ(IacInvoicing::formatMonthYearLabel(2024, 13), QStringLiteral("13/2024"));

    auto monthly = std::make_shared<AllFacture>();
    // "Mars" has a capital while the label for that month is in small letters: the comparison must
    // ignore case.
    monthly->commentaire = QStringLiteral("Facture IAC mensuelle - Mars 2025 - IPM Sonatel (2 transactions)");
    const QList<std::shared_ptr<AllFacture>> factures{monthly};
    EXPECT_TRUE(IacInvoicing::monthlyFactureAlreadyExists(factures, 2025, 3));
    EXPECT_FALSE(IacInvoicing::monthlyFactureAlreadyExists(factures, 2025, 4));
    // The list holds the same object, so the change is seen without building the list again. This
    // text names March 2025 but is not a monthly invoice, so the month alone is not enough for a
    // match.
    monthly->commentaire = QStringLiteral("Facture IAC - IPM Sonatel mars 2025 (1 transaction)");
    EXPECT_FALSE(IacInvoicing::monthlyFactureAlreadyExists(factures, 2025, 3));
}

// The card shows the payer's share of the invoiced sales; without them,
// what the invoice bills (its montant), never a share rebuilt from it.
TEST_F(IacInvoicingTest, CardAmountIsThePayersShare)
{
    addPayerSale(QStringLiteral("V1"), QStringLiteral("IPM"), QStringLiteral("u-awa"), QStringLiteral("6000"), QString(),
                 QStringLiteral("2025-01-03 09:00:00.000"));
    addPayerSale(QStringLiteral("V2"), QStringLiteral("IPM"), QStringLiteral("u-awa"), QStringLiteral("4000"), QString(),
                 QStringLiteral("2025-01-03 09:00:00.000"));
    addPayerSale(QStringLiteral("V3"), QStringLiteral("IPM"), QStringLiteral("u-awa"), QStringLiteral("15000"),
                 QStringLiteral("10500"), QStringLiteral("2025-01-03 09:00:00.000"));
    // The card looks its sales up by id in this map, so it is built once and used for each case.
    const auto byId = IacInvoicing::ventesById();
    struct Case {
        const char *what;
        QString vid, montant;
        std::optional<double> rate;
        double shown;
    };
    // V1 and V2 add up to 10000, so 80 % gives 8000 and the montant of 123 is ignored. With the
    // sales gone, the montant of 8000 is shown as it is: it already is the payer's share, and
    // taking 80 % of it again would give 6400.
    const QList<Case> cases{
        {"sales of 10000 at 80 %", QStringLiteral("V1,V2"), QStringLiteral("123"), 80.0, 8000},
        {"stored share of the sale", QStringLiteral("V3"), QStringLiteral("0"), 70.0, 10500},
        {"sales gone: the invoice's montant", QStringLiteral("X1,X2"), QStringLiteral("8000"), 80.0, 8000},
        {"no sale ids: the invoice's montant", QString(), QStringLiteral("2000"), std::nullopt, 2000},
        {"nothing readable", QStringLiteral("X1"), QStringLiteral("n/a"), 80.0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AllFacture f;
        f.vid = c.vid;
        f.montant = c.montant;
        // The empty last argument means that no returns are to be taken off.
        EXPECT_DOUBLE_EQ(IacInvoicing::cardAmount(f, c.rate, byId, {}), c.shown);
    }
}

// Checks who the invoice is addressed to, and that both ways of failing here stop before any
// write.
TEST_F(IacInvoicingTest, InvoiceClientAndFailuresBeforeAnythingIsWritten)
{
    auto walkIn = addPayerSale(QStringLiteral("V1"), QStringLiteral("IPM"), QStringLiteral("s"), QStringLiteral("1000"), QString(),
                               QStringLiteral("2025-01-03 09:00:00.000"));
    const QList<std::shared_ptr<AllVente>> ventes = all(Boxes::getVentes());
    // The scheme is filled in by hand and not stored, so its client and members can be changed
    // from case to case.
    AllConvention c;
    c.convid = QStringLiteral("c1");
    c.structure = QStringLiteral("IPM");
    c.prisencharge = 80.0;
    struct Case {
        std::optional<QString> client, membres;
        QString expected;
    };
    // The scheme's own client comes first, then its first usable member, skipping a blank entry
    // and the word "null". With neither, the sale's customer is tried; here that is a walk-in, so
    // the result is empty.
    for (const Case &k : QList<Case>{{QStringLiteral("u-resp"), QStringLiteral("m1,m2"), QStringLiteral("u-resp")},
                                     {QString(), QStringLiteral(" ,null,m1,m2"), QStringLiteral("m1")},
                                     {std::nullopt, std::nullopt, QString()}}) {
        // After the loop c keeps the last case, without client or members. The two calls to store
        // below depend on that.
        c.client = k.client;
        c.membres = k.membres;
        EXPECT_EQ(IacInvoicing::clientFor(c, ventes), k.expected);
    }
    // Walk-in customer only: nothing to address the invoice to.
    const auto noClient = IacInvoicing::store(c, ventes, {QStringLiteral("V1")}, std::nullopt, Clock::now());
    EXPECT_FALSE(noClient.facture);
    EXPECT_EQ(noClient.error, QStringLiteral("Exception: Aucun client associé à cette convention et aucune transaction valide trouvée"));
    // The scheme still has no client, yet the error is about the sales: the ids are checked before
    // the client is looked for.
    const auto noSale = IacInvoicing::store(c, ventes, {QStringLiteral("V404")}, std::nullopt, Clock::now());
    EXPECT_EQ(noSale.error, QStringLiteral("Exception: Aucune transaction valide trouvée"));
    // Neither failure may leave an invoice or a queued update behind.
    EXPECT_TRUE(all(Boxes::getFactures()).isEmpty());
    EXPECT_TRUE(all(Boxes::getUpdates()).isEmpty());
}

// Numbers follow the day's highest sequence, whatever made the invoices,
// and never repeat one after a deletion.
TEST_F(IacInvoicingTest, NumbersNeverRepeatWithinADay)
{
    const auto scheme = addScheme(QStringLiteral("c1"), QStringLiteral("IPM Sonatel"), QStringLiteral("ipm"), 80.0, QStringLiteral("u-awa"));
    // One moment is shared by the three calls to store, so all three are numbered for the same
    // day.
    const QDateTime now = Clock::now();
    for (int i = 1; i <= 3; ++i)
        addPayerSale(QStringLiteral("V%1").arg(i), QStringLiteral("IPM Sonatel"), QStringLiteral("u-awa"), QStringLiteral("1000"),
                     QString(), dayText(now.date()));
    const QList<std::shared_ptr<AllVente>> ventes = IacStats::ventesForConvention(*scheme);
    const auto first = IacInvoicing::store(*scheme, ventes, {QStringLiteral("V1")}, std::nullopt, now);
    ASSERT_TRUE(first.facture);
    EXPECT_EQ(first.facture->numero, todayPrefix() + QStringLiteral("0001"));
    // An invoice screen's invoice of today, then the first one deleted.
    addFacture(QStringLiteral("f-iv"), QStringLiteral("V8"), todayPrefix() + QStringLiteral("0004"), dayText(now.date()),
               QStringLiteral("500"));
    // The highest number of today is 0004, so the next one is 0005. Counting the two invoices
    // present would give 0003.
    const auto second = IacInvoicing::store(*scheme, ventes, {QStringLiteral("V2")}, std::nullopt, now);
    EXPECT_EQ(second.facture->numero, todayPrefix() + QStringLiteral("0005"));
    // Removes the invoice numbered 0001. Its number must stay unused, as it may already have been
    // given out.
    for (const auto &[key, f] : Boxes::getFactures().value().toMap()) {
        if (f->fid == first.facture->fid) {
            ASSERT_TRUE(Boxes::getFactures().value().remove(key).ok());
        }
    }
    const auto third = IacInvoicing::store(*scheme, ventes, {QStringLiteral("V3")}, std::nullopt, now);
    // 0004 and 0005 remain, so the next number is 0006; counting the invoices would again give
    // 0003.
    EXPECT_EQ(third.facture->numero, todayPrefix() + QStringLiteral("0006"));
}

// Follows one invoice over two sales from the chosen ids to the stored fields and lines, with one
// sale billed by its stored share and the other by the rate.
TEST_F(IacInvoicingTest, StoredInvoiceAndItsLines)
{
    // There is no client, so the first member, u-awa, becomes the invoice's client, although both
    // sales are u-bob's.
    const auto scheme = addScheme(QStringLiteral("c1"), QStringLiteral("IPM Sonatel"), QStringLiteral("ipm"), 70.0, QString(),
                                  QStringLiteral("u-awa,u-bob"));
    const QDateTime now = Clock::now();
    addPayerSale(QStringLiteral("V1"), QStringLiteral("IPM Sonatel"), QStringLiteral("u-bob"), QStringLiteral("15000"),
                 QStringLiteral("10500"), dayText(now.date()));
    // The last two arguments are the subtotal and the VAT: 10000 + 1800 = 11800.
    addPayerSale(QStringLiteral("V2"), QStringLiteral("IPM Sonatel"), QStringLiteral("u-bob"), QStringLiteral("11800"), QString(),
                 dayText(now.date()), QStringLiteral("10000"), QStringLiteral("1800"));
    addLine(QStringLiteral("V1"), QStringLiteral("p1"), QStringLiteral("Doliprane"), QStringLiteral("4"), QStringLiteral("2500"));
    addLine(QStringLiteral("V1"), QStringLiteral("p2"), QStringLiteral("Amoxicilline"), QStringLiteral("1"), QStringLiteral("5000"));
    addLine(QStringLiteral("V2"), QStringLiteral("p3"), QStringLiteral("Sirop"), QStringLiteral("2"), QStringLiteral("5900"));
    // V404 matches no sale. One unknown id among known ones must not stop the invoice.
    const auto created = IacInvoicing::store(*scheme, IacStats::ventesForConvention(*scheme),
                                             {QStringLiteral("V2"), QStringLiteral("V404"), QStringLiteral("V1")},
                                             QStringLiteral("mars 2026"), now);
    ASSERT_TRUE(created.facture) << created.error.toStdString();
    const AllFacture &f = *created.facture;
    // The ids are stored as they were given, in their order and with the unknown V404.
    EXPECT_EQ(f.vid, QStringLiteral("V2,V404,V1"));
    EXPECT_EQ(f.client, QStringLiteral("u-awa"));
    EXPECT_EQ(f.montant, QString::number(8260 + 10500)); // 70 % of 11800 from 10000 + 1800; 10500 stored
    // 70 % of 10000, plus the stored 10500, which goes whole into the subtotal because V1 has no
    // VAT.
    EXPECT_EQ(f.subtotal, QString::number(7000 + 10500));
    // 70 % of V2's 1800. A VAT above 0 goes with the enabled flag and the rate below.
    EXPECT_EQ(f.tva_amount, QStringLiteral("1260"));
    EXPECT_EQ(f.tva_enabled, QStringLiteral("1"));
    EXPECT_EQ(f.tva_rate, QStringLiteral("0.18"));
    EXPECT_EQ(f.etat, QStringLiteral("impayée"));
    EXPECT_EQ(f.mode, QStringLiteral("IAC"));
    EXPECT_EQ(f.convention, QStringLiteral("c1"));
    EXPECT_EQ(f.auteur, QStringLiteral("tok-admin-secret"));
    // Passing a month label makes this a monthly comment. The count is that of the ids given, so
    // V404 is included.
    EXPECT_EQ(f.commentaire, QStringLiteral("Facture IAC mensuelle - mars 2026 - IPM Sonatel (3 transactions)"));
    EXPECT_EQ(all(Boxes::getFactures()).size(), 1);
    // Lines sale after sale in the order given.
    const auto lines = FactureItemsStorage::loadAllForFacture(*f.fid);
    // Sirop comes first because V2 was given first, then V1's two lines in their own order. V404
    // adds none.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0]->nom, QStringLiteral("Sirop"));
    EXPECT_EQ(lines[1]->nom, QStringLiteral("Doliprane"));
    EXPECT_EQ(lines[2]->quant, QStringLiteral("1"));
    // Without a label the comment drops the month, and a single sale is written in the singular.
    EXPECT_EQ(IacInvoicing::commentFor(QStringLiteral("AXA"), 1, std::nullopt), QStringLiteral("Facture IAC - AXA (1 transaction)"));
}

// A return on a payer sale shares out by the scheme's rate: the scheme's
// card, the dashboard's "IAC" figures and its invoice take its rate of what
// was kept, and the invoice lists the kept lines only.
TEST_F(IacInvoicingTest, AReturnLeavesTheSchemeItsRateOfWhatWasKept)
{
    const QDateTime now = Clock::now();
    // One sale of 10000 for each case: 4 Doliprane and 1 Sirop at 2000. covered is the share the
    // scheme should owe once the return is taken off.
    struct Case {
        const char *what;
        QString structure;
        double rate;
        QString cpar, recu;
        QString returnedQuant; // of the 4 Doliprane at 2,000 (empty: no return)
        double covered;
        QStringList billedLines; // "name quantity"
    };
    // With all 4 Doliprane returned, 2000 is kept and 70 % of it is 1400; the stored 7000 no
    // longer holds. At 100 % with one returned, 8000 is kept and owed in full.
    const QList<Case> cases{
        {"70 %, nothing returned", QStringLiteral("Ipm Alpha"), 70, QStringLiteral("7000"), QStringLiteral("3000"),
         QString(), 7000, {QStringLiteral("Doliprane 4"), QStringLiteral("Sirop 1")}},
        // 2,000 kept: the scheme owes 1,400 (the patient gets 2,400 back).
        {"70 %, 8,000 returned", QStringLiteral("Ipm Beta"), 70, QStringLiteral("7000"), QStringLiteral("3000"),
         QStringLiteral("4"), 1400, {QStringLiteral("Sirop 1")}},
        {"100 %, nothing returned", QStringLiteral("Ipm Gamma"), 100, QStringLiteral("10000"), QStringLiteral("0"),
         QString(), 10000, {QStringLiteral("Doliprane 4"), QStringLiteral("Sirop 1")}},
        {"100 %, a Doliprane returned", QStringLiteral("Ipm Delta"), 100, QStringLiteral("10000"), QStringLiteral("0"),
         QStringLiteral("1"), 8000, {QStringLiteral("Doliprane 3"), QStringLiteral("Sirop 1")}},
    };
    // The boxes are not emptied between cases, so the totals over all schemes grow: 7000, 8400,
    // 18400, 26400.
    double allCovered = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Ids are built from the scheme's name, so the sales and returns of one case cannot touch
        // those of another.
        const QString vid = QStringLiteral("V-") + c.structure;
        const QString patient = QStringLiteral("u-") + c.structure;
        const auto scheme = addScheme(QStringLiteral("c-") + c.structure, c.structure, QStringLiteral("ipm"), c.rate, patient);
        addPayerSale(vid, c.structure, patient, QStringLiteral("10000"), c.cpar, dayText(now.date()));
        // The sale records what the customer paid at the counter, that is, the part its stored
        // cpar leaves over.
        changeSale(vid, [&](AllVente &s) {
            s.recu = c.recu;
            s.mtc = c.recu;
        });
        addLine(vid, QStringLiteral("p1"), QStringLiteral("Doliprane"), QStringLiteral("4"), QStringLiteral("2000"));
        addLine(vid, QStringLiteral("p2"), QStringLiteral("Sirop"), QStringLiteral("1"), QStringLiteral("2000"));
        // The return names the sale by its id and the product by p1, which matches the Doliprane
        // line and leaves Sirop untouched.
        if (!c.returnedQuant.isEmpty()) {
            auto item = std::make_shared<AllRetourItem>();
            item->id = item->retourId = QStringLiteral("r-") + vid;
            item->vid = vid;
            item->pid = QStringLiteral("p1");
            item->nom = QStringLiteral("Doliprane");
            item->quant = c.returnedQuant;
            item->prix = QStringLiteral("2000");
            item->typeString = QStringLiteral("NON_ENDOMMAGE");
            item->stockRestore = QStringLiteral("1");
            ASSERT_TRUE(Boxes::getRetourItems().value().add(item).ok());
        }
        allCovered += c.covered;
        // Must be read after the return is stored; a map taken earlier would lack it, and the
        // figures using it would come out too high.
        const QHash<QString, qint64> returned = SaleReturns::read();
        // This figure is asked for without the returns map and still has to take the return into
        // account.
        EXPECT_DOUBLE_EQ(IacStats::amountsForConvention(*scheme).value(QStringLiteral("montantPriseEnCharge")), c.covered);
        // Here the map is passed in, and both ways must give the same amount.
        EXPECT_DOUBLE_EQ(IacStats::liveAmountsForConvention(*scheme, returned).value(QStringLiteral("solde")), c.covered);
        EXPECT_DOUBLE_EQ(IacStats::totalSoldeAllConventions(), allCovered);
        EXPECT_DOUBLE_EQ(IacStats::priseEnChargeForPeriod(0), allCovered);
        const auto created = IacInvoicing::store(*scheme, IacStats::ventesForConvention(*scheme), {vid}, std::nullopt, now);
        ASSERT_TRUE(created.facture) << created.error.toStdString();
        EXPECT_EQ(created.facture->montant, QString::number(qint64(c.covered)));
        EXPECT_EQ(created.facture->subtotal, QString::number(qint64(c.covered)));
        // An invoice with a sale id and no montant, so the amount can only come from the sale and
        // its returns.
        AllFacture shown;
        shown.vid = vid;
        EXPECT_DOUBLE_EQ(IacInvoicing::cardAmount(shown, c.rate, IacInvoicing::ventesById(), returned), c.covered);
        // Lines are compared as "name quantity": one returned of 4 leaves "Doliprane 3", and a
        // line returned in full is left out instead of being listed with 0.
        QStringList billed;
        for (const auto &line : FactureItemsStorage::loadAllForFacture(*created.facture->fid))
            billed << line->nom.value_or(QString()) + QLatin1Char(' ') + line->quant.value_or(QString());
        EXPECT_EQ(billed, c.billedLines);
    }
}

// An invoice whose lines cannot be saved is not kept: the invoice is taken
// back, nothing is queued, and the reason is given instead of a success.
TEST_F(IacInvoicingTest, AnInvoiceWhoseLinesCannotBeSavedIsNotKept)
{
    const auto scheme = addScheme(QStringLiteral("c1"), QStringLiteral("IPM Sonatel"), QStringLiteral("ipm"), 80.0, QStringLiteral("u-awa"));
    const QDateTime now = Clock::now();
    addPayerSale(QStringLiteral("V1"), QStringLiteral("IPM Sonatel"), QStringLiteral("u-awa"), QStringLiteral("1000"), QString(),
                 dayText(now.date()));
    // The sale needs at least one line; otherwise there would be no line to write and nothing to
    // fail.
    addLine(QStringLiteral("V1"), QStringLiteral("p1"), QStringLiteral("Doliprane"), QStringLiteral("1"), QStringLiteral("1000"));
    // Set after the sale and its line are in place, so that the failure strikes the invoice's
    // lines only.
    TestStore::failWritesOf(QStringLiteral("item_factures"));
    const auto created =
        IacInvoicing::store(*scheme, IacStats::ventesForConvention(*scheme), {QStringLiteral("V1")}, std::nullopt, now);
    // The result has no invoice but gives the reason, so a caller must test facture before using
    // it.
    EXPECT_FALSE(created.facture);
    EXPECT_EQ(created.error, QStringLiteral("les lignes de la facture n'ont pas pu être enregistrées"));
    // An invoice without its lines must not stay: it would mark V1 as invoiced and hide it from
    // the next selection.
    EXPECT_TRUE(all(Boxes::getFactures()).isEmpty());
    EXPECT_TRUE(all(Boxes::getItemFactures()).isEmpty());
    EXPECT_TRUE(all(Boxes::getUpdates()).isEmpty());
}

// formatDate gives the day only, formatDateTime adds hours and minutes; both hand back a text they
// cannot read unchanged.
TEST_F(IacInvoicingTest, DisplayDates)
{
    // Year first and day first are both accepted, with dashes or slashes and with one or two
    // digits: "5-3-2024" is 5 March. A time after the date is dropped.
    const QList<std::pair<QString, QString>> dates{
        {QStringLiteral("2024-01-15"), QStringLiteral("15/01/2024")},
        {QStringLiteral("2024-01-15 10:30:45.123456"), QStringLiteral("15/01/2024")},
        {QStringLiteral("5-3-2024"), QStringLiteral("05/03/2024")},
        {QStringLiteral("15/01/2024 08:00"), QStringLiteral("15/01/2024")},
        {QStringLiteral("2024/1/5"), QStringLiteral("05/01/2024")},
        {QStringLiteral("2024-01-15T10:30:00Z"), QStringLiteral("15/01/2024")},
        {QString(), QString()},
        {QStringLiteral("bientôt"), QStringLiteral("bientôt")},
    };
    for (const auto &[in, out] : dates)
        EXPECT_EQ(IacDetailPage::formatDate(in), out) << in.toStdString();
    // A date without a time is shown at 00:00. Day first is not read here, unlike in formatDate,
    // so "15-01-2024 10:30" comes back as it was. A time without a zone is taken as it stands.
    const QList<std::pair<QString, QString>> times{
        {QStringLiteral("2024-01-15 10:30:45.123456"), QStringLiteral("15/01/2024 10:30")},
        {QStringLiteral("2024-01-15T08:05:00"), QStringLiteral("15/01/2024 08:05")},
        {QStringLiteral("2024-01-15"), QStringLiteral("15/01/2024 00:00")},
        {QStringLiteral("15-01-2024 10:30"), QStringLiteral("15-01-2024 10:30")},
        {QString(), QString()},
    };
    for (const auto &[in, out] : times)
        EXPECT_EQ(IacDetailPage::formatDateTime(in), out) << in.toStdString();
}

// A time given in another zone is shown at this device's clock.
TEST(IacDetailTexts, zonedTimesAreShownInLocalTime)
{
    // Fixes the local zone for this test; the expected texts hold only for Paris time.
    LocalZone zone("Europe/Paris");
    // Paris is one hour ahead of UTC in winter, so 23:30 becomes 00:30 and the day moves on to the
    // 16th.
    EXPECT_EQ(IacDetailPage::formatDateTime(QStringLiteral("2024-01-15T23:30:00Z")), QStringLiteral("16/01/2024 00:30"));
    // 08:05 at -04:00 is 12:05 UTC, and Paris is two hours ahead in summer, hence 14:05.
    EXPECT_EQ(IacDetailPage::formatDateTime(QStringLiteral("2024-07-15T08:05:00-04:00")),
              QStringLiteral("15/07/2024 14:05"));
}

} // namespace
