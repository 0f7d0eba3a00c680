/*
 * Checks what pulled rows do to the stored records. Most tests take the run's indexes from
 * built(), hand rows to apply() with a run kind, a table name and an action, and then read the
 * boxes back. Passing the same indexes again stands for the same run, while building new ones
 * stands for a later run, so where built() is called matters. Many checks are repeated for the
 * full and the incremental run, which treat some rows differently. The last tests go below the
 * rows, to the indexes, the sidecar file and refused writes.
 */
#include "sync_fixture.h"

#include "services/stock/location_ledger.h"

#include "models/store/box_testing.h"

#include <QCoreApplication>

namespace {

class ApplyRulesTest : public SyncFixture
{
protected:
    // Goes through the box's values instead of the run's indexes, so that a check does not rest on
    // the lookup under test. Null means that no product has the id; with two products of one id,
    // the first in the box is returned.
    static std::shared_ptr<AllProduct> product(const QString &pid)
    {
        for (const auto &p : Boxes::getProducts().value().values()) {
            if (p->pid == pid)
                return p;
        }
        return nullptr;
    }

    // The price is a JSON number and the quantity a string, so a create meets both kinds of value.
    static Json productRow()
    {
        return Json{{"pid", "p1"}, {"nom", "Café"}, {"prix", 1500}, {"quant", "10"}, {"categorie", "Boissons"},
                    {"dateCreation", "2026-01-01"}, {"expiration", "2027-01-01"}, {"image", ""}};
    }
};

} // namespace

TEST_F(ApplyRulesTest, productUpdateChangesOnlyTheMembersItCarries)
{
    for (SyncRunKind kind : {SyncRunKind::Full, SyncRunKind::Incremental}) {
        // The box is emptied for each kind of run, and the indexes are built after that, so the
        // second pass does not start from the product the first one made.
        ASSERT_TRUE(Boxes::getProducts().value().clear().ok());
        SyncIndexes indexes = built();
        const Json element = {{"auteur", "a1"}, {"shopid", "12"}};
        apply(kind, "product", "create", Json::array({productRow()}), indexes, element);
        const auto outcome = apply(kind, "product", "update",
                                   Json::array({{{"pid", "p1"}, {"prix", "2000"}, {"quant", "99"}, {"expiration", ""}}}),
                                   indexes, element);
        ASSERT_TRUE(outcome.applied) << outcome.error.toStdString();
        const auto p = product(QStringLiteral("p1"));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->prix, QStringLiteral("2000"));
        EXPECT_EQ(p->nom, QStringLiteral("Café"));           // absent: kept
        EXPECT_EQ(p->categorie, QStringLiteral("Boissons")); // absent: kept
        EXPECT_EQ(p->quant, QStringLiteral("10"));           // never changed by a row
        EXPECT_EQ(p->dateCreation, QStringLiteral("2026-01-01"));
        // The runs part here on the same two rows. The created row's image was empty: it ends as
        // default.png after a full run and stays empty after an incremental one.
        if (kind == SyncRunKind::Full) {
            EXPECT_EQ(p->image, QStringLiteral("default.png"));
            EXPECT_EQ(p->expiration, QStringLiteral("2027-01-01")); // an empty one keeps it
            EXPECT_TRUE(p->isActive);
        } else {
            EXPECT_EQ(p->image, QStringLiteral(""));
            EXPECT_EQ(p->expiration, QStringLiteral(""));
            EXPECT_FALSE(p->isActive); // absent: false in the incremental reading
        }
        // Still one record: the update changed the stored product and did not add another beside
        // it.
        EXPECT_EQ(Boxes::getProducts().value().length(), 1);
    }
}

TEST_F(ApplyRulesTest, aBadRowIsSkippedAndTheOthersApplied)
{
    SyncIndexes indexes = built();
    // Three elements, the second of which is a string and not an object. Two are counted, the
    // change as a whole still counts as applied, and the log names the bad row as #2, so rows are
    // numbered from one.
    const Json rows = Json::array({productRow(), "pas un objet", Json{{"pid", "p2"}, {"nom", "Thé"}}});
    const auto outcome = apply(SyncRunKind::Full, "product", "create", rows, indexes);
    EXPECT_TRUE(outcome.applied);
    EXPECT_EQ(outcome.counted, 2);
    EXPECT_TRUE(product(QStringLiteral("p1")));
    EXPECT_TRUE(product(QStringLiteral("p2")));
    EXPECT_TRUE(logged(QStringLiteral("Ligne #2 de la table 'product' ignorée")));

    // Rows that are not a list make the change fail, caught by the dispatcher.
    const auto bad = apply(SyncRunKind::Full, "product", "create", Json{{"pid", "p3"}}, indexes);
    EXPECT_FALSE(bad.applied);
    EXPECT_FALSE(bad.error.isEmpty());
}

TEST_F(ApplyRulesTest, recordsCreatedInARunAreFoundByItsLaterRows)
{
    // These indexes serve all the calls below and are not built again. An update therefore finds
    // its record only if the create before it entered the record in them; a miss shows as a wrong
    // length or an unchanged value.
    SyncIndexes indexes = built();
    apply(SyncRunKind::Full, "abime", "create", Json::array({{{"aid", "a1"}, {"qtt", "2"}}}), indexes);
    apply(SyncRunKind::Full, "abime", "update", Json::array({{{"aid", "a1"}, {"qtt", "5"}}}), indexes);
    ASSERT_EQ(Boxes::getAbimes().value().length(), 1);
    EXPECT_EQ(Boxes::getAbimes().value().values()[0]->qtt, QStringLiteral("5"));

    apply(SyncRunKind::Full, "stock_alert", "create", Json::array({{{"productId", "p1"}, {"minStock", "3"}}}), indexes);
    // The row has no id of its own: the alert is matched by its productId.
    apply(SyncRunKind::Full, "stock_alert", "update", Json::array({{{"productId", "p1"}, {"maxStock", "40"}}}), indexes);
    ASSERT_EQ(Boxes::getStockAlerts().value().length(), 1);
    const auto alert = Boxes::getStockAlerts().value().values()[0];
    EXPECT_EQ(alert->maxStock, 40);
    EXPECT_EQ(alert->minStock, 3); // absent from the update row: kept
    EXPECT_TRUE(alert->alertEnabled);

    apply(SyncRunKind::Full, "item", "create", Json::array({{{"id", "l1"}, {"vid", "v1"}, {"pid", "p1"}, {"qt", "1"}}}),
          indexes);
    // The quantity comes as "qt" in the create and as "quant" here; both names lead to the same
    // stored field.
    apply(SyncRunKind::Full, "item", "update", Json::array({{{"id", "l1"}, {"vid", "v1"}, {"pid", "p1"}, {"quant", "4"}}}),
          indexes);
    ASSERT_EQ(Boxes::getItems().value().length(), 1);
    EXPECT_EQ(Boxes::getItems().value().values()[0]->quant, QStringLiteral("4"));
}

TEST_F(ApplyRulesTest, aDeleteRowDeletes)
{
    struct Case {
        const char *table;
        Json row;
        // Reads the length when it is called, so the same function serves before and after the
        // delete.
        std::function<qsizetype()> count;
    } cases[] = {
        {"product", {{"pid", "p1"}, {"nom", "x"}}, [] { return Boxes::getProducts().value().length(); }},
        {"stock", {{"sid", "s1"}, {"pid", "p1"}}, [] { return Boxes::getStocks().value().length(); }},
        {"vente", {{"vid", "v1"}, {"montant", "10"}}, [] { return Boxes::getVentes().value().length(); }},
        {"reglement", {{"rid", "r1"}}, [] { return Boxes::getReglements().value().length(); }},
        {"abime", {{"aid", "a1"}}, [] { return Boxes::getAbimes().value().length(); }},
    };
    for (SyncRunKind kind : {SyncRunKind::Full, SyncRunKind::Incremental}) {
        for (const Case &c : cases) {
            // An incremental run does not know this table: the create would store nothing, and the
            // count of 1 expected below would fail.
            if (kind == SyncRunKind::Incremental && std::string(c.table) == "abime")
                continue;
            SyncIndexes indexes = built();
            apply(kind, c.table, "create", Json::array({c.row}), indexes);
            ASSERT_EQ(c.count(), 1) << c.table;
            // Later in the same run, and in a later run.
            apply(kind, c.table, "delete", Json::array({c.row}), indexes);
            EXPECT_EQ(c.count(), 0) << c.table;
            // The delete above used the indexes that had seen the create. From here on the create
            // and the delete each get indexes built anew, so the delete has to find a record known
            // only from what the box holds.
            SyncIndexes next = built();
            apply(kind, c.table, "create", Json::array({c.row}), next);
            SyncIndexes third = built();
            apply(kind, c.table, "delete", Json::array({c.row}), third);
            EXPECT_EQ(c.count(), 0) << c.table;
        }
    }
}

// Lines of one sale can share one id, so the id alone does not tell them apart: a line is found by
// its sale and product together.
TEST_F(ApplyRulesTest, saleLinesAreMatchedBySaleAndProduct)
{
    SyncIndexes indexes = built();
    const Json items = Json::array({{{"pid", "p1"}, {"nom", "Café"}, {"prix", "500"}, {"qt", "2"}},
                                    {{"pid", "p2"}, {"nom", "Thé"}, {"prix", "300"}, {"qt", "1"}}});
    apply(SyncRunKind::Full, "vente", "create", Json::array({{{"vid", "v1"}, {"montant", "1300"}, {"items", items}}}),
          indexes);
    ASSERT_EQ(Boxes::getItems().value().length(), 2);
    // Both lines carry the run's line id.
    for (const auto &line : Boxes::getItems().value().values())
        EXPECT_EQ(line->id, QStringLiteral("777"));

    // An update carrying the lines makes them the sale's lines; pulled twice, the same.
    const Json more = Json::array({items[0], {{"pid", "p3"}, {"nom", "Jus"}, {"qt", "1"}}});
    // The new list holds p1 and p3, so p2 goes and p3 comes. Sending the same row again still
    // leaves two lines, where a row that only added lines would leave more.
    apply(SyncRunKind::Full, "vente", "update", Json::array({{{"vid", "v1"}, {"items", more}}}), indexes);
    apply(SyncRunKind::Full, "vente", "update", Json::array({{{"vid", "v1"}, {"items", more}}}), indexes);
    ASSERT_EQ(Boxes::getItems().value().length(), 2);

    // A line update by the shared id changes the line of that sale and product only.
    apply(SyncRunKind::Full, "item", "update", Json::array({{{"id", "777"}, {"vid", "v1"}, {"pid", "p3"}, {"quant", "9"}}}),
          indexes);
    // Keyed by product: p1 keeps the 2 it was created with, p2 went with the update, and p3 goes
    // from 1 to 9 although p1 has the same line id.
    QMap<QString, QString> quantities;
    for (const auto &line : Boxes::getItems().value().values())
        quantities[*line->pid] = *line->quant;
    EXPECT_EQ(quantities.value(QStringLiteral("p1")), QStringLiteral("2"));
    EXPECT_FALSE(quantities.contains(QStringLiteral("p2")));
    EXPECT_EQ(quantities.value(QStringLiteral("p3")), QStringLiteral("9"));
}

// What the stored lines of sale v1 (and of another sale, v2) are after the
// pulled rows, in both runs: "pid×quant@prix" sorted.
TEST_F(ApplyRulesTest, pulledSaleUpdateLeavesTheLinesTheRowCarries)
{
    const Json two = Json::array({{{"pid", "p1"}, {"nom", "Café"}, {"prix", "500"}, {"qt", "2"}},
                                  {{"pid", "p2"}, {"nom", "Thé"}, {"prix", "300"}, {"qt", "1"}}});
    // Changes both the price and the quantity of p1 and leaves p2 out, so a single line should
    // remain. Unlike the lines in `two`, this one also names its sale.
    const Json edited = Json::array({{{"pid", "p1"}, {"nom", "Café"}, {"prix", "450"}, {"qt", "5"}, {"vid", "v1"}}});
    struct Case {
        const char *name;
        Json rows;           // applied as "update" after v1 and v2 were created with `two`
        // Given in sorted order, because the lines found are sorted before they are compared.
        QStringList v1Lines;
    };
    // A missing "items" and an empty one mean different things: without it the stored lines stay,
    // while an empty list removes them. A cancellation removes the lines in either case, even when
    // the row brings some.
    const Case cases[] = {
        {"quantity and price changed, a line removed", Json::array({{{"vid", "v1"}, {"items", edited}}}),
         {QStringLiteral("p1×5@450")}},
        {"no items: lines kept", Json::array({{{"vid", "v1"}, {"montant", "900"}}}),
         {QStringLiteral("p1×2@500"), QStringLiteral("p2×1@300")}},
        {"every line removed", Json::array({{{"vid", "v1"}, {"items", Json::array()}}}), {}},
        {"cancelled: its lines go", Json::array({{{"vid", "v1"}, {"annulation", "1"}, {"motif", "Annulée"}}}), {}},
        {"cancelled even when it carries lines", Json::array({{{"vid", "v1"}, {"annulation", "1"}, {"items", two}}}), {}},
        {"cancellation of a sale this device lacks drops its stray lines",
         Json::array({{{"vid", "v1"}, {"annulation", "1"}}}), {}},
    };
    for (SyncRunKind kind : {SyncRunKind::Full, SyncRunKind::Incremental}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (kind == SyncRunKind::Full ? " (full)" : " (incremental)"));
            // Sales and lines are kept in separate boxes, and clearing the sales leaves the lines
            // where they are, so both are emptied before each case.
            ASSERT_TRUE(Boxes::getVentes().value().clear().ok());
            ASSERT_TRUE(Boxes::getItems().value().clear().ok());
            SyncIndexes indexes = built();
            apply(kind, "vente", "create",
                  Json::array({{{"vid", "v1"}, {"montant", "1300"}, {"items", two}},
                               {{"vid", "v2"}, {"montant", "1300"}, {"items", two}}}),
                  indexes);
            ASSERT_EQ(Boxes::getItems().value().length(), 4);
            // The case is picked by a word in its name, so renaming it can change what is tested.
            // Only the sales are cleared, which leaves the four lines without a sale, and the
            // indexes are built again so that they start from the box without the sales.
            if (std::string(c.name).find("lacks") != std::string::npos) {
                ASSERT_TRUE(Boxes::getVentes().value().clear().ok());
                indexes = built();
            }
            const auto outcome = apply(kind, "vente", "update", c.rows, indexes);
            ASSERT_TRUE(outcome.applied) << outcome.error.toStdString();
            // A second pull of the same row changes nothing more.
            SyncIndexes again = built();
            apply(kind, "vente", "update", c.rows, again);
            QMap<QString, QStringList> lines;
            for (const auto &line : Boxes::getItems().value().values())
                lines[*line->vid] << QStringLiteral("%1×%2@%3").arg(*line->pid, *line->quant, *line->prix);
            QStringList v1 = lines.value(QStringLiteral("v1"));
            v1.sort();
            EXPECT_EQ(v1, c.v1Lines);
            // Sale v2 was created with the same two products, so a removal that matched by product
            // alone would show here.
            EXPECT_EQ(lines.value(QStringLiteral("v2")).size(), 2);
        }
    }
}

TEST_F(ApplyRulesTest, cancelledSaleIsStoredWithoutItsLines)
{
    const Json line = Json::array({{{"pid", "p1"}, {"nom", "Café"}, {"prix", "500"}, {"qt", "2"}}});
    for (SyncRunKind kind : {SyncRunKind::Full, SyncRunKind::Incremental}) {
        ASSERT_TRUE(Boxes::getVentes().value().clear().ok());
        ASSERT_TRUE(Boxes::getItems().value().clear().ok());
        SyncIndexes indexes = built();
        // The row is a cancellation and brings a line at the same time: the sale is stored, the
        // line is not.
        apply(kind, "vente", "create", Json::array({{{"vid", "v1"}, {"annulation", "1"}, {"items", line}}}), indexes);
        ASSERT_EQ(Boxes::getVentes().value().length(), 1);
        EXPECT_EQ(Boxes::getVentes().value().values()[0]->annulation, QStringLiteral("1"));
        EXPECT_TRUE(Boxes::getItems().value().isEmpty());
        // Nor does a later row of another action bring them back, nor a line
        // sent on its own.
        apply(kind, "vente", "sync", Json::array({{{"vid", "v1"}, {"items", line}}}), indexes);
        // Neither this row nor the one before mentions the cancellation, so it has to be known
        // from the sale already stored.
        apply(kind, "item", "create", Json::array({{{"id", "l1"}, {"vid", "v1"}, {"pid", "p1"}, {"quant", "2"}}}), indexes);
        EXPECT_TRUE(Boxes::getItems().value().isEmpty());
    }
}

TEST_F(ApplyRulesTest, saleFieldsAndSettlementsFollowTheirRules)
{
    SyncIndexes indexes = built();
    apply(SyncRunKind::Full, "vente", "create",
          Json::array({{{"vid", "v1"}, {"type", "2"}, {"convention", 1}, {"auteurs", Json::array({"u1"})},
                        {"url_paiement", ""}, {"wave_launch_url", "https://w"}, {"categoryId", ""}}}),
          indexes);
    // On an empty list value(0) gives a null pointer, which the next assertion reports; an index
    // of [0] would be out of range.
    auto sale = Boxes::getVentes().value().values().value(0);
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->type, QStringLiteral("2"));
    // The row has no "montant", rate or "labo": the values "0", "0.18" and "non_commande" are what
    // a created sale gets in their place.
    EXPECT_EQ(sale->montant, QStringLiteral("0"));
    EXPECT_EQ(sale->tva_rate, QStringLiteral("0.18"));
    // The number 1 is read as true, and the list of authors is kept as its compact JSON text.
    EXPECT_TRUE(sale->convention);
    EXPECT_EQ(sale->auteurs, QStringLiteral("[\"u1\"]"));
    EXPECT_EQ(sale->url_paiement, QStringLiteral("")); // the first present key decides
    // An empty category id is stored as no value at all, unlike the empty payment address above,
    // which stays an empty text.
    EXPECT_FALSE(sale->categoryId.has_value());
    EXPECT_EQ(sale->labo, QStringLiteral("non_commande"));

    apply(SyncRunKind::Full, "reglement", "create",
          Json::array({{{"rid", "r1"}, {"montant", "100"}, {"paie", Json::array({{{"vid", "v1"}}, {{"vid", "nope"}}})}}}),
          indexes);
    // The settlement lists v1 and a sale that does not exist. The type of v1 goes from 2 to 1, and
    // the unknown sale does not keep the settlement from being stored.
    EXPECT_EQ(Boxes::getVentes().value().values()[0]->type, QStringLiteral("1"));
    ASSERT_EQ(Boxes::getReglements().value().length(), 1);
    EXPECT_EQ(Boxes::getReglements().value().values()[0]->regled, QStringLiteral(""));

    // A second create for a known rid is passed over with its paid-sale list.
    apply(SyncRunKind::Full, "vente", "create", Json::array({{{"vid", "v2"}, {"type", "2"}}}), indexes);
    apply(SyncRunKind::Full, "reglement", "create", Json::array({{{"rid", "r1"}, {"paie", Json::array({{{"vid", "v2"}}})}}}),
          indexes);
    // Index 1 is v2, the second sale added. Its type stays 2, where a settlement that was taken up
    // would have made it 1.
    EXPECT_EQ(Boxes::getVentes().value().values()[1]->type, QStringLiteral("2"));
}

TEST_F(ApplyRulesTest, incrementalRunIgnoresTablesOfTheFullRunOnly)
{
    SyncIndexes indexes = built();
    const auto outcome = apply(SyncRunKind::Incremental, "abime", "create", Json::array({{{"aid", "a1"}}}), indexes);
    // The table is reported as not known to this kind of run, and its row leaves no record behind.
    EXPECT_FALSE(outcome.known);
    EXPECT_TRUE(Boxes::getAbimes().value().isEmpty());
    // Every table name of the full run has its place, in the order of the names.
    EXPECT_TRUE(SyncDispatcher::find(QStringLiteral("pos"), SyncRunKind::Full));
    // The name an entry is guarded by can differ from its table name: "pos" goes under
    // "pointDeVente".
    EXPECT_EQ(QString::fromLatin1(SyncDispatcher::find(QStringLiteral("pos"), SyncRunKind::Full)->guardName),
              QStringLiteral("pointDeVente"));
    EXPECT_FALSE(SyncDispatcher::find(QStringLiteral("shop"), SyncRunKind::Full));
    // Counts the dispatcher's entries, so adding or removing one means changing this number as
    // well.
    EXPECT_EQ(SyncDispatcher::entries().size(), 39);
}

// Per-location stock rows that carry what they moved add to what the
// device holds, whatever the order two devices' changes come in; a
// product's second record at a location joins the first.
TEST_F(ApplyRulesTest, locationStockChangesAddUpAndDuplicatesJoin)
{
    // Without a value for `moved` the row lacks "quantityChange" altogether, and its quantity is
    // then taken as the figure itself, not as a step from what is held.
    auto row = [](const char *id, const char *location, double quantity, std::optional<double> moved) {
        Json r{{"stockId", id}, {"productId", "p1"}, {"locationId", location}, {"quantity", quantity}};
        if (moved)
            r["quantityChange"] = *moved;
        return r;
    };
    struct Step {
        const char *action;
        Json row;
    };
    // Two rows of -6 on a held 10 give -2, although both say 4, since each was worked out from the
    // same 10. The second device's 6 and -2 go to the first record: 6 + 6 - 2 = 10. A delete that
    // moves -10 removes the record when 10 is held, as nothing is left; when only 4 is held it
    // leaves -6, and the record stays so that the difference is not lost.
    struct Case {
        const char *name;
        std::vector<Step> steps;
        QMap<QString, double> expected; // "stockId@location" -> quantity
    } cases[] = {
        {"two moves of 6 from the same 10",
         {{"create", row("s1", "L1", 10, 10)}, {"update", row("s1", "L1", 4, -6)}, {"update", row("s1", "L1", 4, -6)}},
         {{"s1@L1", -2}}},
        {"rows without what moved set the quantity",
         {{"create", row("s1", "L1", 10, std::nullopt)}, {"update", row("s1", "L1", 4, std::nullopt)},
          {"update", row("s1", "L1", 4, std::nullopt)}},
         {{"s1@L1", 4}}},
        {"a second device's record at the same place joins the first",
         {{"create", row("s1", "L2", 6, 6)}, {"create", row("s2", "L2", 6, 6)}, {"update", row("s2", "L2", 4, -2)}},
         {{"s1@L2", 10}}},
        {"the same record made twice counts once",
         {{"create", row("p1_D", "D", 10, 10)}, {"create", row("p1_D", "D", 10, 10)}},
         {{"p1_D@D", 10}}},
        {"an emptied source keeps what another device's change left",
         {{"create", row("s1", "L1", 10, 10)}, {"update", row("s1", "L1", 4, -6)}, {"delete", row("s1", "L1", 0, -10)}},
         {{"s1@L1", -6}}},
        {"a change after the record was emptied starts it again",
         {{"create", row("s1", "L1", 10, 10)}, {"delete", row("s1", "L1", 0, -10)}, {"update", row("s1", "L1", 4, -6)}},
         {{"s1@L1", -6}}},
        {"a record emptied by its own move goes",
         {{"create", row("s1", "L1", 10, 10)}, {"delete", row("s1", "L1", 0, -10)}},
         {}},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(Boxes::getProductLocationStocks().value().clear().ok());
        // Each step in a run of its own, and all of them in one run.
        for (bool oneRun : {false, true}) {
            ASSERT_TRUE(Boxes::getProductLocationStocks().value().clear().ok());
            SyncIndexes shared = built();
            for (const Step &step : c.steps) {
                // Built at each step, so it starts from what the steps before left in the box.
                // `shared` is built once, on the empty box, and has to learn of each record as the
                // run goes on.
                SyncIndexes own = built();
                apply(SyncRunKind::Full, "product_location_stock", step.action, Json::array({step.row}),
                      oneRun ? shared : own);
            }
            QMap<QString, double> held;
            // Added up per record id and place: a duplicate under the same id shows as too large a
            // figure, and one kept under its own id, such as s2, as an extra entry.
            for (const auto &r : Boxes::getProductLocationStocks().value().values())
                held[*r->stockId + QLatin1Char('@') + *r->locationId] += r->quantity.value_or(0.0);
            EXPECT_EQ(held, c.expected) << c.name << (oneRun ? " (one run)" : "");
        }
    }
}

namespace {

// What a fresh pass over the box finds for each id, against what the run's
// index (kept between runs) finds.
template <typename T>
void expectAsAFreshPass(SyncIndex<T> &index, const TypedBox<T> &box, std::optional<QString> T::*field,
                        const QStringList &ids)
{
    // Built from the box alone, with no memory of earlier runs, so it gives the answer the kept
    // index is measured against. A record without the field counts as having an empty id.
    SyncIndex<T> fresh;
    fresh.build(box, [field](const T &r) { return (r.*field).value_or(QString()); });
    for (const QString &id : ids) {
        SCOPED_TRACE(id.toStdString());
        const auto kept = index.find(id);
        const auto found = fresh.find(id);
        // Compares the pointers: both must find the very same stored object, and not merely an
        // equal one. For an id that no record has, both are null.
        EXPECT_EQ(kept.get(), found.get());
        EXPECT_EQ(index.contains(id), found != nullptr);
    }
}

} // namespace

TEST_F(ApplyRulesTest, theIndexesKeptBetweenRunsFindWhatAFreshPassFinds)
{
    const Json element = {{"auteur", "a1"}, {"shopid", "12"}};
    // Among these, "twice" belongs to two products, "never" to none, and "e" to none until it is
    // added near the end.
    const QStringList ids = {"a", "b", "c", "d", "e", "twice", "never"};
    // Two stored products with one id: the later is the one a run changes.
    for (int n = 0; n < 2; ++n) {
        auto p = std::make_shared<AllProduct>();
        p->pid = QStringLiteral("twice");
        p->nom = QStringLiteral("copie %1").arg(n);
        for (auto *field : {&p->upcean, &p->prix, &p->image, &p->shopid, &p->quant, &p->tpd, &p->typec, &p->auteur})
            *field = QStringLiteral("0");
        ASSERT_TRUE(Boxes::getProducts().value().add(p).ok());
    }
    {
        // Each run's indexes live in a block of their own, so nothing reaches the next run through
        // this object.
        SyncIndexes run = built();
        apply(SyncRunKind::Incremental, "product", "create",
              Json::array({{{"pid", "a"}}, {{"pid", "b"}}, {{"pid", "c"}}}), run, element);
        apply(SyncRunKind::Incremental, "stock", "create",
              Json::array({{{"sid", "a"}, {"pid", "a"}}, {{"sid", "b"}, {"pid", "b"}}}), run, element);
        expectAsAFreshPass(run.products(), Boxes::getProducts().value(), &AllProduct::pid, ids);
    }
    {
        SyncIndexes run = built();
        apply(SyncRunKind::Incremental, "product", "update", Json::array({{{"pid", "twice"}, {"nom", "changé"}}}), run, element);
        apply(SyncRunKind::Incremental, "product", "delete", Json::array({{{"pid", "a"}}}), run, element);
        // Product "a" was deleted by the row before and is made again under the same id, so the
        // index must lead to the new record and not to the deleted one.
        apply(SyncRunKind::Incremental, "product", "create", Json::array({{{"pid", "d"}}, {{"pid", "a"}}}), run, element);
        apply(SyncRunKind::Incremental, "stock", "delete", Json::array({{{"sid", "b"}}}), run, element);
        apply(SyncRunKind::Incremental, "stock", "create", Json::array({{{"sid", "c"}, {"pid", "c"}}}), run, element);
    }
    // Written beside the pull: a product made at the counter, one deleted there.
    auto local = std::make_shared<AllProduct>();
    local->pid = QStringLiteral("e");
    local->nom = QStringLiteral("Fait au comptoir");
    for (auto *field : {&local->upcean, &local->prix, &local->image, &local->shopid, &local->quant, &local->tpd,
                        &local->typec, &local->auteur})
        *field = QStringLiteral("0");
    ASSERT_TRUE(Boxes::getProducts().value().add(local).ok());
    // This removal and the addition before it go straight to the box and not through a run; the
    // indexes the next run gets must take both in.
    ASSERT_TRUE(Boxes::getProducts().value().remove(*product(QStringLiteral("c"))->key()).ok());

    SyncIndexes run = built();
    expectAsAFreshPass(run.products(), Boxes::getProducts().value(), &AllProduct::pid, ids);
    expectAsAFreshPass(run.stocks(), Boxes::getStocks().value(), &AllStock::sid, ids);
    // The update renamed one of the two copies, and the index must still lead to that one; the
    // other would show its old name, "copie 0".
    EXPECT_EQ(run.products().find(QStringLiteral("twice"))->nom, QStringLiteral("changé"));
}

// A product whose entry was taken out of the products' sidecar (which still
// describes the file) is found by a pulled repricing, whether or not the
// opening's check is over; an update for a product the device does not hold
// is logged.
TEST_F(ApplyRulesTest, aRepricingIsAppliedWhenTheSidecarLostTheProductsEntry)
{
    // Keeps the setting that was in force and puts it back when the test ends, also when a failed
    // assertion leaves it early. Otherwise the value 1 would stay for later tests of the same
    // program.
    struct Large {
        qsizetype usual = BoxTesting::setBackgroundFrom(1);
        ~Large() { BoxTesting::setBackgroundFrom(usual); }
    } large;
    QStringList logs;
    Log::setSink([&logs](const QString &line) { logs.append(line); });
    // The sink writes to the local `logs` and must be taken off before that list goes. Locals are
    // destroyed in reverse order, so `unsink`, declared after `logs`, acts first, on an early
    // return too.
    struct Unsink {
        ~Unsink() { Log::setSink({}); }
    } unsink;
    RecordStore &store = RecordStore::instance();
    const QString name = QString::fromLatin1(AllProduct::boxName);
    // Returns the box as it is after the reopening, so callers take their pointer from here and do
    // not go on with one from before.
    auto reopen = [&] {
        EXPECT_TRUE(store.closeBox(name).ok());
        EXPECT_TRUE(store.openBox<AllProduct>(name).ok());
        return Boxes::getProducts().value().box();
    };
    for (int i = 0; i < 40; ++i) {
        auto p = std::make_shared<AllProduct>();
        p->pid = QStringLiteral("p%1").arg(i);
        for (auto *field :
             {&p->nom, &p->upcean, &p->prix, &p->image, &p->shopid, &p->quant, &p->tpd, &p->typec, &p->auteur})
            *field = QStringLiteral("1000");
        ASSERT_TRUE(Boxes::getProducts().value().add(p).ok());
    }
    // The adapter's number for the pid field; both the lookup by text and the sidecar's indexes
    // name the field by it.
    const int pidField = dynamic_cast<const TableAdapter<AllProduct> &>(*reopen()->adapter()).fieldOf(&AllProduct::pid);
    // The index of the id kept in the sidecar, as a start finds it.
    for (int i = 0; i < 2; ++i) {
        Box *box = Boxes::getProducts().value().box();
        (void)box->keysWithText(pidField, QStringLiteral("p0"));
        // Running the queued events between the two calls lets work that they start be finished as
        // well, before the box is used again.
        box->finishBackgroundWork();
        QCoreApplication::processEvents();
        box->finishBackgroundWork();
    }
    for (const bool checked : {false, true}) {
        SCOPED_TRACE(checked ? "after the opening's check" : "as the box opens");
        // Another product each time: the one repriced before is past what the sidecar covers.
        const QString pid = checked ? QStringLiteral("p8") : QStringLiteral("p7");
        // Taken while the box is open. The sidecar's index pairs each text with a record's key
        // number, and this number picks the pairs to drop.
        const quint32 lost = product(pid)->key()->integer();
        // The box is closed while its sidecar is edited, so the next opening reads the edited one.
        ASSERT_TRUE(store.closeBox(name).ok());
        const QString path = QDir(store.directory()).filePath(BoxSidecar::fileName(RecordStore::normalizedName(name)));
        std::optional<BoxSidecar::Contents> kept = BoxSidecar::read(path);
        ASSERT_TRUE(kept);
        for (BoxSidecar::TextIndex &index : kept->indexes) {
            // Only the index of the id loses the product. The other contents are written back as
            // they were read, so that the opening still accepts the sidecar.
            if (index.field == pidField)
                std::erase_if(index.sorted, [lost](const auto &pair) { return pair.second == lost; });
        }
        ASSERT_TRUE(BoxSidecar::write(path, *kept, nullptr));
        logs.clear(); // before the check's worker may write to it
        Box *box = reopen();
        // Had the box set the sidecar aside, the repricing would succeed without the lost entry
        // ever mattering, and the test would prove nothing.
        ASSERT_TRUE(box->openedWithSidecar());
        if (checked)
            box->finishBackgroundWork();
        SyncIndexes run = built();
        const QString price = QStringLiteral("2500");
        const auto outcome = apply(SyncRunKind::Incremental, "product", "update",
                                   Json::array({{{"pid", pid.toStdString()}, {"prix", price.toStdString()}},
                                                {{"pid", "p-absent"}, {"prix", "3000"}}}),
                                   run, {{"auteur", "a1"}, {"shopid", "12"}});
        ASSERT_TRUE(outcome.applied) << outcome.error.toStdString();
        EXPECT_EQ(product(pid)->prix, price);
        EXPECT_FALSE(product(QStringLiteral("p-absent")));
        EXPECT_EQ(logs.filter(QStringLiteral("« p-absent »")).size(), 1) << logs.join(QLatin1Char('\n')).toStdString();
        // A line naming this product would mean that the update took it for one the device does
        // not hold.
        EXPECT_TRUE(logs.filter(QStringLiteral("« %1 »").arg(pid)).isEmpty());
        // The check's worker may still log, so it is finished before the next pass closes the box
        // or the sink and its list go.
        box->finishBackgroundWork();
    }
}

// A location figure merged here is sent back to the service through the
// queue; the queued change must never be kept when the record it describes
// was not, whether the run writes each change at once or holds a turn's
// writes.
TEST_F(ApplyRulesTest, aMergedLocationFigureIsQueuedOnlyOnceItsRecordIsKept)
{
    const Json row = {{"stockId", "s1"}, {"productId", "p1"}, {"locationId", "L1"}, {"quantity", 4}, {"quantityChange", -6}};
    struct Case {
        bool held;
        bool writeRefused;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.held ? "held turn" : "direct") + (c.writeRefused ? ", write refused" : ""));
        // Opening the boxes again also lifts the write failure a case before may have set, so the
        // clearing and the put below can succeed.
        ASSERT_TRUE(TestStore::openEveryBox(TestEnv::dataDir()));
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        TypedBox<ProductLocationStock> stocks = Boxes::getProductLocationStocks().value();
        ASSERT_TRUE(stocks.clear().ok());
        // This device holds 8 there; another device took 6 from its 10.
        auto held = std::make_shared<ProductLocationStock>();
        held->stockId = QStringLiteral("s1");
        held->productId = QStringLiteral("p1");
        held->locationId = QStringLiteral("L1");
        held->quantity = 8.0;
        held->lastUpdated = QStringLiteral("2026-12-15T10:00:00.000");
        ASSERT_TRUE(stocks.put(StoreKey(QStringLiteral("s1")), held).ok());
        // Set only after the 8 is stored, since that write would be refused too.
        if (c.writeRefused)
            TestStore::failWritesOf(QStringLiteral("product_location_stocks"));

        SyncIndexes indexes = built();
        if (c.held) {
            SyncWriteHold hold;
            {
                const SyncWriteHold::Scope scope(hold);
                apply(SyncRunKind::Incremental, "product_location_stock", "update", Json::array({row}), indexes);
            }
            // The scope has ended, and commit() now writes what was held in it. A refused write
            // therefore shows in this result, and not while the rows are applied.
            EXPECT_EQ(hold.commit().ok(), !c.writeRefused);
        } else {
            apply(SyncRunKind::Incremental, "product_location_stock", "update", Json::array({row}), indexes);
        }

        // What the files hold, as a start after a stop would read them.
        ASSERT_TRUE(TestStore::openEveryBox(TestEnv::dataDir()));
        const auto kept = Boxes::getProductLocationStocks().value().values();
        ASSERT_EQ(kept.size(), 1);
        // The held 8 and the move of -6 make 2, and not the row's own 4, which was worked out from
        // the other device's 10. When the write is refused, the file must still say 8.
        EXPECT_EQ(kept[0]->quantity.value_or(0.0), c.writeRefused ? 8.0 : 2.0);
        // The rule itself queues nothing: what the device sends back is
        // decided once the turn's records are kept, from the movements.
        EXPECT_EQ(Boxes::getUpdates().value().length(), 0);
        // The ledger is one object for the whole program, so what this case left in it would
        // otherwise reach the next one.
        LocationLedger::instance().forgetAll();
    }
}
