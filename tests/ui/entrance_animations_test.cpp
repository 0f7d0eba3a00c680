#include "ui/entrance_animations.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVariantAnimation>
#include <gtest/gtest.h>

namespace {

TEST(AnimatedCard, StartsAfterItsDelayOnceShownAndThenDrawsDirectly)
{
    QWidget window;
    window.resize(400, 300);
    auto *label = new QLabel(QStringLiteral("Session du 12/03"));
    auto *card = new AnimatedCard(label, 300, 300, &window);
    card->resize(300, 100);
    auto *effect = label->findChild<EntranceEffect *>(QStringLiteral("entranceEffect"));
    ASSERT_NE(effect, nullptr);
    // Invisible until it starts, and it does not start while never shown.
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.0);
    EXPECT_DOUBLE_EQ(effect->scale(), 0.95);
    // The claims are times: no start while never shown, none before the delay.
    EXPECT_TRUE(TestWait::holdsFor([card] { return !card->hasStarted(); }, 100));

    window.show();
    EXPECT_TRUE(TestWait::holdsFor([card] { return !card->hasStarted(); }, 20));
    QTRY_VERIFY(card->hasStarted());
    auto *animation = card->findChild<QVariantAnimation *>(QStringLiteral("entranceAnimation"));
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->duration(), 300);
    animation->pause();
    animation->setCurrentTime(150);
    EXPECT_GT(effect->opacity(), 0.5);
    EXPECT_GT(effect->scale(), 0.95);
    EXPECT_LT(effect->scale(), 1.0);
    animation->setCurrentTime(300);
    QTRY_VERIFY(!card->isRunning());
    EXPECT_EQ(label->graphicsEffect(), nullptr);

    // Shown again later: it does not play again.
    card->hide();
    card->show();
    // The claim is a time: no second playing follows.
    EXPECT_TRUE(TestWait::holdsFor([card] { return card->findChildren<QVariantAnimation *>().size() == 1; }, 80));
    EXPECT_EQ(label->graphicsEffect(), nullptr);
    EXPECT_EQ(card->findChildren<QVariantAnimation *>().size(), 1);
}

TEST(AnimatedCard, RemovedBeforeItsDelayNeverStarts)
{
    QWidget window;
    window.show();
    QPointer<AnimatedCard> card = new AnimatedCard(new QLabel(QStringLiteral("Membre")), 300, 200, &window);
    card->show();
    // The claims are times: shown a while, short of its delay, then removed,
    // nothing is left running on behalf of the card past its delay.
    EXPECT_TRUE(TestWait::holdsFor([card] { return !card->hasStarted(); }, 30));
    delete card.data();
    EXPECT_TRUE(TestWait::holdsFor([&window] { return window.findChildren<QVariantAnimation *>().isEmpty(); }, 250));
}

TEST(AnimatedFadeIn, RisesFromTwoPercentBelow)
{
    QWidget window;
    window.resize(400, 400);
    auto *form = new QLabel(QStringLiteral("Nouvel utilisateur"));
    auto *fade = new AnimatedFadeIn(form, 600, 0, &window);
    fade->resize(400, 400);
    auto *effect = form->findChild<EntranceEffect *>(QStringLiteral("entranceEffect"));
    ASSERT_NE(effect, nullptr);
    EXPECT_DOUBLE_EQ(effect->opacity(), 0.0);
    EXPECT_NEAR(effect->offset().y(), 0.02, 1e-9);
    EXPECT_DOUBLE_EQ(effect->scale(), 1.0);
    window.show();
    QTRY_VERIFY(fade->hasStarted());
    auto *animation = fade->findChild<QVariantAnimation *>(QStringLiteral("entranceAnimation"));
    EXPECT_EQ(animation->duration(), 600);
    QTRY_VERIFY_WITH_TIMEOUT(!fade->isRunning(), 3000);
    EXPECT_EQ(form->graphicsEffect(), nullptr);
}

} // namespace
