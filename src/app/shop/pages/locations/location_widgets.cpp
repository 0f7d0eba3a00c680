/*
 * Builds the labels, buttons, cards, badges and app bar that the location screens are put together
 * from, plus a text form for real numbers. Each factory creates its widget under the parent it is
 * given, so Qt deletes it with that parent; placing it and, except for the back button, reacting
 * to clicks are left to the caller. Where a colour comes from AppTheme it is read inside a
 * painting callback, not stored when the widget is made. No state is kept between calls.
 */
#include "shop/pages/locations/location_widgets.h"

#include "shop/pages/locations/location_kinds.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"
#include "ui/style.h"
#include "ui/tint.h"
#include "vente/checkout/checkout_ui.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace LocationWidgets {

QLabel *text(const QString &text, const TextLook &look, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    Style::setTone(label, look.tone);
    Style::setFont(label, look.pixels, look.weight);
    return label;
}

QLabel *colouredText(const QString &text, const QColor &colour, QWidget *parent, int pixels, Style::Weight weight)
{
    auto *label = new QLabel(text, parent);
    // The 0 asks for no background, where badge() passes 0.14 for its pale one; only the text
    // takes the colour.
    Style::setTint(label, colour, 0);
    Style::setFont(label, pixels, weight);
    return label;
}

AppBar appBar(QWidget *page, const QString &glyph, const QString &title, int titlePoints)
{
    AppBar out;
    auto *bar = new TintFrame(page);
    bar->setRadius(0);
    bar->setBrandFill();
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setFixedHeight(60);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 6, 12, 6);
    row->setSpacing(10);
    auto *back = appBarAction(QStringLiteral("←"), QStringLiteral("Retour"), QStringLiteral("backButton"), bar);
    // The navigator is looked up at the click because a page such as LocationsPage builds its bar
    // in its constructor, before it can be pushed. With none found the click does nothing.
    QObject::connect(back, &QPushButton::clicked, page, [page] {
        if (Navigator *nav = Navigator::enclosing(page))
            nav->pop();
    });
    row->addWidget(back);
    auto *icon = new QLabel(glyph, bar);
    icon->setAlignment(Qt::AlignCenter);
    icon->setFixedSize(36, 36);
    Style::setVeil(icon, 0.2, 9);
    Style::setFont(icon, 18);
    row->addWidget(icon);
    auto *label = new QLabel(title, bar);
    label->setObjectName(QStringLiteral("appBarTitle"));
    Style::setTone(label, Style::Tone::OnPrimary);
    // Points become pixels at 96 per inch: 16 × 4 / 3 = 21.33, rounded to 21.
    Style::setFont(label, qRound(titlePoints * 4.0 / 3.0), Style::Weight::Bold);
    label->setMinimumWidth(40);
    // Ignored lets a long title shrink below its text's width, down to the 40 pixels above,
    // instead of forcing the bar wider; the stretch of 1 keeps later actions at the right edge.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(label, 1);
    out.bar = bar;
    out.layout = row;
    out.title = label;
    out.icon = icon;
    return out;
}

QPushButton *appBarAction(const QString &glyph, const QString &tooltip, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(glyph, parent);
    button->setObjectName(objectName);
    button->setToolTip(tooltip);
    button->setFixedSize(38, 38);
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    // 19 is half of the 38-pixel side, which makes the square a circle; change both together.
    Style::setVeil(button, 0.12, 19);
    Style::setFont(button, 18);
    return button;
}

QFrame *card(const QString &objectName, QWidget *parent, const QColor &border)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(objectName);
    // The default argument is an invalid colour, which selects the ordinary card surface.
    if (!border.isValid()) {
        Style::setSurface(frame, Style::Surface::Card);
        return frame;
    }
    // The border is captured by value because the callback outlives this call and the reference
    // may be to a temporary.
    Style::setPainted(frame, [border] {
        Style::Painted look;
        look.fill = AppTheme::color(ColorRole::Surface);
        look.edge = border;
        look.radius = 14;
        return look;
    });
    return frame;
}

QLabel *cardTitle(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    Style::setTone(label, Style::Tone::Text);
    Style::setFont(label, 16, Style::Weight::Bold);
    return label;
}

QPushButton *primaryButton(const QString &text, const QString &objectName, QWidget *parent, const QBrush &background)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(46);
    button->setCursor(Qt::PointingHandCursor);
    Style::setFont(button, 15, Style::Weight::Bold);
    // A default QBrush has the style NoBrush, so leaving out the argument selects the brand look.
    if (background.style() == Qt::NoBrush) {
        Style::setButton(button, Style::Button::Brand);
        return button;
    }
    button->setFlat(true);
    // The enabled state is read inside the callback, so a disabled button is drawn in the border
    // colour with hint text instead of its own background.
    Style::setPainted(button, [button, background] {
        Style::Painted look;
        const bool on = button->isEnabled();
        look.fill = on ? background : QBrush(AppTheme::color(ColorRole::Border));
        look.radius = 12;
        look.ink = AppTheme::color(on ? ColorRole::OnPrimary : ColorRole::HintText);
        return look;
    });
    return button;
}

QPushButton *outlinedButton(const QString &text, const QString &objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(46);
    button->setCursor(Qt::PointingHandCursor);
    Style::setButton(button, Style::Button::Subtle);
    Style::setFont(button, 15);
    return button;
}

QLabel *badge(const QString &text, const QColor &colour, QWidget *parent, bool filled)
{
    auto *label = new QLabel(text, parent);
    label->setContentsMargins(8, 2, 8, 2);
    Style::setFont(label, 12, Style::Weight::Bold);
    if (!filled) {
        Style::setTint(label, colour, 0.14, 8);
        return label;
    }
    Style::setPainted(label, [colour] {
        Style::Painted look;
        look.fill = colour;
        look.radius = 8;
        look.ink = AppTheme::color(ColorRole::OnPrimary);
        return look;
    });
    // A row that runs short of room must not squeeze the figure under its own text.
    label->setAlignment(Qt::AlignCenter);
    // Measured after the font is set, since the width depends on it: a text 30 pixels wide gives
    // 30 + 16 (the two side margins of 8) + 4 spare = 50. A later setText would not update this
    // minimum.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(text) + 16 + 4);
    label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    return label;
}

QString realText(double value)
{
    // Infinity and NaN return early, or they would end up as "inf.0" and "nan.0".
    if (!std::isfinite(value))
        return QString::number(value);
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 gives "0.3". 12 gives "12" and gets
    // ".0" below, while 1e20 gives "1e+20" and stays as it is.
    QString text = QString::number(value, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace LocationWidgets
