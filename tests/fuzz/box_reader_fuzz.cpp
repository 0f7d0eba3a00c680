// Feeds arbitrary bytes to the box file reader as a whole file. Every entry
// that reads back must write again, and what it writes must read back to the
// same bytes.
#include "models/store/box_format.h"
#include "models/store/table_adapter.h"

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
            if (!seen || reread.damaged || !reread.error.isEmpty())
                std::abort();
            QByteArray second;
            if (!BoxFormat::appendEntry(second, again.key, again.deleted ? nullptr : &again.value, &registry(), &error)
                || second != first)
                std::abort();
        });
    if (result.goodEnd < 0 || result.goodEnd > copy.size())
        std::abort();
    // Records left unbuilt are checked exactly as reading them would, and
    // each one left reads back from its entry's bytes.
    const TypeAdapter *adapter = registry().adapterForTypeId(0);
    std::vector<std::tuple<QString, bool, bool, qsizetype>> lazyEntries;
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
    if (lazy.goodEnd != result.goodEnd || lazy.damaged != result.damaged || lazy.error != result.error)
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
    if (shared.goodEnd != lazy.goodEnd || shared.damaged != lazy.damaged || shared.error != lazy.error
        || sharedEntries != lazyEntries)
        std::abort();
    return 0;
}
