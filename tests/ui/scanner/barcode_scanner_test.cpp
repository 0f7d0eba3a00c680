/*
 * Drives the barcode scanner screen without a camera: a factory hands the screen a fake source,
 * and the test emits codes through it or types them in the field. Each test opens the screen over
 * a calling page, then waits for the callback to deliver a code, or an empty text when the user
 * closes the screen. The overlay painter is checked directly on an image, and the last test calls
 * the scanner from a plain widget.
 */
#include "platform/scanner/code_source.h"
#include "support/grab.h"
#include "support/wait_for.h"
#include "ui/scanner/barcode_scanner_helper.h"
#include "ui/snack_bar.h"
#include "ui/ui_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVariantAnimation>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Codes come from the test instead of a camera.
class FakeSource : public CodeSource
{
public:
    using CodeSource::CodeSource;
    // Starting and stopping only count calls, so a test can check that the screen drives its
    // source without any device.
    void start() override { ++starts; }
    void stop() override { ++stops; }
    bool hasCamera() const override { return camera; }
    void toggleTorch() override { ++torchToggles; }
    // Emits the signal from the test's own thread; the checks that follow read the screen's new
    // state at once, without waiting.
    void detect(const QStringList &values) { emit detected(values); }
    int starts = 0;
    int stops = 0;
    int torchToggles = 0;
    bool camera = true;
};

// The factory runs when the scanner creates its source, so withCamera has to be set before open().
class BarcodeScannerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lambda keeps this fixture's address, which is why TearDown replaces the factory
        // before the fixture goes away.
        CodeSource::setFactory([this](QObject *parent) {
            source = new FakeSource(parent);
            source->camera = withCamera;
            return source;
        });
        window = std::make_unique<NavigatorWindow>(QSize(420, 800));
        // The screen that calls the scanner: the first page is never popped.
        window->navigator->push(colourPage(QStringLiteral("caller"), Qt::darkGray));
    }
    void TearDown() override
    {
        // The window goes first, and any open scanner with it, while the factory and the fixture's
        // fields still exist.
        window.reset();
        CodeSource::setFactory({});
    }
    void open()
    {
        // Clears the answer of an earlier round; otherwise the next wait for a result would
        // succeed at once on the old one.
        result.reset();
        scanBarcode(window->navigator, [this](const QString &code) { result = code; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen() != nullptr; }, 2000));
    }
    // Looked up afresh at each call, so it gives null once the screen has been destroyed.
    BarcodeScannerScreen *screen() const { return window->window->findChild<BarcodeScannerScreen *>(); }
    template <typename T = QWidget>
    T *find(const QString &name) const { return window->window->findChild<T *>(name); }

    std::unique_ptr<NavigatorWindow> window;
    // Turns null by itself when the fake is deleted, so a test can still ask about it after the
    // screen has closed.
    QPointer<FakeSource> source;
    // Holds no value until the callback runs, which tells "not answered yet" from "answered with
    // an empty text".
    std::optional<QString> result;
    bool withCamera = true;
};

} // namespace

TEST_F(BarcodeScannerTest, theFirstNonEmptyCodeIsReturnedOnceAfterTheShortPause)
{
    open();
    EXPECT_EQ(source->starts, 1);
    // Neither an empty list nor a list holding one empty text counts as a code: the screen keeps
    // accepting.
    source->detect({});
    source->detect({QString()});
    EXPECT_TRUE(screen()->isAccepting());
    EXPECT_TRUE(find(QStringLiteral("scanProgress"))->isVisible());

    // Of two values in one detection the first wins, and the later "999" is ignored because the
    // screen has stopped accepting.
    source->detect({QStringLiteral("6111234567890"), QStringLiteral("autre")});
    source->detect({QStringLiteral("999")});
    EXPECT_FALSE(screen()->isAccepting());
    EXPECT_EQ(screen()->lastCode(), QStringLiteral("6111234567890"));
    EXPECT_FALSE(find(QStringLiteral("scanProgress"))->isVisible());
    // The screen shows the code for its close delay before it answers.
    EXPECT_STAYS(!result.has_value(), BarcodeScannerScreen::closeDelayMs / 2);
    WAIT_FOR(result.has_value(), 2000);
    EXPECT_EQ(*result, QStringLiteral("6111234567890"));
    // The source may already be gone with its screen; its counter is read only while it exists.
    EXPECT_GE(source ? source->stops : 1, 1);
}

// Close button, cancel button and Escape all answer, with an empty text, so the caller is not left
// waiting.
TEST_F(BarcodeScannerTest, eachWayOfClosingGivesAnEmptyText)
{
    for (const QString &how : {QStringLiteral("scannerClose"), QStringLiteral("scannerCancel"), QStringLiteral("escape")}) {
        open();
        if (how == u"escape") {
            QTest::keyClick(screen(), Qt::Key_Escape);
        } else {
            auto *button = find<QPushButton>(how);
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        WAIT_FOR(result.has_value(), 2000);
        EXPECT_EQ(*result, QString()) << how.toStdString();
        // The closed screen must be gone before the next round, or open() would find it and take
        // it for the new one.
        WAIT_FOR(screen() == nullptr, 2000);
    }
}

// A keyboard scanner acts as a keyboard: it types the digits, then Return submits them, with no
// detection from the source.
TEST_F(BarcodeScannerTest, aKeyboardWedgeScannerTypesTheCode)
{
    open();
    auto *field = find<QLineEdit>(QStringLiteral("scanField"));
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("3017620422003"));
    QTest::keyClick(field, Qt::Key_Return);
    WAIT_FOR(result.has_value(), 2000);
    EXPECT_EQ(*result, QStringLiteral("3017620422003"));
}

// No camera: the screen does not pretend to scan, and the field still reads
// a keyboard scanner or a typed code.
TEST_F(BarcodeScannerTest, withoutACameraTheScreenSaysSoAndTheFieldStillWorks)
{
    // Set before open(), since the factory copies it into the fake as the source is created.
    withCamera = false;
    open();
    auto *progress = find<QLabel>(QStringLiteral("scanProgress"));
    ASSERT_NE(progress, nullptr);
    QTRY_VERIFY(progress->isVisible());
    EXPECT_EQ(progress->text(), QStringLiteral("Aucune caméra : scannez ou saisissez le code ci-dessus."));
    EXPECT_FALSE(progress->text().contains(QStringLiteral("Scan en cours")));
    EXPECT_FALSE(find(QStringLiteral("scannerHint"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("scannerTorch"))->isVisible());
    EXPECT_NE(screen()->scanLineAnimation()->state(), QAbstractAnimation::Running);
    auto *field = find<QLineEdit>(QStringLiteral("scanField"));
    ASSERT_TRUE(field->isVisible());
    grabToPng(window->window.get(), QStringLiteral("scanner_without_camera"));
    QTest::keyClicks(field, QStringLiteral("3017620422003"));
    QTest::keyClick(field, Qt::Key_Return);
    WAIT_FOR(result.has_value(), 2000);
    EXPECT_EQ(*result, QStringLiteral("3017620422003"));
}

// The fake reports nothing back about its torch, so the flag and the tooltip follow the clicks
// alone. Two clicks bring both back to their first state and reach the source twice.
TEST_F(BarcodeScannerTest, theTorchButtonFlipsItsFlagAndTooltip)
{
    open();
    auto *torch = find<QPushButton>(QStringLiteral("scannerTorch"));
    EXPECT_EQ(torch->toolTip(), QStringLiteral("Allumer la torche"));
    QTest::mouseClick(torch, Qt::LeftButton);
    EXPECT_TRUE(screen()->torchOn());
    EXPECT_EQ(torch->toolTip(), QStringLiteral("Éteindre la torche"));
    TestWait::settleAnimations(window->window.get());
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("barcode_scanner")).isEmpty());
    QTest::mouseClick(torch, Qt::LeftButton);
    EXPECT_FALSE(screen()->torchOn());
    EXPECT_EQ(torch->toolTip(), QStringLiteral("Allumer la torche"));
    EXPECT_EQ(source->torchToggles, 2);
}

TEST_F(BarcodeScannerTest, theScanWindowSitsFortyPixelsAboveTheCentre)
{
    // The window is 300 wide and centred across: (400 - 300) / 2 = 50. Its middle is at 210 + 150
    // = 360, forty above the canvas centre at 400.
    EXPECT_EQ(ScannerOverlayPainter::scanWindow(400, 800), QRectF(50, 210, 300, 300));

    QVariantAnimation pulse;
    pulse.setStartValue(0.8);
    pulse.setEndValue(1.0);
    QVariantAnimation line;
    line.setStartValue(0.0);
    line.setEndValue(1.0);
    line.setDuration(1000);
    // Half of the 1000 ms gives the line the value 0.5, which puts it at 210 + 0.5 * 300 = 360.
    // The animation is never started, so the position does not depend on timing.
    line.setCurrentTime(500);
    QImage canvas(400, 800, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    ScannerOverlayPainter(&pulse, &line).paint(painter, 400, 800);
    painter.end();
    // Outside dimmed, inside clear, the line across the middle of the window.
    EXPECT_LT(qGray(canvas.pixel(10, 10)), 140);
    // Inside the window but 60 pixels above the line, so the white canvas must come through
    // untouched.
    EXPECT_EQ(canvas.pixel(200, 300), qRgb(255, 255, 255));
    EXPECT_NE(canvas.pixel(200, 360), qRgb(255, 255, 255));

    QVariantAnimation other;
    // Two painters on the same animations need no repaint; a different pulse object asks for one.
    EXPECT_FALSE(ScannerOverlayPainter(&pulse, &line).shouldRepaint(ScannerOverlayPainter(&pulse, &line)));
    EXPECT_TRUE(ScannerOverlayPainter(&pulse, &line).shouldRepaint(ScannerOverlayPainter(&other, &line)));
}

// A plain widget has no navigator to push the screen on. The callback still runs, before
// scanBarcode returns, so the result is checked without a wait, and the error message appears on
// the widget itself.
TEST_F(BarcodeScannerTest, whenTheScreenCannotOpenTheUserIsToldAndNoCodeComesBack)
{
    window.reset();
    QWidget lonely;
    lonely.resize(300, 300);
    lonely.show();
    std::optional<QString> got;
    scanBarcode(&lonely, [&](const QString &code) { got = code; });
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, QString());
    SnackBar *bar = SnackBar::current(&lonely);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), QStringLiteral("Une erreur c'est produite"));
    EXPECT_EQ(bar->kind(), SnackBar::Kind::Error);
}
