/*
 * Turns values of many types into customer avatars and checks which of three looks comes out: the
 * customer's picture, the default avatar or a placeholder. The look is read straight after
 * construction, so these tests wait for nothing. Fallbacks are told apart by the start of their
 * log lines, drawings by single pixels. The log sink and the default asset are static settings,
 * which the fixture puts back after each test.
 */
#include "platform/log.h"
#include "support/grab.h"
#include "crm/look_check.h"
#include "support/test_env.h"
#include "support/test_images.h"
#include "ui/pictures/customer_avatar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPalette>
#include <QDir>
#include <QImage>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

QByteArray avatarPng()
{
    return QByteArray::fromBase64(TestImages::pngBase64(QColor(30, 120, 200)).toLatin1());
}

class CustomerAvatarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sink holds a pointer to this fixture, so TearDown has to replace it before the
        // fixture and its list are destroyed.
        Log::setSink([this](const QString &line) { lines << line; });
    }
    void TearDown() override
    {
        Log::setSink({});
        // An override is static and outlives the test that set it; without this line absent.svg
        // would still be in force for the next one.
        CustomerAvatar::setDefaultAssetForTesting(QString());
    }
    bool logged(const QString &start) const
    {
        for (const QString &line : lines)
            if (line.startsWith(start))
                return true;
        return false;
    }
    QStringList lines;
};

} // namespace

// Which values give a picture, and which the default avatar.
TEST_F(CustomerAvatarTest, onlyBytesOrALongBase64TextArePictures)
{
    const QByteArray png = avatarPng();
    const QString base64 = QString::fromLatin1(png.toBase64());
    struct Case {
        QVariant value;
        CustomerAvatar::Shown shown;
        const char *why;
    };
    // The 20-letter text has a valid alphabet and a length divisible by four, so it is refused for
    // being short. The phone number has 23 characters with its spaces, long enough, but spaces
    // inside the text are not base64; those around it are trimmed.
    const Case cases[] = {
        {QVariant(png), CustomerAvatar::Shown::OwnPicture, "bytes"},
        {QVariant(QStringLiteral("  ") + base64 + QStringLiteral("\n")), CustomerAvatar::Shown::OwnPicture, "base64, trimmed"},
        {QVariant(), CustomerAvatar::Shown::DefaultAvatar, "nothing"},
        {QVariant(QString()), CustomerAvatar::Shown::DefaultAvatar, "empty"},
        {QVariant(QStringLiteral("default.png")), CustomerAvatar::Shown::DefaultAvatar, "default.png"},
        {QVariant(QStringLiteral("uploads/default.png") + base64), CustomerAvatar::Shown::DefaultAvatar, "holds default.png"},
        {QVariant(QStringLiteral("ABCDEFGHIJKLMNOPQRST")), CustomerAvatar::Shown::DefaultAvatar, "20 characters"},
        {QVariant(QStringLiteral("+221 77 123 45 67 89 01")), CustomerAvatar::Shown::DefaultAvatar, "not base64"},
        {QVariant(QStringLiteral("https://example.org/a.png")), CustomerAvatar::Shown::DefaultAvatar, "an address"},
        {QVariant(QVariantMap{{QStringLiteral("avatar"), base64}}), CustomerAvatar::Shown::DefaultAvatar, "a map"},
        {QVariant(42), CustomerAvatar::Shown::DefaultAvatar, "a number"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const CustomerAvatar avatar(c.value, 40);
        EXPECT_EQ(avatar.shown(), c.shown);
        // The static function and the widget must agree on each value, because callers can ask
        // either one.
        EXPECT_EQ(CustomerAvatar::pictureBytes(c.value).has_value(), c.shown == CustomerAvatar::Shown::OwnPicture);
    }
    EXPECT_EQ(CustomerAvatar::pictureBytes(base64).value_or(QByteArray()), png);
}

// Base64 that decodes to no picture, and a default avatar that cannot be
// read, fall back quietly: only the log says why.
TEST_F(CustomerAvatarTest, unusablePicturesFallBackWithTheirLogLines)
{
    // With 32 characters this passes as base64, so the failure comes later, when the bytes are
    // read as an image.
    const CustomerAvatar notAPicture(QStringLiteral("QUJDREVGR0hJSktMTU5PUFFSU1RVVldY"), 40);
    EXPECT_EQ(notAPicture.shown(), CustomerAvatar::Shown::DefaultAvatar);
    EXPECT_TRUE(logged(QStringLiteral("❌ Erreur chargement avatar: ")));

    // One character more makes 33, and 33 leaves a remainder of 1 when divided by 4, which no
    // base64 text can have. It fails at decoding, hence the other log prefix.
    const CustomerAvatar badLength(QStringLiteral("QUJDREVGR0hJSktMTU5PUFFSU1RVVldYW"), 40);
    EXPECT_EQ(badLength.shown(), CustomerAvatar::Shown::DefaultAvatar);
    EXPECT_TRUE(logged(QStringLiteral("❌ Erreur décodage avatar base64: ")));

    CustomerAvatar::setDefaultAssetForTesting(QStringLiteral(":/images/absent.svg"));
    const CustomerAvatar missing(QVariant(), 40);
    EXPECT_EQ(missing.shown(), CustomerAvatar::Shown::Placeholder);
    EXPECT_TRUE(logged(QStringLiteral("❌ Erreur chargement SVG images/avatar.svg: ")));
}

TEST_F(CustomerAvatarTest, theThreeLooksCoverTheirDisc)
{
    QWidget row;
    auto *layout = new QHBoxLayout(&row);
    auto *own = new CustomerAvatar(avatarPng(), 64, &row);
    auto *fallback = new CustomerAvatar(QStringLiteral("default.png"), 64, &row);
    // Set between the two constructions on purpose: the fallback above is built with the real
    // drawing, the placeholder below without it.
    CustomerAvatar::setDefaultAssetForTesting(QStringLiteral(":/images/absent.svg"));
    auto *placeholder = new CustomerAvatar(QVariant(), 64, &row);
    for (QWidget *w : {static_cast<QWidget *>(own), static_cast<QWidget *>(fallback), static_cast<QWidget *>(placeholder)})
        layout->addWidget(w);
    row.resize(260, 90);
    const QImage picture = own->grab().toImage();
    EXPECT_EQ(picture.pixelColor(32, 32), QColor(30, 120, 200));
    const QImage avatar = fallback->grab().toImage();
    EXPECT_NE(avatar.pixelColor(32, 32), QColor(0xEE, 0xEE, 0xEE)) << "the drawing, not the grey box";
    EXPECT_EQ(CustomerAvatar::pixmap(avatarPng(), 64).toImage().pixelColor(32, 32), QColor(30, 120, 200));
    grabToPng(&row, QStringLiteral("customer_avatars"));
}

// Without its drawing the avatar stands in as a person in the quiet
// colours of the mode, not as a picture that failed to load.
TEST_F(CustomerAvatarTest, theStandInIsAPersonInTheColoursOfTheMode)
{
    CustomerAvatar::setDefaultAssetForTesting(QStringLiteral(":/images/absent.svg"));
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        const bool dark = mode == ThemeMode::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        applyThemeForTest(mode);
        // The call takes no mode, so the theme must be applied before it.
        const QImage drawn = CustomerAvatar::pixmap(QVariant(), 64).toImage();
        const QRgb ground = AppTheme::color(ColorRole::SurfaceVariant, mode).rgb();
        const QRgb ink = AppTheme::color(ColorRole::HintText, mode).rgb();
        // The points keep clear of soft edges, since colours are compared exactly. In a 64-pixel
        // disc centred on (32, 32), this one lies 26 above the centre, inside the radius of 32.
        EXPECT_EQ(drawn.pixelColor(32, 6).rgb(), ground) << "inside the disc, above the head";
        EXPECT_EQ(drawn.pixelColor(12, 26).rgb(), ground) << "beside the head";
        EXPECT_EQ(drawn.pixelColor(32, 26).rgb(), ink) << "the head";
        EXPECT_EQ(drawn.pixelColor(32, 52).rgb(), ink) << "the shoulders";
        drawn.save(QDir(TestEnv::outputDir()).filePath(dark ? "customer_avatar_stand_in_dark.png" : "customer_avatar_stand_in_light.png"));
    }
    // TearDown resets just the sink and the asset, so the look is cleared here.
    clearLook();
}
