#include "crm/convention/convention_widgets.h"

#include "common/app_theme.h"
#include "ui/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

QWidget *conventionPageBar(QWidget *page, const QString &name, const QString &title, QHBoxLayout **actions,
                           QLabel **titleLabel)
{
    auto *bar = new QWidget(page);
    bar->setObjectName(name);
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("#%1 { background: %2; } QLabel { color: white; font-size: 18px; font-weight: bold; }"
                                      " QPushButton { color: white; background: transparent; border: none; font-size: 20px; padding: 4px 10px; }")
                           .arg(name, AppTheme::primaryColor().name()));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 8, 8, 8);
    auto *back = new QPushButton(QStringLiteral("←"), bar);
    back->setObjectName(QStringLiteral("backButton"));
    QObject::connect(back, &QPushButton::clicked, page, [page] {
        if (Navigator *nav = Navigator::of(page))
            nav->pop();
    });
    layout->addWidget(back);
    auto *label = new QLabel(title, bar);
    label->setObjectName(name + QStringLiteral("Title"));
    layout->addWidget(label, 1);
    if (actions)
        *actions = layout;
    if (titleLabel)
        *titleLabel = label;
    return bar;
}

QWidget *conventionTabPage(QWidget *content, int margin, int maxWidth)
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("tabPage"));
    page->setStyleSheet(QStringLiteral("#tabPage { background: #FAFAFA; }"));
    auto *outer = new QHBoxLayout(page);
    outer->setContentsMargins(margin, margin, margin, margin);
    content->setParent(page);
    if (maxWidth > 0)
        content->setMaximumWidth(maxWidth);
    auto *column = new QVBoxLayout;
    column->addWidget(content);
    column->addStretch(1);
    outer->addLayout(column, 1);
    scroll->setWidget(page);
    return scroll;
}

void conventionTabHolders(QTabWidget *tabs, std::initializer_list<QString> titles)
{
    for (const QString &title : titles) {
        auto *holder = new QWidget;
        holder->setObjectName(QStringLiteral("tabHolder"));
        auto *layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        tabs->addTab(holder, title);
    }
}
