#pragma once

#include "common/app_theme.h"

#include <QFrame>

class QAction;
#include <QLabel>
#include <optional>

// A text on a shape of its own: a pill, a disc, a badge or a tinted square.
// The fill is read when it is painted, so it follows the light or dark mode
// without a style sheet (cheap in lists that are built again and again).
// Its ink is a tone (Style::setTone) like any label's.
class FillLabel : public QLabel
{
    Q_OBJECT
public:
    explicit FillLabel(const QString &text = {}, QWidget *parent = nullptr);

    // A role's colour, at `alpha`.
    void setFill(ColorRole role, double alpha = 1.0);
    // A thing's own colour (a status, a brand), the same in both modes.
    void setFixedFill(const QColor &color);
    // A thing's own colour as a badge: that fill with white text, or a dark
    // ink of the same hue when the colour is too pale for white.
    void setMarkFill(const QColor &color);
    // The brand gradient.
    void setBrandFill();
    // A line around the shape; an invalid role leaves none.
    void setOutline(ColorRole role, double alpha = 1.0, qreal width = 1.0);
    // Corners; below 0 (the default), half the height: a pill or a disc.
    void setRadius(int radius);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    enum class FillKind { None, Role, Fixed, Brand };
    FillKind m_kind = FillKind::None;
    ColorRole m_role = ColorRole::Surface;
    double m_alpha = 1.0;
    QColor m_fixed;
    std::optional<ColorRole> m_outline;
    double m_outlineAlpha = 1.0;
    qreal m_outlineWidth = 1.0;
    int m_radius = -1;
};

// Shows the text of `action` (a glyph of the bundled font: a field's
// leading sign, its eye or clear button) as its icon, in a role's colour,
// drawn again when its text or the mode changes: a text alone would not
// show beside a field.
void showGlyphAsIcon(QAction *action, ColorRole role = ColorRole::SecondaryText);

// The page background of `page` with a wash of the brand colour fading down
// it, from `strength` (an opacity) at the top to nothing: for a welcome or
// waiting page's paintEvent, read in the mode in force.
void paintBrandWash(QWidget *page, double strength);

// A panel in a role's colour (square corners unless given), read when it is
// painted: an app bar, a sidebar, a price on the brand gradient.
class FillPanel : public QFrame
{
    Q_OBJECT
public:
    explicit FillPanel(ColorRole role = ColorRole::Surface, QWidget *parent = nullptr);

    void setBrandFill();
    void setRadius(int radius);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ColorRole m_role;
    bool m_brand = false;
    int m_radius = 0;
};
