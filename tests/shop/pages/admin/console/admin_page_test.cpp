/*
 * Drives the admin console page in a test window and compares what its widgets say, found by
 * object name, with the expected French wording. A test seeds the statistics reply, the
 * preferences and the sign-in first, since pushing the page starts the load, then waits for the
 * provider's state to settle and reads labels, tabs and cards. From there it clicks through to the
 * report, the shop details or the retry, and the report test also reads the exported workbook
 * back. The later tests walk the same views again for legibility in both looks, and the last one
 * samples the loader's animation.
 */
#include "admin_console_fixture.h"
#include "console_look_fixture.h"

#include "core/dates/clock.h"
#include "platform/share/file_opener.h"
#include "platform/share/share_sheet.h"
#include "platform/xlsx/xlsx_reader.h"
#include "shop/pages/admin/console/admin_overview_tab.h"
#include "shop/pages/admin/console/admin_page.h"
#include "shop/pages/admin/console/admin_pulsating_loader.h"
#include "shop/pages/admin/console/admin_shops_tab.h"
#include "shop/pages/admin/console/shop_details_page.h"
#include "shop/pages/admin/console/super_admin_activity_report_page.h"
#include "shop/pages/admin/console/super_admin_provider.h"
#include "support/grab.h"
#include "ui/snack_bar.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabBar>
#include <QToolButton>
#include <QVariantAnimation>

namespace {

// Adds the page opener, a label reader and one seeded platform whose counts the expectations below
// are worked out from.
class AdminPageTest : public AdminConsoleFixture
{
protected:
    // Pushes the page and polls its provider for up to 10 s. Seed the service and the preferences
    // before the call, because the load begins with the page. A timeout is recorded as a failure
    // but the page is still returned. Tests that need to see a refresh in progress push the page
    // themselves, as this waits until it is over.
    AdminPage *open()
    {
        auto *page = push(new AdminPage);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const SuperAdminState &s = page->provider()->state();
                // Being idle is not enough: before the load has begun neither flag need be set, so
                // statistics or an error message must be there too.
                return !s.isLoading && !s.isRefreshing && (s.stats || !s.errorMessage.isEmpty());
            },
            10000));
        TestWait::settleAnimations(host.get());
        return page;
    }

    // A missing label reads as an empty string, so a comparison with real wording fails cleanly
    // instead of dereferencing null.
    QString text(const QString &name) const
    {
        auto *label = find<QLabel>(name);
        return label ? label->text() : QString();
    }

    // A time `hoursBack` hours and `extraMicros` µs before now, as the server writes it.
    static std::string before(qint64 hoursBack, qint64 extraMicros)
    {
        // Works in microseconds because the 48 h limit is tested to a single one. The clock gives
        // whole milliseconds, so before(48, 1) takes off 172800000001 µs and the last three digits
        // come out as 999.
        const qint64 us = Clock::millis() * 1000 - hoursBack * 3600000000LL - extraMicros;
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(us / 1000, Qt::UTC);
        // Qt's zzz stops at milliseconds, so the remaining microseconds are appended as three
        // zero-padded digits: 999 gives "…999Z" and 0 gives "…000Z". Without the padding, 5 µs
        // would read as a further "5", that is 500 µs.
        return JsonText::toStd(at.toString("yyyy-MM-ddTHH:mm:ss.zzz") + QString("%1Z").arg(us % 1000, 3, 10, QChar('0')));
    }

    // Twelve months with 4 new shops in the oldest and 5 in the current
    // one, one silent for 48 h and 1 µs, one that sold an hour ago.
    static Json platform()
    {
        Json shops = Json::array();
        // Counting months from day 1 keeps addMonths from clipping the day, as it would from the
        // 31st, so each shop lands in the month meant.
        const QDate first(Clock::today().year(), Clock::today().month(), 1);
        int id = 1;
        // Builds a complete shop, then lets `extra` overwrite its fields. The id is captured by
        // reference and goes up by one per call, which also varies the name, the phone's last
        // digit and the type: id 7 gives type 1 + 7 % 5 = 3.
        auto add = [&](const QDate &created, const Json &extra) {
            Json shop = {{"id", std::to_string(id)}, {"nom", "Boutique " + std::to_string(id)}, {"telephone", "77 000 00 0" + std::to_string(id % 10)},
                         {"adresse", "Dakar"}, {"typebise", std::to_string(1 + id % 5)},
                         {"creation", JsonText::toStd(created.toString("yyyy-MM-dd") + " 10:00:00")},
                         {"users", Json::array({{{"id", id}, {"role", "admin"}}})}};
            shop.update(extra);
            shops.push_back(shop);
            ++id;
        };
        // Ids 1 to 4 fall in the oldest of the twelve months, the base of the percentage.
        for (int i = 0; i < 4; ++i)
            add(first.addMonths(-11), {{"lastVente", before(1, 0)}});
        // Ids 5 to 9 fall in the current month. With 4 in the oldest the change is (5 - 4) / 4 =
        // +25.0%.
        for (int i = 0; i < 5; ++i)
            add(first, {{"lastVente", before(1, 0)}});
        // Id 10 is created between the two end months, so it adds to the total without touching
        // the percentage. Its last sale is one microsecond past 48 h, just enough to count as
        // inactive.
        add(first.addMonths(-3), {{"nom", "Silencieuse"}, {"lastVente", before(48, 1)}});
        return statsWith(shops);
    }
};

} // namespace

// Follows a primary administrator from the charts to the inactivity list, the shops, the report
// and its exported file, with each figure derived from platform().
TEST_F(AdminPageTest, PrimaryAdministratorSeesEverything)
{
    // Comes before open() so that the page is built for this role; the staff test leaves it out
    // and gets fewer tabs.
    signInAsPrimary();
    seedStats(platform());
    AdminPage *page = open();
    EXPECT_EQ(page->mainTabLabels(), QStringList({"Vue d'ensemble", "Boutiques", "Actions", "Agenda"}));
    auto *overview = find<AdminOverviewTab>("adminOverviewTab");
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(overview->subTabLabels(), QStringList({"Chiffre d'affaire", "Inactivité"}));
    EXPECT_EQ(text("newShopsChange"), "+25.0% sur 12 mois");
    // 4 + 5 + 1 seeded shops.
    EXPECT_EQ(text("quickStatValue"), "10");
    auto *report = find<QPushButton>("reportButton");
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->isEnabled());
    TestWait::settleAnimations(host.get()); // the cards' entrance
    grabToPng(host.get(), "admin_overview_charts");

    overview->setCurrentSubTab(1);
    // The inactivity view is filled after the switch, so the test waits for a row before reading
    // its texts.
    WAIT_FOR(find<QLabel>("inactivitySilence") != nullptr, 10000);
    EXPECT_EQ(text("inactivityName"), "Silencieuse");
    // 48 h and 1 µs is cut down to whole days: 2.
    EXPECT_EQ(text("inactivitySilence"), "Aucune vente depuis 2 jours");
    EXPECT_EQ(text("inactivityCount"), "1");
    grabToPng(host.get(), "admin_overview_inactivity");

    page->setCurrentMainTab(1);
    QTRY_VERIFY(findAll<QWidget>("shopCard").size() > 3);
    TestWait::settleAnimations(host.get());
    grabToPng(host.get(), "admin_shops_tab");

    // The button was found while the first main tab was showing, so this also relies on it living
    // on across tab switches.
    click(report);
    auto *reportPage = shown<SuperAdminActivityReportPage>("SuperAdminActivityReportPage");
    ASSERT_NE(reportPage, nullptr);
    EXPECT_EQ(text("heroShops"), "10 boutiques");
    // The share of active shops shows whole in its panel on the brand.
    auto *active = find<QWidget>("heroActive");
    ASSERT_NE(active, nullptr);
    const QList<QLabel *> activeLines = active->findChildren<QLabel *>();
    ASSERT_FALSE(activeLines.isEmpty());
    // Nine of the ten shops sold an hour ago: 9 / 10 = 90%.
    EXPECT_EQ(activeLines.first()->text(), "90%");
    for (QLabel *line : activeLines) {
        EXPECT_TRUE(active->rect().contains(line->geometry())) << line->text().toStdString();
        // A label narrower than its size hint would have its text cut, even with its frame inside
        // the panel.
        EXPECT_GE(line->width(), line->sizeHint().width()) << line->text().toStdString();
    }
    EXPECT_EQ(text("reportCountPill"), "10 / 10");
    grabToPng(host.get(), "admin_activity_report");

    click(find<QPushButton>("downloadReportButton"));
    EXPECT_EQ(snack(), "Rapport d'activité généré avec succès.");
    // The name carries a date and time, so the file is looked up by pattern. The count of one
    // needs an exports folder with no earlier report in it.
    const QStringList files = QDir(ShareSheet::exportsDir()).entryList({"rapport_activite_tevo_*.xlsx"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(QRegularExpression("^rapport_activite_tevo_\\d{8}_\\d{4}\\.xlsx$").match(files[0]).hasMatch()) << files[0].toStdString();
    QFile file(QDir(ShareSheet::exportsDir()).filePath(files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    XlsxReader reader;
    ASSERT_TRUE(reader.read(file.readAll()));
    // The sheet has one row per type segment above the shop table, so the positions below shift
    // with k. With k = 5, say, the header is at index 16, rows 0 to 16 make 17, and the ten shops
    // bring the total to 27 = 12 + 5 + 10.
    const int k = page->provider()->buildActivityReport()->typeSegments.size();
    EXPECT_EQ(reader.cell(11 + k, 0), "Boutique");
    EXPECT_EQ(reader.cell(11 + k, 7), "Statut activité");
    EXPECT_EQ(reader.rows().size(), 12 + k + 10);
}

// With the fixture's ordinary sign-in, the actions tab, the revenue sub-tab and the report button
// must be absent altogether, not merely disabled.
TEST_F(AdminPageTest, OtherStaffSeeThreeTabsAndNoReport)
{
    seedStats(platform());
    AdminPage *page = open();
    EXPECT_EQ(page->mainTabLabels(), QStringList({"Vue d'ensemble", "Boutiques", "Agenda"}));
    EXPECT_EQ(find<AdminOverviewTab>("adminOverviewTab")->subTabLabels(), QStringList({"Inactivité"}));
    EXPECT_EQ(find<QPushButton>("reportButton"), nullptr);
    EXPECT_EQ(find<QWidget>("adminActionsTab"), nullptr);
    grabToPng(host.get(), "admin_staff_inactivity");
}

// Starts from statistics stored in the preferences while the server never answers. The cached data
// must show at once under a banner that goes from refreshing to offline when the request times
// out.
TEST_F(AdminPageTest, CachedStatisticsThenAFailedRefresh)
{
    prefs().setString(SuperAdminProvider::cacheKey, JsonText::dumpText(platform()));
    // Short enough for the hanging request to fail quickly, and set before the page exists so that
    // its first request is covered.
    SuperAdminProvider::setRequestTimeoutMsForTesting(700);
    seedReply({{"hang", true}});
    // open() would wait until the refresh had ended and miss the first banner.
    auto *page = push(new AdminPage);
    WAIT_FOR(page->provider()->state().isRefreshing, 10000);
    QTRY_COMPARE(text("cacheBannerText"), QStringLiteral("Données en cache — actualisation en cours…"));
    // Both refresh buttons are locked while a request is running, which keeps a second one from
    // being started by hand.
    EXPECT_FALSE(find<QPushButton>("bannerRefreshButton")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("refreshButton")->isEnabled());
    grabToPng(host.get(), "admin_cache_refreshing");
    WAIT_FOR(!page->provider()->state().isRefreshing, 10000);
    QTRY_COMPARE(text("cacheBannerText"), QStringLiteral("Données en cache — connexion serveur indisponible"));
    EXPECT_TRUE(find<QPushButton>("bannerRefreshButton")->isEnabled());
    EXPECT_EQ(snack(), "Le serveur met trop de temps à répondre. Vérifiez votre connexion et réessayez.");
    // Later changes show no message again.
    SnackBar::current(host.get())->dismiss();
    QTRY_COMPARE(snack(), QString());
    // Emits the signal with the state unchanged: the error is still in it, but a message already
    // shown and dismissed must not come back with each notification.
    emit page->provider()->stateChanged();
    EXPECT_STAYS(snack().isEmpty(), 100);
}

// Without a token the load ends in an error and no statistics. Retrying once the token is back
// must bring up the whole page, tab bar included.
TEST_F(AdminPageTest, ErrorCardRetriesEverything)
{
    prefs().remove("token");
    seedStats(platform());
    AdminPage *page = open();
    EXPECT_EQ(text("errorMessage"), "Session expirée. Veuillez vous reconnecter.");
    // The labels follow the role even while no tab bar is built, hence three here and no
    // "mainTabs" below.
    EXPECT_EQ(page->mainTabLabels().size(), 3);
    EXPECT_EQ(find<QWidget>("mainTabs"), nullptr); // no tab bar without statistics
    grabToPng(host.get(), "admin_error_card");
    // Restored before the click, since the retry would otherwise meet the same missing token.
    prefs().setString("token", "tok-staff");
    click(find<QPushButton>("retryButton"));
    WAIT_FOR(page->provider()->state().stats.has_value(), 10000);
    QTRY_VERIFY(find<QWidget>("mainTabs") != nullptr);
}

// Three shops cover the sort, the search, the phone link and the way to the details. The second
// has "shopid" in place of "id", and just one has a creation date.
TEST_F(AdminPageTest, ShopsTabSearchPhoneAndDetails)
{
    seedStats(statsWith(Json::array({
        {{"id", "1"}, {"nom", "alpha"}, {"telephone", "+221 77 555 11 22"}, {"adresse", "Thiès"}},
        {{"shopid", "2"}, {"nom", "Zara"}, {"adresse", "Rue 5"}},
        {{"id", "3"}, {"nom", "Juin"}, {"creation", "2024-06-01"}},
    })));
    QList<QUrl> opened;
    FileOpener::setUrlOpener([&](const QUrl &url) {
        opened << url;
        return true;
    });
    AdminPage *page = open();
    page->setCurrentMainTab(1);
    auto *tab = shown<AdminShopsTab>("adminShopsTab");
    ASSERT_NE(tab, nullptr);
    QStringList names;
    for (const Json *shop : tab->shown())
        names << JsonText::textOf(*shop, "nom");
    // The dated shop leads; the undated ones follow by name, descending and without regard to
    // case. By raw character codes "alpha" would come before "Zara" in a descending order.
    EXPECT_EQ(names, QStringList({"Juin", "Zara", "alpha"}));
    // The clear button exists only while there is something to clear; it is clicked further down
    // once text has been typed.
    EXPECT_EQ(find<QToolButton>("shopSearchClear"), nullptr);

    type("shopSearchField", "5");
    // "5" is found in alpha's phone number and in Zara's address "Rue 5", so the search reaches
    // beyond names.
    EXPECT_EQ(tab->shown().size(), 2u);
    click(find<QToolButton>("shopSearchClear"));
    EXPECT_EQ(find<QLineEdit>("shopSearchField")->text(), "");
    EXPECT_EQ(tab->shown().size(), 3u);
    type("shopSearchField", "introuvable");
    EXPECT_EQ(text("shopsEmpty"), "Aucune boutique trouvée");
    click(find<QToolButton>("shopSearchClear"));

    QPushButton *phone = nullptr;
    // Picks the button by its number, as the cards are sorted and alpha's is not the first.
    for (auto *b : findAll<QPushButton>("shopCardPhone"))
        if (b->text().contains("555"))
            phone = b;
    ASSERT_NE(phone, nullptr);
    click(phone);
    ASSERT_EQ(opened.size(), 1);
    // The spaces are dropped and the leading plus is kept.
    EXPECT_EQ(opened[0].toString(), "tel:+221775551122");
    EXPECT_EQ(navigator->depth(), 2); // the phone is no tap on the card

    // value(0) gives null on an empty list, which the assertion then reports; indexing would not.
    auto *card = findAll<QWidget>("shopCard").value(0);
    ASSERT_NE(card, nullptr);
    click(card);
    QTRY_VERIFY(find<ShopDetailsPage>(QString()) != nullptr);
}

// Each view of the console in the light and the dark look: the charts and
// their legends, the inactivity list, the shops, the report, the cached
// banner and the error card.
TEST_F(AdminPageTest, EveryViewReadsInBothModes)
{
    // Signed in as primary because the charts and the report do not exist for other staff.
    signInAsPrimary();
    seedStats(platform());
    AdminPage *page = open();
    TestWait::settleAnimations(host.get()); // the cards' entrance
    // The callback runs after each change of look, so animations restarted by the switch are over
    // before the colours are read.
    expectReadableInBothModes(host.get(), "admin_overview", [&] { TestWait::settleAnimations(host.get()); });
    auto *overview = find<AdminOverviewTab>("adminOverviewTab");
    ASSERT_NE(overview, nullptr);
    overview->setCurrentSubTab(1);
    WAIT_FOR(find<QLabel>("inactivitySilence") != nullptr, 10000);
    TestWait::settleAnimations(host.get());
    expectReadableInBothModes(host.get(), "admin_inactivity", [&] { TestWait::settleAnimations(host.get()); });
    page->setCurrentMainTab(1);
    QTRY_VERIFY(!findAll<QWidget>("shopCard").isEmpty());
    TestWait::settleAnimations(host.get());
    expectReadableInBothModes(host.get(), "admin_shops", [&] { TestWait::settleAnimations(host.get()); });
    click(findAll<QWidget>("shopCard").value(0));
    ASSERT_NE(shown<ShopDetailsPage>(QString()), nullptr);
    expectReadableInBothModes(host.get(), "admin_shop_details", [&] { TestWait::settleAnimations(host.get()); });
    // Leaves the details page so that the admin page is on top again for the tab change and the
    // report button.
    navigator->pop();
    TestWait::settleAnimations(host.get());
    page->setCurrentMainTab(0);
    click(shown<QPushButton>("reportButton"));
    ASSERT_NE(shown<SuperAdminActivityReportPage>("SuperAdminActivityReportPage"), nullptr);
    expectReadableInBothModes(host.get(), "admin_activity_report", [&] { TestWait::settleAnimations(host.get()); });
}

// Reaches the offline banner the same way as the cache test, through a stored copy and a request
// left to time out.
TEST_F(AdminPageTest, CacheBannerReadsInBothModes)
{
    prefs().setString(SuperAdminProvider::cacheKey, JsonText::dumpText(platform()));
    SuperAdminProvider::setRequestTimeoutMsForTesting(700);
    seedReply({{"hang", true}});
    auto *page = push(new AdminPage);
    // Seeing the refresh begin first matters: the next wait alone could pass before any request
    // had started.
    WAIT_FOR(page->provider()->state().isRefreshing, 10000);
    WAIT_FOR(!page->provider()->state().isRefreshing, 10000);
    // The timeout message would otherwise lie over the page and be judged and pictured along with
    // the banner.
    if (SnackBar *bar = SnackBar::current(host.get()))
        bar->dismiss();
    QTRY_COMPARE(snack(), QString());
    TestWait::settleAnimations(host.get());
    ASSERT_EQ(text("cacheBannerText"), "Données en cache — connexion serveur indisponible");
    expectReadableInBothModes(host.get(), "admin_cache_banner", [&] { TestWait::settleAnimations(host.get()); });
}

// Removing the token before the page opens is what brings up the error card, even though
// statistics are seeded.
TEST_F(AdminPageTest, ErrorCardReadsInBothModes)
{
    prefs().remove("token");
    seedStats(platform());
    open();
    ASSERT_EQ(text("errorMessage"), "Session expirée. Veuillez vous reconnecter.");
    expectReadableInBothModes(host.get(), "admin_error_card", [&] { TestWait::settleAnimations(host.get()); });
}

// Records the loader's extremes over a full swing and checks them against both an outer limit and
// a minimum reach.
TEST_F(AdminPageTest, PulsatingEmblemBreathesWithinItsBounds)
{
    auto *page = new QWidget;
    auto *row = new QHBoxLayout(page);
    auto *desktop = new PulsatingLoaderWidget(true, page);
    auto *phone = new PulsatingLoaderWidget(false, page);
    row->addWidget(desktop);
    row->addWidget(phone);
    push(page);
    EXPECT_EQ(desktop->size(), QSize(80, 80));
    EXPECT_EQ(phone->size(), QSize(70, 70));
    // The lows start above and the highs at or below any expected value, so the first sample
    // replaces them.
    double lowPulse = 9, highPulse = 0, lowOpacity = 9, highOpacity = 0;
    // Every step of one way and back: both ends are reached, never passed.
    auto *controller = desktop->findChild<QVariantAnimation *>();
    ASSERT_NE(controller, nullptr);
    QObject::connect(controller, &QVariantAnimation::valueChanged, page, [&] {
        lowPulse = std::min(lowPulse, desktop->pulse());
        highPulse = std::max(highPulse, desktop->pulse());
        lowOpacity = std::min(lowOpacity, desktop->opacity());
        highOpacity = std::max(highOpacity, desktop->opacity());
    });
    // Each direction ends with its own finished signal, so two of them mean one way and back. The
    // 5 s on top of the two half cycles is slack for a slow machine.
    QSignalSpy ways(controller, &QAbstractAnimation::finished);
    QTRY_VERIFY_WITH_TIMEOUT(ways.count() >= 2, 2 * PulsatingLoaderWidget::halfCycleMs + 5000);
    EXPECT_GE(lowPulse, 0.85);
    EXPECT_LE(highPulse, 1.15);
    // The outer limits alone would also accept a loader that hardly moves. These two demand a real
    // swing, with the low in 0.85 to 0.9 and the high in 1.1 to 1.15.
    EXPECT_LT(lowPulse, 0.9);
    EXPECT_GT(highPulse, 1.1);
    EXPECT_GE(lowOpacity, 0.2);
    EXPECT_LE(highOpacity, 0.5);
    grabToPng(page, "admin_pulsating_loader");
}
