#include "ui/tint.h"

#include "ui/painted.h"

#include <QLinearGradient>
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
    // The light shade of a role carries white text in both modes.
    return m_role ? AppTheme::color(*m_role, ThemeMode::Light) : m_colour;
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

QColor TintBadge::ink() const
{
    return m_ground == Ground::Full ? AppTheme::color(ColorRole::OnPrimary) : m_tint.ink();
}

QColor TintBadge::fill() const
{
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

void TintBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor inkColor = ink();
    Style::Painted look;
    if (m_ground == Ground::Pale || m_ground == Ground::Full)
        look.fill = fill();
    const double ring = m_ground == Ground::Outline ? std::max(1.0, m_outline) : m_outline;
    if (ring > 0) {
        look.edge = m_ground == Ground::Outline ? inkColor : m_tint.ink();
        look.edgeWidth = ring;
    }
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

void TintFrame::setGradient(const QColor &from, const QColor &to)
{
    m_fillKind = Fill::Gradient;
    m_from = from;
    m_to = to;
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

void TintFrame::paintEvent(QPaintEvent *event)
{
    const bool edged = m_edge.isValid() && m_edgeWidth > 0;
    if (!filled() && !m_border.isValid() && !m_base.isValid() && !edged) {
        TapFrame::paintEvent(event);
        return;
    }
    Style::Painted look;
    look.radius = m_radius;
    switch (m_fillKind) {
    case Fill::Tinted: {
        const QColor fill = AppTheme::withAlpha(m_fill.color(), m_fillAlpha);
        look.fill = m_base.isValid() ? AppTheme::over(fill, m_base.color()) : fill;
        break;
    }
    case Fill::Gradient: {
        QLinearGradient gradient(0, 0, 1, 1);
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
    Style::paintLook(p, QRectF(rect()), look);
    if (edged) {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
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
    QPainter(this).fillRect(rect(), m_alpha < 0 ? veil : AppTheme::withAlpha(veil, m_alpha));
}
