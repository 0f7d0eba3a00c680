#pragma once

#include <QWidget>
#include <memory>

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
    // Cards built so far (the list grows as it scrolls).
    int builtCardCount() const;
    // How many records the list shows under the current filter.
    int shownCount() const;

private:
    void build();
    void rebuild();
    void scheduleRebuild();
    void appendCards(int upTo);
    void setFilter(const QString &filter);
    void markAllAsRead();
    void showDeleteAllDialog();
    void testNotification();

    std::unique_ptr<NotificationsPageState> m_state;
};
