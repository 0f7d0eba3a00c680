#pragma once

#include <QColor>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;
class QTabBar;
class QToolButton;
class QWidget;

// The look of a widget, by name: its colours come from the application's
// style sheet (AppTheme::styleSheet), which follows the light or dark mode.
// A screen says what a widget is (a secondary text, a card, a primary
// button), never which colour it has.
enum class ColorRole;

namespace Style {

// The colour of a text.
enum class Tone { Text, Secondary, Hint, Accent, OnPrimary, Income, Expense, Error, Warning, Info };
// What lies behind a widget.
enum class Surface {
    Page,        // the page background
    Card,        // a card with its border
    PlainCard,   // a card without a border
    Subtle,      // a quieter panel inside a card
    Tinted,      // a pale panel of the brand colour
    Brand,       // the brand gradient (white text on it)
    Income,      // pale panels behind a status
    Expense,
    Warning,
    Info,
    Transparent,
};
enum class Button {
    Primary,  // filled with the brand colour
    Brand,    // filled with the brand gradient
    Outlined,
    Text,
    Subtle,
    Danger,
    Success,
    Warning,
    Info,
    OnBrand,  // a white icon or text on a brand header
};
enum class Weight { Normal, Medium, Bold };

// Each setter re-polishes the widget, so a change shows at once.
void setTone(QWidget *widget, Tone tone);
// The tone that writes in a role's colour: the accent for the brand's, the
// text tone for a role that is not a text's.
Tone toneOf(ColorRole role);
void setSurface(QWidget *widget, Surface surface);
void setButton(QPushButton *button, Button kind);
// Marks a text field as refused (its border in the error colour) or not.
void setFieldError(QWidget *field, bool error);
// A text size in pixels and a weight, as a font (not a style sheet, so it
// never fights the application's).
void setFont(QWidget *widget, int pixelSize, Weight weight = Weight::Normal);

// Corners of their own for a widget whose shape a screen fixes (a round
// avatar, a tile whose radius follows the width): a radius, no colour.
void setCorners(QWidget *widget, int radius);
// Fixed colours for a widget that shows a thing rather than a role (a
// payment brand's card, a chip coloured by its data). `fill` invalid: none
// of its own; `radius` below 0: the surface's.
void setColors(QWidget *widget, const class QColor &ink, const class QColor &fill = {}, int radius = -1);
// A widget drawn for paper (a PDF, a printed or exported picture) rather
// than shown: the light look whatever the mode, for it and what it holds.
void setPaperLook(QWidget *root);
// Tabs laid on the brand gradient: white text, the current one bold and
// underlined in white.
void setTabsOnBrand(QTabBar *tabs);
// A button of a row of tabs on a surface: the current one in the brand
// colour, bold and underlined.
void setTabButton(QPushButton *button, bool current);
// A tool button that opens a menu, without the menu's arrow.
void setMenuButton(QToolButton *button);
// A check box drawn as a switch: a pill, in the brand colour when on.
void setToggle(QCheckBox *box);

// ---- Shapes for the counter's small controls.
// A small button or chip whose corners and padding a screen fixes (a round
// 28-pixel mark, a price chip): no colour, its kind's colours stay. Replaces
// setCorners on the same widget; for a widget without children (the rule
// reaches what it holds).
void setShape(QWidget *widget, int radius, int paddingVertical, int paddingHorizontal);
// ---- end of the counter's shapes.

// A label of the look: tone, size, weight; word wrap off.
QLabel *label(const QString &text, Tone tone = Tone::Text, int pixelSize = 14, Weight weight = Weight::Normal,
              QWidget *parent = nullptr);
QPushButton *button(const QString &text, Button kind, QWidget *parent = nullptr);
// A one-pixel line in the divider colour.
QWidget *divider(QWidget *parent = nullptr);

} // namespace Style
