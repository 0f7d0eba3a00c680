#pragma once

#include "ui/app_theme.h"
#include "ui/tap_frame.h"

#include <QColor>
#include <QLabel>
#include <optional>

// A colour a widget takes from its data: a role of the look, or a fixed
// colour that names a thing (AppTheme::hue, a brand mark, a colour the user
// chose). Read at paint time, so it follows the light or dark mode.
class Tint
{
public:
    Tint() = default;
    Tint(ColorRole role) : m_role(role) {}
    Tint(const QColor &colour) : m_colour(colour) {}
    // A Material hue's middle shade.
    Tint(Hue hue) : m_colour(AppTheme::hue(hue)) {}

    bool operator==(const Tint &other) const = default;

    bool isValid() const { return m_role.has_value() || m_colour.isValid(); }
    // The colour itself in the current mode.
    QColor color() const;
    // As text or an icon on the mode's surface: a fixed colour made
    // readable there; the brand as the accent.
    QColor ink() const;
    // As a fill under white text in both modes: a role's light shade, a
    // fixed colour darkened as far as white text on it needs.
    QColor solid() const;

private:
    std::optional<ColorRole> m_role;
    QColor m_colour;
};

// A short text or glyph in a colour that says what it is (a status, a
// kind), on a pale ground of that colour, a full one, an outline or none;
// round or with corners. Its colours are read when it is painted, so it
// follows the light or dark mode without a style sheet of its own. Given a
// picture (setPixmap), it shows the picture in place of the text, inside
// its ring.
class TintBadge : public QLabel
{
    Q_OBJECT
public:
    enum class Ground { None, Pale, Full, Outline };

    TintBadge(const QString &text, const Tint &tint, Ground ground = Ground::Pale, QWidget *parent = nullptr);
    // A chip: room around its text (8 pixels on the sides, 2 above and
    // below) and corners of 8.
    static TintBadge *chip(const QString &text, const Tint &tint, Ground ground, QWidget *parent = nullptr);

    void setTint(const Tint &tint);
    Tint tint() const { return m_tint; }
    void setGround(Ground ground);
    // Corners in pixels; below 0 (the default) round: half the shorter side.
    void setRadius(int radius);
    // The opacity of a pale ground, 0 to 1.
    void setPaleAlpha(double alpha);
    // A ring of the tint around the ground, `width` pixels wide (0: none).
    void setOutline(double width);
    // The ground (pale or full) in a colour of its own at `alpha`, in place
    // of the tint's: a coloured glyph on a disc of the surface, a glyph in
    // the text colour on a pale disc of its kind's colour.
    void setGroundTint(const Tint &tint, double alpha = 1.0);
    // A full ground from one fixed colour to another, left to right, white
    // text on it in both modes (an amount pill in a payment's colours).
    void setGradient(const QColor &from, const QColor &to);

    // What it paints with in the current mode.
    QColor ink() const;
    QColor fill() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Tint m_tint;
    Ground m_ground;
    int m_radius = -1;
    double m_paleAlpha = 0.14;
    double m_outline = 0;
    Tint m_groundTint;
    double m_groundAlpha = 1.0;
    QColor m_from, m_to;
};

// A panel whose fill and border come from its data (a tile of a figure's
// colour, a card edged in the colour of its record, a card filled from one
// colour to another under white text). Only the panel: what it holds keeps
// its own look. Without a fill or a border of its own it is a plain
// TapFrame (a surface may be set). Given an action, a tap on it runs it.
class TintFrame : public TapFrame
{
    Q_OBJECT
public:
    explicit TintFrame(QWidget *parent = nullptr, std::function<void()> onTap = {});

    // `alpha` is the fill's opacity over what lies behind (1: solid).
    void setFill(const Tint &tint, double alpha = 1.0);
    // A fill from one fixed colour to another: from the top left (both
    // directions, the default), left to right (Qt::Horizontal) or top to
    // bottom (Qt::Vertical).
    void setGradient(const QColor &from, const QColor &to,
                     Qt::Orientations direction = Qt::Horizontal | Qt::Vertical);
    // The brand gradient as the fill.
    void setBrandFill();
    void clearFill();
    bool filled() const;
    void setBorder(const Tint &tint, double alpha = 1.0, double width = 1.0);
    // What the fill lies on when it is not solid (none: what is behind).
    void setBase(const Tint &tint);
    // A band along the left side, inside the corners.
    void setLeftEdge(const Tint &tint, double width);
    void setRadius(int radius);
    // Which corners are rounded (the head or the foot of a card): a mask of
    // Corner; all of them unless set.
    enum Corner { TopLeft = 1, TopRight = 2, BottomLeft = 4, BottomRight = 8, AllCorners = 15 };
    void setRoundedCorners(int corners);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    enum class Fill { None, Tinted, Gradient, Brand };
    Fill m_fillKind = Fill::None;
    Tint m_fill, m_border, m_base, m_edge;
    QColor m_from, m_to;
    Qt::Orientations m_direction = Qt::Horizontal | Qt::Vertical;
    double m_fillAlpha = 1.0, m_borderAlpha = 1.0, m_borderWidth = 1.0, m_edgeWidth = 0.0;
    int m_radius = 12;
    int m_corners = AllCorners;
};

// A veil laid over a page while it is busy: a role's colour (by default
// the modal overlay), with an opacity of its own when given; painted in the
// mode in force.
class TintVeil : public QWidget
{
    Q_OBJECT
public:
    explicit TintVeil(QWidget *parent = nullptr, ColorRole role = ColorRole::Overlay, double alpha = -1);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ColorRole m_role;
    double m_alpha;
};
