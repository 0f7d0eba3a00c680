#pragma once

#include "platform/json.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

// What the checkout screens use of the real-time client for kitchen orders:
// the "commande_cuisine" event (queued by the client while it is not
// connected), the counter of orders written here and the id of the order
// the kitchen has just finished. A face over SocketService; tests install
// their own.
class KitchenSocket : public QObject
{
    Q_OBJECT
public:
    static KitchenSocket &instance();
    // nullptr restores the default one.
    static void setInstance(KitchenSocket *socket);

    explicit KitchenSocket(QObject *parent = nullptr);

    static Json payload(const QString &date, const Json &items, const QStringList &laboratoireIds, const QString &montant,
                        const QString &pointDeVenteId, const QString &shopId, const QString &vid,
                        const std::optional<QString> &tableId = std::nullopt);

    virtual void emitCommandeCuisine(const QString &date, const Json &items, const QStringList &laboratoireIds,
                                     const QString &montant, const QString &pointDeVenteId, const QString &shopId,
                                     const QString &vid, const std::optional<QString> &tableId = std::nullopt);
    virtual bool isConnected() const;

    int commandeCuisineReceived() const;
    void bumpCommandeCuisineReceived();

    std::optional<QString> venteLaboTermineeVid() const;

    // Kitchen orders waiting for the next connection.
    const Json &pending() const;

signals:
    void commandeCuisineReceivedChanged(int value);
    void venteLaboTermineeVidChanged();
};
