/*
 * Decides which SocketService callers receive: the one given to setInstance for as long as it
 * exists, otherwise a fallback created on first use and kept for the rest of the run.
 */
#include "services/socket_service.h"

#include "platform/log.h"

#include <QPointer>

namespace {
QPointer<SocketService> &installedSocket()
{
    static QPointer<SocketService> service;
    return service;
}
} // namespace

SocketService &SocketService::instance()
{
    // QPointer becomes null when its object is deleted, so a destroyed service is not returned.
    if (installedSocket())
        return *installedSocket();
    static SocketService *fallback = new SocketService;
    return *fallback;
}

void SocketService::setInstance(SocketService *service)
{
    installedSocket() = service;
}

void SocketService::initialize(std::function<void()> done)
{
    Log::info(QStringLiteral("[SocketService] Client temps réel pas encore branché."));
    if (done)
        done();
}

void SocketService::emitCaisseSync(const QString &action, const Json &caisse, const QString &shopId)
{
    // No connection until the real-time client is wired in: dropped.
    Q_UNUSED(action)
    Q_UNUSED(caisse)
    Q_UNUSED(shopId)
}
