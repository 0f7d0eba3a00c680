#pragma once

#include <QFrame>
#include <QString>
#include <functional>

class QLabel;
class QTimer;

// The in-application banner that shows a notification when the desktop
// has no notification server: across the top of the main window for a few
// seconds; a click on it counts as a tap.
class NotificationBanner : public QFrame
{
    Q_OBJECT
public:
    static constexpr int shownMs = 5000;

    // Over the window of the application's navigator; false when there is
    // no window to show it in.
    static bool showMessage(const QString &title, const QString &body, std::function<void()> onTap);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit NotificationBanner(QWidget *window);
    void place();

    QLabel *m_title;
    QLabel *m_body;
    QTimer *m_hide;
    std::function<void()> m_onTap;
};
