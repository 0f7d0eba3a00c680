/*
 * Draws the icons as vector strokes at whatever size and colour the caller asks for. pixmap
 * prepares a transparent canvas and a single pen, then runs the drawing commands of the requested
 * icon, and icon wraps the result for widgets that take a QIcon. Coordinates are fractions of the
 * side s, with 0 at the left or top and 1 at the right or bottom, so a shape keeps its proportions
 * at any size. The helpers hold shapes shared by two icons and rely on the pen and empty brush
 * that pixmap has set.
 */
#include "ui/counter/vente_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace VenteIcons {

namespace {

// One unbroken stroke runs from the handle down the back, along the floor, up the front and back
// along the rim, ending near the slanted back; the two wheels are separate circles.
void drawCart(QPainter &p, double s)
{
    QPainterPath path;
    path.moveTo(0.08 * s, 0.2 * s);
    path.lineTo(0.22 * s, 0.2 * s);
    path.lineTo(0.34 * s, 0.66 * s);
    path.lineTo(0.8 * s, 0.66 * s);
    path.lineTo(0.9 * s, 0.32 * s);
    path.lineTo(0.27 * s, 0.32 * s);
    p.drawPath(path);
    p.drawEllipse(QPointF(0.38 * s, 0.82 * s), 0.06 * s, 0.06 * s);
    p.drawEllipse(QPointF(0.76 * s, 0.82 * s), 0.06 * s, 0.06 * s);
}

// `shift` moves the figure left by a fraction of the side. With 0.12 the head's centre goes from
// 0.5 to 0.38 and the right shoulder from 0.82 to 0.70, which makes room for the plus sign of
// PersonAdd.
void drawPerson(QPainter &p, double s, double shift)
{
    p.drawEllipse(QPointF((0.5 - shift) * s, 0.32 * s), 0.16 * s, 0.16 * s);
    QPainterPath body;
    body.moveTo((0.18 - shift) * s, 0.88 * s);
    // The control points at 0.56 only pull the curve upwards; the shoulders peak at 0.64, below
    // the head, which ends at 0.48.
    body.cubicTo((0.18 - shift) * s, 0.56 * s, (0.82 - shift) * s, 0.56 * s, (0.82 - shift) * s, 0.88 * s);
    p.drawPath(body);
}

} // namespace

QPixmap pixmap(Icon icon, int size, const QColor &color)
{
    const qreal ratio = 2.0;
    // Twice the pixels for sharp output on dense screens: size 24 allocates 48 x 48. With the
    // ratio set before the painter starts, the drawing below still works in 24 units.
    QPixmap pm(QSize(size, size) * ratio);
    pm.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, so it must be cleared before anything is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    // The stroke grows with the icon but never gets thinner than 1.5: at 24 it is about 2.2, and
    // below 16.5 the minimum applies. The round caps also close the corners between separately
    // drawn lines.
    QPen pen(color, std::max(1.5, s / 11.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case Icon::Close:
        p.drawLine(QPointF(0.25 * s, 0.25 * s), QPointF(0.75 * s, 0.75 * s));
        p.drawLine(QPointF(0.75 * s, 0.25 * s), QPointF(0.25 * s, 0.75 * s));
        break;
    case Icon::Add:
        p.drawLine(QPointF(0.5 * s, 0.2 * s), QPointF(0.5 * s, 0.8 * s));
        p.drawLine(QPointF(0.2 * s, 0.5 * s), QPointF(0.8 * s, 0.5 * s));
        break;
    case Icon::Remove:
        p.drawLine(QPointF(0.22 * s, 0.5 * s), QPointF(0.78 * s, 0.5 * s));
        break;
    case Icon::Delete:
        p.drawLine(QPointF(0.2 * s, 0.26 * s), QPointF(0.8 * s, 0.26 * s));
        p.drawLine(QPointF(0.4 * s, 0.14 * s), QPointF(0.6 * s, 0.14 * s));
        p.drawRoundedRect(QRectF(0.28 * s, 0.3 * s, 0.44 * s, 0.56 * s), 0.05 * s, 0.05 * s);
        break;
    case Icon::Search:
    case Icon::SearchOff:
        p.drawEllipse(QPointF(0.42 * s, 0.42 * s), 0.24 * s, 0.24 * s);
        p.drawLine(QPointF(0.6 * s, 0.6 * s), QPointF(0.84 * s, 0.84 * s));
        // The same magnifier for both icons, with a diagonal strike added for SearchOff.
        if (icon == Icon::SearchOff)
            p.drawLine(QPointF(0.14 * s, 0.14 * s), QPointF(0.86 * s, 0.86 * s));
        break;
    // Four corner brackets of two strokes each frame five upright bars with slightly uneven gaps.
    case Icon::Scanner: {
        p.drawLine(QPointF(0.12 * s, 0.3 * s), QPointF(0.12 * s, 0.12 * s));
        p.drawLine(QPointF(0.12 * s, 0.12 * s), QPointF(0.3 * s, 0.12 * s));
        p.drawLine(QPointF(0.7 * s, 0.12 * s), QPointF(0.88 * s, 0.12 * s));
        p.drawLine(QPointF(0.88 * s, 0.12 * s), QPointF(0.88 * s, 0.3 * s));
        p.drawLine(QPointF(0.12 * s, 0.7 * s), QPointF(0.12 * s, 0.88 * s));
        p.drawLine(QPointF(0.12 * s, 0.88 * s), QPointF(0.3 * s, 0.88 * s));
        p.drawLine(QPointF(0.88 * s, 0.7 * s), QPointF(0.88 * s, 0.88 * s));
        p.drawLine(QPointF(0.7 * s, 0.88 * s), QPointF(0.88 * s, 0.88 * s));
        for (double x : {0.3, 0.4, 0.52, 0.6, 0.7})
            p.drawLine(QPointF(x * s, 0.32 * s), QPointF(x * s, 0.68 * s));
        break;
    }
    case Icon::Cart:
        drawCart(p, s);
        break;
    case Icon::CartEmpty:
        drawCart(p, s);
        p.drawLine(QPointF(0.1 * s, 0.1 * s), QPointF(0.9 * s, 0.9 * s));
        break;
    case Icon::Person:
        drawPerson(p, s, 0);
        break;
    case Icon::PersonAdd:
        drawPerson(p, s, 0.12);
        p.drawLine(QPointF(0.82 * s, 0.22 * s), QPointF(0.82 * s, 0.5 * s));
        p.drawLine(QPointF(0.68 * s, 0.36 * s), QPointF(0.96 * s, 0.36 * s));
        break;
    case Icon::Swap:
        // The upper arrow points right and the lower one left, each with a single barb.
        p.drawLine(QPointF(0.15 * s, 0.35 * s), QPointF(0.85 * s, 0.35 * s));
        p.drawLine(QPointF(0.85 * s, 0.35 * s), QPointF(0.68 * s, 0.2 * s));
        p.drawLine(QPointF(0.85 * s, 0.65 * s), QPointF(0.15 * s, 0.65 * s));
        p.drawLine(QPointF(0.15 * s, 0.65 * s), QPointF(0.32 * s, 0.8 * s));
        break;
    case Icon::Bag:
        p.drawRoundedRect(QRectF(0.2 * s, 0.34 * s, 0.6 * s, 0.52 * s), 0.06 * s, 0.06 * s);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so
        // this is the upper half of the ellipse. Its ends lie at 0.14 + 0.2 = 0.34, exactly on the
        // top edge of the bag.
        p.drawArc(QRectF(0.34 * s, 0.14 * s, 0.32 * s, 0.4 * s), 0, 180 * 16);
        break;
    case Icon::Service:
        p.drawEllipse(QPointF(0.5 * s, 0.5 * s), 0.3 * s, 0.3 * s);
        p.drawLine(QPointF(0.5 * s, 0.3 * s), QPointF(0.5 * s, 0.5 * s));
        p.drawLine(QPointF(0.5 * s, 0.5 * s), QPointF(0.64 * s, 0.6 * s));
        break;
    case Icon::Inventory:
        p.drawRect(QRectF(0.18 * s, 0.3 * s, 0.64 * s, 0.54 * s));
        p.drawLine(QPointF(0.12 * s, 0.3 * s), QPointF(0.88 * s, 0.3 * s));
        p.drawLine(QPointF(0.4 * s, 0.46 * s), QPointF(0.6 * s, 0.46 * s));
        break;
    case Icon::Edit:
        p.drawLine(QPointF(0.2 * s, 0.8 * s), QPointF(0.72 * s, 0.28 * s));
        p.drawLine(QPointF(0.2 * s, 0.8 * s), QPointF(0.32 * s, 0.8 * s));
        p.drawLine(QPointF(0.62 * s, 0.2 * s), QPointF(0.8 * s, 0.38 * s));
        break;
    case Icon::Numbers:
        for (double y : {0.28, 0.5, 0.72}) {
            // A point is as large as the pen is wide, and the round cap makes it a dot.
            p.drawPoint(QPointF(0.2 * s, y * s));
            p.drawLine(QPointF(0.36 * s, y * s), QPointF(0.82 * s, y * s));
        }
        break;
    case Icon::Info:
        p.drawEllipse(QPointF(0.5 * s, 0.5 * s), 0.38 * s, 0.38 * s);
        p.drawLine(QPointF(0.5 * s, 0.46 * s), QPointF(0.5 * s, 0.7 * s));
        p.drawPoint(QPointF(0.5 * s, 0.32 * s));
        break;
    case Icon::Check:
        p.drawLine(QPointF(0.22 * s, 0.52 * s), QPointF(0.42 * s, 0.72 * s));
        p.drawLine(QPointF(0.42 * s, 0.72 * s), QPointF(0.8 * s, 0.3 * s));
        break;
    case Icon::Image:
        p.drawRoundedRect(QRectF(0.14 * s, 0.2 * s, 0.72 * s, 0.6 * s), 0.06 * s, 0.06 * s);
        p.drawLine(QPointF(0.2 * s, 0.72 * s), QPointF(0.42 * s, 0.46 * s));
        p.drawLine(QPointF(0.42 * s, 0.46 * s), QPointF(0.56 * s, 0.6 * s));
        p.drawLine(QPointF(0.56 * s, 0.6 * s), QPointF(0.66 * s, 0.5 * s));
        p.drawLine(QPointF(0.66 * s, 0.5 * s), QPointF(0.8 * s, 0.72 * s));
        p.drawEllipse(QPointF(0.66 * s, 0.34 * s), 0.05 * s, 0.05 * s);
        break;
    }
    return pm;
}

// Holds one pixmap in one fixed colour, so a change of colour needs a new icon.
QIcon icon(Icon which, int size, const QColor &color)
{
    return QIcon(pixmap(which, size, color));
}

} // namespace VenteIcons
