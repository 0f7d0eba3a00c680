/*
 * Builds the console's labels and paints its two button kinds by hand, taking the colours from the
 * theme at each paint. The setters store a value and ask for a repaint; paintEvent then works out
 * shape, fill and text from it and from Qt's own enabled state. A chip does not change its picked
 * state when clicked: whoever owns a group of chips must call setChosen on each of them.
 */
#include "shop/pages/admin/console/console_widgets.h"

#include <QPainter>
#include <algorithm>

namespace ConsoleWidgets {

QLabel *label(const QString &text, int pointSize, bool bold, Style::Tone tone)
{
    return Style::label(text, tone, points(pointSize), bold ? Style::Weight::Bold : Style::Weight::Normal);
}

GlyphButton::GlyphButton(const QString &glyph, const Tint &ink, QWidget *parent) : QPushButton(glyph, parent), m_ink(ink)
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
    // A negative radius gives half the shorter side, so 40 by 30 is rounded by 15. A set radius is
    // capped at half the height: 8 on a button 12 high becomes 6.
    const double r = m_radius < 0 ? std::min(box.width(), box.height()) / 2
                                  : std::min<double>(m_radius, box.height() / 2);
    const QColor onFill = AppTheme::color(ColorRole::OnPrimary);
    QColor fill = m_ink.solid();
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

ChoiceChip::ChoiceChip(const QString &text, const Tint &ink, QWidget *parent) : QPushButton(text, parent), m_ink(ink)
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

void ChoiceChip::setInk(const Tint &ink)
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
    // Measured in bold even when unpicked, so that picking the chip does not need more width than
    // the layout gave it.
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
    // The pen straddles the outline, so the box shrinks by half its width; otherwise the outer
    // half of the ring would be clipped.
    const QRectF box = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    const double r = m_radius < 0 ? box.height() / 2 : std::min<double>(m_radius, box.height() / 2);
    // The wash is laid over the surface first, because readableOn below needs the colour really
    // seen behind the text.
    const QColor fill = m_chosen ? AppTheme::over(AppTheme::withAlpha(accent, 0.12 * accent.alphaF()), surface)
                                 : AppTheme::color(ColorRole::SurfaceVariant);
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
