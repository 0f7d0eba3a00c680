/*
 * Draws a coloured badge, a filled card and a veil with QPainter, reading the theme in the paint
 * event, so that a repaint is enough after a change of mode. A badge holds a role or a fixed
 * colour: m_role decides, and m_thing counts just while m_role is empty. Setters change that state
 * and ask for a repaint.
 */
#include "ui/tint_badge.h"

#include <QPainter>

TintBadge::TintBadge(const QString &text, ColorRole role, Ground ground, QWidget *parent)
    : QLabel(parent)
    , m_role(role)
    , m_ground(ground)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setText(text);
}

// Goes through the role constructor for the shared set-up. The role passed there is a placeholder
// and is cleared at once, since a role still set would hide the fixed colour.
TintBadge::TintBadge(const QString &text, const QColor &thing, Ground ground, QWidget *parent)
    : TintBadge(text, ColorRole::Text, ground, parent)
{
    m_role.reset();
    m_thing = thing;
}

void TintBadge::setRole(ColorRole role)
{
    m_role = role;
    update();
}

void TintBadge::setThing(const QColor &thing)
{
    m_role.reset();
    m_thing = thing;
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

// The colour shared by the text, the outline and the pale ground, so that they match. A fixed
// colour is first made readable on the surface.
QColor TintBadge::base() const
{
    if (!m_role)
        return AppTheme::readableOn(m_thing);
    // The brand as text reads in both modes as the accent.
    return AppTheme::color(*m_role == ColorRole::Primary ? ColorRole::Accent : *m_role);
}

QColor TintBadge::ink() const
{
    return m_ground == Ground::Full ? AppTheme::color(ColorRole::OnPrimary) : base();
}

QColor TintBadge::fill() const
{
    switch (m_ground) {
    case Ground::Pale:
        return AppTheme::withAlpha(base(), m_paleAlpha);
    case Ground::Full:
        // The light shade of a role carries white text in both modes.
        return m_role ? AppTheme::color(*m_role, ThemeMode::Light) : m_thing;
    case Ground::None:
    case Ground::Outline:
        break;
    }
    return {};
}

void TintBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The inset counts here: a 30 by 20 badge has an area of 29 by 19, and a negative radius then
    // gives 9.5.
    const qreal radius = m_radius < 0 ? std::min(area.width(), area.height()) / 2 : m_radius;
    const QColor inkColor = ink();
    if (m_ground == Ground::Pale || m_ground == Ground::Full) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill());
        p.drawRoundedRect(area, radius, radius);
    } else if (m_ground == Ground::Outline) {
        p.setPen(QPen(inkColor, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(area, radius, radius);
    }
    const int m = margin();
    p.setPen(inkColor);
    p.setFont(font());
    p.drawText(contentsRect().adjusted(m, m, -m, -m), int(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0), text());
}

TintCard::TintCard(QWidget *parent, std::function<void()> onTap)
    : TapFrame(std::move(onTap), parent)
{
}

void TintCard::setFill(const QColor &from, const QColor &to, int radius)
{
    m_fill = Fill::Colours;
    m_from = from;
    m_to = to;
    m_radius = radius;
    update();
}

void TintCard::setBrandFill(int radius)
{
    m_fill = Fill::Brand;
    m_radius = radius;
    update();
}

void TintCard::clearFill()
{
    m_fill = Fill::None;
    update();
}

void TintCard::paintEvent(QPaintEvent *event)
{
    if (m_fill == Fill::None) {
        TapFrame::paintEvent(event);
        return;
    }
    // The brand gradient also lends its geometry to a two-colour fill: setStops replaces the
    // colours and leaves the direction as it was.
    QLinearGradient gradient = AppTheme::primaryGradient();
    if (m_fill == Fill::Colours) {
        gradient.setStops({{0.0, m_from}, {1.0, m_to}});
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QBrush(gradient));
    p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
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
    // A negative alpha keeps the role's own opacity.
    QPainter(this).fillRect(rect(), m_alpha < 0 ? veil : AppTheme::withAlpha(veil, m_alpha));
}
