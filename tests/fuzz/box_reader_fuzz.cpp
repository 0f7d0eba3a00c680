// Feeds arbitrary bytes to the box file reader as a whole file. Every entry
// that reads back must write again, and what it writes must read back to the
// same bytes.
#include "models/store/box_format.h"
#include "models/store/table_adapter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <tuple>
#include <vector>

namespace {

class FuzzRecord : public Record
{
public:
    QString text;
    std::optional<QString> optionalText;
    bool flag = false;
    std::optional<bool> optionalFlag;
    qint64 number = 0;
    double real = 0;
    std::optional<double> optionalReal;
    StoreList list;
    bool defaultFalse = false;
};

class FuzzRecordAdapter : public TableAdapter<FuzzRecord>
{
public:
    FuzzRecordAdapter()
        : TableAdapter(0, {
              {0, &FuzzRecord::text, FieldKind::Text},
              {1, &FuzzRecord::optionalText, FieldKind::OptionalText},
              {2, &FuzzRecord::flag, FieldKind::Boolean},
              {3, &FuzzRecord::optionalFlag, FieldKind::OptionalBoolean},
              {4, &FuzzRecord::number, FieldKind::Integer},
              {5, &FuzzRecord::real, FieldKind::Real},
              {6, &FuzzRecord::optionalReal, FieldKind::OptionalReal},
              {7, &FuzzRecord::list, FieldKind::List},
              FieldRow<FuzzRecord>::constantText(8, QStringLiteral("01")),
              {9, &FuzzRecord::defaultFalse, FieldKind::BooleanDefaultFalse},
          })
    {
    }
};

const TypeRegistry &registry()
{
    static TypeRegistry *r = [] {
        auto *reg = new TypeRegistry;
        if (!reg->registerAdapter<FuzzRecordAdapter>().ok())
            std::abort();
        return reg;
    }();
    return *r;
}

std::vector<std::tuple<qsizetype, qsizetype, QString>> setAsideOf(const BoxFormat::WalkResult &result)
{
    std::vector<std::tuple<qsizetype, qsizetype, QString>> out;
    for (const BoxFormat::SetAside &part : result.setAside)
        out.emplace_back(part.offset, part.length, part.reason);
    return out;
}

using Seen = std::vector<std::tuple<QString, bool, bool, qsizetype>>;

// One byte changed in the middle entry of a file that read whole: the
// entries before it read as before and, unless a frame was found inside
// the changed entry's bytes, every entry after it too.
void flipInTheMiddle(const QByteArray &file, const Seen &entries, const TypeAdapter *adapter)
{
    if (entries.size() < 3 || file.isEmpty())
        return;
    const size_t middle = entries.size() / 2;
    const qsizetype start = std::get<3>(entries[middle]);
    const qsizetype end = std::get<3>(entries[middle + 1]);
    QByteArray flipped = file;
    const qsizetype at = start + qsizetype(quint8(file[0])) % (end - start);
    flipped[at] = char(flipped[at] ^ (1 + quint8(file[file.size() - 1]) % 255));
    Seen seen;
    const BoxFormat::WalkResult result = BoxFormat::walk(
        flipped.constData(), flipped.size(), &registry(),
        [&](BoxFormat::Entry &entry) {
            seen.emplace_back(entry.key.toString(), entry.deleted, entry.pending, entry.offset);
        },
        adapter);
    if (result.goodEnd < 0 || result.goodEnd > flipped.size() || seen.size() < middle
        || !std::equal(entries.begin(), entries.begin() + qsizetype(middle), seen.begin()))
        std::abort();
    for (size_t i = middle; i < seen.size(); ++i) {
        if (std::get<3>(seen[i]) >= start && std::get<3>(seen[i]) < end)
            return;
    }
    if (Seen(seen.begin() + qsizetype(middle), seen.end()) != Seen(entries.begin() + qsizetype(middle) + 1, entries.end()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray copy(reinterpret_cast<const char *>(data), qsizetype(size));
    const BoxFormat::WalkResult result =
        BoxFormat::walk(copy.constData(), copy.size(), &registry(), [](BoxFormat::Entry &entry) {
            QByteArray first;
            QString error;
            if (!BoxFormat::appendEntry(first, entry.key, entry.deleted ? nullptr : &entry.value, &registry(), &error))
                std::abort(); // what was read must be writable
            BoxFormat::Entry again;
            bool seen = false;
            const BoxFormat::WalkResult reread =
                BoxFormat::walk(first.constData(), first.size(), &registry(), [&](BoxFormat::Entry &e) {
                    again = std::move(e);
                    seen = true;
                });
            if (!seen || reread.damaged || !reread.setAside.isEmpty())
                std::abort();
            QByteArray second;
            if (!BoxFormat::appendEntry(second, again.key, again.deleted ? nullptr : &again.value, &registry(), &error)
                || second != first)
                std::abort();
        });
    if (result.goodEnd < 0 || result.goodEnd > copy.size())
        std::abort();
    // What was passed over lies in order between the good entries.
    qsizetype after = 0;
    for (const BoxFormat::SetAside &part : result.setAside) {
        if (part.offset < after || part.length <= 0 || part.offset + part.length > result.goodEnd)
            std::abort();
        after = part.offset + part.length;
    }
    // Records left unbuilt are checked exactly as reading them would, and
    // each one left reads back from its entry's bytes.
    const TypeAdapter *adapter = registry().adapterForTypeId(0);
    Seen lazyEntries;
    const BoxFormat::WalkResult lazy = BoxFormat::walk(
        copy.constData(), copy.size(), &registry(),
        [&](BoxFormat::Entry &entry) {
            lazyEntries.emplace_back(entry.key.toString(), entry.deleted, entry.pending, entry.offset);
            if (!entry.pending)
                return;
            BoxReader reader(copy.constData() + entry.offset + 4, entry.length - 8, &registry());
            (void)reader.readKey();
            if (!reader.readValue().toRecord() || reader.failed())
                std::abort();
        },
        adapter);
    if (lazy.goodEnd != result.goodEnd || lazy.damaged != result.damaged || setAsideOf(lazy) != setAsideOf(result))
        std::abort();
    // With the checks shared between threads (as for large files), the walk
    // yields the same entries and stops in the same place with the same error.
    const qsizetype usual = BoxFormat::parallelCheckFrom();
    BoxFormat::setParallelCheckFrom(0);
    std::vector<std::tuple<QString, bool, bool, qsizetype>> sharedEntries;
    const BoxFormat::WalkResult shared = BoxFormat::walk(
        copy.constData(), copy.size(), &registry(),
        [&](BoxFormat::Entry &entry) {
            sharedEntries.emplace_back(entry.key.toString(), entry.deleted, entry.pending, entry.offset);
        },
        adapter);
    BoxFormat::setParallelCheckFrom(usual);
    if (shared.goodEnd != lazy.goodEnd || shared.damaged != lazy.damaged || setAsideOf(shared) != setAsideOf(lazy)
        || sharedEntries != lazyEntries)
        std::abort();
    if (lazy.setAside.isEmpty() && !lazy.damaged)
        flipInTheMiddle(copy, lazyEntries, adapter);
    return 0;
}
