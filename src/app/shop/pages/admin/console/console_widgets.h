#pragma once

#include "common/app_theme.h"
#include "ui/style.h"
#include "ui/tap_frame.h"

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <optional>

// Small pieces the console's screens share.
namespace ConsoleWidgets {

// The pixels of a text size the screens give in points (96 dots per inch).
constexpr int points(int pt)
{
    return (pt * 4 + 1) / 3;
}

// A label in `pointSize` points, bold or not, in `tone`.
QLabel *label(const QString &text, int pointSize, bool bold, Style::Tone tone = Style::Tone::Text);

// What a hand-painted piece of the console is coloured with: a role of the
// look, or a fixed colour that names a thing. Read when painting, so that
// the piece follows the mode.
class Ink
{
public:
    Ink(ColorRole role, double alpha = 1.0) : m_role(role), m_alpha(alpha) {}
    Ink(Hue hue, double alpha = 1.0) : m_hue(hue), m_alpha(alpha) {}

    QColor color() const;
    bool operator==(const Ink &other) const = default;

private:
    std::optional<ColorRole> m_role;
    std::optional<Hue> m_hue;
    double m_alpha = 1.0;
};

// A glyph or a short text in an ink: alone, on a rounded wash of it, or in
// white on a fill of it (the tiles, badges and chips of the console). It
// paints itself: no style sheet, whatever the number of them. Given a
// picture, it shows the picture instead.
class Chip : public QLabel
{
    Q_OBJECT
public:
    enum class Look { Text, Washed, Filled };

    explicit Chip(const QString &text, Ink ink, Look look = Look::Washed, QWidget *parent = nullptr);

    void setInk(Ink ink);
    void setLook(Look look);
    // Corners; below 0, a pill.
    void setRadius(int radius);
    // The opacity of the wash (0.12 unless set). The wash is laid over
    // whatever is behind.
    void setWash(double alpha);
    // What lies behind the chip (the surface of a card unless set), for the
    // text to read on it.
    void setBehind(ColorRole behind);
    // Padding around the text.
    void setPadding(int horizontal, int vertical);
    // A ring `width` pixels wide in the ink around the chip (none unless set).
    void setRing(double width);

    // The colours it paints with now.
    QColor textColor() const;
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ink m_ink;
    Look m_look;
    int m_radius = 8;
    double m_wash = 0.12;
    ColorRole m_behind = ColorRole::Surface;
    double m_ring = 0;
};

// A card painted by hand in an accent: the surface (or a wash of the accent
// over it), a border and a stripe down its left side in the accent. An agenda
// record in its colour, a broadcast by its status.
class AccentCard : public TapFrame
{
    Q_OBJECT
public:
    explicit AccentCard(Ink accent, QWidget *parent = nullptr, std::function<void()> onTap = {});

    void setAccent(Ink accent);
    // A border `width` pixels wide in the accent; 0: the look's border, one
    // pixel; below 0: none.
    void setBorder(double width);
    void setStripe(int width);
    // The opacity of the accent washed over the surface (none unless set).
    void setWash(double alpha);
    // The accent itself as the fill, darkened as far as white text on it
    // needs (a header in a colour of its own).
    void setSolid(bool solid);
    // The brand's gradient as the fill (white text on it).
    void setBrand(bool brand);
    void setRadius(int radius);
    // Which corners are rounded (a card's head or foot): a mask of Corner.
    enum Corner { TopLeft = 1, TopRight = 2, BottomLeft = 4, BottomRight = 8, AllCorners = 15 };
    void setRoundedCorners(int corners);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ink m_accent;
    double m_border = 1;
    int m_stripe = 0;
    double m_wash = 0;
    int m_radius = 12;
    int m_corners = AllCorners;
    bool m_solid = false;
    bool m_brand = false;
};

// A chip to pick, painted by hand: picked, a wash of its ink with a ring
// and bold text in it; else a quiet panel with a thin border.
class ChoiceChip : public QPushButton
{
    Q_OBJECT
public:
    explicit ChoiceChip(const QString &text, Ink ink, QWidget *parent = nullptr);

    void setChosen(bool chosen);
    bool isChosen() const { return m_chosen; }
    void setInk(Ink ink);
    // An unpicked chip's text in the ink too (else the secondary text).
    void setIdleInk(bool idleInk);
    // Corners; below 0 (the default), a pill.
    void setRadius(int radius);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ink m_ink;
    bool m_chosen = false;
    bool m_idleInk = false;
    int m_radius = -1;
};

// A small square or round button painted by hand: a fill of its ink, the
// glyph on it in white (or the text on the brand colour), whatever its
// size (a style sheet's padding would crowd a glyph out of a small one).
class GlyphButton : public QPushButton
{
    Q_OBJECT
public:
    explicit GlyphButton(const QString &glyph, Ink ink = ColorRole::Primary, QWidget *parent = nullptr);

    // Corners; below 0, round.
    void setRadius(int radius);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ink m_ink;
    int m_radius = 8;
};

// `over` laid at `alpha` on `under`, as painted.
QColor blend(const QColor &under, const QColor &over, double alpha);
// `fill` darkened (or lightened) as far as white text on it needs: a fill
// of a thing's colour carries white text in both modes.
QColor underWhite(const QColor &fill);

} // namespace ConsoleWidgets
