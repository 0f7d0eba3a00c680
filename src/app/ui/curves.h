/*
 * Builds cubic Bézier easing curves from two control points; the ends are fixed at (0, 0) and (1,
 * 1).
 */
#pragma once

#include <QEasingCurve>

// The cubic curves the transitions are drawn along (CSS-style control points).
namespace Curves {

inline QEasingCurve cubic(double x1, double y1, double x2, double y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1.0, 1.0));
    return curve;
}

inline QEasingCurve easeOut() { return cubic(0.0, 0.0, 0.58, 1.0); }
inline QEasingCurve fastOutSlowIn() { return cubic(0.4, 0.0, 0.2, 1.0); }
inline QEasingCurve easeOutCubic() { return cubic(0.215, 0.61, 0.355, 1.0); }
inline QEasingCurve easeInOutCubic() { return cubic(0.645, 0.045, 0.355, 1.0); }
// The second control point lies above 1, so the value overshoots 1 before settling; code that uses
// it must accept that.
inline QEasingCurve easeOutBack() { return cubic(0.175, 0.885, 0.32, 1.275); }

} // namespace Curves
