#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

// Barcodes and QR codes drawn and read on this machine (zxing-cpp); nothing
// is ever fetched from an image service.
namespace BarcodeImage {

enum class Kind { Code128, Ean13, Qr };

// The code as black modules on white, `moduleSize` pixels per module, with
// the quiet zone the format needs. A null image when the text cannot be
// encoded in that kind (an EAN-13 of letters, an empty text).
QImage encode(Kind kind, const QString &text, int moduleSize = 2, int height = 0);

// Error-correction levels of a QR code, from the least redundant.
enum class QrLevel { L, M, Q, H };

// A QR code at the given error-correction level, drawn as encode() draws it.
QImage encodeQr(const QString &text, QrLevel level, int moduleSize = 2);

// The QR code of `text` at `level`, black modules on white with its
// 4-module quiet zone, `side` pixels square: whole pixels per module, the
// code centred in the leftover margin. A null image when the text cannot be
// encoded or the code does not fit in `side`.
QImage qrCode(const QString &text, QrLevel level, int side);

// Every code found in a picture (camera frame, file), in reading order;
// empty when there is none.
QStringList decode(const QImage &image);

} // namespace BarcodeImage
