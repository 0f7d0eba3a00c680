/*
 * Drives the page that turns a shop id into a menu link, shown as text and as a QR code that can
 * be downloaded. A recording share sheet takes the place of the real one during each test, so the
 * file bytes and texts the page hands over can be compared with the link the page reports for
 * itself. The export finishes after the call that starts it has returned, so the tests wait on the
 * recorder's lists before reading them.
 */
#include "carte_fixture.h"

#include "platform/barcode/barcode_image.h"
#include "platform/share/share_sheet.h"
#include "product/carte/carte_share_page.h"
#include "support/grab.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>

namespace {

// Records what the page hands to the share sheet; can refuse files.
class RecordingShareSheet : public ShareSheet
{
public:
    Result shareBytes(const QByteArray &bytes, const QString &fileName, const QString &) override
    {
        // Recorded before the refusal is decided, so a refused file is counted too.
        files.append({fileName, bytes});
        if (refuseFiles)
            return {false, {}, QStringLiteral("partage de fichiers indisponible")};
        return {true, QStringLiteral("/tmp/") + fileName, {}};
    }
    Result shareFile(const QString &, const QString &, const QString &) override { return {true, {}, {}}; }
    Result shareText(const QString &text) override
    {
        texts << text;
        return {true, {}, {}};
    }
    QList<std::pair<QString, QByteArray>> files;
    QStringList texts;
    bool refuseFiles = false;
};

class CarteShare : public CarteFixture
{
protected:
    void SetUp() override
    {
        CarteFixture::SetUp();
        online();
        ShareSheet::setInstance(&sheet);
    }
    void TearDown() override
    {
        // The sheet is a member of this fixture and dies with it, so the shared pointer to it is
        // withdrawn first.
        ShareSheet::setInstance(nullptr);
        CarteFixture::TearDown();
    }
    RecordingShareSheet sheet;
};

TEST_F(CarteShare, theShopIdIsEncodedInTheLink)
{
    // The id holds & and =, which left as they are would add a second k parameter to the query.
    // Encoded as 12%26k%3Dadmin, they stay inside the value of shop.
    const QString link = CarteSharePage::menuLink(QStringLiteral("12&k=admin"));
    const QUrl base = service->baseUrl();
    EXPECT_EQ(link.toStdString(),
              (base.scheme() + "://" + base.host() + ":" + QString::number(base.port()) + "/?k=carte&shop=12%26k%3Dadmin").toStdString());
}

TEST_F(CarteShare, exportedPngDecodesToTheLinkWithItsQuietZone)
{
    auto *page = push(new CarteSharePage(QStringLiteral("12"), QStringLiteral("Chez Awa")), QSize(1100, 800));
    EXPECT_NE(find<QWidget>("carteQrCode"), nullptr);
    EXPECT_EQ(find<QLabel>("carteLink")->text(), page->shareUrl());
    EXPECT_FALSE(grabToPng(host.get(), "carte_share_desktop").isEmpty());

    page->downloadQrCode();
    page->downloadQrCode(); // a second press while busy makes no second export
    EXPECT_FALSE(find<QPushButton>("carteQrDownload")->isEnabled());
    WAIT_EQ(int(sheet.files.size()), 1, 2000);
    // Gives a second export time to arrive before the files are counted again.
    settle();
    EXPECT_EQ(sheet.files.size(), 1);
    EXPECT_EQ(sheet.files[0].first, CarteSharePage::exportFileName("12"));
    EXPECT_TRUE(sheet.files[0].first.startsWith("qrcode_carte_"));
    QImage image;
    ASSERT_TRUE(image.loadFromData(sheet.files[0].second, "PNG"));
    EXPECT_EQ(image.size(), QSize(512, 512));
    EXPECT_EQ(BarcodeImage::decode(image), QStringList({page->shareUrl()}));
    // The white margin: no dark pixel in the outer ring of 4 modules.
    const QImage bare = BarcodeImage::encodeQr(page->shareUrl(), BarcodeImage::QrLevel::L, 1);
    const int modules = bare.width() - 8; // encodeQr draws its own 4-module quiet zone
    // The division rounds down. A symbol of 29 modules gives a bare width of 37 and a module of
    // 512 / 37 = 13 pixels, so its dark pixels must lie between 52 and 459.
    const int module = 512 / (modules + 8);
    // Starts null, so the first dark pixel becomes the box and later ones widen it.
    QRect dark;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            if (qGray(image.pixel(x, y)) < 128)
                dark |= QRect(x, y, 1, 1);
    EXPECT_GE(dark.left(), 4 * module);
    EXPECT_GE(dark.top(), 4 * module);
    EXPECT_LE(dark.right(), 511 - 4 * module);
    EXPECT_LE(dark.bottom(), 511 - 4 * module);
    EXPECT_EQ(snack(), "QR code enregistré - vous pouvez le sauvegarder dans vos fichiers");
    EXPECT_FALSE(page->isBusy());
}

TEST_F(CarteShare, refusedFileFallsBackToTheLinkAsText)
{
    sheet.refuseFiles = true;
    auto *page = push(new CarteSharePage(QStringLiteral("12"), std::nullopt), QSize(500, 900));
    // Without a shop name the title falls back to a general one.
    EXPECT_EQ(find<QLabel>("carteQrTitle")->text(), QStringLiteral("☰ Ma carte"));
    click(find<QPushButton>("carteQrDownload"));
    WAIT_EQ(int(sheet.texts.size()), 1, 2000);
    EXPECT_EQ(sheet.texts[0], page->shareUrl());
    // The fallback to text tells the user the same thing as a saved file does.
    EXPECT_EQ(snack(), "QR code enregistré - vous pouvez le sauvegarder dans vos fichiers");
    EXPECT_FALSE(grabToPng(host.get(), "carte_share_mobile").isEmpty());
}

TEST_F(CarteShare, copyAndShareCarryTheSameLink)
{
    auto *page = push(new CarteSharePage(QStringLiteral("12"), QStringLiteral("Chez Awa")), QSize(700, 800));
    click(find<QPushButton>("carteLinkCopy"));
    EXPECT_EQ(QApplication::clipboard()->text(), page->shareUrl());
    EXPECT_EQ(snack(), "Lien copié dans le presse-papier");
    click(find<QPushButton>("carteLinkShare"));
    EXPECT_EQ(sheet.texts, QStringList({page->shareUrl()}));
}

} // namespace
