#pragma once

#include "ui/app_theme.h"
#include "ui/style.h"
#include "ui/tint.h"

#include <QColor>
#include <QLabel>
#include <QMargins>
#include <QPushButton>
#include <QString>
#include <QStringList>

class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QTabBar;
class QVBoxLayout;
class QWidget;

// Small pieces the payment and deposit screens share.
namespace CaisseWidgets {

// A glyph centred in a disc `diameter` pixels wide, in `ink` on a ground
// of `ground` at `groundAlpha`; `glyphPixels` 0: the default size.
TintBadge *disc(const QString &glyph, const Tint &ink, const Tint &ground, double groundAlpha, int diameter,
                int glyphPixels, QWidget *parent);
// A text in white on a fixed fill, left to right from `from` to `to`
// (invalid: `from` alone), with rounded corners: an amount pill.
TintBadge *pill(const QString &text, const QColor &from, const QColor &to, int radius, const QMargins &padding,
                QWidget *parent);

// A button painted by hand: a fill, an ink, a border of its own; an icon
// stands above the text. For a button whose colour is a thing's (a payment
// operator) or that keeps white on a fixed green in both modes.
class PaintedButton : public QPushButton
{
public:
    explicit PaintedButton(const QString &text, QWidget *parent = nullptr);

    // `fillAlpha`: the fill's opacity over what lies behind.
    void setPaints(const Tint &fill, const Tint &ink, const Tint &border = Tint(), int borderWidth = 1,
                   int radius = 10, double fillAlpha = 1.0);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Tint m_fill;
    Tint m_ink;
    Tint m_border;
    int m_borderWidth = 1;
    int m_radius = 10;
    double m_fillAlpha = 1.0;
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
