/*
 * Feeds product, user and sale rows through socket messages, pull elements, full
 * resynchronisations and spreadsheets, then checks what reached the boxes. The table-driven tests
 * pair ways of delivery with rows; each case resets the shop with freshShop, delivers one row and
 * reads the boxes through seen or productOf. A fake clock and a running number set successive
 * deliveries apart. Rows that should apply are tested beside those that should not, so a road that
 * drops everything fails too.
 */
#include "core/dates/clock.h"
#include "services/socket/socket_fixture.h"

#include "product/import/product_excel_import.h"
#include "platform/xlsx/xlsx_writer.h"
#include "services/sync/sync_apply.h"
#include "services/sync/sync_element_loop.h"

#include <QTest>
#include <functional>

// Whatever road a row takes in (socket, pull, full resynchronisation,
// spreadsheet import) and however it is wrapped, it passes the same checks:
// a row of another shop changes nothing while the signed-in shop's own rows
// (shop "12") still apply, and an amount is stored as the readers read it
// or refused.
class IncomingGates : public SocketFixture
{
protected:
    void SetUp() override
    {
        SocketFixture::SetUp();
        // Only the base SetUp is left on a fatal failure, so the clock is not replaced for a
        // fixture that could not be prepared.
        if (HasFatalFailure())
            return;
        // The lambda reads the member at each call, so a test moves the time just by adding
        // seconds to clock.
        Clock::setForTesting([this] { return clock; });
    }
    void TearDown() override
    {
        // The installed function holds this fixture's address and must be removed before the
        // object is destroyed.
        Clock::setForTesting({});
        SocketFixture::TearDown();
    }

public:
    // The roads of a table case reach these through the fixture.
    using SocketFixture::socket;

    // The rice of shop 12 at 3 500 F, no user, no sale.
    void freshShop()
    {
        // The boxes are emptied in place, so one test can run many cases from the same start. A
        // failed assertion here leaves this helper, not the test that called it.
        ASSERT_TRUE(Boxes::getProducts().value().clear().ok());
        ASSERT_TRUE(Boxes::getUsers().value().clear().ok());
        ASSERT_TRUE(Boxes::getVentes().value().clear().ok());
        auto riz = std::make_shared<AllProduct>();
        // Pointers to members let one loop give these optional fields an empty text instead of no
        // value. The record is dereferenced first because shared_ptr has no ->* operator.
        for (std::optional<QString> AllProduct::*f : {&AllProduct::upcean, &AllProduct::image, &AllProduct::typec,
                                                       &AllProduct::auteur})
            (*riz).*f = QString();
        riz->pid = QStringLiteral("riz");
        riz->nom = QStringLiteral("Riz");
        riz->prix = QStringLiteral("3500");
        riz->quant = QStringLiteral("10");
        riz->tpd = QStringLiteral("Produit");
        riz->shopid = QStringLiteral("12");
        ASSERT_TRUE(Boxes::getProducts().value().add(riz).ok());
    }

    // What the tests compare after a delivery. prix and shop stay empty when the rice is gone, so
    // a row that deleted it fails the same checks as one that changed it.
    struct Seen {
        QString prix;
        QString shop;
        int users = 0;
        int ventes = 0;
    };
    static Seen seen()
    {
        Seen s;
        for (const auto &p : Boxes::getProducts().value().values()) {
            if (p->pid == QStringLiteral("riz")) {
                s.prix = p->prix.value_or(QString());
                s.shop = p->shopid.value_or(QString());
            }
        }
        s.users = int(Boxes::getUsers().value().length());
        s.ventes = int(Boxes::getVentes().value().length());
        return s;
    }

    // Runs one element through the sync loop and returns when its summary arrives. The indexes are
    // built from the boxes as they are now, so call this after freshShop.
    void pull(SyncRunKind kind, const Json &element)
    {
        // The loop receives the address of indexes. Declared first, it is destroyed last, after
        // the loop that points to it.
        SyncIndexes indexes;
        QString error;
        ASSERT_TRUE(indexes.build(&error)) << error.toStdString();
        SyncElementLoop loop;
        SyncElementLoop::Options options;
        options.kind = kind;
        options.instanceId = QStringLiteral("777");
        bool done = false;
        loop.start(std::make_shared<const Json>(Json::array({element})), &indexes, options,
                   [&done](const SyncElementLoop::Summary &) { done = true; });
        // The wait also keeps done and the other locals alive until the callback has used them.
        QTRY_VERIFY(done);
    }

    ProductExcelImport::Summary import(const QList<QStringList> &rows)
    {
        XlsxWriter writer;
        writer.appendRow(ProductExcelImport::templateRows().front());
        for (const QStringList &row : rows)
            writer.appendRow(row);
        const QByteArray bytes = writer.toBytes(TestEnv::dataDir());
        EXPECT_FALSE(bytes.isEmpty());
        std::optional<ProductExcelImport::Summary> summary;
        ProductExcelImport::importBytes(nullptr, bytes, {}, [&summary](const ProductExcelImport::Summary &s) { summary = s; });
        // The wait uses EXPECT_TRUE because this function returns a value; without a callback
        // within 15000 ms a default summary is returned.
        EXPECT_TRUE(TestWait::until([&] { return summary.has_value(); }, 15000));
        return summary.value_or(ProductExcelImport::Summary());
    }

    // Looks at the name as well as the pid, since an imported row is given no pid by the test. The
    // comparison respects case: "mil" finds the synced product and "Mil" the imported one.
    static std::shared_ptr<AllProduct> productOf(const QString &pid)
    {
        for (const auto &p : Boxes::getProducts().value().values())
            if (p->pid == pid || p->nom == pid)
                return p;
        return nullptr;
    }

    // Read while the fixture is being built, before SetUp makes Clock answer from this very
    // member.
    QDateTime clock = Clock::now();
};

namespace {

// The three changes seen from another shop: the rice repriced to 1 F and
// moved, a user of role "1", an 888 000 F sale. `shop` is put under the
// member `spelling` of every row (none when empty).
struct Change {
    const char *table;
    const char *action;
    Json row;
};

// Builds one change for each of the three tables, with the shop under a single spelling. For
// "shop_id" and "99" the product row becomes pid "riz", prix "1", shop_id "99".
std::vector<Change> changesNaming(const std::string &spelling, const std::string &shop)
{
    std::vector<Change> changes = {
        {"product", "update", Json{{"pid", "riz"}, {"prix", "1"}, {"shopid", shop}}},
        {"user", "create", Json{{"uid", "u9"}, {"nom", "Intrus"}, {"role", "1"}}},
        {"vente", "create", Json{{"vid", "v9"}, {"montant", "888000"}, {"recu", "888000"}}},
    };
    for (Change &c : changes) {
        // The product row starts with "shopid". It is removed so that the row never names its shop
        // twice, once under the spelling being tested and once under this one.
        c.row.erase("shopid");
        if (!spelling.empty())
            c.row[spelling] = shop;
    }
    return changes;
}

Json plainMessage(const Change &c, const Json &rows)
{
    return Json{{"table", c.table}, {"action", c.action}, {"data", rows}};
}

// The key a message may give its rows under, from which the table is guessed.
const char *rowsKeyOf(const char *table)
{
    // Copied to a std::string because comparing two char pointers would compare addresses. A table
    // other than product or user gets "ventes".
    const std::string t = table;
    return t == "product" ? "products" : t == "user" ? "users" : "ventes";
}

} // namespace

TEST_F(IncomingGates, anotherShopsRowChangesNothingOnEveryRoadAndShape)
{
    using Deliver = std::function<void(IncomingGates &, const Change &)>;
    struct Road {
        const char *name;
        Deliver deliver;
    };
    // Eight roads, four spellings, two shops and three changes make 192 deliveries. The socket
    // roads differ in how the same row is wrapped, so the shop check has to work after each kind
    // of unwrapping.
    const std::vector<Road> roads = {
        {"socket, rows as they come",
         [](IncomingGates &t, const Change &c) {
             t.socket->handleMessage(QStringLiteral("database_update"), plainMessage(c, Json::array({c.row})));
         }},
        {"socket, a JSON text payload",
         [](IncomingGates &t, const Change &c) {
             // The whole message is one JSON string here, so it has to be parsed before a table or
             // a row can be seen.
             t.socket->handleMessage(QStringLiteral("database_update"), Json(plainMessage(c, Json::array({c.row})).dump()));
         }},
        {"socket, inside message",
         [](IncomingGates &t, const Change &c) {
             t.socket->handleMessage(QStringLiteral("record_change"),
                                     Json{{"message", plainMessage(c, Json::array({c.row})).dump()}});
         }},
        {"socket, nested one level",
         [](IncomingGates &t, const Change &c) {
             t.socket->handleMessage(QStringLiteral("db_update"), Json{{"data", plainMessage(c, Json::array({c.row}))}});
         }},
        {"socket, one row as a map",
         [](IncomingGates &t, const Change &c) {
             // "data" is the row object itself and not a list of rows.
             t.socket->handleMessage(QStringLiteral("database_update"), plainMessage(c, c.row));
         }},
        {"socket, rows under the table's key",
         [](IncomingGates &t, const Change &c) {
             // Neither table nor action is given, and yet the rows of shop 12 must be stored.
             t.socket->handleMessage(QStringLiteral("database_update"), Json{{rowsKeyOf(c.table), Json::array({c.row})}});
         }},
        {"pull",
         [](IncomingGates &t, const Change &c) {
             // The element names shop 12 even when its row names 99, so a refusal here can only
             // come from looking at the row. "data" is a text, and the running number gives each
             // element its own upid.
             t.pull(SyncRunKind::Incremental, Json{{"id", 5}, {"upid", "up-" + c.row["n"].dump()}, {"shopid", "12"},
                                                   {"data", Json::array({plainMessage(c, Json::array({c.row}))}).dump()}});
         }},
        {"full resynchronisation",
         [](IncomingGates &t, const Change &c) {
             t.pull(SyncRunKind::Full, Json{{"id", 6}, {"upid", "up-" + c.row["n"].dump()}, {"shopid", "12"},
                                            {"data", Json::array({plainMessage(c, Json::array({c.row}))}).dump()}});
         }},
    };
    const char *const spellings[] = {"shopid", "shopId", "shopID", "shop_id"};
    int n = 0;
    for (const Road &road : roads) {
        for (const char *spelling : spellings) {
            // Shop 12 is the control: without it, a road that ignored a spelling or lost the
            // message would pass as a refusal.
            for (const char *shop : {"99", "12"}) {
                const bool own = std::string(shop) == "12";
                for (const Change &c : changesNaming(spelling, shop)) {
                    SCOPED_TRACE(std::string(road.name) + ", " + spelling + "=" + shop + ", " + c.table);
                    freshShop();
                    // Moves the fake time on by 10 seconds for each delivery, with no real wait.
                    clock = clock.addSecs(10);
                    ++n;
                    Json row = c.row;
                    row["n"] = n; // no two messages alike
                    road.deliver(*this, Change{c.table, c.action, row});
                    const Seen after = seen();
                    const bool applies = own;
                    if (std::string(c.table) == "product") {
                        EXPECT_EQ(after.prix, applies ? QStringLiteral("1") : QStringLiteral("3500"));
                        // The rice stays in shop 12 in both cases: the foreign row must not move
                        // it and its own row names the same shop.
                        EXPECT_EQ(after.shop, QStringLiteral("12"));
                    }
                    // The count is checked for product and sale changes too, where it must be 0,
                    // so a row stored in the wrong box is noticed.
                    EXPECT_EQ(after.users, applies && std::string(c.table) == "user" ? 1 : 0);
                    EXPECT_EQ(after.ventes, applies && std::string(c.table) == "vente" ? 1 : 0);
                }
            }
        }
    }
}

TEST_F(IncomingGates, theRestOfAMessageOrElementStillApplies)
{
    // The first row names shop 99 and the second names none. The second counts as a row of the
    // signed-in shop, so one list holds a row to refuse and a row to keep.
    const Json rows = Json::parse(R"([{"pid":"riz","prix":"1","shop_id":"99"},{"pid":"mil","nom":"Mil","prix":"900"}])");
    freshShop();
    socket->handleMessage(QStringLiteral("database_update"),
                          Json{{"data", Json{{"table", "product"}, {"action", "create"}, {"data", rows}}}});
    EXPECT_EQ(seen().prix, QStringLiteral("3500"));
    // The rice and the new "mil" make 2; a message dropped as a whole would leave 1.
    EXPECT_EQ(Boxes::getProducts().value().length(), 2);
    EXPECT_TRUE(logged(QStringLiteral("[Socket] Ligne de product d'une autre boutique ignorée (shopid=99)")));

    for (const SyncRunKind kind : {SyncRunKind::Incremental, SyncRunKind::Full}) {
        SCOPED_TRACE(kind == SyncRunKind::Full ? "full" : "incremental");
        freshShop();
        // The refused row sits in the first change and the sale in the second. The sale must still
        // be stored, so a refusal ends neither its change nor its element.
        const Json changes = Json::array({Json{{"table", "product"}, {"action", "create"}, {"data", rows}},
                                          Json{{"table", "vente"}, {"action", "create"},
                                               {"data", Json::parse(R"([{"vid":"v1","montant":"500","shopid":"12"}])")}}});
        // This element names no shop itself, which leaves the decision to the rows. Each kind of
        // run gets its own upid.
        pull(kind, Json{{"id", 7}, {"upid", kind == SyncRunKind::Full ? "up-7f" : "up-7i"}, {"data", changes.dump()}});
        EXPECT_EQ(seen().prix, QStringLiteral("3500"));
        EXPECT_EQ(Boxes::getProducts().value().length(), 2);
        EXPECT_EQ(seen().ventes, 1);
    }
    EXPECT_TRUE(logged(QStringLiteral("[SYNC] Ligne de product d'une autre boutique ignorée (shopid=99)")));
}

TEST_F(IncomingGates, anElementOfAnotherShopAppliesNoneOfItsRows)
{
    for (const SyncRunKind kind : {SyncRunKind::Incremental, SyncRunKind::Full}) {
        freshShop();
        // These rows name no shop, so only the element's "99" can stop them. One would add a
        // product and the other would reprice the rice, which covers both ways of changing the
        // box.
        const Json changes = Json::array({Json{{"table", "product"}, {"action", "create"},
                                               {"data", Json::parse(R"([{"pid":"mil","prix":"900"}])")}},
                                          Json{{"table", "product"}, {"action", "update"},
                                               {"data", Json::parse(R"([{"pid":"riz","prix":"1"}])")}}});
        pull(kind, Json{{"id", 8}, {"upid", kind == SyncRunKind::Full ? "up-8f" : "up-8i"}, {"shopid", "99"},
                        {"data", changes.dump()}});
        EXPECT_EQ(seen().prix, QStringLiteral("3500"));
        EXPECT_EQ(seen().shop, QStringLiteral("12"));
        EXPECT_EQ(Boxes::getProducts().value().length(), 1);
    }
}

TEST_F(IncomingGates, anImportWhoseShopChangedMidwayStopsAddingToTheNewShop)
{
    freshShop();
    XlsxWriter writer;
    writer.appendRow(ProductExcelImport::templateRows().front());
    writer.appendRow({QStringLiteral("Sucre"), QStringLiteral("111"), QStringLiteral("800"), QStringLiteral("0")});
    writer.appendRow({QStringLiteral("Sel"), QStringLiteral("222"), QStringLiteral("300"), QStringLiteral("0")});
    const QByteArray bytes = writer.toBytes(TestEnv::dataDir());
    ASSERT_FALSE(bytes.isEmpty());
    // The user switches to shop 99 once the first row is written.
    Box *products = Boxes::getProducts().value().box();
    // Connected after freshShop, whose own writes would have switched the shop before the import
    // began. Here the first change of the box is the row "Sucre", and "Sel" then meets another
    // shop id than the one the import started with.
    const QMetaObject::Connection switched = QObject::connect(products, &Box::changed, products, [this] {
        prefs().setString(QStringLiteral("shopid"), QStringLiteral("99"));
    });
    std::optional<ProductExcelImport::Summary> summary;
    ProductExcelImport::importBytes(nullptr, bytes, {}, [&summary](const ProductExcelImport::Summary &s) { summary = s; });
    QTRY_VERIFY(summary.has_value());
    // The lambda uses this fixture and would go on setting the shop at later writes, so it is
    // disconnected as soon as the import is over.
    QObject::disconnect(switched);
    EXPECT_EQ(summary->successes, 1);
    EXPECT_EQ(summary->errors, 1);
    // The rice and "Sucre" remain; "Sel" is the one error in the summary.
    EXPECT_EQ(Boxes::getProducts().value().length(), 2);
}

TEST_F(IncomingGates, anAmountIsStoredAsTheReadersReadItOrRefusedOnEveryRoad)
{
    // One amount in two forms: JSON for the socket and sync roads, cell text for the spreadsheet.
    // Both forms must end in the same stored text or the same refusal.
    struct Value {
        const char *name;
        Json prix;
        Json quant;
        const char *prixCell; // as a spreadsheet gives it
        const char *quantCell;
        std::optional<QString> storedPrix; // nothing: the row is refused
        QString storedQuant;
    };
    // A price must be whole francs and not negative: 0 is accepted, while 0.3, "1500,50" and -500
    // refuse the whole row. A quantity may have decimals, and its comma becomes a point, so "2,5"
    // is stored as "2.5". A real 1500.0 keeps its written form "1500.0".
    const Value values[] = {
        {"a price beyond any amount", Json(1e300), Json("2"), "1e300", "2", std::nullopt, {}},
        {"a new product's blank price", Json(""), Json("2"), "", "2", std::nullopt, {}},
        {"centimes after a decimal comma", Json("1500,50"), Json("2"), "1500,50", "2", std::nullopt, {}},
        {"a price below one franc", Json("0.3"), Json("2"), "0.3", "2", std::nullopt, {}},
        {"half a franc (a \"50 %\" cell reads 0.5)", Json(0.5), Json("2"), "0.5", "2", std::nullopt, {}},
        {"whole francs written as a real", Json(1500.0), Json("2"), "1500.0", "2", QStringLiteral("1500.0"),
         QStringLiteral("2")},
        {"no price at all (a free item)", Json("0"), Json("2"), "0", "2", QStringLiteral("0"), QStringLiteral("2")},
        {"a quantity with a comma and centimes elsewhere", Json("1500"), Json("2,5"), "1500", "2,5",
         QStringLiteral("1500"), QStringLiteral("2.5")},
        {"a price below 0", Json("-500"), Json("2"), "-500", "2", std::nullopt, {}},
        {"a quantity with a comma", Json("900"), Json("12,5"), "900", "12,5", QStringLiteral("900"),
         QStringLiteral("12.5")},
        {"plain digits", Json(1500), Json("3"), "1500", "3", QStringLiteral("1500"), QStringLiteral("3")},
    };
    using Deliver = std::function<void(IncomingGates &, const Json &row)>;
    // The spreadsheet is not in this list because it takes cells and not a JSON row; it is run
    // once per value after the loop.
    const std::pair<const char *, Deliver> roads[] = {
        {"socket",
         [](IncomingGates &t, const Json &row) {
             t.socket->handleMessage(QStringLiteral("database_update"),
                                     Json{{"table", "product"}, {"action", "create"}, {"data", Json::array({row})}});
         }},
        {"pull",
         [](IncomingGates &t, const Json &row) {
             const Json changes = Json::array({Json{{"table", "product"}, {"action", "create"}, {"data", Json::array({row})}}});
             // The upid is the row's running number written as text. The number keeps growing over
             // all values and roads, so no element repeats the upid of an earlier one.
             t.pull(SyncRunKind::Incremental, Json{{"id", 9}, {"upid", row["n"].dump()}, {"data", changes.dump()}});
         }},
        {"full resynchronisation",
         [](IncomingGates &t, const Json &row) {
             const Json changes = Json::array({Json{{"table", "product"}, {"action", "create"}, {"data", Json::array({row})}}});
             t.pull(SyncRunKind::Full, Json{{"id", 9}, {"upid", row["n"].dump()}, {"data", changes.dump()}});
         }},
    };
    int n = 0;
    for (const Value &v : values) {
        for (const auto &[road, deliver] : roads) {
            SCOPED_TRACE(std::string(road) + ": " + v.name);
            freshShop();
            clock = clock.addSecs(10);
            deliver(*this, Json{{"pid", "mil"}, {"nom", "Mil"}, {"prix", v.prix}, {"quant", v.quant}, {"n", ++n}});
            const auto mil = productOf(QStringLiteral("mil"));
            // Checks that the product exists exactly when a price is expected. A mismatch ends the
            // test here, so below a found product guarantees that storedPrix can be dereferenced.
            ASSERT_EQ(mil != nullptr, v.storedPrix.has_value());
            if (mil) {
                EXPECT_EQ(mil->prix, *v.storedPrix);
                EXPECT_EQ(mil->quant, v.storedQuant);
            }
        }
        SCOPED_TRACE(std::string("import: ") + v.name);
        freshShop();
        // The cells are name, code, price and quantity. The product is then looked up by its name,
        // "Mil".
        const auto summary = import({{QStringLiteral("Mil"), QStringLiteral("333"), QString::fromLatin1(v.prixCell),
                                      QString::fromLatin1(v.quantCell)}});
        const auto mil = productOf(QStringLiteral("Mil"));
        ASSERT_EQ(mil != nullptr, v.storedPrix.has_value());
        if (mil) {
            EXPECT_EQ(mil->prix, *v.storedPrix);
            EXPECT_EQ(mil->quant, v.storedQuant);
        } else {
            EXPECT_TRUE(summary.message.contains(QStringLiteral("ligne 2"))) << summary.message.toStdString();
        }
    }
}

// A price below one franc, or with centimes, sent for the rice already
// stored: refused on every road and told in French; the stored price stays,
// so the counter never sells it at 0 F.
TEST_F(IncomingGates, aPriceBelowOneFrancNeverReplacesTheStoredPrice)
{
    // The same deliveries as an update of a product that exists. A refusal must leave the old
    // price in place here, not just keep a new row out.
    const std::pair<const char *, std::function<void(IncomingGates &, const Json &)>> roads[] =
        {
            {"socket",
             [](IncomingGates &t, const Json &row) {
        t.socket->handleMessage(QStringLiteral("database_update"),
                                Json{{"table", "product"}, {"action", "update"}, {"data", Json::array({row})}});
             }},
            {"pull",
             [](IncomingGates &t, const Json &row) {
        const Json changes =
            Json::array({Json{{"table", "product"}, {"action", "update"}, {"data", Json::array({row})}}});
        t.pull(SyncRunKind::Incremental, Json{{"id", 9}, {"upid", row["n"].dump()}, {"data", changes.dump()}});
             }},
                                                                                      {"full resynchronisation",
                                                                                       [](IncomingGates &t,
                                                                                          const Json &row) {
        const Json changes =
            Json::array({Json{{"table", "product"}, {"action", "update"}, {"data", Json::array({row})}}});
        t.pull(SyncRunKind::Full, Json{{"id", 9}, {"upid", row["n"].dump()}, {"data", changes.dump()}});
                                                                                       }},
        };
    int n = 0;
    // Text, number and decimal comma are tried for amounts below one franc. "3500.25" is the
    // subtle one: cut to whole francs it would equal the stored 3500, so the price alone could not
    // show that it was refused.
    for (const Json &prix : {Json("0.3"), Json(0.5), Json("0,5"), Json("3500.25")}) {
        for (const auto &[road, deliver] : roads) {
            SCOPED_TRACE(std::string(road) + ": " + prix.dump());
            freshShop();
            // Cleared for each case, or the message logged by the first refusal would satisfy the
            // check in all the later ones.
            logLines.clear();
            clock = clock.addSecs(10);
            deliver(*this, Json{{"pid", "riz"}, {"prix", prix}, {"n", ++n}});
            EXPECT_EQ(seen().prix, QStringLiteral("3500"));
            // This line shows that the row was read and refused; an unchanged price would also
            // result from a message that never arrived.
            EXPECT_TRUE(logged(QStringLiteral("n'est pas un prix en francs entiers")));
        }
    }
}
