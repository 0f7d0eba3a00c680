/*
 * Checks the activity report at three stages: as data built from statistics JSON and a fixed time,
 * as a workbook saved by the provider and read back cell by cell, and as a page that builds shop
 * cards for its view. The workbook and page tests write statistics straight into the provider's
 * mutable state, before the export runs or the page is made. The page test polls with time limits,
 * because cards come and go through the event loop.
 */
#include "platform/preferences.h"
#include "platform/settings.h"
#include "platform/share/share_sheet.h"
#include "platform/xlsx/xlsx_reader.h"
#include "shop/pages/admin/console/super_admin_activity_report.h"
#include "shop/pages/admin/console/super_admin_activity_report_page.h"
#include "shop/pages/admin/console/super_admin_provider.h"

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

Json reportJson(const char *text) { return *JsonText::parse(text); }

} // namespace

TEST(ActivityReport, StatusesTypesUsersAndOrder)
{
    // A fixed time makes the 48 hour limit exact to the second: 48 × 3600 = 172800 seconds back
    // still counts as active, and one second more makes the shop inactive.
    const QDateTime now(QDate(2025, 3, 12), QTime(12, 0));
    const QString exact48 = now.addSecs(-172800).toString("yyyy-MM-ddTHH:mm:ss");
    const QString older = now.addSecs(-172801).toString("yyyy-MM-ddTHH:mm:ss");
    // The entries mix the forms a value can take: typebise 4 and "4" give the same label, and
    // lastvente is read as well as lastVente.
    Json stats = reportJson(R"({"shops": [
        {"nom": "alpha", "typebise": "4", "users": [1, 2]},
        {"nom": "Zoé", "typebise": 4, "lastvente": 1741780800},
        {"nom": "Éclair", "typebise": 9, "users": "3"},
        {"nom": "Beta", "typebise": "9", "lastVente": true},
        {"nom": "", "creation": 20240101},
        "pas une boutique"]})");
    stats["shops"][0]["lastVente"] = JsonText::toStd(exact48);
    stats["shops"][3]["lastVente"] = JsonText::toStd(older); // the boolean is replaced by an older date
    stats["shops"].push_back({{"nom", "Futur"}, {"lastVente", JsonText::toStd(now.addDays(3).toString(Qt::ISODate))}});

    const SuperAdminActivityReport r = SuperAdminActivityReportBuilder::build(stats, now);
    QStringList names, statuses, types;
    for (const auto &row : r.rows) {
        names << row.nom;
        statuses << row.activityStatus;
        types << row.typeLabel;
    }
    // Code units: capitals before small letters, accented letters last.
    EXPECT_EQ(names, QStringList({"", "Beta", "Futur", "Zoé", "alpha", "Éclair"}));
    EXPECT_EQ(statuses, QStringList({"Aucune vente", "Inactive (>48h)", "Active (<48h)", "Active (<48h)", "Active (<48h)", "Aucune vente"}));
    EXPECT_EQ(types, QStringList({"N/A", "9", "N/A", "Pharmacie", "Pharmacie", "9"}));
    // Five shop objects plus Futur make six; the string entry is skipped rather than counted as a
    // nameless shop.
    EXPECT_EQ(r.totalShops, 6);
    EXPECT_EQ(r.activeShops + r.inactiveShops + r.neverSoldShops, r.totalShops);
    // The list of two users given for alpha counts, while the text "3" given for Éclair adds
    // nothing.
    EXPECT_EQ(r.totalUsers, 2);
    EXPECT_EQ(r.rows[0].creation, "20240101");
    // Segments by count, ties in order of first appearance.
    ASSERT_EQ(r.typeSegments.size(), 3);
    // Each label covers two shops, so the tie rule decides the whole order. It follows the input
    // (alpha, Éclair, the nameless shop) and not the sorted rows, where the nameless shop's N/A
    // would come first.
    EXPECT_EQ(r.typeSegments[0].label, "Pharmacie");
    EXPECT_EQ(r.typeSegments[1].label, "9");
    EXPECT_EQ(r.typeSegments[2].label, "N/A");
    EXPECT_EQ(r.typeSegments[2].count, 2);

    const SuperAdminActivityReport empty = SuperAdminActivityReportBuilder::build(reportJson(R"({"shops": {"a": 1}})"), now);
    EXPECT_EQ(empty.totalShops, 0);
    EXPECT_TRUE(empty.typeSegments.isEmpty());
    // Halves round up: 1 of 8 is 12.5 and gives 13, 2 of 3 is 66.7 and gives 67. A total of zero
    // gives 0 instead of a division.
    EXPECT_EQ(SuperAdminActivityReportBuilder::percent(1, 8), 13);
    EXPECT_EQ(SuperAdminActivityReportBuilder::percent(2, 3), 67);
    EXPECT_EQ(SuperAdminActivityReportBuilder::percent(1, 0), 0);
    EXPECT_EQ(SuperAdminActivityReportBuilder::fileName(QDateTime(QDate(2025, 3, 5), QTime(9, 7))),
              "rapport_activite_tevo_20250305_0907.xlsx");
}

TEST(ActivityReport, ExportedWorkbookReadsBackAsTextCells)
{
    Preferences::instance().setString("token", "tok-admin");
    SuperAdminProvider provider;
    EXPECT_FALSE(provider.exportActivityReport().has_value()); // no statistics yet

    // Stand in for statistics that a load would have published.
    provider.mutableState().stats = reportJson(R"js({"shops": [
        {"nom": "=HYPERLINK(\"http://x\")", "telephone": "+221 77", "typebise": "1", "users": [1]},
        {"nom": "Kane", "typebise": "2", "creation": "2024-01-01", "lastVente": "abc"},
        {"nom": "Lo", "typebise": "1"}]})js");
    // The spy is attached after the statistics are in place, so it counts the signals of the
    // export alone.
    QSignalSpy spy(&provider, &SuperAdminProvider::stateChanged);
    const std::optional<QString> path = provider.saveActivityReportFile();
    ASSERT_TRUE(path.has_value());
    EXPECT_FALSE(provider.isExporting());
    EXPECT_EQ(spy.count(), 2); // raised, then lowered
    // The data directory's exports folder, not a shared temporary one.
    EXPECT_EQ(QFileInfo(*path).absolutePath(), QFileInfo(ShareSheet::exportsDir()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(*path).fileName().startsWith("rapport_activite_tevo_"));

    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    XlsxReader reader;
    ASSERT_TRUE(reader.read(bytes)) << reader.errorString().toStdString();
    EXPECT_EQ(reader.sheetNames(), QStringList({"Sheet1"}));
    // Number of shop types in the data, here 1 and 2. The type table has one line for each from
    // row 10, so a blank row follows at 10 + k, the headings at 11 + k and the first shop at 12 +
    // k.
    const int k = 2;
    EXPECT_EQ(reader.cell(0, 0), "Rapport d'activité — plateforme Tevo");
    EXPECT_EQ(reader.cell(2, 1), "3");
    // The "abc" given for Kane is no usable date, so Kane counts with the two shops that have no
    // last sale.
    EXPECT_EQ(reader.cell(5, 1), "3"); // never sold
    EXPECT_EQ(reader.cell(9, 2), "%");
    EXPECT_EQ(reader.cell(10, 0), "Boutique");
    EXPECT_EQ(reader.cell(10, 2), "67%");
    EXPECT_EQ(reader.cell(11, 2), "33%");
    EXPECT_TRUE(reader.cell(10 + k, 0).isEmpty());
    const QStringList headings = {"Boutique", "Téléphone", "Adresse", "Type", "Date création", "Utilisateurs", "Dernière vente", "Statut activité"};
    for (int c = 0; c < headings.size(); ++c)
        EXPECT_EQ(reader.cell(11 + k, c), headings[c]);
    // A name that looks like a formula stays a text.
    EXPECT_EQ(reader.cell(12 + k, 0), "=HYPERLINK(\"http://x\")");
    EXPECT_EQ(reader.cell(12 + k, 5), "1");
    // Rows are in name order: "=" comes before the letters in code units, so Kane is the second
    // shop row.
    EXPECT_EQ(reader.cell(13 + k, 4), "2024-01-01");
    EXPECT_EQ(reader.cell(13 + k, 6), "Aucune vente");

    provider.dispose();
    EXPECT_FALSE(provider.exportActivityReport().has_value());
}

namespace {

Json manyShopsStats(int count)
{
    Json shops = Json::array();
    for (int i = 0; i < count; ++i)
        shops.push_back({{"id", std::to_string(i)}, {"nom", "Boutique " + std::to_string(i)}, {"typebise", "1"},
                         {"users", Json::array()}});
    return Json{{"shops", shops}, {"users", Json::array()}, {"userAdmin", Json::array()}};
}

// Widgets dropped with deleteLater stay children of the page until that event is handled, so
// pending deletions are carried out first; otherwise replaced cards would still be counted.
int builtReportCards(QWidget *page)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return int(page->findChildren<QFrame *>(QStringLiteral("reportShopCard")).size());
}

// Whether the cards made reach the bottom of the list's view.
bool cardsCoverTheView(QWidget *page)
{
    // The lowest card edge is measured in viewport coordinates, so the scroll position counts.
    // With no cards bottom stays 0 and the check fails. QWidget::mapTo needs the viewport to be an
    // ancestor of the card.
    auto *scroll = page->findChild<QScrollArea *>();
    int bottom = 0;
    for (QFrame *card : page->findChildren<QFrame *>(QStringLiteral("reportShopCard")))
        bottom = std::max(bottom, card->mapTo(scroll->viewport(), QPoint(0, card->height())).y());
    return bottom >= scroll->viewport()->height();
}

} // namespace

// A report of many shops makes the cards its view shows, not one per shop;
// more come as the list scrolls, and a window made taller after a search
// gets the cards that cover it.
TEST(ActivityReportPage, makesTheCardsOfItsViewAndMoreAsItScrollsOrGrows)
{
    SuperAdminProvider provider;
    provider.mutableState().stats = manyShopsStats(400);
    SuperAdminActivityReportPage page(&provider);
    page.resize(1000, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    QTRY_VERIFY_WITH_TIMEOUT(cardsCoverTheView(&page), 10000);
    const int first = builtReportCards(&page);
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 400);

    auto *scroll = page.findChild<QScrollArea *>();
    QScrollBar *bar = scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
    QTRY_VERIFY_WITH_TIMEOUT(builtReportCards(&page) > first, 3000);

    // "Boutique 1" is in 111 names.
    auto *search = page.findChild<QLineEdit *>(QStringLiteral("reportSearchField"));
    ASSERT_NE(search, nullptr);
    // Back at the top and with a lower window, a few cards are enough, which leaves found shops
    // without a card for the later growth.
    bar->setValue(0);
    page.resize(1000, 320);
    QTest::keyClicks(search, QStringLiteral("Boutique 1"));
    auto *pill = page.findChild<QLabel *>(QStringLiteral("reportCountPill"));
    ASSERT_NE(pill, nullptr);
    // Of the numbers 0 to 399, the text matches 1, 10 to 19 and 100 to 199: 1 + 10 + 100 = 111.
    QTRY_COMPARE_WITH_TIMEOUT(pill->text(), QStringLiteral("111 / 400"), 3000);
    // The found shops' cards cover the view, and no other card is left.
    const auto onlyFound = [&page] {
        // This runs anew at each poll. A filtered-out card still waiting for its deletion would
        // make the check fail, so deletions are carried out first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QLabel *name : page.findChildren<QLabel *>(QStringLiteral("reportShopName")))
            if (!name->text().contains(QStringLiteral("Boutique 1")))
                return false;
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(onlyFound() && cardsCoverTheView(&page), 3000);
    const int searched = builtReportCards(&page);
    // Fewer than 111 cards means that some found shops still lack one; without that the growth to
    // 1500 could add nothing.
    EXPECT_LT(searched, 111);
    page.resize(1000, 1500);
    QTRY_VERIFY_WITH_TIMEOUT(cardsCoverTheView(&page), 3000);
    EXPECT_GT(builtReportCards(&page), searched);
    for (QLabel *name : page.findChildren<QLabel *>(QStringLiteral("reportShopName")))
        EXPECT_TRUE(name->text().contains(QStringLiteral("Boutique 1"))) << name->text().toStdString();
}
