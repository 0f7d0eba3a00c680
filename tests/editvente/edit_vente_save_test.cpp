#include "edit_vente_fixture.h"
#include "support/sale_answers.h"
#include "models/business_id.h"

#include "models/store/box_testing.h"
#include "models/store/record_store.h"
#include "services/sale/cart_line.h"
#include "services/stock/stock_service.h"
#include "support/test_store.h"
#include "support/wait_for.h"
#include "ui/snack_bar.h"
#include "vente/vente_hooks.h"

#include <QLabel>
#include <QSet>

namespace {

// Starts each test with one sale of two lines, pa and pb, with VAT; pc is in the catalogue but not
// in the sale.
class EditVenteSave : public EditVenteFixture
{
protected:
    void SetUp() override
    {
        EditVenteFixture::SetUp();
        if (HasFatalFailure())
            return;
        keyA = addProduct(QStringLiteral("pa"), QStringLiteral("Riz"), QStringLiteral("1000"));
        keyB = addProduct(QStringLiteral("pb"), QStringLiteral("Huile"), QStringLiteral("2000"));
        // pc is sold by the half unit, so adding it to the cart adds 0.5 and not 1.
        keyC = addProduct(QStringLiteral("pc"), QStringLiteral("Sucre"), QStringLiteral("3000"), QStringLiteral("10"),
                           QStringLiteral("Produit"), true);
        // The amounts agree with the lines added below: 2 × 1000 + 1 × 2000 = 4000, 18 % of it is
        // 720, and 4720 is due.
        SaleValues values;
        values.montant = QStringLiteral("4720");
        values.subtotal = QStringLiteral("4000");
        values.tvaEnabled = QStringLiteral("1");
        values.tvaRate = QStringLiteral("0.18");
        values.tvaAmount = QStringLiteral("720");
        values.recu = QStringLiteral("5000");
        saleKey = addSale(values);
        // Both lines start with the same id, equal to the sale's vid. A save gives them ids of
        // their own.
        addItem(values.vid, QStringLiteral("9000001"), QStringLiteral("pa"), QStringLiteral("Riz"), QStringLiteral("2"),
                QStringLiteral("1000"));
        addItem(values.vid, QStringLiteral("9000001"), QStringLiteral("pb"), QStringLiteral("Huile"), QStringLiteral("1"),
                QStringLiteral("2000"));
        // The lines went straight into the box, so stock figures held by the service are dropped
        // before a test reads them.
        StockService::instance().invalidateAll();
    }

    // Two lines edited to three: the first repriced, a half unit added.
    void editToThreeLines()
    {
        EditVenteState &st = editor->state();
        // The edits below go by position, so they need both stored lines loaded, with pa first.
        ASSERT_EQ(st.selected.size(), 2u);
        st.setLinePrice(0, QStringLiteral("1200"));
        st.addProductToCart(Boxes::getProducts().value().get(StoreKey(keyC)), keyC);
        settle();
    }

    // Pays through the widgets: received amount, pay button, then Cash among the modes. The amount
    // must cover what is due, or the editor asks for the complement and no save starts. On return
    // the save may still be running, so callers wait for its effects.
    void payCash(const QString &recu)
    {
        typeInto(QStringLiteral("recuField"), recu);
        click(find(QStringLiteral("reglerButton")));
        QWidget *cash = find(QStringLiteral("editModeCash"));
        ASSERT_TRUE(cash);
        click(cash);
    }

    // Flattens the recorded movements so that a whole list can be compared at once. A missing
    // stock figure becomes −1, which can't be mistaken for a real stock of 0.
    static Json movements()
    {
        Json out = Json::array();
        for (const auto &m : Boxes::getStockMovements().value().values())
            out.push_back(Json{{"product", m->productId.value_or(QString()).toStdString()},
                               {"type", m->typeString.value_or(QString()).toStdString()},
                               {"quantity", m->quantity.value_or(0)},
                               {"before", m->stockBefore.value_or(-1)},
                               {"after", m->stockAfter.value_or(-1)},
                               {"reason", m->reason.value_or(QString()).toStdString()}});
        return out;
    }
    // The movements queued for the service, in the same shape.
    static Json queuedMovements()
    {
        // One queued update can carry several rows; they are laid out flat, with the same defaults
        // as in movements(), so that the two lists can be compared directly.
        Json out = Json::array();
        for (const auto &u : updates(QStringLiteral("stock_movement"))) {
            for (const Json &row : u->dataJson())
                out.push_back(Json{{"product", row.value("productId", "")},
                                   {"type", row.value("type", "")},
                                   {"quantity", row.value("quantity", 0.0)},
                                   {"before", row.value("stockBefore", -1.0)},
                                   {"after", row.value("stockAfter", -1.0)},
                                   {"reason", row.value("reason", "")}});
        }
        return out;
    }

    // Gives the queued changes of one table only, since a single save can queue both the sale and
    // its stock movements.
    static QList<std::shared_ptr<AllUpdate>> updates(const QString &table)
    {
        QList<std::shared_ptr<AllUpdate>> out;
        for (const auto &u : Boxes::getUpdates().value().values())
            if (u->table == table)
                out << u;
        return out;
    }

    quint32 keyA = 0, keyB = 0, keyC = 0, saleKey = 0;
};

} // namespace

TEST_F(EditVenteSave, EditedSaleIsRewrittenWithItsLinesStockAndReceipt)
{
    // Read before the editor opens: pa has 10 − 2 = 8 left and pb 10 − 1 = 9, as the stored lines
    // already count as sold.
    const double stockA = stockOf(QStringLiteral("pa"));
    const double stockB = stockOf(QStringLiteral("pb"));
    const double stockC = stockOf(QStringLiteral("pc"));
    EXPECT_DOUBLE_EQ(stockA, 8);
    EXPECT_DOUBLE_EQ(stockB, 9);

    open(saleKey, 1200);
    ASSERT_TRUE(editor);
    editToThreeLines();
    // Kept as text so that the two layout changes below can be checked against the very same
    // display.
    const QString total = textOf(QStringLiteral("totalValue"));
    // Crossing 900 pixels during the edit changes the layout, never an amount.
    resizeWindow(800);
    EXPECT_FALSE(editor->isDesktopLayout());
    EXPECT_EQ(textOf(QStringLiteral("totalValue")), total);
    resizeWindow(1200);
    EXPECT_TRUE(editor->isDesktopLayout());
    EXPECT_EQ(textOf(QStringLiteral("totalValue")), total);
    // 2 × 1200 + 2000 + 0.5 × 3000 = 5900, VAT 18 % = 1062.
    EXPECT_EQ(total, QStringLiteral("6.962 XOF"));

    payCash(QStringLiteral("7000"));
    WAIT_FOR(requestsFor("ventes", "update").size() == 1, 5000);
    const Json fields = requestsFor("ventes", "update")[0]["fields"];
    // The edit keeps the sale's own number; only its contents change.
    EXPECT_EQ(fields["vid"], "9000001");
    EXPECT_EQ(fields["montant"], "6962");
    EXPECT_EQ(fields["subtotal"], "5900");
    EXPECT_EQ(fields["tva_amount"], "1062");
    EXPECT_EQ(fields["tva_rate"], "0.18");
    EXPECT_EQ(fields["tva_enabled"], "1");
    EXPECT_EQ(fields["recu"], "7000");
    EXPECT_EQ(fields["mode"], "Cash");
    EXPECT_EQ(fields["typev"], "1");
    EXPECT_EQ(fields["token"], "tok-secret");
    ASSERT_TRUE(fields["vente"].is_array());
    EXPECT_EQ(fields["vente"].size(), 3u);

    const auto items = itemsOf(QStringLiteral("9000001"));
    ASSERT_EQ(items.size(), 3);
    // The editor may already have closed itself after the save. The pointer is then null, base is
    // 0 and the id checks are skipped.
    const qint64 base = editor ? editor->state().idBase : 0;
    EXPECT_EQ(items[0]->pid, QStringLiteral("pa"));
    EXPECT_EQ(items[0]->prix, QStringLiteral("1200"));
    EXPECT_EQ(items[2]->pid, QStringLiteral("pc"));
    EXPECT_EQ(items[2]->quant, QStringLiteral("0.5"));
    if (base) {
        // Every line an id of this device of its own: the number next to an
        // id may be another device's.
        QSet<QString> ids;
        for (const auto &item : items) {
            const qint64 id = item->id.value_or(QString()).toLongLong();
            ids << item->id.value_or(QString());
            // Ids made on one device share their last three digits, so the remainder by 1000 must
            // match that of idBase, and the time part may not be earlier than its own.
            EXPECT_EQ(id % 1000, base % 1000) << item->id->toStdString();
            EXPECT_GE(BusinessId::millisOf(id), BusinessId::millisOf(base)) << item->id->toStdString();
        }
        EXPECT_EQ(ids.size(), 3);
        // One of the three lines takes idBase itself.
        EXPECT_TRUE(ids.contains(QString::number(base)));
    }

    // The stock follows the lines: only the difference moved, and the
    // product records are never written.
    StockService::instance().invalidateAll();
    // pa was only repriced: two units are still sold, so its stock is back at 8 once the old line
    // is given back and the new one taken.
    EXPECT_DOUBLE_EQ(stockOf(QStringLiteral("pa")), stockA);
    EXPECT_DOUBLE_EQ(stockOf(QStringLiteral("pb")), stockB);
    EXPECT_DOUBLE_EQ(stockOf(QStringLiteral("pc")), stockC - 0.5);
    // The quantity sold shows in the computed stock only; a save that also lowered quant would
    // count it twice.
    for (quint32 key : {keyA, keyB, keyC})
        EXPECT_EQ(Boxes::getProducts().value().get(StoreKey(key))->quant, QStringLiteral("10"));
    // Only the half unit added moved the stock, and only it is recorded.
    const Json moved = movements();
    // Three lines were rewritten but a single movement is expected: giving back 2 and taking 2
    // again leaves nothing to record for pa, and the same holds for pb.
    ASSERT_EQ(moved.size(), 1u) << moved.dump();
    EXPECT_EQ(moved[0]["product"], "pc");
    EXPECT_EQ(moved[0]["quantity"], -0.5);
    EXPECT_EQ(moved[0]["before"], stockC);
    EXPECT_EQ(moved[0]["after"], stockC - 0.5);

    const auto v = sale(saleKey);
    EXPECT_EQ(v->montant, QStringLiteral("6962"));
    EXPECT_EQ(v->subtotal, QStringLiteral("5900"));
    EXPECT_EQ(v->tva_amount, QStringLiteral("1062"));
    EXPECT_EQ(v->recu, QStringLiteral("7000"));

    // The receipt stands above the first screen; the editor is gone.
    WAIT_FOR(navigator->depth() == 2 && navigator->currentPage()
                 && navigator->currentPage()->objectName() == QStringLiteral("achat"),
             5000);
    WAIT_FOR(editor.isNull(), 5000);
    // Once the server has confirmed the update, no sale change stays queued, and the Indates box
    // receives an entry.
    EXPECT_TRUE(updates(QStringLiteral("vente")).isEmpty());
    WAIT_FOR(!Boxes::getIndates().value().values().isEmpty(), 3000);
}

// A sale recorded without VAT, edited after the shop switched VAT on: it
// keeps no VAT, its date, and its receipt names the customer "Client".
TEST_F(EditVenteSave, AnEditedSaleKeepsItsOwnVatDateAndCustomerLine)
{
    SaleValues values;
    values.vid = QStringLiteral("9000002");
    values.montant = QStringLiteral("4000"); // 2 × 1 000 + 1 × 2 000, no VAT
    values.subtotal = QStringLiteral("4000");
    values.recu = QStringLiteral("4000");
    const quint32 key = addSale(values);
    addItem(values.vid, QStringLiteral("9000002"), QStringLiteral("pa"), QStringLiteral("Riz"), QStringLiteral("2"),
            QStringLiteral("1000"));
    addItem(values.vid, QStringLiteral("9000002"), QStringLiteral("pb"), QStringLiteral("Huile"), QStringLiteral("1"),
            QStringLiteral("2000"));
    // The setting's name ends in the shop id, 12. If it were applied to this sale, 3000 at 18 %
    // would show as 3540 and the total below would not match.
    prefs().setBool(QStringLiteral("tva_enabled_12"), true);

    open(key, 1200);
    ASSERT_TRUE(editor);
    Json receipt;
    // The lambda writes into a local variable, so the test has to see the signal before it
    // returns. The value starts as null, and becoming an object is the sign that the receipt came.
    QObject::connect(&editor->state(), &EditVenteState::saveFinished, [&receipt](const Json &r) { receipt = r; });
    editor->state().decrement(0); // one Riz less: 3 000
    settle();
    EXPECT_EQ(textOf(QStringLiteral("totalValue")), QStringLiteral("3.000 XOF"));
    payCash(QStringLiteral("3000"));
    WAIT_FOR(receipt.is_object(), 5000);
    const auto v = sale(key);
    EXPECT_EQ(v->montant, QStringLiteral("3000"));
    EXPECT_EQ(v->tva_enabled, QStringLiteral("0"));
    EXPECT_EQ(v->tva_amount, QStringLiteral("0"));
    EXPECT_EQ(v->date, QStringLiteral("2025-03-01 10:00:00"));
    EXPECT_EQ(receipt.value("date", ""), "2025-03-01 10:00:00");
    EXPECT_EQ(receipt.value("nom", ""), "Client");
    EXPECT_EQ(receipt.value("tva_enabled", ""), "0");
}

TEST_F(EditVenteSave, UpdateTheServerDoesNotConfirmIsQueued)
{
    struct Case {
        const char *name;
        Json shape;
    };
    // Three ways of not confirming: an error status, a page that is not JSON, and a well-formed
    // 200 without the "upid" that would tie it to this change.
    const Case cases[] = {
        {"status 500", Json{{"status", 500}}},
        {"HTML page", Json{{"raw", "<html>erreur</html>"}}},
        {"200 without upid", Json{{"body", Json{{"status", 1}}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting the service also starts its list of requests afresh, so the count of one below
        // belongs to this case alone.
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(service->seed(Json{{"ventes&update", c.shape}}));
        // An entry left by the case before would satisfy the wait for one queued update before
        // this save has done anything.
        for (const auto &key : Boxes::getUpdates().value().keys())
            (void)Boxes::getUpdates().value().remove(key);
        open(saleKey, 1200);
        ASSERT_TRUE(editor);
        // Read now because the editor is gone by the end of the save; the queued change must carry
        // this same number.
        const QString upid = QString::number(editor->state().idBase);
        payCash(QStringLiteral("4720"));
        WAIT_FOR(updates(QStringLiteral("vente")).size() == 1, 5000);
        const auto queued = updates(QStringLiteral("vente"))[0];
        EXPECT_EQ(queued->action, QStringLiteral("update"));
        // keyp is the sale's key in the local box, not its vid.
        EXPECT_EQ(queued->keyp, QString::number(saleKey));
        EXPECT_EQ(queued->upid, upid);
        // The change is queued before its request leaves.
        WAIT_FOR(requestsFor("ventes", "update").size() == 1u, 5000);
        WAIT_FOR(editor.isNull(), 5000);
        // Closes the receipt left on screen, so the next case starts without a window.
        window.reset();
    }
}

// A 200 with a "upid" that says the update failed, or is another sale's.
TEST_F(EditVenteSave, AnAnswerThatSaysItFailedOrNamesAnotherSaleIsQueued)
{
    for (const SaleAnswers::Unconfirming &answer : SaleAnswers::unconfirming()) {
        SCOPED_TRACE(answer.name);
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(service->seed(Json{{"ventes&update", answer.shape}}));
        for (const auto &key : Boxes::getUpdates().value().keys())
            (void)Boxes::getUpdates().value().remove(key);
        // Emptied so that the length checked below shows whether the answer added an entry: one is
        // expected only where holdUpid was called beforehand, none otherwise.
        ASSERT_TRUE(Boxes::getIndates().value().clear().ok());
        if (answer.heldUpid)
            SaleAnswers::holdUpid();
        open(saleKey, 1200);
        ASSERT_TRUE(editor);
        payCash(QStringLiteral("4720"));
        WAIT_FOR(requestsFor("ventes", "update").size() == 1u, 5000);
        WAIT_FOR(editor.isNull(), 5000);
        // Its answer handled: it stays queued.
        WAIT_FOR(logged(QStringLiteral("non confirmé par le serveur (statut 200), mis en attente")), 5000);
        EXPECT_EQ(updates(QStringLiteral("vente")).size(), 1);
        EXPECT_EQ(Boxes::getIndates().value().length(), answer.heldUpid ? 1 : 0);
        // Without this the next case would find the log line of this one and stop waiting too
        // early.
        logLines.clear();
        window.reset();
    }
}

TEST_F(EditVenteSave, OfflineSaveQueuesTheChangeAndSendsNothing)
{
    // Offline from before the editor opens, so the check for zero requests covers loading the sale
    // as well as saving it.
    offline();
    open(saleKey, 1200);
    ASSERT_TRUE(editor);
    payCash(QStringLiteral("4720"));
    WAIT_FOR(updates(QStringLiteral("vente")).size() == 1, 5000);
    EXPECT_EQ(updates(QStringLiteral("vente"))[0]->keyp, QString::number(saleKey));
    EXPECT_EQ(service->requests().size(), 0u);
    // Said to wait for the server, never to be there.
    ASSERT_TRUE(SnackBar::current(navigator));
    // The message is looked for on the navigator, because the editor gives way to the receipt. A
    // refused save shows its message on the editor, which stays.
    EXPECT_EQ(SnackBar::current(navigator)->text(),
              QStringLiteral("Modification de la vente enregistrée sur cet appareil: elle sera envoyée au serveur plus tard."));
    WAIT_FOR(navigator->currentPage() && navigator->currentPage()->objectName() == QStringLiteral("achat"), 5000);
}

// The stock given back, the old lines removed, the sale rewritten and the new
// lines written go together: when one cannot be written the sale stays as it
// was, nothing is sent or queued, and the editor stays open with the reason,
// ready to take the payment again.
TEST_F(EditVenteSave, AnEditThatCannotBeWrittenWholeChangesNothing)
{
    // Each pass makes one of the four boxes refuse writes, so the save is stopped at a different
    // step and everything written before it has to be undone.
    for (const char *box : {"stock_movements", "items", "allsventes", "updates"}) {
        SCOPED_TRACE(box);
        offline();
        const auto before = Boxes::getVentes().value().get(StoreKey(saleKey));
        // The amount is copied as text before the edit, so the later comparison doesn't depend on
        // a record object the save might have touched.
        const QString montant = before->montant.value_or(QString());
        const qsizetype items = Boxes::getItems().value().length();
        open(saleKey, 1200);
        ASSERT_TRUE(editor);
        editToThreeLines();
        // Set only after opening and editing, so that the save is what meets the failure.
        TestStore::failWritesOf(QString::fromLatin1(box));
        // 7000 covers the 6962 due: the save starts at once, no complement asked.
        payCash(QStringLiteral("7000"));
        WAIT_FOR(SnackBar::current(editor) && SnackBar::current(editor)->text().startsWith(
                                                   QStringLiteral("La modification n'a pas été enregistrée")),
                 5000);
        EXPECT_TRUE(SnackBar::current(editor)->text().contains(QStringLiteral("Rien n'a été envoyé")));
        // A save still marked as running would keep the user from paying again.
        EXPECT_FALSE(editor->state().isSaving());
        EXPECT_EQ(Boxes::getVentes().value().get(StoreKey(saleKey))->montant, montant);
        EXPECT_EQ(Boxes::getItems().value().length(), items);
        // Two lines and not three: the old ones are back and none of the new ones stayed.
        EXPECT_EQ(itemsOf(QStringLiteral("9000001")).size(), 2);
        EXPECT_TRUE(Boxes::getStockMovements().value().isEmpty());
        EXPECT_TRUE(Boxes::getUpdates().value().isEmpty());
        EXPECT_EQ(service->requests().size(), 0u);
        // The window goes before the boxes are opened again, so no editor is left using them
        // across that step.
        window.reset();
        ASSERT_TRUE(TestStore::openEveryBox());
        StockService::instance().invalidateAll();
    }

    // Once the store can write again, the same editor takes a second payment.
    offline();
    open(saleKey, 1200);
    ASSERT_TRUE(editor);
    editToThreeLines();
    TestStore::failWritesOf(QStringLiteral("allsventes"));
    payCash(QStringLiteral("7000"));
    WAIT_FOR(SnackBar::current(editor) && SnackBar::current(editor)->text().startsWith(
                                               QStringLiteral("La modification n'a pas été enregistrée")),
             5000);
    // Lifts the failure without reopening the boxes, which keeps the same editor and its edited
    // cart in use.
    BoxTesting::setWriteFailure({});
    payCash(QStringLiteral("7000"));
    WAIT_FOR(updates(QStringLiteral("vente")).size() == 1, 5000);
    // The second payment gives the same 6962 and three lines, so the refused attempt left nothing
    // behind that counts twice.
    EXPECT_EQ(sale(saleKey)->montant, QStringLiteral("6962"));
    EXPECT_EQ(itemsOf(QStringLiteral("9000001")).size(), 3);
}

TEST_F(EditVenteSave, CreditCarriesTheKindAndTheCustomer)
{
    addUser(QStringLiteral("u-7"), QStringLiteral("Awa"), QStringLiteral("770000000"));
    auto v = sale(saleKey);
    v->client = QStringLiteral("u-7");
    // The customer has to be in the stored sale before open(), since the editor is built from that
    // record.
    ASSERT_TRUE(Boxes::getVentes().value().put(StoreKey(saleKey), v).ok());
    open(saleKey, 1200);
    ASSERT_TRUE(editor);
    EXPECT_EQ(textOf(QStringLiteral("customerName")), QStringLiteral("Awa"));
    // Credit takes a single click: no received amount is typed and no mode is chosen. The sale
    // then goes out with "0" received and type "2", where a cash sale has "1".
    click(find(QStringLiteral("creditButton")));
    WAIT_FOR(requestsFor("ventes", "update").size() == 1, 5000);
    const Json fields = requestsFor("ventes", "update")[0]["fields"];
    EXPECT_EQ(fields["typev"], "2");
    EXPECT_EQ(fields["client"], "u-7");
    EXPECT_EQ(fields["mode"], "Crédit");
    EXPECT_EQ(fields["recu"], "0");
    EXPECT_EQ(sale(saleKey)->type, QStringLiteral("2"));
    EXPECT_EQ(sale(saleKey)->client, QStringLiteral("u-7"));
}

TEST_F(EditVenteSave, CreditWithoutCustomerAsksForOneFirst)
{
    QVariantList typed{QVariant(), QVariant(), QStringLiteral("Moussa"), QStringLiteral("780000000"), QStringLiteral(" Moussa")};
    // Stands in for the customer picker and answers at once, so no dialog opens. The list is
    // captured by copy because the hook stays set until TearDown resets it.
    VenteHooks::setPickCustomer([typed](QWidget *, const VenteHooks::PickerFlags &, std::function<void(const ContactInfo &)> done) {
        done(ContactInfo(typed));
    });
    // Creating the customer is made to fail at the server, so that its path into the queue can be
    // checked along with the sale's.
    ASSERT_TRUE(service->seed(Json{{"users&create", Json{{"status", 500}}}}));
    open(saleKey, 1200);
    ASSERT_TRUE(editor);
    click(find(QStringLiteral("creditButton")));
    ASSERT_TRUE(find(QStringLiteral("clientRequisDialog")));
    // The first click on credit only asks for a customer; nothing may be sent before there is one.
    EXPECT_EQ(requestsFor("ventes", "update").size(), 0u);
    click(find(QStringLiteral("clientRequisAdd")));
    settle();
    EXPECT_EQ(textOf(QStringLiteral("customerName")), QStringLiteral("Moussa "));
    // The new customer's uid is the editor's idBase, which is why the sale's client and the stored
    // user are both compared with it.
    const QString base = QString::number(editor->state().idBase);
    click(find(QStringLiteral("creditButton")));
    WAIT_FOR(requestsFor("ventes", "update").size() == 1, 5000);
    WAIT_FOR(requestsFor("users", "create").size() == 1, 5000);
    EXPECT_EQ(requestsFor("ventes", "update")[0]["fields"]["client"], base.toStdString());
    // A customer creation the server does not confirm is queued, under a
    // change id of its own.
    WAIT_FOR(updates(QStringLiteral("user")).size() == 1, 5000);
    EXPECT_NE(updates(QStringLiteral("user"))[0]->upid, base);
    // The customer must exist locally even though the server refused it, as the sale already
    // refers to that uid.
    bool created = false;
    for (const auto &u : Boxes::getUsers().value().values())
        created = created || (u->uid == base && u->nom == QStringLiteral("Moussa"));
    EXPECT_TRUE(created);
}

TEST_F(EditVenteSave, LineOfAProductThatLeftTheCatalogueStaysInTheSale)
{
    addItem(QStringLiteral("9000001"), QStringLiteral("9000001"), QStringLiteral("gone"), QStringLiteral("Ancien article"),
            QStringLiteral("1"), QStringLiteral("700"));
    // This line has no pid at all, unlike the one above, whose pid is merely absent from the
    // catalogue. Of the four stored lines only three are loaded: this one is left out.
    addItem(QStringLiteral("9000001"), QStringLiteral("9000001"), QString(), QStringLiteral("Sans pid"), QStringLiteral("1"),
            QStringLiteral("100"));
    open(saleKey, 1200);
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->state().selected.size(), 3u);
    EXPECT_EQ(CartLine::text(editor->state().selected[2], "nom"), QStringLiteral("Ancien article"));
    // The three lines make 2000 + 2000 + 700 = 4700, and with 18 % VAT 5546 is due, so 6000 covers
    // it.
    payCash(QStringLiteral("6000"));
    // The line without a pid is gone from the box as well, since the save replaces the old lines
    // with those of the cart.
    WAIT_FOR(itemsOf(QStringLiteral("9000001")).size() == 3 && requestsFor("ventes", "update").size() == 1, 5000);
    const auto items = itemsOf(QStringLiteral("9000001"));
    EXPECT_EQ(items[2]->pid, QStringLiteral("gone"));
    EXPECT_EQ(items[2]->prix, QStringLiteral("700"));
    // Nothing of the cart changed: no stock moved, none is said to have moved.
    EXPECT_TRUE(movements().empty()) << movements().dump();
}

// Each save records, per product whose quantity it changed, one movement
// from the stock before the save to the stock after it, and queues that
// same movement for the service. The sale holds 2 × pa (stock 8) and 1 × pb
// (stock 9); pc has 10.
TEST_F(EditVenteSave, EachSaveRecordsTheStockMovesItMade)
{
    struct Case {
        const char *name;
        std::function<void(EditVenteState &)> edit;
        Json expected;
    };
    // Builds the movement expected for one product. The quantity is signed: below 0 goods leave,
    // above 0 they come back, and the sign picks the reason. In each case before + quantity =
    // after, such as 8 − 3 = 5.
    auto moved = [](const char *product, const char *type, double quantity, double before, double after) {
        const bool back = quantity > 0;
        return Json{{"product", product}, {"type", type}, {"quantity", quantity}, {"before", before}, {"after", after},
                    {"reason", back ? "Restauration suite à modification de vente" : "Vente modifiée"}};
    };
    // Only the net change counts: going from 2 to 5 units is one movement of −3, not a return of 2
    // and a sale of 5. Taking one off a line of 1 removes the line, and a new price alone moves
    // nothing.
    const Case cases[] = {
        {"2 to 5 units", [](EditVenteState &st) { for (int i = 0; i < 3; ++i) st.increment(0); },
         Json::array({moved("pa", "VENTE", -3, 8, 5)})},
        {"2 to 1 unit", [](EditVenteState &st) { st.decrement(0); },
         Json::array({moved("pa", "AJUSTEMENT", 1, 8, 9)})},
        {"a line removed", [](EditVenteState &st) { st.decrement(1); },
         Json::array({moved("pb", "AJUSTEMENT", 1, 9, 10)})},
        {"repriced only", [](EditVenteState &st) { st.setLinePrice(0, QStringLiteral("1200")); }, Json::array()},
        {"one more of one, one less of the other",
         [](EditVenteState &st) { st.increment(0); st.decrement(1); },
         Json::array({moved("pa", "VENTE", -1, 8, 7), moved("pb", "AJUSTEMENT", 1, 9, 10)})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        offline();
        // The case before rewrote the lines and left movements and queued changes. All three boxes
        // are emptied and the two lines put back, so that pa starts again from 8 and pb from 9.
        ASSERT_TRUE(Boxes::getItems().value().clear().ok());
        ASSERT_TRUE(Boxes::getStockMovements().value().clear().ok());
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        addItem(QStringLiteral("9000001"), QStringLiteral("9000001"), QStringLiteral("pa"), QStringLiteral("Riz"),
                QStringLiteral("2"), QStringLiteral("1000"));
        addItem(QStringLiteral("9000001"), QStringLiteral("9000001"), QStringLiteral("pb"), QStringLiteral("Huile"),
                QStringLiteral("1"), QStringLiteral("2000"));
        open(saleKey, 1200);
        ASSERT_TRUE(editor);
        ASSERT_EQ(editor->state().selected.size(), 2u);
        c.edit(editor->state());
        settle();
        // Well above the largest amount due, 7000 plus VAT = 8260 with five units of pa, so no
        // case is asked for a complement.
        payCash(QStringLiteral("20000"));
        WAIT_FOR(updates(QStringLiteral("vente")).size() == 1, 5000);
        // The lists are compared in order too: where both products change, pa has to come before
        // pb.
        EXPECT_EQ(movements(), c.expected) << movements().dump();
        EXPECT_EQ(queuedMovements(), c.expected) << queuedMovements().dump();
        for (const Json &m : c.expected)
            EXPECT_DOUBLE_EQ(stockOf(QString::fromStdString(m["product"].get<std::string>())), m["after"].get<double>());
        // Waits until the editor has closed itself before the window is destroyed, so the save is
        // over when the next case empties the boxes.
        WAIT_FOR(editor.isNull(), 5000);
        window.reset();
    }
}
