/*
 * Keeps one Base64 text in the preferences and turns Base64 text into image bytes. Decoding goes
 * through a cheap test of the text, then a length test, then the strict decoder, and a failure at
 * any step gives the same placeholder. Only the Base64 form is judged, not whether the bytes are
 * an image.
 */
#include "models/utility.h"

#include "platform/log.h"
#include "platform/preferences.h"

#include <QRegularExpression>

namespace {
const QString logoKey = QStringLiteral("logo");
const QString defaultImage = QStringLiteral("default.png");
} // namespace

bool Utility::saveImage(const QString &base64)
{
    return Preferences::instance().setString(logoKey, base64);
}

std::optional<QString> Utility::getImage()
{
    return Preferences::instance().getString(logoKey);
}

bool Utility::isValidBase64(const QString &text)
{
    if (text.isEmpty() || text.contains(defaultImage))
        return false;
    static const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$"));
    if (!alphabet.match(text).hasMatch())
        return false;
    // At least 21 characters are needed, so a short word made only of Base64 letters is not taken
    // for an image.
    return text.size() > 20;
}

QByteArray Utility::getPlaceholderImage()
{
    static const QByteArray placeholder = [] {
        const auto decoded = QByteArray::fromBase64Encoding(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
            QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && !decoded.decoded.isEmpty())
            return decoded.decoded;
        return QByteArray("\x89PNG\r\n\x1a\n", 8);
    }();
    return placeholder;
}

QByteArray Utility::ImageFromBase64String(const QString &base64)
{
    const QString text = base64.trimmed();
    if (!isValidBase64(text)) {
        // An empty text, or one holding the default picture's name, just means there is no image,
        // so neither is logged.
        if (!text.isEmpty() && !text.contains(defaultImage))
            Log::write(QStringLiteral("Invalid base64 string (not base64): ") + text);
        return getPlaceholderImage();
    }

    // The decoder accepts a missing padding; a length no Base64 text can have
    // is an error all the same.
    const qsizetype length = text.size();
    // For example, 22 characters without padding pass, 25 are refused, and so are 22 ending in an
    // equals sign.
    if (length % 4 == 1 || (text.endsWith(QLatin1Char('=')) && length % 4 != 0)) {
        Log::write(QStringLiteral("Error in ImageFromBase64String: ")
                   + QStringLiteral("longueur Base64 invalide (%1)").arg(length));
        return getPlaceholderImage();
    }
    // The alphabet test has left only ASCII, so the Latin-1 conversion loses nothing.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        Log::write(QStringLiteral("Error in ImageFromBase64String: ")
                   + QStringLiteral("décodage Base64 impossible"));
        return getPlaceholderImage();
    }
    if (decoded.decoded.isEmpty()) {
        Log::write(QStringLiteral("Decoded image data is empty"));
        return getPlaceholderImage();
    }
    return decoded.decoded;
}
