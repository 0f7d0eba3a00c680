// The connected-devices list and the shop list at their sizes of a large
// account: a devices answer of 2,000 items (many sign-ins per device) and
// 200 shops. Merging and sorting the cards should cost no more than twice
// reading the answer itself.
#include "shop/pages/auth/device_list.h"
#include "shop/pages/boutique/shop_list_rules.h"

#include <benchmark/benchmark.h>

namespace {

QByteArray devicesAnswer(int count)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        Json device = Json::object();
        // Four sign-ins per physical device, some without a vendor id.
        if (i % 8 < 4)
            device["identifierForVendor"] = "VID-" + std::to_string(i / 4);
        else
            device["identifierForVendor"] = "null";
        device["deviceBrand"] = "Marque " + std::to_string((i / 4) % 17);
        device["deviceModel"] = "Modèle " + std::to_string(i / 4);
        device["name"] = "Poste " + std::to_string(i);
        Json item = Json::object();
        item["id"] = std::to_string(1000 + i);
        item["shopid"] = "12";
        item["added"] = "2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + " 10:00:00";
        item["device"] = device;
        item["user_nom"] = "Membre " + std::to_string(i % 25);
        item["user_telephone"] = "77" + std::to_string(1000000 + i % 25);
        list.push_back(item);
    }
    return JsonText::dump(Json{{"devices", list}});
}

void BM_DevicesParseAnswer(benchmark::State &state)
{
    const QByteArray body = devicesAnswer(int(state.range(0)));
    for (auto _ : state) {
        auto items = DeviceList::parseAnswer(200, body);
        benchmark::DoNotOptimize(items);
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_DevicesParseAnswer)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_DevicesMergeAndSort(benchmark::State &state)
{
    const QList<Json> items = *DeviceList::parseAnswer(200, devicesAnswer(int(state.range(0))));
    for (auto _ : state) {
        QList<Json> cards = DeviceList::mergeSameDevices(DeviceList::entriesFromItems(items, QStringLiteral("12")));
        DeviceList::sortDevices(cards);
        benchmark::DoNotOptimize(cards);
    }
    state.SetLabel("aim=3x:BM_DevicesParseAnswer/2000");
}
BENCHMARK(BM_DevicesMergeAndSort)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_ShopCards(benchmark::State &state)
{
    QList<Json> shops;
    for (int i = 0; i < state.range(0); ++i)
        shops << Json{{"shopid", std::to_string(i % 190)}, {"nom", "Boutique " + std::to_string(i)}, {"today", "1500"}};
    for (auto _ : state) {
        auto cards = ShopListRules::cardsOf(shops, QStringLiteral("150"));
        benchmark::DoNotOptimize(cards);
    }
    state.SetLabel("aim=300ms");
}
BENCHMARK(BM_ShopCards)->Arg(200)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
