#include "services/notification_service.h"

#include "platform/log.h"

#include <QPointer>

namespace {
QPointer<NotificationService> &installed()
{
    static QPointer<NotificationService> service;
    return service;
}
} // namespace

NotificationService &NotificationService::instance()
{
    if (installed())
        return *installed();
    static NotificationService *fallback = new NotificationService;
    return *fallback;
}

void NotificationService::setInstance(NotificationService *service)
{
    installed() = service;
}

void NotificationService::initialize(std::function<void(bool)> done)
{
    Log::info(QStringLiteral("[NotificationService] Notifications locales pas encore disponibles."));
    if (done)
        done(false);
}
