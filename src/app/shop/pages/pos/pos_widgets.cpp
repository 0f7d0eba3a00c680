#include "shop/pages/pos/pos_widgets.h"

#include "common/app_theme.h"
#include "common/platform_adaptive.h"
#include "ui/navigator.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

namespace PosWidgets {

QPushButton *gradientBar(QWidget *page, QBoxLayout *into, const QString &title)
{
    const QList<QColor> colours = AppTheme::primaryColors();
    auto *bar = new QFrame(page);
    bar->setObjectName(QStringLiteral("posAppBar"));
    bar->setFixedHeight(56);
    bar->setStyleSheet(QStringLiteral("#posAppBar { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); }"
                                      "QPushButton { color: white; background: transparent; border: none; font-size: 20px; }")
                           .arg(colours.value(0).name(), colours.value(1, colours.value(0)).name()));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    auto *back = new QPushButton(QStringLiteral("←"), bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setToolTip(QStringLiteral("Retour"));
    back->setCursor(Qt::PointingHandCursor);
    QObject::connect(back, &QPushButton::clicked, page, [page] {
        if (Navigator *nav = Navigator::of(page))
            nav->pop();
    });
    auto *label = new QLabel(title, bar);
    label->setObjectName(QStringLiteral("posTitle"));
    label->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 18px;"));
    if (PlatformAdaptive::isMobile(page))
        label->setAlignment(Qt::AlignCenter);
    auto *add = new QPushButton(QStringLiteral("⊕"), bar);
    add->setObjectName(QStringLiteral("addPointDeVenteButton"));
    add->setToolTip(QStringLiteral("Ajouter un point de vente"));
    add->setCursor(Qt::PointingHandCursor);
    row->addWidget(back);
    row->addWidget(label, 1);
    row->addWidget(add);
    into->addWidget(bar);
    return add;
}

QVBoxLayout *scrollColumn(QWidget *page, QBoxLayout *into, int maxWidth)
{
    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("posScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *outer = new QWidget(scroll);
    outer->setObjectName(QStringLiteral("posScrollBody"));
    outer->setStyleSheet(QStringLiteral("#posScrollBody { background: white; }"));
    auto *centre = new QHBoxLayout(outer);
    centre->setContentsMargins(16, 16, 16, 16);
    auto *column = new QWidget(outer);
    column->setMaximumWidth(maxWidth);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    centre->addWidget(column, 1);
    scroll->setWidget(outer);
    into->addWidget(scroll, 1);
    return layout;
}

QFrame *card(QWidget *parent, const QString &name)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid #E0E0E0; border-radius: 14px; }").arg(name));
    return frame;
}

QWidget *emptyCard(QWidget *parent)
{
    QFrame *frame = card(parent, QStringLiteral("posEmptyCard"));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(24, 32, 24, 32);
    layout->setSpacing(8);
    auto *icon = new QLabel(QStringLiteral("⌂"), frame);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("font-size: 42px; color: %1;").arg(AppTheme::primaryColor().name()));
    auto *title = new QLabel(QStringLiteral("Aucun point de vente"), frame);
    title->setObjectName(QStringLiteral("posEmptyTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px;"));
    auto *text = new QLabel(QStringLiteral("Créez un point de vente (Boutique, Magasin, Showroom) pour gérer vos ventes."), frame);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: #616161;"));
    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(text);
    return frame;
}

} // namespace PosWidgets
