// The administration console's lists at the size of the platform (5,000
// shops of ten users, 50,000 users, 1,000 staff members, 10,000 agenda
// events) and at a tenth of it: the shops tab, the users list, the
// overview's inactivity list, the activity report and the agenda's day
// list, each opened, typed in or tapped through its constructor, its
// public slots and its objectNames. A keystroke figure holds the work its
// debounce starts, not the wait. The yardstick is one plain pass over the
// shops and users the statistics carry.
#include "shop_size.h"

#include "platform/json.h"
#include "platform/log.h"
#include "shop/pages/admin/console/admin_actions_tab.h"
#include "shop/pages/admin/console/admin_agenda_store.h"
#include "shop/pages/admin/console/admin_agenda_tab.h"
#include "shop/pages/admin/console/admin_overview_tab.h"
#include "shop/pages/admin/console/admin_shops_tab.h"
#include "shop/pages/admin/console/super_admin_activity_report_page.h"
#include "shop/pages/admin/console/super_admin_provider.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>

namespace {

// Both sizes give ten users a shop: 50,000 users at 5,000 shops and 5,000 users at 500. The
// smaller size is also the base that consoleAims measures growth from.
constexpr int platformShops = 5000;
constexpr int smallShops = platformShops / 10;

// Everything but the dates follows from the index, so two builds of one size differ only in their
// timestamps. Shop i owns the users i*10 to i*10+9, and the first of them is its admin: shop 3 has
// the users 30 to 39, and its user_id is 30.
Json consoleStatsOf(int shopCount)
{
    Json out = Json::object();
    Json shops = Json::array();
    Json users = Json::array();
    Json staff = Json::array();
    // Read once, so that all dates of one build count back from the same instant.
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < shopCount; ++i) {
        Json members = Json::array();
        for (int u = 0; u < 10; ++u) {
            const int id = i * 10 + u;
            members.push_back({{"id", id}, {"role", u == 0 ? "admin" : "caissier"}});
            // The full record goes into the flat user list and points back by shopid, while the
            // shop's own member list holds id and role alone. One user in seven is a FALL, the
            // name BM_UsersTabKeystroke types.
            users.push_back({{"id", id}, {"prenom", "Prénom " + std::to_string(id)}, {"nom", id % 7 == 0 ? "FALL" : "Ndiaye"},
                             {"telephone", "77" + std::to_string(1000000 + id)}, {"role", std::to_string(1 + id % 4)},
                             {"shopid", std::to_string(i)}});
        }
        Json shop = {{"id", std::to_string(i)},
                     {"nom", "Boutique " + std::to_string(i)},
                     {"adresse", i % 2 ? "Dakar Plateau" : "Thiès Centre"},
                     {"telephone", "78" + std::to_string(2000000 + i)},
                     {"typebise", std::to_string(1 + i % 6)},
                     {"user_id", i * 10},
                     {"creation", JsonText::toStd(now.addDays(-(i % 700)).toString("yyyy-MM-dd HH:mm:ss"))},
                     {"users", members}};
        // The last sale comes in three shapes, a date text, a number of milliseconds and an object
        // holding dateup, and every fourth shop has none. The ages differ too: shop 4996 sold
        // under 6 days ago, shop 4997 about 181 days ago, and the third shape stays within 90
        // days.
        switch (i % 4) {
        case 0: shop["lastVente"] = JsonText::toStd(now.addSecs(-qint64(i) * 97).toString("yyyy-MM-dd HH:mm:ss")); break;
        case 1: shop["lastVente"] = now.addSecs(-qint64(i) * 3131).toMSecsSinceEpoch(); break;
        case 2: shop["lastVente"] = {{"dateup", JsonText::toStd(now.addDays(-(i % 90)).toString("yyyy-MM-dd HH:mm:ss"))}}; break;
        default: break;
        }
        shops.push_back(shop);
    }
    // One staff member per five shops, 1,000 at the full size. Ids from 900000 stay clear of the
    // users' ids, which end at 49,999.
    for (int i = 0; i < shopCount / 5; ++i)
        staff.push_back({{"id", 900000 + i}, {"prenom", "Agent"}, {"nom", std::to_string(i)}, {"role", "1"},
                         {"shops", Json::array({Json{{"shopid", i}, {"nom", "Boutique " + std::to_string(i)}, {"role", "2"}}})}});
    out["shops"] = shops;
    out["users"] = users;
    out["userAdmin"] = staff;
    return out;
}

// Each size is built once and kept until the program ends. The tabs are handed a pointer to the
// result, and a std::map does not move its entries when another size is added, so the reference
// stays valid. Callers fetch it before their timed loop, which keeps the building out of the
// figures.
const Json &consoleStats(int shopCount)
{
    static std::map<int, Json> made;
    // Looked up first because the argument of emplace would be built in full even when the size is
    // already there.
    auto it = made.find(shopCount);
    if (it == made.end())
        it = made.emplace(shopCount, consoleStatsOf(shopCount)).first;
    return it->second;
}

// Gives the name Google Benchmark reports for a run with one argument, such as
// BM_ShopsTabKeystroke/500, so that a label can point to another run.
QString consoleName(const char *name, int shops)
{
    return QStringLiteral("%1/%2").arg(QLatin1String(name)).arg(shops);
}

// At 500 shops the label is just "aim=50ms"; at 5,000 it becomes "aim=50ms
// aim=1.5x:BM_ShopsTabKeystroke/500", ten times the data for at most half as much time again. The
// name is spelled by hand and has to match the entry in consoleBenchEntries.
void consoleAims(benchmark::State &state, const char *name, int ms)
{
    QString label = QStringLiteral("aim=%1ms").arg(ms);
    if (state.range(0) != smallShops)
        label += QStringLiteral(" aim=1.5x:") + consoleName(name, smallShops);
    state.SetLabel(label.toStdString());
}

// Here the reference is the plain pass at the same size, not the same figure at the small one, so
// the bound grows with the data: at 5,000 shops it reads "aim=3x:BM_ConsolePlainPass/5000".
void consoleFirstPaintAims(benchmark::State &state)
{
    state.SetLabel((QStringLiteral("aim=300ms aim=3x:") + consoleName("BM_ConsolePlainPass", int(state.range(0)))).toStdString());
}

// What any list of the console reads of the statistics: each shop's and
// each user's texts, once.
void BM_ConsolePlainPass(benchmark::State &state)
{
    const Json &stats = consoleStats(int(state.range(0)));
    for (auto _ : state) {
        qsizetype seen = 0;
        for (const Json &shop : stats["shops"])
            seen += JsonText::textOf(shop, "nom").size() + JsonText::textOf(shop, "adresse").size()
                  + JsonText::textOf(shop, "telephone").size() + JsonText::textOf(shop, "creation").size();
        for (const Json &user : stats["users"])
            seen += JsonText::textOf(user, "prenom").size() + JsonText::textOf(user, "nom").size() + JsonText::textOf(user, "telephone").size();
        // Uses the sum, so that the compiler cannot drop the reads that made it.
        benchmark::DoNotOptimize(seen);
    }
    state.SetLabel("yardstick");
}

// The timed span is the tab's whole life: construction, the statistics, showing, and the deletion
// too. The statistics go in before the tab is shown, so the first paint already has them.
void BM_ShopsTabFirstPaint(benchmark::State &state)
{
    const Json &stats = consoleStats(int(state.range(0)));
    for (auto _ : state) {
        auto *tab = new AdminShopsTab([](const Json &) {});
        tab->setStats(&stats);
        ShopSize::showScreen(tab);
        delete tab;
        // Handles what is still queued after the deletion, so that it does not run in the next
        // iteration.
        QCoreApplication::processEvents();
    }
    consoleFirstPaintAims(state);
}

// One tab, built before the timing, serves all iterations. The two texts differ by one character
// but select very differently: of the names Boutique 0 to Boutique 4999, 1,111 begin with
// "boutique 1" and 111 with "boutique 12", ignoring case.
void BM_ShopsTabKeystroke(benchmark::State &state)
{
    AdminShopsTab tab([](const Json &) {});
    tab.setStats(&consoleStats(int(state.range(0))));
    ShopSize::typeInTurn(state, &tab, QStringLiteral("shopSearchField"), QStringLiteral("boutique 1"), QStringLiteral("boutique 12"));
    consoleAims(state, "BM_ShopsTabKeystroke", 50);
}

// The statistics are copied into the provider once, before the loop; only the tab is made anew
// each time. flushTimers is called inside the loop, so the work it runs counts in the figure.
void BM_UsersTabFirstPaint(benchmark::State &state)
{
    SuperAdminProvider provider;
    provider.mutableState().stats = consoleStats(int(state.range(0)));
    for (auto _ : state) {
        auto *tab = new AdminActionsTab(&provider);
        ShopSize::showScreen(tab);
        ShopSize::flushTimers(tab);
        delete tab;
        QCoreApplication::processEvents();
    }
    consoleFirstPaintAims(state);
}

// Both texts fit the same users, 7,143 of the 50,000, so unlike in the shop search the result does
// not shrink with the longer text.
void BM_UsersTabKeystroke(benchmark::State &state)
{
    SuperAdminProvider provider;
    provider.mutableState().stats = consoleStats(int(state.range(0)));
    AdminActionsTab tab(&provider);
    ShopSize::typeInTurn(state, &tab, QStringLiteral("userSearchField"), QStringLiteral("fal"), QStringLiteral("fall"));
    consoleAims(state, "BM_UsersTabKeystroke", 50);
}

// Showing the tab and flushing its timers come before the loop, which leaves the paging alone in
// the figure. The iterations share one tab, so each one meets it as the last one left it.
void BM_UsersTabScroll(benchmark::State &state)
{
    SuperAdminProvider provider;
    provider.mutableState().stats = consoleStats(int(state.range(0)));
    AdminActionsTab tab(&provider);
    ShopSize::showScreen(&tab);
    ShopSize::flushTimers(&tab);
    for (auto _ : state)
        ShopSize::scrollOnePage(&tab, QStringLiteral("userList"));
    consoleAims(state, "BM_UsersTabScroll", 50);
}

void BM_OverviewFirstPaint(benchmark::State &state)
{
    const Json &stats = consoleStats(int(state.range(0)));
    for (auto _ : state) {
        auto *tab = new AdminOverviewTab([](const Json &) {});
        tab->setPrimary(true);
        tab->setStats(&stats);
        ShopSize::showScreen(tab);
        delete tab;
        QCoreApplication::processEvents();
    }
    consoleFirstPaintAims(state);
}

// The provider outlives every page, which holds a pointer to it; the page is built, shown and
// deleted within each iteration.
void BM_ActivityReportFirstPaint(benchmark::State &state)
{
    SuperAdminProvider provider;
    provider.mutableState().stats = consoleStats(int(state.range(0)));
    for (auto _ : state) {
        auto *page = new SuperAdminActivityReportPage(&provider);
        ShopSize::showScreen(page);
        ShopSize::flushTimers(page);
        delete page;
        QCoreApplication::processEvents();
    }
    consoleFirstPaintAims(state);
}

void BM_ActivityReportKeystroke(benchmark::State &state)
{
    SuperAdminProvider provider;
    provider.mutableState().stats = consoleStats(int(state.range(0)));
    SuperAdminActivityReportPage page(&provider);
    ShopSize::typeInTurn(state, &page, QStringLiteral("reportSearchField"), QStringLiteral("boutique 1"), QStringLiteral("boutique 12"));
    consoleAims(state, "BM_ActivityReportKeystroke", 50);
}

void BM_ActivityReportScroll(benchmark::State &state)
{
    SuperAdminProvider provider;
    provider.mutableState().stats = consoleStats(int(state.range(0)));
    SuperAdminActivityReportPage page(&provider);
    ShopSize::showScreen(&page);
    for (auto _ : state)
        ShopSize::scrollOnePage(&page, QStringLiteral("reportScroll"));
    consoleAims(state, "BM_ActivityReportScroll", 50);
}

// Two events a day per tenth of the platform, then a tap on each day in turn.
void BM_AgendaDayTap(benchmark::State &state)
{
    SuperAdminProvider provider;
    provider.mutableState().stats = consoleStats(int(state.range(0)));
    AdminAgendaStore store;
    // 10,000 events at 5,000 shops and 1,000 at 500, which gives each shop two.
    const int events = int(state.range(0)) * 2;
    const QDate first = QDate::currentDate().addDays(-200);
    for (int i = 0; i < events; ++i) {
        // Spreads the events over 400 days, from 200 days ago to 199 days ahead: 25 a day at the
        // full size, two or three at the small one.
        const QDate day = first.addDays(i % 400);
        const QString id = QString::number(i);
        store.upsertAgendaEventLocally(Json{{"id", JsonText::toStd(id)}, {"type", "event"}, {"title", "Visite " + std::to_string(i)},
                                            {"eventDate", JsonText::toStd(day.toString(Qt::ISODate)) + "T09:30:00"},
                                            {"time", "09:30"}, {"shopId", std::to_string(i % int(state.range(0)))}},
                                       QDateTime(day, QTime(9, 30)), id);
    }
    AdminAgendaTab tab(&provider, &store);
    ShopSize::showScreen(&tab);
    int day = 0;
    for (auto _ : state) {
        // Walks from 14 days ago to 13 days ahead and then starts again. Each tap thus lands on
        // another day than the last, and on one that has events.
        tab.selectDay(QDate::currentDate().addDays(day++ % 28 - 14));
        ShopSize::flushTimers(&tab);
    }
    consoleAims(state, "BM_AgendaDayTap", 50);
}

struct ConsoleBenchEntry {
    const char *name;
    void (*fn)(benchmark::State &);
};

// main registers from this table, so a benchmark runs only once it is listed here.
const ConsoleBenchEntry consoleBenchEntries[] = {
    {"BM_ConsolePlainPass", BM_ConsolePlainPass},
    {"BM_ShopsTabFirstPaint", BM_ShopsTabFirstPaint},
    {"BM_ShopsTabKeystroke", BM_ShopsTabKeystroke},
    {"BM_UsersTabFirstPaint", BM_UsersTabFirstPaint},
    {"BM_UsersTabKeystroke", BM_UsersTabKeystroke},
    {"BM_UsersTabScroll", BM_UsersTabScroll},
    {"BM_OverviewFirstPaint", BM_OverviewFirstPaint},
    {"BM_ActivityReportFirstPaint", BM_ActivityReportFirstPaint},
    {"BM_ActivityReportKeystroke", BM_ActivityReportKeystroke},
    {"BM_ActivityReportScroll", BM_ActivityReportScroll},
    {"BM_AgendaDayTap", BM_AgendaDayTap},
};

} // namespace

int main(int argc, char **argv)
{
    // Set before the QApplication is made, since its constructor picks the platform plugin;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static, so the folder is removed only after the locals of main, the application among them,
    // are gone.
    static QTemporaryDir dir;
    qputenv("TEVO_DATA_DIR", dir.path().toUtf8());
    qputenv("TEVO_CONFIG_DIR", (dir.path() + QStringLiteral("/config")).toUtf8());
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    // Debug and info messages are dropped, as is the offscreen plugin's repeated
    // propagateSizeHints warning; the rest goes to stderr, apart from the results on stdout.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg && type != QtInfoMsg && !message.contains(QLatin1String("propagateSizeHints")))
            fprintf(stderr, "%s\n", qPrintable(message));
    });
    // Registers all the small runs ahead of the large ones. The argument is what each benchmark
    // reads back as state.range(0), and it ends up in the run's name.
    for (const int shops : {smallShops, platformShops})
        for (const ConsoleBenchEntry &entry : consoleBenchEntries)
            benchmark::RegisterBenchmark(entry.name, entry.fn)->Arg(shops)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
