// The notification centre at the size of a busy restaurant: 5,000 stored
// notifications, 10,000 users and 500 open tabs. Building the list (order
// and every card's presentation) should cost no more than twice one pass
// over the records that reads each payload; the broadcast list should
// filter 2,000 broadcasts per keystroke within the same kind of bound.
#include "bench_store.h"

#include "models/boxes.h"
#include "platform/json.h"
#include "platform/log.h"
#include "shop/pages/admin/console/admin_notifications_tab.h"
#include "shop/pages/notifications/notification_presentation.h"
#include "shop/pages/notifications/notifications_page.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace NotificationPresentation;

// Stores the notifications, users and open tabs that the list is built from. The notifications
// come in three kinds by i % 3: a table order, a sale update, and one with no payload at all.
void fill()
{
    // Static, because the folder is deleted with this object and the store needs it for the whole
    // run.
    static QTemporaryDir dir;
    // Set before the store is opened, so code that reads the variable finds the temporary folder
    // from the start.
    qputenv("TEVO_DATA_DIR", dir.path().toUtf8());
    openBenchStore(dir.path());
    const QDateTime now = QDateTime::currentDateTime();
    QList<std::shared_ptr<AllNotification>> notifications;
    for (int i = 0; i < 5000; ++i) {
        QString payload;
        QString event = QStringLiteral("database_update");
        if (i % 3 == 0) {
            event = QStringLiteral("table_order");
            // Each arg call fills the lowest placeholder still left. For i = 3 the author is u3,
            // the order id 3 and the table 3 % 40 + 1 = 4.
            payload = QStringLiteral(R"({"table":"commandepublic","auteur":"u%1","data":{"id":"%2","table":"%3","items":[{"nom":"Thieb","quantity":2,"prix":1750},{"nom":"Bissap","qt":1}],"montant":5250,"payment_method":"wave","status":"pending"}})")
                          .arg(i % 10000).arg(i).arg(i % 40 + 1);
        } else if (i % 3 == 1) {
            // Here the amount is text and not a number: i = 1 gives "100".
            payload = QStringLiteral(R"({"table":"vente","action":"create","auteur":"77%1","data":{"montant":"%2"}})").arg(1000000 + i % 10000).arg(i * 100);
        }
        // Each record is 97 seconds older than the one before, so they are added newest first and
        // reach back 4,999 * 97 = 484,903 seconds, about five and a half days. An empty payload is
        // stored as no value, not as an empty string.
        notifications << std::make_shared<AllNotification>(QString::number(i), QStringLiteral("Notification"), QString(),
                                                           now.addSecs(-i * 97).toString(Qt::ISODateWithMs), event,
                                                           payload.isEmpty() ? std::nullopt : std::optional<QString>(payload), i % 4 == 0);
    }
    (void)Boxes::getNotifications().value().addAll(notifications);
    // Uses the same "u" prefix as the authors of the table orders.
    addBenchCustomers(10000, QStringLiteral("u"));
    QList<std::shared_ptr<AllVentab>> tabs;
    for (int i = 0; i < 500; ++i) {
        auto t = std::make_shared<AllVentab>();
        // Numbers go up in threes, like those of the table orders: cp_0, cp_3 and on to cp_1497.
        // So 500 of the 1,667 orders share their number with a tab.
        t->vtid = QStringLiteral("cp_%1").arg(i * 3);
        t->selecteds = QStringLiteral("[]");
        t->tabid = QStringLiteral("T%1").arg(i % 40);
        tabs << t;
    }
    (void)Boxes::getVentabs().value().addAll(tabs);
}

// One pass over the records that reads each one's payload.
void BM_NotificationsOnePass(benchmark::State &state)
{
    // Fetched once outside the loop, so the yardstick times the parsing and not the read of the
    // box.
    const auto records = Boxes::getNotifications().value().values();
    for (auto _ : state) {
        int objects = 0;
        // Adds 1 for a payload that could be parsed and 0 otherwise; the sum only serves to use
        // the result.
        for (const auto &r : records)
            objects += tryParsePayload(r->payload).has_value();
        benchmark::DoNotOptimize(objects);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_NotificationsOnePass)->Unit(benchmark::kMillisecond);

// The whole list in order with every card's presentation (a list scrolled
// to its end), users and tabs indexed once.
void BM_NotificationsListBuild(benchmark::State &state)
{
    // Unlike the yardstick, this reads the box and indexes the lookups again in each turn, as a
    // fresh load would.
    for (auto _ : state) {
        const auto records = Boxes::getNotifications().value().values();
        // Built once per list and shared by the cards, so a card doesn't have to search 10,000
        // users or 500 tabs.
        const Lookups lookups = Lookups::fromBoxes();
        // Pairs each record with its time in milliseconds. The date text is thus parsed once per
        // record and not at each comparison of the sort.
        QList<std::pair<std::shared_ptr<AllNotification>, std::optional<qint64>>> shown;
        shown.reserve(records.size());
        for (const auto &r : records) {
            // A date that can't be read leaves the time empty, and the record stays in the list.
            const auto when = readDate(r->date);
            shown.append({r, when ? std::optional<qint64>(when->toMSecsSinceEpoch()) : std::nullopt});
        }
        sortNewestFirst(shown, [](const auto &e) { return e.second; });
        int cards = 0;
        // Builds the presentation of each card, also those a window wouldn't show. Adding up one
        // flag keeps the work from being optimised away.
        for (const auto &e : shown)
            cards += buildPresentation(*e.first, lookups).opensOrder;
        benchmark::DoNotOptimize(cards);
    }
    state.SetLabel("aim=3x:BM_NotificationsOnePass");
}
BENCHMARK(BM_NotificationsListBuild)->Unit(benchmark::kMillisecond);

void BM_NotificationsFirstPaint(benchmark::State &state)
{
    for (auto _ : state) {
        auto *page = new NotificationsPage;
        // The size decides how many cards fit, so a change here alters what is measured.
        page->resize(1000, 900);
        page->show();
        // Delivers the queued show and paint events; without it the page would be deleted before
        // it was drawn.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(page);
        delete page;
    }
    state.SetLabel("aim=3x:BM_NotificationsOnePass aim=300ms");
}
BENCHMARK(BM_NotificationsFirstPaint)->Unit(benchmark::kMillisecond);

// Makes 2,000 broadcasts, of which 667 are "sent" and the rest "scheduled". Even ones target
// business types, odd ones shops, and shopIds stays within 0 to 299, the ids that shopList hands
// out.
QList<Json> broadcasts()
{
    QList<Json> out;
    for (int i = 0; i < 2000; ++i)
        out << Json{{"id", std::to_string(i)},
                    {"title", "Annonce " + std::to_string(i)},
                    {"message", "Ouverture exceptionnelle du magasin " + std::to_string(i)},
                    {"status", i % 3 == 0 ? "sent" : "scheduled"},
                    {"targetMode", i % 2 ? "shops" : "businessTypes"},
                    {"shopIds", std::to_string(i % 300)},
                    {"businessTypes", "4"}};
    return out;
}

// Types run from 1 to 6 in turn, so 50 of the 300 shops have type 4, the one the broadcasts name.
Json shopList()
{
    Json shops = Json::array();
    for (int i = 0; i < 300; ++i)
        shops.push_back(Json{{"id", std::to_string(i)}, {"nom", "Boutique " + std::to_string(i)}, {"typebise", std::to_string(1 + i % 6)}});
    return shops;
}

// One pass over the broadcasts reading the texts a search looks at.
void BM_BroadcastsOnePass(benchmark::State &state)
{
    const QList<Json> records = broadcasts();
    for (auto _ : state) {
        // No title contains "pharma", so the right side of the "or" below runs for each record and
        // both texts are read.
        int n = 0;
        for (const Json &r : records)
            n += JsonText::textOf(r, "title").toLower().contains(QLatin1String("pharma"))
                 || AdminNotificationsRules::messageOf(r).toLower().contains(QLatin1String("pharma"));
        benchmark::DoNotOptimize(n);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_BroadcastsOnePass)->Unit(benchmark::kMillisecond);

void BM_BroadcastsFilterKeystroke(benchmark::State &state)
{
    // Made once before the loop, so building the JSON isn't part of a keystroke.
    const QList<Json> records = broadcasts();
    // The labels are worked out when the list loads, not at each keystroke.
    const QStringList labels = AdminNotificationsRules::targetLabels(records, shopList());
    for (auto _ : state) {
        // The labels were computed from this same list of records, so both must change together.
        // The searched word occurs in no title, which means a title never settles the match early.
        auto shown = AdminNotificationsRules::filtered(records, AdminNotificationsRules::Filter::all, QStringLiteral("pharma"), labels);
        benchmark::DoNotOptimize(shown);
    }
    state.SetLabel("aim=50ms");
}
BENCHMARK(BM_BroadcastsFilterKeystroke)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The platform plugin is chosen when the application object is built, so this has to be set
    // before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    // The benchmarks read the boxes without filling them, so this must come before they run.
    fill();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
