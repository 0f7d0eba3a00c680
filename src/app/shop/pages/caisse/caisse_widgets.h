#pragma once

#include "common/app_theme.h"
#include "ui/style.h"
#include "ui/tap_frame.h"

#include <QColor>
#include <QLabel>
#include <QMargins>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <optional>

class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QTabBar;
class QVBoxLayout;
class QWidget;

// Small pieces the payment and deposit screens share.
namespace CaisseWidgets {

// A colour these pieces paint by hand: a role of the look, read at paint
// time so that it follows the mode, or the fixed colour of a thing (a
// payment operator); either at an opacity.
struct Paint {
    Paint() = default;
    Paint(ColorRole role, double alpha = 1.0) : role(role), alpha(alpha) {}
    Paint(const QColor &fixed, double alpha = 1.0) : fixed(fixed), alpha(alpha) {}

    bool isSet() const { return role.has_value() || fixed.isValid(); }
    QColor color() const;

    std::optional<ColorRole> role;
    QColor fixed;
    double alpha = 1.0;
};

// A frame painted by hand: its fill, its border and its corners. For a
// panel whose border or fill tells something (an open session, a payment
// operator); a plain card takes a surface of the look instead. Given an
// action, a tap on it runs it.
class Panel : public TapFrame
{
public:
    explicit Panel(QWidget *parent = nullptr);

    void setFill(const Paint &fill) { m_fill = fill, m_to = Paint(); update(); }
    // Left to right, for the amount pills.
    void setGradient(const Paint &from, const Paint &to) { m_fill = from, m_to = to; update(); }
    void setBorder(const Paint &border, int width = 1) { m_border = border, m_borderWidth = width; update(); }
    // `topOnly`: the band at the top of a card.
    void setRadius(int radius, bool topOnly = false) { m_radius = radius, m_topOnly = topOnly; update(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Paint m_fill;
    Paint m_to;
    Paint m_border;
    int m_borderWidth = 1;
    int m_radius = 12;
    bool m_topOnly = false;
};

// A glyph centred in a disc (an icon of a card, of an empty list).
class Disc : public QLabel
{
public:
    Disc(const QString &glyph, const Paint &fill, const Paint &ink, int diameter, int glyphPixels,
         QWidget *parent = nullptr);

    void setPaints(const Paint &fill, const Paint &ink) { m_fill = fill, m_ink = ink; update(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Paint m_fill;
    Paint m_ink;
};

// A text in the colour of a thing (a kind of deposit), painted by hand so
// that a list drawn again on each change sets no style of its own.
class InkLabel : public QLabel
{
public:
    InkLabel(const QString &text, const Paint &ink, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Paint m_ink;
};

// A text in white on a fill of its own with rounded corners (an amount
// pill, a state badge): the fill is a fixed colour, so white reads on it in
// both modes.
class Pill : public QLabel
{
public:
    Pill(const QString &text, const QColor &from, const QColor &to, int radius, const QMargins &padding,
         QWidget *parent = nullptr);

    void setColors(const QColor &from, const QColor &to) { m_from = from, m_to = to; update(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_from;
    QColor m_to;
    int m_radius;
};

// A button painted by hand: a fill, an ink, a border of its own; an icon
// stands above the text. For a button whose colour is a thing's (a payment
// operator) or that keeps white on a fixed green in both modes.
class PaintedButton : public QPushButton
{
public:
    explicit PaintedButton(const QString &text, QWidget *parent = nullptr);

    void setPaints(const Paint &fill, const Paint &ink, const Paint &border = Paint(), int borderWidth = 1,
                   int radius = 10);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Paint m_fill;
    Paint m_ink;
    Paint m_border;
    int m_borderWidth = 1;
    int m_radius = 10;
};

// A label of the look with no frame or background of its own: its tone,
// a size in pixels (0: the default) and a weight.
QLabel *text(const QString &text, Style::Tone tone, QWidget *parent, int pixelSize = 0,
             Style::Weight weight = Style::Weight::Normal, const QString &name = QString());
// Empties the layout of `holder`; its widgets disappear at once and are
// deleted on the next turn.
void clear(QWidget *holder);
// A frameless scroll area added to `into` (stretching); gives the layout of
// the scrolled body.
QVBoxLayout *scrollBody(QWidget *owner, QBoxLayout *into, const QMargins &margins, int spacing);
// The bar of a full page on the card surface: a back arrow that pops the
// page, the title, and a row where the page adds its actions (returned).
QHBoxLayout *appBar(QWidget *page, QBoxLayout *into, const QString &title, const QString &titleName, Style::Tone tone);

// The title bar of the session screens: the brand gradient, a back arrow
// that pops the page and the title in white.
void gradientAppBar(QWidget *page, QBoxLayout *into, const QString &title, const QString &titleName);
// A scroll area added to `into` whose column is at most 800 pixels wide and
// centred while the window is desktop-wide; gives the column's layout.
QVBoxLayout *centredScrollBody(QWidget *owner, QBoxLayout *into, int spacing);
// `content` added to `into` (stretching) on the page background, at most
// 800 pixels wide and centred while the window is desktop-wide.
void centredColumn(QWidget *owner, QBoxLayout *into, QWidget *content);
// A card of the look (surface, border, corners).
QFrame *card(QWidget *parent, const QString &name);

// A big glyph over centred texts, the first bold ("caisseEmpty",
// "caisseEmptyText", "caisseEmptyHint").
QWidget *emptyState(QWidget *parent, const QString &icon, const QStringList &texts);

// The tab bar under an app bar, on the card surface; the selected tab is
// underlined in the accent colour.
QTabBar *tabBar(QWidget *parent, const QString &name, const QStringList &labels);

} // namespace CaisseWidgets
