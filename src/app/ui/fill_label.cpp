/*
 * Paints the coloured grounds of labels, panels and pages, and turns an action's text glyph into
 * its icon. Setters record a fill, outline or radius and ask for a repaint. Role colours are
 * looked up in the theme at paint time, while a fixed colour is kept as given. The glyph icon is a
 * finished picture, so it is redrawn when the action's text or the theme changes.
 */
#include "ui/fill_label.h"

#include "ui/style.h"

#include <QAction>
#include <QPainter>
#include <QPainterPath>

FillLabel::FillLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setAlignment(Qt::AlignCenter);
}

void FillLabel::setFill(ColorRole role, double alpha)
{
    m_kind = FillKind::Role;
    m_role = role;
    m_alpha = alpha;
    update();
}

void FillLabel::setFixedFill(const QColor &color)
{
    m_kind = FillKind::Fixed;
    m_fixed = color;
    update();
}

// The text colour is worked out here, once, from the fill. A later setFixedFill changes the ground
// but not that colour.
void FillLabel::setMarkFill(const QColor &color)
{
    setFixedFill(color);
    Style::setColors(this, AppTheme::readableOn(AppTheme::color(ColorRole::OnPrimary), color, 3.0));
}

void FillLabel::setBrandFill()
{
    m_kind = FillKind::Brand;
    update();
}

void FillLabel::setOutline(ColorRole role, double alpha, qreal width)
{
    m_outline = role;
    m_outlineAlpha = alpha;
    m_outlineWidth = width;
    update();
}

void FillLabel::setRadius(int radius)
{
    m_radius = radius;
    update();
}

void FillLabel::paintEvent(QPaintEvent *event)
{
    if (m_kind != FillKind::None || m_outline) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The stroke is centred on the path, so half its width is taken off each side to keep it
        // inside the label.
        const qreal inset = m_outline ? m_outlineWidth / 2 : 0;
        const QRectF area = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        // A negative radius gives a pill, and others are capped at half the height. A label 24 px
        // high with a 2 px outline has an area of 22 px, so both a negative radius and 20 give 11.
        const qreal radius = m_radius < 0 ? area.height() / 2 : qMin<qreal>(m_radius, area.height() / 2);
        QPainterPath shape;
        shape.addRoundedRect(area, radius, radius);
        switch (m_kind) {
        case FillKind::Role: {
            const QColor color = AppTheme::color(m_role);
            // The fill's alpha multiplies the role colour's own: 0.5 with a factor of 0.4 paints
            // at 0.2.
            p.fillPath(shape, AppTheme::withAlpha(color, color.alphaF() * m_alpha));
            break;
        }
        case FillKind::Fixed:
            p.fillPath(shape, m_fixed);
            break;
        case FillKind::Brand:
            p.fillPath(shape, QBrush(AppTheme::primaryGradient()));
            break;
        case FillKind::None:
            break;
        }
        if (m_outline) {
            const QColor color = AppTheme::color(*m_outline);
            p.setPen(QPen(AppTheme::withAlpha(color, color.alphaF() * m_outlineAlpha), m_outlineWidth));
            p.drawPath(shape);
        }
    }
    // The text is drawn last, so that it lies over the fill and outline.
    QLabel::paintEvent(event);
}

namespace {

QIcon fillLabelGlyphIcon(const QString &glyph, const QColor &colour)
{
    QPixmap pixmap(40, 40);
    // A new pixmap's content is undefined, so it must be cleared before the glyph is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = painter.font();
    font.setPixelSize(26);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
    return QIcon(pixmap);
}

} // namespace

void showGlyphAsIcon(QAction *action, ColorRole role)
{
    if (!action)
        return;
    // What was drawn, so that setting the icon (which reports a change
    // itself) draws nothing again.
    auto draw = [action, role](bool force) {
        const QString drawn = action->property("glyphDrawn").toString();
        if (!force && drawn == action->text())
            return;
        // Must come before setIcon, which emits changed at once: the nested call then finds this
        // text already drawn and stops, where otherwise it would recurse.
        action->setProperty("glyphDrawn", action->text());
        action->setIcon(fillLabelGlyphIcon(action->text(), AppTheme::color(role)));
    };
    draw(true);
    QObject::connect(action, &QAction::changed, action, [draw] { draw(false); });
    // A theme change leaves the text as it was, so the redraw is forced to take the new colour.
    // With the action as the context, both connections end with it.
    QObject::connect(AppTheme::themeModeNotifier(), &ThemeModeNotifier::changed, action, [draw] { draw(true); });
}

// Opens a painter on the page itself, so call it from that page's paintEvent, before other
// drawing, as it covers the whole area. The accent fades from the given strength at the top to
// nothing at the bottom.
void paintBrandWash(QWidget *page, double strength)
{
    QPainter p(page);
    p.fillRect(page->rect(), AppTheme::color(ColorRole::Background));
    const QColor accent = AppTheme::color(ColorRole::Accent);
    QLinearGradient wash(0, 0, 0, page->height());
    wash.setColorAt(0, AppTheme::withAlpha(accent, strength));
    wash.setColorAt(1, AppTheme::withAlpha(accent, 0));
    p.fillRect(page->rect(), wash);
}

FillPanel::FillPanel(ColorRole role, QWidget *parent)
    : QFrame(parent)
    , m_role(role)
{
}

void FillPanel::setBrandFill()
{
    m_brand = true;
    update();
}

void FillPanel::setRadius(int radius)
{
    m_radius = radius;
    update();
}

// The brand gradient takes precedence over the role once set. QFrame's own painting is not called,
// so a frame shape set on the panel does not show.
void FillPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QBrush brush = m_brand ? QBrush(AppTheme::primaryGradient()) : QBrush(AppTheme::color(m_role));
    if (m_radius <= 0) {
        p.fillRect(rect(), brush);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.fillPath(shape, brush);
}
