#pragma once

#include "ui/app_theme.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QLabel>
#include <QPushButton>
#include <QString>

// Small pieces the console's screens share.
namespace ConsoleWidgets {

// The pixels of a text size the screens give in points (96 dots per inch).
constexpr int points(int pt)
{
    return (pt * 4 + 1) / 3;
}

// A label in `pointSize` points, bold or not, in `tone`.
QLabel *label(const QString &text, int pointSize, bool bold, Style::Tone tone = Style::Tone::Text);

// A chip to pick, painted by hand: picked, a wash of its ink with a ring
// and bold text in it; else a quiet panel with a thin border.
class ChoiceChip : public QPushButton
{
    Q_OBJECT
public:
    explicit ChoiceChip(const QString &text, const Tint &ink, QWidget *parent = nullptr);

    void setChosen(bool chosen);
    bool isChosen() const { return m_chosen; }
    void setInk(const Tint &ink);
    // An unpicked chip's text in the ink too (else the secondary text).
    void setIdleInk(bool idleInk);
    // Corners; below 0 (the default), a pill.
    void setRadius(int radius);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Tint m_ink;
    bool m_chosen = false;
    bool m_idleInk = false;
    int m_radius = -1;
};

// A small square or round button painted by hand: a fill of its ink, the
// glyph on it in white, whatever its size (a style sheet's padding would
// crowd a glyph out of a small one).
class GlyphButton : public QPushButton
{
    Q_OBJECT
public:
    explicit GlyphButton(const QString &glyph, const Tint &ink = ColorRole::Primary, QWidget *parent = nullptr);

    // Corners; below 0, round.
    void setRadius(int radius);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Tint m_ink;
    int m_radius = 8;
};

} // namespace ConsoleWidgets
