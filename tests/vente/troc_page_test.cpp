#include "core/dates/clock.h"
#include "finalisation_fixture.h"

#include "core/money/money.h"
#include "crm/achat/achat.h"
#include "crm/achat/achat_sale.h"
#include "models/store/record_store.h"
#include "services/stock/stock_service.h"
#include "services/sync/sync_apply.h"
#include "services/sync/sync_dispatcher.h"
#include "shop/pages/caisse/caisse_session.h"
#include "support/grab.h"
#include "support/snack_text.h"
#include "support/test_store.h"
#include "ui/virtual_card_grid.h"
#include "vente/troc/troc_page.h"
#include "vente/troc/troc_page_state.h"
#include "vente/troc/troc_recu.h"

#include "support/test_images.h"
#include "ui/pictures/product_image.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

namespace {

using TrocTest = FinalisationFixture;

ContactInfo typedCustomer(const QString &name, const QString &phone)
{
    // A contact is a list read by position: the name is at index 2, the phone at index 3, and the
    // other seven values stay null.
    return QVariantList{QVariant(), QVariant(), name, phone, QVariant(), QVariant(), QVariant(), QVariant(), QVariant()};
}

QString pdfText(const QString &path)
{
    QProcess p;
    // The tool has to be installed where the tests run. "-layout" keeps text placed as on the
    // page, and the last "-" sends it to standard output.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    // A tool that cannot start or takes too long gives an empty text, so the failure shows in the
    // caller's checks on the content.
    if (!p.waitForFinished(10000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TrocFlow : public TrocTest
{
protected:
    // The row of the search menu that shows the product `pid`.
    QPushButton *shopRow(const QString &pid) const
    {
        // Only what visibleCards returns is searched, so null means that the product has no card
        // there now, not that the list lacks it.
        auto *list = find<VirtualCardGrid>("trocShopList");
        if (!list)
            return nullptr;
        for (QWidget *card : list->visibleCards())
            if (card->property("pid").toString() == pid)
                return qobject_cast<QPushButton *>(card);
        return nullptr;
    }

    // The seller's road: the customer's product by its code, the shop's by
    // the search menu, 2000 paid by Wave.
    TrocPage *exchange(const QString &clientCode, const QString &clientName, const QString &mode, const QString &difference,
                       bool receipt = true)
    {
        auto *page = new TrocPage(typedCustomer(QStringLiteral("Moussa Ba"), QStringLiteral("77 000 11 22")));
        open(page);
        // With a code the catalogue holds, such as 2222, no name is typed, because the lookup
        // finds the product by itself.
        if (!clientName.isEmpty())
            type(QStringLiteral("trocProductName"), clientName);
        type(QStringLiteral("trocProductCode"), clientCode);
        click(find<QPushButton>("trocShopSelector"));
        QPushButton *row = shopRow(QStringLiteral("p-shop"));
        EXPECT_NE(row, nullptr);
        // An ASSERT cannot leave a function that returns a value, so the null row is expected
        // above and the page handed back by hand.
        if (!row)
            return page;
        grabToPng(windowWidget(), QStringLiteral("troc_shop_menu"));
        click(row);
        // The shop's product has to be in place before the difference is touched, as the proposed
        // amount depends on it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return find<QLabel>("trocFoundShop") != nullptr; }, 2000));
        // A null difference keeps the one the screen proposes.
        if (!difference.isNull())
            type(QStringLiteral("trocDifference"), difference);
        grabToPng(page, QStringLiteral("troc_page_ready"));
        // Read back from the field and not from the argument, which is null when the proposed
        // amount is kept.
        const QString shown = find<QLineEdit>("trocDifference")->text();
        // In cash with nothing for the customer to pay, the button is "trocValider": "-1500", "0"
        // and an unreadable text all lead there. Otherwise the mode gives the name, so Wave with
        // 2000 clicks "trocPayWave".
        const QString card = mode == QLatin1String("Cash") && Money::readTypedDifference(shown).value_or(0) <= 0
            ? QStringLiteral("trocValider")
            : QStringLiteral("trocPay") + mode;
        click(find<QPushButton>(card));
        // A test passes false when it expects the exchange to fail, or wants to read the page
        // before the receipt covers it.
        if (receipt) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return qobject_cast<TrocRecu *>(currentPage()) != nullptr; }, 5000));
        }
        return page;
    }
};

// The exchange 10000 / 8000 / d 2000 / Wave, online: the walk-in customer,
// the sale and the barter record reach the service; the sale carries what
// the customer settles; the receipt's PDF reads the payment back.
TEST_F(TrocFlow, barterOnlineSendsCustomerSaleAndBarterAndPrintsTheReceipt)
{
    addProduct(QStringLiteral("p-shop"), QStringLiteral("Téléphone A"), QStringLiteral("10000"), QStringLiteral("5"), QStringLiteral("1111"));
    addProduct(QStringLiteral("p-cli"), QStringLiteral("Téléphone B"), QStringLiteral("8000"), QStringLiteral("0"), QStringLiteral("2222"));
    TrocPage *page = exchange(QStringLiteral("2222"), QString(), QStringLiteral("Wave"), QStringLiteral("2000"));
    ASSERT_NE(qobject_cast<TrocRecu *>(currentPage()), nullptr);
    // One id ties the records together: it is the customer's uid, the sale's vid and client, the
    // barter's venteId, and part of the name of the receipt's PDF.
    const QString id = QString::number(page->instanceId());
    settleRequests();

    const Json users = requestsFor("users", "create");
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0]["fields"]["cin"], "Moussa Ba");
    EXPECT_EQ(users[0]["fields"]["uid"], id.toStdString());

    const Json sales = requestsFor("createVente");
    ASSERT_EQ(sales.size(), 1u);
    // The sale is worth the difference, 10000 - 8000 = 2000, and not the price of the product
    // given.
    const Json &f = sales[0]["fields"];
    EXPECT_EQ(sales[0]["version"], "v1");
    EXPECT_EQ(f["vid"], id.toStdString());
    EXPECT_EQ(f["montant"], "2000");
    EXPECT_EQ(f["typev"], "1");
    EXPECT_EQ(f["client"], id.toStdString());
    EXPECT_EQ(f["recu"], "2000");
    // The mode says only "Troc"; how the customer paid stands in brackets in the motif, and the
    // receipt has to find "Wave" again from the stored sale.
    EXPECT_EQ(f["mode"], "Troc");
    EXPECT_EQ(f["cpar"], "");
    EXPECT_EQ(f["mtc"], "2000");
    EXPECT_EQ(f["motif"], "Troc [Wave]: Téléphone B (1x) ↔ Téléphone A (1x)");
    // The product received comes first and the one given second. Their quantities are sent in the
    // two-digit form, "01".
    ASSERT_EQ(f["vente"].size(), 2u);
    EXPECT_EQ(f["vente"][0]["pid"], "p-cli");
    EXPECT_EQ(f["vente"][1]["qt"], "01");
    const Json &saleRow = f["data"][0]["data"][0];
    EXPECT_EQ(saleRow["subtotal"], "2000");
    EXPECT_EQ(saleRow["tva_rate"], "0");

    const Json trocs = requestsFor("createTroc");
    ASSERT_EQ(trocs.size(), 1u);
    // The whole list is compared, so a field added, dropped or moved fails here.
    EXPECT_EQ(fieldNames(trocs[0]), QStringList({"token", "shopid", "device", "trocid", "data"}));
    const Json &trocChange = trocs[0]["fields"]["data"][0];
    EXPECT_EQ(trocChange["table"], "troc");
    const Json &trocRow = trocChange["data"][0];
    // The number of members is part of what is sent, so a new column of the barter row has to be
    // counted here as well.
    EXPECT_EQ(keysOf(trocRow).size(), 19);
    EXPECT_EQ(trocRow["montant"], "2000");
    EXPECT_EQ(trocRow["difference"], "2000");
    EXPECT_EQ(trocRow["venteId"], id.toStdString());
    EXPECT_EQ(trocRow["clientProductQuantity"], 1);
    EXPECT_EQ(trocRow["notes"], "Différence de prix: Client doit payer 2000 XOF");
    // Three changes, three change ids.
    const std::set<std::string> upids{users[0]["fields"]["data"][0]["upid"].get<std::string>(),
                                      f["data"][0]["upid"].get<std::string>(), trocChange["upid"].get<std::string>()};
    EXPECT_EQ(upids.size(), 3u);

    QStringList itemPids;
    QSet<QString> itemIds;
    for (const auto &item : all(Boxes::getItems())) {
        itemPids << item->pid.value_or(QString());
        itemIds << item->id.value_or(QString());
    }
    // The items are stored in the order of the sale's lines, the product received before the one
    // given.
    EXPECT_EQ(itemPids, QStringList({"p-cli", "p-shop"}));
    EXPECT_EQ(itemIds.size(), 2) << "the two lines of one barter, written in the same millisecond, keep two ids";
    EXPECT_EQ(StockService::instance().getMovementHistory(QStringLiteral("p-cli")).size(), 1);
    EXPECT_EQ(StockService::instance().getMovementHistory(QStringLiteral("p-shop")).size(), 1);
    // Even online the two stock movements are in the queue, while the customer, the sale and the
    // barter are not, since their requests were answered.
    EXPECT_EQ(updateTables(), QStringList({"stock_movement", "stock_movement"}));
    EXPECT_EQ(all(Boxes::getIndates()).size(), 3);
    // The product rows keep the quantity they were stored with, 5 and 0. An exchange changes the
    // stock without rewriting the product.
    for (const auto &p : all(Boxes::getProducts()))
        EXPECT_EQ(p->quant.value_or(QString()), p->pid == QStringLiteral("p-shop") ? "5" : "0");

    auto *recu = qobject_cast<TrocRecu *>(currentPage());
    // The receipt may open before it knows the payment mode, so the banner is read only once the
    // mode is there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recu->paymentMode().has_value(); }, 2000));
    EXPECT_EQ(find<QLabel>("trocRecuBanner")->text().contains("Paiement: Wave"), true);
    grabToPng(recu, QStringLiteral("troc_recu_wave"));
    click(find<QPushButton>("trocRecuPrint"));
    // Nothing is launched: the fixture's opener notes the path, and the PDF is read from it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !openedFiles.isEmpty(); }, 5000));
    EXPECT_TRUE(openedFiles[0].endsWith("/troc_" + id + ".pdf"));
    const QString text = pdfText(openedFiles[0]);
    EXPECT_TRUE(text.contains("Paiement: Wave")) << text.toStdString();
    EXPECT_TRUE(text.contains("Montant: 2.000 XOF")) << text.toStdString();
    EXPECT_TRUE(text.contains("Reçu d'échange"));

    // Leaving the receipt closes the barter screen with true.
    click(find<QPushButton>("trocRecuBack"));
    // Depth 1 is the home page alone, so both the receipt and the barter page have gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator()->depth() == 1; }, 3000));
}

// Offline with a walk-in customer and a product not in the catalogue: the
// customer, product, sale and barter changes are queued with their own ids,
// besides the two movements.
TEST_F(TrocFlow, barterOfflineQueuesEveryChange)
{
    // Switched before the exchange starts, so that its changes go to the queue from the beginning.
    offline();
    // A price as another device may have stored it: "10000.0" is 10000.
    addProduct(QStringLiteral("p-shop"), QStringLiteral("Téléphone A"), QStringLiteral("10000.0"), QStringLiteral("5"), QStringLiteral("1111"));
    exchange(QStringLiteral("9999"), QStringLiteral("Radio"), QStringLiteral("Wave"), QStringLiteral("2000"));
    ASSERT_NE(qobject_cast<TrocRecu *>(currentPage()), nullptr);
    QStringList tables = updateTables();
    // Sorted before comparing, because which changes were queued matters here and not their order.
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(tables, QStringList({"product", "stock_movement", "stock_movement", "troc", "user", "vente"}));
    QSet<QString> upids;
    for (const auto &u : all(Boxes::getUpdates()))
        upids.insert(u->upid.value_or(QString()));
    // Six changes and six different ids, the two stock movements included.
    EXPECT_EQ(upids.size(), 6);
    const auto products = all(Boxes::getProducts());
    ASSERT_EQ(products.size(), 2);
    EXPECT_EQ(products[1]->nom.value_or(QString()), "Radio");
    // The new product takes the shop product's price, written plainly: "10000.0" has become
    // "10000".
    EXPECT_EQ(products[1]->prix.value_or(QString()), "10000");
    // The stored quantity stays 0 and the exchange itself brings the 1 found below. A stored 1 on
    // top of that would count the same piece twice.
    EXPECT_EQ(products[1]->quant.value_or(QString()), "0");
    EXPECT_DOUBLE_EQ(StockService::instance().getCurrentStock(products[1]->pid.value_or(QString())), 1)
        << "the product the barter created holds the one taken in";
    const auto trocs = all(Boxes::getTrocs());
    ASSERT_EQ(trocs.size(), 1);
    EXPECT_EQ(trocs[0]->montant.value_or(QString()), "2000");
    // The barter and its sale carry the same id, which is how the one leads to the other.
    EXPECT_EQ(trocs[0]->venteId, trocs[0]->trocid);
    EXPECT_TRUE(service->requests().empty() || requestsFor("createTroc").empty());
}

// The customer's product goes into stock as its movement says, here and on
// a device that pulls the barter's sale with its lines.
TEST_F(TrocFlow, theReceivedProductGoesIntoStockHereAndOnAnotherDevice)
{
    addProduct(QStringLiteral("p-shop"), QStringLiteral("Téléphone A"), QStringLiteral("10000"), QStringLiteral("5"), QStringLiteral("1111"));
    addProduct(QStringLiteral("p-cli"), QStringLiteral("Téléphone B"), QStringLiteral("8000"), QStringLiteral("3"), QStringLiteral("2222"));
    // The prices would propose 2000, but a typed 0 makes it an even exchange that needs no payment
    // button.
    exchange(QStringLiteral("2222"), QString(), QStringLiteral("Cash"), QStringLiteral("0"));
    ASSERT_NE(qobject_cast<TrocRecu *>(currentPage()), nullptr);
    settleRequests();
    StockService &stock = StockService::instance();
    const auto received = stock.getMovementHistory(QStringLiteral("p-cli"));
    ASSERT_EQ(received.size(), 1);
    // One piece comes in on top of the 3 in stock, and one of the shop's 5 goes out, so both
    // products end at 4.
    EXPECT_EQ(received[0]->stockBefore, 3.0);
    EXPECT_EQ(received[0]->stockAfter, 4.0);
    EXPECT_DOUBLE_EQ(stock.getCurrentStock(QStringLiteral("p-cli")), 4);
    EXPECT_DOUBLE_EQ(stock.getCurrentStock(QStringLiteral("p-shop")), 4);

    // The other device has the same catalogue and pulls the sale as sent.
    const Json sales = requestsFor("createVente");
    ASSERT_EQ(sales.size(), 1u);
    const Json row = sales[0]["fields"]["data"][0]["data"][0];
    // Emptying these three boxes leaves the catalogue as the other device has it. The stored stock
    // movements are not cleared, yet the stock has to fall back to 3 below.
    for (auto box : {Boxes::getTrocs().value().box(), Boxes::getVentes().value().box(), Boxes::getItems().value().box()})
        ASSERT_TRUE(box->clear().ok());
    // The service would otherwise go on answering with figures worked out before the boxes were
    // emptied.
    stock.invalidateAll();
    ASSERT_DOUBLE_EQ(stock.getCurrentStock(QStringLiteral("p-cli")), 3);
    SyncIndexes indexes;
    QString error;
    // Built after the boxes were emptied, so that the indexes do not know the removed rows, and
    // before the dispatch, which gets them through the context.
    ASSERT_TRUE(indexes.build(&error)) << error.toStdString();
    SyncApplyContext context;
    context.kind = SyncRunKind::Incremental;
    context.indexes = &indexes;
    context.table = QStringLiteral("vente");
    // The row is the one taken from the request, so this also proves that what was sent is enough
    // to rebuild the sale's two lines and the stock.
    ASSERT_TRUE(SyncDispatcher::dispatch(QStringLiteral("create"), Json::array({row}), context).applied);
    ASSERT_EQ(all(Boxes::getItems()).size(), 2);
    EXPECT_DOUBLE_EQ(stock.getCurrentStock(QStringLiteral("p-cli")), 4);
    EXPECT_DOUBLE_EQ(stock.getCurrentStock(QStringLiteral("p-shop")), 4);
}

// What the shop pays the customer leaves the register as an expense, sent
// online and queued offline; the barter's sale keeps its reduction.
TEST_F(TrocFlow, theDifferencePaidToTheCustomerIsARegisterExpense)
{
    for (const bool online : {true, false}) {
        SCOPED_TRACE(online ? "online" : "offline");
        ASSERT_TRUE(service->reset());
        // The second pass has to start from empty boxes, or the rows of the first would be in its
        // counts.
        for (auto box : {Boxes::getUpdates().value().box(), Boxes::getProducts().value().box(), Boxes::getTrocs().value().box(),
                         Boxes::getVentes().value().box(), Boxes::getItems().value().box()})
            ASSERT_TRUE(box->clear().ok());
        StockService::instance().invalidateAll();
        if (!online)
            offline();
        addProduct(QStringLiteral("p-shop"), QStringLiteral("Téléphone A"), QStringLiteral("10000"), QStringLiteral("5"), QStringLiteral("1111"));
        // At 12000 the customer's product is dearer than the shop's 10000. The prices would
        // propose -2000; the seller types -1500, so the shop pays 1500.
        addProduct(QStringLiteral("p-cli"), QStringLiteral("Téléphone B"), QStringLiteral("12000"), QStringLiteral("0"), QStringLiteral("2222"));
        exchange(QStringLiteral("2222"), QString(), QStringLiteral("Cash"), QStringLiteral("-1500"));
        ASSERT_NE(qobject_cast<TrocRecu *>(currentPage()), nullptr);
        settleRequests();

        std::shared_ptr<AllVente> sale;
        std::shared_ptr<AllVente> expense;
        const auto ventes = all(Boxes::getVentes());
        // Type "3" marks an expense, and the other row is the sale. With two rows and both
        // pointers set, there is exactly one of each.
        for (const auto &v : ventes)
            (v->type == QStringLiteral("3") ? expense : sale) = v;
        ASSERT_EQ(ventes.size(), 2);
        ASSERT_TRUE(sale && expense);
        // The customer pays nothing, so the sale amounts to 0 and the 1500 stands in it as a
        // reduction, without the minus sign.
        EXPECT_EQ(sale->montant, QStringLiteral("0"));
        EXPECT_EQ(sale->cpar, QStringLiteral("Réduction"));
        EXPECT_EQ(sale->mtc, QStringLiteral("1500"));
        EXPECT_EQ(expense->montant, QStringLiteral("1500"));
        EXPECT_EQ(expense->mode, QStringLiteral("cash"));
        EXPECT_EQ(expense->client, QStringLiteral("s"));
        EXPECT_EQ(expense->motif, QStringLiteral("Différence de troc payée au client: Téléphone B (1x) ↔ Téléphone A (1x)"));
        // The expense needs an id of its own, because the sale already uses the exchange's id.
        EXPECT_NE(expense->vid, sale->vid);
        // The session card and the session detail of the register count it.
        EXPECT_DOUBLE_EQ(CaisseSession::cardFigures(ventes, QStringLiteral("tok-owner")).depense, 1500);
        EXPECT_DOUBLE_EQ(CaisseSession::splitFigures(ventes, QStringLiteral("tok-owner")).depense, 1500);

        if (online) {
            const Json sent = requestsFor("createVente");
            ASSERT_EQ(sent.size(), 2u);
            // The two requests may arrive in either order, so the expense is picked by its type
            // and not by its place.
            const Json &f = sent[sent[0]["fields"]["typev"] == "3" ? 0 : 1]["fields"];
            EXPECT_EQ(f["typev"], "3");
            EXPECT_EQ(f["montant"], "1500");
            EXPECT_EQ(f["vid"], expense->vid.value_or(QString()).toStdString());
            EXPECT_EQ(f["data"][0]["data"][0]["type"], "3");
            EXPECT_FALSE(updateTables().contains("vente"));
        } else {
            // Offline both rows wait in the queue, the sale and the expense; the loop below finds
            // the expense by its type.
            EXPECT_EQ(updateTables().count("vente"), 2);
            bool queued = false;
            for (const auto &u : all(Boxes::getUpdates()))
                queued = queued || (u->table == QStringLiteral("vente") && u->dataJson()[0]["type"] == "3");
            EXPECT_TRUE(queued);
        }
        navigator()->pop();
        TestWait::settleAnimations(windowWidget());
    }
}

// Cancelling the barter from its receipt takes the expense of the difference
// paid to the customer away with it, the way an expense is deleted (queued),
// so that the register no longer counts money that never left it.
TEST_F(TrocFlow, cancellingTheBarterFromItsReceiptRemovesThePaidOutExpense)
{
    // Offline, the deletion stays in the queue, where it can be read back.
    offline();
    addProduct(QStringLiteral("p-shop"), QStringLiteral("Téléphone A"), QStringLiteral("10000"), QStringLiteral("5"), QStringLiteral("1111"));
    addProduct(QStringLiteral("p-cli"), QStringLiteral("Téléphone B"), QStringLiteral("12000"), QStringLiteral("0"), QStringLiteral("2222"));
    // Another expense of the same amount that the cancellation leaves alone.
    auto other = std::make_shared<AllVente>();
    // This row has the type, amount, author and mode of the expense the barter will write. Only
    // its id, motif and date tell them apart, so a deletion that looked for the amount would take
    // it too.
    other->vid = QStringLiteral("1");
    other->type = QStringLiteral("3");
    other->montant = QStringLiteral("1500");
    other->motif = QStringLiteral("Transport");
    other->auteur = QStringLiteral("tok-owner");
    other->client = QStringLiteral("s");
    other->recu = QString();
    other->mode = QStringLiteral("cash");
    other->cpar = QString();
    other->mtc = QString();
    other->date = Clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const auto otherAdded = Boxes::getVentes().value().add(other);
    ASSERT_TRUE(otherAdded.ok()) << otherAdded.errorString().toStdString();
    exchange(QStringLiteral("2222"), QString(), QStringLiteral("Cash"), QStringLiteral("-1500"));
    ASSERT_NE(qobject_cast<TrocRecu *>(currentPage()), nullptr);
    settleRequests();

    std::shared_ptr<AllVente> sale;
    std::shared_ptr<AllVente> expense;
    // The sale is known by its mode "Troc"; of the other two rows, the one that is not the
    // transport expense belongs to the barter.
    for (const auto &v : all(Boxes::getVentes())) {
        if (v->mode == QStringLiteral("Troc"))
            sale = v;
        else if (v->vid != other->vid)
            expense = v;
    }
    ASSERT_TRUE(sale && expense);
    ASSERT_TRUE(expense->key());
    // Noted while the row is still stored, since the queued deletion has to name this key after
    // the row has gone.
    const QString expenseKey = expense->key()->toString();
    // 1500 for the transport and 1500 paid to the customer make 3000 before the cancellation.
    EXPECT_DOUBLE_EQ(CaisseSession::cardFigures(all(Boxes::getVentes()), QStringLiteral("tok-owner")).depense, 3000);
    // The exchange has queued its own changes, so the queue is emptied to leave only what the
    // cancellation adds.
    ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());

    navigator()->push(new Achat(AchatSale::fromVente(sale)));
    TestWait::settleAnimations(windowWidget());
    auto *receipt = qobject_cast<Achat *>(currentPage());
    ASSERT_NE(receipt, nullptr);
    receipt->handleCancellation();
    // The cancellation asks first and does its work after the answer, so the confirming button is
    // awaited and clicked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QWidget>("cancelSaleYes") != nullptr; }, 3000));
    click(find<QWidget>("cancelSaleYes"));
    // The cancellation closes all the pages over the home page, the barter's receipt included.
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator()->depth() == 1; }, 5000));

    const auto ventes = all(Boxes::getVentes());
    // Three rows become two. The barter's sale row stays, and the transport expense still counts
    // for 1500 in the register.
    ASSERT_EQ(ventes.size(), 2);
    for (const auto &v : ventes)
        EXPECT_NE(v->vid, expense->vid);
    EXPECT_DOUBLE_EQ(CaisseSession::cardFigures(ventes, QStringLiteral("tok-owner")).depense, 1500);
    QList<std::shared_ptr<AllUpdate>> deletes;
    for (const auto &u : all(Boxes::getUpdates()))
        if (u->table == QStringLiteral("vente") && u->action == QStringLiteral("delete"))
            deletes << u;
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes[0]->keyp, expenseKey);
    EXPECT_EQ(deletes[0]->dataJson()[0]["vid"], expense->vid.value_or(QString()).toStdString());
    EXPECT_EQ(deletes[0]->dataJson()[0]["type"], "3");

    // The product the shop took in leaves again, the one it gave comes back.
    QMap<QString, double> cancelled;
    // Summed by product, so a movement written twice would give 2 or -2 and fail the comparison.
    for (const auto &m : all(Boxes::getStockMovements())) {
        if (m->typeString == QStringLiteral("ANNULATION_VENTE"))
            cancelled[m->productId.value_or(QString())] += m->quantity.value_or(0.0);
    }
    EXPECT_EQ(cancelled, (QMap<QString, double>{{"p-cli", -1}, {"p-shop", 1}}));
    StockService::instance().invalidateAll();
    // For the product taken in, 0 + 1 - 1 gives 0; for the one given, 5 - 1 + 1 gives 5.
    EXPECT_DOUBLE_EQ(StockService::instance().getCurrentStock(QStringLiteral("p-cli")), 0);
    EXPECT_DOUBLE_EQ(StockService::instance().getCurrentStock(QStringLiteral("p-shop")), 5);
}

// A barter answer that is not a confirmed success queues the barter change once.
TEST_F(TrocFlow, unconfirmedBarterAnswersQueueTheBarter)
{
    // In order: an error status, a web page in place of JSON, a body that does not say success, no
    // answer at all, and a plain refusal. The unanswered one ends through the fixture's short
    // time-out.
    const Json modes = Json::array({Json::parse(R"({"status": 500})"), Json::parse(R"({"raw": "<html><body>404</body></html>"})"),
                                    Json::parse(R"({"body": {"status": 1}})"), Json::parse(R"({"hang": true})"),
                                    // Naming an upid does not make a refusal a confirmation.
                                    Json::parse(R"({"body": {"success": false, "upid": "st-refus"}})")});
    for (const Json &mode : modes) {
        SCOPED_TRACE(mode.dump());
        // The service is reset before it is seeded, so that the answer of the pass before does not
        // stay in force.
        ASSERT_TRUE(service->reset());
        for (auto box : {Boxes::getUpdates().value().box(), Boxes::getProducts().value().box(), Boxes::getTrocs().value().box(),
                         Boxes::getVentes().value().box(), Boxes::getItems().value().box()})
            (void)box->clear();
        StockService::instance().invalidateAll();
        // Only the barter request gets the odd answer. The sale is answered as usual, which is why
        // no sale may be queued below.
        ASSERT_TRUE(service->seed(Json::object({{"createTroc", mode}})));
        addProduct(QStringLiteral("p-shop"), QStringLiteral("Téléphone A"), QStringLiteral("10000"), QStringLiteral("5"), QStringLiteral("1111"));
        addProduct(QStringLiteral("p-cli"), QStringLiteral("Téléphone B"), QStringLiteral("8000"), QStringLiteral("0"), QStringLiteral("2222"));
        exchange(QStringLiteral("2222"), QString(), QStringLiteral("Cash"), QStringLiteral("0"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return updateTables().contains("troc"); }, 5000));
        // Waiting on after the first queued change gives a late answer or time-out the chance to
        // queue the barter a second time, which the count would show.
        settleRequests();
        EXPECT_EQ(updateTables().count("troc"), 1);
        EXPECT_EQ(updateTables().count("vente"), 0);
    }
}

// The exchange's records are written together or not at all: when one of
// them cannot be written, what was written is taken back, nothing is queued
// or sent, the seller is told, and the screen stays to try again.
TEST_F(TrocFlow, aRecordThatCannotBeWrittenTakesTheWholeExchangeBack)
{
    // One box refuses writes in each pass, so the exchange breaks off at a different record each
    // time and has to undo whatever came before it.
    for (const char *box : {"trocs", "allsventes", "stock_movements", "items", "updates"}) {
        SCOPED_TRACE(box);
        offline();
        for (auto b : {Boxes::getUpdates().value().box(), Boxes::getProducts().value().box(), Boxes::getTrocs().value().box(),
                       Boxes::getVentes().value().box(), Boxes::getItems().value().box(), Boxes::getUsers().value().box(),
                       Boxes::getStockMovements().value().box()})
            (void)b->clear();
        StockService::instance().invalidateAll();
        addProduct(QStringLiteral("p-shop"), QStringLiteral("Téléphone A"), QStringLiteral("10000"), QStringLiteral("5"), QStringLiteral("1111"));
        // Set after addProduct and the clearing, so that the preparation itself is still written.
        TestStore::failWritesOf(QString::fromLatin1(box));

        // No receipt is awaited, as the exchange has to fail.
        TrocPage *page = exchange(QStringLiteral("9999"), QStringLiteral("Radio"), QStringLiteral("Wave"), QStringLiteral("2000"), false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownSnackText(page).startsWith("Le troc n'a pas été enregistré"); }, 5000))
            << shownSnackText(page).toStdString();
        EXPECT_TRUE(shownSnackText(page).contains("Rien n'a été envoyé"));
        TestWait::settleAnimations(windowWidget());
        EXPECT_EQ(qobject_cast<TrocRecu *>(currentPage()), nullptr);
        // The one product left is the shop's own, stored before the exchange; "Radio" must be
        // gone.
        EXPECT_EQ(all(Boxes::getProducts()).size(), 1) << "the customer's new product is taken back";
        EXPECT_TRUE(all(Boxes::getUsers()).isEmpty());
        EXPECT_TRUE(all(Boxes::getTrocs()).isEmpty());
        EXPECT_TRUE(all(Boxes::getVentes()).isEmpty());
        EXPECT_TRUE(all(Boxes::getItems()).isEmpty());
        EXPECT_TRUE(all(Boxes::getStockMovements()).isEmpty());
        EXPECT_TRUE(updateTables().isEmpty());
        navigator()->pop();
        TestWait::settleAnimations(windowWidget());
        // The boxes are opened again so that the next pass can clear and fill them.
        ASSERT_TRUE(TestStore::openEveryBox());
    }
}

// The difference is the given product's price less the received one's,
// shown with how it was reached, and recorded as shown; a received product
// the catalogue does not hold enters at the shop price: no difference.
TEST_F(TrocFlow, theDifferenceIsProposedFromTheTwoPrices)
{
    // The field holds the exact amount to be recorded, the hint a part of the explanation shown
    // beside it.
    struct Case {
        QString clientPrice;
        QString clientCode;
        QString mode;
        QString field;
        QString hint;
    };
    // 10000 - 8000 = 2000 is paid by the customer, and 10000 - 12500 = -2500 by the shop. Code
    // 9999 is unknown, so that product counts at the shop's 10000 and the difference is 0,
    // although p-cli stands in the catalogue at 8000.
    const QList<Case> cases = {
        {QStringLiteral("8000"), QStringLiteral("2222"), QStringLiteral("Wave"), QStringLiteral("2000"),
         QStringLiteral("Prix du produit donné (10.000 XOF) − prix du produit reçu (8.000 XOF) = 2.000 XOF")},
        {QStringLiteral("12500"), QStringLiteral("2222"), QStringLiteral("Cash"), QStringLiteral("-2500"), QStringLiteral("= -2.500 XOF")},
        {QStringLiteral("8000"), QStringLiteral("9999"), QStringLiteral("Cash"), QStringLiteral("0"),
         QStringLiteral("au prix du produit donné (10.000 XOF)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        for (auto box : {Boxes::getProducts().value().box(), Boxes::getTrocs().value().box(), Boxes::getVentes().value().box(),
                         Boxes::getItems().value().box()})
            ASSERT_TRUE(box->clear().ok());
        StockService::instance().invalidateAll();
        addProduct(QStringLiteral("p-shop"), QStringLiteral("Téléphone A"), QStringLiteral("10000"), QStringLiteral("5"), QStringLiteral("1111"));
        addProduct(QStringLiteral("p-cli"), QStringLiteral("Téléphone B"), c.clientPrice, QStringLiteral("0"), QStringLiteral("2222"));
        // The null difference leaves the proposed amount in place. The receipt is not awaited here
        // because the hint has to be read while the barter page is still in front.
        exchange(c.clientCode, QString(), c.mode, QString(), false);
        auto *hint = find<QLabel>("trocDifferenceHint");
        ASSERT_NE(hint, nullptr);
        EXPECT_TRUE(hint->text().contains(c.hint)) << hint->text().toStdString();
        // Awaited before the barter is read, since the receipt shows that the exchange was stored.
        ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<TrocRecu *>(currentPage()) != nullptr; }, 5000));
        const auto trocs = all(Boxes::getTrocs());
        ASSERT_EQ(trocs.size(), 1);
        EXPECT_EQ(trocs[0]->difference.value_or(QString()), c.field);
    }
}

// A difference the seller types stays theirs when the products are chosen
// again; cleared, the field follows the prices once more.
TEST_F(TrocFlow, aTypedDifferenceIsKept)
{
    addProduct(QStringLiteral("p-shop"), QStringLiteral("Téléphone A"), QStringLiteral("10000"), QStringLiteral("5"), QStringLiteral("1111"));
    addProduct(QStringLiteral("p-cli"), QStringLiteral("Téléphone B"), QStringLiteral("8000"), QStringLiteral("0"), QStringLiteral("2222"));
    auto *page = new TrocPage(typedCustomer(QStringLiteral("Moussa Ba"), QString()));
    open(page);
    type(QStringLiteral("trocShopCode"), QStringLiteral("1111"));
    // Only the shop's product is known so far, so the received one counts at the same price and
    // the proposal is 0.
    EXPECT_EQ(find<QLineEdit>("trocDifference")->text(), "0");
    type(QStringLiteral("trocDifference"), QStringLiteral("1500"));
    type(QStringLiteral("trocProductCode"), QStringLiteral("2222"));
    // The two prices would now give 10000 - 8000 = 2000, but the typed 1500 has to hold.
    EXPECT_EQ(find<QLineEdit>("trocDifference")->text(), "1500");
    auto *field = find<QLineEdit>("trocDifference");
    field->selectAll();
    // Emptied with a key as the seller would do it; type with an empty text clears the field
    // without pressing one. The proposal of 2000 then comes back.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(find<QLineEdit>("trocDifference")->text(), "2000");
}

// The receipt in French, each amount once: who pays and how on the card,
// how much on the banner.
TEST_F(TrocTest, theReceiptSaysTheQuantityInFrenchAndTheAmountOnce)
{
    // The sale is stored so that the second case can find it by its id and read "Wave" from the
    // brackets of the motif.
    auto wave = std::make_shared<AllVente>();
    wave->vid = QStringLiteral("v-wave");
    wave->motif = QStringLiteral("Troc [Wave]: Radio (1x) ↔ Téléphone A (1x)");
    wave->type = QStringLiteral("1");
    wave->montant = QStringLiteral("3250");
    wave->auteur = QStringLiteral("tok-owner");
    wave->client = QString();
    wave->recu = QStringLiteral("3250");
    wave->mode = QStringLiteral("Troc");
    wave->cpar = QString();
    wave->mtc = QStringLiteral("3250");
    wave->date = QStringLiteral("2026-03-02 10:15:00.000");
    ASSERT_TRUE(Boxes::getVentes().value().add(wave).ok());
    struct Case {
        QString difference;
        QString venteId;
        QString amount;
        QString payer;
    };
    // Without a sale to read, the banner says who has to pay; with one, it names the payment mode.
    // A negative difference turns the payer round and is shown without its sign, so -1500 reads
    // "1.500 XOF".
    const QList<Case> cases = {
        {QStringLiteral("3250"), QString(), QStringLiteral("3.250 XOF"), QStringLiteral("À payer par le client:")},
        {QStringLiteral("3250"), QStringLiteral("v-wave"), QStringLiteral("3.250 XOF"), QStringLiteral("Paiement: Wave")},
        {QStringLiteral("-1500"), QString(), QStringLiteral("1.500 XOF"), QStringLiteral("À payer par le magasin:")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.difference.toStdString() + " " + c.venteId.toStdString());
        // The barter is built in memory and not stored, because the receipt works from the values
        // it is given.
        AllTroc troc;
        troc.trocid = QStringLiteral("77");
        troc.date = QStringLiteral("2026-03-02 10:15:00");
        troc.clientProductName = QStringLiteral("Radio");
        troc.clientProductQuantity = 1;
        troc.shopProductName = QStringLiteral("Téléphone A");
        troc.shopProductQuantity = 1;
        troc.difference = c.difference;
        troc.venteId = c.venteId;
        auto *recu = new TrocRecu(troc);
        open(recu);
        // Without a sale id there is no payment mode to wait for, and the wait would run to its
        // end.
        if (!c.venteId.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return recu->paymentMode().has_value(); }, 2000));
        }
        // The text of all the visible labels is joined, so an amount repeated in another label
        // counts as 2. Hidden labels are left out because nobody reads them.
        QString shown;
        for (QLabel *label : recu->findChildren<QLabel *>())
            if (label->isVisible())
                shown += label->text() + QLatin1Char('\n');
        EXPECT_EQ(shown.count(c.amount), 1) << shown.toStdString();
        EXPECT_TRUE(find<QLabel>("trocRecuBanner")->text().contains(c.payer)) << shown.toStdString();
        // Once for the product received and once for the product given.
        EXPECT_EQ(shown.count(QStringLiteral("Qté: 1")), 2) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("Qty"))) << shown.toStdString();
        QString error;
        const std::optional<QString> pdf = recu->generatePdf(&error);
        ASSERT_TRUE(pdf) << error.toStdString();
        // The PDF is held to the same counts as the screen, so the two cannot drift apart.
        const QString text = pdfText(*pdf);
        EXPECT_EQ(text.count(c.amount), 1) << text.toStdString();
        EXPECT_EQ(text.count(QStringLiteral("Qté: 1")), 2) << text.toStdString();
    }
}

TEST_F(TrocTest, checksRefuseWithoutWriting)
{
    addProduct(QStringLiteral("p-shop"), QStringLiteral("Téléphone A"), QStringLiteral("10000"), QStringLiteral("5"), QStringLiteral("1111"));
    auto *page = new TrocPage(typedCustomer(QStringLiteral("Moussa Ba"), QString()));
    open(page);
    // With no product filled in there is nothing to validate, and the button says what is needed.
    EXPECT_EQ(find<QPushButton>("trocLocked")->text(), "Renseignez les produits");
    type(QStringLiteral("trocProductName"), QStringLiteral("Radio"));
    type(QStringLiteral("trocShopCode"), QStringLiteral("1111"));
    // The name and the shop product are enough to show the button. The code that was not typed is
    // refused only at the click, before anything is written.
    ASSERT_NE(find<QPushButton>("trocValider"), nullptr);
    click(find<QPushButton>("trocValider"));
    EXPECT_EQ(shownSnackText(page), "Veuillez saisir ou scanner le code UPC/EAN du produit reçu");
    EXPECT_TRUE(all(Boxes::getTrocs()).isEmpty());
    // Letters and "2.5" count 0: the validate button stays.
    type(QStringLiteral("trocDifference"), QStringLiteral("2.5"));
    EXPECT_NE(find<QPushButton>("trocValider"), nullptr);
    type(QStringLiteral("trocDifference"), QStringLiteral("abc"));
    EXPECT_NE(find<QPushButton>("trocValider"), nullptr);
    type(QStringLiteral("trocDifference"), QStringLiteral("1000"));
    // A positive amount has to be paid in some way, so the validate button gives way to the
    // payment buttons, credit among them.
    EXPECT_EQ(find<QPushButton>("trocValider"), nullptr);
    EXPECT_NE(find<QPushButton>("trocPayCredit"), nullptr);
}

// The in-stock list and the shop code lookup hold only products with stock.
TEST_F(TrocTest, inStockListFollowsTheDerivedStock)
{
    addProduct(QStringLiteral("p-a"), QStringLiteral("Article A"), QStringLiteral("1000"), QStringLiteral("5"), QStringLiteral("5555"));
    addProduct(QStringLiteral("p-b"), QStringLiteral("Article B"), QStringLiteral("1000"), QStringLiteral("0"), QStringLiteral("6666"));
    // The page also opens without a customer.
    auto *page = new TrocPage(std::nullopt);
    open(page);
    ASSERT_EQ(page->state().inStock.size(), 1);
    EXPECT_EQ(page->state().inStock[0]->pid.value_or(QString()), "p-a");
    type(QStringLiteral("trocShopCode"), QStringLiteral("6666"));
    // Code 6666 belongs to a product of the catalogue, but with no stock it cannot be given away,
    // so the lookup finds nothing.
    EXPECT_EQ(page->state().shopProduct, nullptr);
}

// A scanned code fills its own field and says what the lookup found; a
// cancelled scan changes nothing and a failed one says so.
TEST_F(TrocTest, scansFillTheirFieldAndSayWhatWasFound)
{
    addProduct(QStringLiteral("p-a"), QStringLiteral("Article A"), QStringLiteral("1000"), QStringLiteral("5"), QStringLiteral("5555"));
    auto *page = new TrocPage(std::nullopt);
    open(page);
    struct Case {
        const char *button;
        const char *field;
        QString code;
        QString fieldAfter;
        QString snack;
    };
    // The rows build on each other. "-1" is what a cancelled scan hands back and an empty text a
    // failed one; both must leave the 7777 that the row before them put in the field.
    const QList<Case> cases = {
        {"trocScanShop", "trocShopCode", QStringLiteral("5555"), QStringLiteral("5555"), QStringLiteral("Produit trouvé: Article A")},
        {"trocScanShop", "trocShopCode", QStringLiteral("9999"), QStringLiteral("9999"),
         QStringLiteral("Produit non trouvé dans le stock disponible")},
        {"trocScanClient", "trocProductCode", QStringLiteral("7777"), QStringLiteral("7777"),
         QStringLiteral("Produit non trouvé. Le produit sera créé lors de la validation.")},
        {"trocScanClient", "trocProductCode", QStringLiteral("-1"), QStringLiteral("7777"), QString()},
        {"trocScanClient", "trocProductCode", QString(), QStringLiteral("7777"), QStringLiteral("Erreur lors du scan du code-barres")},
    };
    for (const Case &c : cases) {
        // An earlier message still on screen would be taken for the answer to this scan, above all
        // for the cancelled one, which expects none.
        if (SnackBar *bar = SnackBar::current(page))
            bar->dismiss();
        VenteHooks::setScanBarcode([code = c.code](QWidget *, std::function<void(const QString &)> done) { done(code); });
        click(find<QPushButton>(c.button));
        EXPECT_EQ(find<QLineEdit>(c.field)->text(), c.fieldAfter) << c.code.toStdString();
        EXPECT_EQ(shownSnackText(page), c.snack) << c.code.toStdString();
    }
    VenteHooks::setScanBarcode({});
}

// The suggestions and the search menu show each product's picture through
// the shared product view, 40 and 50 pixels square.
TEST_F(TrocFlow, suggestionsAndSearchMenuShowProductPictures)
{
    // The picture is written into the product as a data address, so it needs no file and no
    // request.
    auto picture = [](const QColor &colour) { return QStringLiteral("data:image/png;base64,") + TestImages::pngBase64(colour); };
    auto shop = addProduct(QStringLiteral("p-shop"), QStringLiteral("Téléphone A"), QStringLiteral("10000"), QStringLiteral("5"),
                           QStringLiteral("1111"));
    shop->image = picture(QColor(0x2E7D32));
    // The picture was set after addProduct had stored the row, so it is saved again before the
    // page opens.
    ASSERT_TRUE(shop->save().ok());
    auto client = addProduct(QStringLiteral("p-cli"), QStringLiteral("Téléphone B"), QStringLiteral("8000"), QStringLiteral("0"),
                             QStringLiteral("2222"));
    client->image = picture(QColor(0xC62828));
    ASSERT_TRUE(client->save().ok());
    auto *page = new TrocPage(typedCustomer(QStringLiteral("Moussa Ba"), QString()));
    open(page);

    type(QStringLiteral("trocProductName"), QStringLiteral("phone"));
    auto *suggestions = find<QListWidget>("trocSuggestions");
    ASSERT_NE(suggestions, nullptr);
    // "phone" is found inside "Téléphone", so both products are suggested. The one without stock
    // belongs here too, since the list is for what the customer brings in.
    ASSERT_EQ(suggestions->count(), 2);
    for (int i = 0; i < suggestions->count(); ++i) {
        QWidget *row = suggestions->itemWidget(suggestions->item(i));
        ASSERT_NE(row, nullptr);
        auto *image = row->findChild<ProductImage *>("trocProductImage");
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->size(), QSize(40, 40));
        // The picture can arrive after the row is built, so it is awaited and not checked at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return image->hasPicture(); }, 3000));
    }
    grabToPng(page, QStringLiteral("troc_suggestions_pictures"));
    // A tap on a row still picks its product.
    QTest::mouseClick(suggestions->viewport(), Qt::LeftButton, {}, suggestions->visualItemRect(suggestions->item(1)).center());
    // The click went to the middle of the second row, which has to be p-cli, whether it landed on
    // the picture or on the text.
    ASSERT_TRUE(page->state().foundClientProduct);
    EXPECT_EQ(page->state().foundClientProduct->pid, QStringLiteral("p-cli"));

    click(find<QPushButton>("trocShopSelector"));
    QPushButton *row = shopRow(QStringLiteral("p-shop"));
    ASSERT_NE(row, nullptr);
    // Only the shop's product is looked for here, as this menu offers what is in stock and p-cli
    // has none.
    auto *image = row->findChild<ProductImage *>("trocProductImage");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), QSize(50, 50));
    ASSERT_TRUE(QTest::qWaitFor([&] { return image->hasPicture(); }, 3000));
    TestWait::settleAnimations(windowWidget());
    grabToPng(windowWidget(), QStringLiteral("troc_shop_menu_pictures"));
    click(row);
    // The choice is read from the page's state and not from the menu, since the exchange is made
    // from that state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state().shopProduct != nullptr; }, 2000));
    EXPECT_EQ(page->state().shopProduct->pid, QStringLiteral("p-shop"));
}
