#pragma once

#include <QByteArray>
#include <QString>

// How a stored shop logo (the preference "logo") is read: a picture inline
// as Base64 (a data URL keeps what follows its last ","), a file on the
// service, or no logo at all. The dashboard's header and the invoices read
// it by this one rule.
namespace ShopLogoSource {

struct Reading {
    enum class Kind { None, Inline, File };
    Kind kind = Kind::None;
    // The decoded bytes of an inline picture (not checked to be an image).
    QByteArray bytes;
    // The name or address of a file on the service.
    QString file;
};

Reading read(const QString &stored);

// PNG (8 bytes at least), JPEG or WebP by their first bytes.
bool isValidImageBytes(const QByteArray &bytes);

} // namespace ShopLogoSource
