/*
 * Checks the console's rules without any window: reading last-sale dates, picking inactive shops,
 * sorting and searching, badges and phone links, and the monthly chart. Inputs are small JSON
 * texts or built objects, and "now" or "today" is passed in, so the results do not hang on the day
 * of the run. Several inputs are malformed on purpose, to pin down whether an entry is skipped,
 * counted or shown as it stands.
 */
#include "shop/pages/admin/console/admin_console_rules.h"
#include "shop/pages/admin/console/super_admin_activity_report.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace AdminConsoleRules;

namespace {

// Dereferences the parse result unchecked, so the text must be valid JSON.
Json rulesJson(const char *text) { return *JsonText::parse(text); }

// Local time, which is how the cases below expect dates without a zone to be read.
QDateTime localAt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Turns "nothing read" into an invalid QDateTime, so one table can hold both outcomes.
QDateTime readBack(const Json &value)
{
    const auto instant = ConsoleDates::parseLastVente(value);
    return instant ? instant->dateTime() : QDateTime();
}

} // namespace

TEST(ConsoleLastSale, ReadsEveryFormTheStatisticsCarry)
{
    const QDateTime nov = QDateTime::fromMSecsSinceEpoch(1700000000000LL);
    // Ten digits count as seconds and thirteen as milliseconds, as number or text, while fractions
    // and an exact 1000000000 are refused. A day past the month's end rolls over: 2024-1-32
    // becomes 1 February. In an object a null field is passed over, but an unreadable "dateup"
    // ends the search even with a good "date" beside it.
    const struct {
        const char *json;
        QDateTime expected; // invalid: nothing read
    } cases[] = {
        {"1700000000000", nov},
        {"1700000000", nov},
        {"\"1700000000\"", nov},
        {"\"1700000000000\"", nov},
        {"1000000000", {}},
        {"1.7e12", {}},
        {"1700000000000.0", {}},
        {"true", {}},
        {"false", {}},
        {"\"abc\"", {}},
        {"\"\"", {}},
        {"[1700000000]", {}},
        {"null", {}},
        {"\"2024-01-05T10:00:00Z\"", QDateTime(QDate(2024, 1, 5), QTime(10, 0), Qt::UTC)},
        {"\"2024-01-05 10:00:00\"", localAt(2024, 1, 5, 10)},
        {"\"20240105\"", localAt(2024, 1, 5)},
        {"\"2024-1-5\"", localAt(2024, 1, 5)},
        {"\"2024-1-5 8:3\"", localAt(2024, 1, 5, 8, 3)},
        {"\"2024-1-32 8:5\"", localAt(2024, 2, 1, 8, 5)},
        {"\"05-01-2024\"", localAt(2024, 1, 5)},
        {"\"2024-01\"", {}},
        {"{\"dateup\": \"x\", \"date\": \"2024-01-05\"}", {}},
        {"{\"date\": \"2024-01-05\"}", localAt(2024, 1, 5)},
        {"{\"dateup\": null, \"dateVente\": 1700000000}", nov},
        {"{}", {}},
    };
    for (const auto &c : cases) {
        const QDateTime got = readBack(rulesJson(c.json));
        // Validity is compared first, as the milliseconds of an invalid date say nothing.
        EXPECT_EQ(got.isValid(), c.expected.isValid()) << c.json;
        if (c.expected.isValid()) {
            EXPECT_EQ(got.toMSecsSinceEpoch(), c.expected.toMSecsSinceEpoch()) << c.json;
        }
    }
    // A zone keeps its UTC reading on screen.
    EXPECT_EQ(readBack(rulesJson("\"2024-01-05T10:00:00Z\"")).toString("dd/MM/yyyy HH:mm"), "05/01/2024 10:00");
    // A count past any date is no crash and no date.
    EXPECT_FALSE(ConsoleDates::parseLastVente(rulesJson("9223372036854775807")).has_value());
    // This one fits only an unsigned 64-bit integer, unlike the signed maximum above, so both
    // number kinds are covered.
    EXPECT_FALSE(ConsoleDates::parseLastVente(rulesJson("18446744073709551615")).has_value());
}

TEST(ConsoleLastSale, OverviewAndReportGiveOneStatusPerShop)
{
    // The two forms of one day must not give a shop two different statuses.
    const QDateTime now = localAt(2024, 1, 6, 12);
    const Json stats = rulesJson(R"({"shops": [
        {"id": "1", "nom": "A", "lastVente": "20240105"},
        {"id": "2", "nom": "B", "lastVente": "2024-1-5"}]})");
    // Both texts mean midnight on 5 January, 36 h before `now`, so each shop is inside the 48 h.
    const SuperAdminActivityReport report = SuperAdminActivityReportBuilder::build(stats, now);
    ASSERT_EQ(report.rows.size(), 2);
    EXPECT_EQ(report.rows[0].activityStatus, "Active (<48h)");
    EXPECT_EQ(report.rows[1].activityStatus, "Active (<48h)");
    EXPECT_EQ(report.rows[0].lastVenteLabel, report.rows[1].lastVenteLabel);
    // The overview applies its own function to the same data and must agree that nobody is
    // inactive.
    EXPECT_TRUE(inactiveShops(stats, now).empty());
}

// Places shops on both sides of the 48 h limit and of a day boundary, next to ones with no usable
// sale, then checks who is listed, in what order and with which wording.
TEST(ConsoleInactivity, ThresholdDaysAndOrder)
{
    const QDateTime now = localAt(2025, 3, 12, 12);
    const qint64 nowUs = now.toMSecsSinceEpoch() * 1000;
    // Adds the microseconds by hand, since Qt's format stops at milliseconds and the limit is
    // tested to one microsecond.
    auto microsText = [](qint64 us) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(us / 1000, Qt::UTC);
        return at.toString("yyyy-MM-ddTHH:mm:ss.zzz") + QString("%1Z").arg(us % 1000, 3, 10, QChar('0'));
    };
    Json stats = Json::object();
    stats["shops"] = Json::array();
    auto add = [&](const char *id, const char *nom, const Json &last) {
        Json shop = {{"id", id}, {"nom", nom}};
        // A null leaves the key out altogether, which is a different case from an unreadable value
        // such as "abc".
        if (!last.is_null())
            shop["lastVente"] = last;
        stats["shops"].push_back(shop);
    };
    // 172800000000 µs is exactly 48 h, which is not yet inactive; one microsecond more, on the
    // next shop, is.
    add("1", "exact48", JsonText::toStd(microsText(nowUs - 172800000000LL)));
    add("2", "just past", JsonText::toStd(microsText(nowUs - 172800000000LL - 1)));
    add("3", "71h", JsonText::toStd(microsText(nowUs - 71LL * 3600000000LL)));
    add("4", "72h", JsonText::toStd(microsText(nowUs - 72LL * 3600000000LL)));
    add("5", "500h", JsonText::toStd(microsText(nowUs - 500LL * 3600000000LL)));
    add("6", "never", Json());
    add("7", "abc", "abc");
    // A sale dated ahead of `now` counts as recent, so this shop is not listed.
    add("8", "future", JsonText::toStd(microsText(nowUs + 3600000000LL)));
    stats["shops"].push_back({{"shopid", "9"}, {"nom", "by shopid"}});
    // An empty "id" does not fall back to "shopid", so this shop is left out, while the one above
    // with no "id" at all is kept.
    stats["shops"].push_back({{"id", ""}, {"shopid", "10"}, {"nom", "empty id"}});
    stats["shops"].push_back("not a map");

    const auto entries = inactiveShops(stats, now);
    QStringList names;
    QStringList silences;
    for (const auto &e : entries) {
        names << JsonText::textOf(*e.shop, "nom");
        silences << silenceText(e);
    }
    // No readable sale first (in list order), then the longest silence.
    EXPECT_EQ(names, QStringList({"never", "abc", "by shopid", "500h", "72h", "71h", "just past"}));
    // Hours are cut to whole days: 500 / 24 gives 20, 72 gives 3, and 71 still gives 2.
    EXPECT_EQ(silences, QStringList({"Aucune vente", "Aucune vente", "Aucune vente", "Aucune vente depuis 20 jours",
                                     "Aucune vente depuis 3 jours", "Aucune vente depuis 2 jours", "Aucune vente depuis 2 jours"}));
    EXPECT_EQ(lastSaleLine(entries[0]), "Aucune vente enregistrée");
    EXPECT_TRUE(lastSaleLine(entries[3]).startsWith("Dernière vente: "));
    // "shops" as an object instead of an array yields no entries.
    EXPECT_TRUE(inactiveShops(rulesJson(R"({"shops": {"id": 1}})"), now).empty());
}

TEST(ConsoleShops, OrderIsNewestFirstThenNamesDescending)
{
    const Json stats = rulesJson(R"({"shops": [
        {"id": "1", "nom": "alpha"},
        {"id": "2", "nom": "Mai", "creation": "2024-05-01"},
        {"id": "3"},
        {"id": "4", "nom": "Zara", "creation": "pas une date"},
        {"id": "5", "nom": "Juin", "creation": "2024-06-01T08:00:00"},
        {"id": "6", "nom": "Mai bis", "creation": "2024-05-01"},
        "x"]})");
    ShopList list;
    list.setStats(stats);
    QStringList ids;
    for (const Json *shop : list.sorted())
        ids << JsonText::textOf(*shop, "id");
    // June comes before May. The two May shops share a date and keep their list order, although
    // "Mai bis" would lead by descending name. An unreadable date counts as none, so Zara, alpha
    // and the nameless shop follow by name.
    EXPECT_EQ(ids, QStringList({"5", "2", "6", "4", "1", "3"}));

    // A strict weak order: never both before each other, whatever the pair.
    const auto shops = shopsOf(stats);
    // The pairs include each shop with itself, so this also fails if a shop sorts before itself.
    // Standard sorting has undefined behaviour with such an order.
    for (const Json *a : shops)
        for (const Json *b : shops)
            EXPECT_FALSE(shopComesBefore(sortKeyOf(*a), sortKeyOf(*b)) && shopComesBefore(sortKeyOf(*b), sortKeyOf(*a)));

    QStringList found;
    for (const Json *shop : list.filtered("ZA"))
        found << JsonText::textOf(*shop, "id");
    EXPECT_EQ(found, QStringList({"4"}));
    // An empty query returns the six objects; the "x" entry was dropped.
    EXPECT_EQ(list.filtered(QString()).size(), 6u);
}

TEST(ConsoleShops, BadgesCountsAndTexts)
{
    const QDate today(2025, 3, 12);
    // The shop key may be spelt "shopId" or "shopid". The note with an unreadable date still
    // counts, making three, but cannot be the latest. The one with an empty key belongs to no
    // shop.
    std::vector<Json> notes = {
        rulesJson(R"({"shopId": "7", "date": "2025-03-05T09:00:00"})"),
        rulesJson(R"({"shopid": "7", "date": "2025-02-01T09:00:00"})"),
        rulesJson(R"({"shopId": "7", "date": "n'importe"})"),
        rulesJson(R"({"shopId": "", "date": "2025-03-05T09:00:00"})"),
    };
    // The comparison is by day: 00:30 today is still to come, 23:59 yesterday is past. "date"
    // serves where "eventDate" is missing, so shop 7 has two, the nearer today.
    std::vector<Json> events = {
        rulesJson(R"({"shopId": "7", "eventDate": "2025-03-12T00:30:00"})"),
        rulesJson(R"({"shopId": "7", "eventDate": "2025-03-11T23:59:00"})"),
        rulesJson(R"({"shopId": "7", "date": "2025-04-02T10:00:00"})"),
        rulesJson(R"({"shopId": "8", "eventDate": "2025-03-20T10:00:00"})"),
    };
    FollowUpIndex index;
    index.rebuild(events, notes, today);
    const ShopFollowUp seven = index.forShop(QString("7"));
    EXPECT_EQ(seven.noteCount, 3);
    EXPECT_EQ(seven.lastNoteDate->date(), QDate(2025, 3, 5));
    EXPECT_EQ(seven.rdvCount, 2);
    EXPECT_EQ(seven.nextRdvDate->date(), QDate(2025, 3, 12));
    EXPECT_EQ(index.forShop(std::nullopt).noteCount, 0);
    // An empty key finds nothing, even though one note carries an empty "shopId".
    EXPECT_EQ(index.forShop(QString()).rdvCount, 0);

    const QDateTime march5(QDate(2025, 3, 5), QTime(9, 0));
    // A single note shows no number, and without a date the text ends there. The last argument
    // selects the short numeric date.
    EXPECT_EQ(noteBadgeText(1, std::nullopt, false), "Note");
    EXPECT_EQ(noteBadgeText(3, march5, false), "3 notes · 05 mars 2025");
    EXPECT_EQ(noteBadgeText(3, march5, true), "3 notes · 05/03/25");
    EXPECT_EQ(rdvBadgeText(1, march5, true), "RDV · 05/03/25");
    EXPECT_EQ(rdvBadgeText(0, march5, true), "");
    EXPECT_EQ(formatCreationDate("2024-03-05 10:00:00"), "5/3/2024");
    // Text that cannot be read as a date is shown unchanged.
    EXPECT_EQ(formatCreationDate("15/03/2024"), "15/03/2024");
    EXPECT_EQ(telLink("+221 77 123-45-67"), "tel:+221771234567");
    // Letters, the semicolon and the dash are dropped. With no digit left, as in "N/A", there is
    // no link at all.
    EXPECT_EQ(telLink("77;rm -rf"), "tel:77");
    EXPECT_EQ(telLink("N/A"), "");
}

TEST(ConsoleCharts, MonthsWindowChangeAndTotals)
{
    const Json stats = rulesJson(R"({"shops": [
        {"creation": "2025-03-15"}, {"creation": "2025-04-01T00:00:00", "users": [1, 2, 3]},
        {"creation": "2026-03-02 10:00:00", "users": [1, 2]}, {"creation": "15/03/2025"}, "x"]})");
    // The window is the current month and the eleven before it, April 2025 to March 2026. A shop
    // of 15 March 2025 falls just outside, which leaves two in total.
    const auto months = newShopsPerMonth(stats, QDate(2026, 3, 20));
    ASSERT_EQ(months.size(), 12);
    EXPECT_EQ(months.first().label, "4/2025");
    EXPECT_EQ(months.last().label, "3/2026");
    EXPECT_EQ(months.first().value, 1);
    EXPECT_EQ(months.last().value, 1);
    qint64 total = 0;
    for (const auto &m : months)
        total += m.value;
    EXPECT_EQ(total, 2);

    // Sets the two end months alone, since the change compares the last with the first.
    auto change = [](qint64 first, qint64 last) {
        QList<ChartData> points(12);
        points.first().value = first;
        points.last().value = last;
        return changeOverPeriod(points);
    };
    // The change is (last - first) / first, so 3 to 4 gives +33.3%. A first month of 0 gives +0.0%
    // instead of a division by zero, and no change counts as rising.
    const struct {
        qint64 first, last;
        const char *text;
        bool rising;
    } cases[] = {{4, 5, "+25.0%", true}, {4, 2, "-50.0%", false}, {3, 4, "+33.3%", true}, {0, 7, "+0.0%", true}, {4, 4, "+0.0%", true}};
    for (const auto &c : cases) {
        EXPECT_EQ(change(c.first, c.last).text, c.text);
        EXPECT_EQ(change(c.first, c.last).rising, c.rising);
    }

    const auto totals = platformTotals(stats);
    EXPECT_EQ(totals[0].label, "Utilisateurs");
    // User lists of 3 and 2 add up to 5; shops without a list add nothing.
    EXPECT_EQ(totals[0].value, 5);
    // The shop total is the length of the array, so the "x" entry is counted here although the
    // chart passes over it.
    EXPECT_EQ(totals[1].value, 5);
    EXPECT_EQ(platformTotals(rulesJson(R"({"shops": "x"})"))[1].value, 0);
}
