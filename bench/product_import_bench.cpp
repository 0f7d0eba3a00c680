// Offline import of a 5,000-row workbook into a catalogue of 50,000
// products, against reading the same workbook and making the same record
// writes (one product and one queued change per row) by hand.
#include "bench_store.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/xlsx/xlsx_reader.h"
#include "platform/xlsx/xlsx_writer.h"
#include "product/forms/product_writes.h"
#include "product/import/product_excel_import.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int catalogueSize = 50000;
constexpr int rowCount = 5000;

// Created on the first call and shared by the store, the workbook writer and TEVO_DATA_DIR, so
// they all use one folder. As a static it lasts until the process exits, when Qt removes it with
// its contents.
QTemporaryDir &benchDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Runs once from main, before any timing. The barcodes go from C0 to C49999 and the workbooks use
// an R prefix, so no imported row meets a barcode filled in here.
void fillCatalogue()
{
    openBenchStore(benchDir().path());
    Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok"));
    Preferences::instance().setString(QStringLiteral("shopid"), QStringLiteral("12"));
    QList<std::shared_ptr<AllProduct>> products;
    for (int i = 0; i < catalogueSize; ++i) {
        auto p = std::make_shared<AllProduct>();
        p->pid = QString::number(1000000 + i);
        p->nom = QStringLiteral("Produit %1").arg(i);
        p->upcean = QStringLiteral("C%1").arg(i);
        p->prix = QStringLiteral("1500");
        p->image = QStringLiteral("default.png");
        p->shopid = QStringLiteral("12");
        p->quant = QStringLiteral("0");
        // Indexes 0, 10, 20 and so on become services: 5,000 of the 50,000, the rest being
        // Produit.
        p->tpd = i % 10 == 0 ? QStringLiteral("Service") : QStringLiteral("Produit");
        p->typec = QString();
        p->auteur = QStringLiteral("tok");
        products.append(p);
    }
    if (!Boxes::getProducts().value().addAll(products).ok())
        qFatal("bench: products not written");
}

// A workbook of new barcodes (quantity 0: nothing to dispatch).
QByteArray workbookOf(int run)
{
    XlsxWriter writer;
    writer.appendRow({QStringLiteral("Nom"), QStringLiteral("Code-barres (UPCEAN)"), QStringLiteral("Prix"), QStringLiteral("Quantité"),
                      QStringLiteral("Type")});
    // The run number goes into names and barcodes: run 2 gives R2-0 to R2-4999, which share
    // nothing with run 1. Rows of a later iteration are therefore new to the catalogue too.
    for (int i = 0; i < rowCount; ++i)
        writer.appendRow({QStringLiteral("Import %1-%2").arg(run).arg(i), QStringLiteral("R%1-%2").arg(run).arg(i),
                          QStringLiteral("2500"), QStringLiteral("0"), QStringLiteral("Produit")});
    return writer.toBytes(benchDir().path());
}

void BM_OfflineImport(benchmark::State &state)
{
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray bytes = workbookOf(++run);
        state.ResumeTiming();
        bool done = false;
        // The callback writes to the local done by reference, so the iteration must not end before
        // it has run. A count other than 5,000 aborts the bench, since an import that skipped rows
        // would give a flattering time.
        ProductExcelImport::importBytes(nullptr, bytes, {}, [&](const ProductExcelImport::Summary &s) {
            done = true;
            if (s.successes != rowCount)
                qFatal("bench: %d rows imported", s.successes);
        });
        // Keeps the event loop turning, at most 5 ms a pass, until the summary arrives; this wait
        // is part of the measured time.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The label names the yardstick as the benchmark library reports it, with the suffix that
    // Iterations(3) adds. Change the count there and this text must follow.
    state.SetLabel("aim=3x:BM_ReadAndSameWrites/iterations:3");
}
BENCHMARK(BM_OfflineImport)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadAndSameWrites(benchmark::State &state)
{
    // Starts at 100 so the workbooks are 101 to 103, clear of the barcodes of runs 1 to 3 that the
    // import bench puts in the same store.
    int run = 100;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray bytes = workbookOf(++run);
        state.ResumeTiming();
        XlsxReader reader;
        if (!reader.read(bytes))
            qFatal("bench: workbook unreadable");
        auto products = Boxes::getProducts().value();
        // Row 0 is the header, so data starts at 1. Cells 0 to 3 follow the column order of
        // workbookOf.
        for (int r = 1; r < reader.rows().size(); ++r) {
            auto p = std::make_shared<AllProduct>();
            p->pid = BusinessId::nextText();
            p->nom = reader.cell(r, 0);
            p->upcean = reader.cell(r, 1);
            p->prix = reader.cell(r, 2);
            p->quant = reader.cell(r, 3);
            p->tpd = QStringLiteral("Produit");
            p->typec = QString();
            p->image = QStringLiteral("default.png");
            p->shopid = QStringLiteral("12");
            p->auteur = QStringLiteral("tok");
            p->unite = QStringLiteral("pièce");
            p->dateCreation = ProductWrites::isoTime();
            p->dateModification = p->dateCreation;
            // The queued change carries the key the box returns, so the product has to be stored
            // before its row is built.
            const quint32 key = products.add(p).value();
            Json row = ProductWrites::creationRow(*p, key, false);
            (void)OfflineWrite::queue(ProductWrites::change(*p->pid, QStringLiteral("create"), QString::number(key), row, QStringLiteral("tok")));
        }
    }
    state.SetLabel("yardstick");
}
BENCHMARK(BM_ReadAndSameWrites)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("TEVO_API_URL");
    // Set before fillCatalogue opens the store, and to the same folder it opens.
    qputenv("TEVO_DATA_DIR", benchDir().path().toUtf8());
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    fillCatalogue();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
