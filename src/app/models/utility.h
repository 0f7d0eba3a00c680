#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Images held as Base64 text: the shop logo kept in the preferences, and the
// bytes a view shows for a Base64 text (a tiny placeholder when the text is
// not a usable Base64 image). The view that draws the bytes stretches them to
// fill its space.
class Utility
{
public:
    Utility() = delete;

    // Writes the text under the preference "logo"; the store's success flag.
    static bool saveImage(const QString &base64);
    // The text under "logo", nothing when absent.
    static std::optional<QString> getImage();

    // The decoded bytes of the text, or the placeholder image. Never fails.
    static QByteArray ImageFromBase64String(const QString &base64);

    // The 1 × 1 half-transparent green PNG shown in place of a missing image.
    static QByteArray placeholderImage() { return getPlaceholderImage(); }

private:
    static bool isValidBase64(const QString &text);
    static QByteArray getPlaceholderImage();
};
