/*
 * Pushes, pops and replaces pages in a Navigator and checks its stack, the results handed back and
 * the transitions. The stack changes and the popped signals go out within the call itself, while
 * the leaving page stays alive until its transition has played; tests therefore check depth and
 * results at once and wait with QTRY_VERIFY for deletion. To check positions, they fetch the
 * running animation, pause it and set its time by hand. Open dialogs belong to the same order of
 * closing: pop takes the top one before any page.
 */
#include "support/grab.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/page_route.h"
#include "ui/still_shown.h"
#include "ui_fixture.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QSignalSpy>
#include <QVariantAnimation>
#include <gtest/gtest.h>

namespace {

// Finds the animation by its object name and returns null if there is none. Call it after the push
// or pop whose transition is wanted.
QVariantAnimation *transitionOf(Navigator *navigator)
{
    return navigator->findChild<QVariantAnimation *>(QStringLiteral("pageTransition"));
}

TEST(Navigator, PopHandsTheResultToThePushedRoute)
{
    NavigatorWindow w;
    QWidget *home = colourPage(QStringLiteral("home"), Qt::darkBlue);
    w.navigator->push(home);
    // A QPointer, because the navigator deletes a popped page and the test must be able to see
    // that happen.
    QPointer<QWidget> detail = colourPage(QStringLiteral("detail"), Qt::darkGreen);
    PageRoute *route = w.navigator->push(new CustomPageRoute(detail, AxisDirection::Up));
    // The spy has to be in place before pop, which emits popped before it returns.
    QSignalSpy popped(route, &PageRoute::popped);
    EXPECT_EQ(w.navigator->depth(), 2);
    EXPECT_EQ(w.navigator->currentPage(), detail.data());

    ASSERT_TRUE(w.navigator->pop(QStringLiteral("choisi")));
    ASSERT_EQ(popped.count(), 1);
    EXPECT_EQ(popped.at(0).at(0).toString(), QStringLiteral("choisi"));
    EXPECT_EQ(w.navigator->depth(), 1);
    EXPECT_EQ(w.navigator->currentPage(), home);
    // The closed page stops taking async answers at once, and goes once its
    // closing transition has played.
    EXPECT_FALSE(StillShown::isShown(detail));
    QTRY_VERIFY(detail.isNull());
    EXPECT_TRUE(home->isVisible());
    EXPECT_EQ(home->geometry(), w.navigator->rect());
}

TEST(Navigator, TheFirstPageIsNeverPopped)
{
    NavigatorWindow w;
    QWidget *home = colourPage(QStringLiteral("home"), Qt::darkBlue);
    w.navigator->push(home);
    EXPECT_FALSE(w.navigator->canPop());
    // A refused pop returns false, drops the result and leaves the page shown, so the navigator is
    // not left empty.
    EXPECT_FALSE(w.navigator->pop(1));
    EXPECT_EQ(w.navigator->currentPage(), home);
    EXPECT_TRUE(StillShown::isShown(home));
}

TEST(Navigator, ReplaceAllRemovesEveryPageWithoutResult)
{
    NavigatorWindow w;
    QList<QPointer<QWidget>> old;
    QList<PageRoute *> routes;
    for (const char *name : {"a", "b", "c"}) {
        old.append(colourPage(QString::fromLatin1(name), Qt::gray));
        routes.append(w.navigator->push(old.last()));
    }
    // The spies watch the bottom and the top route, since the pages below the top must be told of
    // their removal too.
    QSignalSpy first(routes.at(0), &PageRoute::popped);
    QSignalSpy last(routes.at(2), &PageRoute::popped);
    QWidget *fresh = colourPage(QStringLiteral("fresh"), Qt::darkRed);
    w.navigator->replaceAll(new CustomPageRoute(fresh, AxisDirection::Down));

    EXPECT_EQ(w.navigator->depth(), 1);
    EXPECT_EQ(w.navigator->currentPage(), fresh);
    EXPECT_FALSE(w.navigator->canPop());
    ASSERT_EQ(first.count(), 1);
    ASSERT_EQ(last.count(), 1);
    // The invalid QVariant lets a caller tell a page that was swept away from one that closed with
    // a result.
    EXPECT_FALSE(first.at(0).at(0).isValid());
    EXPECT_FALSE(last.at(0).at(0).isValid());
    for (const auto &page : old)
        EXPECT_FALSE(StillShown::isShown(page));
    // The old top stays under the incoming page while it slides in.
    EXPECT_TRUE(w.navigator->isTransitioning());
    EXPECT_TRUE(old.at(2)->isVisible());
    EXPECT_FALSE(old.at(0)->isVisible());
    // Once the transition ends the old top is no longer needed as a backdrop, and all three pages
    // must be gone.
    QTRY_VERIFY(old.at(0).isNull() && old.at(1).isNull() && old.at(2).isNull());
    EXPECT_EQ(fresh->geometry(), w.navigator->rect());
}

TEST(Navigator, PopToFirstClosesTheTopWithItsTransition)
{
    NavigatorWindow w;
    QWidget *home = colourPage(QStringLiteral("home"), Qt::darkBlue);
    w.navigator->push(home);
    PageRoute *middle = w.navigator->push(colourPage(QStringLiteral("middle"), Qt::gray));
    QPointer<QWidget> top = colourPage(QStringLiteral("top"), Qt::darkGreen);
    PageRoute *topRoute = w.navigator->push(new CustomPageRoute(top, AxisDirection::Up));
    QSignalSpy middlePopped(middle, &PageRoute::popped);
    QSignalSpy topPopped(topRoute, &PageRoute::popped);

    // Both routes above home are popped, but home is what shows beneath the closing top; the
    // middle page is skipped over.
    w.navigator->popToFirst();
    EXPECT_EQ(w.navigator->depth(), 1);
    EXPECT_EQ(w.navigator->currentPage(), home);
    EXPECT_EQ(middlePopped.count(), 1);
    EXPECT_EQ(topPopped.count(), 1);
    ASSERT_TRUE(w.navigator->isTransitioning());
    // Closing takes 250 ms, against 350 ms for opening.
    EXPECT_EQ(transitionOf(w.navigator)->duration(), 250);
    EXPECT_TRUE(top->isVisible());
    EXPECT_TRUE(home->isVisible());
    QTRY_VERIFY(top.isNull());
    EXPECT_FALSE(w.navigator->isTransitioning());
}

struct DirectionCase {
    AxisDirection direction;
    QPoint startPosition; // in an 800 × 600 navigator
};

// Holds no state of its own; it exists to run the test below once per row of the table.
class TransitionDirection : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(TransitionDirection, PageStartsFivePercentOffAndFadesIn)
{
    NavigatorWindow w;
    QWidget *home = colourPage(QStringLiteral("home"), Qt::darkBlue);
    w.navigator->push(home);
    QWidget *page = colourPage(QStringLiteral("page"), Qt::darkGreen);
    w.navigator->push(new CustomPageRoute(page, GetParam().direction));

    QVariantAnimation *animation = transitionOf(w.navigator);
    ASSERT_NE(animation, nullptr);
    ASSERT_EQ(animation->state(), QAbstractAnimation::Running);
    EXPECT_EQ(animation->duration(), 350);
    // Without the pause the clock could advance between setting the time and reading the position.
    animation->pause();
    animation->setCurrentTime(0);
    EXPECT_EQ(page->pos(), GetParam().startPosition);
    // The fade is done by an opacity effect on the page, which is there only during the
    // transition.
    auto *opacity = qobject_cast<QGraphicsOpacityEffect *>(page->graphicsEffect());
    ASSERT_NE(opacity, nullptr);
    EXPECT_NEAR(opacity->opacity(), 0.0, 1e-9);
    // The page underneath does not move or fade.
    EXPECT_EQ(home->pos(), QPoint(0, 0));
    EXPECT_EQ(home->graphicsEffect(), nullptr);
    EXPECT_TRUE(home->isVisible());

    // Setting the full duration makes Qt stop the animation even while it is paused, so the
    // transition can finish without resume().
    animation->setCurrentTime(350);
    QTRY_VERIFY(!w.navigator->isTransitioning());
    EXPECT_EQ(page->pos(), QPoint(0, 0));
    // The effect must be taken off again, or the page would keep being painted through it.
    EXPECT_EQ(page->graphicsEffect(), nullptr);
    // The covered page is hidden once the new one is fully in place.
    EXPECT_FALSE(home->isVisible());
}

// The direction is the way the page moves, so it starts on the opposite side: Up starts 5 % of 600
// = 30 pixels below, Right starts 5 % of 800 = 40 pixels to the left.
INSTANTIATE_TEST_SUITE_P(Table, TransitionDirection, ::testing::Values(
    DirectionCase{AxisDirection::Up, QPoint(0, 30)},
    DirectionCase{AxisDirection::Right, QPoint(-40, 0)},
    DirectionCase{AxisDirection::Down, QPoint(0, -30)},
    DirectionCase{AxisDirection::Left, QPoint(40, 0)}));

TEST(CustomPageRoute, CurvesRunAheadOfTime)
{
    // The curves need no page, so the route is built without one. Offsets are fractions of the
    // size: 0.05 is the 5 % start.
    CustomPageRoute route(nullptr, AxisDirection::Up);
    // Ease-out fade and fast-out-slow-in slide are both past halfway at half time.
    EXPECT_GT(route.opacityAt(0.5), 0.65);
    EXPECT_GT(route.offsetAt(0.0).y(), 0.0499);
    // A linear slide would still be at 0.025 at half time, so the bound of 0.02 tells the two
    // apart.
    EXPECT_LT(route.offsetAt(0.5).y(), 0.02);
    EXPECT_GT(route.offsetAt(0.5).y(), 0.0);
    EXPECT_NEAR(route.opacityAt(1.0), 1.0, 1e-9);
    EXPECT_NEAR(route.offsetAt(1.0).y(), 0.0, 1e-9);
}

TEST(Navigator, ClosingPlaysTheTransitionBackwardsIn250Ms)
{
    NavigatorWindow w;
    w.navigator->push(colourPage(QStringLiteral("home"), Qt::darkBlue));
    QPointer<QWidget> page = colourPage(QStringLiteral("page"), Qt::darkGreen);
    w.navigator->push(new CustomPageRoute(page, AxisDirection::Up));
    // Lets the opening finish, so that the closing is not started from a page still on its way in.
    QTRY_VERIFY(!w.navigator->isTransitioning());

    w.navigator->pop();
    QVariantAnimation *animation = transitionOf(w.navigator);
    ASSERT_EQ(animation->state(), QAbstractAnimation::Running);
    EXPECT_EQ(animation->duration(), 250);
    // The progress runs from 1 down to 0, so the route's own curves give the way back with no
    // separate closing curve.
    EXPECT_DOUBLE_EQ(animation->startValue().toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(animation->endValue().toDouble(), 0.0);
    animation->pause();
    // The page may be read right after the end time is set, because it is deleted later, from the
    // event loop.
    animation->setCurrentTime(250);
    // Back where it came from: 5 % below.
    EXPECT_EQ(page->pos(), QPoint(0, 30));
    QTRY_VERIFY(page.isNull());
}

TEST(Navigator, PushMidTransitionSettlesThePreviousOne)
{
    NavigatorWindow w;
    w.navigator->push(colourPage(QStringLiteral("home"), Qt::darkBlue));
    QWidget *first = colourPage(QStringLiteral("first"), Qt::gray);
    w.navigator->push(new CustomPageRoute(first, AxisDirection::Up));
    QWidget *second = colourPage(QStringLiteral("second"), Qt::darkGreen);
    w.navigator->push(new CustomPageRoute(second, AxisDirection::Left));
    // Checked with no event loop turn in between: the second push itself must bring the first page
    // to its end position and take off its effect. Otherwise it would stay shifted and half faded
    // under the new page.
    EXPECT_EQ(first->pos(), QPoint(0, 0));
    EXPECT_EQ(first->graphicsEffect(), nullptr);
    EXPECT_EQ(w.navigator->depth(), 3);
    QTRY_VERIFY(!w.navigator->isTransitioning());
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
}

TEST(Navigator, AResultHandlerMayPushAtOnce)
{
    NavigatorWindow w;
    w.navigator->push(colourPage(QStringLiteral("home"), Qt::darkBlue));
    PageRoute *picker = w.navigator->push(new CustomPageRoute(colourPage(QStringLiteral("picker"), Qt::gray)));
    QWidget *receipt = nullptr;
    QList<QWidget *> shown;
    QObject::connect(w.navigator, &Navigator::currentPageChanged, [&shown](QWidget *page) { shown.append(page); });
    // This runs inside pop, so push enters the navigator again while pop is still on the stack.
    // The navigator must have its stack in order before it emits popped.
    QObject::connect(picker, &PageRoute::popped, w.navigator, [&](const QVariant &result) {
        receipt = colourPage(QStringLiteral("receipt ") + result.toString(), Qt::darkGreen);
        w.navigator->push(new CustomPageRoute(receipt, AxisDirection::Up));
    });
    ASSERT_TRUE(w.navigator->pop(QStringLiteral("42")));
    ASSERT_NE(receipt, nullptr);
    // Home and picker make 2, pop leaves 1, and the handler's push brings it back to 2.
    EXPECT_EQ(w.navigator->depth(), 2);
    EXPECT_EQ(w.navigator->currentPage(), receipt);
    ASSERT_FALSE(shown.isEmpty());
    // The last page announced has to be the receipt. If pop announced home after running the
    // handler, listeners would end up with the wrong current page.
    EXPECT_EQ(shown.last(), receipt);
    QTRY_VERIFY(!w.navigator->isTransitioning());
    EXPECT_TRUE(receipt->isVisible());
    EXPECT_EQ(w.navigator->findChild<QWidget *>(QStringLiteral("picker")), nullptr);
}

TEST(Navigator, PopClosesTheTopDialogBeforeAnyPage)
{
    NavigatorWindow w;
    w.navigator->push(colourPage(QStringLiteral("home"), Qt::darkBlue));
    QWidget *page = colourPage(QStringLiteral("page"), Qt::darkGreen);
    w.navigator->push(page);
    // The page only tells where to open; the dialog becomes a child of the navigator, which can
    // then find it as its top layer.
    ModalDialog *dialog = ModalDialog::alert(page, QStringLiteral("Titre"), QStringLiteral("Message"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), w.navigator);
    QSignalSpy finished(dialog, &ModalLayer::finished);

    // The 7 goes to the dialog's finished signal and both pages stay, hence the depth of 2 below.
    ASSERT_TRUE(w.navigator->pop(7));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), 7);
    EXPECT_EQ(w.navigator->depth(), 2);
    // A dialog that is closing no longer counts as the top layer, so a further pop would not be
    // caught by it.
    EXPECT_EQ(w.navigator->topLayer(), nullptr);
}

TEST(Navigator, ReplaceAllClosesOpenDialogs)
{
    NavigatorWindow w;
    QWidget *home = colourPage(QStringLiteral("home"), Qt::darkBlue);
    w.navigator->push(home);
    QPointer<ModalDialog> dialog = ModalDialog::alert(home, QStringLiteral("Titre"), QString());
    QSignalSpy finished(dialog.data(), &ModalLayer::finished);
    // A dialog opened from home must go along with it, or it would remain over the fresh page.
    w.navigator->replaceAll(colourPage(QStringLiteral("fresh"), Qt::darkRed));
    EXPECT_EQ(finished.count(), 1);
    QTRY_VERIFY(dialog.isNull());
}

TEST(Navigator, GlobalKeyReachesTheAttachedNavigator)
{
    // Held by pointer so that the window can be destroyed in the middle of the test.
    auto w = std::make_unique<NavigatorWindow>();
    NavigatorKey::global().attach(w->navigator);
    // With no widget to start from, or one outside any navigator, of() falls back on the navigator
    // attached to the global key.
    EXPECT_EQ(Navigator::of(nullptr), w->navigator);
    QWidget outside;
    EXPECT_EQ(Navigator::of(&outside), w->navigator);
    QWidget *page = colourPage(QStringLiteral("page"), Qt::gray);
    w->navigator->push(page);
    auto *child = page->findChild<QLabel *>();
    EXPECT_EQ(Navigator::of(child), w->navigator);
    // Destroying the navigator must clear the key; a stale pointer would otherwise reach later
    // callers, including other tests in the same process.
    w.reset();
    EXPECT_EQ(NavigatorKey::global().navigator(), nullptr);
}

TEST(Navigator, GrabMidTransition)
{
    NavigatorWindow w;
    w.navigator->push(colourPage(QStringLiteral("Accueil"), QColor(0x00, 0x3F, 0xA2)));
    QWidget *page = colourPage(QStringLiteral("Nouvelle vente"), QColor(0xE6, 0x51, 0x00));
    w.navigator->push(new CustomPageRoute(page, AxisDirection::Up));
    QVariantAnimation *animation = transitionOf(w.navigator);
    animation->pause();
    // 60 of 350 ms: early enough for the page to be still shifted down and partly transparent.
    animation->setCurrentTime(60);
    const QImage image = w.window->grab().toImage();
    EXPECT_FALSE(grabToPng(w.window.get(), QStringLiteral("navigator_mid_transition")).isEmpty());
    // Near the top edge the page underneath still shows (the new page starts
    // lower); lower down the two are blended.
    const QColor topEdge = image.pixelColor(10, 5);
    // Row 5 lies above the shifted page, so the colour of the page underneath must come through
    // exactly.
    EXPECT_EQ(topEdge, QColor(0x00, 0x3F, 0xA2));
    const QColor middle = image.pixelColor(10, 300);
    // The red of the two pages is 0x00 and 0xE6; a value strictly between them shows that neither
    // page hides the other.
    EXPECT_GT(middle.red(), 0x00);
    EXPECT_LT(middle.red(), 0xE6);
    // The end time was not set here, so the animation has to run again for the transition to
    // finish.
    animation->resume();
    QTRY_VERIFY(!w.navigator->isTransitioning());
}

} // namespace
