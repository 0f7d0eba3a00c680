/*
 * Prepares and clears the shared state that the tab tests run on, and gives them short ways to
 * fill and read the local boxes. SetUp and TearDown reset process-wide singletons (stock, hooks,
 * products, socket, settings), so a test does not inherit them from the one before. The add
 * helpers write records straight into the boxes, while the lookups scan the boxes again at each
 * call and so see what the code under test has stored. The socket exists from SetUp on, but
 * connects only when a test calls connectSocket().
 */
#include "vente/ventab/vente_tab_fixture.h"

#include "platform/settings.h"
#include "providers/product_list_notifier.h"
#include "services/sale/sale_writer.h"
#include "services/stock/stock_service.h"
#include "support/wait_for.h"
#include "ui/app_theme.h"
#include "vente/ventab/vente_tab.h"
#include "vente/vente.h"
#include "vente/vente_catalogue.h"
#include "vente/vente_hooks.h"

void VenteTabFixture::SetUp()
{
    StandInFixture::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be checked
    // here before anything builds on it.
    if (HasFatalFailure())
        return;
    StockService::instance().invalidateAll();
    VenteHooks::resetAll();
    Vente::fallbackHolders().products->invalidate();
    prefs().setString(QStringLiteral("token"), QStringLiteral("tok-secret"));
    // The same shop id that addProduct() writes into its records.
    prefs().setString(QStringLiteral("shopid"), QStringLiteral("12"));
    prefs().setString(QStringLiteral("typebise"), QStringLiteral("5"));
    AppTheme::setBusinessTypeCode(QStringLiteral("5"));
    SaleWriter::setDelaysForTesting(10, 10);
    socket = std::make_unique<SocketService>();
    // The singleton gets a bare pointer; the fixture keeps ownership and must withdraw it before
    // the socket is destroyed.
    SocketService::setInstance(socket.get());
}

void VenteTabFixture::TearDown()
{
    VenteTab::setOpenReceipt({});
    VenteHooks::resetAll();
    Vente::fallbackHolders().products->invalidate();
    // Withdrawn before the reset below, so that nobody can reach a destroyed socket through the
    // singleton.
    SocketService::setInstance(nullptr);
    socket.reset();
    // Removed before the reload, or the settings would read this test's socket address again.
    qunsetenv("TEVO_SOCKET_URL");
    Settings::instance().reload();
    StockService::instance().invalidateAll();
    StandInFixture::TearDown();
}

// Returns the key the box gave the product, which cart lines use to refer to it, or 0 after a
// recorded failure.
quint32 VenteTabFixture::addProduct(const QString &pid, const QString &nom, const QString &prix, const QString &quant,
                                    const QString &tpd, const QString &upcean, bool halfUnit)
{
    auto p = std::make_shared<AllProduct>();
    p->pid = pid;
    p->nom = nom;
    p->upcean = upcean;
    p->prix = prix;
    p->image = QString();
    p->shopid = QStringLiteral("12");
    p->quant = quant;
    p->tpd = tpd;
    p->typec = QStringLiteral("1");
    p->auteur = QStringLiteral("tok-secret");
    p->vendParDemiUnite = halfUnit;
    const auto added = Boxes::getProducts().value().add(p);
    EXPECT_TRUE(added.ok());
    return added.ok() ? added.value() : 0;
}

quint32 VenteTabFixture::addTable(const QString &tabid, const QString &numero, const QString &pdv)
{
    auto t = std::make_shared<AllTabale>();
    t->tabid = tabid;
    t->nbc = QStringLiteral("4");
    t->date = QStringLiteral("2025-01-01 10:00:00.000");
    t->auteur = QStringLiteral("tok-secret");
    // An empty argument leaves the field without a value, which is not the same as storing an
    // empty text.
    if (!pdv.isEmpty())
        t->pointDeVenteId = pdv;
    if (!numero.isEmpty())
        t->numero = numero;
    const auto added = Boxes::getTabales().value().add(t);
    EXPECT_TRUE(added.ok());
    return added.ok() ? added.value() : 0;
}

// Returns the very object handed to the box, so a test can change its fields and save it again.
std::shared_ptr<AllVentab> VenteTabFixture::addTab(const QString &vtid, const QString &tabid, const Json &lines)
{
    auto tab = std::make_shared<AllVentab>();
    tab->vtid = vtid;
    tab->selecteds = lines.empty() ? QString() : JsonText::dumpText(lines);
    tab->tabid = tabid;
    tab->vid = QString();
    tab->date = QStringLiteral("2025-01-01 10:00:00.000");
    tab->auteur = QStringLiteral("tok-secret");
    EXPECT_TRUE(Boxes::getVentabs().value().add(tab).ok());
    return tab;
}

// The product id is derived from the key: key 7 gives "p7". Price and quantity stay texts exactly
// as given, so "1.0" and "01" remain distinct.
Json VenteTabFixture::line(quint32 key, const QString &nom, const QString &prix, const QString &qt)
{
    Json l = Json::object();
    l["key"] = key;
    l["pid"] = JsonText::toStd(QStringLiteral("p") + QString::number(key));
    l["nom"] = JsonText::toStd(nom);
    l["prix"] = JsonText::toStd(prix);
    l["image"] = "";
    l["qt"] = JsonText::toStd(qt);
    return l;
}

// An empty table name selects the changes of all tables, in the order the box lists them.
QList<std::shared_ptr<AllUpdate>> VenteTabFixture::updates(const QString &table)
{
    QList<std::shared_ptr<AllUpdate>> out;
    for (const auto &u : Boxes::getUpdates().value().values())
        if (u && (table.isEmpty() || u->table.value_or(QString()) == table))
            out << u;
    return out;
}

std::shared_ptr<AllVentab> VenteTabFixture::storedTab(const QString &vtid)
{
    for (const auto &t : Boxes::getVentabs().value().values())
        if (t && t->vtid == vtid)
            return t;
    return nullptr;
}

void VenteTabFixture::connectSocket()
{
    qputenv("TEVO_SOCKET_URL", service->baseUrl().toString().toUtf8());
    Settings::instance().reload();
    socket->initialize();
    WAIT_FOR(socket->isConnected(), 10000);
    // The client's own word is not enough: this waits until the service lists the connection too.
    // An unreadable answer counts as no connections, so the wait goes on.
    WAIT_FOR(JsonText::parse(service->get(QStringLiteral("/__test/socket")).body).value_or(Json::object())["connections"].size()
                 >= 1,
             5000);
}

Json VenteTabFixture::socketEvents(const std::string &name)
{
    Json out = Json::array();
    const Json state = JsonText::parse(service->get(QStringLiteral("/__test/socket")).body).value_or(Json::object());
    // The state is const, and a const object may not be indexed with a missing key, hence the
    // check first. Without events the result is an empty array, whose size is 0.
    if (state.contains("events"))
        for (const Json &e : state["events"])
            if (e.value("event", std::string()) == name)
                out.push_back(e);
    return out;
}

void VenteTabFixture::addUser(const QString &uid, const QString &remise, const QString &role)
{
    auto u = std::make_shared<AllUser>();
    u->uid = uid;
    u->nom = QStringLiteral("Client ") + uid;
    u->avatar = QStringLiteral("default.png");
    u->telephone = QStringLiteral("770000000");
    u->email = QString();
    u->role = role;
    u->auteur = QStringLiteral("tok-secret");
    u->actif = QStringLiteral("1");
    // A customer without a percentage has no value here, rather than an empty text.
    if (!remise.isEmpty())
        u->remise = remise;
    EXPECT_TRUE(Boxes::getUsers().value().add(u).ok());
}

std::shared_ptr<AllUser> VenteTabFixture::user(const QString &uid)
{
    for (const auto &u : Boxes::getUsers().value().values())
        if (u && u->uid == uid)
            return u;
    return nullptr;
}
