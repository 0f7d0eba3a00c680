#include "shop/pages/notifications/notifications_page.h"

#include "models/boxes.h"
#include "ui/navigator.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

NotificationsPage::NotificationsPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("notificationsPage"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 30, 40, 30);
    auto *header = new QHBoxLayout;
    auto *back = new QPushButton(QStringLiteral("← Retour"), this);
    back->setObjectName(QStringLiteral("notificationsBackButton"));
    connect(back, &QPushButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->pop();
    });
    auto *title = new QLabel(QStringLiteral("Notifications"), this);
    QFont font = title->font();
    font.setPointSize(font.pointSize() + 6);
    font.setBold(true);
    title->setFont(font);
    header->addWidget(back);
    header->addSpacing(12);
    header->addWidget(title);
    header->addStretch();
    layout->addLayout(header);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("notificationsList"));
    layout->addWidget(m_list, 1);
    reload();
    if (auto box = Boxes::getNotifications(); box.ok() && box.value().box())
        connect(box.value().box(), &Box::changed, this, &NotificationsPage::reload);
}

void NotificationsPage::reload()
{
    m_list->clear();
    auto box = Boxes::getNotifications();
    if (!box.ok())
        return;
    const auto all = box.value().values();
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (!*it)
            continue;
        m_list->addItem((*it)->title.value_or(QString()) + QStringLiteral("\n") + (*it)->message.value_or(QString()));
    }
    if (m_list->count() == 0)
        m_list->addItem(QStringLiteral("Aucune notification"));
}
