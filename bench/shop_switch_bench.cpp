// The change of shop as a user meets it, against the stand-in service of
// tests/service on 127.0.0.1 holding the demo shop (tests/service/
// demo-shop.json) and a second shop of the same account with the same kind
// of data: from a tap on the other shop's card of "Mes Businesses" to that
// shop's home shown with its figures (wall clock), the two shops in turn.
// Its steps are counters: the switch agreed and the old shop wiped
// (switched_ms), the resynchronisation done and the home asked for
// (synced_ms). Beside it the yardstick: the same pull of the shop's data
// alone, the request answered, checked, decoded and every element applied.
#include "bench_store.h"
#include "bench_ui.h"
#include "common/json_decode.h"
#include "common/request_helpers.h"
#include "dashboard/dashboard.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "registration/make_updates.h"
#include "services/sync/sync_apply.h"
#include "services/sync/sync_element_loop.h"
#include "services/sync/sync_exchange.h"
#include "services/sync/sync_http_client.h"
#include "shop/pages/boutique/boutique.h"
#include "shop/pages/boutique/shop_list_rules.h"
#include "support/stand_in_service.h"
#include "support/test_env.h"
#include "ui/navigator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <optional>
#include <vector>

namespace shop_switch_bench {

const QString token = QStringLiteral("tok-demo");

// The demo shop, and a second shop of its account whose sync elements are
// the demo shop's, under other ids.
Json twoShops()
{
    QFile demo(TestEnv::sourceDir() + QStringLiteral("/tests/service/demo-shop.json"));
    if (!demo.open(QIODevice::ReadOnly))
        qFatal("bench: tests/service/demo-shop.json cannot be read");
    Json state = Json::parse(demo.readAll().toStdString());
    state["tokens"] = {{JsonText::toStd(token), "771234567"}};
    state["accounts"]["771234567"]["shops"] = Json::array({"2"});
    Json second = state["shopRecords"]["1"];
    second["id"] = "2";
    second["nom"] = "Boutique Démo 2";
    state["shopRecords"]["2"] = second;
    Json elements = state["syncElements"];
    int next = 100;
    for (Json element : state["syncElements"]) {
        element["id"] = next++;
        element["upid"] = "demo-2-" + std::to_string(next);
        element["shopid"] = "2";
        elements.push_back(element);
    }
    state["syncElements"] = elements;
    return state;
}

struct Service
{
    StandInService service;
    QTemporaryDir data;

    Service()
    {
        if (!service.start())
            qFatal("bench: the stand-in service does not start: %s", qPrintable(service.errorString()));
        if (!service.seed(twoShops()))
            qFatal("bench: the stand-in service does not take the demo shops");
        // Every request of the program goes to the stand-in, and nowhere else.
        const QByteArray url = service.baseUrl().toString().toUtf8();
        qputenv("TEVO_API_URL", url);
        qputenv("TEVO_SOCKET_URL", url);
        openBenchDataDir(data.path());
        Settings::instance().reload();
        Preferences &prefs = Preferences::instance();
        prefs.setString(QStringLiteral("token"), token);
        prefs.setString(QStringLiteral("shopid"), QStringLiteral("1"));
        prefs.setString(QStringLiteral("role"), QStringLiteral("4"));
        prefs.setString(QStringLiteral("typebise"), QStringLiteral("1"));
        prefs.setString(QStringLiteral("myshop"), QStringLiteral("active"));
        prefs.setBool(QStringLiteral("otp_verified"), true);
    }
};

std::unique_ptr<Service> &running()
{
    static std::unique_ptr<Service> s;
    return s;
}

Service &service()
{
    if (!running())
        running() = std::make_unique<Service>();
    return *running();
}

// The window the user sees: a navigator showing "Mes Businesses".
struct Window
{
    std::unique_ptr<QWidget> host;
    Navigator *navigator = nullptr;

    Window()
    {
        host = std::make_unique<QWidget>();
        host->resize(1400, 900);
        auto *layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(host.get());
        layout->addWidget(navigator);
        host->show();
    }
    // "Mes Businesses" shown with the account's two shops; nothing when it never is.
    Boutique *businesses()
    {
        auto *screen = new Boutique;
        navigator->replaceAll(screen);
        QPointer<Boutique> shown(screen);
        if (!benchWaitUntil([&] { return shown && shown->view() == ShopListScreen::View::List && shown->cards().size() == 2; },
                            20000, 5))
            return nullptr;
        benchSettle(300);
        return shown;
    }
    // The home on top with its figures made (a home without the dashboard
    // shows all it has).
    bool homeWithFigures() const
    {
        QWidget *page = navigator->currentPage();
        if (!page || !page->inherits("Home") || !page->isVisible())
            return false;
        const auto *dashboard = page->findChild<const Dashboard *>();
        return !dashboard || !dashboard->isVisible() || (dashboard->rebuildCount() > 0 && !dashboard->figuresWaiting());
    }
};

std::optional<Json> otherShop(const Boutique &screen)
{
    const QString current = Preferences::instance().getString(QStringLiteral("shopid")).value_or(QString());
    for (const Json &entry : screen.cards())
        if (ShopListRules::text(entry, "shopid") != current)
            return entry;
    return std::nullopt;
}

struct SwitchTimes {
    double switched = 0;
    double synced = 0;
    double home = 0;
};

void BM_ShopSwitchToHomeFigures(benchmark::State &state)
{
    service();
    Window window;
    std::vector<SwitchTimes> runs;
    benchManualTimes(state, [&] {
        Boutique *screen = window.businesses();
        const std::optional<Json> entry = screen ? otherShop(*screen) : std::nullopt;
        if (!entry)
            return 600.0;
        SwitchTimes times;
        QElapsedTimer clock;
        clock.start();
        const auto ms = [&clock] { return double(clock.nsecsElapsed()) / 1e6; };
        QObject::connect(screen, &ShopListScreen::switchFinished, screen, [&] { times.switched = ms(); });
        screen->tapShop(*entry);
        const bool synced = benchWaitUntil([&] {
            auto *run = qobject_cast<MakeUpdates *>(window.navigator->currentPage());
            if (run && !run->property("benchWatched").toBool()) {
                run->setProperty("benchWatched", true);
                QObject::connect(run, &MakeUpdates::homeShown, run, [&] { times.synced = ms(); });
            }
            return window.homeWithFigures();
        }, 60000);
        times.home = ms();
        benchSettle(200);
        if (!synced)
            return 600.0;
        runs.push_back(times);
        return times.home / 1000.0;
    });
    if (!runs.empty()) {
        std::sort(runs.begin(), runs.end(), [](const SwitchTimes &a, const SwitchTimes &b) { return a.home < b.home; });
        const SwitchTimes &median = runs[runs.size() / 2];
        state.counters["median_ms"] = median.home;
        state.counters["switched_ms"] = median.switched;
        state.counters["synced_ms"] = median.synced;
    }
    state.SetLabel("aim=3x:BM_PullOfTheShopAlone/iterations:5/manual_time | a tap on the other shop's card up to its"
                   " home shown with its figures (wall clock), against the stand-in service on 127.0.0.1");
}
BENCHMARK(BM_ShopSwitchToHomeFigures)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

// The yardstick: the current shop's whole pull ("indates" with no cursor)
// from the same service, checked, decoded and applied into emptied boxes.
void BM_PullOfTheShopAlone(benchmark::State &state)
{
    service();
    benchManualTimes(state, [&] {
        Boxes::clearAllBusinessData();
        Preferences &prefs = Preferences::instance();
        QElapsedTimer clock;
        clock.start();
        ApiRequest request = ApiRequest::multipart(QStringLiteral("indates"))
                                 .field(QStringLiteral("token"), token)
                                 .field(QStringLiteral("shopid"), prefs.getString(QStringLiteral("shopid")).value_or(QString()))
                                 .field(QStringLiteral("data"), QStringLiteral("[]"));
        request.field(QStringLiteral("noimages"), QStringLiteral("1"));
        SyncHttpClient client;
        std::optional<SyncHttpClient::Result> reply;
        client.post(request, {120000, 600000}, [](qint64, qint64) {}, [&](const SyncHttpClient::Result &r) { reply = r; });
        if (!benchWaitUntil([&] { return reply.has_value(); }, 30000, 0) || reply->failure != SyncHttpClient::Failure::None)
            return 600.0;
        const SyncExchange::FullCheck check = SyncExchange::checkFullReply(reply->status, reply->body);
        const JsonDecoded decoded = decodeJsonListInIsolate(check.text);
        if (check.kind != SyncExchange::FullCheck::Decode || !decoded.ok())
            return 600.0;
        SyncIndexes indexes;
        QString error;
        if (!indexes.build(&error))
            return 600.0;
        SyncElementLoop loop;
        SyncElementLoop::Options options;
        options.kind = SyncRunKind::Full;
        options.instanceId = QStringLiteral("42");
        std::optional<SyncElementLoop::Summary> summary;
        loop.start(std::make_shared<const Json>(*decoded.value), &indexes, options,
                   [&](const SyncElementLoop::Summary &s) { summary = s; });
        if (!benchWaitUntil([&] { return summary.has_value(); }, 30000, 0) || !summary->storeError.isEmpty())
            return 600.0;
        return double(clock.nsecsElapsed()) / 1e9;
    });
    state.SetLabel("yardstick | the shop's whole pull alone from the same service: answered, checked, decoded, applied");
}
BENCHMARK(BM_PullOfTheShopAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace shop_switch_bench

int main(int argc, char **argv)
{
    // The service stopped while the application lives.
    return runScreenBenchmarks(argc, argv, {}, [] { shop_switch_bench::running().reset(); });
}
