/*
 * Checks how a base64 text becomes image bytes and how the logo text is kept in the preferences. A
 * table of inputs drives one parameterised test: a text gives either its decoded bytes or the
 * placeholder image, and logs either nothing or one line with a known start. The log is captured
 * during the same call, so result and message are judged together.
 */
#include "models/utility.h"
#include "platform/log.h"

#include <gtest/gtest.h>
#include <QImage>

namespace {

// The sink is global and the lambda writes to this object, so the destructor must detach it before
// `lines` dies. It installs an empty sink rather than the previous one, so captures must not be
// nested.
class LogCapture
{
public:
    LogCapture() { Log::setSink([this](const QString &line) { lines << line; }); }
    ~LogCapture() { Log::setSink({}); }
    QStringList lines;
};

TEST(Utility, PlaceholderIsTheHalfTransparentGreenPixel)
{
    const QImage image = QImage::fromData(Utility::placeholderImage());
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1, 1));
    const QColor pixel = image.pixelColor(0, 0);
    EXPECT_EQ(pixel.red(), 0);
    EXPECT_EQ(pixel.green(), 255);
    EXPECT_EQ(pixel.blue(), 0);
    EXPECT_EQ(pixel.alpha(), 127);
}

struct ImageCase {
    QString text;
    bool decoded;          // the decoded bytes, else the placeholder
    QString logStart;      // empty: nothing logged
};

class ImageFromBase64 : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageFromBase64, DecodesOrFallsBack)
{
    const auto &c = GetParam();
    LogCapture log;
    const QByteArray bytes = Utility::ImageFromBase64String(c.text);
    // The expected bytes come from Qt's own decoder on the trimmed text, so blanks around a text
    // must not change the result.
    if (c.decoded)
        EXPECT_EQ(bytes, QByteArray::fromBase64(c.text.trimmed().toLatin1()));
    else
        EXPECT_EQ(bytes, Utility::placeholderImage());
    if (c.logStart.isEmpty()) {
        EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('\n').toStdString();
    } else {
        // Stops the test here on a wrong count, because first() may not be called on an empty
        // list.
        ASSERT_EQ(log.lines.size(), 1);
        EXPECT_TRUE(log.lines.first().startsWith(c.logStart)) << log.lines.first().toStdString();
    }
}

// The length is given because the bytes are binary: 8 of signature plus 18 of text make 26.
const QString png = QString::fromLatin1(QByteArray("\x89PNG\r\n\x1a\n-some-image-bytes-", 26).toBase64());

// Length matters as well as alphabet: the 20-character text is well-formed base64 yet refused,
// while 22 characters pass. Texts with a wrong alphabet or an inner line break log "Invalid", and
// those with a wrong length or padding log "Error".
INSTANTIATE_TEST_SUITE_P(Table, ImageFromBase64, ::testing::Values(
    ImageCase{QString(), false, {}},
    ImageCase{QStringLiteral("default.png"), false, {}},
    ImageCase{QStringLiteral("/public/uploads/products/default.png"), false, {}},
    ImageCase{QStringLiteral("QUJDREVGR0hJSktMTU5PUFFS"), true, {}},
    ImageCase{png, true, {}},
    ImageCase{QStringLiteral("  ") + png + QStringLiteral(" \n"), true, {}},
    ImageCase{QStringLiteral("QUJDREVGR0hJSktMTU5PUA"), true, {}},  // no padding: still decodes
    ImageCase{QStringLiteral("QUJDREVGR0hJSktMTU5PUA=="), true, {}},
    ImageCase{QStringLiteral("QUJDREVGR0hJSktMTU5P"), false, QStringLiteral("Invalid base64 string (not base64): QUJDREVGR0hJSktMTU5P")},
    ImageCase{QStringLiteral("QUJDREVGR0hJ\nSktMTU5PUFFS"), false, QStringLiteral("Invalid base64 string (not base64): ")},
    ImageCase{QStringLiteral("QUJDREVGR0hJSktMTU5PU-_"), false, QStringLiteral("Invalid base64 string (not base64): ")},
    ImageCase{QStringLiteral("QUJDREVGR0hJSktMTU5PUFFSU"), false, QStringLiteral("Error in ImageFromBase64String: ")},
    ImageCase{QStringLiteral("QUJDREVGR0hJSktMTU5PUF="), false, QStringLiteral("Error in ImageFromBase64String: ")},
    ImageCase{QStringLiteral("========================"), false, QStringLiteral("Invalid base64 string (not base64): ")}));

TEST(Utility, LogoIsKeptInThePreferences)
{
    // Needs preferences that hold no logo yet, so nothing may save one earlier in the same run.
    EXPECT_FALSE(Utility::getImage().has_value());
    ASSERT_TRUE(Utility::saveImage(QStringLiteral("QUJD")));
    EXPECT_EQ(Utility::getImage(), std::optional<QString>(QStringLiteral("QUJD")));
}

} // namespace
