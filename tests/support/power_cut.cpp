/*
 * Turns the file operations heard through FileIo into an ordered event list, then works out from
 * it what the disk could hold after a power cut. The observer methods translate paths and fds into
 * small inode numbers and append events. A query replays the events before an instant into a
 * Model, which splits durable changes from pending ones. addStates then picks sets of surviving
 * changes, and build turns each pick into names and bytes. Observers and queries share m_mutex,
 * which the public methods take and the private helpers expect to be held already. An event's
 * index in m_events is its identity throughout, in the model as in the messages.
 */
#include "support/power_cut.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace power_cut {

constexpr qint64 sectorSize = 512;

// The folder of a path relative to the recorded directory ("" for the directory itself).
QString parentOf(const QString &path)
{
    // The result must be spelled the way directoryFlushed records a folder, since replay matches
    // the two by equality: "a/b.db" gives "a", and "b.db" gives the empty path that stands for the
    // root.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QStringLiteral("") : path.left(slash);
}

// Behaves as pwrite does past the end of a file: the gap reads as zeros. With 3 bytes of content,
// 2 bytes written at 5 grow it to 7, bytes 3 to 6 are zeroed, then 5 and 6 take the data.
void writeInto(QByteArray &content, qint64 at, const char *data, qint64 size)
{
    if (content.size() < at + size) {
        const qsizetype old = content.size();
        content.resize(at + size);
        std::memset(content.data() + old, 0, size_t(at + size - old));
    }
    std::memcpy(content.data() + at, data, size_t(size));
}

// Acts as ftruncate, which can also lengthen a file. QByteArray::resize leaves added bytes
// uninitialised, so they are zeroed here; otherwise equal states could compare as different.
void cutTo(QByteArray &content, qint64 size)
{
    const qsizetype old = content.size();
    content.resize(size);
    if (size > old)
        std::memset(content.data() + old, 0, size_t(size - old));
}

QString shown(const QString &directory)
{
    return directory.isEmpty() ? QStringLiteral(".") : directory;
}

} // namespace power_cut

using namespace power_cut;

// The disk at one instant, as replay leaves it: what certainly survives, and what a cut may keep
// or lose. It holds event indexes rather than copies of the events, so it is only of use together
// with m_events.
struct PowerCutRecorder::Model {
    struct File {
        std::vector<qsizetype> changes; // its writes and cuts, by event
        // A flush covers everything written to the file before it, so a count is enough: changes
        // below this position are durable, the rest pending.
        size_t durable = 0;             // how many of them a flush made durable
    };
    // One change of a name: a create, a rename or a remove. It becomes durable when `waiting` is
    // empty.
    struct Entry {
        qsizetype event;
        bool durable = false;
        std::vector<QString> waiting; // directories still to be flushed
    };
    std::vector<File> files; // by inode
    std::vector<Entry> entries;
    std::vector<QByteArray> durable; // by inode
    std::vector<qsizetype> pending;  // content changes not flushed, in their order
    int pendingEntries = 0;
};

// One choice of which pending content changes survive. `tornEvent` is an event index, not a
// position in `pending`, and -1 matches no event; `tornBytes` counts from the start of that write.
struct PowerCutRecorder::Selection {
    std::vector<char> kept; // by position in Model::pending
    qsizetype tornEvent = -1;
    qint64 tornBytes = 0;
    QString describe;
};

// The root is kept in canonical form because relative() and directoryFlushed compare it with
// canonical paths. The directory has to exist by now, as canonicalFilePath answers an empty string
// for a missing one.
PowerCutRecorder::PowerCutRecorder(const QString &directory)
    : m_root(QFileInfo(directory).canonicalFilePath())
{
    QDirIterator it(m_root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info;
        // lstat does not follow links, so symbolic links are left out, and so are the fifos and
        // sockets that QDir::System lists; opening a fifo could block.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString name = path.mid(m_root.size() + 1);
        // An inode number is an index into both m_initialContent and m_names, so the two must
        // always grow together.
        m_initial[name] = int(m_initialContent.size());
        m_initialContent.push_back(file.readAll());
        m_names.push_back(name);
    }
    // The two maps part from here: m_initial stays the starting point of each replay, while m_live
    // follows every recorded change of name. The observer is installed only after the snapshot is
    // complete.
    m_live = m_initial;
    FileIo::setObserver(this);
    m_watching = true;
}

PowerCutRecorder::~PowerCutRecorder()
{
    stop();
}

void PowerCutRecorder::stop()
{
    std::lock_guard lock(m_mutex);
    if (!m_watching)
        return;
    // Another recorder installed since keeps its place.
    FileIo::Observer *self = this;
    FileIo::observerSlot().compare_exchange_strong(self, nullptr);
    m_watching = false;
}

qsizetype PowerCutRecorder::count() const
{
    std::lock_guard lock(m_mutex);
    return qsizetype(m_events.size());
}

QString PowerCutRecorder::relative(const char *path) const
{
    const QFileInfo info(QFile::decodeName(path));
    // The file itself may not exist yet (or any more): its folder does.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty() || info.fileName().isEmpty())
        return {};
    const QString full = folder + u'/' + info.fileName();
    // The slash keeps a sibling out: with the root "/tmp/store", the path "/tmp/store2/a" must not
    // count as inside.
    if (!full.startsWith(m_root + u'/'))
        return {};
    return full.mid(m_root.size() + 1);
}

// Takes in a file that no recorded event created. Its name goes into m_initial and no Create is
// recorded, so replays of earlier instants show it too, with the bytes read here.
int PowerCutRecorder::adopt(const QString &path)
{
    QFile file(m_root + u'/' + path);
    (void)file.open(QIODevice::ReadOnly);
    const int inode = int(m_initialContent.size());
    m_initialContent.push_back(file.readAll());
    m_names.push_back(path);
    m_initial[path] = inode;
    m_live[path] = inode;
    return inode;
}

// Finds the inode an fd writes to. The answer is remembered, -1 included, so the link is read once
// per fd, and a later rename of the file does not change where its writes go.
int PowerCutRecorder::inodeOf(int fd)
{
    const auto known = m_fds.find(fd);
    if (known != m_fds.end())
        return known->second;
    // Opened before the recorder: the path the system knows it by.
    int inode = -1;
    char target[PATH_MAX];
    // readlink does not end the text with a zero; the byte held back leaves room for it.
    const ssize_t n = ::readlink(("/proc/self/fd/" + QByteArray::number(fd)).constData(), target, sizeof target - 1);
    if (n > 0) {
        target[n] = 0;
        const QString path = relative(target);
        // Linux adds " (deleted)" to the link of an unlinked file. Such a file has no name to
        // adopt, so its fd counts as outside.
        if (!path.isNull() && !path.endsWith(QStringLiteral(" (deleted)"))) {
            const auto named = m_live.find(path);
            inode = named != m_live.end() ? named->second : adopt(path);
        }
    }
    m_fds[fd] = inode;
    return inode;
}

// Sets the fd's inode on every path through, replacing what an earlier file with the same fd
// number left behind.
void PowerCutRecorder::opened(int fd, const char *path)
{
    std::lock_guard lock(m_mutex);
    const QString name = relative(path);
    if (name.isNull()) {
        m_fds[fd] = -1;
        return;
    }
    const auto named = m_live.find(name);
    if (named != m_live.end()) {
        m_fds[fd] = named->second;
        record(Op::Open, named->second, name);
        return;
    }
    // An open that makes a file leaves it empty, so bytes under a name not yet known mean the file
    // was there before.
    struct stat info;
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        // Made outside FileIo: as it is now.
        m_fds[fd] = adopt(name);
        record(Op::Open, m_fds[fd], name);
        return;
    }
    // The name goes into m_live but not m_initial: in a replay the file exists only if its Create
    // event is applied.
    const int inode = int(m_initialContent.size());
    m_initialContent.emplace_back();
    m_names.push_back(name);
    m_live[name] = inode;
    m_fds[fd] = inode;
    record(Op::Create, inode, name);
}

// The bytes are copied, since the caller may reuse its buffer long before a replay needs them. The
// event carries the file's present name, which is what after() searches.
void PowerCutRecorder::wrote(int fd, const char *data, qsizetype size, qint64 offset)
{
    std::lock_guard lock(m_mutex);
    const int inode = inodeOf(fd);
    if (inode >= 0)
        record(Op::Write, inode, m_names[inode], {}, offset, QByteArray(data, size));
}

void PowerCutRecorder::flushed(int fd)
{
    std::lock_guard lock(m_mutex);
    const int inode = inodeOf(fd);
    if (inode >= 0)
        record(Op::Flush, inode, m_names[inode]);
}

void PowerCutRecorder::truncated(int fd, qint64 size)
{
    std::lock_guard lock(m_mutex);
    const int inode = inodeOf(fd);
    if (inode >= 0)
        record(Op::Truncate, inode, m_names[inode], {}, size);
}

void PowerCutRecorder::renamed(const char *from, const char *to)
{
    std::lock_guard lock(m_mutex);
    const QString source = relative(from);
    const QString target = relative(to);
    const auto named = source.isNull() ? m_live.end() : m_live.find(source);
    // Heard before the call: a source that is not there is a rename that fails.
    if (named == m_live.end() || source == target)
        return;
    // Read before the erase, which invalidates the iterator.
    const int inode = named->second;
    m_live.erase(named);
    if (target.isNull()) {
        // Moved out of the directory: gone from it.
        record(Op::Remove, inode, source);
        return;
    }
    // A file that already had the target name loses it here but keeps its inode number and events,
    // so fds still open on it go on recording against the old file.
    m_live[target] = inode;
    m_names[inode] = target;
    record(Op::Rename, inode, source, target);
}

void PowerCutRecorder::removed(const char *path)
{
    std::lock_guard lock(m_mutex);
    const QString name = relative(path);
    const auto named = name.isNull() ? m_live.end() : m_live.find(name);
    if (named == m_live.end())
        return;
    const int inode = named->second;
    m_live.erase(named);
    record(Op::Remove, inode, name);
}

void PowerCutRecorder::directoryFlushed(const char *path)
{
    std::lock_guard lock(m_mutex);
    // Here the folder itself is resolved, where relative() resolves only the parent. A folder
    // outside the root, or one that no longer exists, matches neither branch and is ignored.
    const QString folder = QFileInfo(QFile::decodeName(path)).canonicalFilePath();
    if (folder == m_root)
        record(Op::DirectoryFlush, -1, QStringLiteral(""));
    else if (folder.startsWith(m_root + u'/'))
        record(Op::DirectoryFlush, -1, folder.mid(m_root.size() + 1));
}

// Events are only ever appended, so the indexes already handed out stay valid.
void PowerCutRecorder::record(Op kind, int inode, const QString &path, const QString &to, qint64 at, const QByteArray &data)
{
    m_events.push_back({kind, inode, path, to, at, data});
}

qsizetype PowerCutRecorder::after(Op kind, const QString &suffix, int nth) const
{
    std::lock_guard lock(m_mutex);
    int seen = 0;
    for (size_t i = 0; i < m_events.size(); ++i) {
        const Event &event = m_events[i];
        const QString &path = event.kind == Op::Rename ? event.to : event.path;
        // The count goes up only when kind and suffix both match. A match at index 4 answers 5, so
        // that the instant includes the operation itself.
        if (event.kind == kind && path.endsWith(suffix) && ++seen == nth)
            return qsizetype(i) + 1;
    }
    return -1;
}

// Takes no lock: describeOps already holds m_mutex, and a std::mutex cannot be locked twice by one
// thread.
QString PowerCutRecorder::describeOp(qsizetype index) const
{
    const Event &e = m_events[size_t(index)];
    const QString file = QStringLiteral("%1 [file %2]").arg(e.path).arg(e.inode);
    QString text;
    switch (e.kind) {
    case Op::Open:
        text = QStringLiteral("open ") + file;
        break;
    case Op::Create:
        text = QStringLiteral("create ") + file;
        break;
    case Op::Write:
        text = QStringLiteral("write %1 at %2, %3 bytes").arg(file).arg(e.at).arg(e.data.size());
        break;
    case Op::Truncate:
        text = QStringLiteral("cut %1 to %2 bytes").arg(file).arg(e.at);
        break;
    case Op::Flush:
        text = QStringLiteral("flush ") + file;
        break;
    case Op::Rename:
        text = QStringLiteral("rename %1 -> %2 [file %3]").arg(e.path, e.to).arg(e.inode);
        break;
    case Op::Remove:
        text = QStringLiteral("remove ") + file;
        break;
    case Op::DirectoryFlush:
        text = QStringLiteral("flush directory ") + shown(e.path);
        break;
    }
    return QStringLiteral("#%1 %2").arg(index).arg(text);
}

QString PowerCutRecorder::describeOps(qsizetype from, qsizetype to) const
{
    std::lock_guard lock(m_mutex);
    const qsizetype end = to < 0 ? qsizetype(m_events.size()) : std::min(to, qsizetype(m_events.size()));
    QStringList lines;
    for (qsizetype i = std::max<qsizetype>(from, 0); i < end; ++i)
        lines.append(describeOp(i));
    return lines.join(u'\n');
}

// Walks the events once to sort out what was flushed, then builds each file's durable bytes.
// `instant` must lie within 0 to the number of events; the callers clamp it.
PowerCutRecorder::Model PowerCutRecorder::replay(qsizetype instant) const
{
    Model model;
    model.files.resize(m_initialContent.size());
    for (qsizetype i = 0; i < instant; ++i) {
        const Event &e = m_events[size_t(i)];
        switch (e.kind) {
        case Op::Open:
            break;
        case Op::Create:
        case Op::Remove:
            model.entries.push_back({i, false, {parentOf(e.path)}});
            break;
        case Op::Rename: {
            // A move between folders changes two directories and waits on both; within one folder
            // it waits once.
            std::vector<QString> waiting{parentOf(e.path)};
            if (parentOf(e.to) != waiting.front())
                waiting.push_back(parentOf(e.to));
            model.entries.push_back({i, false, waiting});
            break;
        }
        case Op::Write:
        case Op::Truncate:
            model.files[size_t(e.inode)].changes.push_back(i);
            break;
        case Op::Flush:
            // With changes {2, 5} a flush sets this to 2. A write at event 9 then makes the list
            // {2, 5, 9}, and only 9 is pending.
            model.files[size_t(e.inode)].durable = model.files[size_t(e.inode)].changes.size();
            break;
        case Op::DirectoryFlush:
            // Only entries recorded before this flush are in the list, so later ones start out
            // pending. A rename from "a" to "b" is still pending after a flush of "a" alone.
            for (Model::Entry &entry : model.entries) {
                std::erase(entry.waiting, e.path);
                entry.durable = entry.waiting.empty();
            }
            break;
        }
    }
    for (size_t inode = 0; inode < model.files.size(); ++inode) {
        const Model::File &file = model.files[inode];
        QByteArray content = m_initialContent[inode];
        for (size_t c = 0; c < file.changes.size(); ++c) {
            const Event &e = m_events[size_t(file.changes[c])];
            if (c >= file.durable)
                model.pending.push_back(file.changes[c]);
            else if (e.kind == Op::Write)
                writeInto(content, e.at, e.data.constData(), e.data.size());
            else
                cutTo(content, e.at);
        }
        model.durable.push_back(content);
    }
    // They were gathered file by file; sorting restores the order of events across files, which
    // the messages and the backward search for torn writes follow.
    std::sort(model.pending.begin(), model.pending.end());
    model.pendingEntries = int(std::count_if(model.entries.begin(), model.entries.end(),
                                             [](const Model::Entry &entry) { return !entry.durable; }));
    return model;
}

// Works out the names first, then the bytes behind each. A file left without a name does not
// appear in the state, whatever was written to it.
PowerCutRecorder::State PowerCutRecorder::build(const Model &model, const Selection &selection, int prefix) const
{
    // The names: the durable entry changes and the first `prefix` pending ones, in their order.
    std::map<QString, int> names = m_initial;
    int pendingSeen = 0;
    qsizetype lastEntry = -1;
    for (const Model::Entry &entry : model.entries) {
        // Only pending entries use up the prefix. For pending, durable, pending with a prefix of
        // 1, the first two are applied and the last is dropped.
        if (!entry.durable && pendingSeen++ >= prefix)
            continue;
        if (!entry.durable)
            lastEntry = entry.event;
        const Event &e = m_events[size_t(entry.event)];
        if (e.kind == Op::Create) {
            names[e.path] = e.inode;
        } else if (e.kind == Op::Remove) {
            // A rename whose source is absent, because the create before it was dropped, changes
            // nothing. Otherwise the target name passes to the moved inode, replacing the one it
            // led to.
            names.erase(e.path);
        } else if (const auto source = names.find(e.path); source != names.end()) {
            const int inode = source->second;
            names.erase(source);
            names[e.to] = inode;
        }
    }
    State state;
    for (const auto &[name, inode] : names) {
        QByteArray content = model.durable[size_t(inode)];
        for (size_t p = 0; p < model.pending.size(); ++p) {
            const Event &e = m_events[size_t(model.pending[p])];
            // `kept` runs parallel to `pending`, so both are indexed by the same position.
            if (e.inode != inode || !selection.kept[p])
                continue;
            if (e.kind == Op::Truncate)
                cutTo(content, e.at);
            else if (model.pending[p] == selection.tornEvent)
                writeInto(content, e.at, e.data.constData(), selection.tornBytes);
            else
                writeInto(content, e.at, e.data.constData(), e.data.size());
        }
        state.files[name] = content;
    }
    state.describe = selection.describe;
    if (model.pendingEntries > 0) {
        state.describe += QStringLiteral("; directory changes kept: %1 of %2").arg(prefix).arg(model.pendingEntries);
        if (prefix > 0 && prefix < model.pendingEntries)
            state.describe += QStringLiteral(" (through #%1)").arg(lastEntry);
    }
    return state;
}

// Lists the selections of one kind, then builds each with every prefix of the pending entries.
// `seen` compares names and bytes only, so of identical states the first keeps its description.
void PowerCutRecorder::addStates(const Model &model, Survivors which, int randomCount, quint32 seed,
                                 std::vector<State> &out, std::set<std::map<QString, QByteArray>> &seen) const
{
    const size_t n = model.pending.size();
    std::vector<Selection> selections;
    const auto ops = [&](const std::vector<char> &kept) {
        QStringList numbers;
        for (size_t p = 0; p < n; ++p)
            if (kept[p])
                numbers.append(QStringLiteral("#%1").arg(model.pending[p]));
        return numbers.isEmpty() ? QStringLiteral("none") : numbers.join(u' ');
    };
    switch (which) {
    // Gives one selection even with nothing pending, as All does, so the entry prefixes are still
    // covered; the kinds that work change by change give none then.
    case Survivors::FlushedOnly:
        selections.push_back({std::vector<char>(n, 0), -1, 0, QStringLiteral("no unflushed change kept")});
        break;
    case Survivors::All:
        selections.push_back({std::vector<char>(n, 1), -1, 0, QStringLiteral("every unflushed change kept")});
        break;
    case Survivors::EachOneAlone:
    case Survivors::AllButEachOne: {
        // Used both as a flag and as the value stored in `kept`. For three changes and p = 1 the
        // result is {0, 1, 0} when alone, {1, 0, 1} otherwise.
        const char alone = which == Survivors::EachOneAlone;
        const QString text = alone ? QStringLiteral("only #%1 of the unflushed changes kept")
                                   : QStringLiteral("every unflushed change kept but #%1");
        for (size_t p = 0; p < n; ++p) {
            Selection one{std::vector<char>(n, char(!alone)), -1, 0, text.arg(model.pending[p])};
            one.kept[p] = alone;
            selections.push_back(one);
        }
        break;
    }
    case Survivors::Random: {
        // The standard fixes the sequence mt19937 gives for a seed, so a subset named in a failure
        // can be drawn again.
        std::mt19937 draw(seed);
        for (int r = 0; r < randomCount; ++r) {
            Selection some{std::vector<char>(n, 0), -1, 0, {}};
            for (size_t p = 0; p < n; ++p)
                some.kept[p] = char(draw() & 1);
            some.describe = QStringLiteral("random subset %1 of seed %2 kept: %3").arg(r).arg(seed).arg(ops(some.kept));
            selections.push_back(some);
        }
        break;
    }
    case Survivors::Torn: {
        // Going backwards, the first write met for an inode is its last pending one; `done` turns
        // away the earlier ones. Each selection tears a single file's write and keeps the others
        // whole.
        std::set<int> done;
        for (size_t p = n; p-- > 0;) {
            const Event &e = m_events[size_t(model.pending[p])];
            if (e.kind != Op::Write || !done.insert(e.inode).second)
                continue;
            std::vector<qint64> cuts;
            // Boundaries are counted from the start of the file, not of the write. 1500 bytes at
            // offset 1000 end at 2500, so the cuts are 1024, 1536 and 2048, keeping 24, 536 and
            // 1048 bytes. A write that crosses no boundary gives none.
            for (qint64 at = (e.at / sectorSize + 1) * sectorSize; at < e.at + e.data.size(); at += sectorSize)
                cuts.push_back(at);
            if (cuts.size() > size_t(maxTornCuts)) {
                std::vector<qint64> spread;
                // Picks evenly and keeps the first and last cut: of 100 cuts, with maxTornCuts at
                // 16, positions 0, 6, 13 and so on up to 99. There are more cuts than picks, so
                // none repeats.
                for (int c = 0; c < maxTornCuts; ++c)
                    spread.push_back(cuts[size_t(c) * (cuts.size() - 1) / (maxTornCuts - 1)]);
                cuts = spread;
            }
            for (const qint64 at : cuts)
                selections.push_back({std::vector<char>(n, 1), model.pending[p], at - e.at,
                                      QStringLiteral("every unflushed change kept, #%1 torn at offset %2")
                                          .arg(model.pending[p])
                                          .arg(at)});
        }
        break;
    }
    }
    // The upper bound is included: 2 pending entries give prefixes 0, 1 and 2, so 3 selections
    // make up to 9 states.
    for (const Selection &selection : selections)
        for (int prefix = 0; prefix <= model.pendingEntries; ++prefix) {
            State state = build(model, selection, prefix);
            if (seen.insert(state.files).second)
                out.push_back(std::move(state));
        }
}

std::vector<PowerCutRecorder::State> PowerCutRecorder::statesAt(qsizetype instant, Survivors which, int randomCount,
                                                                quint32 seed) const
{
    std::lock_guard lock(m_mutex);
    // The clamp keeps replay within m_events. It also turns the -1 of after() into 0, the disk as
    // first found, so a caller should check for -1 beforehand.
    const Model model = replay(std::clamp<qsizetype>(instant, 0, qsizetype(m_events.size())));
    std::vector<State> out;
    std::set<std::map<QString, QByteArray>> seen;
    addStates(model, which, randomCount, seed, out, seen);
    return out;
}

std::vector<PowerCutRecorder::State> PowerCutRecorder::allStatesAt(qsizetype instant) const
{
    std::lock_guard lock(m_mutex);
    const Model model = replay(std::clamp<qsizetype>(instant, 0, qsizetype(m_events.size())));
    std::vector<State> out;
    // One set serves all the kinds, so a state reached by several is listed once, under the first
    // kind that gave it.
    std::set<std::map<QString, QByteArray>> seen;
    for (const Survivors which : {Survivors::FlushedOnly, Survivors::All, Survivors::EachOneAlone,
                                  Survivors::AllButEachOne, Survivors::Random, Survivors::Torn})
        addStates(model, which, 8, 1, out, seen);
    return out;
}

bool PowerCutRecorder::writeState(const State &state, const QString &directory, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QDir dir(directory);
    if (!dir.mkpath(QStringLiteral(".")))
        return fail(QStringLiteral("cannot make %1").arg(directory));
    for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // A link to a folder is removed as a link; emptying it as a directory would reach files
        // outside this one.
        const bool gone = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                              : QFile::remove(entry.filePath());
        if (!gone)
            return fail(QStringLiteral("cannot remove %1").arg(entry.filePath()));
    }
    for (const auto &[name, bytes] : state.files) {
        const QString path = dir.filePath(name);
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return fail(QStringLiteral("cannot make the folder of %1").arg(path));
        // The directory was just emptied, so O_EXCL makes any file found under this name an error
        // instead of overwriting it. The later fchmod sets the mode whatever the umask.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return fail(QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        // Not through writeAll: a recorder watching would hear it.
        const bool written = FileIo::moveAll(::pwrite, fd, bytes.constData(), bytes.size(), 0) && ::fchmod(fd, 0600) == 0;
        ::close(fd);
        if (!written)
            return fail(QStringLiteral("cannot write %1").arg(path));
    }
    return true;
}
