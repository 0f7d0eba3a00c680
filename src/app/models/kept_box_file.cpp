/*
 * Stores a reading derived from a box in a side file and later tells how far it still holds. A
 * mark, made of a length of the data file and a checksum of the bytes just before it, travels with
 * the payload: it is taken from the box, written with the payload, and handed back on loading once
 * magic, checksum, version and tag agree. Comparing that mark with the present data file then
 * yields the keys appended since. No state is shared between calls, and whatever cannot be
 * confirmed comes back as nullopt, so the caller has to read the records again.
 */
#include "models/kept_box_file.h"

#include "models/store/box.h"
#include "models/store/box_format.h"
#include "models/store/file_io.h"
#include "models/store/own_files.h"
#include "models/store/place_beside.h"
#include "models/store/record_store.h"

#include <QDir>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

constexpr char keptMagic[8] = {'T', 'E', 'V', 'O', 'K', 'E', 'P', 'T'};
constexpr quint32 keptVersion = 1;
// The bytes before a mark's end that its checksum covers.
constexpr qint64 keptWindow = 64 * 1024;

// The data file opened for reading (never through a link) with its size.
struct KeptDataFile {
    int fd = -1;
    qint64 size = 0;
    explicit KeptDataFile(const QString &path)
    {
        fd = OwnFiles::open(path, O_RDONLY).fd;
        struct stat st {};
        // When the open or fstat fails, size stays 0 and every later request for a non-empty range
        // gives nothing.
        if (fd >= 0 && ::fstat(fd, &st) == 0)
            size = qint64(st.st_size);
    }
    ~KeptDataFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    KeptDataFile(const KeptDataFile &) = delete;
    KeptDataFile &operator=(const KeptDataFile &) = delete;
    // Reads the half-open range from..to. The buffer is sized before the range is checked, so
    // `from` must not exceed `to`.
    std::optional<QByteArray> bytes(qint64 from, qint64 to) const
    {
        QByteArray out(qsizetype(to - from), Qt::Uninitialized);
        if (fd < 0 || from < 0 || to > size || !FileIo::readAll(fd, out.data(), out.size(), from))
            return std::nullopt;
        return out;
    }
    // Checksum of at most 64 KiB ending at `end`: for 100000 it covers bytes 34464 to 100000, for
    // 1000 it covers 0 to 1000.
    std::optional<quint32> window(qint64 end) const
    {
        const auto bytes = this->bytes(std::max<qint64>(0, end - keptWindow), end);
        if (!bytes)
            return std::nullopt;
        return BoxFormat::checksum(bytes->constData(), bytes->size());
    }
};

// The box's data file, and whether an action holds writes of it (its
// contents are then ahead of the file).
QString keptDataPath(const Box &box)
{
    const auto *store = dynamic_cast<const RecordStore *>(box.parent());
    return store ? QDir(store->directory()).filePath(RecordStore::dataFileName(box.name())) : QString();
}

// A box whose parent is no RecordStore counts as held, which stops both callers before they use
// the empty path keptDataPath() gives for it.
bool keptWritesHeld(const Box &box)
{
    const auto *store = dynamic_cast<const RecordStore *>(box.parent());
    return !store || store->inAction();
}

} // namespace

QString KeptBoxFile::pathOf(const Box &box, const QString &suffix)
{
    return keptDataPath(box) + QLatin1Char('.') + suffix;
}

std::optional<KeptBoxFile::Mark> KeptBoxFile::markOf(const Box &box)
{
    if (!box.isOpen() || keptWritesHeld(box))
        return std::nullopt;
    const KeptDataFile file(keptDataPath(box));
    const qint64 end = box.fileEnd();
    // A file shorter than the box's own end does not hold all of its entries yet. Bytes beyond
    // that end are tolerated and stay outside the mark.
    if (file.size < end)
        return std::nullopt;
    const auto window = file.window(end);
    if (!window)
        return std::nullopt;
    return Mark{end, *window};
}

std::optional<std::vector<StoreKey>> KeptBoxFile::keysWrittenSince(const Box &box, const Mark &mark)
{
    // A mark ending at 0 covers no bytes and would match any file, so it is refused; one past the
    // box's end belongs to a longer file.
    if (!box.isOpen() || keptWritesHeld(box) || mark.end <= 0 || mark.end > box.fileEnd())
        return std::nullopt;
    const KeptDataFile file(keptDataPath(box));
    // The window is an optional, so a failed read compares unequal and is handled as a mismatch.
    if (file.size < box.fileEnd() || file.window(mark.end) != mark.window)
        return std::nullopt;
    std::vector<StoreKey> keys;
    // An empty list means nothing was written since, unlike nullopt, which means the reading
    // cannot be continued.
    if (mark.end == box.fileEnd())
        return keys;
    const auto tail = file.bytes(mark.end, box.fileEnd());
    if (!tail)
        return std::nullopt;
    BoxFormat::WalkOptions options;
    options.lazy = box.adapter();
    options.checkLazy = false;
    // The callback keeps the key alone; catchUp() fetches each record's present value from the
    // box.
    const BoxFormat::WalkResult walked = BoxFormat::walk(
        tail->constData(), tail->size(), box.registry(),
        [&keys](BoxFormat::Entry &entry) { keys.push_back(entry.key); }, options);
    // The walk must use up the whole tail. A partial list would leave some changed records
    // unnoticed, so none is returned.
    if (walked.damaged || !walked.setAside.isEmpty() || walked.goodEnd != tail->size())
        return std::nullopt;
    return keys;
}

namespace {

// The CRC-32 of a large file in a few pieces at once, put together as one.
quint32 keptChecksum(const char *data, qsizetype size)
{
    constexpr qsizetype piece = 8 * 1024 * 1024;
    // One thread per full 8 MiB, from 1 to 4: 10 MiB gives 1 and takes the plain path, 20 MiB
    // gives 2 shares of 10 MiB, 100 MiB gives 4.
    const int threads = int(std::min<qsizetype>(4, std::max<qsizetype>(1, size / piece)));
    if (threads < 2)
        return BoxFormat::checksum(data, size);
    const qsizetype share = size / threads;
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed.
    std::vector<quint32> sums(size_t(threads), 0);
    std::vector<std::thread> others;
    auto sum = [&](int i) {
        const qsizetype from = share * i;
        const qsizetype to = i == threads - 1 ? size : from + share;
        sums[size_t(i)] = BoxFormat::checksum(data + from, to - from);
    };
    for (int i = 1; i < threads; ++i)
        others.emplace_back(sum, i);
    // The calling thread sums the first share itself, then waits for the others, which use this
    // function's locals by reference.
    sum(0);
    for (std::thread &t : others)
        t.join();
    uLong crc = sums[0];
    // Combining depends on order and on the length of the piece being added; the last piece also
    // carries the remainder of the division.
    for (int i = 1; i < threads; ++i) {
        const qsizetype length = i == threads - 1 ? size - share * i : share;
        crc = crc32_combine(crc, sums[size_t(i)], z_off_t(length));
    }
    return quint32(crc);
}

// The file's bytes in memory of their own (out of the heap), kept until the
// last view of them goes: read, not mapped, so that another program cutting
// the file meanwhile can only make the reading fail.
struct KeptMapping {
    // MAP_FAILED, not null, marks the absence of a mapping, as mmap reports failure that way.
    void *at = MAP_FAILED;
    size_t size = 0;
    ~KeptMapping()
    {
        if (at != MAP_FAILED)
            ::munmap(at, size);
    }
};

} // namespace

std::optional<KeptBoxFile::Mapped> KeptBoxFile::map(const QString &path, const QByteArray &tag)
{
    const OwnFiles::Opened opened = OwnFiles::open(path, O_RDONLY);
    if (opened.fd < 0)
        return std::nullopt;
    auto mapping = std::make_shared<KeptMapping>();
    struct stat st {};
    // An empty file leaves the mapping unset and so ends as a failed read below.
    if (::fstat(opened.fd, &st) == 0 && st.st_size > 0) {
        mapping->size = size_t(st.st_size);
        mapping->at = ::mmap(nullptr, mapping->size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    const bool read = mapping->at != MAP_FAILED
        && FileIo::readAll(opened.fd, static_cast<char *>(mapping->at), qsizetype(mapping->size), 0);
    ::close(opened.fd);
    if (!read)
        return std::nullopt;
    const auto *bytes = static_cast<const char *>(mapping->at);
    const qsizetype size = qsizetype(mapping->size);
    // The magic, then the CRC-32 of everything before the last four bytes.
    if (size < qsizetype(sizeof keptMagic) + 4 || std::memcmp(bytes, keptMagic, sizeof keptMagic) != 0)
        return std::nullopt;
    // Checked before any field is parsed, over the same bytes that write() summed. The size test
    // above guarantees that these last four bytes exist.
    if (keptChecksum(bytes, size - 4) != BoxFormat::readUint32(bytes + size - 4))
        return std::nullopt;
    const char *at = bytes + sizeof keptMagic;
    const char *end = bytes + size - 4;
    quint32 version = 0, tagLength = 0, window = 0;
    quint64 markEnd = 0, payloadLength = 0;
    // The tag length is compared with the bytes left before a view of that length is formed.
    if (!KeptBoxFile::take(at, end, version) || version != keptVersion || !KeptBoxFile::take(at, end, tagLength)
        || end - at < qsizetype(tagLength) || QByteArrayView(at, tagLength) != QByteArrayView(tag))
        return std::nullopt;
    at += tagLength;
    // The payload must fill exactly what remains before the checksum; both missing and surplus
    // bytes refuse the file.
    if (!KeptBoxFile::take(at, end, markEnd) || !KeptBoxFile::take(at, end, window) || !KeptBoxFile::take(at, end, payloadLength)
        || quint64(end - at) != payloadLength)
        return std::nullopt;
    Mapped mapped;
    mapped.mark = Mark{qint64(markEnd), window};
    mapped.payload = QByteArrayView(at, qsizetype(payloadLength));
    // Only the pointer moves, not the memory, so the payload view set above stays valid for as
    // long as `held` lives.
    mapped.held = std::move(mapping);
    return mapped;
}

std::optional<KeptBoxFile::Contents> KeptBoxFile::read(const QString &path, const QByteArray &tag)
{
    const auto mapped = map(path, tag);
    if (!mapped)
        return std::nullopt;
    // The payload is copied here because the mapping is released on return.
    return Contents{mapped->mark, mapped->payload.toByteArray()};
}

bool KeptBoxFile::write(const QString &path, const QByteArray &tag, const Contents &contents, QString *error,
                        const std::function<void(int stage)> &reached)
{
    QByteArray out;
    // The 32 is the fixed fields after the magic: version 4, tag length 4, end 8, window 4,
    // payload length 8 and closing checksum 4. Their order must stay the one map() takes them in.
    out.reserve(qsizetype(sizeof keptMagic) + 32 + tag.size() + contents.payload.size());
    out.append(keptMagic, sizeof keptMagic);
    KeptBoxFile::put<quint32>(out, keptVersion);
    KeptBoxFile::put<quint32>(out, quint32(tag.size()));
    out.append(tag);
    KeptBoxFile::put<quint64>(out, quint64(contents.mark.end));
    KeptBoxFile::put<quint32>(out, contents.mark.window);
    KeptBoxFile::put<quint64>(out, quint64(contents.payload.size()));
    out.append(contents.payload);
    // The checksum is computed before put() appends it, so it covers everything but itself.
    KeptBoxFile::put<quint32>(out, BoxFormat::checksum(out.constData(), out.size()));
    return BoxSidecar::placeBeside(path, out, error, reached);
}
