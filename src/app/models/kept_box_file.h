#pragma once

#include "models/store/box_format.h"
#include "models/store/store_key.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Box;

// A file a screen keeps beside a box ("<data file>.<suffix>"): its own
// reading of the box's records, true of the data file as it stood on disk
// when it was written. The mark tells that file apart: how many of its first
// bytes it describes and a checksum of the bytes just before that end. A
// start takes the reading as it is when the data file still begins with
// those bytes, and reads again only the records written after them; any
// other file (another shop, a compaction, damage set aside) does not match.
// Nothing of the box file itself changes: a reader of the box files alone
// reads them as before.
//
// The file: "TEVOKEPT", u32 version, u32 tag length and the tag (what the
// reading is, so that another reading is never taken for it), u64 end, u32
// window checksum, u64 payload length and the payload; then the CRC-32 of
// everything before it. Little endian.
namespace KeptBoxFile {

struct Mark {
    qint64 end = 0;
    quint32 window = 0;
    friend bool operator==(const Mark &a, const Mark &b) { return a.end == b.end && a.window == b.window; }
};

struct Contents {
    Mark mark;
    QByteArray payload;
};

// "<data file of the box>.<suffix>".
QString pathOf(const Box &box, const QString &suffix);

// The mark of the box's data file as it is on disk now; nothing while an
// action holds writes of the box (its contents are then not the file's) or
// when the file does not read.
std::optional<Mark> markOf(const Box &box);

// The keys (in file order, repeats kept) of the entries written after
// mark.end, when the box's data file still begins with the bytes the mark
// was taken of and every entry after them reads; nothing otherwise.
std::optional<std::vector<StoreKey>> keysWrittenSince(const Box &box, const Mark &mark);

// Nothing when the file is absent, cut, damaged, of another version or
// holds another tag.
std::optional<Contents> read(const QString &path, const QByteArray &tag);

// The same, its payload read where the file is mapped (no copy of it made):
// valid as long as `held` is.
struct Mapped {
    Mark mark;
    QByteArrayView payload;
    std::shared_ptr<const void> held;
};
std::optional<Mapped> map(const QString &path, const QByteArray &tag);

// Written beside, then put in place in one step (BoxSidecar::placeBeside):
// a stop at any moment leaves the file that was there, or none.
bool write(const QString &path, const QByteArray &tag, const Contents &contents, QString *error,
           const std::function<void(int stage)> &reached = {});

// Little-endian numbers in and out of the bytes of such a file: put()
// appends; take() reads at `at` and moves it on, false past `end`.
template <class T>
void put(QByteArray &out, T value)
{
    BoxFormat::putField(out, value);
}

template <class T>
bool take(const char *&at, const char *end, T &value)
{
    if (end - at < qsizetype(sizeof(T)))
        return false;
    value = BoxFormat::readField<T>(at);
    at += sizeof(T);
    return true;
}

} // namespace KeptBoxFile
