#pragma once

#include <QWidget>

class QListWidget;

// The user's notification centre over the box "notifications", newest
// first.
class NotificationsPage : public QWidget
{
    Q_OBJECT
public:
    explicit NotificationsPage(QWidget *parent = nullptr);

private:
    void reload();
    QListWidget *m_list;
};
