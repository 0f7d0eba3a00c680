#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QList>
#include <QObject>
#include <QPalette>
#include <QString>
#include <optional>

class QWidget;

enum class ThemeMode { Light, Dark };

// Holds the light/dark choice for the run; the root view rebuilds its look
// when it changes.
class ThemeModeNotifier : public QObject
{
    Q_OBJECT
public:
    explicit ThemeModeNotifier(ThemeMode mode, QObject *parent = nullptr)
        : QObject(parent), m_mode(mode) {}

    ThemeMode value() const { return m_mode; }
    // Notifies only on a real change.
    void setValue(ThemeMode mode);

signals:
    void changed();

private:
    ThemeMode m_mode;
};

// One complete look: a colour scheme and the few component colours the
// screens take from it.
struct ThemeData
{
    bool dark = false;

    // Colour scheme.
    QColor primary, onPrimary, secondary, onSecondary, error, onError;
    QColor surface, onSurface, background, onBackground;

    QColor primaryColor;
    QColor scaffoldBackground;
    QColor appBarBackground, appBarForeground;
    double appBarElevation = 0;
    QColor cardColor, cardShadow;
    double cardElevation = 0;
    QColor dialogBackground;
    double dialogElevation = 0;
    QColor bottomNavBackground, bottomNavSelected, bottomNavUnselected;
    QColor divider;
    QColor inputFill, inputBorder;

    // The look as a widget palette: window = page background, window text =
    // on-surface, base = text-field fill, highlight = primary.
    QPalette palette() const;
};

// The named colours of the look. A screen asks for a role, never for a
// colour of its own; each role has a light and a dark value.
enum class ColorRole {
    Primary,       // the brand colour: fills, buttons, headers (text on it: OnPrimary)
    OnPrimary,
    Accent,        // the brand colour as text or icon on a surface, readable in both modes
    Background,    // the page behind the cards
    Surface,       // cards, sheets, dialogs, fields
    SurfaceVariant, // a quieter panel inside a card
    Text,
    SecondaryText,
    HintText,      // placeholders, captions, what is off
    Border,
    Divider,
    Income,        // money in (also success)
    Expense,       // money out
    Error,
    Warning,
    Info,
    IncomeSurface, // a pale panel behind income figures or a success message
    ExpenseSurface,
    WarningSurface,
    InfoSurface,
    Overlay,       // the veil behind a modal
};

// Fixed colours that name a thing rather than a role (the colour an agenda
// record carries, a member's role, a business type, a kind of record): the
// same in both modes. Text in one of them goes through AppTheme::legibleOn.
enum class Hue { Red, Pink, Purple, DeepPurple, Indigo, Blue, Teal, Green, Amber, Orange, DeepOrange, Brown, Grey, BlueGrey };

// The one place that knows the look of the application: brand colours by
// business type, the two themes built from them, the saved light/dark
// choice ("dark_mode") and the business-type icon and name.
class AppTheme
{
public:
    AppTheme() = delete;

    // "1" to "6", or nothing; the colour, icon and name rules read it.
    static std::optional<QString> businessTypeCode();
    static void setBusinessTypeCode(const std::optional<QString> &code);

    static bool isPharmacy();
    static bool isSalon();
    static bool isRestaurant();

    // Two colours, three for a salon; built anew on each read.
    static QList<QColor> primaryColors();
    static QColor primaryColor();
    // Linear, top-left to bottom-right of the painted area, clamped at its ends.
    static QLinearGradient primaryGradient();
    static QColor primaryColorWithOpacity(double alpha);
    static QColor secondaryColorWithOpacity(double alpha);

    // Material icon name: "store", "content_cut", "local_pharmacy", "restaurant".
    static QString shopIcon();
    static QString shopTypeName();

    static QColor incomeColor() { return QColor::fromRgba(0xFF388E3C); }
    static QColor expenseColor() { return QColor::fromRgba(0xFFD32F2F); }

    // These follow the theme in force at `context` (its palette), not the
    // saved choice; without a context, the current mode.
    static bool isDark(const QWidget *context);
    static QColor getTextColor(const QWidget *context);
    static QColor getSecondaryTextColor(const QWidget *context);
    static QColor getBorderColor(const QWidget *context);

    static ThemeData lightTheme();
    static ThemeData darkTheme();
    static ThemeData theme(ThemeMode mode) { return mode == ThemeMode::Dark ? darkTheme() : lightTheme(); }

    // A role's colour in the current mode, or in `mode`.
    static QColor color(ColorRole role);
    static QColor color(ColorRole role, ThemeMode mode);
    // The same written for a style sheet: "#rrggbb", or "rgba(r, g, b, a)"
    // when it is not opaque.
    static QString css(ColorRole role);
    static QString css(const QColor &color);

    // --- Named colours (the platform console's) ---
    static QColor hue(Hue hue);
    // `ink` moved away from `behind` (darkened on a light one, lightened on
    // a dark one) until the two read apart by `least` (contrast ratio);
    // `ink` itself when they already do. A fill under white text is
    // legibleOn(fill, white).
    static QColor legibleOn(const QColor &ink, const QColor &behind, double least = 3.0);

    // The application's style sheet for `mode`, built from the roles: the
    // look of every widget that carries a look property (see ui/style.h)
    // and of the plain controls.
    static QString styleSheet(ThemeMode mode);
    // Puts the look of the current mode (palette and style sheet) on the
    // application: every window follows it. Called at start, on a change of
    // mode and of business type.
    static void applyToApplication();

    // Always a working notifier holding the last known mode.
    static ThemeModeNotifier *themeModeNotifier();
    static ThemeMode themeMode();

    // Loads "typebise" and "dark_mode" once; later calls change nothing.
    static void initialize();
    // Switches light/dark and saves "dark_mode". False when the choice could
    // not be saved (it stays applied for this run).
    static bool toggleDarkMode();

    // Forgets everything loaded (tests).
    static void resetForTests();

private:
    static void setThemeMode(ThemeMode mode);
    static ThemeMode readThemeModeSafe();
};
