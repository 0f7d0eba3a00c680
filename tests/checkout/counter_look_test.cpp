/*
 * Checks that the texts of the checkout window can be read in the light and the dark look: with a
 * filled cart, with the payment sheet open, and after the look changes under an open counter. Each
 * test seeds products, opens the counter, fills the cart and lets animations end before
 * unreadableTexts() goes over the widgets; the first also saves pictures. The look is shared by
 * the whole process, so the fixture puts Light back after each test.
 */
#include "counter_fixture.h"

#include "support/grab.h"
#include "support/qtry.h"
#include "support/theme_check.h"
#include "ui/app_theme.h"

#include <QLabel>
#include <QPushButton>

namespace {

// The counter as a user gets it, in the light and the dark look.
class CounterLook : public CounterFixture
{
protected:
    void TearDown() override
    {
        CounterFixture::TearDown();
        // What the closed counter left to delete goes before the look changes back.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        applyThemeForTest(ThemeMode::Light);
        // deleteLater() only posts an event; this second pass delivers those posted since the
        // first one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The texts of `root` (the whole window when none): a sheet is read on
    // its own, the veil dims what lies behind it on purpose.
    void expectReadable(const char *what, QWidget *root = nullptr)
    {
        const QStringList unreadable = unreadableTexts(root ? root : window->window.get());
        EXPECT_TRUE(unreadable.isEmpty()) << what << ":\n" << unreadable.join('\n').toStdString();
    }
};

} // namespace

TEST_F(CounterLook, theCounterItsCartAndThePaymentSheetReadInBothModes)
{
    const quint32 riz = addProduct("pa", "Riz parfumé 5 kg", "2525", "50");
    const quint32 huile = addProduct("pb", "Huile 1 L", "3500", "2");
    addProduct("pc", "Coupe homme", "3000", "0", "Service");
    addProduct("pd", "Savon de Marseille", "1500", "0");
    const struct {
        ThemeMode mode;
        const char *name;
    } modes[] = {{ThemeMode::Light, "light"}, {ThemeMode::Dark, "dark"}};
    for (const auto &[mode, name] : modes) {
        SCOPED_TRACE(name);
        applyThemeForTest(mode);
        open(QSize(1600, 900));
        fillCart(Json::array({line(riz, "pa", "Riz parfumé 5 kg", "2525", "2.0"), line(huile, "pb", "Huile 1 L", "3500", "1.0")}));
        // The cart comes to 2 × 2525 + 3500 = 8550, so 10000 received leaves 1450 to give back and
        // the change badge has to show.
        typeRecu("10000");
        int shownLines = 0;
        // Adds 1 for each visible widget with that name prefix, so a line that exists but is
        // hidden does not count.
        for (const QWidget *w : window->window->findChildren<QWidget *>())
            shownLines += w->objectName().startsWith(QLatin1String("cart_line_")) && w->isVisible();
        EXPECT_EQ(shownLines, 2);
        ASSERT_TRUE(find<QLabel>("changeBadge"));
        TestWait::settleAnimations(window->window.get());

        expectReadable("counter");
        EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("counter_") + QLatin1String(name)).isEmpty());
        EXPECT_FALSE(grabToPng(find("paymentSection"), QStringLiteral("cart_") + QLatin1String(name)).isEmpty());

        click(find<QPushButton>("reglerButton"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return find("paymentSheet") != nullptr; }, 2000));
        TestWait::settleAnimations(window->window.get());
        expectReadable("payment sheet", find("paymentSheet"));
        EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("payment_sheet_") + QLatin1String(name)).isEmpty());

        // The counter is taken down whole between the modes, so the dark pass builds its own
        // widgets instead of restyling those of the light one.
        screen = nullptr;
        window.reset();
        resetHolders();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(CounterLook, aChangeOfModeOnAnOpenCounterKeepsItReadable)
{
    const quint32 riz = addProduct("pa", "Riz parfumé 5 kg", "2525", "50");
    addProduct("pb", "Huile 1 L", "3500", "2");
    applyThemeForTest(ThemeMode::Light);
    open(QSize(1600, 900));
    fillCart(Json::array({line(riz, "pa", "Riz parfumé 5 kg", "2525", "1.0")}));
    // Starting from Light, the list covers the change in both directions on one window, with the
    // cart filled only once.
    for (const ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light}) {
        SCOPED_TRACE(mode == ThemeMode::Dark ? "to dark" : "to light");
        applyThemeForTest(mode);
        settle();
        settle();
        TestWait::settleAnimations(window->window.get());
        ASSERT_TRUE(find<QPushButton>("reglerButton"));
        EXPECT_TRUE(find<QPushButton>("reglerButton")->isEnabled());
        expectReadable("after the change");
    }
}
