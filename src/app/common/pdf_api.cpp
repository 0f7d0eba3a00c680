/*
 * Lays out label sheets on A4 pages and saves PDF documents on a worker thread. generateTable
 * decodes the image and builds the sheet, saveDocument takes a ready document, and both pass the
 * bytes through writeSheet to the one path given by sheetPath, so a new save replaces the previous
 * one. answer then brings the outcome back to the calling thread, which needs a running event
 * loop.
 */
#include "common/pdf_api.h"
#include "platform/own_files/own_files.h"

#include "platform/settings.h"
#include "platform/share/file_opener.h"
#include "platform/share/safe_file_name.h"

#include <QDir>
#include <QFutureWatcher>
#include <QPainter>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace PdfApi {

namespace {
constexpr int columns = 6;
constexpr double padding = 20;
constexpr double spacing = 10;
constexpr double labelHeight = 50;

double cellSide()
{
    const double inner = PdfDocument::a4Width - 2 * PdfDocument::defaultMargin - 2 * padding;
    // Six columns leave five gaps: an inner width of 500 would give (500 - 50) / 6 = 75.
    return (inner - (columns - 1) * spacing) / columns;
}

int rowsPerPage()
{
    const double inner = PdfDocument::a4Height - 2 * PdfDocument::defaultMargin - 2 * padding;
    // n rows need n cells but only n - 1 gaps, so one gap is added to the height before dividing.
    // With cells of 75 and a height of 700, 710 / 85 gives 8 rows. The minimum of 1 keeps
    // labelSheet's loop advancing.
    return std::max(1, int(std::floor((inner + spacing) / (cellSide() + spacing))));
}

// An empty path means failure, and error then holds the reason.
struct Outcome {
    QString path;
    QString error;
};

Outcome writeSheet(const QByteArray &pdf, const QString &error)
{
    if (pdf.isEmpty())
        return {QString(), error.isEmpty() ? QStringLiteral("document PDF vide") : error};
    const QString path = sheetPath();
    if (path.isEmpty())
        return {QString(), QStringLiteral("dossier des documents introuvable")};
    QString failure;
    if (!OwnFiles::replace(path, pdf, QStringLiteral("[PDF]"), &failure))
        return {QString(), failure};
    return {path, QString()};
}

void answer(QFuture<Outcome> future, QObject *context, Saved done)
{
    auto *watcher = new QFutureWatcher<Outcome>;
    QPointer<QObject> guard(context);
    const bool hadContext = context != nullptr;
    // Connected before setFuture, so that a task which has already finished is still reported.
    QObject::connect(watcher, &QFutureWatcher<Outcome>::finished, watcher, [watcher, guard, hadContext, done] {
        watcher->deleteLater();
        const Outcome outcome = watcher->result();
        // hadContext separates a caller without a context, who is still answered, from one whose
        // object has been destroyed.
        if (done && (!hadContext || guard))
            done(outcome.path, outcome.error);
    });
    watcher->setFuture(future);
}
} // namespace

int labelsPerPage()
{
    return columns * rowsPerPage();
}

PdfDocument labelSheet(const QImage &label, int count)
{
    PdfDocument doc = PdfDocument::a4();
    doc.setTitle(QStringLiteral("Étiquettes"));
    const double cell = cellSide();
    const int perPage = labelsPerPage();
    const double pageHeight = PdfDocument::a4Height - 2 * PdfDocument::defaultMargin;
    // At 48 labels a page, a count of 100 gives pages of 48, 48 and 4. A count of 0 adds no page
    // content.
    for (int first = 0; first < count; first += perPage) {
        const int onPage = std::min(perPage, count - first);
        if (first > 0)
            doc.pageBreak();
        // The block captures copies, since it may be painted after this function has returned.
        doc.addBlock(pageHeight, [label, onPage, cell](QPainter &painter, const QRectF &area) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // Scales to the largest size that fits the box: a 200 x 100 image in 75 x 50 becomes
            // 75 x 37.5.
            const QSizeF fitted = label.isNull() ? QSizeF()
                                                 : QSizeF(label.size()).scaled(QSizeF(cell, labelHeight), Qt::KeepAspectRatio);
            for (int i = 0; i < onPage; ++i) {
                // Cells fill row by row: i = 7 is column 1 of row 1.
                const double x = area.left() + padding + (i % columns) * (cell + spacing);
                const double y = area.top() + padding + (i / columns) * (cell + spacing);
                // The 50-point box sits at the top of its square cell.
                const QRectF box(x, y, cell, labelHeight);
                if (!label.isNull())
                    painter.drawImage(QRectF(box.center().x() - fitted.width() / 2, box.center().y() - fitted.height() / 2,
                                             fitted.width(), fitted.height()),
                                      label);
            }
        });
    }
    return doc;
}

QString sheetPath()
{
    return SafeFileName::inside(Settings::instance().dataDir(), QStringLiteral("etiquette"));
}

void generateTable(const QByteArray &png, const QString &quantity, QObject *context, Saved done)
{
    // toInt() gives 0 for a text that is not a whole number; a negative count is raised to 0
    // below.
    const int count = quantity.trimmed().toInt();
    answer(QtConcurrent::run([png, count] {
               // QImage, unlike QPixmap, can be used outside the GUI thread.
               const QImage label = QImage::fromData(png, "PNG");
               if (label.isNull())
                   return Outcome{QString(), QStringLiteral("image de l'étiquette illisible")};
               QString error;
               const QByteArray pdf = labelSheet(label, std::max(count, 0)).toPdf(&error);
               return writeSheet(pdf, error);
           }),
           context, std::move(done));
}

void saveDocument(const PdfDocument &document, QObject *context, Saved done)
{
    // The document is captured by value, so the task does not depend on the caller's object
    // staying alive.
    answer(QtConcurrent::run([document] {
               QString error;
               const QByteArray pdf = document.toPdf(&error);
               return writeSheet(pdf, error);
           }),
           context, std::move(done));
}

bool openFile(const QString &path)
{
    return FileOpener::open(path);
}

} // namespace PdfApi
