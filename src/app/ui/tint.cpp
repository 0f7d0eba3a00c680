/*
 * Paints badges, panels and veils from stored colours and numbers. The setters record a value and
 * ask for a repaint; the paint event then resolves the tints against the theme, so a role takes
 * the colour of the mode in force. Badges and panels describe their look in a Style::Painted and
 * leave the drawing to Style::paintLook. The frame draws by itself the border of a partly rounded
 * shape and the band on its left.
 */
#include "ui/tint.h"

#include "ui/painted.h"

#include <QLinearGradient>
#include <algorithm>
#include <QPainter>
#include <QPainterPath>

QColor Tint::color() const
{
    return m_role ? AppTheme::color(*m_role) : m_colour;
}

QColor Tint::ink() const
{
    if (!m_role)
        return AppTheme::readableOn(m_colour);
    // The brand as text reads in both modes as the accent.
    return AppTheme::color(*m_role == ColorRole::Primary ? ColorRole::Accent : *m_role);
}

QColor Tint::solid() const
{
    // The light shade of a role carries white text in both modes; a pale
    // fixed colour (an amber, an orange) would not.
    return m_role ? AppTheme::color(*m_role, ThemeMode::Light)
                  : AppTheme::readableOn(m_colour, AppTheme::color(ColorRole::OnPrimary), 3.0);
}

TintBadge::TintBadge(const QString &text, const Tint &tint, Ground ground, QWidget *parent)
    : QLabel(parent)
    , m_tint(tint)
    , m_ground(ground)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setText(text);
}

TintBadge *TintBadge::chip(const QString &text, const Tint &tint, Ground ground, QWidget *parent)
{
    auto *chip = new TintBadge(text, tint, ground, parent);
    chip->setContentsMargins(8, 2, 8, 2);
    chip->setRadius(8);
    return chip;
}

void TintBadge::setTint(const Tint &tint)
{
    m_tint = tint;
    update();
}

void TintBadge::setGround(Ground ground)
{
    m_ground = ground;
    update();
}

void TintBadge::setRadius(int radius)
{
    m_radius = radius;
    update();
}

void TintBadge::setPaleAlpha(double alpha)
{
    m_paleAlpha = alpha;
    update();
}

void TintBadge::setOutline(double width)
{
    m_outline = width;
    update();
}

// Counts on a pale or full ground, where it wins over both the tint and a gradient; an invalid
// tint gives the ground back to them. The ink stays as it was.
void TintBadge::setGroundTint(const Tint &tint, double alpha)
{
    m_groundTint = tint;
    m_groundAlpha = alpha;
    update();
}

// Turns the ground to Full, without which the two colours would not be painted. An invalid `to`
// leaves a flat fill of `from`.
void TintBadge::setGradient(const QColor &from, const QColor &to)
{
    m_ground = Ground::Full;
    m_from = from;
    m_to = to;
    update();
}

QColor TintBadge::ink() const
{
    return m_ground == Ground::Full ? AppTheme::color(ColorRole::OnPrimary) : m_tint.ink();
}

// Answers with one colour, tried in order: the ground tint, the start of the gradient, the tint
// itself. For a gradient that is just the left end, so paintEvent builds the blend on its own.
// None and Outline give an invalid colour.
QColor TintBadge::fill() const
{
    if (m_groundTint.isValid() && (m_ground == Ground::Pale || m_ground == Ground::Full))
        return AppTheme::withAlpha(m_groundTint.color(), m_groundAlpha);
    if (m_ground == Ground::Full && m_from.isValid())
        return m_from;
    switch (m_ground) {
    case Ground::Pale:
        return AppTheme::withAlpha(m_tint.ink(), m_paleAlpha);
    case Ground::Full:
        return m_tint.solid();
    case Ground::None:
    case Ground::Outline:
        break;
    }
    return {};
}

void TintBadge::paintEvent(QPaintEvent *event)
{
    // A picture is left to QLabel, with no ground behind it; the ring is painted afterwards so
    // that it lies over the picture.
    if (!pixmap().isNull()) {
        QLabel::paintEvent(event);
        if (m_outline <= 0)
            return;
        QPainter p(this);
        Style::Painted ring;
        ring.edge = m_tint.ink();
        ring.edgeWidth = m_outline;
        const QRectF area = QRectF(rect());
        ring.radius = m_radius < 0 ? std::min(area.width(), area.height()) / 2 : m_radius;
        Style::paintLook(p, area, ring);
        return;
    }
    QPainter p(this);
    const QColor inkColor = ink();
    Style::Painted look;
    if (m_ground == Ground::Full && m_from.isValid() && !m_groundTint.isValid()) {
        QLinearGradient across(0, 0, 1, 0);
        across.setColorAt(0, m_from);
        across.setColorAt(1, m_to.isValid() ? m_to : m_from);
        look.fill = across;
    } else if (m_ground == Ground::Pale || m_ground == Ground::Full) {
        look.fill = fill();
    }
    // An outline ground keeps a ring of at least 1 pixel even when m_outline is 0; elsewhere 0
    // means no ring.
    const double ring = m_ground == Ground::Outline ? std::max(1.0, m_outline) : m_outline;
    if (ring > 0) {
        look.edge = m_ground == Ground::Outline ? inkColor : m_tint.ink();
        look.edgeWidth = ring;
    }
    // A 40 by 20 badge gives an area of 39 by 19, so the default radius of -1 becomes 9.5 and the
    // short ends are round.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    look.radius = m_radius < 0 ? std::min(area.width(), area.height()) / 2 : m_radius;
    Style::paintLook(p, area, look);
    const int m = margin();
    p.setPen(inkColor);
    p.setFont(font());
    p.drawText(contentsRect().adjusted(m, m, -m, -m), int(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0), text());
}

TintFrame::TintFrame(QWidget *parent, std::function<void()> onTap)
    : TapFrame(std::move(onTap), parent)
{
    setFrameShape(QFrame::NoFrame);
}

void TintFrame::setFill(const Tint &tint, double alpha)
{
    m_fillKind = tint.isValid() ? Fill::Tinted : Fill::None;
    m_fill = tint;
    m_fillAlpha = alpha;
    update();
}

void TintFrame::setGradient(const QColor &from, const QColor &to, Qt::Orientations direction)
{
    m_fillKind = Fill::Gradient;
    m_from = from;
    m_to = to;
    m_direction = direction;
    update();
}

void TintFrame::setBrandFill()
{
    m_fillKind = Fill::Brand;
    update();
}

void TintFrame::clearFill()
{
    m_fillKind = Fill::None;
    update();
}

bool TintFrame::filled() const
{
    return m_fillKind != Fill::None;
}

void TintFrame::setBorder(const Tint &tint, double alpha, double width)
{
    m_border = tint;
    m_borderAlpha = alpha;
    m_borderWidth = width;
    update();
}

void TintFrame::setBase(const Tint &tint)
{
    m_base = tint;
    update();
}

void TintFrame::setLeftEdge(const Tint &tint, double width)
{
    m_edge = tint;
    m_edgeWidth = width;
    update();
}

void TintFrame::setRadius(int radius)
{
    m_radius = radius;
    update();
}

void TintFrame::setRoundedCorners(int corners)
{
    m_corners = corners;
    update();
}

namespace {

// `box` with a rounded corner of `radius` where `corners` (a mask of
// TintFrame::Corner) asks for one, square elsewhere.
QPainterPath cornersPath(const QRectF &box, double radius, int corners)
{
    // A corner takes at most half the shorter side, or two neighbours would overlap: radius 12 in
    // a 100 by 20 box becomes 10.
    const double most = std::min(box.width(), box.height()) / 2;
    auto r = [&](int corner) { return corners & corner ? std::min(radius, most) : 0.0; };
    const double tl = r(TintFrame::TopLeft), tr = r(TintFrame::TopRight);
    const double br = r(TintFrame::BottomRight), bl = r(TintFrame::BottomLeft);
    QPainterPath shape;
    shape.moveTo(box.left() + tl, box.top());
    shape.lineTo(box.right() - tr, box.top());
    // The curve bends towards the box's corner point. With a radius of 0 both its ends fall on
    // that point and the corner stays square.
    shape.quadTo(box.topRight(), QPointF(box.right(), box.top() + tr));
    shape.lineTo(box.right(), box.bottom() - br);
    shape.quadTo(box.bottomRight(), QPointF(box.right() - br, box.bottom()));
    shape.lineTo(box.left() + bl, box.bottom());
    shape.quadTo(box.bottomLeft(), QPointF(box.left(), box.bottom() - bl));
    shape.lineTo(box.left(), box.top() + tl);
    shape.quadTo(box.topLeft(), QPointF(box.left() + tl, box.top()));
    shape.closeSubpath();
    return shape;
}

} // namespace

void TintFrame::paintEvent(QPaintEvent *event)
{
    const bool edged = m_edge.isValid() && m_edgeWidth > 0;
    // With nothing of its own to paint, the frame falls back to the base class; a valid base alone
    // is enough to go on.
    if (!filled() && !m_border.isValid() && !m_base.isValid() && !edged) {
        TapFrame::paintEvent(event);
        return;
    }
    Style::Painted look;
    look.radius = m_radius;
    switch (m_fillKind) {
    case Fill::Tinted: {
        const QColor fill = AppTheme::withAlpha(m_fill.color(), m_fillAlpha);
        // With a base, the fill is laid over it here and a single colour is painted; without one,
        // its alpha lets through what lies behind.
        look.fill = m_base.isValid() ? AppTheme::over(fill, m_base.color()) : fill;
        break;
    }
    case Fill::Gradient: {
        // The end point carries the direction: (1, 0) runs left to right, (0, 1) top to bottom,
        // (1, 1) to the bottom right.
        QLinearGradient gradient(0, 0, m_direction.testFlag(Qt::Horizontal) ? 1 : 0,
                                 m_direction.testFlag(Qt::Vertical) ? 1 : 0);
        gradient.setColorAt(0, m_from);
        gradient.setColorAt(1, m_to);
        look.fill = gradient;
        break;
    }
    case Fill::Brand:
        look.fill = AppTheme::primaryGradient();
        break;
    case Fill::None:
        if (m_base.isValid())
            look.fill = m_base.color();
        break;
    }
    if (m_border.isValid()) {
        look.edge = AppTheme::withAlpha(m_border.color(), m_borderAlpha);
        look.edgeWidth = m_borderWidth;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    if (m_corners == AllCorners) {
        Style::paintLook(p, QRectF(rect()), look);
        path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    } else {
        // The square look cut to the shape; its border drawn along the shape.
        path = cornersPath(QRectF(rect()), m_radius, m_corners);
        p.setClipPath(path);
        Style::Painted square = look;
        square.radius = 0;
        // The border is taken out of this look, as a square one would be cut off at the rounded
        // corners.
        square.edge = QColor();
        Style::paintLook(p, QRectF(rect()), square);
        if (look.edge.isValid()) {
            // A pen straddles its path, so the path moves in by half the width: a border of 2
            // pixels is drawn along a path 1 pixel inside.
            const double inset = look.edgeWidth / 2.0;
            p.setPen(QPen(look.edge, look.edgeWidth));
            p.setBrush(Qt::NoBrush);
            p.drawPath(cornersPath(QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_radius, m_corners));
        }
    }
    if (edged) {
        // Without the clip the band would stick out of the rounded corners. It comes last, so it
        // covers the border on that side.
        p.setClipPath(path);
        p.fillRect(QRectF(0, 0, m_edgeWidth, height()), m_edge.color());
    }
}

TintVeil::TintVeil(QWidget *parent, ColorRole role, double alpha)
    : QWidget(parent)
    , m_role(role)
    , m_alpha(alpha)
{
}

void TintVeil::paintEvent(QPaintEvent *)
{
    const QColor veil = AppTheme::color(m_role);
    // A negative alpha keeps the role's colour as the theme gives it.
    QPainter(this).fillRect(rect(), m_alpha < 0 ? veil : AppTheme::withAlpha(veil, m_alpha));
}
