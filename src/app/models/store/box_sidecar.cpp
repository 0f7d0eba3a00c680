/*
 * Stores and loads a small binary file: a magic, a version, a coverage number, an entry count, a
 * digest and a set of indexes, closed by a CRC-32. Each index holds pairs of a 64-bit hash and a
 * 32-bit key for one field. Writing builds the whole image in memory, writes it to a temporary
 * file next to the target and renames that into place. Reading tests magic and checksum first,
 * then the version, and takes the fields in exactly the order they were written, so both sides
 * must change together. Anything that does not fit yields nothing rather than partial contents.
 */
#include "box_sidecar.h"

#include "box_format.h"
#include "box_testing.h"
#include "file_io.h"
#include "own_files.h"
#include "place_beside.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace box_sidecar {

// One shared slot, empty until a test fills it; reached() then does nothing.
std::function<void(int)> &hook()
{
    static std::function<void(int)> stages;
    return stages;
}

void reached(int stage)
{
    if (hook())
        hook()(stage);
}

constexpr char magic[8] = {'T', 'E', 'V', 'O', 'B', 'O', 'X', 'I'};
// 2: the text hashes leave out white space at either end of a text.
constexpr quint32 version = 2;

// Reads forward through the bytes; the first read past their end fails
// every later one.
class Cursor
{
public:
    Cursor(const char *data, qsizetype size) : m_at(data), m_end(data + size) {}
    template <class T>
    T take()
    {
        if (m_end - m_at < qsizetype(sizeof(T))) {
            m_failed = true;
            // Moving to the end leaves no bytes, so a smaller field asked for next cannot succeed
            // by chance.
            m_at = m_end;
            return T{};
        }
        const T value = BoxFormat::readField<T>(m_at);
        m_at += sizeof(T);
        return value;
    }
    qsizetype left() const { return m_end - m_at; }
    // The next `size` bytes, passed over; nothing read when they are not all there.
    const char *skip(qsizetype size)
    {
        if (left() < size) {
            m_failed = true;
            m_at = m_end;
            return nullptr;
        }
        const char *at = m_at;
        m_at += size;
        return at;
    }
    bool failed() const { return m_failed; }

private:
    const char *m_at;
    const char *m_end;
    bool m_failed = false;
};

} // namespace box_sidecar

QString BoxSidecar::fileName(const QString &boxName)
{
    return boxName + QStringLiteral(".boxi");
}

// Reads just the first 20 bytes: magic at 0, version at 8, the covered number at 12. The checksum
// is not tested here; read() does that over the whole file.
std::optional<qint64> BoxSidecar::readCovered(const QString &path)
{
    using namespace box_sidecar;
    const OwnFiles::Opened opened = OwnFiles::open(path, O_RDONLY);
    if (opened.fd < 0)
        return std::nullopt;
    char head[sizeof magic + 12];
    qsizetype got = 0;
    while (got < qsizetype(sizeof head)) {
        // pread may return fewer bytes than asked for, so the loop goes on from `got`; an
        // interrupted call is tried again, and end of file (0) or another error ends it.
        const ssize_t n = ::pread(opened.fd, head + got, sizeof head - size_t(got), off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(opened.fd);
    if (got < qsizetype(sizeof head) || std::memcmp(head, magic, sizeof magic) != 0
        || BoxFormat::readUint32(head + sizeof magic) != version)
        return std::nullopt;
    return qint64(BoxFormat::readUint64(head + sizeof magic + 4));
}

std::optional<BoxSidecar::Contents> BoxSidecar::read(const QString &path)
{
    using namespace box_sidecar;
    // Read only from a file of the folder's own (never through a link).
    const OwnFiles::Opened opened = OwnFiles::open(path, O_RDONLY);
    if (opened.fd < 0)
        return std::nullopt;
    QFile file;
    // Once open succeeds the QFile closes the descriptor; when it fails, the descriptor is still
    // ours to close.
    if (!file.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    const auto body = BoxFormat::checkedBody(bytes, QByteArrayView(magic, sizeof magic));
    if (!body)
        return std::nullopt;
    Cursor in(body->data(), body->size());
    if (in.take<quint32>() != version)
        return std::nullopt;
    Contents contents;
    contents.covered = qint64(in.take<quint64>());
    contents.entries = qint64(in.take<quint64>());
    contents.digest = in.take<quint64>();
    const quint32 count = in.take<quint32>();
    for (quint32 i = 0; i < count && !in.failed(); ++i) {
        TextIndex index;
        index.field = in.take<quint8>();
        const quint32 pairs = in.take<quint32>();
        // The skip comes before the resize, so a pair count larger than the file can hold is
        // refused before memory is asked for. The product is taken in 64 bits, as a u32 count
        // times 12 can pass 32 bits.
        const char *at = in.skip(qint64(pairs) * 12);
        if (!at)
            return std::nullopt;
        index.sorted.resize(pairs);
        for (auto &[hash, key] : index.sorted) {
            hash = BoxFormat::readUint64(at);
            key = BoxFormat::readUint32(at + 8);
            at += 12;
        }
        contents.indexes.push_back(std::move(index));
    }
    // A take() that fails inside the loop gives zero pairs, and skipping 0 bytes still succeeds,
    // so the failure is caught here. Bytes left over are refused too.
    if (in.failed() || in.left() != 0)
        return std::nullopt;
    return contents;
}

bool BoxSidecar::write(const QString &path, const Contents &contents, QString *error)
{
    using namespace box_sidecar;
    // Capacity only: the fixed fields and the checksum take 36 bytes after the magic, within the
    // 40 counted. An index adds 5 bytes (u8 field, u32 count) and 12 per pair, so 3 pairs make 41.
    qsizetype size = sizeof magic + 40;
    for (const TextIndex &index : contents.indexes)
        size += 5 + qsizetype(index.sorted.size()) * 12;
    QByteArray out;
    out.reserve(size);
    out.append(magic, sizeof magic);
    BoxFormat::putField<quint32>(out, version);
    BoxFormat::putField<quint64>(out, quint64(contents.covered));
    BoxFormat::putField<quint64>(out, quint64(contents.entries));
    BoxFormat::putField<quint64>(out, contents.digest);
    BoxFormat::putField<quint32>(out, quint32(contents.indexes.size()));
    for (const TextIndex &index : contents.indexes) {
        // The field index is stored in one byte, so it must lie within 0 to 255 to come back
        // unchanged.
        BoxFormat::putField<quint8>(out, quint8(index.field));
        BoxFormat::putField<quint32>(out, quint32(index.sorted.size()));
        for (const auto &[hash, key] : index.sorted) {
            BoxFormat::putField<quint64>(out, hash);
            BoxFormat::putField<quint32>(out, key);
        }
    }
    // Covers everything from the magic to the last pair, and must stay the last thing appended.
    BoxFormat::putField<quint32>(out, BoxFormat::checksum(out.constData(), out.size()));

    return placeBeside(path, out, error, reached);
}

// Until the rename, `path` itself is not touched, so a failure leaves the file there as it was.
// `reached` may be empty; it is told 0 after the first half, 1 once the temporary file is written
// and closed, and 2 after the rename.
bool BoxSidecar::placeBeside(const QString &path, const QByteArray &out, QString *error,
                             const std::function<void(int)> &reached)
{
    const QString temporary = path + QStringLiteral(".tmp");
    const QByteArray temporaryName = QFile::encodeName(temporary);
    // Takes its reason from errno, so each caller must have the right value there when calling.
    auto failed = [&](const char *what) {
        if (error)
            *error = QStringLiteral("%1 %2: %3")
                         .arg(QLatin1String(what), temporary, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    // Made anew, never opened through what stands there (a link goes).
    if (FileIo::remove(temporaryName.constData()) != 0 && errno != ENOENT)
        return failed("Cannot remove");
    // O_EXCL makes this fail if something has taken the name again since the removal.
    const OwnFiles::Opened opened = OwnFiles::open(temporary, O_WRONLY | O_CREAT | O_EXCL);
    errno = opened.error;
    const int fd = opened.fd;
    if (fd < 0)
        return failed("Cannot create");
    // Split so that stage 0 falls on a half-written file: 45 bytes go as 22 at offset 0, then 23
    // at offset 22.
    const qsizetype half = out.size() / 2;
    bool written = FileIo::writeAll(fd, out.constData(), half, 0);
    if (written) {
        if (reached)
            reached(0);
        written = FileIo::writeAll(fd, out.constData() + half, out.size() - half, half);
    }
    // Kept because close() and the removal below may overwrite errno before failed() reads it.
    const int writeErrno = errno;
    ::close(fd);
    if (!written) {
        FileIo::remove(temporaryName.constData());
        errno = writeErrno;
        return failed("Cannot write");
    }
    if (reached)
        reached(1);
    if (FileIo::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
        const int renameErrno = errno;
        FileIo::remove(temporaryName.constData());
        errno = renameErrno;
        return failed("Cannot put in place");
    }
    if (reached)
        reached(2);
    return true;
}

// An empty function switches the reports off again.
void BoxTesting::setSidecarHook(std::function<void(int stage)> hook)
{
    box_sidecar::hook() = std::move(hook);
}
