/*
 * Builds the known state that the checkout tests start from, writes catalogue, location, user and
 * till records straight into the boxes, and drives a sale to its result. The literals tie
 * together: the token and shop id put in the preferences by the set-up are the same ones stamped
 * on products, and the token also on users. A typical test adds records, turns the returned
 * product key into a cart line, wraps the lines in an input and runs it. The stock service is a
 * process-wide singleton, so it is invalidated on both sides of each test.
 */
#include "checkout_fixture.h"

#include "core/dates/clock.h"
#include "vente/checkout/kitchen_order.h"
#include "support/test_store.h"

#include <QDateTime>

void CheckoutFixture::SetUp()
{
    StandInFixture::SetUp();
    // A fatal assertion in the base set-up only returns from that function, so without this check
    // the lines below would run on a half-built environment.
    if (HasFatalFailure())
        return;
    StockService::instance().invalidateAll();
    offline();
    prefs().setString(QStringLiteral("token"), QStringLiteral("tok-secret"));
    prefs().setString(QStringLiteral("shopid"), QStringLiteral("12"));
    SaleWriter::setDelaysForTesting(10, 10);
}

void CheckoutFixture::TearDown()
{
    StockService::instance().invalidateAll();
    StandInFixture::TearDown();
}

quint32 CheckoutFixture::addProduct(const QString &pid, const QString &nom, const QString &prix, const QString &quant,
                                    const QString &tpd)
{
    auto p = std::make_shared<AllProduct>();
    p->pid = pid;
    p->nom = nom;
    p->upcean = QString();
    p->prix = prix;
    p->image = QString();
    p->shopid = QStringLiteral("12");
    p->quant = quant;
    p->tpd = tpd;
    p->typec = QStringLiteral("1");
    p->auteur = QStringLiteral("tok-secret");
    const auto added = Boxes::getProducts().value().add(p);
    EXPECT_TRUE(added.ok());
    // A failed add is a non-fatal failure: the test goes on with key 0.
    return added.ok() ? added.value() : 0;
}

Json CheckoutFixture::line(quint32 key, const QString &pid, const QString &nom, const QString &prix, const QString &qt,
                           const QString &locationId)
{
    Json l = Json::object();
    l["key"] = key;
    l["pid"] = JsonText::toStd(pid);
    l["nom"] = JsonText::toStd(nom);
    l["prix"] = JsonText::toStd(prix);
    l["image"] = "";
    l["qt"] = JsonText::toStd(qt);
    // Without a location the two keys are absent from the line, not present and empty.
    if (!locationId.isEmpty()) {
        l["locationId"] = JsonText::toStd(locationId);
        l["locationName"] = "Boutique";
    }
    return l;
}

void CheckoutFixture::addLocation(const QString &id, const QString &name, bool active)
{
    auto l = std::make_shared<Location>();
    l->locationId = id;
    l->name = name;
    l->type = QStringLiteral("BOUTIQUE");
    l->isActive = active;
    l->createdAt = QStringLiteral("2025-01-01T00:00:00");
    l->updatedAt = QStringLiteral("2025-01-01T00:00:00");
    ASSERT_TRUE(Boxes::getLocations().value().put(StoreKey(id), l).ok());
}

void CheckoutFixture::addLocationStock(const QString &pid, const QString &locationId, double quantity)
{
    auto s = std::make_shared<ProductLocationStock>();
    // The key is derived from the pair, so "p1" at "loc1" is stored under "p1-loc1" and the same
    // pair always gives the same key.
    s->stockId = pid + QStringLiteral("-") + locationId;
    s->productId = pid;
    s->locationId = locationId;
    s->quantity = quantity;
    s->lastUpdated = QStringLiteral("2025-01-01T00:00:00");
    ASSERT_TRUE(Boxes::getProductLocationStocks().value().put(StoreKey(*s->stockId), s).ok());
}

std::shared_ptr<ProductLocationStock> CheckoutFixture::locationStock(const QString &pid, const QString &locationId)
{
    // Matches on the two fields, not on the derived key. A box that did not open reads as an empty
    // list, so it also ends in nullptr.
    for (const auto &s : all(Boxes::getProductLocationStocks())) {
        if (s->productId == pid && s->locationId == locationId)
            return s;
    }
    return nullptr;
}

std::shared_ptr<AllUser> CheckoutFixture::addUser(const QString &uid, const QString &nom, const QString &role,
                                                  const std::optional<QString> &remise)
{
    auto u = std::make_shared<AllUser>();
    u->uid = uid;
    u->nom = nom;
    u->avatar = QStringLiteral("default.png");
    u->telephone = QStringLiteral("770000000");
    u->email = QString();
    u->role = role;
    u->auteur = QStringLiteral("tok-secret");
    u->actif = QStringLiteral("1");
    u->remise = remise;
    EXPECT_TRUE(Boxes::getUsers().value().add(u).ok());
    return u;
}

void CheckoutFixture::openCaisse(const QString &cid, const QString &auteur, const QString &pdv)
{
    auto c = std::make_shared<AllCaisse>();
    c->cid = cid;
    c->auteur = auteur;
    c->etat = QStringLiteral("1");
    c->commentaire = QString();
    c->datec = QStringLiteral("2025-01-01 08:00:00");
    // Pointers to the members let one loop set all eight amounts to "0".
    for (auto *field : {&c->cash, &c->om, &c->wave, &c->paypal, &c->carte, &c->credit, &c->depense, &c->fond})
        *field = QStringLiteral("0");
    c->vcid = cid;
    if (!pdv.isEmpty())
        c->pointDeVenteId = pdv;
    const auto added = Boxes::getCaisses().value().add(c);
    EXPECT_TRUE(added.ok()) << added.errorString().toStdString();
}

SaleInput CheckoutFixture::input(const Json &lines)
{
    SaleInput in;
    in.venteId = Clock::millis();
    in.venteDate = Clock::now();
    in.recu = QStringLiteral("0");
    in.lines = CartLine::readAll(lines);
    in.type = QStringLiteral("1");
    in.mode = QStringLiteral("Cash");
    return in;
}

SaleResult CheckoutFixture::run(const SaleInput &in)
{
    SaleWriter writer;
    std::optional<SaleResult> result;
    writer.start(in, [&result](const SaleResult &r) { result = r; });
    // Waiting this way keeps the event loop turning, and ends as soon as the callback has filled
    // the result. After 20000 ms without one, the test is marked failed and a default-built result
    // is returned.
    EXPECT_TRUE(QTest::qWaitFor([&result] { return result.has_value(); }, 20000)) << "the sale write did not end";
    return result.value_or(SaleResult());
}
