/*
 * Checks how returns of sold goods are recorded and sent, and how a product's prices are refreshed
 * from its stock entries. A return starts as text maps built by line(), goes through the fixture's
 * createRetour(), which waits for the write's outcome, and is then checked on three sides: the
 * local boxes, the queue of updates and the requests the test service received. The fixture's sale
 * v1 sets what may be returned, so quantities used up by one return count against the next one in
 * the same test. The price tests add dated entries and read the product back after a refresh.
 */
#include "services/stock/product_price_service.h"
#include "services/stock/retour_service.h"
#include "stock_fixture.h"
#include "models/store/record_store.h"
#include "support/test_store.h"

#include <optional>

namespace {

using Line = RetourService::Line;

// Numbers travel as text, so a test can also pass unreadable ones. The name becomes "Article "
// plus the pid, which is the text the refusal messages quote.
Line line(const char *pid, const char *quant, const char *prix = "1500", const char *type = "NON_ENDOMMAGE")
{
    return Line{{"pid", pid}, {"nom", QStringLiteral("Article ") + pid}, {"quant", quant}, {"prix", prix}, {"type", type}};
}

class StockReturnTest : public StockFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the products and the sale below are added on top of
        // it.
        StockFixture::SetUp();
        addProduct("P1", "10");
        addProduct("P2", "10");
        addSale("v1", "2024-03-05 10:00");
        // These two quantities are the ceilings the refusal tests count from: 3 of P1 and 1.5 of
        // P2 in sale v1.
        addItem("P1", "3", "v1");
        addItem("P2", "1.5", "v1");
    }

    // The returned value says at once whether the return was accepted and stored; how the sending
    // ended arrives later through the callback and is left in last.
    RetourService::Created createRetour(const QList<Line> &lines)
    {
        std::optional<OfflineWrite::Result> result;
        // The callback writes into a local variable by reference, which is why the function waits
        // for it before returning.
        const RetourService::Created created = RetourService().createRetour(
            lines, QStringLiteral("Retour de vente v1"), QStringLiteral("v1"), &context,
            [&](const OfflineWrite::Result &r) { result = r; });
        // A refused return is not waited for. The wait sits in a lambda returning void because the
        // QTRY macro leaves with a bare return on failure, which would not compile in a function
        // that returns a value.
        if (created.ok)
            [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000); }();
        // After a refusal this empties last, so an outcome from an earlier return cannot be
        // mistaken for this one's.
        last = result;
        return created;
    }

    QObject context;
    std::optional<OfflineWrite::Result> last;
};

struct AmountCase {
    QList<Line> lines;
    const char *montant;
};

TEST_F(StockReturnTest, theAmountIsTheSumOfRoundedLines)
{
    // The cases add up to 8.5 units of P1 and returns accumulate, so the 3 sold by the fixture
    // would run out after the first case; with 10 more the sale holds 13.
    addItem("P1", "10", "v1");
    // Each line is rounded to whole francs, halves going up: 0.5 × 1001 = 500.5 gives 501. A price
    // that cannot be read counts as 0 and does not block the return.
    const AmountCase cases[] = {
        {{line("P1", "2.0"), line("P1", "1.0")}, "4500"},
        {{line("P1", "0.5")}, "750"},
        {{line("P1", "0.5", "1001")}, "501"},
        // Prices are read as the dialog shows them: leniently, rounded to whole francs.
        {{line("P1", "1.0", "1500.0")}, "1500"},
        {{line("P1", "1.0", " 1 500 ")}, "1500"},
        {{line("P1", "1.0", "1500.5")}, "1501"},
        {{line("P1", "0.5", "1500.0")}, "750"},
        {{line("P1", "1.0", "mille")}, "0"},
    };
    offline();
    for (const AmountCase &c : cases) {
        const auto created = createRetour(c.lines);
        ASSERT_TRUE(created.ok) << created.errorString.toStdString();
        // Earlier cases leave their returns in place, so the newest is taken from the end of the
        // list.
        const auto retours = RetourService().getAllRetours();
        EXPECT_EQ(retours.last()->montant, QString::fromUtf8(c.montant));
    }
}

TEST_F(StockReturnTest, offlineTheReturnIsStoredAndQueuedAndItsSoundUnitsAreBackInStock)
{
    offline();
    const double before = stock().getCurrentStock("P1");
    // The damaged line is put first on purpose: the return takes its type from it, while the two
    // sound lines after it must still go back in stock.
    const auto created = createRetour({line("P1", "2.0", "1500", "ENDOMMAGE"), line("P2", "1.5"), line("P1", "1.0")});
    ASSERT_TRUE(created.ok) << created.errorString.toStdString();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->outcome, OfflineWrite::Outcome::Queued);

    const auto retours = RetourService().getAllRetours();
    ASSERT_EQ(retours.size(), 1);
    const auto retour = retours.first();
    EXPECT_EQ(retour->retourId, created.retourId);
    EXPECT_EQ(retour->typeString, QStringLiteral("ENDOMMAGE")); // the first line's
    EXPECT_EQ(retour->statut, QStringLiteral("0"));
    EXPECT_EQ(retour->auteur, QStringLiteral("tok-secret"));
    EXPECT_EQ(retour->notes, QStringLiteral("Retour enregistré depuis la page de détail de vente"));

    const auto items = RetourService().getRetourItems(created.retourId);
    ASSERT_EQ(items.size(), 3);
    // The first line shares the return's own id and the following ones get larger ids, which keeps
    // the lines in the order they were given.
    EXPECT_EQ(items[0]->id, created.retourId);
    EXPECT_LT(items[0]->id->toLongLong(), items[1]->id->toLongLong());
    EXPECT_LT(items[1]->id->toLongLong(), items[2]->id->toLongLong());
    EXPECT_EQ(items[0]->stockRestore, QStringLiteral("0"));
    EXPECT_EQ(items[1]->stockRestore, QStringLiteral("1"));
    EXPECT_EQ(items[1]->quant, QStringLiteral("1.5"));
    EXPECT_FALSE(items[1]->raison.has_value());

    const auto queued = updatesOf("retour");
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued.first()->upid, created.retourId);
    // The queued change points at the local record by its store key, whereas its upid is the
    // return's business id.
    EXPECT_EQ(queued.first()->keyp, retour->key()->toString());
    // The change's data is a list with one map, and the return's lines are nested inside it
    // instead of being queued one by one.
    const Json map = queued.first()->dataJson().at(0);
    EXPECT_EQ(map["items"].size(), 3u);
    EXPECT_EQ(map["items"][1]["stock_restore"], "1");
    EXPECT_TRUE(map["items"][0]["raison"].is_null());
    // A return writes no stock entry; its sound P1 unit is in stock again,
    // the damaged two are not. Each sound line has its movement, queued
    // behind the return.
    QStringList moved;
    for (const auto &m : Boxes::getStockMovements().value().values())
        moved << QStringLiteral("%1 %2 %3")
                     .arg(m->productId.value_or(QString()), m->typeString.value_or(QString()),
                          QString::number(m->quantity.value_or(0)));
    EXPECT_EQ(moved, (QStringList{"P2 RETOUR_CLIENT 1.5", "P1 RETOUR_CLIENT 1"}));
    EXPECT_EQ(updatesOf("stock_movement").size(), 2);
    EXPECT_TRUE(Boxes::getStocks().value().isEmpty());
    // Three units of P1 came back but two were damaged, so the stock rises by 1.
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P1"), before + 1.0);
}

TEST_F(StockReturnTest, aConfirmedReturnIsAcknowledged)
{
    const auto created = createRetour({line("P1", "1.0")});
    ASSERT_TRUE(created.ok);
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->sent());
    EXPECT_TRUE(updatesOf("retour").isEmpty());
    // A confirmed return leaves the queue empty and stores the upid from the service's answer,
    // here "srv-" followed by the return's id.
    const auto acks = Boxes::getIndates().value().values();
    ASSERT_EQ(acks.size(), 1);
    EXPECT_EQ(acks.first()->upid, QStringLiteral("srv-") + created.retourId);
    const Json requests = requestsFor("createRetour");
    ASSERT_EQ(requests.size(), 1u);
    const Json &fields = requests[0]["fields"];
    // The comparison covers the order of the fields as well as their names. The expected list is
    // not alphabetical, so the JSON type has to keep insertion order.
    std::vector<std::string> names;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        names.push_back(it.key());
    EXPECT_EQ(names, (std::vector<std::string>{"token", "shopid", "device", "retour_id", "vid", "date", "auteur",
                                               "motif", "montant", "type", "statut", "notes", "items", "data"}));
    EXPECT_EQ(fields["montant"], "1500");
}

// Anything but a confirmation leaves the return queued (not dropped).
TEST_F(StockReturnTest, anUnconfirmedAnswerIsQueued)
{
    // In turn: an error status, a success status with no upid, an upid that is a number instead of
    // text, and an explicit refusal.
    const Json shapes[] = {Json{{"status", 500}}, Json{{"body", {{"status", 1}}}}, Json{{"body", {{"upid", 17}}}},
                           // Naming an upid does not make a refusal a confirmation.
                           Json{{"body", {{"success", false}, {"upid", "sr-refus"}}}}};
    for (const Json &shape : shapes) {
        // Each return alone in the queue: one queued behind another would
        // wait for the push, not go out on its own.
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        ASSERT_TRUE(service->seed(Json{{"createRetour", shape}}));
        // Four returns of 0.25 take 1 of the 1.5 units of P2 sold, so none is refused for its
        // quantity.
        ASSERT_TRUE(createRetour({line("P2", "0.25")}).ok);
        ASSERT_TRUE(last);
        EXPECT_EQ(last->outcome, OfflineWrite::Outcome::Queued);
        EXPECT_EQ(updatesOf("retour").size(), 1);
    }
    // Each return was really tried once before it was queued, and no answer was recorded as an
    // acknowledgement.
    EXPECT_EQ(requestsFor("createRetour").size(), std::size(shapes));
    EXPECT_TRUE(Boxes::getIndates().value().isEmpty());
}

TEST_F(StockReturnTest, withoutATokenTheReturnIsQueuedWithAnEmptyAuthor)
{
    (void)prefs().remove(QStringLiteral("token"));
    const auto created = createRetour({line("P1", "1.0")});
    ASSERT_TRUE(created.ok);
    EXPECT_EQ(RetourService().getAllRetours().first()->auteur, QString());
    const auto queued = updatesOf("retour");
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued.first()->auteur, QString());
    // The service is reachable here; the missing token alone keeps the request from going out.
    EXPECT_TRUE(requestsFor("createRetour").empty());
}

// The return and its lines are written together or not at all, and a
// return nothing can carry to the server is not kept.
TEST_F(StockReturnTest, aReturnThatCannotBeWrittenWholeLeavesNothing)
{
    struct Case {
        const char *name;
        const char *box; // whose writes fail
        bool signedIn;
        const char *message;
    };
    // The signed-out case comes last because the loop removes the token and does not put it back.
    const Case cases[] = {
        {"lines", "retour_items", true, "les lignes du retour n'ont pas pu être écrites"},
        {"queue without a session", "updates", false, "le retour n'a pas pu être gardé pour l'envoi"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(TestStore::openEveryBox());
        offline();
        if (!c.signedIn)
            (void)prefs().remove(QStringLiteral("token"));
        // The failure is set after the boxes are opened and before the return is created, so it
        // hits the return's own writes.
        TestStore::failWritesOf(QString::fromLatin1(c.box));
        // The length is taken as a baseline, since what matters is that the failed return adds
        // nothing to the queue.
        const qsizetype updates = Boxes::getUpdates().value().length();
        const auto created = createRetour({line("P1", "1.0"), line("P2", "0.5")});
        EXPECT_FALSE(created.ok);
        EXPECT_TRUE(created.errorString.contains(QString::fromUtf8(c.message))) << created.errorString.toStdString();
        EXPECT_TRUE(RetourService().getAllRetours().isEmpty());
        EXPECT_EQ(Boxes::getRetourItems().value().length(), 0);
        EXPECT_EQ(Boxes::getUpdates().value().length(), updates);
        EXPECT_TRUE(requestsFor("createRetour").empty());
    }
}

struct RefusedCase {
    const char *name;
    QList<Line> lines;
    const char *message;
};

TEST_F(StockReturnTest, badReturnsAreRefusedAndWriteNothing)
{
    offline();
    // This accepted return uses 1 of the 3 units sold, which gives the limit of 2 in the cases
    // below.
    ASSERT_TRUE(createRetour({line("P1", "1.0")}).ok); // 2 of P1 left
    const qsizetype updates = Boxes::getUpdates().value().length();
    // The limit quoted is what remains when the offending line is reached. With 2 of P1 left, a
    // first line of 1.0 leaves 1, so the second line of 1.5 is told 1. A product absent from the
    // sale has a limit of 0, and an unreadable quantity is treated like zero.
    const RefusedCase cases[] = {
        {"more than sold", {line("P2", "2.0")}, "La quantité à retourner pour \"Article P2\" ne peut pas dépasser 1.5"},
        {"more than left after an earlier return", {line("P1", "3.0")},
         "La quantité à retourner pour \"Article P1\" ne peut pas dépasser 2"},
        {"two lines of one product together too many", {line("P1", "1.0"), line("P1", "1.5")},
         "La quantité à retourner pour \"Article P1\" ne peut pas dépasser 1"},
        {"a product not in the sale", {line("P9", "1.0")},
         "La quantité à retourner pour \"Article P9\" ne peut pas dépasser 0"},
        {"nothing to return", {line("P1", "0")}, "La quantité à retourner pour \"Article P1\" doit être supérieure à 0"},
        {"unreadable quantity", {line("P1", "un")}, "La quantité à retourner pour \"Article P1\" doit être supérieure à 0"},
        {"no line", {}, "Veuillez sélectionner au moins un article"},
    };
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto created = createRetour(c.lines);
        EXPECT_FALSE(created.ok);
        EXPECT_EQ(created.errorString, QString::fromUtf8(c.message));
    }
    // What remains is the one accepted return, its single line and the queue as it stood after it.
    EXPECT_EQ(RetourService().getAllRetours().size(), 1);
    EXPECT_EQ(Boxes::getRetourItems().value().length(), 1);
    EXPECT_EQ(Boxes::getUpdates().value().length(), updates);
}

// ---- Price refresh -------------------------------------------------------------

class StockPriceTest : public StockFixture
{
protected:
    // The flag asks for the sale price as well as the purchase price; the result tells whether the
    // product was changed.
    static bool refresh(bool salePrice) { return ProductPriceService::instance().updateProductPriceFromLatestStock("P1", salePrice); }
};

TEST_F(StockPriceTest, theLatestDatedEntryGivesThePrices)
{
    auto product = addProduct("P1", "10");
    product->prixAchat = QStringLiteral("900");
    ASSERT_TRUE(product->save().ok());
    addEntry("P1", "5", "2024-03-06 09:00:00.000", "1100", "2000"); // stored first, dated later
    addEntry("P1", "5", "2024-03-05 09:00:00.000", "1000", "1800");
    // Stored last but with a date that cannot be read, this entry must not win, so neither storage
    // order nor a bad date decides the prices.
    addEntry("P1", "5", "pas une date", "700", "900");
    EXPECT_TRUE(refresh(true));
    const auto stored = stock().getProduct("P1");
    EXPECT_EQ(stored->prixAchat, QStringLiteral("1100"));
    EXPECT_EQ(stored->prix, QStringLiteral("2000"));
    EXPECT_TRUE(stored->dateModification.has_value());
    EXPECT_FALSE(refresh(true)); // nothing differs any more
}

TEST_F(StockPriceTest, onlyThePurchasePriceUnlessAsked)
{
    auto product = addProduct("P1", "10");
    addEntry("P1", "5", "2024-03-06 09:00:00.000", "1100", "2000");
    EXPECT_TRUE(refresh(false));
    // 1500 is the sale price the product already had; the entry's 2000 is left alone.
    EXPECT_EQ(stock().getProduct("P1")->prix, QStringLiteral("1500"));
    EXPECT_EQ(stock().getProduct("P1")->prixAchat, QStringLiteral("1100"));
}

// Three ways to have nothing to copy, built up in one test: no product, a product without entries,
// then an entry that brings nothing new.
TEST_F(StockPriceTest, nothingToCopyGivesFalse)
{
    EXPECT_FALSE(refresh(true));
    EXPECT_TRUE(logged("⚠️ [ProductPriceService] Produit non trouvé: P1"));
    auto product = addProduct("P1", "10");
    EXPECT_FALSE(refresh(true));
    EXPECT_TRUE(logged("⚠️ [ProductPriceService] Aucun stock trouvé pour le produit: P1"));
    product->prixAchat = QStringLiteral("1000");
    ASSERT_TRUE(product->save().ok());
    // An empty sale price must not overwrite the product's, even though the sale price was asked
    // for.
    addEntry("P1", "5", "2024-03-06 09:00:00.000", "1000", "");
    EXPECT_FALSE(refresh(true)); // same purchase price, empty sale price
}

} // namespace

// A return gives back what the customer paid for the units: the sale of
// 2 coffees of 1 250 at 10 % off took 2 250 for both.
TEST_F(StockReturnTest, theAmountIsWhatTheCustomerPaidForTheUnits)
{
    addSale("v2", "2024-03-05 11:00");
    for (const auto &[key, vente] : Boxes::getVentes().value().toMap())
        if (vente && vente->vid == QLatin1String("v2")) {
            // The sale is changed on a copy and put back under the same key, so the stored record
            // is replaced, not duplicated.
            auto paid = std::make_shared<AllVente>(*vente);
            // The line comes to 2 × 1250 = 2500 but 2250 was paid, a ratio of 0.9, so one unit is
            // worth 1250 × 0.9 = 1125.
            paid->montant = QStringLiteral("2250");
            ASSERT_TRUE(Boxes::getVentes().value().put(key, paid).ok());
        }
    auto coffee = std::make_shared<AllItem>();
    coffee->id = coffee->vid = QStringLiteral("v2");
    coffee->pid = QStringLiteral("P1");
    coffee->nom = QStringLiteral("Café");
    coffee->quant = QStringLiteral("2");
    coffee->prix = QStringLiteral("1250");
    ASSERT_TRUE(Boxes::getItems().value().add(coffee).ok());
    // Returns units of v2 and gives back the stored amount. The record is found by its return id,
    // so the order of the box does not matter; if it is missing, the empty text makes the
    // comparison fail.
    auto give = [this](const char *quant) -> QString {
        std::optional<OfflineWrite::Result> result;
        const auto created = RetourService().createRetour({line("P1", quant, "1250")}, QStringLiteral("Retour de vente v2"),
                                                          QStringLiteral("v2"), &context,
                                                          [&](const OfflineWrite::Result &r) { result = r; });
        EXPECT_TRUE(created.ok) << created.errorString.toStdString();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000); }();
        for (const auto &retour : Boxes::getRetours().value().values())
            if (retour && retour->retourId == created.retourId)
                return retour->montant.value_or(QString());
        return QString();
    };
    EXPECT_EQ(give("1.0"), QStringLiteral("1125"));
    EXPECT_EQ(give("1.0"), QStringLiteral("1125")); // both back: 2 250 in all
    // A third coffee was never sold: refused in French, nothing written.
    const int before = Boxes::getRetours().value().values().size();
    const auto third = RetourService().createRetour({line("P1", "1.0", "1250")}, QStringLiteral("Retour de vente v2"),
                                                    QStringLiteral("v2"));
    EXPECT_FALSE(third.ok);
    // The limit is 0 although v1 also sold P1, because quantities are counted per sale. The name
    // quoted comes from the return's line, not from the "Café" stored with the sale.
    EXPECT_EQ(third.errorString, QStringLiteral("La quantité à retourner pour \"Article P1\" ne peut pas dépasser 0"));
    EXPECT_EQ(Boxes::getRetours().value().values().size(), before);
}
