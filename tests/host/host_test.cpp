#include "main_window.h"
#include "platform/preferences.h"
#include "support/grab.h"
#include "support/test_env.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

TEST(MainWindow, startsDarkInvisibleAndAsLargeAsTheScreen)
{
    MainWindow window;
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor("#0A0C12"));
    EXPECT_TRUE(window.autoFillBackground());
    EXPECT_EQ(window.minimumSize(), QSize(1000, 700));
    // The full screen, unless the screen is smaller than the minimum.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(window.geometry().topLeft(), screen.topLeft());
    EXPECT_EQ(window.geometry().size(), screen.size().expandedTo(QSize(1000, 700)));
    EXPECT_EQ(window.windowOpacity(), 0.0);
    // Named and drawn as the program it is, installed or run from its build.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tevo"));
    const QImage icon = window.windowIcon().pixmap(QSize(64, 64)).toImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_GT(qAlpha(icon.pixel(32, 32)), 0) << "the icon is drawn, not an empty square";
}

namespace {

// Counts the close requests a window receives (the window manager's, or
// close()).
class CloseCounter : public QObject
{
public:
    int closes = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            ++closes;
        return false;
    }
};

} // namespace

// Full screen, the window has no title bar: Ctrl+Q closes it by the same
// close request the window manager sends, the road by which the program
// ends with what it has queued.
TEST(MainWindow, ctrlQQuitsByClosingTheWindow)
{
    MainWindow window;
    QAction *quit = window.quitAction();
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->text(), QStringLiteral("Quitter"));
    // Ctrl+Q, and whatever the platform calls its quit key.
    EXPECT_TRUE(quit->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Q)));
    for (const QKeySequence &key : QKeySequence::keyBindings(QKeySequence::Quit))
        EXPECT_TRUE(quit->shortcuts().contains(key)) << key.toString().toStdString();
    EXPECT_TRUE(window.actions().contains(quit));
    CloseCounter counter;
    window.installEventFilter(&counter);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    QTest::keySequence(&window, QKeySequence(Qt::CTRL | Qt::Key_Q));
    QTRY_VERIFY(!window.isVisible());
    EXPECT_EQ(counter.closes, 1);
}

TEST(MainWindow, cannotBeMadeSmallerThanTheMinimum)
{
    MainWindow window;
    window.show();
    window.resize(400, 300);
    EXPECT_GE(window.width(), 1000);
    EXPECT_GE(window.height(), 700);
}

TEST(MainWindow, goesFullScreenOnTheNextTurnAndFadesIn)
{
    MainWindow window;
    QSignalSpy presented(&window, &MainWindow::presented);
    window.present();
    // Nothing happens before the event loop turns.
    EXPECT_EQ(presented.count(), 0);
    EXPECT_FALSE(window.windowState().testFlag(Qt::WindowFullScreen));
    ASSERT_TRUE(presented.wait(2000));
    EXPECT_TRUE(window.windowState().testFlag(Qt::WindowFullScreen));

    QPropertyAnimation *fade = window.fadeInAnimation();
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->duration(), 580);
    EXPECT_EQ(fade->propertyName(), QByteArray("windowOpacity"));
    EXPECT_EQ(fade->endValue().toDouble(), 1.0);
    // Ease-out: fast at first, slow at the end.
    const QEasingCurve curve = fade->easingCurve();
    EXPECT_GT(curve.valueForProgress(0.5), 0.6);
    EXPECT_NEAR(curve.valueForProgress(1.0), 1.0, 1e-9);

    QTRY_COMPARE_WITH_TIMEOUT(window.windowOpacity(), 1.0, 3000);
    grabToPng(&window, QStringLiteral("main_window"));
}

TEST(MainWindow, alreadyFullScreenIsLeftAsItIs)
{
    MainWindow window;
    window.showFullScreen();
    QSignalSpy presented(&window, &MainWindow::presented);
    window.present();
    ASSERT_TRUE(presented.wait(2000));
    EXPECT_TRUE(window.windowState().testFlag(Qt::WindowFullScreen));
}

namespace {
struct HostRun {
    int exitCode = -1;
    QString stderrText;
    bool finished = false;
};

// Runs a copy of the host program from `dir`, beside whatever library the
// test put there.
HostRun runHostFrom(const QString &dir, int waitMs = 15000)
{
    const QString host = QDir(dir).filePath(QStringLiteral("tevo"));
    QFile::remove(host);
    QFile::copy(QDir(TestEnv::binaryDir()).filePath(QStringLiteral("tevo")), host);
    QFile::setPermissions(host, QFile::permissions(host) | QFileDevice::ExeOwner);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(host, {});
    HostRun run;
    run.finished = process.waitForFinished(waitMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitCode();
    run.stderrText = QString::fromUtf8(process.readAllStandardError());
    return run;
}
} // namespace

TEST(HostProgram, missingLibraryGivesAFrenchMessageAndFails)
{
    const HostRun run = runHostFrom(TestEnv::dataDir());
    ASSERT_TRUE(run.finished);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.stderrText.contains(QStringLiteral("Impossible de charger la bibliothèque de l'application")))
        << run.stderrText.toStdString();
    EXPECT_TRUE(run.stderrText.contains(QStringLiteral("libApp.so")));
    EXPECT_TRUE(run.stderrText.contains(QStringLiteral("introuvable")));
}

TEST(HostProgram, unloadableLibraryNamesTheFileAndTheLoaderError)
{
    QFile garbage(QDir(TestEnv::dataDir()).filePath(QStringLiteral("libApp.so")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("ceci n'est pas une bibliothèque");
    garbage.close();
    const HostRun run = runHostFrom(TestEnv::dataDir());
    ASSERT_TRUE(run.finished);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.stderrText.contains(garbage.fileName())) << run.stderrText.toStdString();
    // The loader's own reason follows the file name.
    EXPECT_TRUE(run.stderrText.contains(QStringLiteral("» : "))) << run.stderrText.toStdString();
}

TEST(HostProgram, libraryWithoutTheEntryFunctionIsRefused)
{
    const QString dir = TestEnv::dataDir();
    ASSERT_TRUE(QFile::copy(QStringLiteral(TEVO_BINARY_DIR "/test-fixtures/no-entry/libApp.so"),
                            QDir(dir).filePath(QStringLiteral("libApp.so"))));
    const HostRun run = runHostFrom(dir);
    ASSERT_TRUE(run.finished);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.stderrText.contains(QStringLiteral("tevo_app_start"))) << run.stderrText.toStdString();
}

TEST(HostProgram, startsWithTheRealLibrary)
{
    const QString dir = TestEnv::dataDir();
    ASSERT_TRUE(QFile::copy(QDir(TestEnv::binaryDir()).filePath(QStringLiteral("libApp.so")),
                            QDir(dir).filePath(QStringLiteral("libApp.so"))));
    // Still running after a while: the window is up and waiting for the user.
    const HostRun run = runHostFrom(dir, 2000);
    EXPECT_FALSE(run.finished) << run.stderrText.toStdString();
}

namespace {
struct ProbedStart {
    QStringList lines;
    int exitCode = -1;
    bool finished = false;
};

// The real program on the test's data directory with its start probe on.
ProbedStart startProbed()
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TEVO_EXIT_AFTER_HOME_PAINT"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.start(QDir(TestEnv::binaryDir()).filePath(QStringLiteral("tevo")), {});
    ProbedStart run;
    // The splash alone stays 3.3 s; a loaded machine takes longer.
    run.finished = process.waitForFinished(60000);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitCode();
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        if (line.startsWith("tevo-start: "))
            run.lines << QString::fromUtf8(line);
    }
    return run;
}
} // namespace

// Asked to, the program says when its first screen is built, when it is
// painted and when it shows its figures (its resident memory just before),
// in that order, then ends by itself; the screen is the home shell for a
// signed-in shop and the welcome screen otherwise.
TEST(HostProgram, startProbeTellsTheFirstScreenBuiltPaintedThenItsFiguresAndEnds)
{
    struct Case {
        bool signedIn;
        const char *screen;
    };
    for (const Case &c : {Case{false, "Begin"}, Case{true, "home"}}) {
        SCOPED_TRACE(c.screen);
        Preferences &prefs = Preferences::instance();
        if (c.signedIn) {
            ASSERT_TRUE(prefs.setString(QStringLiteral("token"), QStringLiteral("f3a9c2e1b7d84a6f9e0c5b3a2d1e4f6a")));
            ASSERT_TRUE(prefs.setBool(QStringLiteral("otp_verified"), true));
            ASSERT_TRUE(prefs.setString(QStringLiteral("myshop"), QStringLiteral("active")));
            ASSERT_TRUE(prefs.setString(QStringLiteral("typebise"), QStringLiteral("1")));
        }
        const ProbedStart run = startProbed();
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0);
        const QString screen = QString::fromLatin1(c.screen);
        ASSERT_EQ(run.lines.size(), 4) << run.lines.join(u'\n').toStdString();
        EXPECT_EQ(run.lines[0], QStringLiteral("tevo-start: built ") + screen);
        EXPECT_EQ(run.lines[1], QStringLiteral("tevo-start: painted ") + screen);
        const QStringList resident = run.lines[2].split(u' ');
        ASSERT_EQ(resident.size(), 4) << run.lines[2].toStdString();
        EXPECT_EQ(resident[1], QStringLiteral("resident"));
        EXPECT_GT(resident[2].toLongLong(), 0);
        EXPECT_EQ(resident[3], QStringLiteral("kB"));
        EXPECT_EQ(run.lines[3], QStringLiteral("tevo-start: figures ") + screen);
    }
}
