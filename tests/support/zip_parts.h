#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <utility>
#include <zip.h>

// A zip archive of the given parts (name, text), written at `path` and read
// back: workbooks made part by part, for what the writer never writes.
inline QByteArray zipOfParts(const QString &path, const QList<std::pair<QByteArray, QString>> &parts)
{
    QFile::remove(path);
    int error = 0;
    zip_t *zip = zip_open(path.toLocal8Bit().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return {};
    QList<QByteArray> keep;
    for (const auto &[name, text] : parts) {
        keep.append(text.toUtf8());
        zip_source_t *source = zip_source_buffer(zip, keep.last().constData(), zip_uint64_t(keep.last().size()), 0);
        zip_file_add(zip, name.constData(), source, ZIP_FL_OVERWRITE);
    }
    if (zip_close(zip) != 0)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
