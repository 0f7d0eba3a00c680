#include "vente/checkout/kitchen_socket.h"

#include "platform/log.h"

#include <QDateTime>
#include <QPointer>

namespace {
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
    static KitchenSocket *fallback = new KitchenSocket;
    return *fallback;
}

void KitchenSocket::setInstance(KitchenSocket *socket)
{
    installedKitchenSocket() = socket;
}

Json KitchenSocket::payload(const QString &date, const Json &items, const QStringList &laboratoireIds,
                            const QString &montant, const QString &pointDeVenteId, const QString &shopId,
                            const QString &vid, const std::optional<QString> &tableId)
{
    Json p = Json::object();
    p["shopid"] = JsonText::toStd(shopId);
    p["vid"] = JsonText::toStd(vid);
    p["pointDeVenteId"] = JsonText::toStd(pointDeVenteId);
    Json labs = Json::array();
    for (const QString &id : laboratoireIds)
        labs.push_back(JsonText::toStd(id));
    p["laboratoireIds"] = labs;
    p["montant"] = JsonText::toStd(montant);
    p["date"] = JsonText::toStd(date);
    if (items.is_array() && !items.empty())
        p["items"] = items;
    if (tableId && !tableId->isEmpty())
        p["tableId"] = JsonText::toStd(*tableId);
    p["timestamp"] = JsonText::toStd(QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    return p;
}

void KitchenSocket::emitCommandeCuisine(const QString &date, const Json &items, const QStringList &laboratoireIds,
                                        const QString &montant, const QString &pointDeVenteId, const QString &shopId,
                                        const QString &vid, const std::optional<QString> &tableId)
{
    m_pending.push_back(payload(date, items, laboratoireIds, montant, pointDeVenteId, shopId, vid, tableId));
    Log::write(QStringLiteral("📋 Socket déconnecté: commande_cuisine mise en file (vid=%1, %2 en attente)")
                   .arg(vid)
                   .arg(m_pending.size()));
}

void KitchenSocket::bumpCommandeCuisineReceived()
{
    ++m_received;
    emit commandeCuisineReceivedChanged(m_received);
}

void KitchenSocket::setVenteLaboTermineeVid(const std::optional<QString> &vid)
{
    if (vid == m_termineeVid)
        return;
    m_termineeVid = vid;
    emit venteLaboTermineeVidChanged();
}
