/*
 * Derives the application's colours, palette and style sheet from two inputs: the business type,
 * held by BusinessContext, which picks the brand colours, and the light or dark mode, held by a
 * notifier with a cached copy that outlives it. initialize() loads both from the preferences;
 * applyToApplication() then builds palette and sheet and puts them on the QApplication. After that
 * a change of business type reapplies the look by itself, whereas a change of mode emits the
 * notifier's signal and needs another call to applyToApplication(). Colours for print and
 * documents are looked up without the mode.
 */
#include "ui/app_theme.h"

#include "core/business/business_type.h"
#include "platform/log.h"
#include "platform/preferences.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// The names the choices are stored under: with another name, a value saved earlier would no longer
// be found.
const QString darkModeKey = QStringLiteral("dark_mode");
const QString businessTypeKey = QStringLiteral("typebise");

bool g_initialized = false;
// Last known mode, refreshed when the mode is read or set through AppTheme. It seeds the new
// notifier when the old one was deleted.
ThemeMode g_cachedThemeMode = ThemeMode::Light;
// The notifier can be deleted by anyone holding it; a reader then gets a
// fresh one holding the last known mode.
QPointer<ThemeModeNotifier> g_notifier;
// Tells a notifier not yet made from one made and since deleted. Both leave g_notifier null, but
// the first case starts at light and the second goes back to the cached mode.
bool g_notifierCreated = false;
// Whether the look was put on the application (which a change of business
// type then renews).
bool g_sheetApplied = false;

// The value is 0xAARRGGBB: 0xDD000000 is black at alpha 221, and a value written without its top
// byte would be fully transparent.
QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

// The application's own blue: the brand colour of a shop of no given type.
QColor tevoBlue()
{
    return argb(0xFF003FA2);
}

// Replaces the alpha instead of multiplying the one already there. NaN is tested first because
// std::clamp would let it through to lround, which has no integer for it. Example: 0.38 * 255 =
// 96.9, so the alpha is 97.
QColor withOpacity(QColor color, double alpha)
{
    const double clamped = std::isnan(alpha) ? 0.0 : std::clamp(alpha, 0.0, 1.0);
    color.setAlpha(int(std::lround(clamped * 255.0)));
    return color;
}

// With no code set this is false whatever is asked, so callers fall through to their default
// colours, icon and name.
bool codeIs(const char *code)
{
    const std::optional<QString> current = BusinessContext::code();
    return current && *current == QLatin1String(code);
}

// The brand colours are in the application's sheet: once it is applied, a
// change of business type renews it.
void followBusinessType()
{
    // Connects once per process. Without the flag each applyToApplication() would add a
    // connection, and one change of type would run the whole renewal several times. The connection
    // is not undone by resetForTests(); g_sheetApplied is what keeps the slot idle then.
    static bool following = false;
    if (following)
        return;
    following = true;
    QObject::connect(BusinessContext::notifier(), &BusinessTypeNotifier::changed, [] {
        if (g_sheetApplied)
            AppTheme::applyToApplication();
    });
}

// The notifier has no parent and QPointer does not own it, so it lives until someone deletes it.
// Connections made to a deleted one are not carried over to its replacement.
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
    // Once this has run, a null pointer can only mean a deleted notifier; the caller then installs
    // another or uses the cached mode.
    if (!g_notifierCreated)
        installNotifier(ThemeMode::Light);
    return !g_notifier.isNull();
}

} // namespace

void ThemeModeNotifier::setValue(ThemeMode mode)
{
    // Setting the mode already held emits nothing, so listeners run on real changes only.
    if (m_mode == mode)
        return;
    // Stored before the signal, so slots run with the new mode in place.
    m_mode = mode;
    emit changed();
}

// isDark() and getTextColor() read Window and WindowText back from a widget's palette, so these
// two roles have to keep following the mode.
QPalette ThemeData::palette() const
{
    const QColor secondaryText = argb(dark ? 0xFFBDBDBD : 0xFF757575);
    QPalette p;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        // Disabled text gets alpha 97 of 255. In the light theme this takes the place of the 0xDD
        // alpha of onSurface; the two are not multiplied.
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
        // lighter(120) raises the brightness by a fifth: the dark surface goes from 30 to 36 per
        // channel, while the white of the light theme stays white.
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
    return BusinessContext::code();
}

void AppTheme::setBusinessTypeCode(const std::optional<QString> &code)
{
    BusinessContext::updateFromCode(code);
}

bool AppTheme::isPharmacy()
{
    return codeIs("4");
}
bool AppTheme::isSalon()
{
    return codeIs("3");
}
bool AppTheme::isRestaurant()
{
    return codeIs("5");
}

// The first entry is the brand colour and the second its companion. Callers use at(0) and at(1)
// without checking the size, so each list needs at least two entries.
QList<QColor> AppTheme::primaryColors()
{
    if (isPharmacy())
        return {argb(0xFF4CAF50), argb(0xFF2196F3)};
    if (isSalon())
        return {argb(0xFF000000), argb(0xFFD4AF37), argb(0xFFFFFFFF)};
    if (isRestaurant())
        return {argb(0xFFE65100), argb(0xFFBF360C)};
    return {tevoBlue(), argb(0xFF5396FC)};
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
        from = tevoBlue(), to = argb(0xFF5396FC);
    }
    // In ObjectMode the points are fractions of the painted shape, so the gradient runs from
    // corner to corner at whatever size it is drawn.
    QLinearGradient gradient(QPointF(0, 0), QPointF(1, 1));
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setSpread(QGradient::PadSpread);
    // styleSheet() rebuilds this gradient from its first and last stops; a stop added between them
    // would show where the gradient is painted but not in the sheet.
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
    return QStringLiteral("store");
}

// Knows more types than the colours do: "2" and "6" have a name of their own but keep the default
// brand colours and the store icon. An unknown or unset code reads as "Boutique".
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
    // A widget is judged by the palette it really has, which may differ from the current mode if
    // it was given its own. The dark window colour, 18 of 255, has a lightness of about 0.07, the
    // light one, 250, about 0.98.
    return context->palette().color(QPalette::Window).lightnessF() < 0.5;
}

QColor AppTheme::getTextColor(const QWidget *context)
{
    if (!context)
        return theme(themeMode()).onSurface;
    // The Active group is named so that a disabled widget also yields the full text colour, not
    // the faded one that palette() puts in the disabled group.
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

// Both themes are built here and differ only where `dark` is tested. The brand colours are read at
// the time of the call, so a ThemeData kept across a change of business type still holds the old
// ones.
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
    t.secondary = colors.at(1);
    t.onSecondary = white;
    t.error = argb(dark ? 0xFFCF6679 : 0xFFB00020);
    // Text on the error colour flips with it: the dark theme's error shade is light enough to need
    // black, the light theme's is deep and takes white.
    t.onError = dark ? black : white;
    t.surface = surface;
    t.onSurface = dark ? white : argb(0xDD000000);
    t.background = dark ? argb(0xFF121212) : white;
    t.onBackground = dark ? white : black;
    t.primaryColor = colors.at(0);
    // In the light theme this is slightly greyer than `background`, which is white. palette() uses
    // this one for Window, which keeps white cards distinct from the page.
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

ThemeModeNotifier *AppTheme::themeModeNotifier()
{
    // A deleted notifier is replaced by one holding the cached mode, so the result is not null.
    // Whoever listened to the old one has to connect again to the one returned here.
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
    // A repeated call does nothing while the notifier lives. If it was deleted, both preferences
    // are read again, and the stored mode then wins over the cached one.
    if (g_initialized && notifierUsable())
        return;
    auto &prefs = Preferences::instance();
    // The business type goes first, so that a listener woken by the change of mode below already
    // finds the right brand colours.
    BusinessContext::updateFromCode(prefs.getString(businessTypeKey));
    // A flag stored under another kind reads as absent: light.
    setThemeMode(prefs.getBool(darkModeKey).value_or(false) ? ThemeMode::Dark : ThemeMode::Light);
    g_initialized = true;
}

bool AppTheme::toggleDarkMode()
{
    auto &prefs = Preferences::instance();
    const ThemeMode next = readThemeModeSafe() == ThemeMode::Light ? ThemeMode::Dark : ThemeMode::Light;
    // The mode changes before it is saved. If saving fails, the new mode stays for this run and
    // false tells the caller that the choice may be lost at the next start.
    setThemeMode(next);
    if (!prefs.setBool(darkModeKey, next == ThemeMode::Dark)) {
        Log::warn(QStringLiteral("[AppTheme] Choix du thème non enregistré: ") + prefs.errorString());
        return false;
    }
    return true;
}

// Neither saves the choice nor restyles the application: toggleDarkMode() does the first and
// applyToApplication() the second.
void AppTheme::setThemeMode(ThemeMode mode)
{
    g_cachedThemeMode = mode;
    if (!notifierUsable()) {
        // The replacement is created with the mode already in it, so changed() is not emitted on
        // this path; the connections of the deleted notifier went with it.
        installNotifier(mode);
        return;
    }
    g_notifier->setValue(mode);
}

ThemeMode AppTheme::readThemeModeSafe()
{
    if (!notifierUsable())
        return g_cachedThemeMode;
    // Reading refreshes the cache too, which covers a mode set on the notifier without
    // setThemeMode(). Otherwise a notifier deleted later would be replaced by one holding an older
    // mode. Unlike themeModeNotifier(), this method does not replace a deleted one.
    g_cachedThemeMode = g_notifier->value();
    return g_cachedThemeMode;
}

void AppTheme::resetForTests()
{
    delete g_notifier.data();
    g_notifier = nullptr;
    // Makes the next use count as the first one, starting a light notifier, instead of as the loss
    // of a deleted one.
    g_notifierCreated = false;
    g_initialized = false;
    g_cachedThemeMode = ThemeMode::Light;
    // Has to come before updateFromCode() below: the slot of followBusinessType() is still
    // connected and would otherwise put the look on the application again during the reset. The
    // palette and sheet already applied are left as they are.
    g_sheetApplied = false;
    BusinessContext::updateFromCode(std::nullopt);
}

namespace {

// How far apart two colours read (WCAG contrast ratio, 1 to 21).
double themeContrast(const QColor &a, const QColor &b)
{
    // Each channel is made linear before it is weighted. The weights add up to 1, so white has
    // luminance 1 and black 0, and their contrast is 1.05 / 0.05 = 21. Alpha is ignored: a
    // translucent colour is measured as if it were opaque. The order of the two colours does not
    // matter.
    auto luminance = [](const QColor &c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The brand colour as text on the surface of a mode: the first brand
// colour when it reads there; else, in the dark, the second one lightened
// until it reads, and in the light the first one darkened.
QColor themeAccent(bool dark)
{
    const QList<QColor> colors = AppTheme::primaryColors();
    // Of page and card, this is the harder one to read on: in the dark the card, lighter than the
    // page, under light text; in the light the page, darker than the white card, under dark text.
    // An accent that reads here reads on the other as well.
    const QColor surface = argb(dark ? 0xFF1E1E1E : 0xFFFAFAFA);
    if (themeContrast(colors.at(0), surface) >= 4.5)
        return colors.at(0);
    // Example: the default blue 0x003FA2 reaches only about 1.8 on the dark surface, so 0x5396FC
    // is taken instead. At about 5.7 it already reads, and the loop below does not run.
    QColor accent = dark ? colors.at(1) : colors.at(0);
    // The cap ends the loop for a colour that cannot get there. lighter() multiplies the
    // brightness, so black, for one, would stay black at each step.
    for (int step = 0; step < 20 && themeContrast(accent, surface) < 4.5; ++step)
        accent = dark ? accent.lighter(112) : accent.darker(112);
    return accent;
}

} // namespace

QColor AppTheme::color(ColorRole role)
{
    return color(role, themeMode());
}

QColor AppTheme::color(ColorRole role, ThemeMode mode)
{
    const bool dark = mode == ThemeMode::Dark;
    switch (role) {
    case ColorRole::Primary:
        // The same in both modes and not checked for contrast: it suits fills that carry OnPrimary
        // on top. Brand-coloured text on a surface should use Accent.
        return primaryColor();
    case ColorRole::OnPrimary:
        return argb(0xFFFFFFFF);
    case ColorRole::Accent:
        return themeAccent(dark);
    case ColorRole::Background:
        return argb(dark ? 0xFF121212 : 0xFFFAFAFA);
    case ColorRole::Surface:
        return argb(dark ? 0xFF1E1E1E : 0xFFFFFFFF);
    case ColorRole::SurfaceVariant:
        return argb(dark ? 0xFF2A2A2A : 0xFFF5F5F5);
    case ColorRole::Text:
        return argb(dark ? 0xFFFFFFFF : 0xDD000000);
    case ColorRole::SecondaryText:
        return argb(dark ? 0xFFBDBDBD : 0xFF757575);
    case ColorRole::HintText:
        return argb(dark ? 0xFF9E9E9E : 0xFF9E9E9E);
    case ColorRole::Border:
    case ColorRole::Divider:
        return argb(dark ? 0xFF616161 : 0xFFE0E0E0);
    case ColorRole::Income:
        // The light shade comes from incomeColor(), which printColor() uses too, so changing it
        // there also changes what is printed. Expense works the same way with expenseColor().
        return dark ? argb(0xFF66BB6A) : incomeColor();
    case ColorRole::Expense:
        return dark ? argb(0xFFEF5350) : expenseColor();
    case ColorRole::Error:
        return argb(dark ? 0xFFCF6679 : 0xFFB00020);
    case ColorRole::Warning:
        return argb(dark ? 0xFFFFB74D : 0xFFE65100);
    case ColorRole::Info:
        return argb(dark ? 0xFF64B5F6 : 0xFF1976D2);
    case ColorRole::IncomeSurface:
        return argb(dark ? 0xFF1B3320 : 0xFFE8F5E9);
    case ColorRole::ExpenseSurface:
        return argb(dark ? 0xFF3A1E1E : 0xFFFFEBEE);
    case ColorRole::WarningSurface:
        return argb(dark ? 0xFF3A2C17 : 0xFFFFF3E0);
    case ColorRole::InfoSurface:
        return argb(dark ? 0xFF172A3A : 0xFFE3F2FD);
    case ColorRole::Overlay:
        // Translucent black, alpha 153 in the dark and 102 in the light, so what lies under it
        // stays partly visible.
        return withOpacity(argb(0xFF000000), dark ? 0.6 : 0.4);
    }
    // Reached only by a role with no case above; magenta makes such a gap stand out on screen.
    return argb(0xFFFF00FF);
}

// Takes no mode: a page printed while the screen is dark still gets white paper and dark ink. Only
// the accent follows the business type through primaryColor().
QColor AppTheme::printColor(PrintRole role)
{
    switch (role) {
    case PrintRole::Paper:
        return argb(0xFFFFFFFF);
    case PrintRole::Ink:
        return argb(0xFF212121);
    case PrintRole::SecondaryInk:
        return argb(0xFF616161);
    case PrintRole::Rule:
        return argb(0xFFBDBDBD);
    case PrintRole::Shade:
        return argb(0xFFF5F5F5);
    case PrintRole::Accent:
        return primaryColor();
    case PrintRole::Income:
        return incomeColor();
    case PrintRole::Expense:
        return expenseColor();
    case PrintRole::Warning:
        return argb(0xFFF57C00);
    }
    return argb(0xFF000000);
}

QColor AppTheme::withAlpha(QColor color, double alpha)
{
    return withOpacity(color, alpha);
}

// Flattens a translucent tint into an opaque colour, weighting by the tint's alpha. The alpha of
// the base is ignored, so the base should be opaque. White at alpha 31 over black gives 31 in each
// channel.
QColor AppTheme::over(const QColor &tint, const QColor &base)
{
    const double a = tint.alphaF();
    auto mix = [a](double top, double bottom) { return top * a + bottom * (1.0 - a); };
    return QColor::fromRgbF(float(mix(tint.redF(), base.redF())), float(mix(tint.greenF(), base.greenF())),
                            float(mix(tint.blueF(), base.blueF())));
}

// Fixed inks: neither the mode nor the business type changes them, so a document looks the same
// whichever shop type or theme is active.
QColor AppTheme::documentInk(DocumentInk ink)
{
    switch (ink) {
    case DocumentInk::Black:
        return argb(0xFF000000);
    case DocumentInk::Heading:
        return argb(0xFF333333);
    case DocumentInk::Caption:
        return hue(Hue::Grey, 600);
    case DocumentInk::Seller:
        return hue(Hue::Grey, 800);
    case DocumentInk::ReportRule:
        return hue(Hue::Grey, 500);
    case DocumentInk::Line:
        return hue(Hue::Grey, 300);
    case DocumentInk::BoxEdge:
        return argb(0xFFDDDDDD);
    case DocumentInk::HeaderBand:
        return hue(Hue::Grey, 200);
    case DocumentInk::PodiumBand:
        return hue(Hue::Grey, 50);
    case DocumentInk::TotalBand:
        return hue(Hue::Blue, 700);
    case DocumentInk::Detail:
        return hue(Hue::Blue, 800);
    case DocumentInk::NonCovered:
        return hue(Hue::Orange, 800);
    case DocumentInk::Reduction:
        return hue(Hue::Red, 800);
    case DocumentInk::Loss:
        return hue(Hue::Red);
    case DocumentInk::Gain:
        return hue(Hue::Green);
    }
    return argb(0xFF000000);
}

// ---- Named colours.

QColor AppTheme::hue(Hue hue, int shade)
{
    // Shades 50, 100, 200 ... 900 of each hue, in the order of `Hue`.
    static const QRgb table[][10] = {
        {0xFFEBEE, 0xFFCDD2, 0xEF9A9A, 0xE57373, 0xEF5350, 0xF44336, 0xE53935, 0xD32F2F, 0xC62828, 0xB71C1C},
        {0xFCE4EC, 0xF8BBD0, 0xF48FB1, 0xF06292, 0xEC407A, 0xE91E63, 0xD81B60, 0xC2185B, 0xAD1457, 0x880E4F},
        {0xF3E5F5, 0xE1BEE7, 0xCE93D8, 0xBA68C8, 0xAB47BC, 0x9C27B0, 0x8E24AA, 0x7B1FA2, 0x6A1B9A, 0x4A148C},
        {0xEDE7F6, 0xD1C4E9, 0xB39DDB, 0x9575CD, 0x7E57C2, 0x673AB7, 0x5E35B1, 0x512DA8, 0x4527A0, 0x311B92},
        {0xE8EAF6, 0xC5CAE9, 0x9FA8DA, 0x7986CB, 0x5C6BC0, 0x3F51B5, 0x3949AB, 0x303F9F, 0x283593, 0x1A237E},
        {0xE3F2FD, 0xBBDEFB, 0x90CAF9, 0x64B5F6, 0x42A5F5, 0x2196F3, 0x1E88E5, 0x1976D2, 0x1565C0, 0x0D47A1},
        {0xE1F5FE, 0xB3E5FC, 0x81D4FA, 0x4FC3F7, 0x29B6F6, 0x03A9F4, 0x039BE5, 0x0288D1, 0x0277BD, 0x01579B},
        {0xE0F7FA, 0xB2EBF2, 0x80DEEA, 0x4DD0E1, 0x26C6DA, 0x00BCD4, 0x00ACC1, 0x0097A7, 0x00838F, 0x006064},
        {0xE0F2F1, 0xB2DFDB, 0x80CBC4, 0x4DB6AC, 0x26A69A, 0x009688, 0x00897B, 0x00796B, 0x00695C, 0x004D40},
        {0xE8F5E9, 0xC8E6C9, 0xA5D6A7, 0x81C784, 0x66BB6A, 0x4CAF50, 0x43A047, 0x388E3C, 0x2E7D32, 0x1B5E20},
        {0xF1F8E9, 0xDCEDC8, 0xC5E1A5, 0xAED581, 0x9CCC65, 0x8BC34A, 0x7CB342, 0x689F38, 0x558B2F, 0x33691E},
        {0xFFF8E1, 0xFFECB3, 0xFFE082, 0xFFD54F, 0xFFCA28, 0xFFC107, 0xFFB300, 0xFFA000, 0xFF8F00, 0xFF6F00},
        {0xFFF3E0, 0xFFE0B2, 0xFFCC80, 0xFFB74D, 0xFFA726, 0xFF9800, 0xFB8C00, 0xF57C00, 0xEF6C00, 0xE65100},
        {0xFBE9E7, 0xFFCCBC, 0xFFAB91, 0xFF8A65, 0xFF7043, 0xFF5722, 0xF4511E, 0xE64A19, 0xD84315, 0xBF360C},
        {0xEFEBE9, 0xD7CCC8, 0xBCAAA4, 0xA1887F, 0x8D6E63, 0x795548, 0x6D4C41, 0x5D4037, 0x4E342E, 0x3E2723},
        {0xFAFAFA, 0xF5F5F5, 0xEEEEEE, 0xE0E0E0, 0xBDBDBD, 0x9E9E9E, 0x757575, 0x616161, 0x424242, 0x212121},
        {0xECEFF1, 0xCFD8DC, 0xB0BEC5, 0x90A4AE, 0x78909C, 0x607D8B, 0x546E7A, 0x455A64, 0x37474F, 0x263238},
    };
    // Column 5, shade 500, is the answer for a shade that is not in the table, such as 650.
    // Otherwise 50 is column 0 and the hundreds map directly: 700 / 100 = 7, which in the row
    // starting with 0xE3F2FD is 0x1976D2.
    int index = 5;
    if (shade == 50)
        index = 0;
    else if (shade >= 100 && shade <= 900 && shade % 100 == 0)
        index = shade / 100;
    // The table holds no alpha, so it is added here; without it the colours would be fully
    // transparent. The enum value is the row number and is not checked: a new hue needs its row at
    // the same position.
    return argb(0xFF000000u | table[int(hue)][index]);
}

// These marks keep their own colours, whatever the mode or the business type of the shop.
QColor AppTheme::brandColor(BrandMark mark)
{
    switch (mark) {
    case BrandMark::Ardoise:
        return hue(Hue::Purple, 600);
    case BrandMark::WhatsApp:
        return argb(0xFF25D366);
    case BrandMark::Tevo:
        return tevoBlue();
    case BrandMark::TevoStore:
        return argb(0xFFD62828);
    case BrandMark::TevoStoreDeep:
        return argb(0xFF9B1C1C);
    }
    return argb(0xFF000000);
}

QColor AppTheme::readableOn(const QColor &ink, const QColor &behind, double least)
{
    // Alpha is dropped from the ground here and from the ink below: the contrast does not take it
    // into account, and over() expects an opaque base.
    const QColor ground(behind.red(), behind.green(), behind.blue());
    // Picks the end, white or black, that contrasts more with the ground, which leaves the ink the
    // most room to move. Grey 0x757575 still counts as dark: white reaches about 4.61 on it and
    // black about 4.56.
    const bool darkGround = themeContrast(ground, argb(0xFFFFFFFF)) >= themeContrast(ground, argb(0xFF000000));
    // Mixed a little more with white (or black) at each step: it keeps its
    // hue and always ends readable.
    const QColor toward = withOpacity(argb(darkGround ? 0xFFFFFFFF : 0xFF000000), 0.12);
    QColor out(ink.red(), ink.green(), ink.blue());
    // An ink that already reads is returned without mixing. Each step covers about 12 % of the
    // distance left, so after 40 steps less than 1 % remains. If `least` is more than the ground
    // allows, the result is nearly plain white or black.
    for (int step = 0; step < 40 && themeContrast(out, ground) < least; ++step)
        out = over(toward, out);
    return out;
}

QColor AppTheme::readableOn(const QColor &ink, ThemeMode mode)
{
    // Measured against the card surface of the mode. Ink shown on a different ground, such as a
    // tinted one, needs the overload that takes the ground.
    return readableOn(ink, color(ColorRole::Surface, mode));
}

QColor AppTheme::readableOn(const QColor &ink)
{
    return readableOn(ink, themeMode());
}

// ---- end of the named colours.

QString AppTheme::css(const QColor &color)
{
    // The short form has no room for alpha, so only opaque colours use it.
    if (color.alpha() == 255)
        return color.name(QColor::HexRgb);
    // Alpha is written as a fraction with three decimals: the light text colour 0xDD000000 becomes
    // rgba(0, 0, 0, 0.867).
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

QString AppTheme::css(ColorRole role)
{
    return css(color(role));
}

// Returns text and touches no widget. Most looks are chosen by dynamic properties (tone, surface,
// button and so on), so the names here must match what widgets set. Qt does not reapply such a
// rule by itself when the property changes later; the widget has to be polished again.
QString AppTheme::styleSheet(ThemeMode mode)
{
    // Resolves roles in the mode asked for; color(role) alone would use the current mode and mix
    // two themes in one sheet.
    auto c = [mode](ColorRole role) { return css(color(role, mode)); };
    const QList<QColor> brand = primaryColors();
    const QLinearGradient g = primaryGradient();
    const QString gradient = QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2)")
                                 .arg(css(g.stops().constFirst().second), css(g.stops().constLast().second));
    QString s;
    // Text colours by tone.
    const std::pair<const char *, ColorRole> tones[] = {
        {"text", ColorRole::Text},           {"secondary", ColorRole::SecondaryText},
        {"hint", ColorRole::HintText},       {"accent", ColorRole::Accent},
        {"onPrimary", ColorRole::OnPrimary}, {"income", ColorRole::Income},
        {"expense", ColorRole::Expense},     {"error", ColorRole::Error},
        {"warning", ColorRole::Warning},     {"info", ColorRole::Info},
    };
    // Each row becomes one rule, in the dark for example *[tone="income"] { color: #66bb6a; }. A
    // tone without a row gets no rule, and its widgets keep the colour they would have had anyway.
    for (const auto &[name, role] : tones)
        s += QStringLiteral("*[tone=\"%1\"] { color: %2; }\n").arg(QLatin1String(name), c(role));
    // Surfaces.
    s += QStringLiteral("*[surface=\"page\"] { background: %1; }\n").arg(c(ColorRole::Background));
    s += QStringLiteral("*[surface=\"card\"] { background: %1; border: 1px solid %2; border-radius: 12px; }\n")
             .arg(c(ColorRole::Surface), c(ColorRole::Border));
    s += QStringLiteral("*[surface=\"plainCard\"] { background: %1; border: none; border-radius: 12px; }\n")
             .arg(c(ColorRole::Surface));
    s += QStringLiteral("*[surface=\"subtle\"] { background: %1; border: none; border-radius: 10px; }\n")
             .arg(c(ColorRole::SurfaceVariant));
    // The dark sheet tints with the accent, because a dark brand colour, such as the salon's
    // black, would hardly show at 10 % on a dark page.
    s += QStringLiteral("*[surface=\"tinted\"] { background: %1; border: none; border-radius: 10px; }\n")
             .arg(css(withOpacity(mode == ThemeMode::Dark ? color(ColorRole::Accent, mode) : brand.at(0), 0.10)));
    s += QStringLiteral("*[surface=\"brand\"] { background: %1; color: white; border: none; }\n").arg(gradient);
    const std::pair<const char *, std::pair<ColorRole, ColorRole>> tintedSurfaces[] = {
        {"income", {ColorRole::IncomeSurface, ColorRole::Income}},
        {"expense", {ColorRole::ExpenseSurface, ColorRole::Expense}},
        {"warning", {ColorRole::WarningSurface, ColorRole::Warning}},
        {"info", {ColorRole::InfoSurface, ColorRole::Info}},
    };
    for (const auto &[name, roles] : tintedSurfaces)
        s += QStringLiteral("*[surface=\"%1\"] { background: %2; border: none; border-radius: 10px; }\n")
                 .arg(QLatin1String(name), c(roles.first));
    s += QStringLiteral("*[surface=\"transparent\"] { background: transparent; border: none; }\n");
    // Equal minimum and maximum heights turn the frame itself into the line, drawn by its
    // background.
    s +=
        QStringLiteral("QFrame[divider=\"true\"] { background: %1; border: none; max-height: 1px; min-height: 1px; }\n")
            .arg(c(ColorRole::Divider));
    // Buttons.
    s += QStringLiteral("QPushButton[button=\"primary\"], QToolButton[button=\"primary\"] { background: %1; color: %2;"
                        " border: none; border-radius: 10px; padding: 10px 16px; font-weight: bold; }\n"
                        "QPushButton[button=\"primary\"]:disabled, QToolButton[button=\"primary\"]:disabled"
                        " { background: %3; color: %4; }\n")
             .arg(c(ColorRole::Primary), c(ColorRole::OnPrimary), c(ColorRole::Border), c(ColorRole::HintText));
    s += QStringLiteral(
             "QPushButton[button=\"brand\"] { background: %1; color: white; border: none; border-radius: 10px;"
             " padding: 10px 16px; font-weight: bold; }\n"
             "QPushButton[button=\"brand\"]:disabled { background: %2; color: %3; }\n")
             .arg(gradient, c(ColorRole::Border), c(ColorRole::HintText));
    // Padding of 9px and 15px plus the 1px border takes the same room as the 10px and 16px of the
    // borderless filled buttons, so they line up side by side. The subtle button below does the
    // same sum.
    s += QStringLiteral(
             "QPushButton[button=\"outlined\"], QToolButton[button=\"outlined\"] { background: transparent;"
             " color: %1; border: 1px solid %1; border-radius: 10px; padding: 9px 15px; font-weight: bold; }\n"
             "QPushButton[button=\"outlined\"]:disabled { color: %2; border-color: %3; }\n")
             .arg(c(ColorRole::Accent), c(ColorRole::HintText), c(ColorRole::Border));
    s += QStringLiteral(
             "QPushButton[button=\"text\"], QToolButton[button=\"text\"] { background: transparent; color: %1;"
             " border: none; padding: 6px 10px; font-weight: bold; }\n"
             "QPushButton[button=\"text\"]:disabled { color: %2; }\n")
             .arg(c(ColorRole::Accent), c(ColorRole::HintText));
    s += QStringLiteral("QPushButton[button=\"subtle\"], QToolButton[button=\"subtle\"] { background: %1; color: %2;"
                        " border: 1px solid %3; border-radius: 10px; padding: 9px 15px; }\n"
                        "QPushButton[button=\"subtle\"]:disabled { color: %4; }\n")
             .arg(c(ColorRole::SurfaceVariant), c(ColorRole::Text), c(ColorRole::Border), c(ColorRole::HintText));
    // These buttons borrow their fill from roles used elsewhere: a new light shade for Expense or
    // Income also changes the danger or success button.
    const std::pair<const char *, ColorRole> filled[] = {{"danger", ColorRole::Expense},
                                                         {"success", ColorRole::Income},
                                                         {"warning", ColorRole::Warning},
                                                         {"info", ColorRole::Info}};
    // The light shade carries white text in both modes; the dark one is
    // made to read as text on a dark page, not under white.
    for (const auto &[name, role] : filled)
        s += QStringLiteral(
                 "QPushButton[button=\"%1\"] { background: %2; color: white; border: none; border-radius: 10px;"
                 " padding: 10px 16px; font-weight: bold; }\n"
                 "QPushButton[button=\"%1\"]:disabled { background: %3; color: %4; }\n")
                 .arg(QLatin1String(name), css(color(role, ThemeMode::Light)), c(ColorRole::Border),
                      c(ColorRole::HintText));
    s += QStringLiteral("QPushButton[button=\"onBrand\"], QToolButton[button=\"onBrand\"] { background: transparent;"
                        " color: white; border: none; padding: 4px; }\n");
    // Fields.
    s +=
        QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QAbstractSpinBox, QComboBox, QDateEdit { background: %1;"
                       " color: %2; border: 1px solid %3; border-radius: 8px; padding: 6px 8px;"
                       " selection-background-color: %4; selection-color: %5; }\n"
                       "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QAbstractSpinBox:focus, QComboBox:focus"
                       " { border: 1px solid %4; }\n"
                       "QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QAbstractSpinBox:disabled,"
                       " QComboBox:disabled { color: %6; background: %7; }\n"
                       "QComboBox QAbstractItemView { background: %1; color: %2; selection-background-color: %4;"
                       " selection-color: %5; }\n")
            .arg(c(ColorRole::Surface), c(ColorRole::Text), c(ColorRole::Border), c(ColorRole::Accent),
                 c(ColorRole::OnPrimary), c(ColorRole::HintText), c(ColorRole::SurfaceVariant));
    // Has to stay after the field rules above. [field="error"] and :focus are equally specific, so
    // the later rule wins, and a field in error keeps its error border while it has the focus.
    s += QStringLiteral("QLineEdit[field=\"error\"], QPlainTextEdit[field=\"error\"] { border: 1px solid %1; }\n")
             .arg(c(ColorRole::Error));
    // Lists, menus, tips and scroll areas.
    s += QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; }\n"
                        "QMenu::item:selected { background: %4; }\n"
                        "QToolTip { background: %1; color: %2; border: 1px solid %3; }\n")
             .arg(c(ColorRole::Surface), c(ColorRole::Text), c(ColorRole::Border), c(ColorRole::SurfaceVariant));
    // The alternate colour shows only in views that have alternating row colours switched on.
    s += QStringLiteral("QListView, QTreeView, QTableView { background: %1; color: %2; border: 1px solid %3;"
                        " alternate-background-color: %4; }\n"
                        "QHeaderView::section { background: %4; color: %5; border: none; padding: 6px; }\n")
             .arg(c(ColorRole::Surface), c(ColorRole::Text), c(ColorRole::Border), c(ColorRole::SurfaceVariant),
                  c(ColorRole::SecondaryText));
    s += QStringLiteral("QCheckBox, QRadioButton { color: %1; }\n").arg(c(ColorRole::Text));
    // A radio mark of the look: the plain one's ring is lost on a dark card.
    s +=
        QStringLiteral("QRadioButton::indicator { width: 14px; height: 14px; border-radius: 9px; border: 2px solid %1;"
                       " background: %2; }\n"
                       "QRadioButton::indicator:checked { border-color: %3; background: qradialgradient(cx:0.5, cy:0.5,"
                       " radius:0.5, fx:0.5, fy:0.5, stop:0 %3, stop:0.55 %3, stop:0.65 %2, stop:1 %2); }\n"
                       "QRadioButton::indicator:disabled { border-color: %4; }\n")
            .arg(c(ColorRole::SecondaryText), c(ColorRole::Surface), c(ColorRole::Accent), c(ColorRole::Border));
    s += QStringLiteral("QTabBar::tab { color: %1; background: transparent; padding: 8px 14px; }\n"
                        "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %2; }\n")
             .arg(c(ColorRole::SecondaryText), c(ColorRole::Accent));
    // Unselected tabs already carry a transparent 3px border, so selecting one colours the line
    // without moving the text. The extra attribute makes these rules win over the plain tab rules
    // above.
    s += QStringLiteral(
             "QTabBar[tabs=\"onBrand\"]::tab { color: %1; background: transparent; padding: 10px 18px; border: none;"
             " border-bottom: 3px solid transparent; }\n"
             "QTabBar[tabs=\"onBrand\"]::tab:selected { color: %2; font-weight: bold; border-bottom: 3px solid %2; }\n")
             .arg(css(withOpacity(color(ColorRole::OnPrimary, mode), 0.7)), c(ColorRole::OnPrimary));
    // The first rule covers both values of the property. The second is equally specific, so it
    // must come after it to give the current tab its colour, weight and line.
    s += QStringLiteral(
             "QPushButton[tabButton=\"other\"], QPushButton[tabButton=\"current\"] { background: transparent; border: "
             "none;"
             " border-bottom: 3px solid transparent; border-radius: 0px; padding: 8px 6px; color: %1; }\n"
             "QPushButton[tabButton=\"current\"] { color: %2; font-weight: bold; border-bottom-color: %2; }\n")
             .arg(c(ColorRole::SecondaryText), c(ColorRole::Accent));
    // Switches and menu buttons.
    s += QStringLiteral("QCheckBox[toggle=\"true\"]::indicator { width: 44px; height: 24px; border-radius: 12px; "
                        "background: %1; }\n"
                        "QCheckBox[toggle=\"true\"]::indicator:checked { background: %2; }\n"
                        "QCheckBox[toggle=\"true\"]::indicator:disabled { background: %3; }\n")
             .arg(c(ColorRole::HintText), c(ColorRole::Accent), c(ColorRole::Border));
    // Removing the image and the width hides the arrow that Qt otherwise draws on a tool button
    // with a menu.
    s += QStringLiteral("QToolButton[menuButton=\"plain\"] { border: none; background: transparent; color: %1; }\n"
                        "QToolButton[menuButton=\"plain\"]::menu-indicator { image: none; width: 0px; }\n")
             .arg(c(ColorRole::Text));
    return s;
}

void AppTheme::applyToApplication()
{
    // Under a plain QCoreApplication, or with no application at all, there is nothing to style;
    // g_sheetApplied then keeps its value.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    // Read once, so palette and sheet are built for the same mode.
    const ThemeMode mode = themeMode();
    const QString sheet = styleSheet(mode);
    // Set before the sheet, so widgets polished by the new sheet already find the new palette.
    app->setPalette(theme(mode).palette());
    // Setting the same sheet again would polish every widget for nothing.
    if (app->styleSheet() != sheet)
        app->setStyleSheet(sheet);
    // From here on the slot connected by followBusinessType() may call this method again; the
    // connection itself is made on the first pass only.
    g_sheetApplied = true;
    followBusinessType();
}
