/*
 * Checks `recordStockOut`, which takes units out of stock by writing a negative stock entry
 * together with its movement, then tries to send the entry. The immediate outcome tells whether
 * the change was accepted locally; the callback later tells whether the entry was sent or queued.
 * Refusals must happen before any write. A confirmed entry gets an acknowledgement record, and an
 * unconfirmed one stays queued under the "stock" table.
 */
#include "stock_fixture.h"
#include "support/test_store.h"

#include <optional>

namespace {

class StockOutTest : public StockFixture
{
protected:
    // Returns what the callback reported and leaves the immediate outcome in `outcome`. A refused
    // stock-out is not waited for, so a test of a refusal reads `outcome`.
    std::optional<OfflineWrite::Result> stockOut(const char *pid, double quantity, const char *notes = "")
    {
        std::optional<OfflineWrite::Result> result;
        outcome = stock().recordStockOut(QString::fromUtf8(pid), QStringLiteral("Casse"), quantity,
                                         QString::fromUtf8(notes), &context,
                                         [&](const OfflineWrite::Result &r) { result = r; });
        // `QTRY_VERIFY_WITH_TIMEOUT` runs the event loop until the callback has filled `result`.
        // It sits in a lambda because the macro returns without a value on failure, which a
        // function with a return type does not allow.
        if (outcome.ok())
            [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000); }();
        return result;
    }
    static QList<std::shared_ptr<AllStock>> entries() { return Boxes::getStocks().value().values(); }
    static QList<std::shared_ptr<StockMovement>> movements() { return Boxes::getStockMovements().value().values(); }

    QObject context;
    // Holds the outcome of the latest `stockOut` call only, so it has to be read before the next
    // one.
    StockOutcome outcome;
};

TEST_F(StockOutTest, aQuantityNotAboveZeroIsRefusedBeforeAnyWrite)
{
    addProduct("P1", "10");
    for (const double quantity : {0.0, -1.0}) {
        stockOut("P1", quantity);
        EXPECT_TRUE(outcome.isValidation());
        EXPECT_EQ(outcome.errorString(), QStringLiteral("Quantité invalide"));
    }
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_TRUE(movements().isEmpty());
}

// The movement and the stock entry go together: an entry that cannot be
// written leaves no movement behind.
TEST_F(StockOutTest, anEntryThatCannotBeWrittenLeavesNoMovement)
{
    offline();
    addProduct("P1", "10");
    // Only the entries' box fails, which makes the movement the half that could be left behind.
    TestStore::failWritesOf(QStringLiteral("stocks"));
    stockOut("P1", 2);
    EXPECT_FALSE(outcome.ok());
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_TRUE(movements().isEmpty());
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P1"), 10);
}

TEST_F(StockOutTest, offlineTheEntryIsWrittenAndQueued)
{
    offline();
    addProduct("P1", "10");
    // Notes made only of spaces count as none, so the movement's note is built from the reason:
    // "Sortie de stock — Casse".
    const auto result = stockOut("P1", 2, "   ");
    ASSERT_TRUE(outcome.ok()) << outcome.errorString().toStdString();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, OfflineWrite::Outcome::Queued);

    ASSERT_EQ(entries().size(), 1);
    const auto entry = entries().first();
    // The quantity is given as a positive 2 and stored negated, as text with a decimal part. The
    // derived stock reads this entry: 10 - 2 = 8.
    EXPECT_EQ(entry->quant, QStringLiteral("-2.0"));
    EXPECT_EQ(entry->achat, QStringLiteral("0"));
    EXPECT_EQ(entry->provider, QStringLiteral("Casse"));
    EXPECT_EQ(entry->vente, QString());
    EXPECT_FALSE(entry->expiration.has_value());
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P1"), 8);

    ASSERT_EQ(movements().size(), 1);
    const auto m = movements().first();
    EXPECT_EQ(m->typeString, QStringLiteral("AJUSTEMENT"));
    EXPECT_DOUBLE_EQ(*m->quantity, -2);
    EXPECT_DOUBLE_EQ(*m->stockAfter, *m->stockBefore - 2);
    // The movement points to its entry through the entry's `sid`.
    EXPECT_EQ(m->referenceId, entry->sid);
    EXPECT_EQ(m->notes, QStringLiteral("Sortie de stock — Casse"));

    // The movement stays local here; the entry alone is queued, so the stock-out is not sent
    // twice.
    EXPECT_TRUE(updatesOf("stock_movement").isEmpty());
    const auto queued = updatesOf("stock");
    ASSERT_EQ(queued.size(), 1);
    // Two identifiers are kept: `upid` is the entry's business id, `keyp` its key in the box.
    EXPECT_EQ(queued.first()->upid, entry->sid);
    EXPECT_EQ(queued.first()->keyp, entry->key()->toString());
    const Json row = queued.first()->dataJson().at(0);
    // Comparing the dumped text checks the order of the fields too, and that the quantity and
    // prices are sent as text.
    EXPECT_EQ(row.dump(), Json({{"sid", JsonText::toStd(*entry->sid)}, {"pid", "P1"},
                                {"date", JsonText::toStd(*entry->date)}, {"quant", "-2.0"}, {"prix", "0"},
                                {"prixVente", ""}, {"provider", "Casse"}})
                              .dump());
}

TEST_F(StockOutTest, aConfirmedEntryIsAcknowledgedAndNotQueued)
{
    addProduct("P1", "10");
    const auto result = stockOut("P1", 1.5, " Cadeau client ");
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->sent());
    // The note is trimmed before it is stored.
    EXPECT_EQ(movements().first()->notes, QStringLiteral("Cadeau client"));
    const auto entry = entries().first();
    EXPECT_EQ(entry->quant, QStringLiteral("-1.5"));
    EXPECT_TRUE(Boxes::getUpdates().value().isEmpty());
    const auto acks = Boxes::getIndates().value().values();
    ASSERT_EQ(acks.size(), 1);
    // The acknowledgement pairs the id given by the service with the local `sid`.
    EXPECT_EQ(acks.first()->upid, QStringLiteral("srv-") + *entry->sid);
    EXPECT_EQ(acks.first()->inid, entry->sid);

    const Json requests = requestsFor("createStock");
    ASSERT_EQ(requests.size(), 1u);
    const Json &fields = requests[0]["fields"];
    std::vector<std::string> names;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        names.push_back(it.key());
    // The order of the form fields is part of the check, as the names are compared as a list.
    EXPECT_EQ(names, (std::vector<std::string>{"token", "shopid", "pid", "sid", "date", "quant", "prix", "provider",
                                               "prixVente", "device", "data"}));
    EXPECT_EQ(requests[0]["query"]["create"], "yes");
    EXPECT_EQ(fields["data"][0]["table"], "stock");
    EXPECT_EQ(fields["data"][0]["key"], 1);
}

// Anything but a confirmation leaves the entry queued (not dropped).
TEST_F(StockOutTest, anUnconfirmedAnswerIsQueued)
{
    addProduct("P1", "10");
    // One answer is an HTTP error and the other a body that is not the expected reply. Neither
    // confirms the entry, so both lead to the queue.
    const Json shapes[] = {Json{{"status", 500}}, Json{{"raw", "<html>erreur</html>"}}};
    int n = 0;
    for (const Json &shape : shapes) {
        ASSERT_TRUE(service->seed(Json{{"createStock", shape}}));
        const auto result = stockOut("P1", 1);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->outcome, OfflineWrite::Outcome::Queued);
        // The count grows from 1 to 2: the second stock-out adds its row without replacing the
        // first.
        EXPECT_EQ(updatesOf("stock").size(), ++n);
    }
    EXPECT_TRUE(logged("⚠️ Sync sortie stock — HTTP 500: "));
    EXPECT_TRUE(Boxes::getIndates().value().isEmpty());
}

// Taking 3 from 1 would leave -2, which the blocking alert refuses. The refusal comes before the
// entry, the movement and the queue.
TEST_F(StockOutTest, aBlockedProductWritesNothing)
{
    addProduct("P1", "1");
    addAlert("P1", 0, 10, true, true);
    stockOut("P1", 3);
    EXPECT_TRUE(outcome.isInsufficient());
    EXPECT_EQ(outcome.errorString(), QStringLiteral("Stock insuffisant: 1 (demandé: 3)"));
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_TRUE(movements().isEmpty());
    EXPECT_TRUE(Boxes::getUpdates().value().isEmpty());
}

// Without a shop id the stock-out stops before any write and before any request.
TEST_F(StockOutTest, withoutAShopNothingIsWritten)
{
    addProduct("P1", "10");
    (void)prefs().remove(QStringLiteral("shopid"));
    stockOut("P1", 1);
    EXPECT_EQ(outcome.errorString(), QStringLiteral("Boutique non identifiée"));
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_TRUE(movements().isEmpty());
    EXPECT_TRUE(requestsFor("createStock").empty());
}

} // namespace
