/*
 * Builds plain Qt widget trees and hands the caller the one piece it still has to fill or connect.
 * The bar and the scrolling column append themselves to the layout passed as `into`, so the order
 * of the calls is the order on the screen. The two cards come back unplaced, and the caller has to
 * add them to a layout. No state is kept between calls: the widgets belong to their Qt parents.
 */
#include "shop/pages/pos/pos_widgets.h"

#include "ui/navigator.h"
#include "ui/platform_adaptive.h"
#include "ui/style.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

namespace PosWidgets {

// The back arrow is wired here, but the add button comes back unconnected, so the caller must
// connect its `clicked` signal.
QPushButton *gradientBar(QWidget *page, QBoxLayout *into, const QString &title)
{
    auto *bar = new QFrame(page);
    bar->setObjectName(QStringLiteral("posAppBar"));
    bar->setFixedHeight(56);
    Style::setSurface(bar, Style::Surface::Brand);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    auto *back = new QPushButton(QStringLiteral("←"), bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setToolTip(QStringLiteral("Retour"));
    back->setCursor(Qt::PointingHandCursor);
    Style::setButton(back, Style::Button::OnBrand);
    Style::setFont(back, 20);
    // The navigator is looked up at the click, so the page need not sit in one yet when the bar is
    // built. With `page` as context the connection ends with the page.
    QObject::connect(back, &QPushButton::clicked, page, [page] {
        if (Navigator *nav = Navigator::of(page))
            nav->pop();
    });
    auto *label = Style::label(title, Style::Tone::OnPrimary, 18, Style::Weight::Bold, bar);
    label->setObjectName(QStringLiteral("posTitle"));
    if (PlatformAdaptive::isMobile(page))
        label->setAlignment(Qt::AlignCenter);
    auto *add = new QPushButton(QStringLiteral("⊕"), bar);
    add->setObjectName(QStringLiteral("addPointDeVenteButton"));
    add->setToolTip(QStringLiteral("Ajouter un point de vente"));
    add->setCursor(Qt::PointingHandCursor);
    Style::setButton(add, Style::Button::OnBrand);
    Style::setFont(add, 20);
    row->addWidget(back);
    row->addWidget(label, 1);
    row->addWidget(add);
    into->addWidget(bar);
    return add;
}

// Rows go into the returned layout, not into `into`. With 16 pixel margins, a body 400 wide leaves
// 368 for the column; one 1000 wide with `maxWidth` 600 leaves it 600.
QVBoxLayout *scrollColumn(QWidget *page, QBoxLayout *into, int maxWidth)
{
    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("posScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the width of the viewport; without this it would keep its own size, and the
    // horizontal bar is switched off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *outer = new QWidget(scroll);
    outer->setObjectName(QStringLiteral("posScrollBody"));
    Style::setSurface(outer, Style::Surface::Page);
    auto *centre = new QHBoxLayout(outer);
    centre->setContentsMargins(16, 16, 16, 16);
    auto *column = new QWidget(outer);
    column->setMaximumWidth(maxWidth);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The box layout centres a widget whose maximum width is smaller than its cell.
    centre->addWidget(column, 1);
    scroll->setWidget(outer);
    into->addWidget(scroll, 1);
    return layout;
}

// The frame has no layout of its own; the caller installs one.
QFrame *card(QWidget *parent, const QString &name)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    Style::setSurface(frame, Style::Surface::Card);
    return frame;
}

QWidget *emptyCard(QWidget *parent)
{
    QFrame *frame = card(parent, QStringLiteral("posEmptyCard"));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(24, 32, 24, 32);
    layout->setSpacing(8);
    auto *icon = Style::label(QStringLiteral("⌂"), Style::Tone::Accent, 42, Style::Weight::Normal, frame);
    icon->setAlignment(Qt::AlignCenter);
    auto *title = Style::label(QStringLiteral("Aucun point de vente"), Style::Tone::Text, 16, Style::Weight::Bold, frame);
    title->setObjectName(QStringLiteral("posEmptyTitle"));
    title->setAlignment(Qt::AlignCenter);
    auto *text = Style::label(QStringLiteral("Créez un point de vente (Boutique, Magasin, Showroom) pour gérer vos ventes."),
                              Style::Tone::Secondary, 14, Style::Weight::Normal, frame);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(text);
    return frame;
}

} // namespace PosWidgets
