/*
 * Drives the restaurant tab screen through real widgets and checks what comes out the other end:
 * stored tabs and sales, queued changes, service requests, socket events and the receipt. A test
 * fills the local boxes with products, tables and a tab, opens the screen at a chosen width, acts
 * by click, key press or direct call, then waits with WAIT_FOR, since sales and redraws finish
 * later. The receipt page is replaced by a recorder, so a test learns that a sale has ended when
 * receipts grows. Data has to be added and offline() or connectSocket() called before the screen
 * is opened and used.
 */
#include "vente/ventab/vente_tab_fixture.h"

#include "crm/achat/achat.h"
#include "crm/achat/achat_sale.h"
#include "models/business_id.h"
#include "services/sale/cart_line.h"
#include "support/grab.h"
#include "support/qtry.h"
#include "support/theme_check.h"
#include "support/wait_for.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/ui_fixture.h"
#include "ui/virtual_card_grid.h"
#include "vente/product_selection_page.h"
#include "vente/ventab/vente_tab.h"
#include "vente/ventab/vente_tab_state.h"
#include "vente/vente_hooks.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

// The search starts at the top-level window, not at root, so that buttons of sheets and dialogs
// laid over the screen are found too. It gives nullptr when no such button exists yet, which is
// why callers put it inside WAIT_FOR or compare it with nullptr.
QPushButton *button(QWidget *root, const QString &name)
{
    return root->window()->findChild<QPushButton *>(name);
}

// A null widget is recorded as a fatal failure instead of crashing in mouseClick. ASSERT_NE
// returns from this helper alone, so the calling test still runs its next lines.
void click(QWidget *w)
{
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton);
}

} // namespace

// Fixture for the tests below: it adds the receipt recorder and the ways to open a screen on a
// prepared tab.
class VenteTabScreen : public VenteTabFixture
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, then the receipt hook is replaced. The hook keeps a pointer
        // to this fixture, so each test has to install its own.
        VenteTabFixture::SetUp();
        VenteTab::setOpenReceipt([this](QWidget *, const Json &receipt, std::function<void()> closed) {
            // The sale is kept as the receipt would get it, and closed() is called at once, as if
            // the user had dismissed the receipt. Without that call, whatever the screen does
            // after the receipt is closed would not run.
            receipts.push_back(receipt);
            closed();
        });
    }

    // The width chooses the layout: 960 gives the desktop one and 860 the mobile one. The caller
    // owns the screen, and dropping the pointer destroys it.
    std::unique_ptr<VenteTab> open(const std::shared_ptr<AllVentab> &tab, int width)
    {
        auto screen = std::make_unique<VenteTab>(*tab);
        screen->resize(width, 820);
        screen->show();
        // Waiting for exposure means the tests act on a window that is really shown. This is an
        // EXPECT because ASSERT macros can't be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        return screen;
    }

    // One line of rice at 1500 on table t1, offline.
    std::unique_ptr<VenteTab> openOneLineTab(quint32 *riz = nullptr)
    {
        offline();
        const quint32 key = addProduct(QStringLiteral("p-riz"), QStringLiteral("Riz"), QStringLiteral("1500"));
        // The store key is handed back for tests that build another cart line for the same
        // product; others pass nothing.
        if (riz)
            *riz = key;
        auto tab = addTab(BusinessId::nextText(), QStringLiteral("t1"), Json::array({line(key, "Riz", "1500", "1")}));
        return open(tab, 1000);
    }

    // Offline, 300 dishes then "Bissap" (last in the list), an empty tab of table t1 on a wide screen.
    std::unique_ptr<VenteTab> openLongCatalogue()
    {
        offline();
        // With Bissap added after these, the catalogue holds 301 products, the count that the
        // sliced list test waits for.
        for (int i = 0; i < 300; ++i)
            addProduct(QStringLiteral("p%1").arg(i), QStringLiteral("Plat %1").arg(i), QStringLiteral("1500"));
        addProduct(QStringLiteral("p-bissap"), QStringLiteral("Bissap"), QStringLiteral("500"));
        addTable(QStringLiteral("t1"), QStringLiteral("2"));
        return open(addTab(BusinessId::nextText(), QStringLiteral("t1")), 1300);
    }

    // Filled by the hook set in SetUp, one entry per finished sale. Tests that sell several times
    // empty it before each sale, so that a size of 1 means the current one.
    Json receipts = Json::array();
};

// The full path with the service connected: cart, kitchen, kitchen update, split payment, receipt.
// Each stage needs the one before it, so the order of the steps matters.
TEST_F(VenteTabScreen, aTabFilledByTapAndScanGoesToTheKitchenThenIsPaidWaveWithAReduction)
{
    connectSocket();
    // A fatal failure inside connectSocket() ends that helper but not this test, so it is checked
    // here before going on without a socket.
    if (HasFatalFailure())
        return;
    const quint32 riz = addProduct(QStringLiteral("p-riz"), QStringLiteral("Riz gras"), QStringLiteral("1500"));
    // The last argument is the barcode that the scan hook below returns, which is how the scan
    // button adds this product.
    addProduct(QStringLiteral("p-coca"), QStringLiteral("Coca"), QStringLiteral("700"), "10", "Produit",
               QStringLiteral("123456"));
    addTable(QStringLiteral("t1"), QStringLiteral("3"));
    auto tab = addTab(BusinessId::nextText(), QStringLiteral("t1"));
    // Set after addTab() has stored the tab, hence the second save before the screen opens.
    tab->pointDeVenteId = QStringLiteral("pdv-1");
    ASSERT_TRUE(tab->save().ok());
    // A second tab on the same table t1. It is never opened: it is there to show that paying for
    // the table removes its other tabs as well.
    auto second = addTab(BusinessId::nextText(), QStringLiteral("t1"));
    // Stands in for the scanner and answers straight away, so the scanned line is in the cart when
    // the click returns.
    VenteHooks::setScanBarcode([](QWidget *, std::function<void(const QString &)> done) { done(QStringLiteral("123456")); });

    auto screen = open(tab, 1300);
    VenteTabState &st = screen->state();
    EXPECT_EQ(st.title(), QStringLiteral("TABLE N°: 3"));
    QWidget *card = nullptr;
    WAIT_FOR((card = screen->findChild<QWidget *>(QStringLiteral("product_card_p-riz"))) != nullptr, 5000);
    click(card);
    click(button(screen.get(), QStringLiteral("scanButton")));
    ASSERT_EQ(st.selected().size(), 2u);
    EXPECT_EQ(st.selected()[0]["key"], riz);

    WAIT_FOR(button(screen.get(), QStringLiteral("kitchenButton")) != nullptr, 2000);
    click(button(screen.get(), QStringLiteral("kitchenButton")));
    st.plus(0); // riz "1.0" → "2"
    // The changed label shows that the screen has seen the cart differ from what was sent.
    // Clicking earlier could press the button in its former state.
    WAIT_FOR(button(screen.get(), QStringLiteral("kitchenButton"))
                 && button(screen.get(), QStringLiteral("kitchenButton"))->text().contains(QStringLiteral("Mettre à jour")),
             2000);
    click(button(screen.get(), QStringLiteral("kitchenButton")));
    WAIT_FOR(socketEvents("commande_cuisine").size() == 2, 5000);
    const Json kitchen = socketEvents("commande_cuisine");
    // The first order carries the whole cart of two lines. The second carries just the difference:
    // rice went from 1 to 2, so one item with quantity 1.0, and the unchanged drink is left out.
    EXPECT_EQ(kitchen[0]["args"][0]["items"].size(), 2u);
    ASSERT_EQ(kitchen[1]["args"][0]["items"].size(), 1u);
    EXPECT_EQ(kitchen[1]["args"][0]["items"][0]["qt"], "1.0");
    EXPECT_EQ(kitchen[1]["args"][0]["tableId"], "t1");
    // The kitchen's changes reach the service before the payment: a sale made
    // while earlier changes still wait goes out after them, through the queue,
    // and would get no payment link.
    WAIT_FOR(updates().isEmpty(), 5000);

    // 2 × 1500 + 700 = 3700; 1000 received, the 2700 left written off.
    auto *recu = screen->findChild<QLineEdit *>(QStringLiteral("recuField"));
    ASSERT_NE(recu, nullptr);
    QTest::keyClicks(recu, QStringLiteral("1000"));
    click(button(screen.get(), QStringLiteral("reglerButton")));
    // 1000 does not cover 3700, so choosing Wave is followed by a question about how the remaining
    // 2700 is settled.
    WAIT_FOR(button(screen.get(), QStringLiteral("paymentCard_Wave")) != nullptr, 2000);
    grabToPng(screen->window(), QStringLiteral("ventab_payment_sheet"));
    click(button(screen.get(), QStringLiteral("paymentCard_Wave")));
    WAIT_FOR(button(screen.get(), QStringLiteral("complementReduction")) != nullptr, 2000);
    // The mode already chosen for the first part is not offered again for the rest.
    EXPECT_EQ(button(screen.get(), QStringLiteral("complementTile_Wave")), nullptr);
    click(button(screen.get(), QStringLiteral("complementReduction")));

    WAIT_FOR(receipts.size() == 1, 15000);
    const Json sales = requestsFor("createVente");
    ASSERT_EQ(sales.size(), 1u);
    const Json fields = sales[0]["fields"];
    EXPECT_EQ(fields["table_id"], "t1");
    EXPECT_EQ(fields["mode"], "Wave");
    EXPECT_EQ(fields["cpar"], "Réduction");
    // mtc holds the part written off, 3700 - 1000 = 2700, while montant holds what is left of the
    // sale after it, 1000.
    EXPECT_EQ(fields["mtc"], "2700");
    EXPECT_EQ(fields["montant"], "1000");
    EXPECT_EQ(fields["recu"], "1000");
    EXPECT_EQ(fields["typev"], "1");
    EXPECT_EQ(sales[0]["version"], "v1");
    // Both tabs of t1 are gone from the store, the sold one and the one that was never opened.
    EXPECT_EQ(storedTab(*tab->vtid), nullptr);
    EXPECT_EQ(storedTab(*second->vtid), nullptr);
    WAIT_FOR(socketEvents("tables_sync").size() >= 2, 5000);
    int removes = 0;
    // Events without an action count as zero thanks to the default value. One removal is expected
    // for each of the two tabs.
    for (const Json &e : socketEvents("tables_sync"))
        removes += e["args"][0].value("action", std::string()) == "remove";
    EXPECT_EQ(removes, 2);
    // A confirmed sale is marked envoyee and has a payment link. The offline tests below expect
    // en_attente instead.
    EXPECT_EQ(receipts[0]["envoi"], "envoyee");
    EXPECT_FALSE(receipts[0]["url_paiement"].get<std::string>().empty());
    EXPECT_TRUE(updates(QStringLiteral("vente")).isEmpty()); // confirmed, nothing queued
}

// Both tabs have table id "0", yet they are separate orders. Removing by table id, as happens for
// t1 in the test above, would delete the waiting customer's order too.
TEST_F(VenteTabScreen, sellingOneFloatingOnlineOrderLeavesTheOthersWaiting)
{
    offline();
    const quint32 riz = addProduct(QStringLiteral("p-riz"), QStringLiteral("Riz"), QStringLiteral("1500"));
    auto sold = addTab(BusinessId::nextText(), QStringLiteral("0"), Json::array({line(riz, "Riz", "1500", "1.5")}));
    auto waiting = addTab(BusinessId::nextText(), QStringLiteral("0"), Json::array({line(riz, "Riz", "1500", "1.0")}));
    auto screen = open(sold, 900);
    bool closed = false;
    QObject::connect(screen.get(), &VenteTab::closed, [&closed] { closed = true; });
    // The received amount is set in the state directly, so createVente() can be called without
    // going through the field and the payment sheet. The two empty strings mean no second mode and
    // no second amount.
    screen->state().setMontantRecuSaisi(QStringLiteral("3000"));
    screen->createVente(QStringLiteral("1"), QStringLiteral("Cash"), QString(), QString());
    WAIT_FOR(receipts.size() == 1, 10000);
    EXPECT_EQ(storedTab(*sold->vtid), nullptr);
    EXPECT_NE(storedTab(*waiting->vtid), nullptr);
    // The screen announces that it is closed once the sale is done and the receipt hook has called
    // back.
    EXPECT_TRUE(closed);
    EXPECT_EQ(receipts[0]["montant"], "2250"); // round(1500 × 1.5)
    EXPECT_EQ(receipts[0]["envoi"], "en_attente");
    const auto queued = updates(QStringLiteral("vente"));
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]->dataJson()[0]["table_id"], "0");
    // The stock moves by a VENTE movement; the stored quantity is not rewritten.
    EXPECT_EQ(Boxes::getProducts().value().get(StoreKey(riz))->quant, QStringLiteral("10"));
    // One sale of one line leaves one movement.
    EXPECT_EQ(Boxes::getStockMovements().value().values().size(), 1);
}

// A new customer and the sale made to them are queued separately, and the sale has to point at a
// customer the service has not confirmed yet.
TEST_F(VenteTabScreen, offlineAWalkInCustomerAndTheSaleAreTwoQueuedChangesWithTheirOwnIds)
{
    offline();
    const quint32 riz = addProduct(QStringLiteral("p-riz"), QStringLiteral("Riz"), QStringLiteral("1500"));
    auto tab = addTab(BusinessId::nextText(), QStringLiteral("t9"), Json::array({line(riz, "Riz", "1500", "2")}));
    auto screen = open(tab, 700);
    // The list is read by position: the name sits at index 2 and the phone at index 3 of nine
    // entries. The empty entries keep those positions, so none can be dropped.
    screen->state().setContacInfo(QVariantList{QVariant(), QVariant(), QStringLiteral("Awa"),
                                               QStringLiteral("771234567"), QVariant(), QVariant(), QVariant(),
                                               QVariant(), QVariant()});
    // Here the amount is put in the field's own controller and setMontantRecuSaisi() is not
    // called, yet the credit sale below records 500.
    screen->state().recuController.setText(QStringLiteral("500"));
    screen->credit();
    WAIT_FOR(receipts.size() == 1, 10000);
    const auto users = updates(QStringLiteral("user"));
    const auto sales = updates(QStringLiteral("vente"));
    ASSERT_EQ(users.size(), 1u);
    ASSERT_EQ(sales.size(), 1u);
    EXPECT_NE(users[0]->upid, sales[0]->upid);
    EXPECT_EQ(sales[0]->dataJson()[0]["type"], "2");
    EXPECT_EQ(sales[0]->dataJson()[0]["recu"], "500");
    // The sale's client is the key given to the queued customer, which is what ties the two
    // changes together.
    EXPECT_EQ(sales[0]->dataJson()[0]["client"], users[0]->keyp.value_or(QString()).toStdString());
}

// The service is reachable here but its answer does not confirm the sale. The sale must then end
// as it does offline: kept in the queue, with a receipt marked en_attente.
TEST_F(VenteTabScreen, aSaleTheServerDoesNotConfirmIsQueuedAndTheReceiptSaysSo)
{
    // An error status, a page of HTML and an empty body: three answers that are no confirmation.
    const Json shapes[] = {Json{{"status", 500}}, Json{{"raw", "<html><body>erreur</body></html>"}}, Json{{"raw", ""}}};
    for (const Json &shape : shapes) {
        // Each round starts from a reset service, an empty receipt list and an empty queue, so the
        // counts of 1 below belong to this answer alone.
        ASSERT_TRUE(service->reset());
        Json seed = Json::object();
        seed["createVente"] = shape;
        ASSERT_TRUE(service->seed(seed));
        receipts = Json::array();
        (void)Boxes::getUpdates().value().clear();
        const quint32 riz = addProduct(QStringLiteral("p-riz"), QStringLiteral("Riz"), QStringLiteral("1500"));
        auto tab = addTab(BusinessId::nextText(), QStringLiteral("t1"), Json::array({line(riz, "Riz", "1500", "1")}));
        auto screen = open(tab, 1000);
        screen->state().setMontantRecuSaisi(QStringLiteral("1500"));
        screen->createVente(QStringLiteral("1"), QStringLiteral("Cash"), QString(), QString());
        WAIT_FOR(receipts.size() == 1, 15000);
        EXPECT_EQ(receipts[0]["envoi"], "en_attente") << shape.dump();
        EXPECT_EQ(updates(QStringLiteral("vente")).size(), 1u) << shape.dump();
    }
}

// A refused amount must leave no trace: no sheet opened, no amount kept in the state, the cart
// untouched.
TEST_F(VenteTabScreen, badInputKeepsTheCartAndSaysWhy)
{
    quint32 riz = 0;
    auto screen = openOneLineTab(&riz);
    auto *recu = screen->findChild<QLineEdit *>(QStringLiteral("recuField"));
    ASSERT_NE(recu, nullptr);
    // An empty field has its own message and the rest share one. A decimal part and a comma
    // between thousands are both refused, while spaces are accepted, as the " 2 000 " test shows.
    const struct {
        const char *typed;
        const char *message;
    } cases[] = {{"", "Veuillez saisir le montant reçu"}, {"-20", "Montant invalide"}, {"abc", "Montant invalide"},
                 {"12.5", "Montant invalide"}, {"1,500", "Montant invalide"}};
    for (const auto &c : cases) {
        recu->clear();
        QTest::keyClicks(recu, QString::fromUtf8(c.typed));
        click(button(screen.get(), QStringLiteral("reglerButton")));
        auto *error = screen->findChild<QLabel *>(QStringLiteral("recuError"));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->text(), QString::fromUtf8(c.message)) << c.typed;
        // With a refused amount the payment sheet must not open, or a mode could be chosen for an
        // amount that was never read.
        EXPECT_EQ(screen->openSheet(), nullptr) << c.typed;
        EXPECT_FALSE(screen->state().montantRecuSaisi().has_value()) << c.typed;
    }
    EXPECT_EQ(screen->state().selected().size(), 1u);

    // Price 0 brings the total to 0, and no received amount has been read so far. The checks
    // follow the call directly: no sale is stored and the creating flag is not left on.
    screen->state().setSelected(Json::array({line(riz, "Riz", "0", "1")}));
    screen->createVente(QStringLiteral("1"), QStringLiteral("Cash"), QString(), QString());
    EXPECT_FALSE(screen->state().flags().isCreatingVente);
    EXPECT_TRUE(Boxes::getVentes().value().values().isEmpty());
}

TEST_F(VenteTabScreen, aReductionIsRecordedAsAReductionBesideThePayments)
{
    // Total 3000 with a reduction of 500, 1000 received in cash: the
    // reduction is the second mode's, a rest written off joins it, and a
    // second payment goes to the payment list with the cash.
    offline();
    // cpar and mtc are the second mode and its amount as passed in; the rest is what must be
    // recorded, with montant = 3000 - recordedMtc. Writing off 700 more gives 500 + 700 = 1200 and
    // leaves 1800. Writing off 9000 stops at the total, 3000, and leaves 0. With Wave the
    // reduction stays 500 and montant is 1000 + 1500 = 2500.
    const struct {
        QString cpar;
        QString mtc;
        std::string montant, recordedCpar, recordedMtc, modes;
    } cases[] = {
        {QString(), QString(), "2500", "Réduction", "500", ""},
        {QStringLiteral("Réduction"), QStringLiteral("700"), "1800", "Réduction", "1200", ""},
        {QStringLiteral("Réduction"), QStringLiteral("9000"), "0", "Réduction", "3000", ""},
        {QStringLiteral("Wave"), QStringLiteral("1500"), "2500", "Réduction", "500",
         R"([{"mode":"Cash","montant":"1000"},{"mode":"Wave","montant":"1500"}])"},
    };
    // Keeps the receipt of the one case that has a payment list, for the receipt page drawn after
    // the loop. It stays null if that case gave none, which the is_object() check catches.
    Json paidTwice;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cpar.toStdString() + " " + c.mtc.toStdString());
        (void)Boxes::getUpdates().value().clear();
        // Emptied together with the queue, so that each case finds exactly one receipt and one
        // queued sale.
        receipts = Json::array();
        const quint32 riz = addProduct(QStringLiteral("p-riz"), QStringLiteral("Riz"), QStringLiteral("1500"));
        auto tab = addTab(BusinessId::nextText(), QStringLiteral("t1"), Json::array({line(riz, "Riz", "1500", "2")}));
        auto screen = open(tab, 1000);
        screen->state().setReductionAmount(500);
        screen->state().setMontantRecuSaisi(QStringLiteral("1000"));
        screen->createVente(QStringLiteral("1"), QStringLiteral("Cash"), c.cpar, c.mtc);
        WAIT_FOR(receipts.size() == 1, 10000);
        const auto queued = updates(QStringLiteral("vente"));
        ASSERT_EQ(queued.size(), 1u);
        const Json row = queued[0]->dataJson()[0];
        EXPECT_EQ(row["cpar"], c.recordedCpar);
        EXPECT_EQ(row["mtc"], c.recordedMtc);
        EXPECT_EQ(row["montant"], c.montant);
        // The key may be missing when there is a single payment, and the default makes that equal
        // to an empty list of modes.
        EXPECT_EQ(row.value("modes_paiement", std::string()), c.modes);
        // The receipt gets the sale as recorded.
        EXPECT_EQ(receipts[0]["cpar"], c.recordedCpar);
        EXPECT_EQ(receipts[0]["mtc"], c.recordedMtc);
        EXPECT_EQ(receipts[0].value("modes_paiement", std::string()), c.modes);
        if (!c.modes.empty())
            paidTwice = receipts[0];
        // The sale in the local box is found by its vid and must agree with the queued row, since
        // the same sale is recorded in both places.
        const QString vid = QString::fromStdString(row["vid"].get<std::string>());
        for (const auto &v : Boxes::getVentes().value().values())
            if (v->vid == vid) {
                EXPECT_EQ(v->cpar.value_or(QString()).toStdString(), c.recordedCpar);
                EXPECT_EQ(v->mtc.value_or(QString()).toStdString(), c.recordedMtc);
                EXPECT_EQ(v->modes_paiement.toStdString(), c.modes);
            }
    }

    // The receipt of the sale paid in two modes: the reduced total, the
    // reduction as a reduction, each payment in its mode.
    ASSERT_TRUE(paidTwice.is_object());
    NavigatorWindow window(QSize(1000, 1100));
    auto *receipt = new Achat(AchatSale::fromMap(paidTwice));
    window.navigator->push(receipt);
    // Several labels can bear the same name, so hidden ones and those marked tevoStale are skipped
    // and the first one left gives the text. When none is left the result is an empty string,
    // which lets WAIT_FOR keep trying.
    const auto shown = [receipt](const QString &name) {
        for (QLabel *label : receipt->findChildren<QLabel *>(name))
            if (label->isVisibleTo(receipt) && !label->property("tevoStale").toBool())
                return label->text();
        return QString();
    };
    WAIT_FOR(shown(QStringLiteral("cardTotal")) == QStringLiteral("2.500 XOF"), 5000);
    EXPECT_EQ(shown(QStringLiteral("cardReduction")), QStringLiteral("-500 XOF"));
    // Received is the sum of both payments, 1000 + 1500, which equals the reduced total, hence a
    // change of 0.
    EXPECT_EQ(shown(QStringLiteral("cardReceived")), QStringLiteral("2.500 XOF"));
    EXPECT_EQ(shown(QStringLiteral("cardChange")), QStringLiteral("0 XOF"));
    QStringList payments;
    for (QLabel *label : receipt->findChildren<QLabel *>(QStringLiteral("cardPaymentLine")))
        if (label->isVisibleTo(receipt) && !label->property("tevoStale").toBool())
            payments << label->text();
    // The order counts too: the first mode comes before the second, as in modes_paiement.
    EXPECT_EQ(payments, (QStringList{QStringLiteral("Cash : 1.000f"), QStringLiteral("Wave : 1.500f")}));
    grabToPng(window.window.get(), QStringLiteral("ventab_receipt_reduction_two_payments"));
}

// The amount typed with spaces, around and inside it, is recorded as plain digits both in the
// queued sale and on the receipt.
TEST_F(VenteTabScreen, theReceivedAmountIsRecordedAsTheAmountRead)
{
    auto screen = openOneLineTab();
    auto *recu = screen->findChild<QLineEdit *>(QStringLiteral("recuField"));
    ASSERT_NE(recu, nullptr);
    QTest::keyClicks(recu, QStringLiteral(" 2 000 "));
    click(button(screen.get(), QStringLiteral("reglerButton")));
    WAIT_FOR(button(screen.get(), QStringLiteral("paymentCard_Cash")) != nullptr, 2000);
    // 2000 covers the 1500 due, so choosing Cash finishes the sale at once, without the question
    // about the rest that a short amount brings.
    click(button(screen.get(), QStringLiteral("paymentCard_Cash")));
    WAIT_FOR(receipts.size() == 1, 10000);
    const auto queued = updates(QStringLiteral("vente"));
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]->dataJson()[0]["recu"], "2000");
    EXPECT_EQ(queued[0]->dataJson()[0]["cpar"], "") << "2000 received covers 1500: no split";
    EXPECT_EQ(receipts[0]["recu"], "2000");
}

TEST_F(VenteTabScreen, withRegistersOnAndNoneOpenTheTabKeepsItsOrderAndSaysWhy)
{
    // A sale outside every open session would be missing from the
    // register's figures: the tab waits until a register is opened.
    prefs().setBool(QStringLiteral("caisse_enabled_12"), true);
    auto screen = openOneLineTab();
    // Copied before the sale is tried, so the tab can be looked up in the store afterwards
    // whatever happened to the screen's own state.
    const QString vtid = *screen->state().ventab().vtid;
    screen->state().setMontantRecuSaisi(QStringLiteral("1500"));
    QString refusal;
    // Kept apart from the message, so that the wait ends on the signal itself and an empty message
    // shows up as a failed comparison rather than a timeout.
    bool ended = false;
    QObject::connect(screen.get(), &VenteTab::saleFinished, [&](const SaleResult &r) {
        ended = true;
        refusal = r.message;
    });
    screen->createVente(QStringLiteral("1"), QStringLiteral("Cash"), QString(), QString());
    WAIT_FOR(ended, 5000);
    EXPECT_EQ(refusal, QStringLiteral("Veuillez ouvrir une caisse avant de créer une vente"));
    // The refusal must come before anything is written: no receipt, no stored sale, no queued
    // change, and the tab still there with its line.
    EXPECT_TRUE(receipts.empty());
    EXPECT_TRUE(Boxes::getVentes().value().values().isEmpty());
    EXPECT_TRUE(updates(QStringLiteral("vente")).isEmpty());
    EXPECT_NE(storedTab(vtid), nullptr);
    EXPECT_EQ(screen->state().selected().size(), 1u);
    EXPECT_FALSE(screen->state().flags().isCreatingVente);
    // The payment button has to become usable again, otherwise the sale could not be tried again
    // once a register is open.
    WAIT_FOR(button(screen.get(), QStringLiteral("reglerButton"))->isEnabled(), 2000);
}

TEST_F(VenteTabScreen, bothLayoutsDrawAroundNineHundredPixels)
{
    offline();
    // The store key of the first product is part of its card's name at this width, so it is kept
    // to find that card.
    quint32 first = 0;
    for (int i = 0; i < 6; ++i)
    {
        // Prices run from 1500 to 4000 in steps of 500, so every card shows a different one.
        const quint32 key = addProduct(QStringLiteral("p%1").arg(i), QStringLiteral("Plat %1").arg(i),
                                       QStringLiteral("%1").arg(1500 + 500 * i));
        if (i == 0)
            first = key;
    }
    addTable(QStringLiteral("t1"), QStringLiteral("4"));
    auto tab = addTab(BusinessId::nextText(), QStringLiteral("t1"),
                      Json::array({line(1, "Plat 0", "1500", "2"), line(2, "Plat 1", "2000", "1.0")}));
    auto wide = open(tab, 960);
    EXPECT_TRUE(wide->isDesktopLayout());
    WAIT_FOR(wide->findChild<QWidget *>(QStringLiteral("product_card_p0_%1").arg(first)) != nullptr, 5000);
    EXPECT_NE(wide->findChild<QWidget *>(QStringLiteral("cart_panel_pos_") + *tab->vtid), nullptr);
    // Pictures are taken after the animations have ended, so they show the final state and not a
    // half-drawn one.
    TestWait::settleAnimations(wide.get());
    EXPECT_FALSE(grabToPng(wide.get(), QStringLiteral("ventab_desktop_960")).isEmpty());
    // The desktop screen is destroyed before the narrow one is opened.
    wide.reset();

    // A floating tab instead of a table's, because the delete button checked below is looked for
    // on such a tab.
    auto floating = addTab(BusinessId::nextText(), QStringLiteral("flottant_1"), Json::array({line(1, "Plat 0", "1500", "1")}));
    auto narrow = open(floating, 860);
    EXPECT_FALSE(narrow->isDesktopLayout());
    WAIT_FOR(narrow->findChild<QWidget *>(QStringLiteral("mobilePaymentSection")) != nullptr, 2000);
    // The narrow layout has no search field of its own; products are added there through the
    // selection page.
    EXPECT_EQ(narrow->findChild<QWidget *>(QStringLiteral("searchField")), nullptr);
    EXPECT_TRUE(narrow->findChild<QPushButton *>(QStringLiteral("deleteFloatingButton"))->isVisible());
    TestWait::settleAnimations(narrow.get());
    EXPECT_FALSE(grabToPng(narrow.get(), QStringLiteral("ventab_mobile_860")).isEmpty());
}

TEST_F(VenteTabScreen, bothLayoutsReadInTheLightAndTheDarkLook)
{
    // The theme outlives the screen, so the destructor puts the light look back however the test
    // is left. Otherwise a check that returns early in the dark round would leave later tests in
    // the dark.
    struct BackToLight {
        ~BackToLight() { applyThemeForTest(ThemeMode::Light); }
    } backToLight;
    offline();
    quint32 first = 0;
    for (int i = 0; i < 6; ++i) {
        // The third product has a stock of 0, so the texts of a card without stock are checked in
        // both looks as well.
        const quint32 key = addProduct(QStringLiteral("p%1").arg(i), QStringLiteral("Plat %1").arg(i),
                                       QStringLiteral("%1").arg(1500 + 500 * i), i == 2 ? "0" : "10");
        if (i == 0)
            first = key;
    }
    addTable(QStringLiteral("t1"), QStringLiteral("4"));
    auto tab = addTab(BusinessId::nextText(), QStringLiteral("t1"),
                      Json::array({line(1, "Plat 0", "1500", "2"), line(2, "Plat 1", "2000", "1.0")}));
    const struct {
        ThemeMode mode;
        const char *name;
    } modes[] = {{ThemeMode::Light, "light"}, {ThemeMode::Dark, "dark"}};
    for (const auto &[mode, name] : modes) {
        SCOPED_TRACE(name);
        applyThemeForTest(mode);
        // One width for each layout, which makes four screens with the two looks.
        for (const int width : {1300, 860}) {
            SCOPED_TRACE(width);
            auto screen = open(tab, width);
            // A grid card is named by the pid, a full-width one adds the store key.
            const auto firstCardShown = [&] {
                for (const QWidget *w : screen->findChildren<QWidget *>())
                    if (w->isVisible() && (w->objectName() == QLatin1String("product_card_p0")
                                           || w->objectName() == QStringLiteral("product_card_p0_%1").arg(first)))
                        return true;
                return false;
            };
            // The mobile layout shows no product cards to wait for, so its payment section is the
            // sign that it has been built.
            if (width > 900)
                WAIT_FOR(firstCardShown(), 5000);
            else
                WAIT_FOR(screen->findChild<QWidget *>(QStringLiteral("mobilePaymentSection")) != nullptr, 2000);
            // setText() does not count as an edit by the user in Qt, so a real key press follows.
            // It adds a 0 at the end and makes 10000, above the cart's total of 2 × 1500 + 2000 =
            // 5000.
            screen->findChild<QLineEdit *>(QStringLiteral("recuField"))->setText(QStringLiteral("1000"));
            QTest::keyClick(screen->findChild<QLineEdit *>(QStringLiteral("recuField")), Qt::Key_0);
            TestWait::settleAnimations(screen.get());
            // The result lists the texts found unreadable, and they are put in the failure message
            // so that the label at fault can be identified.
            const QStringList unreadable = unreadableTexts(screen.get());
            EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join('\n').toStdString();
            EXPECT_FALSE(grabToPng(screen.get(), QStringLiteral("ventab_%1_%2").arg(width > 900 ? "desktop" : "mobile", name))
                             .isEmpty());
        }
    }
}

// A shop's whole catalogue is never drawn at once, and a tap or a cart
// change leaves the cards on screen as they are; the search narrows the
// list once typing pauses.
TEST_F(VenteTabScreen, theCatalogueBuildsOnlyTheCardsInViewAndATapKeepsThem)
{
    auto screen = openLongCatalogue();
    QWidget *card = nullptr;
    WAIT_FOR((card = screen->findChild<QWidget *>(QStringLiteral("product_card_p0"))) != nullptr, 5000);
    // Counts the card widgets that exist now, visible or not, by the start of their name. This
    // measures what has been built, not what the user sees.
    const auto cardsNow = [&screen] {
        int n = 0;
        for (QWidget *w : screen->findChildren<QWidget *>())
            if (w->objectName().startsWith(QStringLiteral("product_card_")))
                ++n;
        return n;
    };
    // A QPointer becomes null when its widget is destroyed, so it tells a card that was kept from
    // one rebuilt under the same name.
    QPointer<QWidget> tapped(card);
    click(card);
    ASSERT_EQ(screen->state().selected().size(), 1u);
    TestWait::settleAnimations(screen->window());
    EXPECT_FALSE(tapped.isNull());
    // The second tap goes to the very same widget and must raise the existing line to 2.0 rather
    // than add another.
    click(tapped);
    ASSERT_EQ(screen->state().selected().size(), 1u);
    EXPECT_EQ(screen->state().selected()[0]["qt"], "2.0");

    auto *search = screen->findChild<QLineEdit *>(QStringLiteral("searchField"));
    ASSERT_NE(search, nullptr);
    QTest::keyClicks(search, QStringLiteral("bis"));
    WAIT_FOR(screen->findChild<QWidget *>(QStringLiteral("product_card_p-bissap")) != nullptr, 2000);
    // Bissap alone matches "bis". The cards of the full list must be gone as well, not merely
    // joined by the match.
    EXPECT_EQ(cardsNow(), 1);

    search->clear();
    WAIT_FOR(screen->findChild<QWidget *>(QStringLiteral("product_card_p0")) != nullptr, 2000);
    EXPECT_GT(cardsNow(), 1);
    // The upper bound is loose on purpose of size: out of 301 products fewer than 100 cards may
    // exist, whatever the exact number that fits in view.
    EXPECT_LT(cardsNow(), 100);
}

// The product list arrives in slices; the grid, which takes them when it
// needs them, ends with every product, the last one reached by scrolling.
TEST_F(VenteTabScreen, theCatalogueEndsWithEveryProductOfTheSlicedList)
{
    auto screen = openLongCatalogue();
    VirtualCardGrid *grid = nullptr;
    WAIT_FOR((grid = screen->findChild<VirtualCardGrid *>(QStringLiteral("productGrid"))) != nullptr, 5000);
    // The count covers all products known to the grid, built as cards or not, and reaches 300 + 1
    // when the last slice is in. Scrolling before that would stop at a maximum that is too small.
    WAIT_FOR(grid->count() == 301, 5000);
    // The last product is known but has no card yet, which proves that the card found after
    // scrolling was built by the scroll.
    EXPECT_EQ(screen->findChild<QWidget *>(QStringLiteral("product_card_p-bissap")), nullptr);
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    WAIT_FOR(screen->findChild<QWidget *>(QStringLiteral("product_card_p-bissap")) != nullptr, 2000);
}

// A dish made on the menu card has no stock of its own: at a table it is
// ordered as the counter sells it, and its card is the size of every other
// card, a long name or not.
TEST_F(VenteTabScreen, aDishWithoutStockIsOrderedAtATableOnACardOfFullSize)
{
    offline();
    addProduct(QStringLiteral("p-riz"), QStringLiteral("Riz"), QStringLiteral("1500"));
    addProduct(QStringLiteral("p-thieb"), QStringLiteral("Thiéboudienne au poisson frais avec riz rouge et légumes"),
               QStringLiteral("2500"), QStringLiteral("0"));
    addProduct(QStringLiteral("p-yassa"), QStringLiteral("Yassa"), QStringLiteral("2000"), QStringLiteral("0"), "Service");
    addTable(QStringLiteral("t1"), QStringLiteral("2"));
    // A fresh tab is opened for each width, so the cart starts empty and the count of two lines
    // holds every time.
    for (const int width : {900, 1300, 1920}) {
        SCOPED_TRACE(width);
        auto screen = open(addTab(BusinessId::nextText(), QStringLiteral("t1")), width);
        QWidget *riz = nullptr;
        QWidget *thieb = nullptr;
        QWidget *yassa = nullptr;
        // Matched by the start of the name, because the store key may follow the pid depending on
        // the card's form. The pids used here do not begin with one another, so the match is not
        // ambiguous.
        auto card = [&screen](const char *pid) {
            for (QWidget *w : screen->findChildren<QWidget *>())
                if (w->objectName().startsWith(QStringLiteral("product_card_") + QLatin1String(pid)) && w->isVisible())
                    return w;
            // The cast gives both returns the same type; a bare nullptr would keep the lambda's
            // return type from being deduced.
            return static_cast<QWidget *>(nullptr);
        };
        WAIT_FOR((riz = card("p-riz")) && (thieb = card("p-thieb")) && (yassa = card("p-yassa")), 5000);
        TestWait::settleAnimations(screen->window());
        grabToPng(screen.get(), QStringLiteral("ventab_dish_without_stock_%1").arg(width));
        for (QWidget *dish : {thieb, yassa}) {
            SCOPED_TRACE(dish->objectName().toStdString());
            // The rice card, with stock and a short name, is the reference that the other two must
            // equal.
            EXPECT_EQ(dish->size(), riz->size());
            EXPECT_GE(dish->height(), 150);
            EXPECT_GE(dish->width(), 150);
        }
        click(thieb);
        click(yassa);
        // A stock of 0 must not block the tap, for the ordinary product or for the service.
        ASSERT_EQ(screen->state().selected().size(), 2u);
        EXPECT_EQ(screen->state().selected()[0]["prix"], "2500");
    }
}

// The narrow tab's "+" opens the selection page over it; what it adds is
// merged into the tab's cart (a product already there goes up by one), the
// screen redraws and the tab is stored with the merged cart.
TEST_F(VenteTabScreen, theSelectionPageMergesIntoTheCartThatTheTabStores)
{
    offline();
    const quint32 riz = addProduct(QStringLiteral("p-riz"), QStringLiteral("Riz"), QStringLiteral("1500"));
    const quint32 jus = addProduct(QStringLiteral("p-jus"), QStringLiteral("Jus"), QStringLiteral("500"));
    const QString vtid = BusinessId::nextText();
    addTab(vtid, QStringLiteral("t1"), Json::array({line(riz, "Riz", "1500", "1")}));
    NavigatorWindow window(QSize(420, 820));
    // The screen is built from the tab as read back from the store, and the test compares with the
    // store again at the end.
    auto *screen = new VenteTab(*storedTab(vtid));
    window.navigator->push(screen);
    QSignalSpy changed(&screen->state(), &VenteTabState::changed);
    WAIT_FOR(button(screen, QStringLiteral("addProductsButton")), 5000);
    click(button(screen, QStringLiteral("addProductsButton")));
    ProductSelectionPage *page = nullptr;
    WAIT_FOR((page = window.window->findChild<ProductSelectionPage *>(QStringLiteral("productSelectionPage"))), 3000);
    // Both products must be listed before they are tapped, since the page may fill after it
    // appears.
    WAIT_FOR(page->filteredProducts().size() == 2, 10000);
    click(page->findChild<QWidget *>(QStringLiteral("selectable_product_p-riz")));
    click(page->findChild<QWidget *>(QStringLiteral("selectable_product_p-jus")));
    // Emptied just before the button is pressed, so the signals counted below come from the merge
    // and not from the opening of the screen.
    changed.clear();
    click(button(page, QStringLiteral("addSelectedButton")));

    const VenteTabState &st = screen->state();
    // Two lines, not three: the chosen rice joins the line already there, 1 + 1 = 2, and the juice
    // gets a new line with 1.
    WAIT_FOR(st.selected().size() == 2u, 3000);
    EXPECT_EQ(CartLine::quantityInCart(st.selected(), QString::number(riz)), 2.0);
    EXPECT_EQ(CartLine::quantityInCart(st.selected(), QString::number(jus)), 1.0);
    EXPECT_GE(changed.count(), 1) << "the screen is told the cart changed";
    const std::shared_ptr<AllVentab> stored = storedTab(vtid);
    ASSERT_TRUE(stored);
    // The tab keeps its cart as JSON text. It is parsed before comparing, so the check is about
    // the content and not the way the text is written.
    const std::optional<Json> kept = JsonText::parse(stored->selecteds.value_or(QString()).toUtf8());
    ASSERT_TRUE(kept && kept->is_array());
    EXPECT_EQ(*kept, st.selected());
}

// The line's price is asked in its dialog: below the product's price it is
// refused with the minimum, and the line keeps its price; above, the line
// takes it and the dialog closes.
TEST_F(VenteTabScreen, aLinesPriceBelowTheProductsIsRefusedAndAboveIsTaken)
{
    auto screen = openOneLineTab();
    VenteTabState &st = screen->state();
    click(button(screen.get(), QStringLiteral("linePrice")));
    QLineEdit *field = nullptr;
    WAIT_FOR((field = screen->window()->findChild<QLineEdit *>(QStringLiteral("priceField"))) != nullptr, 2000);
    // The dialog starts from the line's current price, so the field has to be cleared before
    // another is typed.
    EXPECT_EQ(field->text(), QStringLiteral("1500"));
    field->clear();
    QTest::keyClicks(field, QStringLiteral("1000"));
    click(button(screen.get(), QStringLiteral("priceOk")));
    auto *error = screen->window()->findChild<QLabel *>(QStringLiteral("priceError"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), QStringLiteral("Prix minimum 1500"));
    // The refused 1000 is below 1500 and must not reach the cart. The dialog stays open, which is
    // why the same field is used again below.
    EXPECT_EQ(CartLine::text(st.selected()[0], "prix"), QStringLiteral("1500"));

    field->clear();
    QTest::keyClicks(field, QStringLiteral("2000"));
    click(button(screen.get(), QStringLiteral("priceOk")));
    // The dialog is gone once the price is accepted, and the line then holds 2000, above the
    // product's own 1500.
    WAIT_FOR(screen->window()->findChild<QWidget *>(QStringLiteral("priceDialog")) == nullptr, 2000);
    EXPECT_EQ(CartLine::text(st.selected()[0], "prix"), QStringLiteral("2000"));
}
