/*
 * Checks the insurance-scheme figures of IacStats: which sales belong to a scheme, what they add
 * up to, the balance over several schemes and the amount covered in a period. Small builders make
 * schemes, sales and settlements in memory, and the tests pass them in directly or grouped in a
 * Records value. Amounts travel as text, as in the records, so unreadable and empty values can be
 * tried as well. The period test passes its own current time, so its results do not depend on the
 * day it is run.
 */
#include "crm/iac/iac_stats.h"

#include <gtest/gtest.h>

namespace {

using Records = IacStats::Records;

// An absent rate stays nullopt, which the period test relies on to tell a scheme without a
// percentage from one with 20.0. The members are one comma-separated string, passed on unsplit so
// that the code under test does the parsing.
std::shared_ptr<AllConvention> iacScheme(const QString &structure, std::optional<QString> client, std::optional<QString> membres,
                                         std::optional<double> rate = std::nullopt)
{
    auto c = std::make_shared<AllConvention>();
    c->convid = structure + QStringLiteral("-id");
    c->structure = structure;
    c->client = std::move(client);
    c->membres = std::move(membres);
    c->type = QStringLiteral("ipm");
    c->prisencharge = rate;
    return c;
}

// The flag and the type are separate arguments because matching depends on both.
std::shared_ptr<AllVente> iacSale(const QString &type, bool flag, const QString &motif, const QString &client, const QString &montant,
                                  const QString &cpar, const QString &date = QStringLiteral("2026-12-16 10:00:00.000"))
{
    auto v = std::make_shared<AllVente>();
    // This id is not unique: two sales with the same client, label and amount share it. Tests
    // below expect such twins to be counted separately, so counting a sale once cannot rest on vid
    // alone.
    v->vid = client + motif + montant;
    v->type = type;
    v->convention = flag;
    v->motif = motif;
    v->client = client;
    v->montant = montant;
    v->cpar = cpar;
    v->date = date;
    return v;
}

std::shared_ptr<AllReglement> iacSettlement(const QString &client, const QString &montant)
{
    auto r = std::make_shared<AllReglement>();
    r->client = client;
    r->montant = montant;
    return r;
}

TEST(IacStatsTest, MembershipFollowsLabelFlagAndClients)
{
    // The list holds a blank entry, the word null and an id with a leading space, to pin down how
    // it is split. The name is in lower case while some labels are in upper case, so a label match
    // must ignore case.
    const auto ipm = iacScheme(QStringLiteral("ipm sococim"), QStringLiteral("c0"), QStringLiteral("m1, ,null, m2"));
    // With no name, this scheme can match by client only. An empty name must not count as
    // contained in every label, or the first row would match it.
    const auto unnamed = iacScheme(QString(), std::nullopt, QStringLiteral("m1"));
    struct Case {
        const char *what;
        std::shared_ptr<AllVente> sale;
        bool inIpm;
        bool inUnnamed;
    };
    // The rows show two ways in. A label naming the scheme is enough for type 2, but type 1 also
    // needs the flag. A client match needs the flag, which is why the unflagged sale of m1 is
    // refused.
    const Case cases[] = {
        {"type 1 flagged, named", iacSale("1", true, "Vente avec IAC: IPM SOCOCIM", "x", "100", "0"), true, false},
        {"type 1 unflagged, named", iacSale("1", false, "Vente avec IAC: IPM SOCOCIM", "x", "100", "0"), false, false},
        {"type 2 unflagged member, other label", iacSale("2", false, "Vente à crédit", "m1", "100", "0"), false, false},
        {"type 2 unflagged, named", iacSale("2", false, "ipm sococim", "x", "100", "0"), true, false},
        {"flagged, empty label, scheme client", iacSale("2", true, "", "c0", "100", "0"), true, false},
        {"flagged, empty label, member", iacSale("2", true, "", "m1", "100", "0"), true, true},
        {"flagged, member with blank is not trimmed", iacSale("2", true, "", "m2", "100", "0"), false, false},
        {"flagged, unknown client", iacSale("2", true, "", "zz", "100", "0"), false, false},
        {"ids are case-sensitive", iacSale("2", true, "", "M1", "100", "0"), false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IacStats::venteMatchesConvention(*c.sale, *ipm), c.inIpm) << c.what;
        EXPECT_EQ(IacStats::venteMatchesConvention(*c.sale, *unnamed), c.inUnnamed) << c.what;
        // The indexed search agrees with the test of one sale.
        EXPECT_EQ(IacStats::ventesForConvention(*ipm, {c.sale}).size(), c.inIpm ? 1 : 0) << c.what;
        EXPECT_EQ(IacStats::ventesForConvention(*unnamed, {c.sale}).size(), c.inUnnamed ? 1 : 0) << c.what;
    }
    // Blank and null entries are dropped, but a kept entry retains its space: " m2" is stored, so
    // a sale to "m2" does not match.
    EXPECT_EQ(IacStats::clientUidsForConvention(*ipm), (QSet<QString>{QStringLiteral("c0"), QStringLiteral("m1"), QStringLiteral(" m2")}));
}

TEST(IacStatsTest, SalesOfASchemeKeepBoxOrderOnce)
{
    const auto ipm = iacScheme(QStringLiteral("IPM A"), std::nullopt, QStringLiteral("m1"));
    // The third sale matches by label and by client: listed once.
    const QList<IacStats::Vente> ventes = {iacSale("2", true, "", "m1", "1", "0"), iacSale("1", false, "IPM A", "x", "2", "0"),
                                           iacSale("2", true, "vente IPM A", "m1", "3", "0"), iacSale("2", true, "IPM A", "y", "4", "0")};
    const QList<IacStats::Vente> found = IacStats::ventesForConvention(*ipm, ventes);
    QStringList montants;
    for (const auto &v : found)
        montants << *v->montant;
    // Sale 2 is left out as type 1 without the flag. The others keep the order of the input list,
    // not an order by kind of match.
    EXPECT_EQ(montants, (QStringList{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4")}));
}

TEST(IacStatsTest, FiguresOfOneScheme)
{
    Records r;
    const auto ipm = iacScheme(QStringLiteral("IPM A"), QStringLiteral("c0"), QStringLiteral("m1"));
    // The unreadable covered amount adds 0 here, as the scheme has no rate, yet its 800 still
    // counts in the total: 15000 + 1000.5 + 800 = 16800.5. The last sale is type 1 without the
    // flag and adds nothing.
    r.ventes = {iacSale("2", true, "Vente avec IAC: IPM A", "m1", "15000", "10500"), iacSale("2", true, "", "c0", "1000.5", "700.25"),
                iacSale("2", true, "", "m1", "800", "un mot"), iacSale("1", false, "", "m1", "9999", "9999")};
    r.reglements = {iacSettlement("m1", "3000"), iacSettlement("c0", "200"), iacSettlement("other", "5000")};
    const QMap<QString, double> a = IacStats::amountsForConvention(*ipm, r);
    EXPECT_DOUBLE_EQ(a.value(QStringLiteral("totalTransactions")), 16800.5);
    EXPECT_DOUBLE_EQ(a.value(QStringLiteral("montantPriseEnCharge")), 11200.25);
    EXPECT_DOUBLE_EQ(a.value(QStringLiteral("montantRegle")), 3200);
    // 10500 + 700.25 covered, less 3000 + 200 settled, leaves 8000.25. The 5000 of a client
    // outside the scheme is ignored, and nothing is rounded at this level.
    EXPECT_DOUBLE_EQ(a.value(QStringLiteral("solde")), 8000.25);

    // Settled beyond what was covered: no negative balance, the full sum kept.
    r.reglements = {iacSettlement("m1", "20000")};
    const QMap<QString, double> over = IacStats::amountsForConvention(*ipm, r);
    EXPECT_DOUBLE_EQ(over.value(QStringLiteral("solde")), 0);
    EXPECT_DOUBLE_EQ(over.value(QStringLiteral("montantRegle")), 20000);
}

TEST(IacStatsTest, AllSchemeBalanceCountsSalesAndSettlementsOnce)
{
    Records r;
    // The sale names A and its client is a member of both.
    r.conventions = {iacScheme(QStringLiteral("IPM A"), std::nullopt, QStringLiteral("m1")),
                     iacScheme(QStringLiteral("IPM B"), std::nullopt, QStringLiteral("m1,m2"))};
    r.ventes = {iacSale("2", true, "Vente avec IAC: IPM A", "m1", "15000", "10500"),
                iacSale("2", true, "Vente avec IAC: IPM B", "m2", "2000", "1000")};
    r.reglements = {iacSettlement("m1", "500")};
    // A: 10500 - 500; B: 1000 (m1's sale and settlement already counted).
    EXPECT_EQ(IacStats::totalSoldeAllConventions(r), 10000 + 1000);
    // Each card still shows the sale of a shared member.
    EXPECT_DOUBLE_EQ(IacStats::amountsForConvention(*r.conventions[1], r).value(QStringLiteral("montantPriseEnCharge")), 11500);

    // Rounded once, at the end; an overpaid scheme does not lower another.
    r.conventions = {iacScheme(QStringLiteral("X"), std::nullopt, QStringLiteral("a")), iacScheme(QStringLiteral("Y"), std::nullopt, QStringLiteral("b"))};
    // X is owed 200.5, which rounds to 201; rounding each sale first would give 200. Y is 40
    // overpaid and counts as 0, since netting it against X would leave 160.5. The two sales of
    // client a are identical, vid included, and both count.
    r.ventes = {iacSale("2", true, "", "a", "0", "100.25"), iacSale("2", true, "", "a", "0", "100.25"), iacSale("2", true, "", "b", "0", "10")};
    r.reglements = {iacSettlement("b", "50")};
    EXPECT_EQ(IacStats::totalSoldeAllConventions(r), 201);
    EXPECT_EQ(IacStats::totalSoldeAllConventions(Records{}), 0);
}

TEST(IacStatsTest, PeriodFigure)
{
    // Wednesday 16 December 2026.
    const QDateTime now(QDate(2026, 12, 16), QTime(12, 0));
    Records r;
    // Only the first scheme has a rate, so the fallback to a percentage of the sale amount can be
    // seen working for m2 and giving nothing for m3.
    r.conventions = {iacScheme(QStringLiteral("IPM A"), std::nullopt, QStringLiteral("m1,m2"), 20.0),
                     iacScheme(QStringLiteral("IPM B"), std::nullopt, QStringLiteral("m1,m3"))};
    r.ventes = {
        iacSale("2", true, "", "m1", "15000", "10500", "2026-12-16 09:00:00.000"),  // today, in both schemes
        iacSale("2", true, "", "m2", "1000", "0", "2026-12-15 09:00"),              // yesterday, 20 % of 1000
        iacSale("2", true, "", "m2", "1000", "un mot", "2026-12-14"),               // Monday, 20 % of 1000
        iacSale("2", true, "", "m3", "5000", "", "2026-12-16 08:00:00.000"),        // no rate in B: nothing
        iacSale("2", true, "", "m3", "0", "300", "2027-01-03 08:00:00.000"),        // future: this week only
        iacSale("2", true, "", "m1", "0", "400", "2026-11-30 08:00:00.000"),        // last month
        iacSale("2", true, "", "m1", "0", "900", "pas une date"),                   // never in a period
    };
    // Periods 0 to 4 are today, yesterday, this week from Monday, this month and this year; other
    // numbers give 0. The week has no upper end, hence the 300 from January, which month and year
    // leave out. Month is 10500 + 200 + 200, and year adds the 400 of November.
    const struct {
        int period;
        long long expected;
    } cases[] = {{0, 10500}, {1, 200}, {2, 10500 + 200 + 200 + 300}, {3, 10900}, {4, 11300}, {5, 0}, {-1, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(IacStats::priseEnChargeForPeriod(c.period, r, now), c.expected) << c.period;

    // Yesterday of the first of a month is the last day of the month before.
    const auto last = iacSale("2", true, "", "m1", "0", "1", "2026-02-28 23:59");
    EXPECT_TRUE(IacStats::saleInPeriod(*last, 1, QDateTime(QDate(2026, 3, 1), QTime(0, 5))));
    // The same sale, 23:59 against 00:05, is six minutes old but not of today: calendar days
    // decide, not elapsed hours.
    EXPECT_FALSE(IacStats::saleInPeriod(*last, 0, QDateTime(QDate(2026, 3, 1), QTime(0, 5))));

    // Three sales of 100.5 covered francs: 301.5, rounded away from zero.
    r.ventes = {iacSale("2", true, "", "m1", "0", "100.5", "2026-12-16 09:00"), iacSale("2", true, "", "m1", "0", "100.5", "2026-12-16 09:00"),
                iacSale("2", true, "", "m1", "0", "100.5", "2026-12-16 09:00")};
    // Rounding each sale first would give 3 x 101 = 303, and cutting off the decimals 301. The
    // three sales are alike in every field and still count three times.
    EXPECT_EQ(IacStats::priseEnChargeForPeriod(0, r, now), 302);
}

} // namespace
