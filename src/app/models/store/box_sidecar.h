#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <utility>
#include <vector>

// What is kept beside a large box file ("<name>.boxi"): how far its
// entries were checked, the digest of those entries (so that a file that
// is not the one described is told apart) and the business-id indexes of
// its records, so that a start takes them as they are instead of reading
// every record again. Nothing of the box file itself is in it: a reader of
// the box files alone reads them as before, and a sidecar that is missing,
// cut or does not match is rebuilt. Its checksum proves the file whole, not
// its indexes right: the opening takes them at once, and its check compares
// them with the records and makes again one that does not agree.
//
// The file: "TEVOBOXI", u32 version, u64 covered bytes, u64 entries, u64
// digest, u32 index count, per index u8 field, u32 count and count pairs
// of u64 text hash and u32 key, sorted; then the CRC-32 of everything
// before it. Little endian.
namespace BoxSidecar {

// The keys of a box's records by the hash of the text of one field.
struct TextIndex {
    int field = -1;
    std::vector<std::pair<quint64, quint32>> sorted;
};

struct Contents {
    qint64 covered = 0; // the data file's first bytes it describes
    qint64 entries = 0; // how many entries they hold
    quint64 digest = 0; // BoxFormat::digestStep over those entries
    std::vector<TextIndex> indexes;
};

// "<box>.boxi"; the file being written is that name followed by ".tmp".
QString fileName(const QString &boxName);

// Nothing when the file is absent, cut, damaged or of another version.
std::optional<Contents> read(const QString &path);
// The bytes of the data file the sidecar says it covers, from its first
// bytes alone: unchecked, for a walk of the data file to take its digest
// there while read() reads the rest.
std::optional<qint64> readCovered(const QString &path);

// Written beside, then put in place in one step: a stop at any moment
// leaves the sidecar that was there (or none), never part of one. It is
// not flushed: one lost to a power cut reads as damaged (its checksum) and
// is rebuilt.
bool write(const QString &path, const Contents &contents, QString *error);

} // namespace BoxSidecar
