/*
 * Passes kitchen-order traffic between the checkout and SocketService without holding orders or
 * counters of its own: the methods forward to the service, and the constructor relays two of its
 * signals. Callers go through instance(), which prefers an installed object to a default one, so a
 * replacement must be installed before the code that connects to its signals asks for it.
 */
#include "vente/checkout/kitchen_socket.h"

#include "services/socket/socket_service.h"

#include <QPointer>

namespace {
// The QPointer turns null when the installed object is destroyed, so instance() then returns the
// default one instead of a dangling reference. It owns nothing: whoever installs a socket also
// deletes it.
QPointer<KitchenSocket> &installedKitchenSocket()
{
    static QPointer<KitchenSocket> socket;
    return socket;
}
} // namespace

KitchenSocket &KitchenSocket::instance()
{
    if (installedKitchenSocket())
        return *installedKitchenSocket();
    // Created the first time no socket is installed, then reused and never deleted.
    static KitchenSocket *fallback = new KitchenSocket;
    return *fallback;
}

void KitchenSocket::setInstance(KitchenSocket *socket)
{
    installedKitchenSocket() = socket;
}

KitchenSocket::KitchenSocket(QObject *parent) : QObject(parent)
{
    SocketService &service = SocketService::instance();
    // Signal to signal, so a subclass that overrides emitCommandeCuisine still relays what the
    // service announces.
    connect(&service, &SocketService::commandeCuisineReceivedChanged, this, &KitchenSocket::commandeCuisineReceivedChanged);
    connect(&service, &SocketService::venteLaboTermineeVidChanged, this, &KitchenSocket::venteLaboTermineeVidChanged);
}

Json KitchenSocket::payload(const QString &date, const Json &items, const QStringList &laboratoireIds,
                            const QString &montant, const QString &pointDeVenteId, const QString &shopId,
                            const QString &vid, const std::optional<QString> &tableId)
{
    return SocketService::commandeCuisinePayload(date, items, laboratoireIds, montant, pointDeVenteId, shopId, vid, tableId);
}

void KitchenSocket::emitCommandeCuisine(const QString &date, const Json &items, const QStringList &laboratoireIds,
                                        const QString &montant, const QString &pointDeVenteId, const QString &shopId,
                                        const QString &vid, const std::optional<QString> &tableId)
{
    SocketService::instance().emitCommandeCuisine(date, items, laboratoireIds, montant, pointDeVenteId, shopId, vid, tableId);
}

bool KitchenSocket::isConnected() const
{
    return SocketService::instance().isConnected();
}

int KitchenSocket::commandeCuisineReceived() const
{
    return SocketService::instance().commandeCuisineReceived();
}

void KitchenSocket::bumpCommandeCuisineReceived()
{
    SocketService::instance().bumpCommandeCuisineReceived();
}

std::optional<QString> KitchenSocket::venteLaboTermineeVid() const
{
    return SocketService::instance().venteLaboTermineeVid();
}

const Json &KitchenSocket::pending() const
{
    return SocketService::instance().pendingCommandeCuisine();
}
