#include "models/kept_box_file.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

// A kept file is taken only as it was written: its payload and mark as
// they were, and nothing when any one of its bytes differs, wherever it is
// in the file (a large file is checked in pieces at once).
TEST(KeptBoxFileTest, aFileIsTakenAsWrittenAndAnyByteChangedRefusesIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("box.box.kept"));
    const QByteArray tag("a reading 1");
    for (const qsizetype size :
         {qsizetype(0), qsizetype(37), qsizetype(20 * 1024 * 1024 + 3), qsizetype(41 * 1024 * 1024 + 1)}) {
        SCOPED_TRACE(size);
        KeptBoxFile::Contents contents;
        contents.mark = KeptBoxFile::Mark{qint64(size) * 3 + 1, quint32(size) ^ 0xa5a5a5a5u};
        contents.payload.resize(size);
        for (qsizetype i = 0; i < size; ++i)
            contents.payload[i] = char((i * 131 + i / 977) & 0xff);
        ASSERT_TRUE(KeptBoxFile::write(path, tag, contents, nullptr));
        const auto mapped = KeptBoxFile::map(path, tag);
        ASSERT_TRUE(mapped.has_value());
        EXPECT_EQ(mapped->mark, contents.mark);
        EXPECT_TRUE(mapped->payload == QByteArrayView(contents.payload));
        const auto read = KeptBoxFile::read(path, tag);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->payload, contents.payload);
        EXPECT_FALSE(KeptBoxFile::map(path, "a reading 2").has_value());

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 length = file.size();
        // The first byte, the last (the checksum's), and bytes all along.
        std::vector<qint64> spots = {0, length - 1, length - 5};
        for (int part = 1; part < 13; ++part)
            spots.push_back(length * part / 13);
        for (const qint64 at : spots) {
            SCOPED_TRACE(at);
            char c = 0;
            ASSERT_TRUE(file.seek(at) && file.getChar(&c));
            ASSERT_TRUE(file.seek(at) && file.putChar(char(c ^ 0x10)));
            file.flush();
            EXPECT_FALSE(KeptBoxFile::map(path, tag).has_value());
            ASSERT_TRUE(file.seek(at) && file.putChar(c));
            file.flush();
            EXPECT_TRUE(KeptBoxFile::map(path, tag).has_value());
        }
        file.close();
        // Cut short by a byte.
        ASSERT_TRUE(QFile::resize(path, length - 1));
        EXPECT_FALSE(KeptBoxFile::map(path, tag).has_value());
    }
}

// Cut short or written over by another program once taken, the file leaves
// what was taken as it was (a mapping of it would have ended the program at
// the next read). In a child process, so that such an end takes only it.
TEST(KeptBoxFileTest, aFileTakenStaysAsTakenWhenAnotherProgramCutsOrRewritesIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("box.box.kept"));
    KeptBoxFile::Contents contents;
    contents.payload = QByteArray(2 * 1024 * 1024, 'p');
    ASSERT_TRUE(KeptBoxFile::write(path, "facts", contents, nullptr));
    for (const qint64 cutTo : {qint64(0), qint64(4096)}) {
        SCOPED_TRACE(cutTo);
        std::fflush(stdout);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const auto mapped = KeptBoxFile::map(path, "facts");
            bool same = mapped.has_value();
            QFile file(path);
            same = same && file.open(QIODevice::ReadWrite) && file.resize(cutTo) && file.write("xy") == 2;
            file.close();
            same = same && mapped->payload == QByteArrayView(contents.payload);
            ::_exit(same ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        ASSERT_TRUE(KeptBoxFile::write(path, "facts", contents, nullptr));
    }
}
