/*
 * Draws fills, borders and text colours that are worked out from data, without a style sheet.
 * setPainted() hangs a StylePainter on the widget, which filters its events, paints the look just
 * before the widget paints itself and puts the ink in its palette. The setters from setTint() to
 * setBrandGradient() only build a look function and hand it over, so theme colours are read when
 * the look is called, not when it is set. paintBrandWash() and setGlyphIcon() stand apart from
 * this and draw directly.
 */
#include "ui/painted.h"

#include "ui/app_theme.h"

#include <QAction>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <QWidget>

namespace {

// Paints a widget's data look before the widget paints its content.
class StylePainter : public QObject
{
public:
    // The painter is a child of the widget and is destroyed with it, which keeps m_widget valid in
    // the filter and in the theme connection.
    StylePainter(QWidget *widget, std::function<Style::Painted()> look) : QObject(widget), m_widget(widget), m_look(std::move(look))
    {
        // setPainted() finds an existing painter by this name; a different name here would stack a
        // second painter on the widget.
        setObjectName(QStringLiteral("stylePainter"));
        widget->installEventFilter(this);
        QObject::connect(AppTheme::themeModeNotifier(), &ThemeModeNotifier::changed, this, [this] {
            applyInk();
            m_widget->update();
        });
        applyInk();
    }

    // The ink is applied at once because it sits in the palette; the fill and border follow with
    // the next paint.
    void setLook(std::function<Style::Painted()> look)
    {
        m_look = std::move(look);
        applyInk();
        m_widget->update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A look may read the widget's state (on, chosen): read it again.
        // A new application sheet puts back the palette the widget had
        // when it was last polished: the ink is set again after it.
        if (watched == m_widget && (event->type() == QEvent::EnabledChange || event->type() == QEvent::StyleChange)) {
            applyInk();
            m_widget->update();
        }
        if (watched == m_widget && event->type() == QEvent::Paint) {
            // Called at each paint, so the look function should stay cheap and must not rely on
            // objects that may die before the widget.
            const Style::Painted look = m_look();
            if (look.fill.style() == Qt::NoBrush && !look.edge.isValid())
                return false;
            QPainter p(m_widget);
            Style::paintLook(p, QRectF(m_widget->rect()), look);
        }
        // The event is passed on, so the widget draws its content over the look.
        return false;
    }

private:
    void applyInk()
    {
        const QColor ink = m_look().ink;
        if (!ink.isValid())
            return;
        // An ink of its own replaces the widget's tone, which the sheet
        // would otherwise put over it.
        if (m_widget->property("tone").isValid()) {
            // An invalid QVariant removes the dynamic property. Qt does not match a sheet's
            // property rules again by itself, hence the unpolish and polish.
            m_widget->setProperty("tone", QVariant());
            m_widget->style()->unpolish(m_widget);
            m_widget->style()->polish(m_widget);
        }
        // Read only after the polish above, which may change the palette. The three roles cover
        // labels, buttons and text fields, and setColor() without a group sets them for the
        // disabled state too.
        QPalette palette = m_widget->palette();
        palette.setColor(QPalette::WindowText, ink);
        palette.setColor(QPalette::ButtonText, ink);
        palette.setColor(QPalette::Text, ink);
        m_widget->setPalette(palette);
    }

    QWidget *m_widget;
    std::function<Style::Painted()> m_look;
};

// A glyph drawn as a field's icon.
QIcon paintedGlyphIcon(const QString &glyph, const QColor &colour)
{
    // The glyph is drawn on a transparent 40 by 40 canvas, larger than a field's icon usually is,
    // so the icon is mostly scaled down.
    QPixmap pixmap(40, 40);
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

namespace Style {

void setPainted(QWidget *widget, std::function<Painted()> look)
{
    if (!widget || !look)
        return;
    if (auto *existing = widget->findChild<QObject *>(QStringLiteral("stylePainter"), Qt::FindDirectChildrenOnly)) {
        // The cast is unchecked and rests on the name: no other direct child of the widget may be
        // called "stylePainter".
        static_cast<StylePainter *>(existing)->setLook(std::move(look));
        return;
    }
    new StylePainter(widget, std::move(look));
}

void paintLook(QPainter &painter, const QRectF &area, const Painted &look)
{
    if (look.fill.style() == Qt::NoBrush && !look.edge.isValid())
        return;
    // Saved and restored so that a widget painting itself gets its painter back with its own pen,
    // brush and hints.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on the outline, so half its width would fall outside the area. With an edge
    // of 2, an area of 100 by 40 gives a box of 98 by 38, and a negative radius then becomes 19.
    const qreal inset = look.edge.isValid() ? look.edgeWidth / 2.0 : 0.0;
    const QRectF box = area.adjusted(inset, inset, -inset, -inset);
    const qreal radius = look.radius < 0 ? box.height() / 2.0 : look.radius;
    QBrush fill = look.fill;
    if (const QGradient *g = fill.gradient(); g && g->coordinateMode() == QGradient::LogicalMode) {
        // A gradient given from 0,0 to 1,1 spans the area.
        QGradient spanned = *g;
        // In object mode the coordinates are fractions of the shape being filled, so one gradient
        // fits a widget of any size. A gradient already in another mode is left as it is.
        spanned.setCoordinateMode(QGradient::ObjectMode);
        fill = QBrush(spanned);
    }
    painter.setBrush(fill);
    painter.setPen(look.edge.isValid() ? QPen(look.edge, look.edgeWidth) : QPen(Qt::NoPen));
    painter.drawRoundedRect(box, radius, radius);
    painter.restore();
}

void setTint(QWidget *widget, const QColor &colour, qreal alpha, qreal radius, qreal edgeAlpha, qreal edgeWidth)
{
    setPainted(widget, [colour, alpha, radius, edgeAlpha, edgeWidth] {
        const QColor fill = AppTheme::withAlpha(colour, alpha);
        Painted look;
        // With alpha 0 the brush stays Qt::NoBrush; if edgeAlpha is 0 as well, nothing is painted
        // and only the ink takes effect.
        if (alpha > 0)
            look.fill = fill;
        if (edgeAlpha > 0) {
            look.edge = AppTheme::withAlpha(colour, edgeAlpha);
            look.edgeWidth = edgeWidth;
        }
        look.radius = radius;
        // The panel is translucent, so the text is matched against the fill laid over the surface
        // colour, which is what the eye sees behind it.
        look.ink = AppTheme::readableOn(colour, AppTheme::over(fill, AppTheme::color(ColorRole::Surface)));
        return look;
    });
}

void setGradient(QWidget *widget, const QColor &from, const QColor &to, qreal radius, bool diagonal)
{
    setPainted(widget, [from, to, radius, diagonal] {
        // As y grows downwards, the line from (0, 1) to (0, 0) puts `from` at the bottom and `to`
        // at the top.
        QLinearGradient fill = diagonal ? QLinearGradient(0, 0, 1, 1) : QLinearGradient(0, 1, 0, 0);
        fill.setColorAt(0, from);
        fill.setColorAt(1, to);
        Painted look;
        look.fill = fill;
        look.radius = radius;
        look.ink = AppTheme::color(ColorRole::OnPrimary);
        return look;
    });
}

void setVeil(QWidget *widget, qreal alpha, qreal radius)
{
    setPainted(widget, [alpha, radius] {
        Painted look;
        look.fill = AppTheme::withAlpha(AppTheme::color(ColorRole::OnPrimary), alpha);
        look.radius = radius;
        look.ink = AppTheme::color(ColorRole::OnPrimary);
        return look;
    });
}

void setMark(QWidget *widget, const QColor &colour, qreal radius)
{
    setPainted(widget, [colour, radius] {
        Painted look;
        look.fill = colour;
        look.radius = radius;
        // The ink is matched against the colour alone, because the fill is painted as given, with
        // nothing laid over the surface.
        look.ink = AppTheme::readableOn(AppTheme::color(ColorRole::OnPrimary), colour, 3.0);
        return look;
    });
}

void setBrandGradient(QWidget *widget, qreal radius)
{
    setPainted(widget, [radius] {
        Painted look;
        look.fill = AppTheme::primaryGradient();
        look.radius = radius;
        look.ink = AppTheme::color(ColorRole::OnPrimary);
        return look;
    });
}

void paintBrandWash(QWidget *page, double strength)
{
    // Opens its own painter on the page, so it must run inside the page's paintEvent and before
    // any other painter is opened there.
    QPainter p(page);
    p.fillRect(page->rect(), AppTheme::color(ColorRole::Background));
    const QColor accent = AppTheme::color(ColorRole::Accent);
    // These are real pixel coordinates, since fillRect() gets the gradient directly: with a
    // strength of 0.2 the wash is at 0.1 halfway down the page.
    QLinearGradient wash(0, 0, 0, page->height());
    wash.setColorAt(0, AppTheme::withAlpha(accent, strength));
    wash.setColorAt(1, AppTheme::withAlpha(accent, 0));
    p.fillRect(page->rect(), wash);
}

void setGlyphIcon(QAction *action, ColorRole role)
{
    if (!action)
        return;
    // What was drawn, so that setting the icon (which reports a change
    // itself) draws nothing again.
    auto draw = [action, role](bool force) {
        const QString drawn = action->property("glyphDrawn").toString();
        if (!force && drawn == action->text())
            return;
        // Noted before setIcon(), whose changed signal comes straight back into draw(false). The
        // texts then match and the call ends there; the other order would draw without end.
        action->setProperty("glyphDrawn", action->text());
        action->setIcon(paintedGlyphIcon(action->text(), AppTheme::color(role)));
    };
    draw(true);
    QObject::connect(action, &QAction::changed, action, [draw] { draw(false); });
    // A change of mode leaves the text as it was, so the drawing is forced to pick up the new
    // colour.
    QObject::connect(AppTheme::themeModeNotifier(), &ThemeModeNotifier::changed, action, [draw] { draw(true); });
}

} // namespace Style
