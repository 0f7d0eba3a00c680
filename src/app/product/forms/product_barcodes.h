#pragma once

#include <QImage>
#include <QString>
#include <QtGlobal>
#include <functional>

class QWidget;

// Barcodes the product forms fill their barcode field with.
namespace ProductBarcodes {

// 12 digits from the clock (ms) and the EAN-13 check digit.
QString generateEan13(qint64 nowMs);
QString generateEan13();
int ean13CheckDigit(const QString &twelveDigits);
bool isValidEan13(const QString &code);

// The preview sheet of a generated code: "Utiliser" puts it into `apply`.
void showGeneratedPreview(QWidget *context, std::function<void(const QString &code)> apply);
// The action sheet "Code-barres" of the add sheet: generate or scan.
void showActionSheet(QWidget *context, std::function<void(const QString &code)> apply);

// The Code 128 picture of `code` with its digits under the bars.
QImage code128WithDigits(const QString &code, int barsHeight);
// Writes the picture as "<cleaned code>.png" in the data directory's
// barcodes folder; the path, or empty with `error`.
QString saveCode128Png(const QString &code, const QImage &image, QString *error);

} // namespace ProductBarcodes
