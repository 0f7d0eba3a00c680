/*
 * Derives colours, icon and shop name from the business-type code, and keeps the light/dark mode
 * for the run. The state lives in file-level variables: the code, a cached mode and a guarded
 * pointer to the notifier. initialize() fills them from the preferences; until then the look is
 * light with the default brand. Mode changes made through AppTheme pass through setThemeMode(),
 * which updates the cache and then the notifier, whose changed() signal tells listeners. Themes
 * are built anew on each request, so a ThemeData obtained earlier does not follow a later change.
 */
#include "common/app_theme.h"

#include "platform/log.h"
#include "platform/preferences.h"

#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

const QString darkModeKey = QStringLiteral("dark_mode");
const QString businessTypeKey = QStringLiteral("typebise");

// While this is empty no code matches, so colours, icon and name take their defaults.
std::optional<QString> g_businessTypeCode;
bool g_initialized = false;
ThemeMode g_cachedThemeMode = ThemeMode::Light;
// The notifier can be deleted by anyone holding it; a reader then gets a
// fresh one holding the last known mode.
QPointer<ThemeModeNotifier> g_notifier;
// Tells "never created" from "created, then deleted", since the QPointer is null in both cases.
bool g_notifierCreated = false;

QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

// Replaces the alpha the colour had instead of scaling it: 0.38 gives 97 of 255. NaN is handled
// apart because clamp() would let it through to the rounding.
QColor withOpacity(QColor color, double alpha)
{
    const double clamped = std::isnan(alpha) ? 0.0 : std::clamp(alpha, 0.0, 1.0);
    color.setAlpha(int(std::lround(clamped * 255.0)));
    return color;
}

bool codeIs(const char *code)
{
    return g_businessTypeCode && *g_businessTypeCode == QLatin1String(code);
}

// The notifier has no parent, so it lives until someone deletes it. An earlier one is not deleted
// here, so callers install only when none is alive.
ThemeModeNotifier *installNotifier(ThemeMode mode)
{
    g_notifier = new ThemeModeNotifier(mode);
    g_notifier->setObjectName(QStringLiteral("themeModeNotifier"));
    g_notifierCreated = true;
    return g_notifier;
}

// Created on first use holding light; a deleted one is not usable.
bool notifierUsable()
{
    // Only the very first use creates one here. After a deletion the answer is false, and the
    // caller picks the mode for the replacement.
    if (!g_notifierCreated)
        installNotifier(ThemeMode::Light);
    return !g_notifier.isNull();
}

} // namespace

void ThemeModeNotifier::setValue(ThemeMode mode)
{
    if (m_mode == mode)
        return;
    // Stored before the signal, so a slot that calls value() sees the new mode.
    m_mode = mode;
    emit changed();
}

QPalette ThemeData::palette() const
{
    const QColor secondaryText = argb(dark ? 0xFFBDBDBD : 0xFF757575);
    QPalette p;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        // Disabled text is the surface text colour at 38 percent; the other groups use it
        // unchanged.
        const QColor text = disabled ? withOpacity(onSurface, 0.38) : onSurface;
        p.setColor(group, QPalette::Window, scaffoldBackground);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, inputFill);
        p.setColor(group, QPalette::AlternateBase, surface);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, surface);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::PlaceholderText, secondaryText);
        p.setColor(group, QPalette::Highlight, primary);
        p.setColor(group, QPalette::HighlightedText, onPrimary);
        p.setColor(group, QPalette::Link, primary);
        p.setColor(group, QPalette::BrightText, error);
        p.setColor(group, QPalette::ToolTipBase, surface);
        p.setColor(group, QPalette::ToolTipText, onSurface);
        p.setColor(group, QPalette::Light, surface.lighter(120));
        p.setColor(group, QPalette::Midlight, surface);
        p.setColor(group, QPalette::Mid, divider);
        p.setColor(group, QPalette::Dark, divider.darker(120));
        p.setColor(group, QPalette::Shadow, cardShadow);
    }
    return p;
}

std::optional<QString> AppTheme::businessTypeCode()
{
    return g_businessTypeCode;
}

// Changes the code in memory only: nothing is written to the preferences and no signal is sent.
// Later colour requests use it at once.
void AppTheme::setBusinessTypeCode(const std::optional<QString> &code)
{
    g_businessTypeCode = code;
}

bool AppTheme::isPharmacy() { return codeIs("4"); }
bool AppTheme::isSalon() { return codeIs("3"); }
bool AppTheme::isRestaurant() { return codeIs("5"); }

// Every branch returns at least two colours. primaryColor(), secondaryColorWithOpacity() and
// buildTheme() index the list without checking and depend on that.
QList<QColor> AppTheme::primaryColors()
{
    if (isPharmacy())
        return {argb(0xFF4CAF50), argb(0xFF2196F3)};
    if (isSalon())
        return {argb(0xFF000000), argb(0xFFD4AF37), argb(0xFFFFFFFF)};
    if (isRestaurant())
        return {argb(0xFFE65100), argb(0xFFBF360C)};
    return {argb(0xFF003FA2), argb(0xFF5396FC)};
}

QColor AppTheme::primaryColor()
{
    return primaryColors().at(0);
}

QLinearGradient AppTheme::primaryGradient()
{
    QColor from;
    QColor to;
    if (isPharmacy()) {
        from = argb(0xFF4CAF50), to = argb(0xFF2196F3);
    } else if (isSalon()) {
        // Not the three brand colours: black to near-black.
        from = argb(0xFF000000), to = argb(0xFF0A0A0A);
    } else if (isRestaurant()) {
        from = argb(0xFFE65100), to = argb(0xFFBF360C);
    } else {
        from = argb(0xFF003FA2), to = argb(0xFF5396FC);
    }
    QLinearGradient gradient(QPointF(0, 0), QPointF(1, 1));
    // In this mode the coordinates are fractions of the painted shape, so (1, 1) is its far
    // corner. In the default mode the whole gradient would fit within one unit.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setSpread(QGradient::PadSpread);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    return gradient;
}

QColor AppTheme::primaryColorWithOpacity(double alpha)
{
    return withOpacity(primaryColors().at(0), alpha);
}

QColor AppTheme::secondaryColorWithOpacity(double alpha)
{
    return withOpacity(primaryColors().at(1), alpha);
}

QString AppTheme::shopIcon()
{
    if (isSalon())
        return QStringLiteral("content_cut");
    if (isPharmacy())
        return QStringLiteral("local_pharmacy");
    if (isRestaurant())
        return QStringLiteral("restaurant");
    // Codes "2" and "6" have their own name in shopTypeName() but share this icon.
    return QStringLiteral("store");
}

QString AppTheme::shopTypeName()
{
    if (codeIs("2"))
        return QStringLiteral("Quincaillerie");
    if (codeIs("3"))
        return QStringLiteral("Salon");
    if (codeIs("4"))
        return QStringLiteral("Pharmacie");
    if (codeIs("5"))
        return QStringLiteral("Restaurant");
    if (codeIs("6"))
        return QStringLiteral("Pressing");
    return QStringLiteral("Boutique");
}

bool AppTheme::isDark(const QWidget *context)
{
    if (!context)
        return themeMode() == ThemeMode::Dark;
    // Judged by the window colour, which palette() sets to the scaffold background: 0x121212 has a
    // lightness of about 0.07 and is dark, 0xFAFAFA about 0.98 and is light.
    return context->palette().color(QPalette::Window).lightnessF() < 0.5;
}

QColor AppTheme::getTextColor(const QWidget *context)
{
    if (!context)
        return theme(themeMode()).onSurface;
    // The Active group is named outright so that a disabled widget still yields the full text
    // colour, not the faded one.
    return context->palette().color(QPalette::Active, QPalette::WindowText);
}

QColor AppTheme::getSecondaryTextColor(const QWidget *context)
{
    return argb(isDark(context) ? 0xFFBDBDBD : 0xFF757575);
}

QColor AppTheme::getBorderColor(const QWidget *context)
{
    return argb(isDark(context) ? 0xFF616161 : 0xFFE0E0E0);
}

namespace {

// Both modes share the brand colours, read once here; neutral colours and the error colour depend
// on the mode.
ThemeData buildTheme(bool dark)
{
    const auto colors = AppTheme::primaryColors();
    const QColor white = argb(0xFFFFFFFF);
    const QColor black = argb(0xFF000000);
    const QColor surface = dark ? argb(0xFF1E1E1E) : white;
    const QColor line = argb(dark ? 0xFF616161 : 0xFFE0E0E0);
    ThemeData t;
    t.dark = dark;
    t.primary = colors.at(0);
    t.onPrimary = white;
    // For a salon this is the second of three colours; the third is not used by the theme.
    t.secondary = colors.at(1);
    t.onSecondary = white;
    t.error = argb(dark ? 0xFFCF6679 : 0xFFB00020);
    t.onError = dark ? black : white;
    t.surface = surface;
    // The light text is black with alpha 0xDD, about 87 percent opaque, so it blends with what
    // lies behind it.
    t.onSurface = dark ? white : argb(0xDD000000);
    t.background = dark ? argb(0xFF121212) : white;
    t.onBackground = dark ? white : black;
    t.primaryColor = colors.at(0);
    t.scaffoldBackground = argb(dark ? 0xFF121212 : 0xFFFAFAFA);
    // Not the brand colour in the dark.
    t.appBarBackground = dark ? surface : colors.at(0);
    t.appBarForeground = white;
    t.appBarElevation = 0;
    t.cardColor = surface;
    t.cardShadow = withOpacity(black, dark ? 0.3 : 0.1);
    t.cardElevation = 2;
    t.dialogBackground = surface;
    t.dialogElevation = 8;
    t.bottomNavBackground = surface;
    t.bottomNavSelected = colors.at(0);
    t.bottomNavUnselected = argb(dark ? 0xFFBDBDBD : 0xFF757575);
    t.divider = line;
    t.inputFill = surface;
    t.inputBorder = line;
    return t;
}

} // namespace

ThemeData AppTheme::lightTheme()
{
    return buildTheme(false);
}

ThemeData AppTheme::darkTheme()
{
    return buildTheme(true);
}

// A replacement for a deleted notifier starts from the cached mode. Connections made to the old
// one are gone, so listeners must connect again.
ThemeModeNotifier *AppTheme::themeModeNotifier()
{
    if (!notifierUsable())
        installNotifier(g_cachedThemeMode);
    return g_notifier;
}

ThemeMode AppTheme::themeMode()
{
    return readThemeModeSafe();
}

void AppTheme::initialize()
{
    // If the notifier was deleted since the first load, both preferences are read again and the
    // saved mode replaces the cached one.
    if (g_initialized && notifierUsable())
        return;
    auto &prefs = Preferences::instance();
    g_businessTypeCode = prefs.getString(businessTypeKey);
    // A flag stored under another kind reads as absent: light.
    setThemeMode(prefs.getBool(darkModeKey).value_or(false) ? ThemeMode::Dark : ThemeMode::Light);
    g_initialized = true;
}

bool AppTheme::toggleDarkMode()
{
    auto &prefs = Preferences::instance();
    const ThemeMode next = readThemeModeSafe() == ThemeMode::Light ? ThemeMode::Dark : ThemeMode::Light;
    // Applied before saving, so listeners have already been told when a failed write is reported.
    setThemeMode(next);
    if (!prefs.setBool(darkModeKey, next == ThemeMode::Dark)) {
        Log::warn(QStringLiteral("[AppTheme] Choix du thème non enregistré: ") + prefs.errorString());
        return false;
    }
    return true;
}

void AppTheme::setThemeMode(ThemeMode mode)
{
    // The cache is written first so the mode outlives the notifier. When a deleted notifier is
    // replaced below, the new one is built with the mode and changed() is not emitted.
    g_cachedThemeMode = mode;
    if (!notifierUsable()) {
        installNotifier(mode);
        return;
    }
    g_notifier->setValue(mode);
}

ThemeMode AppTheme::readThemeModeSafe()
{
    if (!notifierUsable())
        return g_cachedThemeMode;
    // Anyone holding the notifier can call setValue() on it directly, so each read copies its
    // value back into the cache.
    g_cachedThemeMode = g_notifier->value();
    return g_cachedThemeMode;
}

// Pointers handed out by themeModeNotifier() are invalid after this. Clearing the created flag
// makes the next use start in light mode; the stored preferences stay as they are.
void AppTheme::resetForTests()
{
    delete g_notifier.data();
    g_notifier = nullptr;
    g_notifierCreated = false;
    g_initialized = false;
    g_cachedThemeMode = ThemeMode::Light;
    g_businessTypeCode.reset();
}
