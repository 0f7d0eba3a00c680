/*
 * Starts the built program as a child process and checks that one data directory serves one
 * running copy at a time. The rival is either another child process or a SingleInstance object
 * inside the test, and the outcome is read from standard error, exit codes and the files on disk.
 * The first copy belongs to the fixture: startFirst fills m_first before firstLogged may be used,
 * and both add to the same m_firstLog. TearDown ends that copy even when an assertion cut the test
 * short.
 */
#include "app_entry.h"
#include "platform/instance/single_instance.h"
#include "support/grab.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// The built program on the test's data directory, offline, no display.
std::unique_ptr<QProcess> startTevo(const QString &dataDir)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TEVO_DATA_DIR"), dataDir);
    env.insert(QStringLiteral("TEVO_CONFIG_DIR"), TestEnv::configDir());
    // The environment began as a copy of the test's own, so addresses set on the machine would
    // otherwise reach the child.
    for (const char *name : {"TEVO_API_URL", "TEVO_SOCKET_URL"})
        env.remove(QString::fromLatin1(name));
    process->setProcessEnvironment(env);
    // Keeps standard error apart from standard output; merged, the log could not be read through
    // readAllStandardError.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(QDir(TestEnv::binaryDir()).filePath(QStringLiteral("tevo")), {});
    return process;
}

// Asks first and forces after ten seconds, so that no copy outlives its test and still holds the
// data directory.
void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

// Every file under the directory with its size and last change.
std::map<QString, std::pair<qint64, qint64>> snapshot(const QString &dir)
{
    std::map<QString, std::pair<qint64, qint64>> files;
    // Hidden and system files must be asked for, or a new dot file would go unnoticed.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        files[QDir(dir).relativeFilePath(info.filePath())] = {info.size(), info.lastModified().toMSecsSinceEpoch()};
    }
    return files;
}

class SingleInstanceTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (m_first)
            stop(*m_first);
    }

    // The first copy, up to its first screen.
    void startFirst()
    {
        m_first = startTevo(TestEnv::dataDir());
        ASSERT_TRUE(m_first->waitForStarted(10000));
        // The wait also ends when the process dies, so a failed start does not cost the full
        // minute; the state check after it tells the two endings apart.
        ASSERT_TRUE(TestWait::until(
            [this] {
                m_firstLog += QString::fromUtf8(m_first->readAllStandardError());
                return m_firstLog.contains(QStringLiteral("Socket.IO non initialisé"))
                       || m_first->state() == QProcess::NotRunning;
            },
            60000))
            << m_firstLog.toStdString();
        ASSERT_EQ(m_first->state(), QProcess::Running) << m_firstLog.toStdString();
    }

    // Reading empties the process's buffer, so each piece is appended and the whole log searched:
    // a line that came before the call counts too.
    bool firstLogged(const QString &text, int timeoutMs = 15000)
    {
        return TestWait::until(
            [&] {
                m_firstLog += QString::fromUtf8(m_first->readAllStandardError());
                return m_firstLog.contains(text);
            },
            timeoutMs);
    }

    std::unique_ptr<QProcess> m_first;
    QString m_firstLog;
};

} // namespace

TEST_F(SingleInstanceTest, SecondCopyOnTheSameDataSaysSoBringsTheFirstForwardAndWritesNothing)
{
    startFirst();
    // Taken once the first screen is up, so that files made during start-up count as already
    // there.
    const auto before = snapshot(TestEnv::dataDir());
    ASSERT_FALSE(before.empty());

    auto second = startTevo(TestEnv::dataDir());
    ASSERT_TRUE(second->waitForFinished(30000));
    const QString secondLog = QString::fromUtf8(second->readAllStandardError());
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0) << secondLog.toStdString();
    EXPECT_TRUE(secondLog.contains(QStringLiteral("Tevo est déjà ouvert sur cet ordinateur"))) << secondLog.toStdString();
    // It never reached the boxes, the preferences or the first screen.
    for (const char *never : {"already open in another process", "Erreur lors de l'ouverture de la box", "[main] État initial",
                              "Socket.IO non initialisé"})
        EXPECT_FALSE(secondLog.contains(QString::fromUtf8(never))) << never << "\n" << secondLog.toStdString();
    EXPECT_TRUE(firstLogged(QStringLiteral("fenêtre ramenée au premier plan"))) << m_firstLog.toStdString();

    // The first copy's own files are as they were, whatever the second did.
    const auto after = snapshot(TestEnv::dataDir());
    // Equal counts and no unknown name together mean the same set of names: from {a, b} to {a, c}
    // the count holds, but c is not found.
    EXPECT_EQ(before.size(), after.size());
    for (const auto &[name, stamp] : after) {
        const auto it = before.find(name);
        EXPECT_TRUE(it != before.end()) << "new file " << name.toStdString();
    }
    EXPECT_EQ(m_first->state(), QProcess::Running);
}

TEST_F(SingleInstanceTest, TheDataDirectoryIsFreeAgainOnceTheFirstCopyHasGone)
{
    startFirst();
    m_first->kill(); // no clean shutdown: the lock must still go with it
    // The system drops a killed process's hold only when it has gone, so the claim must not come
    // before this.
    ASSERT_TRUE(m_first->waitForFinished(10000));
    SingleInstance instance(TestEnv::dataDir());
    EXPECT_EQ(instance.claim(), SingleInstance::Claim::Held);
    // And a second claim in another process now finds this one.
    auto other = startTevo(TestEnv::dataDir());
    // The event loop runs meanwhile: this process answers the other's call.
    ASSERT_TRUE(TestWait::until([&] { return other->state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(other->exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(other->readAllStandardError()).contains(QStringLiteral("Tevo est déjà ouvert")));
}

TEST_F(SingleInstanceTest, TheMessageSaysInFrenchWhatToDo)
{
    startFirst();
    SingleInstance instance(TestEnv::dataDir());
    const SingleInstance::Claim claim = instance.claim();
    EXPECT_EQ(claim, SingleInstance::Claim::OtherAnswered);
    EXPECT_TRUE(firstLogged(QStringLiteral("fenêtre ramenée au premier plan"))) << m_firstLog.toStdString();

    QString shownText;
    QString grabbed;
    // Set up before the box opens, because the call below blocks: the timer fires inside the event
    // loop the box runs, waits for the box to become the active modal window, reads it and clicks
    // its button.
    QTimer::singleShot(0, qApp, [&] {
        TestWait::until([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr; }, 10000);
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        shownText = box->text();
        grabbed = grabToPng(box, QStringLiteral("single_instance_message"));
        auto *close = box->findChild<QPushButton *>();
        if (close)
            close->click();
    });
    tevoShowAlreadyRunning(claim == SingleInstance::Claim::OtherAnswered, 60000);
    EXPECT_EQ(shownText, QStringLiteral("Tevo est déjà ouvert sur cet ordinateur. Sa fenêtre a été ramenée au premier plan : "
                                        "continuez votre travail dans celle-ci."));
    EXPECT_FALSE(grabbed.isEmpty());
}
