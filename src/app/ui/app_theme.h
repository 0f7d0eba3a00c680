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
    explicit ThemeModeNotifier(ThemeMode mode, QObject *parent = nullptr) : QObject(parent), m_mode(mode) {}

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
struct ThemeData {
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
    Primary, // the brand colour: fills, buttons, headers (text on it: OnPrimary)
    OnPrimary,
    Accent,         // the brand colour as text or icon on a surface, readable in both modes
    Background,     // the page behind the cards
    Surface,        // cards, sheets, dialogs, fields
    SurfaceVariant, // a quieter panel inside a card
    Text,
    SecondaryText,
    HintText, // placeholders, captions, what is off
    Border,
    Divider,
    Income,  // money in (also success)
    Expense, // money out
    Error,
    Warning,
    Info,
    IncomeSurface, // a pale panel behind income figures or a success message
    ExpenseSurface,
    WarningSurface,
    InfoSurface,
    Overlay, // the veil behind a modal
};

// The colours of paper: PDFs, printed tickets, exported pictures and their
// previews stay black on white whatever the mode.
enum class PrintRole {
    Paper,
    Ink,
    SecondaryInk,
    Rule,   // lines and borders
    Shade,  // a pale band behind a heading or a total
    Accent, // the brand colour
    Income,
    Expense,
    Warning,
};

// ---- Named colours: what names a thing rather than plays a role (a kind,
// a state, a payment means, a brand, a colour a user chose). The same in
// both modes: as a fill they carry white text; as text or an icon on a
// surface they go through AppTheme::readableOn.

// The Material hues; AppTheme::hue gives their shades.
enum class Hue {
    Red,
    Pink,
    Purple,
    DeepPurple,
    Indigo,
    Blue,
    LightBlue,
    Cyan,
    Teal,
    Green,
    LightGreen,
    Amber,
    Orange,
    DeepOrange,
    Brown,
    Grey,
    BlueGrey
};

// The brands and ways of paying outside the payment modes drawn in their
// own colours (a mode's colours are columns of its row, `PaymentModes`).
enum class BrandMark {
    Ardoise, // a sale put on the customer's tab
    WhatsApp,
    Tevo,      // the application's own mark
    TevoStore, // the marketplace's red
    TevoStoreDeep,
};

// The inks of documents (PDFs, reports) that the paper roles do not name.
enum class DocumentInk {
    Black,      // the receipt's plain text
    Heading,    // the invoice's dark headings
    Caption,    // a caption or a light figure
    Seller,     // the seller's name on the receipt
    ReportRule, // the stock report's rules
    Line,       // table lines, the receipt's totals box
    BoxEdge,    // the invoice's box borders
    HeaderBand, // behind a table's header row
    PodiumBand, // behind the first three of a ranking
    TotalBand,  // the receipt's "TOTAL" band
    Detail,     // a product's model and brand; an invoice without a brand colour
    NonCovered, // the part a payer scheme does not cover
    Reduction,
    Loss, // the financial statement's losses and gains
    Gain,
};
// ---- end of the named colours.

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
    // A colour of paper (the same in both modes).
    static QColor printColor(PrintRole role);
    static QColor documentInk(DocumentInk ink);
    // `color` with its opacity set to `alpha` (0 to 1).
    static QColor withAlpha(QColor color, double alpha);
    // `tint` laid over `base`: the colour a half-transparent fill shows.
    static QColor over(const QColor &tint, const QColor &base);

    // ---- Named colours (see Hue and BrandMark).
    // A shade of a Material hue: 50, 100, 200 ... 900 (500 for any other).
    static QColor hue(Hue hue, int shade = 500);
    static QColor brandColor(BrandMark mark);
    // `ink` as text or an icon on `behind`: itself when the two read apart
    // (contrast ratio `least`), else moved toward white on a dark ground or
    // toward black on a light one, keeping its hue, until they do.
    static QColor readableOn(const QColor &ink, const QColor &behind, double least = 4.5);
    // The same on the surface of `mode`, or of the current mode.
    static QColor readableOn(const QColor &ink, ThemeMode mode);
    static QColor readableOn(const QColor &ink);
    // ---- end of the named colours.

    // The same written for a style sheet: "#rrggbb", or "rgba(r, g, b, a)"
    // when it is not opaque.
    static QString css(ColorRole role);
    static QString css(const QColor &color);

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
