/*
 * Drives the scheme's detail page through its real widgets with clicks, tab switches and dialogs,
 * then checks the labels shown, the records in the boxes and the requests the test server got. The
 * boxes are the shared state: the tests write sales, settlements and invoices there, and the page
 * reads its lists from them. Lookups go by visibility, so a test settles animations after opening
 * a tab or dialog and before it searches for widgets. Creating an invoice is asynchronous, so a
 * test waits on a request count, a signal or isGenerating() before it reads the outcome.
 */
#include "core/dates/clock.h"
#include "iac_detail_fixture.h"

#include "crm/facture/facture_common.h"
#include "crm/facture/facture_complete.h"
#include "crm/iac/create_iac.h"
#include "crm/iac/iac_detail_page.h"
#include "crm/iac/iac_invoicing.h"
#include "crm/iac/iac_vente_page.h"
#include "models/change_queue_records.h"
#include "services/sale/customer_slots.h"
#include "support/grab.h"
#include "support/snack_text.h"
#include "ui/modal_layer.h"
#include "ui/page_route.h"
#include "ui/search_debounce.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

// Adds two things to the shared fixture: a short server timeout for the length of one test, and
// lookups that tell shown widgets from hidden ones. The lookups read the fixture's current window,
// so they need a page shown first.
class IacDetailTest : public IacDetailFixture
{
protected:
    void SetUp() override
    {
        IacDetailFixture::SetUp();
        // The function hands out a reference to a setting that outlives the test, so the value
        // found here is kept for TearDown to put back. Without that, later tests in the same
        // process would run with the short timeout.
        m_timeout = FactureCommon::createAnswerTimeoutMs();
        // 1500 ms lets a request that hangs end well inside the 6000 ms that
        // UnconfirmedInvoiceIsStoredAndQueuedOnce waits for the finish signal.
        FactureCommon::createAnswerTimeoutMs() = 1500;
    }
    void TearDown() override
    {
        FactureCommon::createAnswerTimeoutMs() = m_timeout;
        // PayerSaleThenSelectionInvoiceReachesTheServer installs a hook that holds a reference to
        // a local vector. Clearing it here also covers a test that left early through a failed
        // ASSERT, so no later sale calls into a dead stack frame.
        IacVentePage::setOpenReceipt(nullptr);
        IacDetailFixture::TearDown();
    }

    // The page is handed to show(), and tests keep only the raw pointer. Records a test expects to
    // see straight after this call must be in the boxes beforehand; anything written later appears
    // only after a delayed reload.
    IacDetailPage *openDetail(const AllConvention &scheme, const QSize &size = {800, 900})
    {
        return show(new IacDetailPage(scheme), size);
    }

    // Returns the first visible match, else the last hidden one, else nullptr. A non-null result
    // therefore does not prove that the widget is on screen; use visible() or rowOf() for that.
    template <class W = QWidget>
    W *find(const QString &name)
    {
        // The search starts at the window and not at the page, so dialogs are found wherever they
        // hang in the widget tree.
        const QList<W *> all = window->window->findChildren<W *>(name);
        for (W *w : all)
            if (w->isVisible())
                return w;
        // Many callers use the result without a check, so a misspelt name ends in a null
        // dereference and not in a failed expectation.
        return all.isEmpty() ? nullptr : all.last();
    }
    // Lists the shown widgets of one name in findChildren order, which the tests read as display
    // order when they index cards and rows. In Qt a widget scrolled out of its viewport still
    // counts as visible, so the size tells how many rows exist, not how many the eye sees.
    template <class W = QWidget>
    QList<W *> visible(const QString &name)
    {
        QList<W *> out;
        for (W *w : window->window->findChildren<W *>(name))
            if (w->isVisible())
                out << w;
        return out;
    }
    QString labelText(QWidget *within, const QString &name)
    {
        auto *label = within->findChild<QLabel *>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }
    // The wait matters: the lookups skip hidden widgets, so they must run once the tab change has
    // finished. Index 0 holds the scheme's information, 1 its sales, 2 its settlements and
    // invoices.
    void showTab(IacDetailPage *page, int index)
    {
        page->tabs()->setCurrentIndex(index);
        TestWait::settleAnimations(window->window.get());
    }
    // Finds a row of the selection dialog by its "vid" property. It gives nullptr when the sale
    // has no shown row, whether a search filtered it out or it was scrolled away. A tap can
    // replace the row widget, so fetch the row again after each click.
    QWidget *rowOf(const QString &vid)
    {
        for (QWidget *row : visible(QStringLiteral("selectionRow")))
            if (row->property("vid").toString() == vid)
                return row;
        return nullptr;
    }
    // Clicks 12 pixels in from the top left corner; without a position, mouseClick would aim at
    // the centre. It also serves the month rows of the monthly dialog.
    void clickRow(QWidget *row) { QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(12, 12)); }
    // Gives nullptr both for an empty queue and for two or more entries, so asserting on the
    // result checks that exactly one update is queued.
    static std::shared_ptr<AllUpdate> onlyUpdate()
    {
        const auto updates = Boxes::getUpdates().value().values();
        return updates.size() == 1 ? updates[0] : nullptr;
    }
    // Empties one box, named by "updates" or "factures"; another name does nothing. A failed
    // ASSERT_TRUE returns from this helper only, and the calling test goes on.
    static void clearBox(const char *which)
    {
        // Wrapping the argument in a QByteArray compares the characters; a plain == on const char
        // * would compare addresses.
        if (QByteArray(which) == "updates") {
            for (const auto &[key, u] : Boxes::getUpdates().value().toMap())
                ASSERT_TRUE(Boxes::getUpdates().value().remove(key).ok());
        }
        if (QByteArray(which) == "factures") {
            for (const auto &[key, f] : Boxes::getFactures().value().toMap())
                ASSERT_TRUE(Boxes::getFactures().value().remove(key).ok());
        }
    }

private:
    // The timeout found before the test, valid between SetUp and TearDown.
    int m_timeout = 0;
};

// Walks the three tabs of a scheme that has data in each, and checks which sales and settlements
// count as the scheme's, in what order they appear and how their sums come out.
TEST_F(IacDetailTest, ShowsTheSchemeItsSalesAndItsSettlements)
{
    // u-ghost is a member without a user record, to see which name a settlement shows when the
    // customer cannot be found.
    auto scheme = addScheme(QStringLiteral("c1"), QStringLiteral("IPM Sonatel"), QStringLiteral("ipm"), 79.5, QStringLiteral("u-resp"),
                            QStringLiteral("u-awa,u-bob,u-ghost"));
    // These fields are set on the object after addScheme returned it. The page sees them because
    // openDetail is given this same object.
    scheme->nomreferent = QStringLiteral("Fatou Sarr");
    scheme->emailreferent = QStringLiteral("fatou@sonatel.sn");
    scheme->notes = QStringLiteral("Bons signés par le médecin du travail.");
    addUser(QStringLiteral("u-awa"), QStringLiteral("Awa Ndiaye"), QStringLiteral("77 111 22 33"));
    addUser(QStringLiteral("u-bob"), QStringLiteral("Bob Diallo"), QStringLiteral("77 222 33 44"));
    // By its label, with a stored share; by a member with the flag (a
    // paid sale); a member's credit sale without the flag is not the
    // scheme's, nor another scheme's payer sale.
    addPayerSale(QStringLiteral("V1"), QStringLiteral("IPM Sonatel"), QStringLiteral("u-x"), QStringLiteral("10000"),
                 QStringLiteral("8000"), QStringLiteral("2024-01-15 10:30:45.123456"));
    // V2 is newer than V1 although it is added after it, so the order expected below comes from
    // the dates and from nothing else.
    addSale(QStringLiteral("V2"), QStringLiteral("u-bob"), QStringLiteral("5000"), QStringLiteral("1"), QStringLiteral("5000"),
            QStringLiteral("2024-02-01 08:00:00.000"));
    changeSale(QStringLiteral("V2"), [](AllVente &v) { v.convention = true; });
    addSale(QStringLiteral("V3"), QStringLiteral("u-awa"), QStringLiteral("7000"));
    addPayerSale(QStringLiteral("V4"), QStringLiteral("AXA Santé"), QStringLiteral("u-x"), QStringLiteral("9000"),
                 QStringLiteral("4500"), QStringLiteral("2024-01-20 10:00:00.000"));
    // A sale whose date cannot be read must not disappear: V5 is listed last, and its 3000 still
    // counts in the totals.
    addSale(QStringLiteral("V5"), QStringLiteral("u-bob"), QStringLiteral("3000"), QStringLiteral("2"), QString(),
            QStringLiteral("date illisible"));
    changeSale(QStringLiteral("V5"), [](AllVente &v) { v.convention = true; });
    // The fourth argument is the settled state as text: "true" shows as "Soldé", and "0" on R3
    // shows as "En attente".
    addReglement(QStringLiteral("R1"), QStringLiteral("u-awa"), QStringLiteral("6000"), QStringLiteral("true"),
                 QStringLiteral("2024-01-15 10:30:45.123456"));
    // u-zed is not a member of this scheme, so R2 must stay out and only two settlement cards
    // remain.
    addReglement(QStringLiteral("R2"), QStringLiteral("u-zed"), QStringLiteral("1000"));
    addReglement(QStringLiteral("R3"), QStringLiteral("u-ghost"), QStringLiteral("2500"), QStringLiteral("0"),
                 QStringLiteral("2024-03-01 09:00:00.000"));

    IacDetailPage *page = openDetail(*scheme);
    EXPECT_EQ(page->tabs()->count(), 3);
    EXPECT_EQ(page->tabs()->currentIndex(), 0);
    EXPECT_EQ(labelText(page, QStringLiteral("rowDate")), QStringLiteral("15/01/2024"));
    // The label rounds 79.5 to 80, while the sums keep the exact rate: 5000 gives 3975 and not
    // 4000.
    EXPECT_EQ(labelText(page, QStringLiteral("rowPrise")), QStringLiteral("80%"));
    EXPECT_EQ(labelText(page, QStringLiteral("typeChip")), QStringLiteral("IPM"));
    EXPECT_EQ(labelText(page, QStringLiteral("rowRefNom")), QStringLiteral("Fatou Sarr"));
    // The contact got a name and an email but no phone here, and a missing value leaves out the
    // whole row instead of showing an empty one.
    EXPECT_FALSE(page->findChild<QLabel *>(QStringLiteral("rowRefTelephone")));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("iac_detail_informations"));

    QStringList ids;
    for (const auto &v : page->transactions())
        ids << *v->vid;
    // Newest first: V2 of February, V1 of January, then V5, which has no readable date. V3 lacks
    // the flag and V4 belongs to another payer.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("V2"), QStringLiteral("V1"), QStringLiteral("V5")}));
    showTab(page, 1);
    // Covered: 8000 stored, 79.5 % of 5000 and of 3000; the customer the rest.
    EXPECT_EQ(labelText(page, QStringLiteral("summaryTotal")), QStringLiteral("18.000 F"));
    // 8000 + 3975 + 2385 = 14360. V1 uses its stored share; at 79.5 % it would have been 7950.
    EXPECT_EQ(labelText(page, QStringLiteral("summaryCovered")), QStringLiteral("14.360 F"));
    // What the scheme does not cover: 2000 + 1025 + 615 = 3640, which is also 18000 - 14360.
    EXPECT_EQ(labelText(page, QStringLiteral("summaryCustomer")), QStringLiteral("3.640 F"));
    EXPECT_EQ(labelText(page, QStringLiteral("summaryCount")), QStringLiteral("3"));
    const QList<QWidget *> cards = visible(QStringLiteral("transactionCard"));
    ASSERT_EQ(cards.size(), 3);
    // The cards follow the order of transactions(), so cards[0] is V2, a member's flagged sale,
    // and cards[1] is V1, the payer sale.
    EXPECT_EQ(labelText(cards[0], QStringLiteral("kindChip")), QStringLiteral("Cash"));
    EXPECT_EQ(labelText(cards[1], QStringLiteral("kindChip")), QStringLiteral("IAC"));
    EXPECT_EQ(labelText(cards[1], QStringLiteral("coveredChip")), QStringLiteral("Prise: 8.000 F"));
    EXPECT_EQ(labelText(cards[1], QStringLiteral("customerChip")), QStringLiteral("Client:\n2.000 F"));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("iac_detail_transactions"));

    showTab(page, 2);
    const QList<QWidget *> reglements = visible(QStringLiteral("reglementCard"));
    // Settlements are newest first as well: R3 of March, then R1 of January.
    ASSERT_EQ(reglements.size(), 2);
    EXPECT_EQ(labelText(reglements[0], QStringLiteral("statusChip")), QStringLiteral("En attente"));
    // R3 belongs to u-ghost, who has no user record, so the card falls back to the word "Client".
    EXPECT_EQ(labelText(reglements[0], QStringLiteral("reglementClient")), QStringLiteral("Client"));
    EXPECT_EQ(labelText(reglements[1], QStringLiteral("statusChip")), QStringLiteral("Soldé"));
    EXPECT_EQ(labelText(reglements[1], QStringLiteral("reglementClient")), QStringLiteral("Awa Ndiaye"));
    // This text appears because there are sales left to invoice; EmptySchemeAndItsDisabledButtons
    // checks the other one.
    EXPECT_EQ(find<QPushButton>(QStringLiteral("selectionFactureButton"))->text(), QStringLiteral("▤  Facture (sélection)"));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("iac_detail_facturations"));
}

// A scheme with no rate, no date and no sales: each tab must show its empty state, and neither
// invoice button may be pressed.
TEST_F(IacDetailTest, EmptySchemeAndItsDisabledButtons)
{
    const auto scheme = addScheme(QStringLiteral("c9"), QStringLiteral("AXA Santé"), QStringLiteral("assurance"), std::nullopt);
    // An empty date and a missing rate are shown differently: the date row stays with an empty
    // text, the rate row is not made at all.
    scheme->dateconvention = QString();
    IacDetailPage *page = openDetail(*scheme, {1100, 800});
    EXPECT_EQ(labelText(page, QStringLiteral("rowDate")), QString());
    EXPECT_FALSE(page->findChild<QLabel *>(QStringLiteral("rowPrise")));
    showTab(page, 1);
    EXPECT_EQ(labelText(page, QStringLiteral("transactionsEmptyText")), QStringLiteral("Aucune vente liée à cette assurance"));
    showTab(page, 2);
    auto *select = find<QPushButton>(QStringLiteral("selectionFactureButton"));
    EXPECT_EQ(select->text(), QStringLiteral("▤  Aucune transaction à facturer"));
    // With nothing to invoice both ways of creating an invoice are closed, so no dialog can be
    // opened on an empty list.
    EXPECT_FALSE(select->isEnabled());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("monthlyFactureButton"))->isEnabled());
    EXPECT_EQ(labelText(page, QStringLiteral("facturationsEmptyText")), QStringLiteral("Aucune facturation liée à cette assurance"));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("iac_detail_empty_wide"));
}

// Bursts of box changes cost one reload per list, after the last change
// of its box; deletions reload nothing.
TEST_F(IacDetailTest, BoxChangesReloadEachListOnceAfterTheBurst)
{
    const auto scheme = addScheme(QStringLiteral("c1"), QStringLiteral("IPM Sonatel"), QStringLiteral("ipm"), 80.0, QStringLiteral("u-awa"));
    IacDetailPage *page = openDetail(*scheme);
    // One counter per list, because the test must show that a change in one box neither triggers
    // nor delays the reload of another list.
    int ventes = 0, reglements = 0, factures = 0;
    QObject::connect(page, &IacDetailPage::transactionsReloaded, [&] { ++ventes; });
    QObject::connect(page, &IacDetailPage::reglementsReloaded, [&] { ++reglements; });
    QObject::connect(page, &IacDetailPage::facturesReloaded, [&] { ++factures; });
    // Five writes in a row, each within the delay of the one before, must end in a single reload.
    for (int i = 0; i < 5; ++i)
        addPayerSale(QStringLiteral("V%1").arg(i), QStringLiteral("IPM Sonatel"), QStringLiteral("u-awa"), QStringLiteral("1000"),
                     QString(), QStringLiteral("2025-01-03 09:00:00.000"));
    // The claims are times: the sales wait for their delay after the burst,
    // and a settlement written meanwhile neither runs nor cancels them.
    EXPECT_TRUE(TestWait::holdsFor([&] { return ventes == 0; }, 100));
    // Written about 100 ms after the burst, while the sales' reload is still pending. If both
    // lists shared one timer, this write would restart it and the sales' reload would be late or
    // lost.
    addReglement(QStringLiteral("R1"), QStringLiteral("u-awa"), QStringLiteral("500"));
    EXPECT_TRUE(TestWait::holdsFor([&] { return ventes == 0 && reglements == 0; }, 100));
    // The settlement was written last, so its reload is the later one. That is why the sales
    // counter can be checked right after this wait without a wait of its own.
    QTRY_COMPARE_WITH_TIMEOUT(reglements, 1, 2000);
    EXPECT_EQ(ventes, 1); // the settlement did not cancel the sales' reload
    EXPECT_EQ(page->transactions().size(), 5);
    EXPECT_EQ(page->reglements().size(), 1);
    // The claim is a time: past the delay, no list reloads again.
    EXPECT_TRUE(TestWait::holdsFor([&] { return ventes == 1 && reglements == 1 && factures == 0; }, 400))
        << ventes << reglements << factures;

    // Empties the sales box behind the page's back, to see whether removals are taken for changes.
    for (const auto &[key, v] : Boxes::getVentes().value().toMap())
        ASSERT_TRUE(Boxes::getVentes().value().remove(key).ok());
    // The claim is a time: past the delay, the deletions reloaded nothing.
    EXPECT_TRUE(TestWait::holdsFor([&] { return ventes == 1; }, 450)) << ventes;
    // The page still holds the five sales it loaded before, although the box is empty now: after a
    // deletion its lists stay as they were until something reloads them.
    EXPECT_EQ(page->transactions().size(), 5);
}

// The payer sale of the counter, then its invoice: the payer's 10500, the
// first number of the day, sent to createFacture with its payer.
TEST_F(IacDetailTest, PayerSaleThenSelectionInvoiceReachesTheServer)
{
    online();
    const auto scheme = addScheme(QStringLiteral("1700000000001"), QStringLiteral("IPM Sococim"), QStringLiteral("ipm"), 70.0);
    const auto awa = addUser(QStringLiteral("u-awa"), QStringLiteral("Awa Ndiaye"), QStringLiteral("77 111 22 33"));
    std::vector<Json> receipts;
    IacVentePage::setOpenReceipt([&receipts](QWidget *, const Json &r) { receipts.push_back(r); });
    // The basket is 4 x 2500 + 1 x 5000 = 15000, which is the total passed as the second argument.
    // At 70 % the payer owes 10500 and the customer 4500.
    auto *sale = show(new IacVentePage(Json::parse(R"([{"pid":"p1","nom":"Doliprane","prix":"2500","qt":"4"},
                                                        {"pid":"p2","nom":"Amoxicilline","prix":"5000","qt":"1"}])"),
                                       15000));
    sale->selectIac(scheme);
    // The client slots go in as a list of fixed length. Only the first is filled; the others stay
    // null variants.
    QVariantList picked(CustomerSlots::slotCount);
    picked[0] = CustomerSlots::userSlot(awa);
    sale->setClientInfo(picked);
    sale->processPayment(QStringLiteral("Cash"));
    // The receipt hook is called once the payment is through, so it marks the point from which the
    // sale and its request can be checked.
    QTRY_COMPARE_WITH_TIMEOUT(int(receipts.size()), 1, 5000);
    ASSERT_EQ(requestsFor("createVente").size(), 1u);
    EXPECT_EQ(requestsFor("createVente")[0]["fields"]["cpar"], "10500");

    IacDetailPage *page = openDetail(*scheme);
    ASSERT_EQ(page->transactions().size(), 1);
    // The sale's id is made during the payment, so it is read back here and used to find the row
    // and to check the invoice.
    const QString vid = *page->transactions()[0]->vid;
    showTab(page, 2);
    QTest::mouseClick(find<QPushButton>(QStringLiteral("selectionFactureButton")), Qt::LeftButton);
    TestWait::settleAnimations(window->window.get());
    QWidget *row = rowOf(vid);
    ASSERT_TRUE(row);
    EXPECT_EQ(labelText(row, QStringLiteral("rowCovered")), QStringLiteral("Prise en charge: 10.500 F"));
    auto *create = find<QPushButton>(QStringLiteral("createSelectionFacture"));
    // The button stays disabled until at least one row is chosen, so an invoice without sales
    // cannot be asked for.
    EXPECT_FALSE(create->isEnabled());
    clickRow(row);
    EXPECT_EQ(create->text(), QStringLiteral("Créer facture (1)"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("selectedCount"))->text(), QStringLiteral("1 transaction sélectionnée"));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("iac_detail_selection_dialog"));
    QTest::mouseClick(create, Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(requestsFor("createFacture").size(), 1u, 5000);
    const Json f = requestsFor("createFacture")[0]["fields"];
    // No other invoice of today exists in the boxes, so the sequence after the day's prefix starts
    // at 0001.
    EXPECT_EQ(f["numero"], JsonText::toStd(todayPrefix() + QStringLiteral("0001")));
    // The amount is the payer's share, not the sale's 15000. Without VAT the subtotal is the same
    // 10500.
    EXPECT_EQ(f["montant"], "10500");
    EXPECT_EQ(f["subtotal"], "10500");
    EXPECT_EQ(f["vid"], JsonText::toStd(vid));
    EXPECT_EQ(f["mode"], "IAC");
    EXPECT_EQ(f["etat"], "impayée");
    // The scheme was added without naming a client or members; u-awa is the customer of the sale.
    EXPECT_EQ(f["client"], "u-awa");
    EXPECT_EQ(f["convention"], "1700000000001");
    EXPECT_EQ(f["commentaire"], "Facture IAC - IPM Sococim (1 transaction)");
    // A field may arrive as JSON written into a string or as JSON proper; both forms are brought
    // to the same shape before they are compared.
    const auto decoded = [](const Json &field) { return field.is_string() ? Json::parse(field.get<std::string>()) : field; };
    const Json items = decoded(f["items"]);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["nom"], "Doliprane");
    // The request also carries the change as a list of entries. Its upid must equal the invoice's
    // fid, which ties the entry to the record it creates.
    const Json change = decoded(f["data"])[0];
    EXPECT_EQ(change["table"], "facture");
    EXPECT_EQ(change["action"], "create");
    EXPECT_EQ(change["upid"], f["fid"]);
    EXPECT_EQ(change["data"][0]["convention"], "1700000000001");

    // The request count only shows that the invoice was sent. The message and the queue are
    // settled when generating ends, so they are read after this wait.
    QTRY_VERIFY_WITH_TIMEOUT(!page->isGenerating(), 5000);
    EXPECT_EQ(shownSnackText(page), QStringLiteral("✓ Facture générée avec succès"));
    // A confirmed invoice leaves nothing queued; a leftover update would send it a second time.
    EXPECT_TRUE(all(Boxes::getUpdates()).isEmpty());
    ASSERT_EQ(page->factures().size(), 1);
    // The list may already hold the invoice while its card is still to be built, hence a second
    // wait, on the widget.
    QTRY_COMPARE(visible(QStringLiteral("factureCard")).size(), 1);
    EXPECT_EQ(labelText(visible(QStringLiteral("factureCard"))[0], QStringLiteral("factureAmount")), QStringLiteral("10.500 F"));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("iac_detail_invoice_card"));
    // The sale is invoiced now: no longer offered.
    QTest::mouseClick(find<QPushButton>(QStringLiteral("selectionFactureButton")), Qt::LeftButton);
    EXPECT_EQ(labelText(find(QStringLiteral("selectTransactionsDialog")), QStringLiteral("selectionEmpty")),
              QStringLiteral("▤\nAucune transaction disponible"));
}

// Whatever the server does short of confirming, the invoice stays stored
// and queued once, and the user hears it will be sent later.
TEST_F(IacDetailTest, UnconfirmedInvoiceIsStoredAndQueuedOnce)
{
    online();
    const auto scheme = addScheme(QStringLiteral("c1"), QStringLiteral("IPM Sonatel"), QStringLiteral("ipm"), 80.0, QStringLiteral("u-awa"));
    addPayerSale(QStringLiteral("V1"), QStringLiteral("IPM Sonatel"), QStringLiteral("u-awa"), QStringLiteral("10000"), QString(),
                 QStringLiteral("2025-01-03 09:00:00.000"));
    // A server error, an HTML page, an empty body, a request that hangs and a JSON body with
    // status 1: none of them confirms the invoice. The hanging one ends through the 1500 ms
    // timeout set in SetUp.
    const QList<const char *> shapes{R"({"status":500})", R"({"raw":"<html>erreur</html>"})", R"({"raw":""})", R"({"hang":true})",
                                     R"({"body":{"status":1}})"};
    // One page serves all five answers, so each pass has to clear what the pass before left in the
    // boxes and in the page.
    IacDetailPage *page = openDetail(*scheme);
    for (const char *shape : shapes) {
        SCOPED_TRACE(shape);
        service->reset();
        ASSERT_TRUE(service->seed(Json{{"createFacture", Json::parse(shape)}}));
        clearBox("updates");
        // Without this V1 would still count as invoiced, and the check for exactly one stored
        // invoice would fail from the second pass on.
        clearBox("factures");
        page->loadFactures(); // deletions reload nothing by themselves
        bool finished = false;
        // Starts as true so that the EXPECT_FALSE below can only pass when the signal really
        // delivered false.
        bool sent = true;
        auto c = QObject::connect(page, &IacDetailPage::factureCreationFinished, [&](bool, bool s) { finished = true; sent = s; });
        page->createFactureFromSelectedTransactions({QStringLiteral("V1")});
        // Generating is on as soon as the call returns, before the server has had a chance to
        // answer.
        EXPECT_TRUE(page->isGenerating());
        QTRY_VERIFY_WITH_TIMEOUT(finished, 6000);
        // The lambda refers to finished and sent, which end with this pass. Left connected, it
        // would write to dead variables when the next invoice finishes.
        QObject::disconnect(c);
        EXPECT_FALSE(sent);
        EXPECT_FALSE(page->isGenerating());
        const auto factures = all(Boxes::getFactures());
        ASSERT_EQ(factures.size(), 1);
        // 80 % of 10000, as V1 has no stored share.
        EXPECT_EQ(factures[0]->montant, QStringLiteral("8000"));
        const auto update = onlyUpdate();
        ASSERT_TRUE(update);
        EXPECT_EQ(update->table, QStringLiteral("facture"));
        // The queued update names the stored invoice by its fid, so what is sent later is this
        // invoice and not a second one.
        EXPECT_EQ(update->upid, factures[0]->fid);
        EXPECT_EQ(shownSnackText(page), QStringLiteral("Facture enregistrée sur cet appareil. Elle sera envoyée au serveur plus tard."));
    }
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("iac_detail_invoice_queued"));
}

// Checks what the search box matches (amount, customer name, stored date) and that searching never
// drops a choice already made.
TEST_F(IacDetailTest, SelectionSearch)
{
    const auto scheme = addScheme(QStringLiteral("c1"), QStringLiteral("IPM Sonatel"), QStringLiteral("ipm"), 80.0, QString(),
                                  QStringLiteral("u-awa,u-bob"));
    addUser(QStringLiteral("u-awa"), QStringLiteral("Awa Ndiaye"), QStringLiteral("77"));
    // Bob has a token besides his id, and V2 below names its customer by that token. The search
    // for his name works only if the token leads to the user.
    addUser(QStringLiteral("u-bob"), QStringLiteral("Bob Diallo"), QStringLiteral("78"), QStringLiteral("tok-bob"));
    addPayerSale(QStringLiteral("V1"), QStringLiteral("IPM Sonatel"), QStringLiteral("u-awa"), QStringLiteral("15000"), QString(),
                 QStringLiteral("2025-01-03 09:00:00.000"));
    addPayerSale(QStringLiteral("V2"), QStringLiteral("IPM Sonatel"), QStringLiteral("tok-bob"), QStringLiteral("2000"), QString(),
                 QStringLiteral("2025-02-11 09:00:00.000"));
    IacDetailPage *page = openDetail(*scheme);
    showTab(page, 2);
    page->showSelectTransactionsDialog();
    TestWait::settleAnimations(window->window.get());
    auto *search = find<QLineEdit>(QStringLiteral("transactionSearch"));
    ASSERT_TRUE(search);
    // Returns the ids of the rows shown, in order. It waits out the typing delay on each call,
    // since reading at once would give the rows of the previous query.
    const auto shownIds = [this] {
        TestWait::debounced(window->window.get(), SearchDebounce::delayMs); // the search runs once typing pauses
        QStringList ids;
        for (QWidget *row : visible(QStringLiteral("selectionRow")))
            ids << row->property("vid").toString();
        return ids;
    };
    EXPECT_EQ(shownIds(), (QStringList{QStringLiteral("V2"), QStringLiteral("V1")}));
    // Both rows are chosen before any search, so the count checked at the end shows whether
    // filtering lost one of them.
    clickRow(rowOf(QStringLiteral("V1")));
    clickRow(rowOf(QStringLiteral("V2")));
    // "5000" finds V1 because it is part of the amount 15000, while V2's 2000 does not contain it.
    // "BOB" shows that case is ignored.
    const struct {
        QString query;
        QStringList ids;
    } cases[] = {
        {QStringLiteral("5000"), {QStringLiteral("V1")}},
        {QStringLiteral("BOB"), {QStringLiteral("V2")}},     // named through the token
        {QStringLiteral("2025-02"), {QStringLiteral("V2")}}, // the stored date
        {QStringLiteral("11/02"), {}},                       // not the shown one
    };
    for (const auto &c : cases) {
        search->setText(c.query);
        EXPECT_EQ(shownIds(), c.ids) << c.query.toStdString();
    }
    // Relies on the last case of the loop, which leaves the list empty; the dialog then says
    // nothing was found, not that nothing is available.
    EXPECT_EQ(labelText(find(QStringLiteral("selectTransactionsDialog")), QStringLiteral("selectionEmpty")),
              QStringLiteral("▤\nAucune transaction trouvée"));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("clearSearch")), Qt::LeftButton);
    EXPECT_EQ(shownIds().size(), 2);
    // V1 and V2 were each hidden by some of the queries and are still both chosen.
    EXPECT_EQ(find<QLabel>(QStringLiteral("footerCount"))->text(), QStringLiteral("2 transactions sélectionnées"));
    // Cancelling with two sales chosen must write no invoice and start no generation.
    QTest::mouseClick(find<QPushButton>(QStringLiteral("cancelSelection")), Qt::LeftButton);
    TestWait::settleAnimations(window->window.get());
    EXPECT_TRUE(all(Boxes::getFactures()).isEmpty());
    EXPECT_FALSE(page->isGenerating());
}

// A scheme of many sales: the picker holds a screenful of rows, the oldest
// sale is reached by scrolling, a tap remakes only its own row, and a
// choice stays made when its row scrolls away and back.
TEST_F(IacDetailTest, SelectionMakesOnlyTheRowsInView)
{
    constexpr int sales = 400;
    const auto scheme = addScheme(QStringLiteral("c1"), QStringLiteral("IPM Sonatel"), QStringLiteral("ipm"), 80.0, QStringLiteral("u-awa"));
    addUser(QStringLiteral("u-awa"), QStringLiteral("Awa Ndiaye"), QStringLiteral("77"));
    // V000 is the oldest sale, of 2024-01-01 and 1000; V399 is the newest, 399 days later and
    // 1399. Ids are padded to three digits, so each maps plainly to its day and amount.
    for (int i = 0; i < sales; ++i)
        addPayerSale(QStringLiteral("V%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("IPM Sonatel"), QStringLiteral("u-awa"),
                     QString::number(1000 + i), QString(),
                     QDate(2024, 1, 1).addDays(i).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 09:00:00.000"));
    IacDetailPage *page = openDetail(*scheme);
    ASSERT_EQ(page->transactions().size(), sales);
    page->showSelectTransactionsDialog();
    TestWait::settleAnimations(window->window.get());
    QWidget *dialog = find(QStringLiteral("selectTransactionsDialog"));
    ASSERT_TRUE(dialog);
    const qsizetype made = visible(QStringLiteral("selectionRow")).size();
    EXPECT_GT(made, 0);
    // The bound is loose on purpose: it depends on row height and window size, but it is far below
    // the 400 rows that building everything would give.
    EXPECT_LT(made, 40);

    QWidget *newest = rowOf(QStringLiteral("V399"));
    // A QPointer turns null when its widget is destroyed. If the tap on V399 rebuilt the neighbour
    // too, this would no longer equal the row found afterwards.
    QPointer<QWidget> next = rowOf(QStringLiteral("V398"));
    ASSERT_TRUE(newest);
    ASSERT_TRUE(next);
    clickRow(newest);
    TestWait::settleAnimations(window->window.get());
    // The row is looked up again and newest is not reused, because the tap replaces the row it
    // hits.
    EXPECT_TRUE(rowOf(QStringLiteral("V399"))->property("selected").toBool());
    EXPECT_EQ(next.data(), rowOf(QStringLiteral("V398"))) << "the tap made only its own row again";
    grabToPng(window->window.get(), QStringLiteral("iac_detail_selection_long"));

    auto *list = dialog->findChild<QAbstractScrollArea *>();
    ASSERT_TRUE(list);
    QScrollBar *bar = list->verticalScrollBar();
    // Jumps to the end, where the oldest sale is, since the list runs from newest to oldest.
    bar->setValue(bar->maximum());
    TestWait::settleAnimations(window->window.get());
    // The newest row is gone from the shown widgets, so its choice can no longer live in a row.
    EXPECT_EQ(rowOf(QStringLiteral("V399")), nullptr);
    QWidget *oldest = rowOf(QStringLiteral("V000"));
    ASSERT_TRUE(oldest);
    EXPECT_EQ(labelText(oldest, QStringLiteral("rowAmount")), QStringLiteral("1.000 XOF"));
    EXPECT_LT(visible(QStringLiteral("selectionRow")).size(), 40);
    clickRow(oldest);
    bar->setValue(0);
    TestWait::settleAnimations(window->window.get());
    ASSERT_TRUE(rowOf(QStringLiteral("V399")));
    EXPECT_TRUE(rowOf(QStringLiteral("V399"))->property("selected").toBool());
    // A row made anew must take its state from the sale it stands for; V398 was never tapped, so
    // it has to come back unchosen.
    EXPECT_FALSE(rowOf(QStringLiteral("V398"))->property("selected").toBool());
    // The two are V399 and V000. V000 is out of view here, so the count comes from the choices and
    // not from the rows present.
    EXPECT_EQ(find<QLabel>(QStringLiteral("footerCount"))->text(), QStringLiteral("2 transactions sélectionnées"));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("createSelectionFacture"))->text(), QStringLiteral("Créer facture (2)"));
}

// Invoices last month without a server: checks the month list, the estimate, the warning about an
// existing monthly invoice, and that the invoice made is queued.
TEST_F(IacDetailTest, MonthlyInvoiceOfThePreviousMonth)
{
    offline();
    const auto scheme = addScheme(QStringLiteral("c1"), QStringLiteral("IPM Sonatel"), QStringLiteral("ipm"), 80.0, QStringLiteral("u-awa"));
    // Going back one month from the first day avoids short months and works across the new year:
    // January 2025 gives December 2024.
    const QDate thisMonth(Clock::today().year(), Clock::today().month(), 1);
    const QDate previous = thisMonth.addMonths(-1);
    addPayerSale(QStringLiteral("V1"), QStringLiteral("IPM Sonatel"), QStringLiteral("u-awa"), QStringLiteral("10000"), QString(),
                 dayText(previous.addDays(2)));
    addPayerSale(QStringLiteral("V2"), QStringLiteral("IPM Sonatel"), QStringLiteral("u-awa"), QStringLiteral("5000"),
                 QStringLiteral("4000"), dayText(previous.addDays(10)));
    // V3 falls in the same month but is named by invoice f1 below, so it must be missing from both
    // the count and the sum.
    addPayerSale(QStringLiteral("V3"), QStringLiteral("IPM Sonatel"), QStringLiteral("u-awa"), QStringLiteral("3000"), QString(),
                 dayText(previous.addDays(5)));
    // The first of this month is never in the future, so V4 belongs to the current month on
    // whatever day the test runs.
    addPayerSale(QStringLiteral("V4"), QStringLiteral("IPM Sonatel"), QStringLiteral("u-awa"), QStringLiteral("2000"), QString(),
                 dayText(thisMonth));
    // f1 is dated 2024-01-01, yet it has to count as the monthly invoice of the previous month.
    // The label in its comment text decides that, so it is built with the same formatter.
    const QString label = IacInvoicing::formatMonthYearLabel(previous.year(), previous.month());
    // V3 is already invoiced (by another payer's invoice); this payer's
    // monthly invoice of that month exists.
    addFacture(QStringLiteral("f1"), QStringLiteral("V3"), QStringLiteral("FAC-X-0001"), QStringLiteral("2024-01-01 10:00:00.000"),
               QStringLiteral("2400"), QStringLiteral("c1"), QStringLiteral("Facture IAC mensuelle - ") + label + QStringLiteral(" - IPM Sonatel (1 transaction)"));

    IacDetailPage *page = openDetail(*scheme);
    showTab(page, 2);
    QTest::mouseClick(find<QPushButton>(QStringLiteral("monthlyFactureButton")), Qt::LeftButton);
    TestWait::settleAnimations(window->window.get());
    const QList<QWidget *> months = visible(QStringLiteral("monthRow"));
    ASSERT_EQ(months.size(), 24);
    EXPECT_FALSE(months[0]->property("selected").toBool());
    // Index 0 is the current month and index 1 the previous one, which is the month chosen when
    // the dialog opens.
    EXPECT_TRUE(months[1]->property("selected").toBool());
    EXPECT_EQ(labelText(months[0], QStringLiteral("monthCount")), QStringLiteral("1 transaction"));
    // V1 and V2; V3 is left out as already invoiced.
    EXPECT_EQ(labelText(months[1], QStringLiteral("monthCount")), QStringLiteral("2 transactions"));
    EXPECT_EQ(labelText(months[5], QStringLiteral("monthCount")), QStringLiteral("0 transaction"));
    auto *summary = find<QLabel>(QStringLiteral("monthlySummary"));
    EXPECT_TRUE(summary->text().contains(QStringLiteral("2 transactions à facturer")));
    // 80 % of 10000 and the stored 4000: what the invoice will bill.
    EXPECT_TRUE(summary->text().contains(QStringLiteral("Montant estimé : 12.000 XOF"))) << summary->text().toStdString();
    // This is a warning only: the same month is invoiced again further down.
    EXPECT_TRUE(summary->text().contains(QStringLiteral("Une facture mensuelle existe déjà pour ce mois.")));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("iac_detail_monthly_dialog"));

    auto *create = find<QPushButton>(QStringLiteral("createMonthlyFacture"));
    // A month without sales disables the button, and moving to a month with sales has to enable it
    // again, as the click on it below needs.
    clickRow(visible(QStringLiteral("monthRow"))[5]);
    EXPECT_FALSE(create->isEnabled());
    clickRow(visible(QStringLiteral("monthRow"))[0]);
    EXPECT_TRUE(summary->text().contains(QStringLiteral("1 transaction à facturer")));
    // The text is rebuilt for the chosen month, so the warning must go away for a month that has
    // no monthly invoice.
    EXPECT_FALSE(summary->text().contains(QStringLiteral("existe déjà")));
    clickRow(visible(QStringLiteral("monthRow"))[1]);
    QTest::mouseClick(create, Qt::LeftButton);

    // Two invoices: f1 from the setup and the one just made.
    QTRY_COMPARE_WITH_TIMEOUT(page->factures().size(), 2, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!page->isGenerating(), 5000);
    std::shared_ptr<AllFacture> made;
    for (const auto &f : page->factures())
        if (f->fid != QStringLiteral("f1"))
            made = f;
    ASSERT_TRUE(made);
    // The sales are billed newest first: V2 of the 11th, then V1 of the 3rd.
    EXPECT_EQ(made->vid, QStringLiteral("V2,V1"));
    EXPECT_EQ(made->montant, QStringLiteral("12000"));
    EXPECT_EQ(made->commentaire, QStringLiteral("Facture IAC mensuelle - ") + label + QStringLiteral(" - IPM Sonatel (2 transactions)"));
    const auto update = onlyUpdate();
    ASSERT_TRUE(update);
    EXPECT_EQ(update->upid, made->fid);
    // The update also keeps the invoice's box key as text, so the record can be found again from
    // the queue entry.
    EXPECT_EQ(update->keyp, made->key()->toString());
    EXPECT_EQ(shownSnackText(page), QStringLiteral("Facture enregistrée sur cet appareil. Elle sera envoyée au serveur plus tard."));
    // Offline, no request may have reached the server; the queue entry is the only trace of the
    // sending.
    EXPECT_TRUE(requestsFor("createFacture").empty());
}

// Checks the values passed on to the invoice view, then opens that view from a card.
TEST_F(IacDetailTest, InvoiceCardOpensTheInvoiceView)
{
    const auto scheme = addScheme(QStringLiteral("c1"), QStringLiteral("IPM Sonatel"), QStringLiteral("ipm"), 80.0, QStringLiteral("u-awa"));
    addUser(QStringLiteral("u-awa"), QStringLiteral("Awa Ndiaye"), QStringLiteral("77 111 22 33"));
    auto f = addFacture(QStringLiteral("f1"), QString(), QStringLiteral("FAC-20250101-0001"), QStringLiteral("2025-01-01 10:00:00.000"),
                        QStringLiteral("2000"), QStringLiteral("c1"));
    // An invoice with an empty payment mode is shown as "Cash".
    f->mode = QString();
    const QMap<QString, QString> data = IacDetailPage::factureData(*f);
    EXPECT_EQ(data.value(QStringLiteral("mode")), QStringLiteral("Cash"));
    EXPECT_EQ(data.value(QStringLiteral("nom")), QStringLiteral("Awa Ndiaye"));
    EXPECT_EQ(data.value(QStringLiteral("recu")), QStringLiteral("2000"));
    EXPECT_FALSE(data.contains(QStringLiteral("convention")));
    // The scheme's id is passed on only when the invoice names a sale. Before this line vid was
    // empty and the key was missing.
    f->vid = QStringLiteral("V1");
    EXPECT_EQ(IacDetailPage::factureData(*f).value(QStringLiteral("convention")), QStringLiteral("c1"));

    IacDetailPage *page = openDetail(*scheme);
    showTab(page, 2);
    QWidget *card = find(QStringLiteral("factureCard"));
    ASSERT_TRUE(card);
    // No sale V1 is stored in this test, so the card shows the invoice's own montant and not a
    // share of a sale.
    EXPECT_EQ(labelText(card, QStringLiteral("factureAmount")), QStringLiteral("2.000 F"));
    // The depth is compared with its value before the click, so the check does not depend on how
    // many pages show() puts below.
    const int depth = window->navigator->depth();
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
    QTRY_COMPARE(window->navigator->depth(), depth + 1);
    auto *view = window->window->findChild<FactureComplete *>();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->factureData().value(QStringLiteral("numero")), QStringLiteral("FAC-20250101-0001"));
}

// Leaving the edit screen without saving keeps the detail page open; saving closes both and hands
// true to the page that opened it.
TEST_F(IacDetailTest, EditedSchemeClosesTheDetailWithTrue)
{
    const auto scheme = addScheme(QStringLiteral("c1"), QStringLiteral("IPM Sonatel"), QStringLiteral("ipm"), 80.0);
    // The window is built by hand here: the test needs a page below the detail page and the route
    // whose result it watches, and openDetail gives back only the page.
    window = std::make_unique<NavigatorWindow>(QSize(800, 900));
    window->navigator->push(colourPage(QStringLiteral("opener"), Qt::darkGray));
    auto *page = new IacDetailPage(*scheme);
    QList<QVariant> results;
    PageRoute *route = window->navigator->push(page);
    // Popped carries the result of the detail page itself, not that of the edit screen above it.
    QObject::connect(route, &PageRoute::popped, [&](const QVariant &r) { results << r; });
    TestWait::settleAnimations(window->window.get());
    // The order matters: the pass with false must leave the detail page in place, or the second
    // pass would find no edit button and never reach depth 3.
    for (const bool saved : {false, true}) {
        QTest::mouseClick(find<QPushButton>(QStringLiteral("editButton")), Qt::LeftButton);
        // Opener, detail page and edit screen make three.
        QTRY_COMPARE(window->navigator->depth(), 3);
        ASSERT_TRUE(window->window->findChild<CreateIac *>());
        window->navigator->pop(saved);
        TestWait::settleAnimations(window->window.get());
    }
    QTRY_COMPARE(window->navigator->depth(), 1);
    // Exactly one result: the unsaved edit must not have closed the page or reported anything.
    EXPECT_EQ(results, QList<QVariant>{QVariant(true)});
}

} // namespace
