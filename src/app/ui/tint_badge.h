#pragma once

#include "common/app_theme.h"
#include "ui/tap_frame.h"

#include <QLabel>
#include <optional>

// A short text or glyph in a colour that says what it is (a status, a
// kind), on a pale ground of that colour, a full one, an outline or none;
// round or with corners. Its colours are read when it is painted, so it
// follows the light or dark mode without a style sheet of its own.
class TintBadge : public QLabel
{
    Q_OBJECT
public:
    enum class Ground { None, Pale, Full, Outline };

    // In a role's colour.
    TintBadge(const QString &text, ColorRole role, Ground ground = Ground::Pale, QWidget *parent = nullptr);
    // In a thing's fixed colour; as text it is made readable on the mode's
    // surface, as a full ground it stays as it is.
    TintBadge(const QString &text, const QColor &thing, Ground ground = Ground::Pale, QWidget *parent = nullptr);

    void setRole(ColorRole role);
    void setThing(const QColor &thing);
    void setGround(Ground ground);
    // Corners in pixels; below 0 (the default) round: half the shorter side.
    void setRadius(int radius);
    // The opacity of a pale ground, 0 to 1.
    void setPaleAlpha(double alpha);

    // What it paints with in the current mode.
    QColor ink() const;
    QColor fill() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor base() const;

    std::optional<ColorRole> m_role;
    QColor m_thing;
    Ground m_ground;
    int m_radius = -1;
    double m_paleAlpha = 0.14;
};

// A card filled with a colour that carries white text in both modes: a
// thing's colour, a role's light shade or the brand gradient, from one
// colour to another across it; rounded. Painted, so it costs no style sheet
// of its own; without a fill it is a plain TapFrame (a surface may be set).
class TintCard : public TapFrame
{
    Q_OBJECT
public:
    explicit TintCard(QWidget *parent = nullptr, std::function<void()> onTap = {});

    void setFill(const QColor &from, const QColor &to, int radius);
    void setBrandFill(int radius);
    void clearFill();
    bool filled() const { return m_fill != Fill::None; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    enum class Fill { None, Colours, Brand };
    Fill m_fill = Fill::None;
    QColor m_from, m_to;
    int m_radius = 12;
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
