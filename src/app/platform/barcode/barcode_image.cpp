// Turns text into black-on-white code images with ZXing, and reads codes back out of a picture.
// Drawing goes from the text to a matrix of modules, then to 8-bit gray pixels, where a module
// becomes a square block or, in a linear code, part of a full-height bar. Failures come back as a
// null image or an empty list, because the library's exceptions are caught here. The define has to
// stay above the ZXing headers, which read it when they are included.
#define ZX_USE_UTF8 1
#include "platform/barcode/barcode_image.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include <exception>

namespace BarcodeImage {

namespace {
ZXing::BarcodeFormat formatOf(Kind kind)
{
    switch (kind) {
    case Kind::Code128:
        return ZXing::BarcodeFormat::Code128;
    case Kind::Ean13:
        return ZXing::BarcodeFormat::EAN13;
    case Kind::Qr:
        return ZXing::BarcodeFormat::QRCode;
    }
    return ZXing::BarcodeFormat::Code128;
}
} // namespace

namespace {

// The writer takes 0 to 8 for a QR code: 0-2 is L, 3-4 M, 5-6 Q, 7-8 H.
int writerEccLevel(QrLevel level)
{
    // The result rests on the order of QrLevel: Q is 2 there, so it gives 5, and H gives 7.
    return 1 + 2 * int(level);
}

// A negative eccLevel leaves the writer's own default in place; `height` counts for linear codes
// only.
QImage encodeWithLevel(Kind kind, const QString &text, int moduleSize, int height, int eccLevel)
{
    if (text.isEmpty() || moduleSize < 1)
        return {};
    ZXing::BitMatrix matrix;
    try {
        ZXing::MultiFormatWriter writer(formatOf(kind));
        writer.setMargin(kind == Kind::Qr ? 4 : 10);
        if (eccLevel >= 0)
            writer.setEccLevel(eccLevel);
        // Width and height 0: the writer's natural module count.
        matrix = writer.encode(text.toStdString(), 0, 0);
    } catch (const std::exception &) {
        return {};
    }
    const int modulesWide = matrix.width();
    const int modulesHigh = matrix.height();
    if (modulesWide <= 0 || modulesHigh <= 0)
        return {};
    const bool linear = kind != Kind::Qr;
    const int outWidth = modulesWide * moduleSize;
    // A height of 0 or less becomes 50 pixels for a linear code. A QR code of 29 modules, margin
    // included, is 58 pixels each way at moduleSize 2.
    const int outHeight = linear ? (height > 0 ? height : 50) : modulesHigh * moduleSize;
    QImage image(outWidth, outHeight, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < outHeight; ++y) {
        uchar *line = image.scanLine(y);
        const int my = linear ? 0 : y / moduleSize;
        for (int x = 0; x < outWidth; ++x) {
            if (matrix.get(x / moduleSize, std::min(my, modulesHigh - 1)))
                line[x] = 0;
        }
    }
    return image;
}

} // namespace

QImage encode(Kind kind, const QString &text, int moduleSize, int height)
{
    return encodeWithLevel(kind, text, moduleSize, height, -1);
}

QImage encodeQr(const QString &text, QrLevel level, int moduleSize)
{
    return encodeWithLevel(Kind::Qr, text, moduleSize, 0, writerEccLevel(level));
}

QImage qrCode(const QString &text, QrLevel level, int side)
{
    if (text.isEmpty() || side < 1)
        return {};
    ZXing::BitMatrix matrix;
    try {
        ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
        writer.setMargin(4);
        writer.setEccLevel(writerEccLevel(level));
        matrix = writer.encode(text.toStdString(), 0, 0);
    } catch (const std::exception &) {
        return {};
    }
    const int modules = matrix.width();
    // With more modules than pixels, moduleSize would be 0 and the image would stay blank, so that
    // case is refused.
    if (modules <= 0 || matrix.height() != modules || modules > side)
        return {};
    const int moduleSize = side / modules;
    // With side 100 and 29 modules, moduleSize is 3 and the code covers 87 pixels; the offset is
    // 6, which leaves 7 on the right and at the bottom.
    const int offset = (side - modules * moduleSize) / 2;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < modules * moduleSize; ++y) {
        uchar *line = image.scanLine(offset + y);
        for (int x = 0; x < modules * moduleSize; ++x) {
            if (matrix.get(x / moduleSize, y / moduleSize))
                line[offset + x] = 0;
        }
    }
    return image;
}

QStringList decode(const QImage &image)
{
    if (image.isNull())
        return {};
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    QStringList codes;
    try {
        // The view points into `gray` without copying, so `gray` must outlive the read. Its lines
        // are padded to 4 bytes (101 pixels take 104), hence the explicit line length.
        const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                    int(gray.bytesPerLine()));
        for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
            if (result.isValid())
                codes.append(QString::fromStdString(result.text()));
        }
    } catch (const std::exception &) {
        return {};
    }
    return codes;
}

} // namespace BarcodeImage
