#include "shop/pages/caisse/caisse_widgets.h"

#include "ui/navigator.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWidget>

namespace CaisseWidgets {

QLabel *text(const QString &text, const QString &css, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("QLabel { background: transparent; border: none; %1 }").arg(css));
    return label;
}

void clear(QWidget *holder)
{
    QLayout *layout = holder->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Out of the tree at once, so that nothing finds it any more.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

QVBoxLayout *scrollBody(QWidget *owner, QBoxLayout *into, const QMargins &margins, int spacing)
{
    auto *scroll = new QScrollArea(owner);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(scroll);
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(margins);
    v->setSpacing(spacing);
    scroll->setWidget(body);
    into->addWidget(scroll, 1);
    return v;
}

QHBoxLayout *appBar(QWidget *page, QBoxLayout *into, const QString &title, const QString &titleName, const QColor &colour)
{
    auto *bar = new QFrame(page);
    bar->setObjectName(QStringLiteral("caisseAppBar"));
    bar->setStyleSheet(QStringLiteral("QFrame#caisseAppBar { background: white; border-bottom: 1px solid #EEEEEE; }"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 8, 12, 8);
    auto *back = new QPushButton(QStringLiteral("←"), bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setFlat(true);
    back->setStyleSheet(QStringLiteral("font-size: 16pt; border: none; color: %1;").arg(colour.name()));
    QObject::connect(back, &QPushButton::clicked, page, [page] {
        if (Navigator *nav = Navigator::enclosing(page))
            nav->pop();
    });
    row->addWidget(back);
    auto *heading = text(title, QStringLiteral("color: %1; font-weight: bold; font-size: 15pt;").arg(colour.name()), bar);
    heading->setObjectName(titleName);
    row->addWidget(heading, 1);
    into->addWidget(bar);
    return row;
}

QTabBar *tabBar(QWidget *parent, const QString &name, const QStringList &labels, const QColor &colour)
{
    auto *tabs = new QTabBar(parent);
    tabs->setObjectName(name);
    for (const QString &label : labels)
        tabs->addTab(label);
    tabs->setExpanding(true);
    tabs->setDrawBase(false);
    tabs->setStyleSheet(QStringLiteral("QTabBar { background: white; } QTabBar::tab { padding: 8px 18px; color: #757575; "
                                       "border: none; border-bottom: 3px solid transparent; } QTabBar::tab:selected { "
                                       "color: %1; font-weight: bold; border-bottom-color: %1; }")
                            .arg(colour.name()));
    return tabs;
}

} // namespace CaisseWidgets
