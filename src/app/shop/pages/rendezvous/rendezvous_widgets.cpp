/*
 * Builds the labels, round buttons and brand top bar that the appointment pages put together, with
 * all colours and fonts set through Style. Each widget gets the parent passed in, so Qt frees it
 * with that parent.
 */
#include "shop/pages/rendezvous/rendezvous_widgets.h"

#include "ui/app_theme.h"
#include "ui/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace RendezVousWidgets {

QLabel *label(const QString &text, Style::Tone tone, int pixelSize, Style::Weight weight, QWidget *parent, const QString &name,
              bool wrap)
{
    auto *l = new QLabel(text, parent);
    Style::setTone(l, tone);
    Style::setFont(l, pixelSize, weight);
    l->setWordWrap(wrap);
    // Without a name the label keeps Qt's empty object name.
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

QPushButton *barButton(const QString &text, QWidget *bar, const QString &name)
{
    auto *button = new QPushButton(text, bar);
    button->setObjectName(name);
    // The side of 36 is twice the 18 given to setColors(), which rounds the square into a circle.
    button->setFixedSize(36, 36);
    button->setCursor(Qt::PointingHandCursor);
    Style::setFont(button, 18);
    QColor veil = AppTheme::color(ColorRole::OnPrimary);
    veil.setAlpha(40);
    // White on the brand in both modes: fixed colours.
    Style::setColors(button, AppTheme::color(ColorRole::OnPrimary), veil, 18);
    return button;
}

QHBoxLayout *topBar(QWidget *page, QVBoxLayout *pageLayout, const QString &barName, const QString &title, const QString &backName,
                    const QString &titleName)
{
    auto *bar = new QFrame(page);
    bar->setObjectName(barName);
    Style::setSurface(bar, Style::Surface::Brand);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 10, 12, 10);
    QPushButton *back = barButton(QStringLiteral("←"), bar, backName);
    // The navigator is looked up at the click; a page outside any navigator ignores it.
    QObject::connect(back, &QPushButton::clicked, page, [page] {
        if (Navigator *nav = Navigator::enclosing(page))
            nav->pop();
    });
    row->addWidget(back);
    // Stretch 1 gives the title the spare width and pushes the caller's actions to the right edge.
    row->addWidget(label(title, Style::Tone::OnPrimary, 18, Style::Weight::Bold, bar, titleName), 1);
    pageLayout->addWidget(bar);
    return row;
}

} // namespace RendezVousWidgets
