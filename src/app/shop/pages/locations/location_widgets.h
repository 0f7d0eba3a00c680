#pragma once

#include "ui/painted.h"
#include "ui/style.h"

#include <QBrush>
#include <QColor>
#include <QFrame>
#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Building blocks shared by the stock-location screens.
namespace LocationWidgets {

// What a text of these screens is: its tone, its size in pixels (0: the
// default) and its weight.
struct TextLook {
    Style::Tone tone = Style::Tone::Text;
    int pixels = 0;
    Style::Weight weight = Style::Weight::Normal;
};
QLabel *text(const QString &text, const TextLook &look, QWidget *parent);
// A text or a glyph in a data colour (a kind's, a state's), made readable on
// the card in either mode.
QLabel *colouredText(const QString &text, const QColor &colour, QWidget *parent, int pixels = 0,
                     Style::Weight weight = Style::Weight::Normal);

// The brand-gradient app bar: a back button ("backButton", pops the
// page), an icon tile and the bold white title ("appBarTitle"). Actions go
// into the returned bar's layout, after the title.
struct AppBar {
    QWidget *bar = nullptr;
    QHBoxLayout *layout = nullptr;
    QLabel *title = nullptr;
    QLabel *icon = nullptr;
};
AppBar appBar(QWidget *page, const QString &glyph, const QString &title, int titlePoints);
// A white round action button of the app bar.
QPushButton *appBarAction(const QString &glyph, const QString &tooltip, const QString &objectName, QWidget *parent);

// A card of the look with rounded corners; a thin border in `border` when
// given (a colour that marks the card), else the card's own.
QFrame *card(const QString &objectName, QWidget *parent, const QColor &border = {});
// A bold title line of a card.
QLabel *cardTitle(const QString &text, QWidget *parent);
// A full-width button on the brand gradient, or on `background` (a colour
// or a gradient from 0,0 to 1,1) when given; white text.
QPushButton *primaryButton(const QString &text, const QString &objectName, QWidget *parent,
                           const QBrush &background = {});
QPushButton *outlinedButton(const QString &text, const QString &objectName, QWidget *parent);

// A small rounded badge: white on `colour` when filled, else `colour` on its
// pale tint.
QLabel *badge(const QString &text, const QColor &colour, QWidget *parent, bool filled = false);

// "12.0", "0.5", "-2.0": a real number always written with a decimal point.
QString realText(double value);

} // namespace LocationWidgets
