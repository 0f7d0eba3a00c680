/*
 * Makes the framed, tinted and gradient pieces the product tabs are put together from, with their
 * look set through Style. No state is kept between calls. Each function returns a bare pointer, so
 * the widget belongs to the parent passed in or to the layout or scroll area the caller then puts
 * it in.
 */
#include "product/detail/product_detail_widgets.h"

#include "ui/painted.h"
#include "ui/tint.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ProductDetailUi {

QFrame *card(const QString &objectName, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(objectName);
    Style::setSurface(frame, Style::Surface::Card);
    return frame;
}

QWidget *scrollPage(const QString &objectName, QWidget *content, int left, int top, int right, int bottom)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(objectName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget;
    page->setObjectName(objectName + QStringLiteral("Page"));
    Style::setSurface(page, Style::Surface::Page);
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(left, top, right, bottom);
    // The stretch of 100 against 1 on each side gives the content nearly the whole row. Once it
    // reaches 600 pixels, the two side stretches share the rest and keep it centred.
    content->setMaximumWidth(600);
    row->addStretch(1);
    row->addWidget(content, 100, Qt::AlignTop);
    row->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

QPushButton *gradientButton(const QString &objectName, const QString &text, int height, QWidget *parent)
{
    auto *button = Style::button(text, Style::Button::Brand, parent);
    button->setObjectName(objectName);
    button->setFixedHeight(height);
    Style::setFont(button, 15, Style::Weight::Bold);
    return button;
}

TintBadge *iconBadge(const QString &glyph, ColorRole colour, int size, QWidget *parent)
{
    auto *l = new TintBadge(glyph, colour, TintBadge::Ground::Pale, parent);
    l->setFixedSize(size, size);
    l->setPaleAlpha(0.12);
    // Radius and glyph follow the badge size: 32 gives a radius of 8 and a font size of 17, since
    // 17.6 is cut to a whole number.
    l->setRadius(size / 4);
    Style::setFont(l, int(size * 0.55));
    return l;
}

QLabel *brandBadge(const QString &glyph, int size, int pixelSize, int radius, QWidget *parent)
{
    auto *l = new QLabel(glyph, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setFixedSize(size, size);
    Style::setBrandGradient(l, radius);
    Style::setFont(l, pixelSize);
    return l;
}

} // namespace ProductDetailUi
