#pragma once

#include "models/boxes.h"
#include "platform/json.h"
#include "services/socket/socket_service.h"
#include "support/stand_in_fixture.h"

#include <QString>
#include <memory>

class VenteTab;

// A signed-in restaurant shop "12" with the stand-in service, helpers that
// make products, tables and open tabs, and a socket client that the tests
// may connect to the stand-in.
class VenteTabFixture : public StandInFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    static quint32 addProduct(const QString &pid, const QString &nom, const QString &prix, const QString &quant = "10",
                              const QString &tpd = "Produit", const QString &upcean = {}, bool halfUnit = false);
    static quint32 addTable(const QString &tabid, const QString &numero, const QString &pdv = {});
    static std::shared_ptr<AllVentab> addTab(const QString &vtid, const QString &tabid, const Json &lines = Json::array());
    static Json line(quint32 key, const QString &nom, const QString &prix, const QString &qt);
    static QList<std::shared_ptr<AllUpdate>> updates(const QString &table = {});
    static std::shared_ptr<AllVentab> storedTab(const QString &vtid);
    static void addUser(const QString &uid, const QString &remise, const QString &role = QStringLiteral("1"));
    static std::shared_ptr<AllUser> user(const QString &uid);

    void connectSocket();
    Json socketEvents(const std::string &name);

    std::unique_ptr<SocketService> socket;
};
