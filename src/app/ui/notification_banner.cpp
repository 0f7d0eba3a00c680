/*
 * Shows a title and a text in a small panel at the top right of the window that holds the global
 * navigator. showMessage() is the way in: it removes earlier banners, then builds, fills, places
 * and shows a new one and starts its timer. The timer and a left click both end the banner through
 * deleteLater(), so it frees itself and callers keep no pointer to it.
 */
#include "ui/notification_banner.h"

#include "ui/navigator.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

NotificationBanner::NotificationBanner(QWidget *window) : QFrame(window)
{
    setObjectName(QStringLiteral("notificationBanner"));
    setStyleSheet(QStringLiteral("#notificationBanner { background: #263238; border-radius: 10px; }"
                                 "QLabel { color: white; background: transparent; }"));
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(2);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("notificationBannerTitle"));
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_body = new QLabel(this);
    m_body->setObjectName(QStringLiteral("notificationBannerBody"));
    m_body->setWordWrap(true);
    layout->addWidget(m_title);
    layout->addWidget(m_body);
    m_hide = new QTimer(this);
    m_hide->setSingleShot(true);
    connect(m_hide, &QTimer::timeout, this, &QObject::deleteLater);
    // A child widget is not told when its parent is resized, so the banner listens to the window's
    // own events. Qt drops the filter when the banner is destroyed.
    window->installEventFilter(this);
}

bool NotificationBanner::showMessage(const QString &title, const QString &body, std::function<void()> onTap)
{
    Navigator *navigator = NavigatorKey::global().navigator();
    QWidget *window = navigator ? navigator->window() : nullptr;
    if (!window)
        return false;
    // One banner at a time: the newest replaces the one shown.
    for (NotificationBanner *old : window->findChildren<NotificationBanner *>(QString(), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    auto *banner = new NotificationBanner(window);
    banner->m_title->setText(title);
    banner->m_body->setText(body);
    banner->m_onTap = std::move(onTap);
    // Comes after the texts are set, since the height is worked out from them.
    banner->place();
    banner->show();
    banner->raise();
    banner->m_hide->start(shownMs);
    return true;
}

void NotificationBanner::place()
{
    QWidget *window = parentWidget();
    // Keeps 16 pixels free on each side: a window 1000 wide gives a banner of 420 at x = 564, one
    // 400 wide gives 368 at x = 16.
    const int width = std::min(420, window->width() - 32);
    // The width is fixed before adjustSize(), so that the height follows from the body wrapped at
    // that width.
    setFixedWidth(width);
    adjustSize();
    move(window->width() - width - 16, 16);
}

bool NotificationBanner::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QFrame::eventFilter(watched, event);
}

void NotificationBanner::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // The callback is moved to a local so that running it does not depend on the banner's
        // member. The banner is hidden first, so it is off the screen while the callback works.
        std::function<void()> onTap = std::move(m_onTap);
        hide();
        deleteLater();
        if (onTap)
            onTap();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}
