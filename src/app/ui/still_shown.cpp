/*
 * Records that a screen is closed as a dynamic property on its widget, and runs callbacks that
 * must wait for a first show. A check walks from the widget up through its parents, so marking a
 * container also closes what it holds. The watcher queues its guarded callback on the first show
 * event, or directly when the widget is already visible, then removes itself.
 */
#include "ui/still_shown.h"

#include <QEvent>
#include <QTimer>

namespace {

const char *const closedProperty = "tevoScreenClosed";

class FirstShowWatcher : public QObject
{
public:
    FirstShowWatcher(QWidget *widget, std::function<void()> callback)
        : QObject(widget), m_widget(widget), m_callback(std::move(callback))
    {
        widget->installEventFilter(this);
    }

    void fire()
    {
        m_widget->removeEventFilter(this);
        // The zero timer is dropped if the widget is destroyed first; the guard covers a widget
        // closed but not yet deleted.
        QTimer::singleShot(0, m_widget, StillShown::guard(m_widget, std::move(m_callback)));
        // Deletion is deferred because this can run inside the watcher's own eventFilter.
        deleteLater();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Show && !m_fired) {
            m_fired = true;
            fire();
        }
        return false;
    }

private:
    QWidget *m_widget;
    std::function<void()> m_callback;
    bool m_fired = false;
};

} // namespace

namespace StillShown {

bool isShown(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->property(closedProperty).toBool())
            return false;
    }
    return widget != nullptr;
}

void markClosed(QWidget *widget)
{
    if (widget)
        widget->setProperty(closedProperty, true);
}

} // namespace StillShown

void afterFirstFrame(QWidget *widget, std::function<void()> callback)
{
    if (!widget || !callback)
        return;
    auto *watcher = new FirstShowWatcher(widget, std::move(callback));
    if (widget->isVisible())
        watcher->fire();
}
