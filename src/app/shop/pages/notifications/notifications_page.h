#pragma once

#include <QWidget>
#include <memory>

class AllNotification;
class NotificationsPageState;

// The user's notification centre over the box "notifications": filters,
// day groups, read marks, deletes, order taps and a local test.
class NotificationsPage : public QWidget
{
    Q_OBJECT
public:
    explicit NotificationsPage(QWidget *parent = nullptr);
    ~NotificationsPage() override;

    // "all", "unread" or "read".
    QString filter() const;
    // Cards made now (those in view).
    int builtCardCount() const;
    // How many records the list shows under the current filter.
    int shownCount() const;

private:
    void build();
    void rebuild();
    void scheduleRebuild();
    QWidget *makeItem(int index, QWidget *parent);
    QWidget *notificationCard(const std::shared_ptr<AllNotification> &record, QWidget *parent);
    void setFilter(const QString &filter);
    void markAllAsRead();
    void showDeleteAllDialog();
    void testNotification();

    std::unique_ptr<NotificationsPageState> m_state;
};
