#pragma once

#include "ui/style.h"

#include <QBrush>
#include <QColor>
#include <functional>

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

} // namespace Style
