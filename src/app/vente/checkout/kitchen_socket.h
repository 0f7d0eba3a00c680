#pragma once

#include "platform/json.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

// The kitchen-order side of the real-time client: the "commande_cuisine"
// event, the counter of orders made on this device and the id of the order
// the kitchen has just finished. The shared socket client does not carry
// these events yet; until it does, this one keeps the events in its pending
// queue for the next connection. Tests install their own.
class KitchenSocket : public QObject
{
    Q_OBJECT
public:
    static KitchenSocket &instance();
    // nullptr restores the default one.
    static void setInstance(KitchenSocket *socket);

    explicit KitchenSocket(QObject *parent = nullptr) : QObject(parent) {}

    static Json payload(const QString &date, const Json &items, const QStringList &laboratoireIds, const QString &montant,
                        const QString &pointDeVenteId, const QString &shopId, const QString &vid,
                        const std::optional<QString> &tableId = std::nullopt);

    virtual void emitCommandeCuisine(const QString &date, const Json &items, const QStringList &laboratoireIds,
                                     const QString &montant, const QString &pointDeVenteId, const QString &shopId,
                                     const QString &vid, const std::optional<QString> &tableId = std::nullopt);
    virtual bool isConnected() const { return false; }

    int commandeCuisineReceived() const { return m_received; }
    void bumpCommandeCuisineReceived();

    std::optional<QString> venteLaboTermineeVid() const { return m_termineeVid; }
    void setVenteLaboTermineeVid(const std::optional<QString> &vid);

    const Json &pending() const { return m_pending; }

signals:
    void commandeCuisineReceivedChanged(int value);
    void venteLaboTermineeVidChanged();

protected:
    Json m_pending = Json::array();

private:
    int m_received = 0;
    std::optional<QString> m_termineeVid;
};
