// The administration console at the size of the platform: 5,000 shops and
// 50,000 users, with 20,000 follow-up notes and 5,000 appointments. The
// shops' order and the per-shop note and appointment counts are built once
// per change of their data; the activity report and a search keystroke on
// the shops tab should each cost no more than twice one plain pass over the
// shops; the shops tab's first paint is timed.
#include "platform/json.h"
#include "platform/log.h"
#include "shop/pages/admin/console/admin_console_rules.h"
#include "shop/pages/admin/console/admin_shops_tab.h"
#include "shop/pages/admin/console/super_admin_activity_report.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// One object is shared by all the benchmarks and handed out as a writable reference, so a change
// made by one would be seen by those that run after it.
Json &stats()
{
    static Json s = [] {
        Json out = Json::object();
        Json shops = Json::array();
        Json users = Json::array();
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < 5000; ++i) {
            Json members = Json::array();
            for (int u = 0; u < 10; ++u) {
                // Ids are unique across shops: shop 12 has users 120 to 129, and 120 is its admin.
                // Each user is written twice, briefly inside the shop and in full in the top-level
                // list, and the two must keep the same id.
                const int id = i * 10 + u;
                members.push_back({{"id", id}, {"role", u == 0 ? "admin" : "caissier"}});
                users.push_back({{"id", id}, {"prenom", "Prénom " + std::to_string(id)}, {"nom", "Nom " + std::to_string(id)},
                                 {"telephone", "77" + std::to_string(1000000 + id)}, {"role", "caissier"}, {"shopid", std::to_string(i)}});
            }
            Json shop = {{"id", std::to_string(i)},
                         {"nom", "Boutique " + std::to_string(i)},
                         {"adresse", i % 2 ? "Dakar Plateau" : "Thiès Centre"},
                         {"telephone", "78" + std::to_string(2000000 + i)},
                         {"typebise", std::to_string(1 + i % 6)},
                         {"creation", JsonText::toStd(now.addDays(-(i % 700)).toString("yyyy-MM-dd HH:mm:ss"))},
                         {"users", members}};
            // Every form the statistics carry, as the server mixes them.
            switch (i % 5) {
            // The age of the last sale grows with the index: shop 10 sold 970 seconds ago, shop
            // 4995 about five and a half days ago.
            case 0: shop["lastVente"] = JsonText::toStd(now.addSecs(-i * 97).toString("yyyy-MM-dd HH:mm:ss")); break;
            case 1: shop["lastVente"] = now.addSecs(-i * 131).toMSecsSinceEpoch(); break;
            // This form also spells its key in lower case and gives the time in UTC, so a reader
            // that knows only "lastVente" would take these 1,000 shops for shops without a sale.
            case 2: shop["lastvente"] = JsonText::toStd(now.addSecs(-i * 71).toUTC().toString(Qt::ISODateWithMs)); break;
            case 3: shop["lastVente"] = {{"dateup", JsonText::toStd(now.addSecs(-i * 53).toString("yyyy-MM-dd HH:mm:ss"))}}; break;
            // The remaining 1,000 shops have no last sale at all.
            default: break;
            }
            shops.push_back(shop);
        }
        out["shops"] = shops;
        out["users"] = users;
        out["userAdmin"] = Json::array();
        return out;
    }();
    return s;
}

std::vector<Json> &notes()
{
    // Four notes per shop, ten minutes between one note and the next. Shop 12 gets notes 12, 5012,
    // 10012 and 15012, the newest two hours old and the next nearly 35 days old.
    static std::vector<Json> n = [] {
        std::vector<Json> out;
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < 20000; ++i)
            out.push_back({{"id", std::to_string(i)}, {"type", "note"}, {"shopId", std::to_string(i % 5000)},
                           {"date", JsonText::toStd(now.addSecs(-i * 600).toString(Qt::ISODate))}});
        return out;
    }();
    return n;
}

std::vector<Json> &events()
{
    // 7 shares no factor with 5,000, so the multiplication reaches each shop exactly once, in a
    // scattered order. Shop 12 gets event 716, since 716 * 7 = 5012. Events are an hour apart and
    // centred on now: event 716 lies 1,784 hours back, and those after 2500 are still to come.
    static std::vector<Json> e = [] {
        std::vector<Json> out;
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < 5000; ++i)
            out.push_back({{"id", std::to_string(i)}, {"type", "event"}, {"shopId", std::to_string((i * 7) % 5000)},
                           {"eventDate", JsonText::toStd(now.addSecs((i - 2500) * 3600).toString(Qt::ISODate))}});
        return out;
    }();
    return e;
}

// One plain pass over the shops: each one's texts copied into a row, as
// any list or report of the shops must do at least.
struct PlainRow {
    QString nom, telephone, adresse, creation, type, lastVente;
    qsizetype users = 0;
};
void BM_ShopsOnePass(benchmark::State &state)
{
    const Json &shops = stats()["shops"];
    for (auto _ : state) {
        QList<PlainRow> rows;
        for (const Json &shop : shops) {
            if (!shop.is_object())
                continue;
            // The values are given by position and six fields share one type, so reordering the
            // fields of PlainRow would still compile and put the texts in the wrong places.
            PlainRow row{JsonText::textOf(shop, "nom"), JsonText::textOf(shop, "telephone"), JsonText::textOf(shop, "adresse"),
                         JsonText::textOf(shop, "creation"), JsonText::textOf(shop, "typebise"), QString(), 0};
            // A last sale that is missing or not held as text leaves the field empty.
            if (const Json *last = ConsoleDates::lastVenteOf(shop))
                row.lastVente = last->is_string() ? JsonText::toQString(last->get<std::string>()) : QString();
            const auto users = shop.find("users");
            row.users = users != shop.end() && users->is_array() ? qsizetype(users->size()) : 0;
            rows.append(std::move(row));
        }
        benchmark::DoNotOptimize(rows.size());
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_ShopsOnePass)->Unit(benchmark::kMillisecond);

void BM_ShopsSortKeysOnStatsChange(benchmark::State &state)
{
    for (auto _ : state) {
        // A new list each turn, so nothing is reused from the turn before. Asking for the sorted
        // order inside the loop counts the sort whether it is done on setting the data or on
        // demand.
        AdminConsoleRules::ShopList list;
        list.setStats(stats());
        benchmark::DoNotOptimize(list.sorted().size());
    }
    state.SetLabel("aim=3x:BM_ShopsOnePass");
}
BENCHMARK(BM_ShopsSortKeysOnStatsChange)->Unit(benchmark::kMillisecond);

void BM_FollowUpCountsOnAgendaChange(benchmark::State &state)
{
    for (auto _ : state) {
        AdminConsoleRules::FollowUpIndex index;
        index.rebuild(events(), notes(), QDate::currentDate());
        // Reading one shop's count uses the result; by the notes above, shop 12 has four.
        benchmark::DoNotOptimize(index.forShop(QStringLiteral("12")).noteCount);
    }
    state.SetLabel("aim=50ms");
}
BENCHMARK(BM_FollowUpCountsOnAgendaChange)->Unit(benchmark::kMillisecond);

void BM_ShopsSearchKeystroke(benchmark::State &state)
{
    AdminConsoleRules::ShopList list;
    // Done before the loop, so that only the filtering is timed. The search text occurs in the
    // address of the odd-numbered shops, 2,500 of the 5,000.
    list.setStats(stats());
    for (auto _ : state) {
        auto shown = list.filtered(QStringLiteral("dakar"));
        benchmark::DoNotOptimize(shown.size());
    }
    state.SetLabel("aim=50ms");
}
BENCHMARK(BM_ShopsSearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_ActivityReportBuild(benchmark::State &state)
{
    for (auto _ : state) {
        const SuperAdminActivityReport report = SuperAdminActivityReportBuilder::build(stats());
        benchmark::DoNotOptimize(report.totalShops);
    }
    state.SetLabel("aim=3x:BM_ShopsOnePass");
}
BENCHMARK(BM_ActivityReportBuild)->Unit(benchmark::kMillisecond);

void BM_InactivityList(benchmark::State &state)
{
    // Taken once, so every turn judges inactivity against the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state) {
        auto entries = AdminConsoleRules::inactiveShops(stats(), now);
        benchmark::DoNotOptimize(entries.size());
    }
    state.SetLabel("aim=3x:BM_ShopsOnePass");
}
BENCHMARK(BM_InactivityList)->Unit(benchmark::kMillisecond);

void BM_ShopsTabFirstPaint(benchmark::State &state)
{
    // The tab is given the address of this index, so the index must outlive it. Each tab is
    // deleted within its own turn, well before the index goes.
    AdminConsoleRules::FollowUpIndex index;
    index.rebuild(events(), notes(), QDate::currentDate());
    for (auto _ : state) {
        auto *tab = new AdminShopsTab([](const Json &) {});
        tab->resize(1100, 900);
        // Both sources are set before show(), so the first paint already has the shops and their
        // counts to draw.
        tab->setFollowUp(&index);
        tab->setStats(&stats());
        tab->show();
        // Showing a widget only queues its paint. Without this call the tab would be deleted
        // before drawing anything.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(tab);
        delete tab;
    }
    state.SetLabel("aim=3x:BM_ShopsOnePass aim=300ms");
}
BENCHMARK(BM_ShopsTabFirstPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QTemporaryDir dir;
    // Set before the application and the fixtures exist, so code that looks the variable up later
    // finds the temporary directory, which is removed at exit.
    qputenv("TEVO_DATA_DIR", dir.path().toUtf8());
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    (void)stats();
    (void)notes();
    (void)events();
    // The calls just above have built the three fixtures. Several loops call stats(), notes() or
    // events() inside their timing and would otherwise count that work in their first turn.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
