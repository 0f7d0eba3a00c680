/*
 * Checks how table changes from a sync end up in the local boxes, by feeding JSON rows to the
 * dispatcher and reading the stored records back. Rows go through apply() with a kind (full or
 * incremental), a table name, an action and a set of indexes built beforehand. Calls that share
 * one SyncIndexes count as one run, while once() builds new indexes and so stands for a separate
 * run. Box contents last through a test, so several tests clear or reopen boxes before they reuse
 * an id. Expected values cover defaults for absent members, members kept on update, duplicate
 * creates, deletes, refused state changes and malformed input.
 */
#include "services/facture_items_storage.h"
#include "services/stock/stock_service.h"
#include "sync_fixture.h"

#include <functional>

namespace {

class ApplyTablesTest : public SyncFixture
{
protected:
    // Applies one table change in a run of its own.
    SyncDispatcher::Outcome once(SyncRunKind kind, const QString &table, const QString &action, const Json &rows,
                                 const Json &elementJson = Json::object())
    {
        // The indexes live for this one call, so a record made by an earlier once() can be found
        // only through what built() reads at this point. A test that needs several calls to act as
        // one run keeps its own SyncIndexes and calls apply() directly.
        SyncIndexes indexes = built();
        return apply(kind, table, action, rows, indexes, elementJson);
    }

    template <typename T>
    static QList<std::shared_ptr<T>> all()
    {
        // The list follows the box's own order. Tests that read positions such as [0] or [2]
        // depend on that order staying stable.
        return SyncBoxes::get<T>().value().values();
    }
    template <typename T>
    static std::shared_ptr<T> only()
    {
        // Needs the box to hold exactly one T. An ASSERT macro cannot be used here because it
        // returns without a value, so a wrong count is reported with the box name and the function
        // goes on. With two records the first is handed back; with none, value(0) gives a null
        // pointer instead of reading past the list.
        const auto records = all<T>();
        EXPECT_EQ(records.size(), 1) << T::boxName;
        return records.value(0);
    }
};

} // namespace

// Later rows of one full run find what the run created, and an update row
// changes only the members it carries.
TEST_F(ApplyTablesTest, laterRowsOfARunFindWhatItCreated)
{
    // Each case gives a row to create, a partial row to update, and a check run after both. The
    // checks look at one member the update carries and at others that only the create carried, so
    // a handler that rebuilds the record from the update row fails.
    struct Case {
        const char *table;
        Json create;
        Json update;
        std::function<void()> check;
    } cases[] = {
        {"inventory", {{"invid", "i1"}, {"productId", "p1"}, {"qtt", "4"}}, {{"invid", "i1"}, {"qtr", "3"}},
         [] {
             // The update sends qtr alone, so qtt must still be the "4" from the create.
             auto r = only<AllInventory>();
             EXPECT_EQ(r->qtr, QStringLiteral("3"));
             EXPECT_EQ(r->qtt, QStringLiteral("4"));
         }},
        {"location", {{"locationId", "l1"}, {"name", "Dépôt"}, {"typeString", "ENTREPOT"}}, {{"id", "l1"}, {"phone", "77"}},
         [] {
             // The create names the record by locationId and the update by id, and both must reach
             // the same record. The row's typeString is read back from the member type.
             auto r = only<Location>();
             EXPECT_EQ(r->phone, QStringLiteral("77"));
             EXPECT_EQ(r->type, QStringLiteral("ENTREPOT"));
             EXPECT_EQ(r->key()->text(), QStringLiteral("l1"));
         }},
        {"product_location_stock", {{"stockId", "p1_l1"}, {"productId", "p1"}, {"quantity", 12.5}},
         {{"stockId", "p1_l1"}, {"notes", "recompté"}},
         [] {
             auto r = only<ProductLocationStock>();
             EXPECT_EQ(r->quantity, 12.5); // absent from the update: kept
             EXPECT_EQ(r->notes, QStringLiteral("recompté"));
             EXPECT_EQ(r->key()->text(), QStringLiteral("p1_l1"));
         }},
        {"stock_movement",
         {{"movementId", "m1"}, {"productId", "p1"}, {"quantity", "2"}, {"stockBefore", "10"}, {"stockAfter", "8"},
          {"unitPrice", "500"}},
         {{"movementId", "m1"}, {"notes", "corrigé"}, {"stockAfter", "pas un nombre"}},
         [] {
             auto r = only<StockMovement>();
             EXPECT_EQ(r->quantity, 2);
             EXPECT_EQ(r->stockBefore, 10);
             // The update sends a text that is no number for stockAfter, so the stored 8 stays
             // while the notes of the same row are still taken.
             EXPECT_EQ(r->stockAfter, 8);
             EXPECT_EQ(r->unitPrice, 500);
             EXPECT_EQ(r->notes, QStringLiteral("corrigé"));
             // Neither row gives a type, so this is the default set at creation.
             EXPECT_EQ(r->typeString, QStringLiteral("AJUSTEMENT"));
         }},
        {"retour", {{"retour_id", "r1"}, {"vid", "v1"}, {"montant", "500"}}, {{"retour_id", "r1"}, {"statut", "1"}},
         [] {
             auto r = only<AllRetour>();
             EXPECT_EQ(r->statut, QStringLiteral("1"));
             EXPECT_EQ(r->montant, QStringLiteral("500"));
         }},
        {"troc", {{"trocid", "t1"}, {"clientProductQuantity", "3"}, {"shopProductQuantity", "2"}},
         {{"trocid", "t1"}, {"montant", "900"}, {"shopProductQuantity", "2.5"}},
         [] {
             auto r = only<AllTroc>();
             EXPECT_EQ(r->montant, QStringLiteral("900"));
             EXPECT_EQ(r->clientProductQuantity, 3); // absent: kept
             EXPECT_EQ(r->shopProductQuantity, 2);   // not a whole number: kept
         }},
        {"convention", {{"convid", "c1"}, {"structure", "IPM Dakar"}, {"membres", "Awa,Moussa"}},
         {{"convid", "c1"}, {"telephone", "33"}},
         [] {
             auto r = only<AllConvention>();
             EXPECT_EQ(r->telephone, QStringLiteral("33"));
             EXPECT_EQ(r->membres, QStringLiteral("Awa,Moussa"));
         }},
        {"notification", {{"id", "n1"}, {"title", "Stock bas"}}, {{"id", "n1"}, {"isRead", 1}},
         [] {
             auto r = only<AllNotification>();
             // The row carries the number 1, which is stored as a boolean.
             EXPECT_TRUE(r->isRead);
             EXPECT_EQ(r->title, QStringLiteral("Stock bas"));
         }},
        {"caisse", {{"cid", "k1"}, {"etat", "1"}, {"cash", "1000"}, {"auteur", "u1"}}, {{"cid", "k1"}, {"etat", "0"}},
         [] {
             // The update closes the session with etat "0" and must leave the cash of 1000 alone.
             auto r = only<AllCaisse>();
             EXPECT_EQ(r->etat, QStringLiteral("0"));
             EXPECT_EQ(r->cash, QStringLiteral("1000"));
         }},
        {"pointDeVente", {{"pointDeVenteId", "pv1"}, {"name", "Plateau"}, {"isActive", 1}},
         {{"pointDeVenteId", "pv1"}, {"address", "Rue 10"}},
         [] {
             auto r = only<PointDeVente>();
             EXPECT_EQ(r->address, QStringLiteral("Rue 10"));
             EXPECT_EQ(r->isActive, true);
             EXPECT_EQ(r->key()->text(), QStringLiteral("pv1"));
         }},
        {"ventab", {{"vtid", "vt1"}, {"tabid", "tb1"}, {"selecteds", "[]"}}, {{"vtid", "vt1"}, {"vid", "v9"}},
         [] {
             auto r = only<AllVentab>();
             EXPECT_EQ(r->vid, QStringLiteral("v9"));
             EXPECT_EQ(r->tabid, QStringLiteral("tb1"));
         }},
        {"paiement_dette", {{"pid", "d1"}, {"montant", "5000"}, {"fournisseur", "Sow"}}, {{"pid", "d1"}, {"montant", "6000"}},
         [] {
             auto r = only<AllPaiementDetteFournisseur>();
             EXPECT_EQ(r->montant, QStringLiteral("6000"));
             EXPECT_EQ(r->fournisseur, QStringLiteral("Sow"));
             // No row gives a mode, so this value is the default from the create, and it has to
             // survive the update.
             EXPECT_EQ(r->mode, QStringLiteral("espèce"));
         }},
    };
    // The cases share one store without clearing it. This works because each case reads a record
    // type that no other case here writes, so only() still finds a single record.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        // One set of indexes serves all three calls below. It is built before the record exists,
        // so the second create and the update can find the record only if the first create also
        // entered it in the indexes.
        SyncIndexes indexes = built();
        const Json element = {{"auteur", "a1"}};
        ASSERT_TRUE(apply(SyncRunKind::Full, c.table, "create", Json::array({c.create}), indexes, element).applied);
        // The same create again changes nothing.
        apply(SyncRunKind::Full, c.table, "create", Json::array({c.create}), indexes, element);
        ASSERT_TRUE(apply(SyncRunKind::Full, c.table, "update", Json::array({c.update}), indexes, element).applied);
        // The check runs last and starts with only(), so a second record left by the repeated
        // create fails here too.
        c.check();
    }
}

// Covers absent members in both kinds of run for users, then for stock movements in full runs. The
// stored value must win over any default when the update row has no such member.
TEST_F(ApplyTablesTest, updatesKeepWhatTheRowDoesNotCarry)
{
    // A disabled member stays disabled when an update does not say otherwise.
    for (SyncRunKind kind : {SyncRunKind::Full, SyncRunKind::Incremental}) {
        // Both passes use the uid "u1". Without the clear, the second pass would find the user of
        // the first, and its create would be a duplicate that proves nothing.
        ASSERT_TRUE(Boxes::getUsers().value().clear().ok());
        SyncIndexes indexes = built();
        apply(kind, "user", "create", Json::array({{{"uid", "u1"}, {"nom", "Awa"}, {"actif", "0"}}}), indexes);
        apply(kind, "user", "update", Json::array({{{"uid", "u1"}, {"telephone", "77 000"}}}), indexes);
        auto u = only<AllUser>();
        // The update does not mention actif, so "0" has to stay. A handler that filled in a
        // default here would change the member's state without anyone asking.
        EXPECT_EQ(u->actif, QStringLiteral("0"));
        EXPECT_EQ(u->telephone, QStringLiteral("77 000"));
        EXPECT_EQ(u->nom, QStringLiteral("Awa"));
    }

    // A location quantity or movement update without its quantities keeps them.
    once(SyncRunKind::Full, "stock_movement", "create",
         Json::array({{{"movementId", "m1"}, {"quantity", 3}, {"stockBefore", 5}, {"stockAfter", 2}}}));
    // This is a separate run, so the movement is found through new indexes. The three quantities
    // are absent from the row and must stay at 3, 5 and 2 instead of falling back to 0.
    once(SyncRunKind::Full, "stock_movement", "update", Json::array({{{"movementId", "m1"}, {"reason", "vente"}}}));
    auto m = only<StockMovement>();
    EXPECT_EQ(m->quantity, 3);
    EXPECT_EQ(m->stockBefore, 5);
    EXPECT_EQ(m->stockAfter, 2);
    EXPECT_EQ(m->reason, QStringLiteral("vente"));
    // A price that is no number clears the stored one; an absent one keeps it.
    once(SyncRunKind::Full, "stock_movement", "update", Json::array({{{"movementId", "m1"}, {"unitPrice", "x"}}}));
    EXPECT_FALSE(only<StockMovement>()->unitPrice.has_value());
}

TEST_F(ApplyTablesTest, deleteRemovesWhatItNamesAndNeverCreates)
{
    // One row serves the delete of an unknown record, the create and the final delete, so it must
    // hold the id its table is looked up by.
    struct Case {
        const char *table;
        Json row;
        // For tables with lines, the count adds the parent records and their lines. A return with
        // one line counts 2 after the create, and the count reaches 0 only when the line is gone
        // as well.
        std::function<qsizetype()> count;
    } cases[] = {
        {"user", {{"uid", "u1"}}, [] { return all<AllUser>().size(); }},
        {"config", {{"cid", "c1"}, {"uid", "u1"}}, [] { return all<AllConfig>().size(); }},
        {"commande_cuisine", {{"ccid", "v1"}, {"statut", "en_preparation"}}, [] { return all<CommandeCuisine>().size(); }},
        {"inventory", {{"invid", "i1"}}, [] { return all<AllInventory>().size(); }},
        {"location", {{"locationId", "l1"}}, [] { return all<Location>().size(); }},
        {"retour", {{"retour_id", "r1"}, {"items", Json::array({{{"id", "ri1"}}})}},
         [] { return all<AllRetour>().size() + all<AllRetourItem>().size(); }},
        {"caisse", {{"cid", "k1"}, {"etat", "1"}}, [] { return all<AllCaisse>().size(); }},
        {"facture", {{"fid", "f1"}, {"items", Json::array({{{"nom", "Riz"}}})}},
         [] { return all<AllFacture>().size() + Boxes::getItemFactures().value().length(); }},
        {"tabale", {{"tabid", "t1"}}, [] { return all<AllTabale>().size(); }},
        {"laboratoire", {{"lid", "lab1"}}, [] { return all<Laboratoire>().size(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        // A delete of something unknown creates nothing.
        EXPECT_TRUE(once(SyncRunKind::Full, c.table, "delete", Json::array({c.row})).applied);
        // A handler that creates what it cannot find would leave a record here, since the row is
        // complete enough to create one.
        EXPECT_EQ(c.count(), 0);
        once(SyncRunKind::Full, c.table, "create", Json::array({c.row}));
        // Greater than 0 instead of equal to 1, because a return or an invoice also adds its line
        // to the count.
        EXPECT_GT(c.count(), 0);
        once(SyncRunKind::Full, c.table, "delete", Json::array({c.row}));
        EXPECT_EQ(c.count(), 0);
    }
}

// Sale lines and return lines may use the same id without hiding each other. Both orders are
// tried: L7 exists as a sale line before the return brings it, and L8 exists as a return line
// before the sale line arrives.
TEST_F(ApplyTablesTest, returnLinesAndSaleLinesHaveKeysOfTheirOwn)
{
    // All three calls share these indexes. Were both kinds of line looked up under one key, the
    // second L7 or the second L8 would pass for a duplicate.
    SyncIndexes indexes = built();
    apply(SyncRunKind::Full, "item", "create", Json::array({{{"id", "L7"}, {"vid", "v1"}, {"pid", "p1"}}}), indexes);
    apply(SyncRunKind::Full, "retour", "create",
          Json::array({{{"retour_id", "r1"},
                        {"vid", "v1"},
                        {"items", Json::array({{{"id", "L7"}, {"pid", "p1"}, {"quant", "1"}, {"vid", "v1"}},
                                               {{"id", "L8"}, {"pid", "p2"}, {"type", "ENDOMMAGE"}}})}}}),
          indexes);
    apply(SyncRunKind::Full, "item", "create", Json::array({{{"id", "L8"}, {"vid", "v1"}, {"pid", "p2"}}}), indexes);
    // L7 and L8 are both stored, although a return line with the id L8 was already there when the
    // sale line came.
    EXPECT_EQ(all<AllItem>().size(), 2);
    const auto lines = all<AllRetourItem>();
    ASSERT_EQ(lines.size(), 2);
    // The line itself has no return id in the row; it takes the one of the return that encloses
    // it.
    EXPECT_EQ(lines[0]->retourId, QStringLiteral("r1"));
    EXPECT_EQ(lines[0]->stockRestore, QStringLiteral("0"));
    // The first line gives no type and gets the default, while the second keeps the ENDOMMAGE it
    // was sent with.
    EXPECT_EQ(lines[0]->typeString, QStringLiteral("NON_ENDOMMAGE"));
    EXPECT_EQ(lines[1]->typeString, QStringLiteral("ENDOMMAGE"));
}

// Every line of a sale carries the sale's id as its own: only the sale and
// product tell two lines apart.
TEST_F(ApplyTablesTest, saleLinesSharingTheSaleIdStayApart)
{
    // Both lines arrive in one list with the id "S", so the second must not be taken for a repeat
    // of the first.
    SyncIndexes indexes = built();
    apply(SyncRunKind::Full, "item", "create",
          Json::array({{{"id", "S"}, {"vid", "S"}, {"pid", "p1"}, {"quant", "1"}},
                       {{"id", "S"}, {"vid", "S"}, {"pid", "p2"}, {"quant", "2"}}}),
          indexes);
    ASSERT_EQ(all<AllItem>().size(), 2);
    // New indexes make the update find the p2 line from the stored records, so the lookup by sale
    // and product must also hold when it is rebuilt from the boxes.
    SyncIndexes next = built();
    apply(SyncRunKind::Full, "item", "update", Json::array({{{"id", "S"}, {"vid", "S"}, {"pid", "p2"}, {"quant", "5"}}}),
          next);
    // Keyed by product, so the check does not depend on the order of the lines. Only p2 may move,
    // from 2 to 5, and p1 must stay at 1.
    QMap<QString, QString> quantities;
    for (const auto &line : all<AllItem>())
        quantities[*line->pid] = *line->quant;
    EXPECT_EQ(quantities.value(QStringLiteral("p1")), QStringLiteral("1"));
    EXPECT_EQ(quantities.value(QStringLiteral("p2")), QStringLiteral("5"));
    // The same create again is a duplicate.
    apply(SyncRunKind::Full, "item", "create", Json::array({{{"id", "S"}, {"vid", "S"}, {"pid", "p1"}}}), next);
    // The repeated row has no quantity but the same sale and product as a stored line, which is
    // enough to make it a duplicate.
    EXPECT_EQ(all<AllItem>().size(), 2);
}

// Follows the stock of one product through two sales and their deletion: 10 - 2 - 1 = 7, then 7 +
// 2 = 9 once v1 is deleted, then 9 + 1 = 10 once v2 is.
TEST_F(ApplyTablesTest, aDeletedSaleTakesItsLinesAndTheStockComesBack)
{
    once(SyncRunKind::Full, "product", "create", Json::array({{{"pid", "p1"}, {"nom", "Riz"}, {"quant", "10"}}}));
    // The stock is back at 10 and both sales are gone at the end of a pass, so the incremental
    // pass starts from the same state and expects the same figures.
    for (SyncRunKind kind : {SyncRunKind::Full, SyncRunKind::Incremental}) {
        SCOPED_TRACE(kind == SyncRunKind::Full ? "full" : "incremental");
        once(kind, "vente", "create",
             Json::array({{{"vid", "v1"}, {"montant", "1000"}, {"items", Json::array({{{"pid", "p1"}, {"qt", "2"}}})}},
                          {{"vid", "v2"}, {"montant", "500"}, {"items", Json::array({{{"pid", "p1"}, {"qt", "1"}}})}}}));
        // QTRY_COMPARE polls until the value matches or its time runs out, so the stock may be
        // brought up to date after the run has returned.
        QTRY_COMPARE(StockService::instance().getCurrentStock(QStringLiteral("p1")), 7.0);
        once(kind, "vente", "delete", Json::array({{{"vid", "v1"}}}));
        QTRY_COMPARE(StockService::instance().getCurrentStock(QStringLiteral("p1")), 9.0);
        // The delete row names the sale alone and lists no items, so the lines to remove are found
        // from the stored data. The line of v2 must not go with them.
        ASSERT_EQ(all<AllItem>().size(), 1);
        EXPECT_EQ(all<AllItem>()[0]->vid, QStringLiteral("v2"));
        once(kind, "vente", "delete", Json::array({{{"vid", "v2"}}}));
        QTRY_COMPARE(StockService::instance().getCurrentStock(QStringLiteral("p1")), 10.0);
    }
}

TEST_F(ApplyTablesTest, kitchenOrdersFollowTheirStatusAndDate)
{
    // The stored date is a text in milliseconds. A count of seconds is multiplied by 1000, as
    // 1765800000 becomes 1765800000000, whether it comes as text or as a number, and a value
    // already in milliseconds stays as it is. A calendar date, a decimal or an absent date is
    // stored as "0".
    struct DateCase {
        Json date;
        const char *stored;
    } dates[] = {
        {"1765800000", "1765800000000"},
        {"1765800000123", "1765800000123"},
        {1765800000, "1765800000000"},
        {"2026-12-15", "0"},
        {"12.5", "0"},
        {nullptr, "0"},
    };
    for (const DateCase &c : dates) {
        // Each date is sent with the same vid, so the order of the previous case must go first or
        // the create would meet a known order.
        ASSERT_TRUE(Boxes::getCommandesCuisine().value().clear().ok());
        // This row names the order by vid and the table by commandesCuisine, while the rows
        // further down use ccid and commande_cuisine. Both forms lead to the same records.
        Json row = {{"vid", "v1"}};
        // A null in the table stands for an absent member: the row is then sent without any date
        // instead of with a null one.
        if (!c.date.is_null())
            row["date"] = c.date;
        once(SyncRunKind::Full, "commandesCuisine", "create", Json::array({row}));
        EXPECT_EQ(only<CommandeCuisine>()->date, QString::fromLatin1(c.stored)) << c.date.dump();
    }

    ASSERT_TRUE(Boxes::getCommandesCuisine().value().clear().ok());
    const Json items = Json::array({{{"nom", "Thiéboudienne"}, {"qt", 2}, {"prix", "2500"}, {"pid", "p1"}}, {{"nom", "Bissap"}}});
    // The box was just cleared, so this update names an unknown order. For kitchen orders the
    // update then creates it, counts it as one and logs it as a create made by an update.
    auto outcome = once(SyncRunKind::Full, "commande_cuisine", "update",
                        Json::array({{{"ccid", "v1"}, {"statut", "EN_PREPARATION"}, {"pointDeVenteId", "pv1"},
                                      {"montant", "5000"}, {"auteur", "u1"}, {"items", items}, {"tableId", "t3"}}}));
    EXPECT_EQ(outcome.counted, 1);
    EXPECT_TRUE(logged(QStringLiteral("CREATE (update): ccid=v1")));
    auto order = only<CommandeCuisine>();
    EXPECT_EQ(order->statut, QStringLiteral("EN_PREPARATION"));
    // The text is compared as a whole, so the order of the members counts. Given values keep their
    // JSON type, as the number 2 does, while the missing quantity and price of the second line are
    // filled in as the texts "1" and "0". A missing pid is left out.
    EXPECT_EQ(order->itemsJson,
              QStringLiteral("[{\"nom\":\"Thiéboudienne\",\"qt\":2,\"prix\":\"2500\",\"pid\":\"p1\"},"
                             "{\"nom\":\"Bissap\",\"qt\":\"1\",\"prix\":\"0\"}]"));

    // Back to waiting is refused; a row without a status is no such request.
    outcome = once(SyncRunKind::Full, "commande_cuisine", "create", Json::array({{{"ccid", "v1"}, {"statut", " en_attente "}}}));
    // The status is recognised despite the spaces around it. The refused row does not count and
    // leaves the order as it was.
    EXPECT_EQ(outcome.counted, 0);
    EXPECT_TRUE(logged(QStringLiteral("IGNORÉ: ccid=v1")));
    EXPECT_EQ(only<CommandeCuisine>()->statut, QStringLiteral("EN_PREPARATION"));
    // With no status in the row nothing is refused: the amount changes, and the status, place of
    // sale, author, table and items stay.
    once(SyncRunKind::Full, "commande_cuisine", "update", Json::array({{{"ccid", "v1"}, {"montant", "5500"}}}));
    order = only<CommandeCuisine>();
    EXPECT_EQ(order->montant, QStringLiteral("5500"));
    EXPECT_EQ(order->statut, QStringLiteral("EN_PREPARATION"));
    EXPECT_EQ(order->pointDeVenteId, QStringLiteral("pv1"));
    EXPECT_EQ(order->auteur, QStringLiteral("u1"));
    EXPECT_EQ(order->tableId, QStringLiteral("t3"));
    EXPECT_TRUE(order->itemsJson->contains(QStringLiteral("Bissap")));
    // Moving forward from preparation is accepted, and the status is stored in the lower case the
    // row used.
    once(SyncRunKind::Full, "commande_cuisine", "update", Json::array({{{"ccid", "v1"}, {"statut", "preparation_terminee"}}}));
    EXPECT_EQ(only<CommandeCuisine>()->statut, QStringLiteral("preparation_terminee"));
}

// Each run finds the records as the boxes hold them when it runs: written
// by an earlier run or by the device itself, changed or removed since; of
// two records with one id the first is the one a row changes.
TEST_F(ApplyTablesTest, eachRunFindsTheBoxesAsTheyAreNow)
{
    once(SyncRunKind::Full, "stock_movement", "create", Json::array({{{"movementId", "m1"}, {"productId", "p1"}}}));
    // A movement as the device writes one: a copy of the stored one.
    const auto first = Boxes::getStockMovements().value().get(StoreKey(QStringLiteral("m1")));
    // The copies below are made from this record, so the test stops here if it is missing.
    ASSERT_TRUE(first);
    // Makes a new object each time. Changing the record in first could also change what the box
    // holds, if both share the pointer.
    auto movement = [&first](const char *id, const char *notes) {
        auto m = std::make_shared<StockMovement>(*first);
        m->movementId = QString::fromLatin1(id);
        m->notes = QString::fromLatin1(notes);
        return m;
    };
    // Written by the device between two runs, once under another key.
    ASSERT_TRUE(Boxes::getStockMovements().value().put(StoreKey(QStringLiteral("m2")), movement("m2", "vente")).ok());
    // Two records now have the movementId "m2", under the keys "m2" and "zz-copy". A row for m2
    // must change the first and leave the copy with its own notes.
    ASSERT_TRUE(Boxes::getStockMovements().value().put(StoreKey(QStringLiteral("zz-copy")), movement("m2", "copie")).ok());
    once(SyncRunKind::Full, "stock_movement", "update",
         Json::array({{{"movementId", "m1"}, {"notes", "un"}}, {{"movementId", "m2"}, {"notes", "deux"}}}));
    // Reads by box key, not by movementId, which is what tells the two m2 records apart. The
    // pointer is null when the key is gone.
    auto stored = [](const char *key) { return Boxes::getStockMovements().value().get(StoreKey(QString::fromLatin1(key))); };
    EXPECT_EQ(stored("m1")->notes, QStringLiteral("un"));
    EXPECT_EQ(stored("m2")->notes, QStringLiteral("deux"));
    EXPECT_EQ(stored("zz-copy")->notes, QStringLiteral("copie"));
    // Removed between runs: an update does not bring it back, a create does.
    ASSERT_TRUE(Boxes::getStockMovements().value().remove(StoreKey(QStringLiteral("m1"))).ok());
    // For a movement, a full run does not create from an update, unlike for a kitchen order. The
    // removal made directly in the box must also be noticed, or the row would act on a record that
    // is no longer there.
    once(SyncRunKind::Full, "stock_movement", "update", Json::array({{{"movementId", "m1"}, {"notes", "trois"}}}));
    EXPECT_FALSE(stored("m1"));
    once(SyncRunKind::Full, "stock_movement", "create", Json::array({{{"movementId", "m1"}, {"productId", "p9"}}}));
    ASSERT_TRUE(stored("m1"));
    // The create brings p9 where the removed movement had p1, so this shows that the new row was
    // used and not the old record.
    EXPECT_EQ(stored("m1")->productId, QStringLiteral("p9"));

    // Kitchen orders of one ticket: the first is the one updated, a delete takes all.
    once(SyncRunKind::Full, "commande_cuisine", "create", Json::array({{{"ccid", "k1"}, {"montant", "100"}}}));
    // A separate copy is needed so that setting the amount to 200 leaves the first order at 100.
    // Adding it gives the box two orders with the ccid k1.
    auto order = std::make_shared<CommandeCuisine>(*only<CommandeCuisine>());
    order->montant = QStringLiteral("200");
    ASSERT_TRUE(Boxes::getCommandesCuisine().value().add(order).ok());
    once(SyncRunKind::Full, "commande_cuisine", "update", Json::array({{{"ccid", "k1"}, {"montant", "300"}}}));
    auto orders = all<CommandeCuisine>();
    ASSERT_EQ(orders.size(), 2);
    // Only the first order takes the 300. The lookup must keep the first record it meets for an id
    // and not let a later one replace it.
    EXPECT_EQ(orders[0]->montant, QStringLiteral("300"));
    EXPECT_EQ(orders[1]->montant, QStringLiteral("200"));
    once(SyncRunKind::Full, "commande_cuisine", "delete", Json::array({{{"ccid", "k1"}}}));
    EXPECT_TRUE(all<CommandeCuisine>().isEmpty());

    // An invoice's lines replaced in a later run, those of another kept.
    const Json two = Json::array({{{"nom", "Riz"}, {"pid", "p1"}}, {{"nom", "Huile"}, {"pid", "p2"}}});
    once(SyncRunKind::Full, "facture", "create",
         Json::array({{{"fid", "F1"}, {"vid", "v1"}, {"items", two}}, {{"fid", "F2"}, {"vid", "v2"}, {"items", two}}}));
    ASSERT_EQ(Boxes::getItemFactures().value().length(), 4);
    once(SyncRunKind::Full, "facture", "update",
         Json::array({{{"fid", "F1"}, {"vid", "v1"}, {"items", Json::array({{{"nom", "Sucre"}, {"pid", "p3"}}})}}}));
    QStringList lines;
    for (const auto &line : all<AllItemFacture>())
        lines << *line->fid + QLatin1Char(':') + line->nom.value_or(QString());
    // The lines of F2 keep their places and the new line of F1 comes at the end: the old lines are
    // removed and the new one is added, not written over an old one.
    EXPECT_EQ(lines, QStringList({"F2:Riz", "F2:Huile", "F1:Sucre"}));
    once(SyncRunKind::Full, "facture", "delete", Json::array({{{"fid", "F2"}}}));
    lines.clear();
    for (const auto &line : all<AllItemFacture>())
        lines << *line->fid + QLatin1Char(':') + line->nom.value_or(QString());
    EXPECT_EQ(lines, QStringList({"F1:Sucre"}));

    // One invoice twice in one list: the lines of its last row are all it keeps.
    once(SyncRunKind::Full, "facture", "update",
         Json::array({{{"fid", "F1"}, {"vid", "v1"}, {"items", two}},
                      {{"fid", "F1"}, {"vid", "v1"}, {"items", Json::array({{{"nom", "Sel"}, {"pid", "p4"}}})}}}));
    // The first row for F1 brings Riz and Huile, the second brings Sel. Replacing must therefore
    // also remove lines written earlier in the same list, not just those stored before the run.
    lines.clear();
    for (const auto &line : all<AllItemFacture>())
        lines << *line->fid + QLatin1Char(':') + line->nom.value_or(QString());
    EXPECT_EQ(lines, QStringList({"F1:Sel"}));
}

TEST_F(ApplyTablesTest, invoicesAreCappedAndKeepTheirLines)
{
    // One row more than the limit of 5000. The surplus is dropped with a log line, and the change
    // still counts as applied.
    Json many = Json::array();
    for (int i = 0; i < 5001; ++i)
        many.push_back({{"fid", "f" + std::to_string(i)}});
    auto outcome = once(SyncRunKind::Full, "facture", "create", many, {{"auteur", "a-el"}});
    EXPECT_TRUE(outcome.applied);
    EXPECT_TRUE(logged(QStringLiteral("Trop de factures à traiter (5001), limitation à 5000")));
    EXPECT_EQ(Boxes::getFactures().value().length(), 5000);
    const auto first = Boxes::getFactures().value().values()[0];
    // The rows hold nothing but a fid, so the state and the tax rate are defaults, and the author
    // comes from the element around the rows.
    EXPECT_EQ(first->etat, QStringLiteral("impayée"));
    EXPECT_EQ(first->tva_rate, QStringLiteral("0.18"));
    EXPECT_EQ(first->auteur, QStringLiteral("a-el"));

    ASSERT_TRUE(Boxes::getFactures().value().clear().ok());
    // Built after the clear, so the run starts without the 5000 invoices above. The next three
    // calls share these indexes as one run.
    SyncIndexes indexes = built();
    // The first line has a product but no sale id of its own. The second has no product but names
    // its own sale, with spaces around it.
    const Json lines = Json::array({{{"nom", "Riz"}, {"pid", "p1"}, {"qt", 2}, {"prix", 500}}, {{"nom", "Huile"}, {"vid", " v2 "}}});
    apply(SyncRunKind::Full, "facture", "create", Json::array({{{"fid", "F1"}, {"vid", "v1"}, {"items", lines}}}), indexes);
    auto stored = Boxes::getItemFactures().value().values();
    ASSERT_EQ(stored.size(), 2);
    // A line's id joins sale, product part and position. The first takes v1 from the invoice,
    // giving v1__p1_0. The second uses its own trimmed v2 before the invoice's v1 and has a bare p
    // for want of a product, giving v2__p_1.
    EXPECT_EQ(stored[0]->id, QStringLiteral("v1__p1_0"));
    // The row sends the quantity as the number 2 under qt, and it is stored as text in quant.
    EXPECT_EQ(stored[0]->quant, QStringLiteral("2"));
    EXPECT_EQ(stored[1]->id, QStringLiteral("v2__p_1"));
    // Created earlier in the run: found. Without items the lines stay; with
    // one line (as JSON text) it replaces them.
    apply(SyncRunKind::Full, "facture", "update", Json::array({{{"fid", "F1"}, {"etat", "payée"}, {"items", Json::array()}}}),
          indexes);
    // The update carries an empty list, which does not mean that the invoice has no lines left:
    // both stay, while the state changes.
    EXPECT_EQ(Boxes::getItemFactures().value().length(), 2);
    EXPECT_EQ(only<AllFacture>()->etat, QStringLiteral("payée"));
    apply(SyncRunKind::Full, "facture", "update",
          Json::array({{{"fid", "F1"}, {"vid", "v1,v3"}, {"items", "[{\"nom\":\"Sucre\",\"quant\":\"4\"}]"}}}), indexes);
    stored = Boxes::getItemFactures().value().values();
    ASSERT_EQ(stored.size(), 1);
    // The invoice now lists two sales and the line names none, so the id starts with the fid
    // instead of a sale id.
    EXPECT_EQ(stored[0]->id, QStringLiteral("F1__legacy_0"));
    EXPECT_EQ(stored[0]->quant, QStringLiteral("4"));

    // Not a list: the format line, no failure.
    outcome = once(SyncRunKind::Full, "facture", "create", Json{{"fid", "F2"}});
    EXPECT_TRUE(outcome.applied);
    EXPECT_TRUE(logged(QStringLiteral("Format invalide pour table 'facture' (attendu List)")));
}

TEST_F(ApplyTablesTest, invoicesStopWhenTheRunIsStopped)
{
    Json many = Json::array();
    for (int i = 0; i < 1200; ++i)
        many.push_back({{"fid", "f" + std::to_string(i)}});
    SyncIndexes indexes = built();
    // The context is filled in by hand because this test needs to set the stopRequested hook.
    SyncApplyContext context;
    context.kind = SyncRunKind::Full;
    context.indexes = &indexes;
    context.table = QStringLiteral("facture");
    int asked = 0;
    // Says no to the first question and yes to the second. The counter is captured by reference,
    // so it must outlive the dispatch below.
    context.stopRequested = [&] { return ++asked == 2; };
    SyncDispatcher::dispatch(QStringLiteral("create"), many, context);
    // The second question comes at element 1000, before that element is stored, so 999 of the 1200
    // invoices are kept. Work done before the stop is not undone.
    EXPECT_EQ(Boxes::getFactures().value().length(), 999);
    EXPECT_TRUE(logged(QStringLiteral("arrêt à l'élément 1000")));
}

TEST_F(ApplyTablesTest, registerStatesNeverReopenAClosedSession)
{
    SyncIndexes indexes = built();
    // The three rows for k3 are one opening and two closings with the same cid. Closings are
    // stored as records of their own even when they repeat, so the five rows give five records.
    const Json rows = Json::array({
        {{"cid", " k1 "}, {"etat", "1"}, {"commentaire", "Clôture de caisse"}}, // a closing row
        {{"cid", "k2"}},                                                        // no state: closing
        {{"cid", "k3"}, {"etat", "1"}, {"auteur", "u1"}, {"pointDeVenteId", "pv1"}},
        {{"cid", "k3"}, {"etat", "0"}},
        {{"cid", "k3"}, {"etat", "0"}},
    });
    apply(SyncRunKind::Full, "caisse", "create", rows, indexes);
    auto records = all<AllCaisse>();
    ASSERT_EQ(records.size(), 5);
    EXPECT_EQ(records[0]->cid, QStringLiteral("k1"));
    // The row says "1", but its comment marks it as a closing and that decides the state.
    EXPECT_EQ(records[0]->etat, QStringLiteral("0"));
    EXPECT_EQ(records[1]->etat, QStringLiteral("0"));
    EXPECT_EQ(records[1]->cash, QStringLiteral("0"));

    // The steps build on each other: the third only means something because the second has closed
    // the session.
    struct Step {
        Json row;
        const char *etat;
    } steps[] = {
        {{{"cid", "k3"}, {"cash", "100"}}, "1"},                    // no state: unchanged
        {{{"cid", "k3"}, {"etat", "0"}}, "0"},                      // closes
        {{{"cid", "k3"}, {"etat", "1"}}, "0"},                      // never reopened
    };
    for (const Step &s : steps) {
        // New indexes make every step a separate run, so the rule has to hold against the stored
        // state and not just within one run.
        SyncIndexes next = built();
        apply(SyncRunKind::Full, "caisse", "update", Json::array({s.row}), next);
        // Position 2 is the opening record of k3, after k1 and k2. It is the one the updates must
        // reach, not the two closings behind it.
        EXPECT_EQ(all<AllCaisse>()[2]->etat, QString::fromLatin1(s.etat)) << s.row.dump();
    }
    ASSERT_TRUE(Boxes::getCaisses().value().clear().ok());
    once(SyncRunKind::Full, "caisse", "create", Json{{"cid", "k9"}, {"etat", "1"}}); // one map: one row
    EXPECT_EQ(only<AllCaisse>()->etat, QStringLiteral("1"));
    SyncIndexes next = built();
    // The comment closes the session here too, this time in capitals and without the accent,
    // although the row says etat "1".
    apply(SyncRunKind::Full, "caisse", "update", Json::array({{{"cid", "k9"}, {"etat", "1"}, {"commentaire", "CLOTURE"}}}), next);
    EXPECT_EQ(only<AllCaisse>()->etat, QStringLiteral("0"));
    // Neither the row nor the element gives an author, so the member holds an empty text.
    EXPECT_EQ(only<AllCaisse>()->auteur, QStringLiteral(""));
}

TEST_F(ApplyTablesTest, conventionMembersSurviveAnEmptyServerValue)
{
    // Absent, null, the text "NULL" and blanks all count as no value, and the stored members stay.
    // A real value replaces them.
    struct Case {
        std::optional<Json> membres; // nothing: the key is absent
        const char *stored;           // the member text before
        // Empty when the update should leave no members at all, which happens when the stored text
        // is empty and the row brings an empty one.
        std::optional<QString> after;
    } cases[] = {
        {std::nullopt, "Awa,Moussa", QStringLiteral("Awa,Moussa")},
        {Json(nullptr), "Awa,Moussa", QStringLiteral("Awa,Moussa")},
        {Json("NULL"), "Awa,Moussa", QStringLiteral("Awa,Moussa")},
        {Json("   "), "Awa,Moussa", QStringLiteral("Awa,Moussa")},
        {Json(""), "", std::nullopt},
        {Json("Fatou"), "Awa,Moussa", QStringLiteral("Fatou")},
    };
    for (const Case &c : cases) {
        for (SyncRunKind kind : {SyncRunKind::Full, SyncRunKind::Incremental}) {
            ASSERT_TRUE(Boxes::getConventions().value().clear().ok());
            // Puts the member text in place first. The box was cleared just before, so this create
            // is not a duplicate from an earlier case.
            once(kind, "convention", "create", Json::array({{{"convid", "c1"}, {"membres", c.stored}}}));
            Json row = {{"convid", "c1"}};
            // When membres holds nothing, the key is left out of the row; when it holds a JSON
            // null, the key is sent with null. These are two different inputs with the same
            // result.
            if (c.membres)
                row["membres"] = *c.membres;
            once(kind, "convention", "update", Json::array({row}));
            EXPECT_EQ(only<AllConvention>()->membres, c.after) << row.dump();
        }
    }
    // The incremental run creates what an update names, without payer fields.
    ASSERT_TRUE(Boxes::getConventions().value().clear().ok());
    once(SyncRunKind::Incremental, "convention", "update",
         Json::array({{{"convid", "c2"}, {"type", "ipm"}, {"prisencharge", "80"}, {"auteur", "u5"}}}), {{"auteur", ""}});
    auto c = only<AllConvention>();
    // The row does carry a type and a prisencharge, but the incremental run does not store them.
    // The author comes from the row because the element's is empty.
    EXPECT_FALSE(c->type.has_value());
    EXPECT_FALSE(c->prisencharge.has_value());
    EXPECT_EQ(c->auteur, QStringLiteral("u5"));
    ASSERT_TRUE(Boxes::getConventions().value().clear().ok());
    once(SyncRunKind::Full, "convention", "create", Json::array({{{"convid", "c3"}, {"prisencharge", "abc"}}}));
    // The full run does read this member, and a text that is no number gives 0.0 instead of
    // leaving it unset.
    EXPECT_EQ(only<AllConvention>()->prisencharge, 0.0);
}

TEST_F(ApplyTablesTest, theSignedInUsersOwnRowGivesTheAgentAndSecretsStayOutOfTheLog)
{
    // Must be set before the rows are applied, as this preference tells which user row belongs to
    // the signed-in user.
    prefs().setString(QStringLiteral("uid"), QStringLiteral("u-me"));
    // The other user comes first and has an agent too, so taking the agent from any row would not
    // go unnoticed. The token values share one word that the log check at the end of the test
    // looks for.
    const Json rows = Json::array({
        {{"uid", "u-other"}, {"agent", "Agent B"}, {"token", "tok-other-secret"}},
        {{"uid", "u-me"}, {"agent", "Agent A"}, {"user_token", "tok-me-secret"}, {"cin", "Awa"}, {"nom", "x"}},
    });
    once(SyncRunKind::Full, "user", "create", rows, {{"auteur", "tok-author-secret"}});
    EXPECT_EQ(prefs().getString(QStringLiteral("agent")), QStringLiteral("Agent A"));
    const auto users = all<AllUser>();
    ASSERT_EQ(users.size(), 2);
    // In a full run the token may also come from user_token.
    EXPECT_EQ(users[1]->token, QStringLiteral("tok-me-secret"));
    // The row has both cin and nom, and cin is the one stored as the name.
    EXPECT_EQ(users[1]->nom, QStringLiteral("Awa"));
    // A full run leaves a missing role empty, while the incremental run further down fills in "3".
    EXPECT_EQ(users[1]->role, QStringLiteral(""));
    // A create row for a known user still carries the agent, and changes nothing else.
    once(SyncRunKind::Full, "user", "create", Json::array({{{"uid", "u-me"}, {"agent", "Agent C"}, {"nom", "Autre"}}}));
    // The duplicate create changes the preference but not the stored user, so the agent must be
    // read before the row is dropped as already known.
    EXPECT_EQ(prefs().getString(QStringLiteral("agent")), QStringLiteral("Agent C"));
    EXPECT_EQ(all<AllUser>()[1]->nom, QStringLiteral("Awa"));

    // The incremental run: role "3" by default, token only from `token`.
    once(SyncRunKind::Incremental, "user", "create", Json::array({{{"uid", "u-new"}, {"user_token", "tok-x-secret"}}}));
    EXPECT_EQ(all<AllUser>()[2]->role, QStringLiteral("3"));
    EXPECT_FALSE(all<AllUser>()[2]->token.has_value());

    once(SyncRunKind::Full, "config", "create", Json::array({{{"cid", "c1"}, {"uid", "u-me"}, {"role", "4"}, {"pass", "digest-secret"}}}));
    // Only the fact that a password exists is kept, never the digest.
    EXPECT_EQ(only<AllConfig>()->pass, QStringLiteral("1"));
    once(SyncRunKind::Full, "config", "update", Json::array({{{"cid", "c1"}, {"role", ""}}}));
    // An empty role in the row does not erase the stored "4", and the absent password leaves the
    // "1" in place.
    EXPECT_EQ(only<AllConfig>()->role, QStringLiteral("4"));
    EXPECT_EQ(only<AllConfig>()->avatar, QStringLiteral("default.png"));
    EXPECT_EQ(only<AllConfig>()->pass, QStringLiteral("1"));
    once(SyncRunKind::Incremental, "config", "update", Json::array({{{"cid", "c1"}, {"pass", "other-digest-secret"}}}));
    // A new password gives the same "1" as before: the stored member tells only whether there is
    // one.
    EXPECT_EQ(only<AllConfig>()->pass, QStringLiteral("1"));
    once(SyncRunKind::Incremental, "config", "update", Json::array({{{"cid", "c1"}, {"pass", ""}}}));
    // An empty password sent explicitly does clear the mark, whereas an absent one left it alone
    // above.
    EXPECT_EQ(only<AllConfig>()->pass, QStringLiteral(""));
    // Runs after all the calls, so it covers the log lines of users and settings in both kinds of
    // run. New test values that must stay out of the log need the same word in them to be caught.
    for (const QString &line : logLines) {
        EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
    }
}

TEST_F(ApplyTablesTest, restaurantTablesTabsAndPublicOrders)
{
    SyncIndexes indexes = built();
    // Both rows have the same tabid. The second is a duplicate of a record created one row
    // earlier, so its nbc of 6 is not taken and the member stays empty.
    apply(SyncRunKind::Full, "tabale", "create", Json::array({{{"tabid", "t1"}, {"numero", "4"}}, {{"tabid", "t1"}, {"nbc", "6"}}}),
          indexes);
    auto table = only<AllTabale>();
    EXPECT_EQ(table->nbc, QStringLiteral(""));
    EXPECT_EQ(table->numero, QStringLiteral("4"));
    // The same value sent as an update is taken. A null numero counts as absent and keeps the "4".
    apply(SyncRunKind::Full, "tabale", "update", Json::array({{{"tabid", "t1"}, {"nbc", "6"}, {"numero", nullptr}}}), indexes);
    EXPECT_EQ(only<AllTabale>()->nbc, QStringLiteral("6"));
    EXPECT_EQ(only<AllTabale>()->numero, QStringLiteral("4"));

    apply(SyncRunKind::Full, "ventab", "create", Json::array({{{"vtid", "vt1"}, {"tabid", "t1"}, {"selecteds", "[1]"}}}), indexes,
          {{"auteur", "el"}});
    // The row has no author, so the one of the element is used.
    EXPECT_EQ(only<AllVentab>()->auteur, QStringLiteral("el"));
    EXPECT_TRUE(logged(QStringLiteral("TableOrdersNotifier: onglet vt1 de la table t1")));
    once(SyncRunKind::Incremental, "ventab", "create", Json::array({{{"vtid", "vt2"}, {"auteur", "row"}}}), {{"auteur", "el2"}});
    // In an incremental run the element's author wins even though the row has one of its own.
    EXPECT_EQ(all<AllVentab>()[1]->auteur, QStringLiteral("el2"));

    // One map is one order; a text is none.
    SyncIndexes next = built();
    SyncApplyContext context;
    context.kind = SyncRunKind::Full;
    context.indexes = &next;
    context.table = QStringLiteral("commandepublic");
    // The context is filled in by hand to set this member, which holds nothing but blanks.
    context.changeAuteur = QStringLiteral("   ");
    context.elementAuteur = QStringLiteral("el");
    // A single object is handled as one order and its id is trimmed, as the cp9 in the log line
    // shows. Even with the action delete the order is looked at, and having no items gives a
    // warning, not a failure.
    EXPECT_TRUE(SyncDispatcher::dispatch(QStringLiteral("delete"), Json{{"id", " cp9 "}}, context).applied);
    EXPECT_TRUE(logged(QStringLiteral("⚠️ commandepublic #cp9: aucun article (items=null)")));
    EXPECT_TRUE(SyncDispatcher::dispatch(QStringLiteral("create"), Json("texte"), context).applied);
}

// Malformed input must end in an outcome that reports the error, so that one bad change does not
// take the run down with it. Tables that accept a single map, such as the register, are not in
// this list.
TEST_F(ApplyTablesTest, badTableChangesFailAloneAndNeverCrash)
{
    const char *tables[] = {"inventory", "location", "stock_movement", "retour", "troc", "user", "config", "convention",
                            "notification", "versement_banque", "depense_category", "paiement_dette", "pos",
                            "tabale", "ventab", "laboratoire", "commande_cuisine", "requisition"};
    for (const char *table : tables) {
        SCOPED_TRACE(table);
        // An object, a text and a null stand in for the list of rows. The change as a whole fails
        // for each of them, unlike a real list with unusable entries, which is applied with those
        // entries skipped.
        for (const Json &rows : {Json{{"a", 1}}, Json("texte"), Json()}) {
            const auto outcome = once(SyncRunKind::Full, table, "create", rows);
            // The table has a handler, so the failure comes from the shape of the rows and not
            // from an unknown name.
            EXPECT_TRUE(outcome.known);
            EXPECT_FALSE(outcome.applied);
            EXPECT_FALSE(outcome.error.isEmpty());
        }
        // Rows that are not objects are passed over, the others applied.
        EXPECT_TRUE(once(SyncRunKind::Full, table, "create", Json::array({1, "x", Json::array()})).applied);
    }
}

TEST_F(ApplyTablesTest, depositsAndKitchenRecordsAreKeptByTheirId)
{
    // These cases run through both kinds of run where a handler exists, so the expected values
    // must hold for full and incremental alike.
    struct Case {
        const char *table;
        Json create;
        Json update;
        std::function<void()> check;
    } cases[] = {
        {"versementrecette", {{"vrid", "vr1"}, {"montant", "1000"}}, {{"vrid", "vr1"}, {"motif", "fin de journée"}},
         [] {
             auto r = only<VersementRecette>();
             EXPECT_EQ(r->key()->text(), QStringLiteral("vr1"));
             // The default mode differs by table: espèce here, banque for the bank deposit below.
             EXPECT_EQ(r->mode, QStringLiteral("espèce"));
             EXPECT_EQ(r->motif, QStringLiteral("fin de journée"));
         }},
        {"versement_banque", {{"vbid", "vb1"}, {"numeroCompte", "SN01"}}, {{"vbid", "vb1"}, {"reference", "R7"}},
         [] {
             auto r = only<VersementBanque>();
             EXPECT_EQ(r->key()->text(), QStringLiteral("vb1"));
             EXPECT_EQ(r->mode, QStringLiteral("banque"));
             EXPECT_EQ(r->numeroCompte, QStringLiteral("SN01"));
             EXPECT_EQ(r->reference, QStringLiteral("R7"));
         }},
        {"laboratoire", {{"lid", "lab1"}, {"name", "Cuisine"}, {"description", "chaude"}}, {{"lid", "lab1"}, {"description", nullptr}},
         [] {
             auto r = only<Laboratoire>();
             // Not in the row, so it is the default. The null description in the update keeps the
             // text from the create.
             EXPECT_EQ(r->actif, QStringLiteral("1"));
             EXPECT_EQ(r->description, QStringLiteral("chaude"));
         }},
        {"productioncuisine", {{"pcid", "pc1"}}, {{"pcid", "pc1"}, {"notes", "huile"}},
         [] {
             auto r = only<ProductionCuisine>();
             // The create holds just an id, so the status and the empty list of items are
             // defaults, and the update must leave both alone.
             EXPECT_EQ(r->statut, QStringLiteral("termine"));
             EXPECT_EQ(r->itemsJson, QStringLiteral("[]"));
             EXPECT_EQ(r->notes, QStringLiteral("huile"));
         }},
        {"requisition", {{"rid", "rq1"}}, {{"rid", "rq1"}, {"statut", "validee"}},
         [] {
             auto r = only<Requisition>();
             EXPECT_EQ(r->statut, QStringLiteral("validee"));
             EXPECT_EQ(r->key()->text(), QStringLiteral("rq1"));
         }},
        {"depensecategory", {{"id", "dc1"}, {"name", "Loyer"}}, {{"id", "dc1"}, {"name", "Loyer et charges"}},
         [] { EXPECT_EQ(only<DepenseCategory>()->name, QStringLiteral("Loyer et charges")); }},
    };
    for (SyncRunKind kind : {SyncRunKind::Full, SyncRunKind::Incremental}) {
        for (const Case &c : cases) {
            // Not every table has a handler for both kinds of run, so a missing pair is skipped
            // and not counted as a failure.
            if (!SyncDispatcher::find(QString::fromLatin1(c.table), kind))
                continue;
            SCOPED_TRACE(c.table);
            // Every pair of table and kind gets a store in a folder of its own. The same ids come
            // back in the second pass, and only() in the checks needs a box without records from
            // the first.
            TestStore::closeEveryBox();
            ASSERT_TRUE(TestStore::openEveryBox(TestEnv::dataDir() + QStringLiteral("/by-id-") +
                                                QString::fromLatin1(kind == SyncRunKind::Full ? "full-" : "inc-") +
                                                QString::fromLatin1(c.table)));
            // Built after the boxes are reopened, so that the indexes describe the new store and
            // not the one just closed.
            SyncIndexes indexes = built();
            const auto created = apply(kind, c.table, "create", Json::array({c.create}), indexes);
            // The incremental run reports 0 although it does create the record, as the check below
            // confirms. The count therefore says nothing about success there.
            EXPECT_EQ(created.counted, kind == SyncRunKind::Full ? 1 : 0);
            // The repeated create must neither add a second record nor disturb the update that
            // follows in the same run.
            apply(kind, c.table, "create", Json::array({c.create}), indexes);
            apply(kind, c.table, "update", Json::array({c.update}), indexes);
            c.check();
        }
    }
}

// A row's quantities read as every quantity: "2.0" is 2 (a barter once
// counted 1 for it), " 1 500 " is 1500 (once 0), and "NaN" is no number, so
// a created movement starts at 0 rather than holding it.
TEST_F(ApplyTablesTest, rowQuantitiesReadAsEveryQuantity)
{
    once(SyncRunKind::Full, "troc", "create",
         Json::array({{{"trocid", "t9"}, {"clientProductQuantity", "2.0"}, {"shopProductQuantity", "3"}}}));
    const auto barter = only<AllTroc>();
    // A text with a decimal point is accepted when its value is whole, in contrast to the "2.5"
    // that is turned down in the first test.
    EXPECT_EQ(barter->clientProductQuantity, 2);
    EXPECT_EQ(barter->shopProductQuantity, 3);
    once(SyncRunKind::Full, "stock_movement", "create",
         Json::array({{{"movementId", "m7"}, {"quantity", " 1 500 "}, {"stockBefore", "NaN"}, {"stockAfter", 2}}}));
    const auto movement = only<StockMovement>();
    // The spaces around the number and the one between the thousands are both ignored.
    EXPECT_EQ(movement->quantity, 1500);
    EXPECT_EQ(movement->stockBefore, 0);
    EXPECT_EQ(movement->stockAfter, 2);
}
