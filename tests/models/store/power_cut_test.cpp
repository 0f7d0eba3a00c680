/*
 * Checks which files PowerCutRecorder says a power cut may leave, by comparing them with sets
 * worked out by hand. A test fills a temporary folder with put(), starts a recorder on it, then
 * writes through Disk, whose calls go to FileIo, or through a real RecordStore. The recorder
 * counts what it hears, and that count is the instant handed to statesAt() or allStatesAt().
 * contentsOf() narrows the returned states to the contents of one file, so a test compares sets,
 * and shown() prints them on a failure. The order matters: files put down before the recorder
 * starts are the durable starting point, and later writes stay uncertain until flushed.
 */
#include "store_fixture.h"

#include "models/store/file_io.h"
#include "support/power_cut.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace power_cut_test {

using Survivors = PowerCutRecorder::Survivors;
using Content = std::optional<QByteArray>; // nullopt: the file is absent
// Kept apart from an empty QByteArray: a created file whose writes were lost is empty, while one
// whose directory entry was lost is absent, and the table expects different sets for the two.
const Content absent = std::nullopt;

// The store's side of a script: every call through FileIo, as the store makes them.
class Disk
{
public:
    explicit Disk(const QString &directory)
        : m_directory(directory)
    {
    }
    ~Disk()
    {
        // Closing is not flushing: writes still pending here stay pending in the expected sets, so
        // a script must call flush() itself to make them durable.
        for (const int fd : m_fds)
            ::close(fd);
    }
    // The default flags create a missing file but do not cut an existing one, so "old" stays in
    // place until a write covers it. Disk owns the descriptor and closes it in its destructor; a
    // script must not close it.
    int open(const QString &name, int flags = O_RDWR | O_CREAT)
    {
        const int fd = FileIo::open(path(name).constData(), flags | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0) << name.toStdString();
        m_fds.push_back(fd);
        return fd;
    }
    // The offset is absolute, so successive writes on one descriptor do not follow on from each
    // other: a script gives each one its place.
    void write(int fd, const QByteArray &bytes, qint64 at) { EXPECT_TRUE(FileIo::writeAll(fd, bytes.constData(), bytes.size(), at)); }
    void flush(int fd) { EXPECT_EQ(FileIo::flushData(fd), 0); }
    void truncate(int fd, qint64 size) { EXPECT_EQ(FileIo::truncate(fd, size), 0); }
    void rename(const QString &from, const QString &to) { EXPECT_EQ(FileIo::rename(path(from).constData(), path(to).constData()), 0); }
    void remove(const QString &name) { EXPECT_EQ(FileIo::remove(path(name).constData()), 0); }
    // Flushes the entries of the Disk's own folder only. A file made in "sub" has its entry in
    // "sub", which this call does not reach; one row of the table rests on that.
    void flushDirectory() { EXPECT_EQ(FileIo::flushDirectory(QFile::encodeName(m_directory).constData()), 0); }

private:
    // Returns a temporary whose constData() is valid until the end of the calling expression. That
    // is enough for the calls above, but the pointer must not be stored.
    QByteArray path(const QString &name) const { return QFile::encodeName(QDir(m_directory).filePath(name)); }

    QString m_directory;
    std::vector<int> m_fds;
};

// Writes with QFile rather than FileIo, and is called before a recorder exists, so these bytes
// count as already on the disk. A failed ASSERT here leaves this function only, not the test that
// called it.
void put(const QString &directory, const std::map<QString, QByteArray> &files)
{
    for (const auto &[name, bytes] : files) {
        QFile file(QDir(directory).filePath(name));
        // Lets a name such as "sub/kept" bring its folder with it; Disk::open() makes no folders.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
}

// Many states may agree on one file and differ elsewhere; the set folds them together. A file
// missing from a state still counts, as absent, so a lost creation shows up in the result.
std::set<Content> contentsOf(const std::vector<PowerCutRecorder::State> &states, const QString &name)
{
    std::set<Content> out;
    for (const PowerCutRecorder::State &state : states) {
        const auto file = state.files.find(name);
        out.insert(file == state.files.end() ? absent : Content(file->second));
    }
    return out;
}

// Runs of one byte shortened, so that a torn sector reads at a glance.
std::string shown(const std::set<Content> &contents)
{
    std::string out;
    for (const Content &content : contents) {
        out += out.empty() ? "{" : ", ";
        if (!content) {
            out += "(absent)";
            continue;
        }
        out += '"';
        for (qsizetype i = 0; i < content->size();) {
            // Counts how far the same byte repeats from i. From eight on, the run is shortened:
            // 100 'o' then 412 'w' prints as [o x100][w x412], while "ab" stays as it is.
            qsizetype run = 1;
            while (i + run < content->size() && content->at(i + run) == content->at(i))
                ++run;
            const char c = content->at(i);
            // Bytes outside printable ASCII print as a backslash and their decimal value, so a
            // zero left by a cut reads \0. The uchar cast keeps bytes above 127 from printing as
            // negative numbers.
            const std::string one = c >= ' ' && c < 127 ? std::string(1, c) : "\\" + std::to_string(int(uchar(c)));
            out += run >= 8 ? "[" + one + " x" + std::to_string(run) + "]" : [&] {
                std::string s;
                for (qsizetype r = 0; r < run; ++r)
                    s += one;
                return s;
            }();
            i += run;
        }
        out += '"';
    }
    // The opening brace is added with the first element, so an empty string here means an empty
    // set.
    return out.empty() ? "{}" : out + "}";
}

// Builds the long runs of the torn-write row. There, 1000 bytes written at 100 cover 100 to 1099
// and cross the 512-byte boundaries at 512 and 1024. So 0, 412, 924 or all 1000 new bytes may be
// there, and the old tail is 2048 less the end reached: 1536, 1024 or 948.
QByteArray bytes(char c, qsizetype n)
{
    return QByteArray(n, c);
}

struct Case {
    const char *name;
    std::map<QString, QByteArray> before; // on the disk when the recorder starts
    std::function<void(Disk &)> script;
    QString file;
    // The set must match exactly: a state the recorder forgets fails the case just as an
    // impossible one does.
    std::set<Content> possible; // over every state a power cut at the end may leave
};

const std::vector<Case> &cases()
{
    static const std::vector<Case> table = {
        {"a write never flushed may be absent or present",
         {{"x", "old"}},
         [](Disk &d) { d.write(d.open("x"), "new", 0); },
         "x",
         {QByteArray("old"), QByteArray("new")}},
        {"a flushed write is always there",
         {{"x", "old"}},
         [](Disk &d) {
             const int fd = d.open("x");
             d.write(fd, "new", 0);
             d.flush(fd);
         },
         "x",
         {QByteArray("new")}},
        {"a write after the flush may be there without an earlier unflushed one",
         {{"x", "----"}},
         [](Disk &d) {
             // "A" is flushed and so fixed; "B" and "C" are each kept or lost on their own, which
             // gives 2 x 2 = 4 contents, including "A-C-" where the later write survives without
             // the earlier.
             const int fd = d.open("x");
             d.write(fd, "A", 0);
             d.flush(fd);
             d.write(fd, "B", 1);
             d.write(fd, "C", 2);
         },
         "x",
         {QByteArray("A---"), QByteArray("AB--"), QByteArray("A-C-"), QByteArray("ABC-")}},
        {"a flush of one file leaves another's writes pending",
         {{"x", "-"}, {"y", "-"}},
         [](Disk &d) {
             d.write(d.open("x"), "X", 0);
             d.flush(d.open("y"));
         },
         "x",
         {QByteArray("-"), QByteArray("X")}},
        {"a cut may happen or not, and a later write lands on what it left",
         {{"x", "abcdef"}},
         [](Disk &d) {
             // Two pending changes give four results: neither leaves "abcdef", the cut alone "ab",
             // the write alone "abcdZf", and both "ab", two zero bytes filling the gap, then "Z".
             // That last value needs its explicit length of 5, or the literal would end at its
             // first zero.
             const int fd = d.open("x");
             d.truncate(fd, 2);
             d.write(fd, "Z", 4);
         },
         "x",
         {QByteArray("abcdef"), QByteArray("ab"), QByteArray("abcdZf"), QByteArray("ab\0\0Z", 5)}},
        {"a flushed cut is always there",
         {{"x", "abcdef"}},
         [](Disk &d) {
             const int fd = d.open("x");
             d.truncate(fd, 2);
             d.flush(fd);
         },
         "x",
         {QByteArray("ab")}},
        {"a file created and not dir-flushed may be absent, even fsynced",
         {},
         [](Disk &d) {
             // Flushing the descriptor makes the bytes durable but not the name in the folder. The
             // file is therefore absent or complete, never empty.
             const int fd = d.open("n");
             d.write(fd, "data", 0);
             d.flush(fd);
         },
         "n",
         {absent, QByteArray("data")}},
        {"a created file is there once its directory is flushed, its writes may not be",
         {},
         [](Disk &d) {
             // The reverse of the row above: the entry is durable before the write, which is then
             // left pending, so the file is surely there but may be empty.
             const int fd = d.open("n");
             d.flushDirectory();
             d.write(fd, "data", 0);
         },
         "n",
         {QByteArray(), QByteArray("data")}},
        {"a flush of one directory leaves another's entries pending",
         {{"sub/kept", "k"}},
         [](Disk &d) {
             const int fd = d.open("sub/n");
             d.write(fd, "data", 0);
             d.flush(fd);
             d.flushDirectory();
         },
         "sub/n",
         {absent, QByteArray("data")}},
        {"a rename not dir-flushed may leave the old file",
         {{"a", "old"}},
         [](Disk &d) {
             // The bytes are flushed before the rename, so whichever file the name ends up on is
             // complete. Without that flush, "a" could also be found empty.
             const int fd = d.open("t");
             d.write(fd, "new", 0);
             d.flush(fd);
             d.rename("t", "a");
         },
         "a",
         {QByteArray("old"), QByteArray("new")}},
        {"a rename dir-flushed leaves only the new file",
         {{"a", "old"}},
         [](Disk &d) {
             const int fd = d.open("t");
             d.write(fd, "new", 0);
             d.flush(fd);
             d.rename("t", "a");
             d.flushDirectory();
         },
         "a",
         {QByteArray("new")}},
        {"the source of a dir-flushed rename is gone",
         {{"a", "old"}},
         [](Disk &d) {
             d.flush(d.open("t"));
             d.rename("t", "a");
             d.flushDirectory();
         },
         "t",
         {absent}},
        {"a write through an fd after its file was renamed lands in the renamed file",
         {},
         [](Disk &d) {
             // The descriptor follows the file, not its name: the "2" written after the rename
             // belongs to "final". Only "1" was flushed, so "final" holds "1" or "12".
             const int fd = d.open("t");
             d.write(fd, "1", 0);
             d.flush(fd);
             d.rename("t", "final");
             d.flushDirectory();
             d.write(fd, "2", 1);
         },
         "final",
         {QByteArray("1"), QByteArray("12")}},
        {"a removal not dir-flushed may not have happened",
         {{"x", "kept"}},
         [](Disk &d) { d.remove("x"); },
         "x",
         {absent, QByteArray("kept")}},
        {"a removal dir-flushed has happened",
         {{"x", "kept"}},
         [](Disk &d) {
             d.remove("x");
             d.flushDirectory();
         },
         "x",
         {absent}},
        {"a torn write stops at the sector boundaries it crosses",
         {{"x", bytes('o', 2048)}},
         [](Disk &d) { d.write(d.open("x"), bytes('w', 1000), 100); },
         "x",
         {bytes('o', 2048), bytes('o', 100) + bytes('w', 412) + bytes('o', 1536),
          bytes('o', 100) + bytes('w', 924) + bytes('o', 1024), bytes('o', 100) + bytes('w', 1000) + bytes('o', 948)}},
    };
    return table;
}

TEST(PowerCutTest, aPowerCutLeavesExactlyWhatPosixAllows)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // Must come before the recorder is made, since these files are the state every cut falls
        // back to.
        put(dir.path(), c.before);
        PowerCutRecorder recorder(dir.path());
        {
            Disk disk(dir.path());
            c.script(disk);
        }
        // Asks at the last instant, after the whole script, so what the script left unflushed is
        // still open to loss.
        const std::set<Content> seen = contentsOf(recorder.allStatesAt(recorder.count()), c.file);
        EXPECT_TRUE(seen == c.possible) << "seen " << shown(seen) << "\nexpected " << shown(c.possible) << "\n"
                                        << recorder.describeOps().toStdString();
    }
}

TEST(PowerCutTest, eachKindKeepsTheUnflushedWritesItNames)
{
    QTemporaryDir dir;
    put(dir.path(), {{"x", "---"}});
    PowerCutRecorder recorder(dir.path());
    Disk disk(dir.path());
    const int fd = disk.open("x");
    disk.write(fd, "A", 0);
    disk.write(fd, "B", 1);
    disk.write(fd, "C", 2);
    // Three writes are the fewest that tell the last two kinds apart: with only "A" and "B",
    // keeping one alone and dropping one would both give "A-" and "-B".
    const std::vector<std::pair<Survivors, std::set<Content>>> kinds = {
        {Survivors::FlushedOnly, {QByteArray("---")}},
        {Survivors::All, {QByteArray("ABC")}},
        {Survivors::EachOneAlone, {QByteArray("A--"), QByteArray("-B-"), QByteArray("--C")}},
        {Survivors::AllButEachOne, {QByteArray("-BC"), QByteArray("A-C"), QByteArray("AB-")}},
    };
    for (const auto &[which, expected] : kinds) {
        const std::set<Content> seen = contentsOf(recorder.statesAt(recorder.count(), which), "x");
        EXPECT_TRUE(seen == expected) << int(which) << ": seen " << shown(seen) << ", expected " << shown(expected);
    }
}

TEST(PowerCutTest, pendingDirectoryChangesSurviveInTheirOrder)
{
    QTemporaryDir dir;
    PowerCutRecorder recorder(dir.path());
    Disk disk(dir.path());
    disk.open("one");
    disk.open("two");
    disk.open("three");
    std::set<QStringList> names;
    for (const PowerCutRecorder::State &state : recorder.allStatesAt(recorder.count())) {
        QStringList present;
        for (const auto &[name, content] : state.files)
            present.append(name);
        names.insert(present);
    }
    // Creations survive as a prefix of the order they were made in: "two" without "one" would be a
    // failure. The last list reads one, three, two only because the names come out of a sorted
    // map.
    const std::set<QStringList> prefixes = {{}, {"one"}, {"one", "two"}, {"one", "three", "two"}};
    EXPECT_TRUE(names == prefixes) << recorder.describeOps().toStdString();
}

TEST(PowerCutTest, theDurableStateComesFirstAndEverythingLast)
{
    QTemporaryDir dir;
    put(dir.path(), {{"x", "old"}});
    PowerCutRecorder recorder(dir.path());
    Disk disk(dir.path());
    disk.write(disk.open("x"), "new", 0);
    disk.write(disk.open("n"), "made", 0);
    const qsizetype instant = recorder.count();
    const auto flushed = recorder.statesAt(instant, Survivors::FlushedOnly);
    ASSERT_FALSE(flushed.empty());
    // "n" is missing here because neither its entry nor its bytes were flushed; "x" keeps its
    // starting bytes.
    EXPECT_EQ(flushed.front().files, (std::map<QString, QByteArray>{{"x", "old"}}));
    const auto all = recorder.statesAt(instant, Survivors::All);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().files, (std::map<QString, QByteArray>{{"n", "made"}, {"x", "new"}}));
    // An earlier instant: nothing of what came after.
    const qsizetype afterFirstWrite = recorder.after(PowerCutRecorder::Op::Write, "x");
    // At instant 0 nothing has happened yet, so "n" would be absent whatever the recorder did, and
    // the next check would prove nothing.
    ASSERT_GT(afterFirstWrite, 0);
    EXPECT_EQ(contentsOf(recorder.allStatesAt(afterFirstWrite), "n"), std::set<Content>{absent});
    EXPECT_EQ(contentsOf(recorder.allStatesAt(0), "x"), std::set<Content>{QByteArray("old")});
}

TEST(PowerCutTest, randomSubsetsFollowTheirSeed)
{
    QTemporaryDir dir;
    put(dir.path(), {{"x", bytes('-', 24)}});
    PowerCutRecorder recorder(dir.path());
    Disk disk(dir.path());
    const int fd = disk.open("x");
    // Twenty-four separate one-byte writes leave 2^24, or 16,777,216, possible subsets, so two
    // seeds are very unlikely to draw the same eight.
    for (int i = 0; i < 24; ++i)
        disk.write(fd, "w", i);
    const auto contents = [&](quint32 seed) {
        std::vector<QByteArray> out;
        // at() needs "x" in each state, which holds because the file was there before the recorder
        // started. A vector, unlike a set, keeps the order and the repeats of the draws.
        for (const PowerCutRecorder::State &state : recorder.statesAt(recorder.count(), Survivors::Random, 8, seed))
            out.push_back(state.files.at("x"));
        return out;
    };
    EXPECT_EQ(contents(7), contents(7));
    EXPECT_NE(contents(7), contents(8));
    EXPECT_EQ(contents(7).size(), 8u);
}

TEST(PowerCutTest, anFdOpenedBeforeTheRecorderIsFoundByItsPath)
{
    QTemporaryDir dir;
    put(dir.path(), {{"x", "old"}});
    // Opened with the plain system call and before the recorder exists, so the recorder has heard
    // no open for this descriptor and must still tie its writes to "x".
    const int fd = ::open(QFile::encodeName(dir.filePath("x")).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    PowerCutRecorder recorder(dir.path());
    EXPECT_TRUE(FileIo::writeAll(fd, "new", 3, 0));
    EXPECT_EQ(FileIo::flushData(fd), 0);
    ::close(fd);
    // "new" alone is expected: were the flush not matched to the same file as the write, "old"
    // would remain possible.
    EXPECT_EQ(contentsOf(recorder.allStatesAt(recorder.count()), "x"), std::set<Content>{QByteArray("new")});
}

TEST(PowerCutTest, filesOutsideTheDirectoryAreNotRecorded)
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    // The folder is given by a roundabout path, while the Disk below uses another spelling. The
    // names must still come out relative to the real folder, as "sub/z".
    PowerCutRecorder recorder(dir.path() + "/sub/..");
    Disk outside(elsewhere.path());
    outside.write(outside.open("y"), "y", 0);
    EXPECT_EQ(recorder.count(), 0);
    Disk inside(dir.path() + "/sub");
    inside.write(inside.open("z"), "z", 0);
    const auto all = recorder.statesAt(recorder.count(), Survivors::All);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().files, (std::map<QString, QByteArray>{{"sub/z", "z"}}));
}

TEST(PowerCutTest, aStateIsWrittenIntoAnEmptiedDirectory)
{
    QTemporaryDir dir;
    put(dir.path(), {{"stale", "s"}});
    const PowerCutRecorder::State state{{{"a", "1"}, {"sub/b", "2"}}, {}};
    QString error;
    ASSERT_TRUE(PowerCutRecorder::writeState(state, dir.path(), &error)) << error.toStdString();
    // Old files must go, since the store's power cut test writes one state after another into a
    // single folder, and a leftover would pass for part of the next state.
    EXPECT_FALSE(QFile::exists(dir.filePath("stale")));
    QFile b(dir.filePath("sub/b"));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(b.readAll(), "2");
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath("a")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(PowerCutTest, theRecorderHearsTheStoresOwnCalls)
{
    QTemporaryDir dir;
    PowerCutRecorder recorder(dir.path());
    // The instant after the write: the box's bytes are not flushed yet.
    qsizetype written = 0;
    {
        RecordStore store;
        ASSERT_TRUE(store.init(dir.path()).ok());
        ASSERT_TRUE(store.registerAdapter<storetest::AckAdapter>().ok());
        auto box = store.openBox<storetest::Ack>(QStringLiteral("acks"));
        ASSERT_TRUE(box.ok()) << box.errorString().toStdString();
        ASSERT_TRUE(box.value().add(storetest::ack("a")).ok());
        // Read while the store is still open, so that whatever its destructor writes or flushes
        // falls after this instant.
        written = recorder.count();
    }
    recorder.stop();
    ASSERT_GT(written, 0);
    const auto files = [](const std::vector<PowerCutRecorder::State> &states) {
        std::set<std::map<QString, QByteArray>> out;
        for (const PowerCutRecorder::State &state : states)
            out.insert(state.files);
        return out;
    };
    // The sets can differ only if the recorder heard changes that were still pending at that
    // instant; had it heard none of the store's calls, both kinds would give the same files.
    EXPECT_NE(files(recorder.statesAt(written, Survivors::FlushedOnly)),
              files(recorder.statesAt(written, Survivors::All)))
        << recorder.describeOps().toStdString();
}

} // namespace power_cut_test
