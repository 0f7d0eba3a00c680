/*
 * Drives the dashboard and its register-closing dialog through a real window, and checks what is
 * shown, stored, queued and sent. The tests write sales, registers and users straight into the
 * boxes, open the screen with open(), then wait for the screen to follow, since refreshes come
 * some time after a stored change. Closing tests go on through the dialog, the gap question and
 * the return to Home, then read the caisse box, the queued updates and the requests the test
 * service received. Preferences such as the role must be set before open(). The last group
 * compares row widgets before and after a change, to see which rows were made again.
 */
#include "core/dates/clock.h"
#include "shop/shop_fixture.h"

#include "crm/achat/achat.h"
#include "crm/look_check.h"
#include "dashboard/close_caisse_dialog.h"
#include "dashboard/dashboard.h"
#include "dashboard/dashboard_provider.h"
#include "home.h"
#include "models/store/record_store.h"
#include "platform/bluetooth/fake_ble_central.h"
#include "platform/share/file_opener.h"
#include "services/paiements_exchange.h"
#include "services/printer/bluetooth_printer_service.h"
#include "services/sync/auto_sync.h"
#include "services/sync/incremental_sync.h"
#include "shop/core/caisse_closing.h"
#include "support/grab.h"
#include "support/keyboard_walk.h"
#include "support/qt_print.h"
#include "support/shown_rows.h"
#include "ui/modal_layer.h"

#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QRegularExpression>
#include <QStackedWidget>
#include <cmath>

namespace {

// Shared ground of the dashboard tests: a manager signed in to the shop "Chez Awa", short
// timeouts, and helpers that write records in the form the screen reads. A test needing a seller
// overrides the role preference before it calls open().
class DashboardScreen : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so the failure has
        // to be looked at here or the lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        // With 800 ms, a service that hangs gives up well inside the waits of 3 to 6 seconds used
        // by the tests; a longer timeout would make those waits fail first.
        PaiementsExchange::setTimeoutMsForTesting(800);
        CaisseClosing::setTimeoutMsForTesting(800);
        CloseCaisseDialog::setReturnDelayMsForTesting(50);
        prefs().setString(QStringLiteral("boutique"), QStringLiteral("Chez Awa"));
        prefs().setString(QStringLiteral("typebise"), QStringLiteral("1"));
        // Role "4" is the manager; the seller tests put "3" in its place.
        prefs().setString(QStringLiteral("role"), QStringLiteral("4"));
        prefs().setString(QStringLiteral("uid"), QStringLiteral("u-1"));
        prefs().setString(QStringLiteral("device"), QStringLiteral("dev-1"));
    }
    // The order matters: the screen goes first so that it starts nothing more, then a sync still
    // running gets up to 5 seconds to end, and the shared timings are put back only after that.
    void TearDown() override
    {
        host.reset();
        (void)QTest::qWaitFor([] { return !IncrementalSync::instance().isRunning(); }, 5000);
        // Intervals and timeouts are static and outlive the test, so what one test shortened would
        // carry over to the next one in the same process.
        AutoSync::setIntervalsForTesting(AutoSync::defaultIntervals());
        PaiementsExchange::setTimeoutMsForTesting(0);
        CaisseClosing::setTimeoutMsForTesting(0);
        CloseCaisseDialog::setReturnDelayMsForTesting(0);
        ShopFixture::TearDown();
    }
    // Pushes a new dashboard and builds it at once with rebuildNow(), so a test can look for
    // widgets on return. Records written before the call are there for this first build; later
    // ones reach the screen through its own refresh and have to be waited for.
    Dashboard *open()
    {
        auto *d = push(new Dashboard([this] { ++settingsOpened; }));
        d->rebuildNow();
        settle();
        return d;
    }
    static QString today(const char *time = "09:00")
    {
        // The day comes from Clock, the application's own clock, and the time is fixed text: a
        // sale falls under today's figures whatever the hour the test runs at.
        return Clock::today().toString(QStringLiteral("yyyy-MM-dd ")) + QString::fromLatin1(time);
    }
    // Writes one sale into the box. Here type "1" is a paid sale, "2" a credit and "3" an expense;
    // client "s" stands for a customer without a name, shown as "Particulier". The assertion
    // inside ends this helper and not the calling test, which goes on with the failure recorded.
    static void sale(const QString &vid, const QString &type, const QString &montant, const QString &mode = "cash",
                     const QString &client = "s", const QString &auteur = "tok-shop", const QString &caisseId = {},
                     const QString &date = today())
    {
        auto v = std::make_shared<AllVente>();
        v->vid = vid;
        v->date = date;
        v->type = type;
        v->montant = montant;
        v->mode = mode;
        v->client = client;
        v->auteur = auteur;
        v->recu = QStringLiteral("0");
        // Set to empty text so that the sale has no second payer share and no cancellation reason;
        // a filled motif makes the row show as cancelled.
        v->cpar = v->mtc = v->motif = QString();
        // Without a register the field is left untouched, not set to empty text, so the sale is
        // stored as one made outside a register.
        if (!caisseId.isEmpty())
            v->caisseId = caisseId;
        ASSERT_TRUE(Boxes::getVentes().value().add(v).ok());
    }
    // Writes the opening row of a register: etat "1", all drawers at zero and the fund in fond. A
    // closing does not edit this row: it adds a second one with the same cid and etat "0", which
    // is why the tests count rows to tell whether something was closed.
    static void openRegister(const QString &cid, const QString &auteur, const QString &fond = "10000")
    {
        auto c = std::make_shared<AllCaisse>();
        c->cid = cid;
        c->auteur = auteur;
        c->datec = Clock::now().addSecs(-3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        c->etat = QStringLiteral("1");
        c->fond = fond;
        c->cash = c->om = c->wave = c->paypal = c->carte = c->credit = c->depense = QStringLiteral("0");
        c->commentaire = QStringLiteral("Ouverture de caisse");
        c->vcid = QString();
        ASSERT_TRUE(Boxes::getCaisses().value().add(c).ok());
    }
    // Reads the figure from a property of the card, not from its painted text. A card that does
    // not exist gives "<absent>" instead of a crash, so the value can be polled while the screen
    // is still changing.
    QString cardValue(const QString &name) const
    {
        auto *card = host ? host->findChild<QPushButton *>(name) : nullptr;
        return card ? card->property("figureValue").toString() : QStringLiteral("<absent>");
    }
    int settingsOpened = 0;
};

} // namespace

TEST_F(DashboardScreen, aManagersFiguresFollowSalesExpensesCreditsAndReturns)
{
    auto *d = open();
    // Waiting for zero on the empty shop first shows that the figures below come from the sales
    // written while the screen is open.
    WAIT_EQ(cardValue("encaisseCard0"), QStringLiteral("0f"), 3000);
    sale("V1", "1", "10000");
    sale("V2", "3", "2500", "cash");
    sale("V3", "2", "6000", "cash", "c-1");
    auto line = std::make_shared<AllRetourItem>();
    // The vid ties the returned line to V1; its worth is price times quantity, 1500 x 2 = 3000.
    line->vid = "V1";
    line->prix = "1500";
    line->quant = "2";
    line->id = line->retourId = line->pid = line->nom = line->typeString = line->stockRestore = QString();
    ASSERT_TRUE(Boxes::getRetourItems().value().add(line).ok());
    // Cash taken is 10000 - 3000 returned = 7000. The expense of 2500 and the credit of 6000 leave
    // it alone and show on their own cards.
    WAIT_EQ(cardValue("encaisseCard0"), QStringLiteral("7.000f"), 4000);
    EXPECT_EQ(cardValue("depenseCard0"), "2.500f");
    EXPECT_EQ(cardValue("secondCard0"), "6.000f");
    EXPECT_EQ(cardValue("encaisseCard4"), "7.000f");
    EXPECT_EQ(cardValue("encaisseCard1"), "0f");
    EXPECT_EQ(cardValue("summaryDepenseCard"), "2.500f");
    // Three rows for three sales: the return lowers the figure but adds no row.
    WAIT_EQ(host->findChildren<QPushButton *>("transactionRow").size(), qsizetype(3), 3000);

    // Yesterday's page holds yesterday's sale only.
    sale("V4", "1", "900", "wave", "s", "tok-shop", {}, Clock::today().addDays(-1).toString("yyyy-MM-dd 10:00"));
    // The new sale is dated the day before, so it moves card 1, which stood at 0f until now.
    WAIT_EQ(cardValue("encaisseCard1"), QStringLiteral("900f"), 4000);
    click(find<QPushButton>("periodChip1"));
    EXPECT_EQ(d->selectedPeriod(), 1);
    WAIT_EQ(host->findChildren<QPushButton *>("transactionRow").size(), qsizetype(1), 3000);
    // Period 4 covers both days: the three sales of today and the one of yesterday make four rows.
    click(find<QPushButton>("periodChip4"));
    WAIT_EQ(host->findChildren<QPushButton *>("transactionRow").size(), qsizetype(4), 3000);
    grabToPng(host.get(), QStringLiteral("dashboard_manager"));
}

// One sale written at the counter redraws the screen once, its row naming
// the customer and the seller as the users box has them at that moment.
TEST_F(DashboardScreen, aSaleAddedRedrawsOnceWithTheNamesOfItsCustomerAndSeller)
{
    // Builds a user without storing it, so the same lambda serves for adding one and, further
    // down, for replacing the stored c-9 under its key.
    auto user = [](const QString &uid, const QString &nom, const QString &telephone) {
        auto u = std::make_shared<AllUser>();
        u->uid = uid;
        u->nom = nom;
        u->telephone = telephone;
        u->auteur = QStringLiteral("tok-shop");
        u->avatar = u->email = QString();
        u->role = QStringLiteral("1");
        u->actif = QStringLiteral("1");
        return u;
    };
    ASSERT_TRUE(Boxes::getUsers().value().add(user("c-9", "Awa Diop", "770000009")).ok());
    ASSERT_TRUE(Boxes::getUsers().value().add(user("u-2", "Moussa Sarr", "770000002")).ok());
    auto *d = open();
    // The count is read only when no sales refresh is pending; a leftover refresh from the opening
    // would otherwise be added to the one under test.
    WAIT_FOR(!d->salesWaitPending(), 3000);
    settle();
    const int before = d->rebuildCount();

    // The sale carries identifiers only, "c-9" as customer and "u-2" as seller; the names asserted
    // below have to be looked up in the users box.
    sale("V1", "1", "4000", "cash", "c-9", "u-2");
    WAIT_FOR(find<QPushButton>("transactionRow"), 4000);
    EXPECT_EQ(find<QLabel>("transactionParty")->text(), "Awa Diop");
    EXPECT_TRUE(find<QLabel>("transactionIds")->text().endsWith("Moussa Sarr")) << qPrintable(find<QLabel>("transactionIds")->text());
    // The row can appear before the refresh period is over. Waiting for its end lets a second
    // redraw, if there were one, be counted by the exact before + 1.
    WAIT_FOR(!d->salesWaitPending(), 4000);
    settle();
    EXPECT_EQ(d->rebuildCount(), before + 1);

    // A sale paid by a customer known by phone only, after the name changed.
    auto renamed = user("c-9", "Awa Ndiaye", "770000009");
    // The first key is taken to be that of c-9, the first user added. Storing another user ahead
    // of it would make this put rename the wrong record.
    const auto keys = Boxes::getUsers().value().keys();
    ASSERT_TRUE(Boxes::getUsers().value().put(keys.first(), renamed).ok());
    sale("V2", "1", "1500", "cash", "770000009", "u-2");
    WAIT_EQ(host->findChildren<QPushButton *>("transactionRow").size(), qsizetype(2), 4000);
    QStringList parties;
    for (auto *label : host->findChildren<QLabel *>("transactionParty"))
        parties << label->text();
    // Two labels bear the new name: V1, found by uid and redrawn with the changed name, and V2,
    // found by the phone number alone.
    EXPECT_EQ(parties.count("Awa Ndiaye"), 2) << qPrintable(parties.join(", "));
}

TEST_F(DashboardScreen, aSellerWithoutARegisterSeesTheBlankBodyAndWithOneOnlyItsSales)
{
    // Role and register setting go in before open(), for the first build already decides between
    // the blank body and the figures.
    prefs().setString(QStringLiteral("role"), QStringLiteral("3"));
    prefs().setBool(QStringLiteral("caisse_enabled_12"), true);
    sale("V1", "1", "5000", "cash", "s", "tok-shop", "C1");
    // Same register but another author: were the seller shown the whole register, the card would
    // read 12.000f and not 5.000f.
    sale("V2", "1", "7000", "cash", "s", "tok-other", "C1");
    auto *d = open();
    EXPECT_TRUE(d->shouldShowEmptyCaisseView());
    EXPECT_TRUE(find<QWidget>("emptyCaisseBody"));
    EXPECT_FALSE(find<QPushButton>("closeCaisseButton"));
    grabToPng(host.get(), QStringLiteral("dashboard_seller_blank"));

    // The register is opened while the screen is up, so the blank body has to give way through the
    // stored change alone, with no reopening.
    openRegister("C1", "tok-shop");
    WAIT_FOR(find<QPushButton>("closeCaisseButton"), 3000);
    WAIT_EQ(cardValue("encaisseCard0"), QStringLiteral("5.000f"), 3000);
    WAIT_FOR(!find<QWidget>("emptyCaisseBody"), 3000);
}

TEST_F(DashboardScreen, lettersInAClosingFieldAreRefusedAndNothingIsWritten)
{
    openRegister("C1", "tok-shop");
    open();
    click(find<QPushButton>("closeCaisseButton"));
    WAIT_FOR(find<QLineEdit>("caisseCashField"), 2000);
    type("caisseCashField", "12abc");
    click(find<QPushButton>("closeCaisseConfirm"));
    EXPECT_EQ(snack(), "Veuillez entrer un nombre valide");
    // The single row is the opening one; a closing that went through would have made it two.
    EXPECT_EQ(Boxes::getCaisses().value().length(), 1);
}

// The closing slip is kept as a PDF, as a receipt can be, without a printer.
TEST_F(DashboardScreen, theClosingSlipIsSavedAsAPdfFromItsPrintSheet)
{
    QStringList opened;
    // Takes the place of the system's file opener: the path is noted and true reported, so no
    // viewer starts. The lambda holds a reference to a local list, which is why it is taken out
    // again as soon as the path has come.
    FileOpener::setOpener([&opened](const QString &path) {
        opened << path;
        return true;
    });
    openRegister("C1", "tok-shop", "5000");
    sale("V1", "1", "3000", "Espèces", "s", "tok-shop", "C1");
    open();
    click(find<QPushButton>("closeCaisseButton"));
    WAIT_FOR(find<QPushButton>("closeCaissePrint"), 2000);
    click(find<QPushButton>("closeCaissePrint"));
    WAIT_FOR(find<QPushButton>("printPdfOption"), 2000);
    grabToPng(host.get(), QStringLiteral("closing_print_sheet"));
    click(find<QPushButton>("printPdfOption"));
    WAIT_FOR(opened.size() == 1, 3000);
    FileOpener::setOpener({});
    QFile pdf(opened.first());
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // A PDF file begins with the signature "%PDF", which tells a real document from an empty or
    // wrongly written one.
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF"));
    EXPECT_TRUE(opened.first().endsWith(QStringLiteral(".pdf")));
    EXPECT_TRUE(snack().startsWith(QStringLiteral("PDF généré"))) << snack().toStdString();
    // Nothing was closed by keeping the slip.
    EXPECT_EQ(Boxes::getCaisses().value().length(), 1);
}

// The printed slip reads the opening fund as the session screens do: a fund
// stored "5000.0" (as the service may give it back) is 5 000, not none.
TEST_F(DashboardScreen, theClosingSlipReadsTheStoredOpeningFundAsTheSessionScreensDo)
{
    auto central = std::make_unique<FakeBleCentral>();
    // The service takes ownership of the fake printer just below, so this plain pointer is good
    // only until resetInstance() is called again at the end of the printing.
    FakeBleCentral *printer = central.get();
    BluetoothPrinterService::resetInstance(std::move(central));
    BleCharacteristic writer;
    writer.serviceUuid = QStringLiteral("svc");
    writer.uuid = QStringLiteral("w");
    // The printer offers one characteristic that can be written without response; this is where
    // the slip's bytes arrive.
    writer.canWriteWithoutResponse = true;
    printer->setServices(QStringLiteral("AA:01"), {BleService{QStringLiteral("svc"), {writer}}});
    // Empty until the connection callback runs, so the wait can tell "no answer yet" from
    // "answered no".
    std::optional<bool> connected;
    BluetoothPrinterService::instance().connect(BleDevice{QStringLiteral("AA:01"), QStringLiteral("PT-210")},
                                                PaperSize::mm80, [&connected](bool ok) { connected = ok; });
    WAIT_FOR(connected.has_value(), 2000);
    ASSERT_TRUE(*connected);
    // Drops whatever was written while connecting, so the bytes read later belong to the slip.
    printer->clearRecord();

    openRegister("C1", "tok-shop", "5000.0");
    open();
    click(find<QPushButton>("closeCaisseButton"));
    WAIT_FOR(find<QPushButton>("closeCaissePrint"), 2000);
    click(find<QPushButton>("closeCaissePrint"));
    WAIT_FOR(find<QPushButton>("printBluetoothOption"), 2000);
    click(find<QPushButton>("printBluetoothOption"));
    WAIT_FOR(snack().contains(QStringLiteral("imprimée")), 5000);
    // The bytes are copied before the reset below, which destroys the fake printer that holds
    // them.
    const QByteArray slip = printer->writtenBytes();
    BluetoothPrinterService::resetInstance();
    EXPECT_TRUE(slip.contains("CLOTURE DE CAISSE"));
    const qsizetype fund = slip.indexOf("Fond d'ouverture:");
    ASSERT_GE(fund, 0);
    // The search stays within 64 bytes after the fund's label, so that a "5 000 F" printed
    // elsewhere, on a total for instance, does not pass for the fund.
    EXPECT_TRUE(slip.mid(fund, 64).contains("5 000 F")) << slip.mid(fund, 64).toStdString();
}

TEST_F(DashboardScreen, anOfflineClosingIsQueuedOnceAndReturnsToTheHome)
{
    openRegister("C1", "tok-shop", "5000");
    sale("V1", "1", "3000", "Espèces", "s", "tok-shop", "C1");
    sale("V2", "1", "2000", "om", "s", "tok-shop", "C1");
    open();
    click(find<QPushButton>("closeCaisseButton"));
    WAIT_FOR(find<QLineEdit>("caisseCashField"), 2000);
    // The cash drawer is prefilled with the fund plus the cash sales: 5000 + 3000 = 8000,
    // "Espèces" being counted as cash. The OM drawer has no fund, so it holds the 2000 of V2
    // alone.
    EXPECT_EQ(find<QLineEdit>("caisseCashField")->text(), "8000");
    EXPECT_EQ(find<QLineEdit>("caisseOmField")->text(), "2000");
    grabToPng(host.get(), QStringLiteral("dashboard_closing_dialog"));
    // A space between thousands is accepted and dropped, "7 500" being stored as "7500"; the Wave
    // field left blank is stored as "0".
    type("caisseCashField", "7 500");
    type("caisseWaveField", "");
    click(find<QPushButton>("closeCaisseConfirm"));
    // 500 missing in cash: said before anything is written.
    WAIT_FOR(find<QPushButton>("closeCaisseGapConfirm"), 3000);
    // One row still: the gap question comes before the write, so leaving at this point would
    // change nothing.
    EXPECT_EQ(all(Boxes::getCaisses()).size(), 1);
    click(find<QPushButton>("closeCaisseGapConfirm"));
    WAIT_FOR(qobject_cast<Home *>(navigator->currentPage()), 5000);

    const auto caisses = all(Boxes::getCaisses());
    ASSERT_EQ(caisses.size(), 2);
    // The closing is the row added last. It keeps the cid of the opening, which is what joins the
    // two.
    const auto &closing = caisses.last();
    EXPECT_EQ(*closing->etat, "0");
    EXPECT_EQ(*closing->cid, "C1");
    EXPECT_EQ(*closing->cash, "7500");
    EXPECT_EQ(*closing->wave, "0");
    EXPECT_EQ(*closing->auteur, "tok-shop");
    EXPECT_TRUE(closing->commentaire->startsWith("Clôture [Espèces: 7500, OM: 2000"));
    const auto queued = updates("caisse");
    // Exactly one queued change, with action "create" since the closing is a new row, and no
    // request sent: the service hears of it at a later sync.
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued.first()->action, "create");
    EXPECT_EQ(row(queued.first())["etat"], "0");
    EXPECT_TRUE(requestsFor("createCaisse").empty());
}

// The closing with the keyboard alone: the cursor starts in the cash
// drawer, Tab walks the drawers and then "Clôturer", Enter closes with the
// amounts typed, Escape leaves as "Annuler".
TEST_F(DashboardScreen, theClosingIsFilledWithTabAndEnterAlone)
{
    openRegister("C1", "tok-shop", "5000");
    sale("V1", "1", "3000", "Espèces", "s", "tok-shop", "C1");
    open();
    click(find<QPushButton>("closeCaisseButton"));
    WAIT_FOR(find<QLineEdit>("caisseCashField"), 2000);
    {
        // This walk lives in its own block because Escape destroys the field it was built on; the
        // dialog opened next needs a new one.
        KeyboardWalk keys(find<QLineEdit>("caisseCashField"));
        QTRY_COMPARE(keys.focusName(), QStringLiteral("caisseCashField"));
        // A full turn of Tab: the five drawers first, then the confirm button ahead of print and
        // cancel, so Tab after the last amount lands on the closing.
        EXPECT_EQ(keys.cycle(),
                  (QStringList{"caisseCashField", "caisseWaveField", "caisseOmField", "caisseTpeField",
                               "caissePaypalField", "closeCaisseConfirm", "closeCaissePrint", "closeCaisseCancel"}));
        keys.press(Qt::Key_Escape);
        WAIT_FOR(!find<QLineEdit>("caisseCashField"), 2000);
        EXPECT_EQ(all(Boxes::getCaisses()).size(), 1);
    }
    click(find<QPushButton>("closeCaisseButton"));
    WAIT_FOR(find<QLineEdit>("caisseCashField"), 2000);
    KeyboardWalk keys(find<QLineEdit>("caisseCashField"));
    QTRY_COMPARE(keys.focusName(), QStringLiteral("caisseCashField"));
    // Types 7500 in the cash field and 1200 in the Wave field, and gives back the names of the
    // fields it went through, which proves the amounts landed where they were meant to.
    EXPECT_EQ(keys.tabThrough({"7500", "1200"}), (QStringList{"caisseCashField", "caisseWaveField"}));
    keys.press(Qt::Key_Return);
    // 500 missing in cash, 1 200 more by Wave: Enter asks first, naming the
    // gap; a second Enter goes back to count again, closing nothing.
    WAIT_FOR(find<QPushButton>("closeCaisseGapConfirm"), 3000);
    EXPECT_EQ(all(Boxes::getCaisses()).size(), 1);
    // Focus starts on the button that goes back, so pressing Enter twice in a row cannot close a
    // register with a gap.
    QTRY_COMPARE(keys.focusName(), QStringLiteral("closeCaisseGapBack"));
    keys.press(Qt::Key_Return);
    WAIT_FOR(!find<QPushButton>("closeCaisseGapConfirm"), 3000);
    EXPECT_EQ(all(Boxes::getCaisses()).size(), 1);
    ASSERT_NE(find<QLineEdit>("caisseCashField"), nullptr);
    // Going back keeps the amounts already typed; the seller corrects them without starting over.
    EXPECT_EQ(find<QLineEdit>("caisseCashField")->text(), QStringLiteral("7500"));
    // Closing with the gap is a choice of its own: Tab to it, then Enter.
    keys.press(Qt::Key_Return);
    WAIT_FOR(find<QPushButton>("closeCaisseGapConfirm"), 3000);
    QTRY_COMPARE(keys.focusName(), QStringLiteral("closeCaisseGapBack"));
    keys.press(Qt::Key_Tab);
    QTRY_COMPARE(keys.focusName(), QStringLiteral("closeCaisseGapConfirm"));
    keys.press(Qt::Key_Return);
    WAIT_FOR(qobject_cast<Home *>(navigator->currentPage()), 5000);
    const auto caisses = all(Boxes::getCaisses());
    ASSERT_EQ(caisses.size(), 2);
    EXPECT_EQ(*caisses.last()->etat, "0");
    EXPECT_EQ(*caisses.last()->cash, "7500");
    // An excess is stored as counted too: nothing was expected by Wave, and the 1200 typed is what
    // the closing keeps.
    EXPECT_EQ(*caisses.last()->wave, "1200");
}

// A sale paid in several ways has to fill one drawer for each payment, though its mode field names
// cash alone.
TEST_F(DashboardScreen, aSplitSaleIsPrefilledByItsPaymentsNotInItsFirstMode)
{
    openRegister("C1", "tok-shop", "10000");
    // Writes a sale of two payments, which sale() cannot do. Without a list in modes, recu is the
    // part paid in the first mode and mtc the part paid by cpar; with a list, the list says what
    // went where.
    auto split = [](const QString &vid, const QString &montant, const QString &recu, const QString &cpar,
                    const QString &mtc, const QString &modes) {
        auto v = std::make_shared<AllVente>();
        v->vid = vid;
        v->date = today();
        v->type = QStringLiteral("1");
        v->montant = montant;
        v->mode = QStringLiteral("cash");
        v->client = QStringLiteral("s");
        v->auteur = QStringLiteral("tok-shop");
        v->recu = recu;
        v->cpar = cpar;
        v->mtc = mtc;
        v->motif = QString();
        v->modes_paiement = modes;
        v->caisseId = QStringLiteral("C1");
        ASSERT_TRUE(Boxes::getVentes().value().add(v).ok());
    };
    split("V1", "5000", "3000", "Wave", "2000", QString());
    // The list adds up to the sale, 60000 + 39500 = 99500. The 500 under "Réduction" is a
    // discount, not money received, and must reach no drawer.
    split("V2", "99500", "60000", "Réduction", "500",
          QStringLiteral(R"([{"mode":"cash","montant":"60000"},{"mode":"Wave","montant":"39500"}])"));
    sale("V3", "1", "4000", "cash", "s", "tok-shop", "C1");
    open();
    click(find<QPushButton>("closeCaisseButton"));
    WAIT_FOR(find<QLineEdit>("caisseCashField"), 2000);
    // Cash is the fund 10000, plus 3000 of V1, 60000 of V2 and 4000 of V3: 77000. Wave is 2000 +
    // 39500 = 41500. Putting whole sales in their first mode would give 118500 in cash and nothing
    // in Wave.
    EXPECT_EQ(find<QLineEdit>("caisseCashField")->text(), "77000");
    EXPECT_EQ(find<QLineEdit>("caisseWaveField")->text(), "41500");
    grabToPng(host.get(), QStringLiteral("dashboard_closing_split_sales"));
}

TEST_F(DashboardScreen, anOnlineClosingReachesTheServiceWithItsFieldsAndIsNotQueued)
{
    online();
    openRegister("C7", "tok-shop");
    // Read now: once the closing is confirmed the dashboard may be gone.
    const qint64 dashboardSyncId = open()->syncId();
    click(find<QPushButton>("closeCaisseButton"));
    WAIT_FOR(find<QLineEdit>("caisseCashField"), 2000);
    // No card sale was made, so 1200 typed here is a gap and brings up the question. The field
    // named Tpe is sent and stored as carte.
    type("caisseTpeField", "1200");
    click(find<QPushButton>("closeCaisseConfirm"));
    WAIT_FOR(find<QPushButton>("closeCaisseGapConfirm"), 3000);
    click(find<QPushButton>("closeCaisseGapConfirm"));
    WAIT_EQ(requestsFor("createCaisse").size(), size_t(1), 5000);
    const Json fields = requestsFor("createCaisse")[0]["fields"];
    EXPECT_EQ(fields["cid"], "C7");
    EXPECT_EQ(fields["etat"], "0");
    EXPECT_EQ(fields["carte"], "1200");
    EXPECT_EQ(fields["auteur"], "tok-shop");
    EXPECT_EQ(fields["device"], "dev-1");
    // The request carries the row's fields and, beside them, a data list describing the change, in
    // which the table is named.
    const Json change = fields["data"][0];
    EXPECT_EQ(change["table"], "caisse");
    EXPECT_NE(change["upid"], std::to_string(dashboardSyncId)); // a change id of its own
    WAIT_FOR(qobject_cast<Home *>(navigator->currentPage()), 5000);
    // Once the service has taken the closing, a queued copy would send it a second time at the
    // next sync.
    EXPECT_TRUE(updates("caisse").isEmpty());
}

TEST_F(DashboardScreen, aClosingTheServiceDidNotTakeIsQueuedAndNeverReportedAsDone)
{
    // Three answers that arrive properly but do not confirm the closing: a refusal, a bare zero
    // and an object without the change's identifier. An HTTP answer alone is not proof that the
    // row was taken.
    struct Case {
        const char *name;
        Json shape;
    } cases[] = {
        {"success false", {{"body", {{"success", false}, {"message", "refusé"}}}}},
        {"bare zero", {{"body", 0}}},
        {"object without upid", {{"body", {{"message", "ok"}}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass starts from empty boxes and a reset service; the counts of exactly one request
        // and one queued change below would otherwise include those of the case before.
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        ASSERT_TRUE(Boxes::getCaisses().value().clear().ok());
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(service->seed(Json{{"createCaisse", c.shape}}));
        online();
        openRegister("C9", "tok-shop");
        open();
        click(find<QPushButton>("closeCaisseButton"));
        WAIT_FOR(find<QPushButton>("closeCaisseConfirm"), 2000);
        // The prefilled amounts are left as they are, so there is no gap and the closing goes
        // straight on without the second question.
        click(find<QPushButton>("closeCaisseConfirm"));
        WAIT_FOR(qobject_cast<Home *>(navigator->currentPage()), 6000);
        EXPECT_EQ(requestsFor("createCaisse").size(), 1u);
        EXPECT_EQ(updates("caisse").size(), 1);
        // The message must promise a later sending and not claim success, since the seller has no
        // other sign that the service refused.
        EXPECT_FALSE(snack().contains("succès")) << snack().toStdString();
        EXPECT_TRUE(snack().contains("prochaine synchronisation")) << snack().toStdString();
        // Destroys the window before the next case, so that lookups by name cannot find the
        // widgets of the previous one.
        host.reset();
    }
}

TEST_F(DashboardScreen, aClosingThatCouldNotBeQueuedNeverSaysItWillBeSent)
{
    openRegister("C10", "tok-shop");
    open();
    click(find<QPushButton>("closeCaisseButton"));
    WAIT_FOR(find<QPushButton>("closeCaisseConfirm"), 2000);
    // The queue is closed once the dialog is already open, so the failure strikes exactly when the
    // closing is to be queued. With the service out of reach too, neither way of sending is left.
    ASSERT_TRUE(RecordStore::instance().closeBox(QStringLiteral("updates")).ok());
    offline();
    click(find<QPushButton>("closeCaisseConfirm"));
    WAIT_FOR(qobject_cast<Home *>(navigator->currentPage()), 6000);
    // The seller still comes back to the home, but the message says the closing could not be kept;
    // both other wordings would promise a sending that nothing will do.
    EXPECT_TRUE(snack().contains("n'a pas pu être gardée")) << snack().toStdString();
    EXPECT_FALSE(snack().contains("sera envoyée")) << snack().toStdString();
    EXPECT_FALSE(snack().contains("succès")) << snack().toStdString();
}

TEST_F(DashboardScreen, aClosingThatTimesOutIsQueuedAndFreesTheDialog)
{
    online();
    // The service takes the request and does not answer. The 800 ms limit set in SetUp ends the
    // wait, after which the closing is queued like a refused one and the dialog lets go.
    ASSERT_TRUE(service->seed(Json{{"createCaisse", {{"hang", true}}}}));
    openRegister("C8", "tok-shop");
    open();
    click(find<QPushButton>("closeCaisseButton"));
    WAIT_FOR(find<QPushButton>("closeCaisseConfirm"), 2000);
    click(find<QPushButton>("closeCaisseConfirm"));
    WAIT_FOR(qobject_cast<Home *>(navigator->currentPage()), 6000);
    EXPECT_EQ(updates("caisse").size(), 1);
}

TEST_F(DashboardScreen, thePeriodicRunReachesTheUpdatesEndpointAndLoadsThePayments)
{
    online();
    // Two payments of today whose client differs: "c" counts as money in and "s" as money out,
    // which the total at the end of the test relies on.
    ASSERT_TRUE(service->seed(Json::parse(R"({"paiements": {"body": {"data": [
        {"vid": "P1", "date": ")" + today("08:00").toStdString() + R"(", "montant": "5000", "client": "c"},
        {"vid": "P2", "date": ")" + today("08:30").toStdString() + R"(", "montant": "3000", "client": "s"}]}}})")));
    prefs().setBool(QStringLiteral("qrcode_marchand_enabled_12"), true);
    // A change waiting in the queue gives the periodic run something to send to the updates
    // endpoint.
    auto update = std::make_shared<AllUpdate>();
    update->upid = "up-1";
    update->table = "produit";
    update->keyp = "p-1";
    update->setDataJson(Json::array({{{"pid", "p-1"}}}));
    update->auteur = "tok-shop";
    update->action = "create";
    ASSERT_TRUE(Boxes::getUpdates().value().add(update).ok());
    // Set before open(), so the dashboard's periodic run starts with these short intervals;
    // TearDown puts the defaults back.
    AutoSync::setIntervalsForTesting({150, 50});
    auto *d = open();
    WAIT_FOR(!requestsFor("updates").empty(), 8000);
    WAIT_EQ(d->paiements().size(), qsizetype(2), 5000);
    d->rebuildNow();
    // 5000 in less 3000 out leaves 2.000f; a plain sum would show 8.000f.
    EXPECT_EQ(find<QLabel>("paiementsTotal")->text(), "2.000f");
}

TEST_F(DashboardScreen, anUnreadablePaymentsAnswerKeepsTheList)
{
    online();
    // The answer has a server notice printed ahead of its JSON. It is still read, and gives the
    // one payment that the bad answers below must leave in place.
    ASSERT_TRUE(service->seed(Json::parse(R"({"paiements": {"raw": "Notice: ligne 3<br>{\"paiements\": [{\"vid\": \"P1\", \"montant\": \"100\"}]}"}})")));
    auto *d = open();
    bool loaded = false;
    d->loadPaiements([&] { loaded = true; });
    WAIT_FOR(loaded, 3000);
    ASSERT_EQ(d->paiements().size(), 1);
    // An error status, an empty body, an HTML page, JSON cut short and no answer whatever. For all
    // five the callback must still run, or a caller waiting for the end of the loading would wait
    // for good.
    for (const char *shape : {R"({"status": 500})", R"({"raw": ""})", R"({"raw": "<html>erreur</html>"})",
                              R"({"raw": "{\"paiements\": [ {\"vid\": "})", R"({"hang": true})"}) {
        SCOPED_TRACE(shape);
        ASSERT_TRUE(service->seed(Json{{"paiements", Json::parse(shape)}}));
        // Put back to false before the new loading; left true from the pass before, the wait would
        // end at once and the list be checked too early.
        loaded = false;
        d->loadPaiements([&] { loaded = true; });
        WAIT_FOR(loaded, 3000);
        EXPECT_EQ(d->paiements().size(), 1);
    }
    // The text "tok-shop", the author's mark on the shop's records, must stay out of the log, even
    // when an unreadable answer is reported there.
    for (const QString &line : logLines)
        EXPECT_FALSE(line.contains("tok-shop")) << line.toStdString();
}

// A logo kept on the service (its file name, a path or an address) comes
// through the shared image cache; a picture that does not come gives the
// shop icon.
TEST_F(DashboardScreen, aLogoNamedOnTheServiceIsFetchedThroughTheImageCache)
{
    online();
    prefs().setString(QStringLiteral("logo"), QStringLiteral("logo-awa.png"));
    open();
    auto *logo = find<QPushButton>("dashboardShopLogo");
    // The picture comes in after the screen is built, so the property is polled until it turns to
    // "image".
    QTRY_COMPARE_WITH_TIMEOUT(logo->property("logoShown").toString(), QStringLiteral("image"), 5000);
    EXPECT_FALSE(logo->icon().isNull());
    const Json requests = requestsFor("image");
    ASSERT_EQ(requests.size(), 1u);
    // A bare file name is completed with the service's folder for shop logos before it is asked
    // for.
    EXPECT_EQ(requests[0].value("path", std::string()), "/public/uploads/shops/logo-awa.png");
    EXPECT_EQ(requests[0].value("accept", std::string()), "image/*");
    grabToPng(host.get(), QStringLiteral("dashboard_logo_from_service"));
    // Read again from the cache: no second download.
    auto *again = open()->findChild<QPushButton *>(QStringLiteral("dashboardShopLogo"));
    // The button is looked up inside the new dashboard and not in the window, where the first
    // dashboard's button has the same name.
    QTRY_COMPARE_WITH_TIMEOUT(again->property("logoShown").toString(), QStringLiteral("image"), 5000);
    EXPECT_EQ(requestsFor("image").size(), 1u);

    ASSERT_TRUE(service->seed(Json::parse(R"({"images":{"/public/uploads/shops/absent.png":404}})")));
    prefs().setString(QStringLiteral("logo"), QStringLiteral("absent.png"));
    auto *missing = open()->findChild<QPushButton *>(QStringLiteral("dashboardShopLogo"));
    QTRY_COMPARE_WITH_TIMEOUT(missing->property("logoShown").toString(), QStringLiteral("icon"), 5000);
    // Two requests in total: one for the first logo, whose second showing came from the cache, and
    // one for the absent file answered with 404.
    EXPECT_EQ(requestsFor("image").size(), 2u);
}

TEST_F(DashboardScreen, aRowOpensTheReceiptAndAJunkLogoShowsTheShopIcon)
{
    // This text gives no picture, so the shop icon has to be there straight after open(), with no
    // wait.
    prefs().setString(QStringLiteral("logo"), QStringLiteral("QUJDREVGR0hJSktMTU5PUFFSU1RVVldY"));
    sale("V1", "1", "4000", "Comptant");
    auto *d = open();
    EXPECT_EQ(find<QPushButton>("dashboardShopLogo")->property("logoShown"), "icon");
    EXPECT_EQ(d->displayName(), "CHEZ AWA");
    WAIT_FOR(find<QPushButton>("transactionRow"), 3000);
    // "Comptant" is shown as the sale wrote it, whereas "cash" shows as "Cash".
    EXPECT_EQ(find<QLabel>("transactionPill")->property("pill"), "Comptant");
    click(find<QPushButton>("transactionRow"));
    WAIT_FOR(qobject_cast<Achat *>(navigator->currentPage()), 3000);
}

TEST_F(DashboardScreen, aTapAnywhereOnARowOpensTheReceipt)
{
    sale("V1", "1", "4000", "Comptant");
    auto *d = open();
    WAIT_FOR(find<QPushButton>("transactionRow"), 3000);
    const char *parts[] = {"transactionBadge", "transactionParty", "transactionPill", "transactionIds", "transactionAmount"};
    for (const char *part : parts) {
        SCOPED_TRACE(part);
        WAIT_FOR(find<QLabel>(QString::fromLatin1(part)), 3000);
        // Looked up again on each turn: coming back from the receipt may have made the row anew,
        // and a label kept from the turn before could be gone.
        QLabel *label = find<QLabel>(QString::fromLatin1(part));
        // Through the window, as a real press: it goes to what lies under the pointer.
        QTest::mouseClick(host->windowHandle(), Qt::LeftButton, {}, label->mapTo(host.get(), label->rect().center()));
        WAIT_FOR(qobject_cast<Achat *>(navigator->currentPage()), 3000);
        navigator->pop();
        // The next press waits for the slide back to end; until then the row is not yet at the
        // place the click is aimed at.
        WAIT_FOR(navigator->currentPage() == d && !navigator->isTransitioning(), 3000);
        settle();
    }
    // Beside the texts, just left of the amount.
    auto *row = find<QPushButton>("transactionRow");
    QLabel *amount = find<QLabel>("transactionAmount");
    // A point 6 pixels left of the amount at half the row's height, on no text. It mixes the
    // label's geometry with the row's coordinates, which agree as long as the label is a direct
    // child of the row.
    const QPoint blank(amount->geometry().left() - 6, row->height() / 2);
    QTest::mouseClick(host->windowHandle(), Qt::LeftButton, {}, row->mapTo(host.get(), blank));
    WAIT_FOR(qobject_cast<Achat *>(navigator->currentPage()), 3000);
}

// Under the amount, how the sale was paid; a cancelled sale's row is faded.
TEST_F(DashboardScreen, rowsShowHowTheSaleWasPaidAndCancelledRowsAreFaded)
{
    sale("P1", "1", "10000", "cash");
    sale("P2", "1", "5000", "cash");
    sale("P3", "1", "4000", "wave");
    auto all = Boxes::getVentes().value().values();
    for (const auto &v : all) {
        // P1 is split in the older way: 4000 of its 10000 by Wave through cpar and mtc, which
        // leaves 6000 for its first mode, cash.
        if (v->vid == QLatin1String("P1")) {
            v->cpar = QStringLiteral("wave");
            v->mtc = QStringLiteral("4000");
        } else if (v->vid == QLatin1String("P2")) {
            // The list holds one amount as a number and the other as text; both forms have to be
            // read.
            v->modes_paiement = QStringLiteral(R"([{"mode": "Orange Money", "montant": 2000}, {"mode": "Carte", "montant": "3000"}])");
        } else {
            // A filled motif is what marks the sale as cancelled; its amount and mode stay as they
            // were.
            v->motif = QStringLiteral("Vente annulée");
        }
        ASSERT_TRUE(v->save().ok());
    }
    open();
    WAIT_EQ(findAll("transactionRow").size(), qsizetype(3), 3000);
    QHash<QString, QWidget *> rows;
    // Rows are kept by their vid, so the checks do not depend on the order in which they are
    // shown.
    for (QWidget *row : findAll("transactionRow"))
        rows.insert(row->property("vid").toString(), row);
    ASSERT_EQ(rows.size(), 3);
    const auto details = [&](const QString &vid) {
        auto *amount = rows.value(vid)->findChild<QLabel *>(QStringLiteral("transactionAmount"));
        return amount ? amount->property("paymentDetails").toStringList() : QStringList({"<absent>"});
    };
    // Each mode by the payment-mode table's name, however the sale wrote it.
    EXPECT_EQ(details("P1"), QStringList({"Cash : 6.000f", "Wave : 4.000f"}));
    EXPECT_EQ(details("P2"), QStringList({"Orange Money : 2.000f", "Carte : 3.000f"}));
    EXPECT_TRUE(rows.value("P2")->findChild<QLabel *>(QStringLiteral("transactionAmount"))->text().contains("Carte : 3.000f"));
    for (const QString &vid : {QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3")}) {
        // Only the cancelled row carries an opacity effect. The others must have none at all, not
        // one set to full opacity.
        auto *faded = qobject_cast<QGraphicsOpacityEffect *>(rows.value(vid)->graphicsEffect());
        if (vid == QLatin1String("P3")) {
            ASSERT_NE(faded, nullptr);
            EXPECT_DOUBLE_EQ(faded->opacity(), 0.6);
        } else {
            EXPECT_EQ(faded, nullptr) << vid.toStdString();
        }
    }
    grabToPng(host.get(), QStringLiteral("dashboard_payment_details"));
}

// The dashboard of a manager and of a seller at an open register, then the
// closing dialog, opened afresh in each mode: every text reads on what lies
// behind it.
TEST_F(DashboardScreen, theDashboardAndTheClosingDialogReadInBothModes)
{
    openRegister("C1", "tok-shop", "5000");
    sale("V1", "1", "3000", "cash", "s", "tok-shop", "C1");
    sale("V2", "3", "1200", "cash", "s", "tok-shop", "C1");
    sale("V3", "2", "6000", "wave", "c-1", "tok-shop", "C1");
    // Destroys the screen between two modes. The navigator goes with the window, so its pointer is
    // cleared rather than left pointing at a destroyed object.
    const auto close = [this] {
        host.reset();
        navigator = nullptr;
    };
    struct Screen {
        const char *name;
        const char *role;
        bool closing;
    };
    const Screen screens[] = {
        {"dashboard_manager_look", "4", false},
        {"dashboard_seller_look", "3", false},
        {"dashboard_closing_dialog_look", "3", true},
    };
    for (const Screen &screen : screens) {
        SCOPED_TRACE(screen.name);
        prefs().setString(QStringLiteral("role"), QString::fromLatin1(screen.role));
        // The register setting is on for the seller alone; the manager's screen is looked at
        // without it.
        prefs().setBool(QStringLiteral("caisse_enabled_12"), QByteArray(screen.role) == "3");
        checkBothModes(QString::fromLatin1(screen.name), [&] {
            open();
            // A non-fatal check is used because this lambda returns a LookShot: a fatal assertion
            // returns without a value and would not compile here.
            EXPECT_TRUE(QTest::qWaitFor([this] { return host->findChildren<QPushButton *>("transactionRow").size() == 3; }, 4000));
            if (screen.closing) {
                click(find<QPushButton>("closeCaisseButton"));
                EXPECT_TRUE(QTest::qWaitFor([this] { return find<QLineEdit>("caisseCashField") != nullptr; }, 2000));
                settle();
                // The dialog is read on its own surface, over the dimmed screen.
                ModalLayer *layer = navigator->topLayer();
                // The content's parent is the surface the dialog is painted on. Without a layer a
                // null widget is handed over instead of following a null pointer.
                return LookShot{layer && layer->content() ? layer->content()->parentWidget() : nullptr, host.get()};
            }
            return LookShot{host.get(), host.get()};
        }, close);
    }
    clearLook();
}

namespace {

// Contrast ratio of two colours by the WCAG formula, the same whichever comes first. It runs from
// 1 for equal colours to 21 for black on white: (1 + 0.05) / (0 + 0.05).
double dashContrast(const QColor &a, const QColor &b)
{
    const auto lum = [](const QColor &c) {
        // Turns a screen value from 0 to 1 into linear light before the weighting; near black the
        // curve is a straight line, hence the two branches.
        const auto f = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * f(c.redF()) + 0.7152 * f(c.greenF()) + 0.0722 * f(c.blueF());
    };
    const double x = lum(a), y = lum(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

} // namespace

// The payment chips of the rows ("Cash", "Wave") take their colours from
// the look of the mode they are painted in: in the dark, after a switch
// from the light, their text reads on their own ground.
TEST_F(DashboardScreen, thePaymentChipsReadInTheDarkAfterASwitch)
{
    sale("V1", "1", "3000", "cash");
    sale("V2", "1", "2000", "wave");
    // The chips are first made in the light look, then the mode changes under them. Opening
    // directly in the dark would not show a colour kept from before.
    applyThemeForTest(ThemeMode::Light);
    open();
    WAIT_EQ(findAll("transactionRow").size(), qsizetype(2), 3000);
    applyThemeForTest(ThemeMode::Dark);
    QApplication::processEvents();
    settle();
    QStringList seen;
    for (QLabel *chip : host->findChildren<QLabel *>(QStringLiteral("transactionPill"))) {
        if (!chip->isVisible())
            continue;
        const QString pill = chip->property("pill").toString();
        seen << pill;
        SCOPED_TRACE(pill.toStdString());
        const QImage shown = chip->grab().toImage();
        // Two pixels in from the left edge, at half height, lies in the chip's padding: the colour
        // found there is the ground and not a letter.
        const QColor ground = shown.pixelColor(2, shown.height() / 2);
        EXPECT_EQ(ground.rgb(), AppTheme::color(ColorRole::IncomeSurface, ThemeMode::Dark).rgb());
        // The strongest contrast found on the chip stands for the text, as the softened edges of
        // letters lie between the two colours. 4.5 is the WCAG AA minimum for normal text.
        double best = 1;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                best = std::max(best, dashContrast(shown.pixelColor(x, y), ground));
        EXPECT_GE(best, 4.5);
        // The chip holds its word alone: the time beside it is another label.
        EXPECT_EQ(chip->text(), pill);
    }
    seen.sort();
    // This also proves that both chips were looked at; had they been skipped as hidden, the loop
    // would have passed without checking anything.
    EXPECT_EQ(seen, QStringList({"Cash", "Wave"}));
    grabToPng(host.get(), QStringLiteral("dashboard_payment_chips_dark"));
    clearLook();
}

namespace {

// The transactions list after a stored change: which rows it shows, top
// first ("vid party pill amount"), and which of them were made anew since
// the rows then shown were marked.
class DashboardRowsTest : public DashboardScreen
{
protected:
    using Step = ShownRows::Step;
    static inline const QStringList rowNames{QStringLiteral("transactionRow")};

    // Gives the box's own record, so a step can change a field and call save() or remove() on it;
    // null when no sale has this vid.
    static std::shared_ptr<AllVente> stored(const QString &vid)
    {
        for (const auto &v : Boxes::getVentes().value().values())
            if (v->vid == vid)
                return v;
        return nullptr;
    }
    QStringList shownRows() const
    {
        QStringList out;
        for (QWidget *row : ShownRows::topFirst(host.get(), rowNames)) {
            // The amount label is rich text with the payment details on further lines. The part
            // before the first line break is kept and its tags are removed, giving for instance
            // "S2 Particulier Wave 2.500f".
            const QString amount = row->findChild<QLabel *>(QStringLiteral("transactionAmount"))->text().section(QStringLiteral("<br>"), 0, 0);
            out << QStringLiteral("%1 %2 %3 %4")
                       .arg(row->property("vid").toString(), row->findChild<QLabel *>(QStringLiteral("transactionParty"))->text(),
                            row->findChild<QLabel *>(QStringLiteral("transactionPill"))->property("pill").toString(),
                            QString(amount).remove(QRegularExpression(QStringLiteral("<[^>]*>"))));
        }
        return out;
    }
    void markRows() const { ShownRows::mark(host.get(), rowNames); }
    // Names by vid the rows now shown that were not there when markRows() was last called; a row
    // that kept its widget is left out.
    QStringList rowsMadeSinceMark() const
    {
        return ShownRows::madeSinceMark(host.get(), rowNames, [](QWidget *row) { return row->property("vid").toString(); });
    }
    // Every refresh the change starts has run: the sales' wait is over and
    // the rows shown hold for a moment.
    void settleAfterChange(Dashboard *d, const QStringList &expected)
    {
        // The rows are waited for first: their change shows that the refresh has begun, whereas a
        // pending flag read right after the write could still be false. This works because each
        // step's expected rows differ from those before it.
        WAIT_EQ(shownRows(), expected, 5000);
        WAIT_FOR(!d->salesWaitPending(), 5000);
        settle();
    }
    // A shop of three sales, then an insert, an edit, a cancellation and a removal.
    void runSteps(const std::function<void(const Step &)> &check)
    {
        // The three sales are an hour apart, so their order is settled: the latest comes first,
        // S3, then S2, then S1.
        sale("S1", "1", "1000", "cash", "s", "tok-shop", {}, today("10:00"));
        sale("S2", "1", "2000", "wave", "s", "tok-shop", {}, today("11:00"));
        sale("S3", "1", "3000", "cash", "s", "tok-shop", {}, today("12:00"));
        auto *d = open();
        settleAfterChange(d, {"S3 Particulier Cash 3.000f", "S2 Particulier Wave 2.000f", "S1 Particulier Cash 1.000f"});
        // The steps build on one another and cannot be reordered: S2 keeps its 2500 and S3 its
        // cancelled state in the lists that follow. The last list of each step names the rows to
        // be made anew, and it is empty for the removal, which takes a row away and touches no
        // other.
        const Step steps[] = {
            {"a new sale", [] { sale("S4", "1", "4000", "cash", "s", "tok-shop", {}, today("13:00")); },
             {"S4 Particulier Cash 4.000f", "S3 Particulier Cash 3.000f", "S2 Particulier Wave 2.000f", "S1 Particulier Cash 1.000f"},
             {"S4"}},
            {"an edited amount", [] { auto v = stored("S2"); v->montant = QStringLiteral("2500"); ASSERT_TRUE(v->save().ok()); },
             {"S4 Particulier Cash 4.000f", "S3 Particulier Cash 3.000f", "S2 Particulier Wave 2.500f", "S1 Particulier Cash 1.000f"},
             {"S2"}},
            {"a cancelled sale", [] { auto v = stored("S3"); v->motif = QStringLiteral("Vente annulée"); ASSERT_TRUE(v->save().ok()); },
             {"S4 Particulier Cash 4.000f", "S3 Particulier Annulée 3.000f", "S2 Particulier Wave 2.500f", "S1 Particulier Cash 1.000f"},
             {"S3"}},
            {"a removed sale", [] { ASSERT_TRUE(stored("S1")->remove().ok()); },
             {"S4 Particulier Cash 4.000f", "S3 Particulier Annulée 3.000f", "S2 Particulier Wave 2.500f"},
             {}},
        };
        for (const Step &step : steps) {
            SCOPED_TRACE(step.what);
            // Marked just before the change, after the previous step has settled, so rows made by
            // an earlier step are not put down to this one.
            markRows();
            step.change();
            settleAfterChange(d, step.shown);
            check(step);
        }
    }
};

} // namespace

// Each stored change shows in its own row, in the order of the sales, the
// rows around it as they were.
TEST_F(DashboardRowsTest, theRowsShownStayTrueAfterAnInsertAnEditACancellationAndARemoval)
{
    // The wait in runSteps has already seen these rows once. Reading them again after the last
    // refresh catches a list that was right for a moment and then changed.
    runSteps([this](const Step &step) { EXPECT_EQ(shownRows(), step.shown); });
}

// A change makes again the row it touches and no other: the rows of the
// sales it leaves alone keep their widgets.
TEST_F(DashboardRowsTest, aStoredChangeMakesOnlyTheRowItTouches)
{
    runSteps([this](const Step &step) { EXPECT_EQ(rowsMadeSinceMark(), step.made); });
}

// Rows made while the screen was still outside its window (its first
// rebuild) are made again once it takes the window's style: a kept row
// would lose the room around the word of its chip.
TEST_F(DashboardRowsTest, rowsMadeBeforeTheScreenTakesItsWindowKeepTheRoomOfTheirChips)
{
    sale("S1", "1", "1000", "cash", "s", "tok-shop", {}, today("10:00"));
    sale("S2", "2", "2000", "cash", "c-1", "tok-shop", {}, today("11:00"));
    applyThemeForTest(ThemeMode::Light);
    // Makes the window and its navigator with no dashboard in them, since open() would build the
    // screen and push it in one go.
    window();
    auto *d = new Dashboard({});
    d->rebuildNow();
    // The rows are searched under the dashboard itself, which has no parent yet and cannot be
    // found from the window.
    WAIT_FOR(d->findChildren<QPushButton *>(QStringLiteral("transactionRow")).size() > 0, 4000);
    navigator->push(d);
    settle();
    // Counted again from the window once the screen is in it, so the chips read below are those of
    // the rows finally shown.
    WAIT_EQ(findAll("transactionRow").size(), qsizetype(2), 4000);
    for (QLabel *chip : host->findChildren<QLabel *>(QStringLiteral("transactionPill"))) {
        if (!chip->isVisible())
            continue;
        SCOPED_TRACE(chip->text().toStdString());
        // Five pixels at the sides and one above and below, the room that the window's style gives
        // to a chip; rows kept from before the push would not have it.
        EXPECT_EQ(chip->contentsMargins(), QMargins(5, 1, 5, 1));
    }
    clearLook();
}
