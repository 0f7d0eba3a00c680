// The console's catalogue of one shop with 10,000 products on 8 points of
// sale. The products are grouped once per load (with their search keys);
// a keystroke filters the stored groups. The yardstick of a keystroke is one
// plain pass over the product maps reading the name and the barcode of each:
// the search should cost at most twice that. Card pictures decode once and
// come from the cache afterwards.
#include "platform/json.h"
#include "shop/pages/admin/console/shop_stock_page.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <benchmark/benchmark.h>

namespace {

constexpr int kStockProducts = 10000;

const std::vector<Json> &stockBenchProducts()
{
    static const std::vector<Json> products = [] {
        std::vector<Json> out;
        out.reserve(kStockProducts);
        for (int i = 0; i < kStockProducts; ++i) {
            Json p{{"pid", std::to_string(1710000000000LL + i)},
                   {"nom", "Produit " + std::to_string(i) + (i % 3 ? " riz" : " huile")},
                   {"upcean", std::to_string(6111000000000LL + i)},
                   {"prix", std::to_string(500 + i % 9000)},
                   {"quant", std::to_string(i % 40)},
                   {"image", "default.png"}};
            if (i % 5)
                p["pointDeVenteId"] = "PDV" + std::to_string(i % 8);
            out.push_back(std::move(p));
        }
        return out;
    }();
    return products;
}

void BM_StockGroupOnce(benchmark::State &state)
{
    const auto &products = stockBenchProducts();
    for (auto _ : state) {
        auto grouping = ShopCatalogue::group(products, {});
        benchmark::DoNotOptimize(grouping);
    }
}
BENCHMARK(BM_StockGroupOnce)->Unit(benchmark::kMillisecond);

// The yardstick: one pass reading each product's name and barcode.
void BM_StockPlainPass(benchmark::State &state)
{
    const auto &products = stockBenchProducts();
    for (auto _ : state) {
        int kept = 0;
        for (const Json &p : products)
            kept += int(JsonText::textOf(p, "nom").size() + JsonText::textOf(p, "upcean").size()) > 0;
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_StockPlainPass)->Unit(benchmark::kMillisecond);

void BM_StockSearchKeystroke(benchmark::State &state)
{
    const auto &products = stockBenchProducts();
    const auto grouping = ShopCatalogue::group(products, {});
    const QString needles[] = {QStringLiteral("r"), QStringLiteral("ri"), QStringLiteral("riz"), QStringLiteral("6111000")};
    int at = 0;
    for (auto _ : state) {
        auto shown = ShopCatalogue::filter(grouping, kStockProducts, at % 2 ? QStringLiteral("PDV3") : QString(),
                                           needles[at % 4]);
        benchmark::DoNotOptimize(shown);
        ++at;
    }
}
BENCHMARK(BM_StockSearchKeystroke)->Unit(benchmark::kMillisecond);

QString stockBenchPicture()
{
    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return QString::fromLatin1(bytes.toBase64());
}

void BM_StockPictureDecode(benchmark::State &state)
{
    const QString picture = stockBenchPicture();
    for (auto _ : state) {
        QImage decoded;
        decoded.loadFromData(*ShopCatalogue::inlinePicture(picture));
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_StockPictureDecode)->Unit(benchmark::kMicrosecond);

void BM_StockPictureCached(benchmark::State &state)
{
    const QString picture = stockBenchPicture();
    ShopCatalogue::cardPicture(picture, 50);
    for (auto _ : state) {
        auto pixmap = ShopCatalogue::cardPicture(picture, 50);
        benchmark::DoNotOptimize(pixmap);
    }
}
BENCHMARK(BM_StockPictureCached)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
