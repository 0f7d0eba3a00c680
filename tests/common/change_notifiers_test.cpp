/*
 * Pins down how the shared notifiers signal: counters emit on each bump, the sync flag only when
 * its value really changes. The notifiers are single objects reached through accessor functions,
 * so their state carries over from one test to the next. The tests therefore compare with a value
 * read beforehand, or put the flag in a known state first and set it back to false at the end.
 */
#include "common/change_notifiers.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

TEST(ChangeNotifiers, OneInstanceOfEach)
{
    // Addresses are compared, since listeners and callers must meet on the same object.
    EXPECT_EQ(&Commons::settingsChangeNotifier(), &Commons::settingsChangeNotifier());
    EXPECT_NE(&Commons::settingsChangeNotifier(), &Commons::caisseChangeNotifier());
    EXPECT_NE(&Commons::caisseChangeNotifier(), &Commons::venteCartsResetNotifier());
    EXPECT_NE(&Commons::settingsChangeNotifier(), &Commons::venteCartsResetNotifier());
}

TEST(ChangeNotifiers, EveryBumpNotifies)
{
    for (CounterNotifier *counter : {&Commons::settingsChangeNotifier(), &Commons::caisseChangeNotifier(),
                                     &Commons::venteCartsResetNotifier()}) {
        QSignalSpy spy(counter, &CounterNotifier::changed);
        // Earlier tests may have bumped this counter, so only the difference of 2 is certain.
        const qint64 before = counter->value();
        counter->bump();
        counter->bump();
        EXPECT_EQ(spy.count(), 2);
        EXPECT_EQ(counter->value(), before + 2);
    }
}

TEST(ChangeNotifiers, BumpReachesOnlyItsOwnListeners)
{
    QSignalSpy settings(&Commons::settingsChangeNotifier(), &CounterNotifier::changed);
    QSignalSpy caisse(&Commons::caisseChangeNotifier(), &CounterNotifier::changed);
    QSignalSpy carts(&Commons::venteCartsResetNotifier(), &CounterNotifier::changed);
    QSignalSpy sync(&Commons::syncInProgressNotifier(), &FlagNotifier::changed);
    Commons::caisseChangeNotifier().bump();
    EXPECT_EQ(caisse.count(), 1);
    EXPECT_EQ(settings.count(), 0);
    EXPECT_EQ(carts.count(), 0);
    EXPECT_EQ(sync.count(), 0);
}

TEST(ChangeNotifiers, FlagNotifiesOnlyOnARealChange)
{
    FlagNotifier &flag = Commons::syncInProgressNotifier();
    // Set before the spy is attached, so a change left to make here is not counted.
    flag.setValue(false);
    QSignalSpy spy(&flag, &FlagNotifier::changed);
    flag.setValue(false);
    EXPECT_EQ(spy.count(), 0);
    flag.setValue(true);
    flag.setValue(true);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(flag.value());
    flag.setValue(false);
    // Four calls since the spy was attached, but two real changes: false to true, then true to
    // false.
    EXPECT_EQ(spy.count(), 2);
}

// A sync in progress must not hold back or delay the settings signal.
TEST(ChangeNotifiers, SettingsListenersRunDuringASync)
{
    Commons::syncInProgressNotifier().setValue(true);
    // Declared before the two receivers, so it is destroyed after them; their end cuts the
    // connections whose lambdas refer to this list.
    QList<int> order;
    QObject first;
    QObject second;
    QObject::connect(&Commons::settingsChangeNotifier(), &CounterNotifier::changed, &first, [&order] { order.append(1); });
    QObject::connect(&Commons::settingsChangeNotifier(), &CounterNotifier::changed, &second, [&order] { order.append(2); });
    Commons::settingsChangeNotifier().bump();
    // Synchronously, in the order they were connected.
    EXPECT_EQ(order, (QList<int>{1, 2}));
    Commons::syncInProgressNotifier().setValue(false);
}

} // namespace
