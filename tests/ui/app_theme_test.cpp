/*
 * Checks the static AppTheme state: the palette, icon and name chosen by a business type code, the
 * light or dark mode, the fixed theme colours and the look given to QApplication. That state is
 * shared by the whole process, so both fixtures reset it before and after each test. A test then
 * drives it through setBusinessTypeCode, initialize or toggleDarkMode and reads the getters.
 * Preferences is a second shared store: initialize reads the mode and type from it, and
 * toggleDarkMode writes the mode back.
 */
#include "platform/preferences.h"
#include "ui/app_theme.h"

#include <QApplication>
#include <cmath>

#include <QPointer>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>
#include <optional>

namespace {

class AppThemeTest : public ::testing::Test
{
protected:
    void SetUp() override { AppTheme::resetForTests(); }
    void TearDown() override { AppTheme::resetForTests(); }
};

// One row of the table: a type code and what the theme must answer for it. `colours` needs at
// least two entries, because the test reads index 0 as the primary colour and index 1 as the
// secondary one.
struct PaletteCase {
    std::optional<QString> code;
    QList<QRgb> colours;
    // The gradient ends are kept apart from `colours` because they can differ: the salon's
    // gradient ends on 0xFF0A0A0A, which is not in its palette.
    QRgb gradientFrom;
    QRgb gradientTo;
    const char *icon;
    const char *name;
};

// TEST_P needs a fixture that carries the parameter, so the resets of AppThemeTest are repeated
// here.
class AppThemeByBusinessType : public ::testing::TestWithParam<PaletteCase>
{
protected:
    void SetUp() override { AppTheme::resetForTests(); }
    void TearDown() override { AppTheme::resetForTests(); }
};

TEST_P(AppThemeByBusinessType, ColoursIconAndName)
{
    const PaletteCase &c = GetParam();
    AppTheme::setBusinessTypeCode(c.code);
    QList<QColor> expected;
    for (QRgb rgb : c.colours)
        expected.append(QColor::fromRgba(rgb));
    EXPECT_EQ(AppTheme::primaryColors(), expected);
    EXPECT_EQ(AppTheme::primaryColor(), expected.at(0));
    const QLinearGradient gradient = AppTheme::primaryGradient();
    // An assertion that stops the test, since the next lines index both stops.
    ASSERT_EQ(gradient.stops().size(), 2);
    EXPECT_EQ(gradient.stops().at(0).second, QColor::fromRgba(c.gradientFrom));
    EXPECT_EQ(gradient.stops().at(1).second, QColor::fromRgba(c.gradientTo));
    EXPECT_EQ(gradient.start(), QPointF(0, 0));
    EXPECT_EQ(gradient.finalStop(), QPointF(1, 1));
    EXPECT_EQ(gradient.spread(), QGradient::PadSpread);
    EXPECT_EQ(AppTheme::shopIcon(), QLatin1String(c.icon));
    EXPECT_EQ(AppTheme::shopTypeName(), QString::fromUtf8(c.name));
    // The second brand colour, whatever the palette size (gold for a salon).
    EXPECT_EQ(AppTheme::secondaryColorWithOpacity(0.5).rgb(), expected.at(1).rgb());
    // Opacity is rounded to the nearest alpha step: 0.5 * 255 = 127.5 gives 128, and 0.1 * 255 =
    // 25.5 gives 26 below. Truncating would give 127 and 25.
    EXPECT_EQ(AppTheme::secondaryColorWithOpacity(0.5).alpha(), 128);
    EXPECT_EQ(AppTheme::primaryColorWithOpacity(0.1).alpha(), 26);
    // QColor::rgb() reports alpha as 255 whatever the colour holds, so this compares red, green
    // and blue alone.
    EXPECT_EQ(AppTheme::primaryColorWithOpacity(0.1).rgb(), expected.at(0).rgb());
    // Light top bar in the brand colour, dark one never.
    EXPECT_EQ(AppTheme::lightTheme().appBarBackground, expected.at(0));
    EXPECT_EQ(AppTheme::darkTheme().appBarBackground, QColor::fromRgba(0xFF1E1E1E));
    EXPECT_EQ(AppTheme::darkTheme().primary, expected.at(0));
    EXPECT_EQ(AppTheme::lightTheme().secondary, expected.at(1));
}

// Codes 1, 2 and 6 share the blue palette and the store icon and differ in name alone. An unlisted
// code such as 9 and a missing code both fall back to the blue "Boutique".
INSTANTIATE_TEST_SUITE_P(Table, AppThemeByBusinessType, ::testing::Values(
    PaletteCase{QStringLiteral("4"), {0xFF4CAF50, 0xFF2196F3}, 0xFF4CAF50, 0xFF2196F3, "local_pharmacy", "Pharmacie"},
    PaletteCase{QStringLiteral("3"), {0xFF000000, 0xFFD4AF37, 0xFFFFFFFF}, 0xFF000000, 0xFF0A0A0A, "content_cut", "Salon"},
    PaletteCase{QStringLiteral("5"), {0xFFE65100, 0xFFBF360C}, 0xFFE65100, 0xFFBF360C, "restaurant", "Restaurant"},
    PaletteCase{QStringLiteral("1"), {0xFF003FA2, 0xFF5396FC}, 0xFF003FA2, 0xFF5396FC, "store", "Boutique"},
    PaletteCase{QStringLiteral("2"), {0xFF003FA2, 0xFF5396FC}, 0xFF003FA2, 0xFF5396FC, "store", "Quincaillerie"},
    PaletteCase{QStringLiteral("6"), {0xFF003FA2, 0xFF5396FC}, 0xFF003FA2, 0xFF5396FC, "store", "Pressing"},
    PaletteCase{QStringLiteral("9"), {0xFF003FA2, 0xFF5396FC}, 0xFF003FA2, 0xFF5396FC, "store", "Boutique"},
    PaletteCase{QStringLiteral(""), {0xFF003FA2, 0xFF5396FC}, 0xFF003FA2, 0xFF5396FC, "store", "Boutique"},
    PaletteCase{std::nullopt, {0xFF003FA2, 0xFF5396FC}, 0xFF003FA2, 0xFF5396FC, "store", "Boutique"}));

TEST_F(AppThemeTest, TypePredicates)
{
    AppTheme::setBusinessTypeCode(QStringLiteral("4"));
    EXPECT_TRUE(AppTheme::isPharmacy());
    EXPECT_FALSE(AppTheme::isSalon());
    AppTheme::setBusinessTypeCode(QStringLiteral("5"));
    EXPECT_TRUE(AppTheme::isRestaurant());
    // Clearing the code must also drop the restaurant type set just before, not only leave the
    // other two false.
    AppTheme::setBusinessTypeCode(std::nullopt);
    EXPECT_FALSE(AppTheme::isPharmacy() || AppTheme::isSalon() || AppTheme::isRestaurant());
}

TEST_F(AppThemeTest, InitializeReadsTheSavedChoice)
{
    struct Case { std::optional<bool> saved; ThemeMode expected; };
    for (const Case &c : {Case{std::nullopt, ThemeMode::Light}, Case{false, ThemeMode::Light},
                          Case{true, ThemeMode::Dark}}) {
        // Without this reset the second and third passes would check nothing, as initialize reads
        // the preferences once per reset.
        AppTheme::resetForTests();
        auto &prefs = Preferences::instance();
        // Removing the key makes the nullopt case a truly absent choice and keeps one pass's value
        // from reaching the next.
        prefs.remove(QStringLiteral("dark_mode"));
        if (c.saved) {
            ASSERT_TRUE(prefs.setBool(QStringLiteral("dark_mode"), *c.saved));
        }
        AppTheme::initialize();
        EXPECT_EQ(AppTheme::themeModeNotifier()->value(), c.expected);
    }
}

TEST_F(AppThemeTest, AFlagOfTheWrongKindStartsLight)
{
    // The text "true" is stored where a bool is expected. It must count as no choice and not be
    // converted to Dark.
    ASSERT_TRUE(Preferences::instance().setString(QStringLiteral("dark_mode"), QStringLiteral("true")));
    AppTheme::initialize();
    EXPECT_EQ(AppTheme::themeMode(), ThemeMode::Light);
}

TEST_F(AppThemeTest, SecondInitializeRereadsNothing)
{
    auto &prefs = Preferences::instance();
    ASSERT_TRUE(prefs.setString(QStringLiteral("typebise"), QStringLiteral("5")));
    AppTheme::initialize();
    EXPECT_TRUE(AppTheme::isRestaurant());
    // Both saved values now differ from what was loaded, so a second read would show up as a
    // pharmacy in dark mode.
    ASSERT_TRUE(prefs.setString(QStringLiteral("typebise"), QStringLiteral("4")));
    ASSERT_TRUE(prefs.setBool(QStringLiteral("dark_mode"), true));
    AppTheme::initialize();
    EXPECT_TRUE(AppTheme::isRestaurant());
    EXPECT_EQ(AppTheme::themeMode(), ThemeMode::Light);
}

TEST_F(AppThemeTest, ToggleTwiceReturnsAndSaves)
{
    AppTheme::initialize();
    ThemeModeNotifier *notifier = AppTheme::themeModeNotifier();
    // The spy is attached after initialize, so the count of 2 further down covers the two toggles
    // and nothing from loading.
    QSignalSpy changed(notifier, &ThemeModeNotifier::changed);

    ASSERT_TRUE(AppTheme::toggleDarkMode());
    EXPECT_EQ(notifier->value(), ThemeMode::Dark);
    EXPECT_EQ(Preferences::instance().getBool(QStringLiteral("dark_mode")), true);
    ASSERT_TRUE(AppTheme::toggleDarkMode());
    EXPECT_EQ(notifier->value(), ThemeMode::Light);
    EXPECT_EQ(Preferences::instance().getBool(QStringLiteral("dark_mode")), false);
    EXPECT_EQ(changed.count(), 2);

    // Survives a restart of the theme state.
    ASSERT_TRUE(AppTheme::toggleDarkMode());
    // The third toggle left Dark saved. The reset has to come before initialize, which would
    // otherwise keep the loaded state, so Dark can only come back from the preferences.
    AppTheme::resetForTests();
    Preferences::instance().reload();
    AppTheme::initialize();
    EXPECT_EQ(AppTheme::themeMode(), ThemeMode::Dark);
}

TEST_F(AppThemeTest, ADeletedNotifierIsReplacedWithTheLastMode)
{
    AppTheme::initialize();
    ASSERT_TRUE(AppTheme::toggleDarkMode());
    QPointer<ThemeModeNotifier> old = AppTheme::themeModeNotifier();
    // Deletes the notifier from outside. The next call must build a new one that starts in Dark,
    // so the mode has to outlive the object that announces it.
    delete old.data();
    ThemeModeNotifier *fresh = AppTheme::themeModeNotifier();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->value(), ThemeMode::Dark);
    // Dark to Light on the replacement shows that toggling acts on the new notifier too.
    ASSERT_TRUE(AppTheme::toggleDarkMode());
    EXPECT_EQ(AppTheme::themeModeNotifier()->value(), ThemeMode::Light);
}

TEST_F(AppThemeTest, ContextColoursFollowThePaletteInForce)
{
    // Saved choice light, but the widget sits under the dark theme.
    AppTheme::initialize();
    QWidget parent;
    parent.setPalette(AppTheme::darkTheme().palette());
    // The child sets no palette of its own and inherits its parent's, so the dark answers below
    // must come from the widget's palette and not from the saved mode.
    QWidget child(&parent);
    EXPECT_TRUE(AppTheme::isDark(&child));
    EXPECT_EQ(AppTheme::getBorderColor(&child), QColor::fromRgba(0xFF616161));
    EXPECT_EQ(AppTheme::getSecondaryTextColor(&child), QColor::fromRgba(0xFFBDBDBD));
    EXPECT_EQ(AppTheme::getTextColor(&child), QColor(Qt::white));

    QWidget light;
    light.setPalette(AppTheme::lightTheme().palette());
    EXPECT_FALSE(AppTheme::isDark(&light));
    EXPECT_EQ(AppTheme::getBorderColor(&light), QColor::fromRgba(0xFFE0E0E0));
    EXPECT_EQ(AppTheme::getSecondaryTextColor(&light), QColor::fromRgba(0xFF757575));
    EXPECT_EQ(AppTheme::getTextColor(&light), QColor::fromRgba(0xDD000000));
}

TEST_F(AppThemeTest, ThemesCarryTheirFixedColours)
{
    const ThemeData light = AppTheme::lightTheme();
    EXPECT_EQ(light.scaffoldBackground, QColor::fromRgba(0xFFFAFAFA));
    EXPECT_EQ(light.error, QColor::fromRgba(0xFFB00020));
    // fromRgba keeps the alpha byte: 0x1A is 26 of 255, about 10 percent black. The QColor(QRgb)
    // constructor would ignore it and give opaque black.
    EXPECT_EQ(light.cardShadow, QColor::fromRgba(0x1A000000));
    EXPECT_EQ(light.divider, QColor::fromRgba(0xFFE0E0E0));
    EXPECT_EQ(light.bottomNavUnselected, QColor::fromRgba(0xFF757575));
    const ThemeData dark = AppTheme::darkTheme();
    EXPECT_EQ(dark.scaffoldBackground, QColor::fromRgba(0xFF121212));
    EXPECT_EQ(dark.error, QColor::fromRgba(0xFFCF6679));
    EXPECT_EQ(dark.onError, QColor::fromRgba(0xFF000000));
    EXPECT_EQ(dark.cardShadow, QColor::fromRgba(0x4D000000));
    EXPECT_EQ(dark.inputBorder, QColor::fromRgba(0xFF616161));
    EXPECT_EQ(dark.bottomNavUnselected, QColor::fromRgba(0xFFBDBDBD));
    EXPECT_EQ(AppTheme::incomeColor(), QColor::fromRgba(0xFF388E3C));
    EXPECT_EQ(AppTheme::expenseColor(), QColor::fromRgba(0xFFD32F2F));
}

} // namespace

namespace {

// Contrast ratio of two colours, from 1 for equal ones to 21 for black on white: (1 + 0.05) / (0 +
// 0.05). The order of the arguments does not matter, and alpha is ignored.
double roleContrast(const QColor &a, const QColor &b)
{
    auto luminance = [](const QColor &c) {
        // Undoes the sRGB curve before the channels are weighted: a stored 0.5 becomes about 0.214
        // of linear light.
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every text role reads on the surfaces it stands on, in both modes and
// for every business type (the salon's brand colour is black).
TEST_F(AppThemeTest, EveryTextRoleReadsOnItsSurfaceInBothModes)
{
    // Each pair has its own floor: 7 for main text, down to 2.5 for hints and warnings. A new text
    // role is checked only once it is added here.
    const struct {
        ColorRole ink, behind;
        double least;
    } pairs[] = {
        {ColorRole::Text, ColorRole::Surface, 7},          {ColorRole::Text, ColorRole::Background, 7},
        {ColorRole::Text, ColorRole::SurfaceVariant, 7},   {ColorRole::SecondaryText, ColorRole::Surface, 4.5},
        {ColorRole::SecondaryText, ColorRole::Background, 4.2}, {ColorRole::HintText, ColorRole::Surface, 2.5},
        {ColorRole::Accent, ColorRole::Surface, 4.5},      {ColorRole::Accent, ColorRole::Background, 4.5},
        {ColorRole::Income, ColorRole::Surface, 3},        {ColorRole::Expense, ColorRole::Surface, 3},
        {ColorRole::Error, ColorRole::Surface, 3},         {ColorRole::Warning, ColorRole::Surface, 2.5},
        {ColorRole::Info, ColorRole::Surface, 3},          {ColorRole::Income, ColorRole::IncomeSurface, 3},
        {ColorRole::Expense, ColorRole::ExpenseSurface, 3}, {ColorRole::Warning, ColorRole::WarningSurface, 2.5},
        {ColorRole::Info, ColorRole::InfoSurface, 3},      {ColorRole::Text, ColorRole::IncomeSurface, 7},
    };
    // No code stands for the blue palette that codes 1, 2 and 6 share, so four entries cover every
    // palette of the table above: 4 types * 2 modes * 18 pairs = 144 checks.
    for (const std::optional<QString> &code : {std::optional<QString>(), std::optional<QString>("3"),
                                               std::optional<QString>("4"), std::optional<QString>("5")}) {
        AppTheme::setBusinessTypeCode(code);
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            for (const auto &p : pairs) {
                const double c = roleContrast(AppTheme::color(p.ink, mode), AppTheme::color(p.behind, mode));
                EXPECT_GE(c, p.least) << "type " << code.value_or("none").toStdString() << (mode == ThemeMode::Dark ? " dark " : " light ")
                                      << int(p.ink) << " on " << int(p.behind);
            }
        }
    }
}

TEST_F(AppThemeTest, TheApplicationTakesTheLookOfTheModeAndOfTheBusinessType)
{
    AppTheme::applyToApplication();
    EXPECT_EQ(qApp->palette().color(QPalette::Window), QColor::fromRgba(0xFFFAFAFA));
    EXPECT_TRUE(qApp->styleSheet().contains(AppTheme::css(AppTheme::color(ColorRole::Surface, ThemeMode::Light))));
    AppTheme::toggleDarkMode();
    // The test applies the look itself after toggling; the change of business type below must
    // reach the application without such a call.
    AppTheme::applyToApplication();
    EXPECT_EQ(qApp->palette().color(QPalette::Window), QColor::fromRgba(0xFF121212));
    EXPECT_EQ(qApp->styleSheet(), AppTheme::styleSheet(ThemeMode::Dark));
    // A shop of another type renews the sheet's brand colours at once.
    AppTheme::setBusinessTypeCode(QStringLiteral("5"));
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("#e65100")));
    AppTheme::toggleDarkMode();
    AppTheme::applyToApplication();
    // qApp outlives this test, so its sheet and palette are emptied. This comes last because
    // applyToApplication would fill them again.
    qApp->setStyleSheet(QString());
    qApp->setPalette(QPalette());
}

} // namespace
