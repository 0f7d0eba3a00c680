/*
 * Checks `updateStock`, which validates a signed quantity, records a movement with the stock
 * before and after, and queues that movement for sending. A refused change must leave neither a
 * movement nor a queued row. The movement is only a history: the current stock is derived from
 * other records, so it does not change after these calls. The later tests cover the fields sent,
 * the options, a closed box and the order of the history.
 */
#include "services/stock/stock_reading.h"
#include "stock_fixture.h"

namespace {

class StockMovementTest : public StockFixture
{
protected:
    static QList<std::shared_ptr<StockMovement>> movements() { return Boxes::getStockMovements().value().values(); }
};

// The validation and movement cases: {stock, quantity, alert, service} -> accepted, message.
struct ValidationCase {
    const char *name;
    const char *quant;
    // Signed: a negative quantity takes units out and a positive one brings them in.
    double quantity;
    bool blockingAlert;
    bool service;
    bool accepted;
    // Compared only when the change is refused. It shows the quantity asked for without its sign.
    const char *message;
};

// The blocking alert has a minimum of 0, so the rows turn on whether the stock would fall below
// zero: 2.5 - 2.5 = 0 is accepted, 1 - 2.5 = -1.5 is refused.
const ValidationCase validationCases[] = {
    {"negative stock allowed without an alert", "3", -5, false, false, true, ""},
    {"refused when the alert blocks sales", "3", -5, true, false, false, "Stock insuffisant: 3 (demandé: 5)"},
    {"a service is never refused", "0", -5, true, true, true, ""},
    {"a positive quantity always goes", "0", 4, true, false, true, ""},
    {"reaching exactly zero goes", "2.5", -2.5, true, false, true, ""},
    {"half units in the message", "1", -2.5, true, false, false, "Stock insuffisant: 1 (demandé: 2.5)"},
};

// Adds the row as a test parameter while keeping the helpers of `StockMovementTest`.
class StockValidationTable : public StockMovementTest, public ::testing::WithParamInterface<ValidationCase>
{
};

TEST_P(StockValidationTable, validatesThenRecords)
{
    const ValidationCase &c = GetParam();
    addProduct("P1", c.quant, c.service ? "Service" : "Produit");
    if (c.blockingAlert)
        addAlert("P1", 0, 100, true, true);
    // Read ahead of the update, so the figures recorded in the movement are checked against a
    // value taken independently.
    const double before = stock().getCurrentStock("P1");
    const StockOutcome outcome = stock().updateStock("P1", "Vente", StockMovementType::VENTE, c.quantity);
    EXPECT_EQ(outcome.ok(), c.accepted) << outcome.errorString().toStdString();
    // A refusal must be of the insufficient kind, distinct from the validation error an unknown
    // product gives, and must happen before any write. The return skips the checks meant for
    // accepted rows.
    if (!c.accepted) {
        EXPECT_TRUE(outcome.isInsufficient());
        EXPECT_EQ(outcome.errorString(), QString::fromUtf8(c.message));
        EXPECT_TRUE(movements().isEmpty());
        EXPECT_TRUE(updatesOf("stock_movement").isEmpty());
        return;
    }
    ASSERT_EQ(movements().size(), 1);
    const auto m = movements().first();
    EXPECT_DOUBLE_EQ(*m->stockBefore, before);
    EXPECT_DOUBLE_EQ(*m->stockAfter, before + c.quantity); // not limited at 0
    EXPECT_EQ(updatesOf("stock_movement").size(), 1);
}

// Each row of the table runs as a test of its own, with freshly seeded data.
INSTANTIATE_TEST_SUITE_P(Cases, StockValidationTable, ::testing::ValuesIn(validationCases));

// Without a blocking alert the sale goes through, 3 - 5 = -2, and two lines are logged: the
// warning and the usual update line.
TEST_F(StockMovementTest, aNegativeStockIsLogged)
{
    addProduct("P1", "3");
    ASSERT_TRUE(stock().updateStock("P1", "Vente", StockMovementType::VENTE, -5).ok());
    EXPECT_TRUE(logged("⚠️ ATTENTION: Stock négatif autorisé pour P1: 3 → -2"));
    EXPECT_TRUE(logged("✅ Stock mis à jour: Savon - 3 → -2 (VENTE)"));
}

// An unknown product is a validation error, found before any movement is written.
TEST_F(StockMovementTest, unknownProductIsRefusedAndNothingWritten)
{
    const StockOutcome outcome = stock().updateStock("nope", "Vente", StockMovementType::VENTE, -1);
    EXPECT_TRUE(outcome.isValidation());
    EXPECT_EQ(outcome.errorString(), QStringLiteral("Produit non trouvé: nope"));
    EXPECT_TRUE(movements().isEmpty());
    EXPECT_TRUE(logged("❌ Erreur lors de la mise à jour du stock: Produit non trouvé: nope"));
}

TEST_F(StockMovementTest, theMovementAndItsQueuedChangeCarryEveryField)
{
    addProduct("P1", "10");
    StockUpdateOptions options;
    options.referenceId = QStringLiteral("v-1");
    options.unitPrice = 1500;
    options.notes = QStringLiteral("note");
    options.fromLocationId = QStringLiteral("loc-1");
    ASSERT_TRUE(stock().updateStock("P1", "Vente", StockMovementType::VENTE, -1.5, options).ok());
    ASSERT_EQ(movements().size(), 1);
    const auto m = movements().first();
    EXPECT_EQ(m->typeString, QStringLiteral("VENTE"));
    EXPECT_DOUBLE_EQ(*m->quantity, -1.5);
    EXPECT_DOUBLE_EQ(*m->stockAfter, 8.5);
    // The total is the quantity without its sign times the unit price: 1.5 × 1500 = 2250.
    EXPECT_DOUBLE_EQ(*m->totalValue, 2250);
    EXPECT_EQ(m->auteur, QStringLiteral("tok-secret"));
    EXPECT_FALSE(m->toLocationId.has_value());
    // The date must be readable by `StockReading::instant`, not merely present.
    EXPECT_TRUE(StockReading::instant(*m->date).has_value());

    const auto queued = updatesOf("stock_movement");
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued.first()->keyp, m->movementId);
    EXPECT_EQ(queued.first()->action, QStringLiteral("create"));
    const Json row = queued.first()->dataJson().at(0);
    // The keys are compared as a list, so their order counts as well as their names. A field added
    // to the payload or moved in it needs the same change here.
    std::vector<std::string> keys;
    for (auto it = row.begin(); it != row.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"movementId", "productId", "type", "quantity", "stockBefore",
                                              "stockAfter", "date", "auteur", "reason", "referenceId", "unitPrice",
                                              "totalValue", "notes", "fromLocationId", "toLocationId"}));
    // The quantity travels as a floating number, unlike a product's own quantity, which is text.
    EXPECT_TRUE(row["quantity"].is_number_float());
    EXPECT_DOUBLE_EQ(row["quantity"].get<double>(), -1.5);
    // An unset location is still sent, as null, so the row keeps the same set of keys.
    EXPECT_TRUE(row["toLocationId"].is_null());
    // The movement is a history: the derived stock does not read it.
    EXPECT_DOUBLE_EQ(stock().getCurrentStock("P1"), 10);
}

TEST_F(StockMovementTest, totalValueUsesTheAbsoluteQuantity)
{
    addProduct("P1", "10");
    StockUpdateOptions options;
    options.unitPrice = 1500;
    ASSERT_TRUE(stock().updateStock("P1", "Vente", StockMovementType::VENTE, -2, options).ok());
    EXPECT_DOUBLE_EQ(*movements().first()->totalValue, 3000);
}

// `skipSync` affects the queue only; the movement is still stored locally.
TEST_F(StockMovementTest, skipSyncStoresWithoutQueueing)
{
    addProduct("P1", "10");
    StockUpdateOptions options;
    options.skipSync = true;
    ASSERT_TRUE(stock().updateStock("P1", "Achat", StockMovementType::ACHAT, 3, options).ok());
    EXPECT_EQ(movements().size(), 1);
    EXPECT_TRUE(updatesOf("stock_movement").isEmpty());
}

// A closed box is not an error for the caller: the update succeeds, the movement is skipped with a
// warning and nothing is queued. The alert reports 3 and not 2, because the derived stock does not
// include the movement's quantity. The history reads as empty.
TEST_F(StockMovementTest, withTheMovementsBoxClosedNothingIsStoredButAlertsAreChecked)
{
    addProduct("P1", "3");
    addAlert("P1", 5, 20);
    ASSERT_TRUE(RecordStore::instance().closeBox(QStringLiteral("stock_movements")).ok());
    EXPECT_TRUE(stock().updateStock("P1", "Vente", StockMovementType::VENTE, -1).ok());
    EXPECT_TRUE(logged("⚠️ Box stock_movements non ouverte - mouvement non enregistré"));
    EXPECT_TRUE(logged("⚠️ Alerte stock: Stock faible: 3 (minimum: 5)"));
    EXPECT_TRUE(updatesOf("stock_movement").isEmpty());
    EXPECT_TRUE(stock().getMovementHistory("P1").isEmpty());
}

TEST_F(StockMovementTest, historyIsNewestFirstForOneProduct)
{
    addProduct("P1", "10");
    addProduct("P2", "10");
    // Writes movements straight to the box so that the test can choose their dates. A failed
    // `ASSERT_TRUE` in here leaves only the lambda, not the test.
    auto put = [](const char *pid, const char *date) {
        auto m = std::make_shared<StockMovement>();
        m->movementId = BusinessId::nextText();
        m->productId = QString::fromUtf8(pid);
        m->setType(StockMovementType::ACHAT);
        m->quantity = 1;
        m->stockBefore = 0;
        m->stockAfter = 1;
        m->date = QString::fromUtf8(date);
        m->auteur = QStringLiteral("system");
        ASSERT_TRUE(Boxes::getStockMovements().value().add(m).ok());
    };
    // Stored out of date order on purpose, so that insertion order cannot pass for sorting. P2 has
    // the newest date, which would come first if products were mixed.
    put("P1", "2024-03-01 10:00:00.000");
    put("P1", "2024-03-03 10:00:00.000");
    put("P2", "2024-03-04 10:00:00.000");
    put("P1", "2024-03-02 10:00:00.000");
    const auto history = stock().getMovementHistory("P1");
    // The size must be right before the list is indexed, so this check stops the test.
    ASSERT_EQ(history.size(), 3);
    EXPECT_EQ(history[0]->date, QStringLiteral("2024-03-03 10:00:00.000"));
    EXPECT_EQ(history[2]->date, QStringLiteral("2024-03-01 10:00:00.000"));
    EXPECT_TRUE(stock().getMovementHistory("P3").isEmpty());
}

} // namespace
