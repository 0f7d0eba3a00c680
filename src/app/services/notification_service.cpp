/*
 * Gives access to one shared notification service, the installed one while it lives and a default
 * built on first need otherwise; `initialize` logs that notifications are unavailable and answers
 * false.
 */
#include "services/notification_service.h"

#include "platform/log.h"

#include <QPointer>

namespace {
QPointer<NotificationService> &installedNotifications()
{
    // Becomes null by itself when the installed service is destroyed.
    static QPointer<NotificationService> service;
    return service;
}
} // namespace

NotificationService &NotificationService::instance()
{
    if (installedNotifications())
        return *installedNotifications();
    static NotificationService *fallback = new NotificationService;
    return *fallback;
}

void NotificationService::setInstance(NotificationService *service)
{
    installedNotifications() = service;
}

void NotificationService::initialize(std::function<void(bool)> done)
{
    Log::info(QStringLiteral("[NotificationService] Notifications locales pas encore disponibles."));
    if (done)
        done(false);
}
