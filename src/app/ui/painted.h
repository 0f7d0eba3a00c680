#pragma once

#include "ui/app_theme.h"
#include "ui/style.h"

#include <QBrush>
#include <QColor>
#include <functional>

class QAction;
class QPainter;
class QRectF;

// Widgets coloured by their data, next to the looks by name of ui/style.h.
namespace Style {

// A look worked out from the mode in force: a chip tinted by a status over
// the card, a tile in a kind's colour, a card edged with a figure's colour.
struct Painted {
    QBrush fill;          // Qt::NoBrush: none; a gradient spans the widget
    QColor edge;          // invalid: no border
    qreal edgeWidth = 1;
    qreal radius = 0;     // below 0: half the height (a pill)
    QColor ink;           // the text's colour (in place of a tone); invalid: the widget's own
};
// Paints `look()` under the widget's own content, read again at each paint
// and on a change of mode; no style sheet, so it is cheap on screens that
// build themselves again. Calling it again replaces the look.
void setPainted(QWidget *widget, std::function<Painted()> look);
// Paints a look's fill and border on `area`, for a widget that paints
// itself: what setPainted does under a widget's content.
void paintLook(QPainter &painter, const QRectF &area, const Painted &look);
// A pale panel of a data colour: `colour` at `alpha` over the card, its
// text in the colour itself, made readable there; `edgeAlpha` above 0 adds
// a border of the colour at that opacity.
void setTint(QWidget *widget, const QColor &colour, qreal alpha = 0.12, qreal radius = 8, qreal edgeAlpha = 0,
             qreal edgeWidth = 1);
// A fill from one fixed colour to another (diagonal from the top left, or
// upwards from the bottom), white text on it in both modes.
void setGradient(QWidget *widget, const QColor &from, const QColor &to, qreal radius, bool diagonal = true);
// A white glyph on a pale white veil, over a coloured header or bar.
void setVeil(QWidget *widget, qreal alpha, qreal radius);
// A thing's own colour as a badge's fill, the same in both modes: white
// text on it, or a dark ink where white would not read on it.
void setMark(QWidget *widget, const QColor &colour, qreal radius);
// The brand gradient of the business in force, white text on it in both
// modes (a price pill, a badge); `radius` below 0: a pill.
void setBrandGradient(QWidget *widget, qreal radius);

// The page background of `page` with a wash of the brand colour fading down
// it, from `strength` (an opacity) at the top to nothing: for a welcome or
// waiting page's paintEvent, read in the mode in force.
void paintBrandWash(QWidget *page, double strength);
// Shows the text of `action` (a glyph: a field's leading sign, its eye or
// clear button) as its icon, in a role's colour, drawn again when its text
// or the mode changes: a text alone would not show beside a field.
void setGlyphIcon(QAction *action, ColorRole role = ColorRole::SecondaryText);

} // namespace Style
