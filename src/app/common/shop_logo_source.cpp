/*
 * Sorts a stored logo text into none, inline or file, and separately tests bytes for picture
 * signatures; read() does not run that test.
 */
#include "common/shop_logo_source.h"

#include <QRegularExpression>

namespace ShopLogoSource {

Reading read(const QString &stored)
{
    Reading out;
    QString text = stored.trimmed();
    // Without a comma lastIndexOf gives -1, so mid(0) keeps the whole text.
    if (text.startsWith(QLatin1String("data:image")))
        text = text.mid(text.lastIndexOf(QLatin1Char(',')) + 1);
    if (text.isEmpty() || text == QLatin1String("default.png"))
        return out;
    static const QRegularExpression base64(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$"));
    // A short plain name such as "logo" also fits the Base64 alphabet, so 20 characters or fewer
    // count as a file.
    if (!text.contains(QLatin1String("default.png")) && text.size() > 20 && base64.match(text).hasMatch()) {
        // Text the strict decoder refuses falls through to File.
        const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) {
            out.kind = Reading::Kind::Inline;
            out.bytes = *decoded;
            return out;
        }
    }
    out.kind = Reading::Kind::File;
    out.file = text;
    return out;
}

bool isValidImageBytes(const QByteArray &b)
{
    if (b.size() < 4)
        return false;
    const auto at = [&b](int i) { return quint8(b.at(i)); };
    if (b.size() >= 8 && at(0) == 0x89 && at(1) == 0x50 && at(2) == 0x4E && at(3) == 0x47)
        return true;
    if (at(0) == 0xFF && at(1) == 0xD8)
        return true;
    // The WebP test reads bytes 8 to 11, hence 12 at least.
    if (b.size() < 12)
        return false;
    return b.left(4) == "RIFF" && b.mid(8, 4) == "WEBP";
}

} // namespace ShopLogoSource
