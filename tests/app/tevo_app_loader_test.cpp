#include "platform/log.h"
#include "support/grab.h"
#include "tevo_app_loader.h"
#include "tevo_splash_screen.h"
#include "ui/app_theme.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// Start-up that finishes after `ms`, with a root view or an error.
TevoAppLoader::Initializer finishingAfter(int ms, bool fail = false)
{
    return [ms, fail](TevoAppLoader::Done done) {
        QTimer::singleShot(ms, [done, fail] {
            if (fail)
                done(nullptr, QStringLiteral("boîte illisible"));
            else {
                auto *root = new QLabel(QStringLiteral("racine"));
                root->setObjectName(QStringLiteral("testRoot"));
                done(root, QString());
            }
        });
    };
}
} // namespace

TEST(TevoAppLoader, quickStartKeepsTheSplashForTheMinimumThenExits)
{
    // The clock starts before the loader so that a slow show() under load
    // cannot make the splash look shorter than it was.
    QElapsedTimer clock;
    clock.start();
    TevoAppLoader loader(finishingAfter(300));
    loader.resize(1000, 700);
    loader.show();
    QSignalSpy shown(&loader, &TevoAppLoader::rootViewShown);
    // Seeing "ready" late only makes the figure below larger: the bound it
    // checks is a lower one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader.isReady(); }, 5000));
    const qint64 readyAt = clock.elapsed();
    EXPECT_GE(readyAt, TevoAppLoader::minimumSplashMs - 50);
    EXPECT_TRUE(loader.isSplashShown());
    ASSERT_TRUE(shown.wait(3000));
    // The exit animation ran before the root view came. Counted from the
    // clock's start rather than from the moment the loop above saw "ready":
    // a busy machine may let the test see it late, never the splash end early.
    EXPECT_GE(clock.elapsed(), TevoAppLoader::minimumSplashMs + TevoSplashScreen::exitMs - 50);
    EXPECT_FALSE(loader.isSplashShown());
    ASSERT_NE(loader.rootView(), nullptr);
    EXPECT_TRUE(loader.rootView()->isVisible());
}

TEST(TevoAppLoader, slowStartExitsWithoutExtraWait)
{
    TevoAppLoader loader(finishingAfter(2700));
    loader.show();
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(loader.isReady(), 6000);
    EXPECT_LT(clock.elapsed(), 2700 + 300);
}

TEST(TevoAppLoader, failureShowsTheErrorViewAtOnce)
{
    QStringList lines;
    Log::setSink([&](const QString &line) { lines << line; });
    TevoAppLoader loader(finishingAfter(300, true));
    loader.show();
    QSignalSpy error(&loader, &TevoAppLoader::errorShown);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(error.wait(3000));
    Log::setSink({});
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_FALSE(loader.isSplashShown());
    auto *text = loader.findChild<QLabel *>(QStringLiteral("initErrorText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("Erreur d'initialisation: boîte illisible"));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(),
              QStringLiteral("❌ Erreur critique lors de l'initialisation de l'application: boîte illisible"));
}

TEST(TevoAppLoader, closedLoaderDropsTheLateRootView)
{
    QPointer<QWidget> late;
    bool asked = false;
    bool came = false;
    auto *loader = new TevoAppLoader([&](TevoAppLoader::Done done) {
        asked = true;
        QTimer::singleShot(200, [done, &late, &came] {
            late = new QLabel;
            done(late, QString());
            came = true;
        });
    });
    // Closed while the start-up runs.
    QTRY_VERIFY(asked);
    delete loader;
    QTRY_VERIFY(came);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(late.isNull());
}

TEST(TevoSplashScreen, progressLineWidth)
{
    EXPECT_EQ(TevoSplashScreen::progressLineWidth(700), 196);
    EXPECT_EQ(TevoSplashScreen::progressLineWidth(785), 219);
    EXPECT_EQ(TevoSplashScreen::progressLineWidth(1920), 220);
}

TEST(TevoSplashScreen, introAndExitValues)
{
    TevoSplashScreen splash;
    const auto start = splash.frameAt(0, -1);
    EXPECT_EQ(start.orbFade, 0);
    EXPECT_DOUBLE_EQ(start.logoScale, 0.55);
    EXPECT_DOUBLE_EQ(start.titleSlide, 0.35);
    const auto end = splash.frameAt(TevoSplashScreen::introMs, -1);
    EXPECT_DOUBLE_EQ(end.logoScale, 1.0);
    EXPECT_DOUBLE_EQ(end.titleSlide, 0.0);
    EXPECT_DOUBLE_EQ(end.lineProgress, 1.0);
    EXPECT_EQ(end.exit, 0);
    // The orbs are fully there at 0.35 of the intro, the progress line has not started.
    const auto third = splash.frameAt(qint64(0.35 * TevoSplashScreen::introMs), -1);
    EXPECT_NEAR(third.orbFade, 1.0, 1e-6);
    EXPECT_EQ(third.lineProgress, 0);
    EXPECT_NEAR(splash.frameAt(5000, TevoSplashScreen::exitMs).exit, 1.0, 1e-9);
    EXPECT_NEAR(splash.frameAt(4500, 0).ambient, 0.5, 1e-9);
}

TEST(TevoSplashScreen, looksRight)
{
    TevoSplashScreen splash;
    splash.resize(1280, 800);
    splash.show();
    QTRY_VERIFY_WITH_TIMEOUT(splash.currentFrame().lineProgress >= 1.0, TevoSplashScreen::introMs + 5000);
    EXPECT_FALSE(grabToPng(&splash, QStringLiteral("splash")).isEmpty());
    splash.setReady(true);
    QTRY_VERIFY_WITH_TIMEOUT(splash.currentFrame().exit >= 0.5, TevoSplashScreen::exitMs + 5000);
    grabToPng(&splash, QStringLiteral("splash_exit"));
}
