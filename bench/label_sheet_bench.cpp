// The 9,999-label sheet: the one label picture is embedded once and placed
// in every cell, so the sheet should cost little more than the same cells
// without the picture.
#include "common/pdf_api.h"
#include "platform/barcode/barcode_image.h"

#include <QGuiApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {
QImage sampleLabel()
{
    // About what the label screen captures: name, price and a Code 128.
    QImage label(300, 130, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it must be filled before anything is drawn on it.
    label.fill(Qt::white);
    QPainter p(&label);
    p.setFont(PdfDocument::font(11, true));
    p.drawText(QRect(0, 4, 300, 20), Qt::AlignCenter, QStringLiteral("Savon de Marseille à l'huile d'olive"));
    p.setFont(PdfDocument::font(16, true));
    p.drawText(QRect(0, 24, 300, 26), Qt::AlignCenter, QStringLiteral("1.500 XOF"));
    const QImage code = BarcodeImage::encode(BarcodeImage::Kind::Code128, QStringLiteral("6111234567890"), 2, 50);
    // The width of the code depends on its content, so the left edge is worked out from it: a
    // picture 200 wide would start at 50.
    p.drawImage(QPoint((300 - code.width()) / 2, 54), code);
    p.setFont(PdfDocument::font(9));
    p.drawText(QRect(0, 108, 300, 18), Qt::AlignCenter, QStringLiteral("6111234567890"));
    return label;
}

// The label is drawn before the loop, so only laying out the sheet and writing the PDF are timed.
// Without the picture, a null image goes to the same call.
void sheet(benchmark::State &state, bool withPicture)
{
    const QImage label = withPicture ? sampleLabel() : QImage();
    const int count = int(state.range(0));
    qint64 bytes = 0;
    int pages = 0;
    for (auto _ : state) {
        const PdfDocument doc = PdfApi::labelSheet(label, count);
        const QByteArray pdf = doc.toPdf();
        // Kept from the last iteration for the counters below; the input does not change between
        // iterations.
        bytes = pdf.size();
        pages = doc.pageCount();
        benchmark::DoNotOptimize(pdf.constData());
    }
    state.counters["pages"] = pages;
    state.counters["pdf_kB"] = double(bytes) / 1024.0;
}
} // namespace

static void labelSheetWithPicture(benchmark::State &state)
{
    sheet(state, true);
    // The threshold of 100 only separates the two registered sizes: 13 labels get 300 ms, 9,999
    // get 10 seconds.
    state.SetLabel(state.range(0) < 100 ? "aim=300ms" : "aim=10000ms");
}
static void labelSheetCellsOnly(benchmark::State &state)
{
    sheet(state, false);
    state.SetLabel(state.range(0) < 100 ? "aim=300ms" : "aim=10000ms");
}
BENCHMARK(labelSheetWithPicture)->Arg(13)->Arg(9999)->Unit(benchmark::kMillisecond);
BENCHMARK(labelSheetCellsOnly)->Arg(13)->Arg(9999)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // A platform chosen by the caller is kept. The default must be set before QGuiApplication is
    // created, as that is when Qt loads its platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
