#include "platform/barcode/barcode_image.h"
#include "ui/pictures/qr_code_view.h"

#include <gtest/gtest.h>

namespace {

// Where the first dark pixel of the top row of the finder pattern is.
int firstDarkColumn(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128)
                return x;
        }
    }
    return -1;
}

} // namespace

TEST(QrCodeImage, theCodeIsDrawnAtItsLevelAndReadsBack)
{
    // Thirty characters: version 2 (25 modules, 33 with the quiet zone) at
    // level L, version 3 from level M.
    const QString text = QStringLiteral("zav-Ab1_Cd2-Ef3Gh4-17650000001");
    ASSERT_EQ(text.size(), 30);
    const QImage low = BarcodeImage::qrCode(text, BarcodeImage::QrLevel::L, 330);
    ASSERT_EQ(low.size(), QSize(330, 330));
    EXPECT_EQ(firstDarkColumn(low), 40); // 4 quiet modules of 10 pixels
    EXPECT_EQ(BarcodeImage::decode(low), QStringList{text});
    const QImage high = BarcodeImage::qrCode(text, BarcodeImage::QrLevel::H, 330);
    EXPECT_NE(firstDarkColumn(high), 40);
    EXPECT_EQ(BarcodeImage::decode(high), QStringList{text});
    // Too small to hold the modules, or nothing to encode.
    EXPECT_TRUE(BarcodeImage::qrCode(text, BarcodeImage::QrLevel::L, 20).isNull());
    EXPECT_TRUE(BarcodeImage::qrCode(QString(), BarcodeImage::QrLevel::L, 200).isNull());
}

TEST(QrCodeImage, theViewRedrawsAtItsSize)
{
    QrCodeView view;
    view.resize(200, 200);
    view.show();
    view.setText(QStringLiteral("zav-socket-1765000000000"));
    EXPECT_EQ(view.image().size(), QSize(200, 200));
    EXPECT_EQ(BarcodeImage::decode(view.grab().toImage()), QStringList{view.text()});
    view.resize(180, 180);
    EXPECT_EQ(view.image().size(), QSize(180, 180));
    view.setText(QString());
    EXPECT_TRUE(view.image().isNull());
}

// Each level is its own: a longer text needs a larger code at every step
// from L to H, in both ways of drawing a code.
TEST(QrCodeImage, everyLevelHasItsOwnRedundancy)
{
    const QString text(120, QLatin1Char('a'));
    const struct {
        BarcodeImage::QrLevel level;
        int modules; // without the quiet zone
    } cases[] = {
        {BarcodeImage::QrLevel::L, 41},
        {BarcodeImage::QrLevel::M, 45},
        {BarcodeImage::QrLevel::Q, 53},
        {BarcodeImage::QrLevel::H, 61},
    };
    for (const auto &c : cases) {
        const QImage drawn = BarcodeImage::encodeQr(text, c.level, 1);
        EXPECT_EQ(drawn.width(), c.modules + 8) << int(c.level);
        const QImage fitted = BarcodeImage::qrCode(text, c.level, c.modules + 8);
        EXPECT_EQ(fitted.width(), c.modules + 8) << int(c.level);
        EXPECT_EQ(firstDarkColumn(fitted), 4) << int(c.level);
        EXPECT_EQ(BarcodeImage::decode(fitted), QStringList{text}) << int(c.level);
    }
}
