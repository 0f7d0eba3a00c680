/*
 * Feeds messages as JSON straight into SocketRecordChanges::updateLocalData() and checks what the
 * Boxes hold right after, with no connection involved. One SocketRecordChanges lives through each
 * test, so later messages meet the records and the state left by earlier ones. Records are shared
 * pointers changed in place, which is why a pointer fetched before a message can be checked after
 * it. The cases cover how rows are matched by id, which members may be absent, and which tables
 * create a record on an update.
 */
#include "services/socket/socket_record_changes.h"
#include "services/services_fixture.h"

using SocketRecords = ServicesFixture;

namespace {
// Scans the whole store for an exact pid, independent of the lookup under test. A null result is
// how the tests assert that a product is absent.
std::shared_ptr<AllProduct> productOf(const QString &pid)
{
    for (const auto &p : Boxes::getProducts().value().values())
        if (p->pid == pid)
            return p;
    return nullptr;
}
} // namespace

TEST_F(SocketRecords, productsCreateOnceChangeOnlyWhatTheyCarry)
{
    SocketRecordChanges changes;
    // Seven rows give four products: " p1 " is trimmed and stored, the second p1 is a duplicate
    // and is ignored, p2 to p4 are stored, and the rows with an empty or missing pid are dropped.
    changes.updateLocalData(Json::parse(R"({"action":"CREATE","table":"Produit","data":[
        {"pid":" p1 ","nom":"Riz"},{"pid":"p1","nom":"Autre"},{"pid":"p2","isActive":"1"},{"pid":"p3","isActive":0},
        {"pid":"p4","isActive":"true","expiration":"2027-01-01"},{"pid":""},{"nom":"sans id"}]})"));
    ASSERT_EQ(Boxes::getProducts().value().length(), 4);
    auto p1 = productOf("p1");
    ASSERT_TRUE(p1);
    EXPECT_EQ(p1->nom, QStringLiteral("Riz"));
    EXPECT_TRUE(p1->isActive) << "absent means active";
    EXPECT_EQ(p1->prix, QStringLiteral("0"));
    EXPECT_EQ(p1->image, QStringLiteral("default.png"));
    EXPECT_EQ(p1->tpd, QStringLiteral("Produit"));
    // The flag comes in several forms: the text "1" reads as true here, the number 0 as false on
    // the next line.
    EXPECT_TRUE(productOf("p2")->isActive);
    EXPECT_FALSE(productOf("p3")->isActive);
    EXPECT_TRUE(logged(QStringLiteral("⚠️ Produit déjà existant, ignoré: pid=p1")));

    // Here data is a single object instead of a list, "p4 " must be trimmed to find the record,
    // and the number 2500 has to end up as text.
    changes.updateLocalData(Json::parse(R"({"table":"product","action":"update","data":{"pid":"p4 ","prix":2500,
        "isActive":null,"dateCreation":"x","reference":""}})"));
    auto p4 = productOf("p4");
    EXPECT_EQ(p4->prix, QStringLiteral("2500"));
    EXPECT_TRUE(p4->isActive) << "null leaves it";
    EXPECT_EQ(p4->expiration, QStringLiteral("2027-01-01"));
    // "x" cannot be read as a date, so the field stays without a value.
    EXPECT_FALSE(p4->dateCreation.has_value());
    // An empty text is written, unlike null: an optional without a value would not equal
    // QString().
    EXPECT_EQ(p4->reference, QString());
    changes.updateLocalData(Json::parse(R"({"table":"product","action":"update","data":[{"pid":"nope"}]})"));
    EXPECT_FALSE(productOf("nope"));
    EXPECT_TRUE(logged(QStringLiteral("⚠️ Produit inexistant lors d'un update, ignoré (ne pas créer): pid=nope")));
    EXPECT_TRUE(changes.productsInProgress().isEmpty());
}

TEST_F(SocketRecords, theIndexFollowsWritesMadeElsewhere)
{
    SocketRecordChanges changes;
    changes.updateLocalData(Json::parse(R"({"table":"product","action":"create","data":[{"pid":"p1"}]})"));
    // Another writer adds and removes products after the index was built.
    auto other = std::make_shared<AllProduct>();
    other->pid = QStringLiteral("p9");
    // Walks pointers to members so that each listed field holds an empty text rather than no
    // value.
    for (std::optional<QString> AllProduct::*f : {&AllProduct::nom, &AllProduct::upcean, &AllProduct::prix, &AllProduct::image,
                                                   &AllProduct::shopid, &AllProduct::quant, &AllProduct::tpd,
                                                   &AllProduct::typec, &AllProduct::auteur})
        (*other).*f = QString();
    ASSERT_TRUE(Boxes::getProducts().value().add(other).ok());
    changes.updateLocalData(Json::parse(R"({"table":"product","action":"update","data":[{"pid":"p9","nom":"Vu"}]})"));
    // The store holds this same object, so the change shows through the pointer kept here.
    EXPECT_EQ(other->nom, QStringLiteral("Vu"));
    auto p1 = productOf("p1");
    ASSERT_TRUE(Boxes::getProducts().value().remove(*p1->key()).ok());
    // p1 was known to this object from its own create. The update must neither reach the removed
    // record nor bring it back.
    changes.updateLocalData(Json::parse(R"({"table":"product","action":"update","data":[{"pid":"p1","nom":"x"}]})"));
    EXPECT_FALSE(productOf("p1")) << "a removed product is not found";
}

TEST_F(SocketRecords, salesContactsAndStockEntries)
{
    SocketRecordChanges changes;
    // Neither sale exists yet, and an update creates them, where an unknown product is ignored. v1
    // has no subtotal and takes its montant, 1500; v2 keeps its own 800 although its montant is
    // 900.
    changes.updateLocalData(Json::parse(R"({"table":"vente","action":"update","data":[
        {"vid":"v1","montant":"1500","datev":"","date":"2026-01-01"},{"vid":"v2","montant":"900","subtotal":"800"}]})"));
    auto ventes = Boxes::getVentes().value().values();
    ASSERT_EQ(ventes.size(), 2);
    EXPECT_EQ(ventes[0]->subtotal, QStringLiteral("1500")) << "creation: the amount when no subtotal";
    EXPECT_EQ(ventes[0]->date, QString()) << "an empty datev hides date";
    EXPECT_EQ(ventes[0]->labo, QStringLiteral("non_commande"));
    EXPECT_EQ(ventes[1]->subtotal, QStringLiteral("800"));
    // "modifier" also counts as a change, and " v1" is trimmed to match. With no datev member in
    // this message, date is read.
    changes.updateLocalData(Json::parse(R"({"table":"vente","action":"modifier","data":{"vid":" v1","montant":"2000","date":"d2"}})"));
    EXPECT_EQ(ventes[0]->montant, QStringLiteral("2000"));
    EXPECT_EQ(ventes[0]->subtotal, QStringLiteral("1500")) << "a change never takes the amount as subtotal";
    EXPECT_EQ(ventes[0]->date, QStringLiteral("d2"));

    // id, cin and cit stand in for uid, nom and telephone. In the second row uid is present but
    // empty, so it hides id and the row is dropped.
    changes.updateLocalData(Json::parse(R"({"table":"utilisateur","action":"create","data":[
        {"id":"u1","cin":"Fatou","cit":"77"},{"uid":"","id":"u2"}]})"));
    auto users = Boxes::getUsers().value().values();
    ASSERT_EQ(users.size(), 1);
    EXPECT_EQ(users[0]->uid, QStringLiteral("u1"));
    EXPECT_EQ(users[0]->nom, QStringLiteral("Fatou"));
    EXPECT_EQ(users[0]->telephone, QStringLiteral("77"));
    EXPECT_EQ(users[0]->role, QStringLiteral("2"));
    EXPECT_EQ(users[0]->avatar, QStringLiteral("default.png"));

    changes.updateLocalData(Json::parse(R"({"table":"stock","action":"create","data":[{"sid":"s1","pid":"p1","prix":"300"},{"sid":" s1"}]})"));
    auto stocks = Boxes::getStocks().value().values();
    ASSERT_EQ(stocks.size(), 2) << "stock ids are not trimmed";
    EXPECT_EQ(stocks[0]->productkey, QStringLiteral("p1"));
    EXPECT_EQ(stocks[0]->achat, QStringLiteral("300"));
}

TEST_F(SocketRecords, layoutsAndNotifications)
{
    SocketRecordChanges changes;
    // Nested, embedded text, key scan.
    changes.updateLocalData(Json::parse(R"({"data":{"action":"create","table":"notification","data":[
        {"id":"n1","title":"T","content":"C","payload":{"source":"admin"}},{"id":"n2","payload":"{\"a\":1}"}]}})"));
    // The change is a JSON text inside message and has to be parsed a second time; its data is a
    // single object.
    changes.updateLocalData(Json::parse(R"({"message":"{\"action\":\"create\",\"table\":\"stock\",\"data\":{\"sid\":\"s5\"}}"})"));
    changes.updateLocalData(Json::parse(R"({"action":"create","table":"","products":[{"pid":"p5"}]})"));
    changes.updateLocalData(Json::parse(R"({"message":"texte libre"})"));
    auto notes = Boxes::getNotifications().value().values();
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes[0]->message, QStringLiteral("C"));
    EXPECT_EQ(notes[0]->event, QStringLiteral("admin"));
    EXPECT_EQ(notes[0]->payload, QStringLiteral(R"({"source":"admin"})")) << "kept as JSON text";
    // A payload that arrives as text is kept as it is, not quoted a second time.
    EXPECT_EQ(notes[1]->payload, QStringLiteral(R"({"a":1})"));
    // n2 came without a date, so one is filled in on creation.
    EXPECT_FALSE(notes[1]->date->isEmpty());
    EXPECT_EQ(Boxes::getStocks().value().length(), 1);
    EXPECT_FALSE(productOf("p5")) << "a key-scan row is a change, and a change of nothing creates nothing";
    EXPECT_TRUE(logged(QStringLiteral("   ⚠️ Impossible de parser le message: ")));
    // n1 is changed in place; n9 is unknown and creates nothing, so the count stays at 2.
    changes.updateLocalData(Json::parse(R"({"action":"update","table":"notification","data":[{"id":"n1","title":"T2"},{"id":"n9"}]})"));
    EXPECT_EQ(notes[0]->title, QStringLiteral("T2"));
    EXPECT_EQ(Boxes::getNotifications().value().length(), 2);
}
