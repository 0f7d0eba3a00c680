#include "shop/pages/admin/console/console_widgets.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace ConsoleWidgets {

QLabel *label(const QString &text, int pointSize, bool bold, Style::Tone tone)
{
    return Style::label(text, tone, points(pointSize), bold ? Style::Weight::Bold : Style::Weight::Normal);
}

GlyphButton::GlyphButton(const QString &glyph, Ink ink, QWidget *parent) : QPushButton(glyph, parent), m_ink(ink)
{
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
}

void GlyphButton::setRadius(int radius)
{
    m_radius = radius;
    update();
}

void GlyphButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    const double r = m_radius < 0 ? std::min(box.width(), box.height()) / 2
                                  : std::min<double>(m_radius, box.height() / 2);
    // The brand colour carries its own text colour; any other ink is
    // darkened as far as white text on it needs.
    const QColor onFill = AppTheme::color(ColorRole::OnPrimary);
    QColor fill = m_ink == Ink(ColorRole::Primary) ? m_ink.color() : underWhite(m_ink.color());
    if (!isEnabled())
        fill = AppTheme::color(ColorRole::Border);
    else if (isDown())
        fill = fill.darker(115);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, r, r);
    p.setPen(isEnabled() ? onFill : AppTheme::color(ColorRole::HintText));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

QColor Ink::color() const
{
    QColor c = m_role ? AppTheme::color(*m_role) : AppTheme::hue(m_hue.value_or(Hue::Grey));
    if (m_alpha < 1.0)
        c.setAlphaF(float(std::clamp(m_alpha, 0.0, 1.0) * c.alphaF()));
    return c;
}

QColor blend(const QColor &under, const QColor &over, double alpha)
{
    return AppTheme::over(AppTheme::withAlpha(over, std::clamp(alpha * over.alphaF(), 0.0, 1.0)), under);
}

QColor underWhite(const QColor &fill)
{
    return AppTheme::readableOn(fill, AppTheme::color(ColorRole::OnPrimary), 3.0);
}

Chip::Chip(const QString &text, Ink ink, Look look, QWidget *parent) : QLabel(text, parent), m_ink(ink), m_look(look)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
}

void Chip::setInk(Ink ink)
{
    if (ink == m_ink)
        return;
    m_ink = ink;
    update();
}

void Chip::setLook(Look look)
{
    if (look == m_look)
        return;
    m_look = look;
    update();
}

void Chip::setRadius(int radius)
{
    m_radius = radius;
    update();
}

void Chip::setWash(double alpha)
{
    m_wash = alpha;
    update();
}

void Chip::setBehind(ColorRole behind)
{
    m_behind = behind;
    update();
}

void Chip::setPadding(int horizontal, int vertical)
{
    setContentsMargins(horizontal, vertical, horizontal, vertical);
}

QColor Chip::fillColor() const
{
    const QColor accent = m_ink.color();
    switch (m_look) {
    case Look::Text:
        return {};
    case Look::Washed:
        return blend(AppTheme::color(m_behind), accent, m_wash);
    case Look::Filled:
        return underWhite(accent);
    }
    return {};
}

QColor Chip::textColor() const
{
    if (m_look == Look::Filled)
        return AppTheme::color(ColorRole::OnPrimary);
    const QColor fill = fillColor();
    return AppTheme::readableOn(m_ink.color(), fill.isValid() ? fill : AppTheme::color(m_behind));
}

void Chip::setRing(double width)
{
    m_ring = width;
    update();
}

void Chip::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!pixmap().isNull()) {
        // The picture, then the ring around it.
        p.end();
        QLabel::paintEvent(event);
        if (m_ring <= 0)
            return;
        p.begin(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(m_ring / 2, m_ring / 2, -m_ring / 2, -m_ring / 2);
        const double r = m_radius < 0 ? box.height() / 2 : std::min<double>(m_radius, box.height() / 2);
        p.setPen(QPen(m_ink.color(), m_ring));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, r, r);
        return;
    }
    QColor fill = fillColor();
    if (m_look == Look::Washed) {
        // Laid over what is there rather than over the colour assumed behind.
        fill = m_ink.color();
        fill.setAlphaF(float(std::clamp(m_wash * fill.alphaF(), 0.0, 1.0)));
    }
    const double inset = std::max(0.5, m_ring / 2);
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const double r = m_radius < 0 ? box.height() / 2 : std::min<double>(m_radius, box.height() / 2);
    if (fill.isValid() || m_ring > 0) {
        if (m_ring > 0)
            p.setPen(QPen(m_ink.color(), m_ring));
        else
            p.setPen(Qt::NoPen);
        p.setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
        p.drawRoundedRect(box, r, r);
    }
    p.setPen(textColor());
    p.setFont(font());
    const int m = margin();
    const int flags = int(alignment()) | (wordWrap() ? int(Qt::TextWordWrap) : 0);
    p.drawText(contentsRect().adjusted(m, m, -m, -m), flags, text());
}

AccentCard::AccentCard(Ink accent, QWidget *parent, std::function<void()> onTap)
    : TapFrame(std::move(onTap), parent), m_accent(accent)
{
}

void AccentCard::setAccent(Ink accent)
{
    if (accent == m_accent)
        return;
    m_accent = accent;
    update();
}

void AccentCard::setBorder(double width)
{
    m_border = width;
    update();
}

void AccentCard::setStripe(int width)
{
    m_stripe = width;
    update();
}

void AccentCard::setWash(double alpha)
{
    m_wash = alpha;
    update();
}

void AccentCard::setSolid(bool solid)
{
    m_solid = solid;
    update();
}

void AccentCard::setBrand(bool brand)
{
    m_brand = brand;
    update();
}

void AccentCard::setRadius(int radius)
{
    m_radius = radius;
    update();
}

void AccentCard::setRoundedCorners(int corners)
{
    m_corners = corners;
    update();
}

void AccentCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = m_accent.color();
    const QColor surface = AppTheme::color(ColorRole::Surface);
    const double line = m_border > 0 ? m_border : m_border == 0 ? 1.0 : 0.0;
    const QRectF box = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    QPainterPath shape;
    if (m_corners == AllCorners) {
        shape.addRoundedRect(box, m_radius, m_radius);
    } else {
        auto r = [this, &box](Corner corner) {
            return m_corners & corner ? std::min<double>(m_radius, std::min(box.width(), box.height()) / 2) : 0.0;
        };
        const double tl = r(TopLeft), tr = r(TopRight), br = r(BottomRight), bl = r(BottomLeft);
        shape.moveTo(box.left() + tl, box.top());
        shape.lineTo(box.right() - tr, box.top());
        shape.quadTo(box.topRight(), QPointF(box.right(), box.top() + tr));
        shape.lineTo(box.right(), box.bottom() - br);
        shape.quadTo(box.bottomRight(), QPointF(box.right() - br, box.bottom()));
        shape.lineTo(box.left() + bl, box.bottom());
        shape.quadTo(box.bottomLeft(), QPointF(box.left(), box.bottom() - bl));
        shape.lineTo(box.left(), box.top() + tl);
        shape.quadTo(box.topLeft(), QPointF(box.left() + tl, box.top()));
        shape.closeSubpath();
    }
    if (m_brand)
        p.fillPath(shape, AppTheme::primaryGradient());
    else if (m_solid)
        p.fillPath(shape, underWhite(accent));
    else
        p.fillPath(shape, m_wash > 0 ? blend(surface, accent, m_wash) : surface);
    if (m_stripe > 0) {
        p.save();
        p.setClipPath(shape);
        p.fillRect(QRectF(0, 0, m_stripe, height()), accent);
        p.restore();
    }
    if (line > 0) {
        QPen pen(m_border > 0 ? accent : AppTheme::color(ColorRole::Border), line);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }
}

ChoiceChip::ChoiceChip(const QString &text, Ink ink, QWidget *parent) : QPushButton(text, parent), m_ink(ink)
{
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
}

void ChoiceChip::setChosen(bool chosen)
{
    if (chosen == m_chosen)
        return;
    m_chosen = chosen;
    update();
}

void ChoiceChip::setInk(Ink ink)
{
    if (ink == m_ink)
        return;
    m_ink = ink;
    update();
}

void ChoiceChip::setIdleInk(bool idleInk)
{
    m_idleInk = idleInk;
    update();
}

void ChoiceChip::setRadius(int radius)
{
    m_radius = radius;
    update();
}

QSize ChoiceChip::sizeHint() const
{
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    return {metrics.horizontalAdvance(text()) + 28, metrics.height() + 14};
}

void ChoiceChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = m_ink.color();
    const QColor surface = AppTheme::color(ColorRole::Surface);
    const double line = m_chosen ? 2.0 : 1.0;
    const QRectF box = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    const double r = m_radius < 0 ? box.height() / 2 : std::min<double>(m_radius, box.height() / 2);
    const QColor fill = m_chosen ? blend(surface, accent, 0.12) : AppTheme::color(ColorRole::SurfaceVariant);
    p.setPen(QPen(m_chosen ? accent : AppTheme::color(ColorRole::Border), line));
    p.setBrush(fill);
    p.drawRoundedRect(box, r, r);
    QColor ink = m_chosen || m_idleInk ? AppTheme::readableOn(accent, fill) : AppTheme::color(ColorRole::SecondaryText);
    if (!isEnabled())
        ink = AppTheme::color(ColorRole::HintText);
    p.setPen(ink);
    // Bold when picked, at paint time: a font set on the widget after it is
    // first shown does not outlive a change of the application's look.
    QFont face = font();
    face.setBold(m_chosen);
    p.setFont(face);
    p.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignCenter, text());
}

} // namespace ConsoleWidgets
