/*
 * Tests that two devices sharing one service end up with the same sales, lines, prices and stock.
 * One device is open at a time: openDevice switches between A and B, and the Boxes and prefs calls
 * that follow act on the open one. Data travels in a fixed order: a change is queued on one
 * device, its incremental run pushes it, the other device is opened, and an incremental or full
 * run there pulls it. Expectations are then read straight from the receiving device's boxes, so a
 * forgotten switch or run makes a test look at the wrong state.
 */
#include "models/business_id.h"
#include "services/stock/stock_service.h"
#include "services/sync/full_sync_run.h"
#include "services/sync/incremental_sync.h"
#include "services/sync/sync_gate.h"
#include "services/updates_sync_service.h"
#include "two_devices_fixture.h"
#include "vente/editvente/edit_vente_state.h"

#include <QPointer>

namespace {

// Adds selling and read-back helpers to the shared fixture. They take no device argument and work
// on whichever one was opened last, so the caller must open the right device first.
class TwoDevicesTest : public TwoDevicesFixture
{
protected:
    // What a sale screen leaves when it could not send: the sale, its line
    // and the queued change.
    static void sellLocally(const QString &vid, const QString &montant, const QString &quant = QStringLiteral("1"))
    {
        // The montant argument serves as the sale's amount, the sum received and the unit price of
        // the line. With quant "2" and montant "500" the line reads 2 at 500 while the sale still
        // says 500; these tests compare lines and stock, not the sale's amount.
        auto sale = std::make_shared<AllVente>();
        sale->vid = vid;
        sale->date = QStringLiteral("2026-12-15 10:00");
        sale->montant = montant;
        sale->client = sale->cpar = sale->motif = sale->auteur = sale->mode = QString();
        sale->type = QStringLiteral("1");
        sale->recu = montant;
        sale->mtc = QStringLiteral("0");
        ASSERT_TRUE(Boxes::getVentes().value().add(sale).ok());
        // The line is tied to its sale only by vid, which is how linesOf finds it again.
        auto line = std::make_shared<AllItem>();
        line->id = BusinessId::nextText();
        line->vid = vid;
        line->nom = QStringLiteral("Café");
        line->pid = QStringLiteral("p1");
        line->quant = quant;
        line->prix = montant;
        ASSERT_TRUE(Boxes::getItems().value().add(line).ok());
        // The queued row must describe the same sale as the two boxes above, because the other
        // device sees only this row. The lines are nested under "items" here, and their quantity
        // is called "qt" instead of quant.
        Json row = {{"vid", vid.toStdString()}, {"montant", montant.toStdString()}, {"type", "1"},
                    {"items", Json::array({{{"pid", "p1"}, {"nom", "Café"}, {"prix", montant.toStdString()},
                                            {"qt", quant.toStdString()}}})}};
        // Queuing sends nothing by itself; the sale stays on this device until the caller runs
        // incremental().
        queue(QStringLiteral("vente"), QStringLiteral("create"), row);
    }

    // The stored lines of a sale, "pid×quant@prix" sorted, and the stock
    // this device derives for p1.
    static QStringList linesOf(const QString &vid)
    {
        // A missing field is rendered as an empty string, so an incomplete line shows up as a
        // mismatch such as "p1×@500".
        QStringList out;
        for (const auto &line : Boxes::getItems().value().values()) {
            if (line->vid == vid)
                out << QStringLiteral("%1×%2@%3").arg(line->pid.value_or(QString()), line->quant.value_or(QString()),
                                                      line->prix.value_or(QString()));
        }
        // Sorted so that a comparison with a literal list does not depend on the order in which
        // the box returns its lines.
        out.sort();
        return out;
    }
    static double stockOfP1()
    {
        // The stock service is one instance for the whole process while the open device changes,
        // so anything it kept from the other device's boxes has to be dropped before asking.
        StockService::instance().invalidateAll();
        return StockService::instance().getCurrentStock(QStringLiteral("p1"));
    }

    // Both devices know p1 (10 in stock) and the sale 9001 of two units of it.
    void twoDevicesWithASaleOfTwo()
    {
        // The opening stock of 10 is what the later figures are counted from: 8 after the sale of
        // two, 5 once it is edited to five, 10 again once it is cancelled.
        const Json catalogue =
            change("product", "create", Json::array({{{"pid", "p1"}, {"nom", "Café"}, {"prix", "500"}, {"quant", "10"}}}));
        // Seeded on the service before either device runs, so both get p1 from the same change. An
        // ASSERT that fails here leaves only this helper, hence the HasFatalFailure check in the
        // callers.
        ASSERT_TRUE(service->seed({{"syncElements", Json::array({element(100, catalogue)})}}));
        // Both devices take their full run before the sale exists, so the sale reaches B as an
        // incremental change and not as part of its first load.
        openDevice(dirA(), QStringLiteral("dev-A"));
        fullRun();
        openDevice(dirB(), QStringLiteral("dev-B"));
        fullRun();
        openDevice(dirA(), QStringLiteral("dev-A"));
        sellLocally(QStringLiteral("9001"), QStringLiteral("500"), QStringLiteral("2"));
        incremental();
        openDevice(dirB(), QStringLiteral("dev-B"));
        incremental();
        // Fixes the starting point on B: one line of two units, and 10 - 2 = 8 in stock. Without
        // it, a later mismatch could come from the setup as well as from the edit or the
        // cancellation.
        ASSERT_EQ(linesOf(QStringLiteral("9001")), QStringList{QStringLiteral("p1×2@500")});
        ASSERT_DOUBLE_EQ(stockOfP1(), 8);
    }

    // Sorted ids of the stored sales. A sale stored twice appears twice, so comparing the list
    // also catches duplicates. The vid is dereferenced directly, so each stored sale must have
    // one.
    static QStringList saleIds()
    {
        QStringList out;
        for (const auto &v : Boxes::getVentes().value().values())
            out << *v->vid;
        out.sort();
        return out;
    }
    // Returns "(absent)" when no product has this pid, which keeps a missing product distinct from
    // one stored without a price, for which the result is empty.
    static QString price(const QString &pid)
    {
        for (const auto &p : Boxes::getProducts().value().values()) {
            if (p->pid == pid)
                return p->prix.value_or(QString());
        }
        return QStringLiteral("(absent)");
    }
};

} // namespace

// Follows one sale and one price change from A to B, then a second sale from B to A, and ends by
// rebuilding B in full to check that both kinds of run give the same result.
TEST_F(TwoDevicesTest, exchangeASaleAndAProductChangeThroughPushAndPull)
{
    // No quantity is given because this test reads prices, sales and lines but not stock.
    const Json catalogue = change("product", "create", Json::array({{{"pid", "p1"}, {"nom", "Café"}, {"prix", "500"}}}));
    ASSERT_TRUE(service->seed({{"syncElements", Json::array({element(100, catalogue)})}}));

    openDevice(dirA(), QStringLiteral("dev-A"));
    fullRun();
    ASSERT_EQ(price(QStringLiteral("p1")), QStringLiteral("500"));
    openDevice(dirB(), QStringLiteral("dev-B"));
    fullRun();
    ASSERT_EQ(price(QStringLiteral("p1")), QStringLiteral("500"));

    // Device A sells and changes the price while offline, then synchronises.
    openDevice(dirA(), QStringLiteral("dev-A"));
    sellLocally(QStringLiteral("9001"), QStringLiteral("500"));
    // The row holds just the key and the new price, and A's product box is not touched here. The
    // 750 expected on B therefore has to come through the service.
    queue(QStringLiteral("product"), QStringLiteral("update"), {{"pid", "p1"}, {"prix", "750"}});
    incremental();
    // An empty queue shows that the run disposed of both changes. The sale list then checks that
    // A's own sale was neither lost nor stored twice by that run.
    EXPECT_TRUE(Boxes::getUpdates().value().isEmpty());
    EXPECT_EQ(saleIds(), QStringList{QStringLiteral("9001")});

    // Device B pulls both changes.
    openDevice(dirB(), QStringLiteral("dev-B"));
    incremental();
    EXPECT_EQ(saleIds(), QStringList{QStringLiteral("9001")});
    EXPECT_EQ(price(QStringLiteral("p1")), QStringLiteral("750"));
    // An ASSERT, because the next line reads element 0 and needs the list not to be empty.
    ASSERT_EQ(Boxes::getItems().value().length(), 1);
    EXPECT_EQ(Boxes::getItems().value().values()[0]->vid, QStringLiteral("9001"));

    // And the other way round.
    sellLocally(QStringLiteral("9002"), QStringLiteral("750"));
    // B pushes 9002 here and A pulls it in its next run.
    incremental();
    openDevice(dirA(), QStringLiteral("dev-A"));
    incremental();
    // The extra parentheses keep the comma inside the braces from being read by the macro as an
    // argument separator.
    EXPECT_EQ(saleIds(), (QStringList{QStringLiteral("9001"), QStringLiteral("9002")}));
    // One line for each of the two sales: A's line of 9001 must not be stored again when A pulls
    // 9002.
    EXPECT_EQ(Boxes::getItems().value().length(), 2);

    // A full resynchronisation of B rebuilds the same boxes from the service.
    openDevice(dirB(), QStringLiteral("dev-B"));
    // B already holds this data, so the counts below show that the full run replaces it instead of
    // adding to it: still one product and two lines, and the price is the updated 750, not the
    // seeded 500.
    fullRun();
    EXPECT_EQ(saleIds(), (QStringList{QStringLiteral("9001"), QStringLiteral("9002")}));
    EXPECT_EQ(price(QStringLiteral("p1")), QStringLiteral("750"));
    EXPECT_EQ(Boxes::getProducts().value().length(), 1);
    EXPECT_EQ(Boxes::getItems().value().length(), 2);
}

// Changes of every table queued on device A reach device B: its full
// resynchronisation rebuilds them all, its incremental run applies the
// tables of the incremental run and passes over the others.
TEST_F(TwoDevicesTest, everyTableQueuedOnOneDeviceIsRebuiltOnTheOther)
{
    openDevice(dirA(), QStringLiteral("dev-A"));
    // The user and config rows below carry this same uid, which makes them the rows of the person
    // using the device.
    prefs().setString(QStringLiteral("uid"), QStringLiteral("u-me"));
    const Json twoLines = Json::array({{{"pid", "p1"}, {"nom", "Café"}, {"prix", "500"}, {"qt", "1"}},
                                       {{"pid", "p2"}, {"nom", "Thé"}, {"prix", "300"}, {"qt", "2"}}});
    // One row per table, each with its own key field. Several rows refer to others: the return,
    // the invoice and the kitchen order all use sale 9100, and the requisition uses lab1. No row
    // creates p1 or p2, so the products are known here only through the lines and rows that name
    // them.
    const std::pair<const char *, Json> creates[] = {
        {"vente", {{"vid", "9100"}, {"montant", "1100"}, {"type", "1"}, {"items", twoLines}}},
        {"inventory", {{"invid", "i1"}, {"productId", "p1"}, {"qtt", "4"}}},
        {"groupInventaire", {{"groupId", "g1"}, {"date", "2026-12-15"}}},
        {"location", {{"locationId", "l1"}, {"name", "Dépôt"}, {"type", "ENTREPOT"}, {"isActive", true}}},
        {"product_location_stock", {{"stockId", "p1_l1"}, {"productId", "p1"}, {"locationId", "l1"}, {"quantity", 7.5}}},
        {"stock_movement", {{"movementId", "m1"}, {"productId", "p1"}, {"type", "VENTE"}, {"quantity", 1}}},
        {"retour", {{"retour_id", "r1"}, {"vid", "9100"}, {"items", Json::array({{{"id", "ri1"}, {"pid", "p1"}}})}}},
        {"troc", {{"trocid", "t1"}, {"clientProductName", "Radio"}, {"clientProductQuantity", 2}}},
        {"user", {{"uid", "u-me"}, {"nom", "Awa"}, {"role", "4"}, {"agent", "Agent A"}}},
        {"config", {{"cid", "c1"}, {"uid", "u-me"}, {"role", "4"}, {"nom", "Awa"}}},
        {"convention", {{"convid", "cv1"}, {"structure", "IPM"}, {"membres", "Awa"}}},
        {"rendezvous", {{"rdvId", "rdv1"}, {"titre", "Livraison"}}},
        {"notification", {{"id", "n1"}, {"title", "Stock bas"}}},
        {"caisse", {{"cid", "k1"}, {"etat", "1"}, {"fond", "5000"}}},
        {"versement_recette", {{"vrid", "vr1"}, {"montant", "20000"}}},
        {"versement_banque", {{"vbid", "vb1"}, {"montant", "100000"}}},
        {"depense_category", {{"id", "dc1"}, {"name", "Loyer"}}},
        {"facture", {{"fid", "f1"}, {"vid", "9100"}, {"items", twoLines}}},
        {"paiement_dette", {{"pid", "pd1"}, {"montant", "3000"}}},
        {"pos", {{"pointDeVenteId", "pv1"}, {"name", "Plateau"}}},
        {"tabale", {{"tabid", "tb1"}, {"nbc", "4"}}},
        {"ventab", {{"vtid", "vt1"}, {"tabid", "tb1"}, {"selecteds", "[]"}}},
        {"laboratoire", {{"lid", "lab1"}, {"name", "Cuisine"}}},
        {"commande_cuisine", {{"ccid", "9100"}, {"statut", "en_preparation"}, {"date", "1765800000"}}},
        {"production_cuisine", {{"pcid", "pc1"}, {"laboratoireId", "lab1"}}},
        {"requisition", {{"rid", "rq1"}, {"laboratoireId", "lab1"}}},
    };
    for (const auto &[table, row] : creates)
        queue(QString::fromLatin1(table), QStringLiteral("create"), row);
    incremental();
    // Checked before switching device: a change still waiting on A would otherwise only show up as
    // a missing row on B.
    ASSERT_TRUE(Boxes::getUpdates().value().isEmpty());

    openDevice(dirB(), QStringLiteral("dev-B"));
    // Set before the run, because the pulled user and config rows of u-me are expected to fill the
    // "agent" and "role" preferences checked below.
    prefs().setString(QStringLiteral("uid"), QStringLiteral("u-me"));
    fullRun();
    // Both lines of the two-line sale.
    QStringList products;
    // The queued lines carry no vid of their own, so each must have received it from the sale
    // around it. The two lines of invoice f1 belong in another box and must not appear among
    // these.
    for (const auto &line : Boxes::getItems().value().values()) {
        EXPECT_EQ(line->vid, QStringLiteral("9100"));
        products << *line->pid;
    }
    products.sort();
    EXPECT_EQ(products, (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));
    EXPECT_EQ(find(&AllInventory::invid, QStringLiteral("i1"))->qtt, QStringLiteral("4"));
    EXPECT_TRUE(find(&GroupInventaire::groupId, QStringLiteral("g1")));
    EXPECT_EQ(find(&Location::locationId, QStringLiteral("l1"))->type, QStringLiteral("ENTREPOT"));
    EXPECT_EQ(find(&ProductLocationStock::stockId, QStringLiteral("p1_l1"))->quantity, 7.5);
    // The row's "type" is read back through typeString.
    EXPECT_EQ(find(&StockMovement::movementId, QStringLiteral("m1"))->typeString, QStringLiteral("VENTE"));
    EXPECT_EQ(find(&AllRetour::retourId, QStringLiteral("r1"))->vid, QStringLiteral("9100"));
    // The item nested in the return becomes a record in a box of its own, as do the two invoice
    // lines checked further down.
    EXPECT_EQ(Boxes::getRetourItems().value().length(), 1);
    EXPECT_EQ(find(&AllTroc::trocid, QStringLiteral("t1"))->clientProductQuantity, 2);
    EXPECT_EQ(find(&AllUser::uid, QStringLiteral("u-me"))->nom, QStringLiteral("Awa"));
    EXPECT_EQ(prefs().getString(QStringLiteral("agent")), QStringLiteral("Agent A"));
    EXPECT_EQ(find(&AllConfig::cid, QStringLiteral("c1"))->role, QStringLiteral("4"));
    EXPECT_EQ(prefs().getString(QStringLiteral("role")), QStringLiteral("4")); // from the pulled config
    EXPECT_EQ(find(&AllConvention::convid, QStringLiteral("cv1"))->membres, QStringLiteral("Awa"));
    EXPECT_TRUE(find(&AllRendezVous::rdvId, QStringLiteral("rdv1")));
    EXPECT_TRUE(find(&AllNotification::id, QStringLiteral("n1")));
    EXPECT_EQ(find(&AllCaisse::cid, QStringLiteral("k1"))->fond, QStringLiteral("5000"));
    EXPECT_EQ(find(&VersementRecette::vrid, QStringLiteral("vr1"))->montant, QStringLiteral("20000"));
    // The queued row had no mode, so "banque" is a value filled in on the way to the box.
    EXPECT_EQ(find(&VersementBanque::vbid, QStringLiteral("vb1"))->mode, QStringLiteral("banque"));
    EXPECT_EQ(find(&DepenseCategory::id, QStringLiteral("dc1"))->name, QStringLiteral("Loyer"));
    EXPECT_EQ(find(&AllFacture::fid, QStringLiteral("f1"))->vid, QStringLiteral("9100"));
    EXPECT_EQ(Boxes::getItemFactures().value().length(), 2);
    EXPECT_EQ(find(&AllPaiementDetteFournisseur::pid, QStringLiteral("pd1"))->montant, QStringLiteral("3000"));
    EXPECT_EQ(find(&PointDeVente::pointDeVenteId, QStringLiteral("pv1"))->name, QStringLiteral("Plateau"));
    EXPECT_EQ(find(&AllTabale::tabid, QStringLiteral("tb1"))->nbc, QStringLiteral("4"));
    EXPECT_EQ(find(&AllVentab::vtid, QStringLiteral("vt1"))->tabid, QStringLiteral("tb1"));
    EXPECT_TRUE(find(&Laboratoire::lid, QStringLiteral("lab1")));
    // The date was queued as "1765800000" and is held multiplied by 1000, the step from seconds to
    // milliseconds.
    EXPECT_EQ(Boxes::getCommandesCuisine().value().values().value(0)->date, QStringLiteral("1765800000000"));
    EXPECT_TRUE(find(&ProductionCuisine::pcid, QStringLiteral("pc1")));
    EXPECT_TRUE(find(&Requisition::rid, QStringLiteral("rq1")));

    // Changes of the incremental tables come through B's incremental run;
    // those of the full run's own tables wait for a full resynchronisation.
    openDevice(dirA(), QStringLiteral("dev-A"));
    // Each row holds the key and only the fields that change, some of them absent from the create,
    // such as notes or motif. Three tables are spelled differently from the creates: pointDeVente
    // for pos, productioncuisine for production_cuisine and versementrecette for
    // versement_recette. Both spellings must lead to the same box.
    const std::pair<const char *, Json> updates[] = {
        {"inventory", {{"invid", "i1"}, {"qtt", "6"}}},
        {"user", {{"uid", "u-me"}, {"nom", "Awa Diop"}}},
        {"config", {{"cid", "c1"}, {"nom", "Awa Diop"}}},
        {"convention", {{"convid", "cv1"}, {"membres", "Awa,Fatou"}}},
        {"retour", {{"retour_id", "r1"}, {"statut", "1"}}},
        {"pointDeVente", {{"pointDeVenteId", "pv1"}, {"name", "Plateau 2"}}},
        {"tabale", {{"tabid", "tb1"}, {"nbc", "6"}}},
        {"ventab", {{"vtid", "vt1"}, {"vid", "9100"}}},
        {"laboratoire", {{"lid", "lab1"}, {"actif", "0"}}},
        {"productioncuisine", {{"pcid", "pc1"}, {"notes", "huile"}}},
        {"requisition", {{"rid", "rq1"}, {"statut", "validee"}}},
        {"versementrecette", {{"vrid", "vr1"}, {"motif", "soir"}}},
        {"location", {{"locationId", "l1"}, {"name", "Magasin"}}},
        {"stock_movement", {{"movementId", "m1"}, {"notes", "corrigé"}}},
    };
    for (const auto &[table, row] : updates)
        queue(QString::fromLatin1(table), QStringLiteral("update"), row);
    incremental();
    openDevice(dirB(), QStringLiteral("dev-B"));
    // Only an incremental run, with no full run after it, so each value below must have been
    // applied on top of the record B already held.
    incremental();
    EXPECT_EQ(find(&AllInventory::invid, QStringLiteral("i1"))->qtt, QStringLiteral("6"));
    EXPECT_EQ(find(&AllUser::uid, QStringLiteral("u-me"))->nom, QStringLiteral("Awa Diop"));
    EXPECT_EQ(find(&AllConfig::cid, QStringLiteral("c1"))->nom, QStringLiteral("Awa Diop"));
    EXPECT_EQ(find(&AllConvention::convid, QStringLiteral("cv1"))->membres, QStringLiteral("Awa,Fatou"));
    EXPECT_EQ(find(&AllRetour::retourId, QStringLiteral("r1"))->statut, QStringLiteral("1"));
    EXPECT_EQ(find(&PointDeVente::pointDeVenteId, QStringLiteral("pv1"))->name, QStringLiteral("Plateau 2"));
    EXPECT_EQ(find(&AllTabale::tabid, QStringLiteral("tb1"))->nbc, QStringLiteral("6"));
    EXPECT_EQ(find(&AllVentab::vtid, QStringLiteral("vt1"))->vid, QStringLiteral("9100"));
    EXPECT_EQ(find(&Laboratoire::lid, QStringLiteral("lab1"))->actif, QStringLiteral("0"));
    EXPECT_EQ(find(&ProductionCuisine::pcid, QStringLiteral("pc1"))->notes, QStringLiteral("huile"));
    EXPECT_EQ(find(&Requisition::rid, QStringLiteral("rq1"))->statut, QStringLiteral("validee"));
    EXPECT_EQ(find(&VersementRecette::vrid, QStringLiteral("vr1"))->motif, QStringLiteral("soir"));
    // Locations and their movements follow the incremental pull too.
    EXPECT_EQ(find(&Location::locationId, QStringLiteral("l1"))->name, QStringLiteral("Magasin"));
    EXPECT_EQ(find(&StockMovement::movementId, QStringLiteral("m1"))->notes, QStringLiteral("corrigé"));
}

// A sale edited on A (2 units to 5, written "05" as the cart writes it, repriced) while offline: once A has
// pushed, B's incremental run and a full resynchronisation of B both hold
// the sale's lines exactly as A saved them, and B's stock follows.
TEST_F(TwoDevicesTest, anEditedSaleHasTheSameLinesAndStockOnTheOtherDevice)
{
    // A failed ASSERT in the helper returns from the helper alone, so the test has to stop itself
    // when the setup did not complete.
    twoDevicesWithASaleOfTwo();
    if (HasFatalFailure())
        return;

    openDevice(dirA(), QStringLiteral("dev-A"));
    {
        // The pause belongs to the class and not to one editor, so it outlasts this block and is
        // set again once the save is done.
        EditVenteState::setSavePauseForTesting(0);
        // The editor needs the stored sale object itself, so it is looked up by vid; the pointer
        // stays null if the sale is not there.
        std::shared_ptr<AllVente> sale;
        for (const auto &v : Boxes::getVentes().value().values())
            sale = v->vid == QStringLiteral("9001") ? v : sale;
        ASSERT_TRUE(sale);
        EditVenteState editor(Json::array(), 0, Json::array(), sale, std::nullopt);
        ASSERT_EQ(editor.selected.size(), 1u);
        // Three steps up from the stored quantity: 2 + 3 = 5.
        for (int i = 0; i < 3; ++i)
            editor.increment(0);
        editor.setLinePrice(0, QStringLiteral("450"));
        bool saved = false;
        // Connected before createVente so that the signal cannot be missed, even if the save
        // finishes at once.
        QObject::connect(&editor, &EditVenteState::saveFinished, [&saved] { saved = true; });
        // Cut off before saving, so the edit must be kept on A as a queued change instead of being
        // sent directly.
        offline();
        editor.createVente(QStringLiteral("1"), QStringLiteral("Cash"), QString(), QString());
        // Keeps the event loop running while it waits, up to five seconds, so that an asynchronous
        // save can complete.
        QTRY_VERIFY_WITH_TIMEOUT(saved, 5000);
        EditVenteState::setSavePauseForTesting(2000);
    }
    // The quantity is compared as text, so the leading zero must survive, while the stock reads it
    // as a number: 10 - 5 = 5. A result of 3 would mean that the old two units were still counted
    // beside the new five.
    EXPECT_EQ(linesOf(QStringLiteral("9001")), QStringList{QStringLiteral("p1×05@450")});
    EXPECT_DOUBLE_EQ(stockOfP1(), 5);
    // The edit has to outlast A being opened again; the run that follows then sends it and must
    // empty the queue.
    openDevice(dirA(), QStringLiteral("dev-A"));
    incremental();
    ASSERT_TRUE(Boxes::getUpdates().value().isEmpty());

    openDevice(dirB(), QStringLiteral("dev-B"));
    incremental();
    // A single entry in the list shows that the edited line took the place of "p1×2@500" on B and
    // was not added next to it.
    EXPECT_EQ(linesOf(QStringLiteral("9001")), QStringList{QStringLiteral("p1×05@450")});
    EXPECT_DOUBLE_EQ(stockOfP1(), 5);
    // Repeats the checks after a rebuild from the service, which must hold the edited lines and
    // not those of the original sale.
    fullRun();
    EXPECT_EQ(linesOf(QStringLiteral("9001")), QStringList{QStringLiteral("p1×05@450")});
    EXPECT_DOUBLE_EQ(stockOfP1(), 5);
}

// A sale cancelled on A: A drops its lines and sends the sale with
// `annulation` "1" and no lines. B, by its incremental run or a full
// resynchronisation, holds the sale cancelled and none of its lines.
TEST_F(TwoDevicesTest, aCancelledSaleCountsInNoDevicesStock)
{
    twoDevicesWithASaleOfTwo();
    if (HasFatalFailure())
        return;

    openDevice(dirA(), QStringLiteral("dev-A"));
    // Goes through the map because remove() needs the box key, which values() does not give.
    for (const auto &[key, line] : Boxes::getItems().value().toMap()) {
        if (line->vid == QStringLiteral("9001")) {
            ASSERT_TRUE(Boxes::getItems().value().remove(key).ok());
        }
    }
    // The row has no "items", so the receiving device has to drop the lines because of the
    // cancellation itself, not because of a new list.
    queue(QStringLiteral("vente"), QStringLiteral("update"),
          {{"vid", "9001"}, {"annulation", "1"}, {"motif", "Vente annulée"}, {"montant", "1000"}, {"type", "1"}});
    incremental();
    ASSERT_TRUE(Boxes::getUpdates().value().isEmpty());
    // Stock is derived from the lines, so removing the line of two units brings it from 8 back to
    // 10.
    EXPECT_DOUBLE_EQ(stockOfP1(), 10);

    openDevice(dirB(), QStringLiteral("dev-B"));
    incremental();
    // The cancelled sale must still exist on B, marked as such, and not be deleted. This is an
    // ASSERT because the next line reads element 0.
    ASSERT_EQ(saleIds(), QStringList{QStringLiteral("9001")});
    EXPECT_EQ(Boxes::getVentes().value().values()[0]->annulation, QStringLiteral("1"));
    EXPECT_TRUE(linesOf(QStringLiteral("9001")).isEmpty());
    EXPECT_DOUBLE_EQ(stockOfP1(), 10);
    // The service still has the original sale with its line as an earlier change, so the rebuild
    // must end on the cancellation and not bring the line back.
    fullRun();
    EXPECT_EQ(Boxes::getVentes().value().values()[0]->annulation, QStringLiteral("1"));
    EXPECT_TRUE(linesOf(QStringLiteral("9001")).isEmpty());
    EXPECT_DOUBLE_EQ(stockOfP1(), 10);
}
