/*
 * Tests the payments page with its cash-out dialog and its QR tab, against a local service whose
 * answers are seeded for each test. The payments tests load or hand in a list and check titles,
 * totals and messages; the CashoutFlow tests fill in the dialog and inspect the request that
 * arrives; the last ones decode the QR code from widgets and from the rendered PDF. Timeouts,
 * capture delays, the clock and the file opener are process-wide settings, so SetUp() changes them
 * and TearDown() has to put them back.
 */
#include "core/dates/clock.h"
#include "models/business_id.h"
#include "shop_fixture.h"
#include "ui/app_theme.h"

#include "platform/barcode/barcode_image.h"
#include "platform/share/file_opener.h"
#include "services/paiements_exchange.h"
#include "shop/pages/caisse/cashout.h"
#include "shop/pages/caisse/cashout_dialog.h"
#include "shop/pages/caisse/payment_qr.h"
#include "shop/pages/caisse/paiement_entry.h"
#include "shop/pages/caisse/paiements_page.h"
#include "ui/snack_bar.h"
#include "support/grab.h"
#include "support/run_tool.h"
#include "support/test_env.h"

#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabBar>

namespace {

// The text must be valid JSON, as the parse result is dereferenced directly.
Json entry(const char *text)
{
    return *JsonText::parse(text);
}

// Shortens the waits, replaces the file opener by a recorder and stores one known client, cli-1,
// whose name the page can show.
class Paiements : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        // A failed ASSERT in the base SetUp() only returns from that function, so this one has to
        // stop by itself.
        if (HasFatalFailure())
            return;
        // The "hang" answers run into these limits; the cash-out one is visible in the expected
        // message as "0.6 s".
        PaiementsExchange::setTimeoutMsForTesting(600);
        Cashout::setTimeoutMsForTesting(600);
        PaiementsPage::setCaptureDelaysForTesting(20, 20);
        // Notes the path instead of starting a viewer and reports success, so the PDF tests can
        // find the file that was written.
        FileOpener::setOpener([this](const QString &path) {
            opened << path;
            return true;
        });
        auto user = std::make_shared<AllUser>();
        user->uid = "cli-1";
        user->nom = "Awa Diop";
        user->telephone = "770001122";
        user->role = "1";
        user->actif = "1";
        user->avatar = user->email = user->auteur = QString();
        ASSERT_TRUE(Boxes::getUsers().value().add(user).ok());
    }
    void TearDown() override
    {
        PaiementsExchange::setTimeoutMsForTesting(0);
        Cashout::setTimeoutMsForTesting(0);
        PaiementsPage::setCaptureDelaysForTesting(500, 800);
        Clock::setForTesting({});
        // The opener captures this fixture, so it must not outlive it.
        FileOpener::setOpener({});
        ShopFixture::TearDown();
    }
    // Two payments and one cash-out. They cover an amount with decimals, a mode given as a word,
    // and entries with an empty client.
    static void seedList()
    {
        ASSERT_TRUE(service->seed(Json::parse(R"({
          "paiementsList": [
            {"vid": "P1", "date": "2025-03-01 10:00:00", "montant": "5000", "mode": "4", "client": "cli-1", "auteur": "tok-shop"},
            {"vid": "P2", "date": "2025-03-02 11:30:00", "montant": "1500.0", "mode": "Visa", "client": "", "notes": "Commande en ligne"}
          ],
          "cashoutsList": [
            {"vid": "C1", "date": "2025-03-03 09:00:00", "montant": "9000", "mode": "3", "client": "", "telephone": "771234567"}
          ]
        })")));
    }
    // Hidden tabs are searched too, so the tab need not be the current one. A missing tab gives an
    // empty list, and the comparison in the test fails instead of the program.
    QStringList titles(const QString &tab) const
    {
        QStringList out;
        QWidget *holder = host->findChild<QWidget *>(tab);
        if (!holder)
            return out;
        for (QLabel *l : holder->findChildren<QLabel *>("paiementTitle"))
            out << l->text();
        return out;
    }
    // An empty text stands for a missing label as well.
    QString label(const QString &name) const
    {
        auto *l = host->findChild<QLabel *>(name);
        return l ? l->text() : QString();
    }
    // Paths passed to the file opener, in order.
    QStringList opened;
};

TEST_F(Paiements, showsTheServicePaymentsAndCashoutsWithTheirTotals)
{
    online();
    seedList();
    auto *page = push(new PaiementsPage({}));
    // Nothing is fetched on opening.
    EXPECT_TRUE(requestsFor("paiements").empty());
    EXPECT_TRUE(find("emptyPaiements"));
    click(find<QPushButton>("refreshButton"));
    // The size is part of the condition, so the wait ends only once both payments and the cash-out
    // are in the list.
    WAIT_FOR(!page->isLoading() && page->paiements().size() == 3, 5000);

    const Json requests = requestsFor("paiements");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["version"], "v2");
    EXPECT_EQ(requests[0]["query"]["token"], "tok-shop");
    EXPECT_EQ(requests[0]["query"]["shopid"], "12");
    EXPECT_FALSE(logged("tok-shop"));

    // The cash-out listed with an empty client was marked "s".
    EXPECT_EQ(titles("paiementsTab"), QStringList({"Particulier", "Awa Diop"}));
    // A cash-out without a client is titled by its phone number.
    EXPECT_EQ(titles("cashoutsTab"), QStringList({"771234567"}));
    // 5000 + 1500.0 = 6500, shown with a dot for the thousands. The balance below is 6500 - 9000 =
    // -2500.
    EXPECT_EQ(label("totalRecuAmount"), "6.500f");
    EXPECT_EQ(label("totalCashoutAmount"), "9.000f");
    // A negative balance shows its amount, in red.
    EXPECT_EQ(label("soldeAmount"), "-2.500f");
    {
        // Left of its text, the pill starts in the red of a negative balance.
        const QImage pill = host->findChild<QLabel *>("soldeAmount")->grab().toImage();
        // Samples 4 pixels from the left edge at half height. The differences of the three
        // channels may add up to 24, for example 8 each, which leaves room for a gradient and
        // smoothing.
        const QColor start = pill.pixelColor(4, pill.height() / 2);
        const QColor red = AppTheme::hue(Hue::Red);
        EXPECT_LE(std::abs(start.red() - red.red()) + std::abs(start.green() - red.green()) + std::abs(start.blue() - red.blue()), 24)
            << start.name().toStdString();
    }
    grabToPng(page, "paiements_page");
    page->setCurrentTab(1);
    settle();
    grabToPng(page, "paiements_cashouts");
}

TEST_F(Paiements, opensWithTheDashboardListAndRefreshesOnF5)
{
    online();
    seedList();
    // Handed in with the oldest first, so that finding "new" at the front shows that the page
    // sorts.
    const QList<Json> handed = {
        entry(R"({"vid":"old","date":"2025-01-01","montant":"12.5","mode":"om","client":"x","auteur":"tok-shop"})"),
        entry(R"({"vid":"new","date":"2025-02-01","montant":"700","mode":"Espèces"})"),
    };
    auto *page = push(new PaiementsPage(handed));
    EXPECT_EQ(page->paiements().size(), 2);
    EXPECT_EQ(PaiementEntry::text(page->paiements().first(), "vid"), "new");
    // "12.5" counts 13.
    EXPECT_EQ(label("totalRecuAmount"), "713f");
    EXPECT_TRUE(requestsFor("paiements").empty());
    // The author named by the user's token is "Moi".
    bool moi = false;
    for (QLabel *l : host->findChildren<QLabel *>("paiementDetail"))
        moi = moi || l->text().contains("☺ Moi");
    EXPECT_TRUE(moi);

    // Qt matches a shortcut only in the active window, and a plain key event goes by focus. With
    // both set, F5 arrives either way.
    QApplication::setActiveWindow(host.get());
    page->setFocus();
    QTest::keyClick(page, Qt::Key_F5);
    WAIT_FOR(requestsFor("paiements").size() == 1 && !page->isLoading(), 5000);
    // The three entries of the service replace the two handed in; they are not added to them.
    EXPECT_EQ(page->paiements().size(), 3);
}

TEST_F(Paiements, everyAnswerLeavesTheScreenUsableAndTheListAsItWas)
{
    struct Case {
        const char *shape;
        const char *message;
    };
    // Answers that bring no usable list. An empty body and an HTML page end without a message,
    // cut-off JSON is reported as a loading error, and silence until the timeout appears as 408.
    const Case cases[] = {
        {R"({"status": 500, "body": {"error": "panne"}})", "Erreur serveur: 500"},
        {R"({"raw": ""})", ""},
        {R"({"raw": "<html><body>Maintenance</body></html>"})", ""},
        {R"({"raw": "{\"paiements\": [ {\"vid\": "})", "Erreur lors du chargement des paiements"},
        {R"({"hang": true})", "Erreur serveur: 408"},
    };
    online();
    const QList<Json> handed = {entry(R"({"vid":"keep","date":"2025-01-01","montant":"100"})")};
    auto *page = push(new PaiementsPage(handed));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shape);
        // The bar of the round before has to go, or a case expecting no message would still read
        // the old text.
        if (SnackBar *bar = SnackBar::current(host.get()))
            bar->dismiss();
        ASSERT_TRUE(service->seed(Json{{"paiements", Json::parse(c.shape)}}));
        // The button must be off and the indicator shown as soon as the click returns, before the
        // answer is handled.
        QTest::mouseClick(find<QPushButton>("refreshButton"), Qt::LeftButton);
        EXPECT_FALSE(find<QPushButton>("refreshButton")->isEnabled());
        EXPECT_TRUE(host->findChild<QWidget *>("loadingIndicator"));
        WAIT_FOR(!page->isLoading(), 5000);
        settle();
        EXPECT_EQ(snack(), QString::fromUtf8(c.message));
        // No failure may empty or replace the list that was already there.
        ASSERT_EQ(page->paiements().size(), 1);
        EXPECT_EQ(PaiementEntry::text(page->paiements().first(), "vid"), "keep");
        EXPECT_TRUE(find<QPushButton>("refreshButton")->isEnabled());
    }
    offline();
    click(find<QPushButton>("refreshButton"));
    WAIT_FOR(!page->isLoading(), 5000);
    EXPECT_EQ(snack(), "Pas de connexion internet");
}

// Adds the opening and filling of the cash-out dialog to the payments fixture.
class CashoutFlow : public Paiements
{
protected:
    // Gives null when the dialog did not appear, which the tests assert before they go on.
    CashoutDialog *open()
    {
        click(find<QPushButton>("cashoutButton"));
        auto *dialog = find<CashoutDialog>("cashoutDialog");
        return dialog;
    }
    // An empty note leaves the notes field as it is.
    void fill(const QString &amount, const QString &phone, const QString &note = {})
    {
        type("cashoutAmountField", amount);
        type("cashoutPhoneField", phone);
        if (!note.isEmpty())
            find<QPlainTextEdit>("cashoutNotesField")->setPlainText(note);
    }
};

TEST_F(CashoutFlow, aWaveCashoutReachesTheServiceWithItsFieldsInOrder)
{
    online();
    // The stored device is a JSON text; only its id, dev-7, is expected in the request.
    prefs().setString("device", R"({"id":"dev-7","os":"Linux"})");
    auto *page = push(new PaiementsPage({}));
    CashoutDialog *dialog = open();
    ASSERT_TRUE(dialog);
    // Code 3 is selected when the dialog opens. The Wave tile changes it to 4, which is sent as
    // the mode.
    EXPECT_EQ(dialog->operatorCode(), 3);
    click(find<QPushButton>("waveTile"));
    EXPECT_EQ(dialog->operatorCode(), 4);
    grabToPng(host.get(), "cashout_dialog");

    // The checks first: nothing is sent.
    fill("12,5", "6712345");
    click(find<QPushButton>("cashoutSubmitButton"));
    EXPECT_EQ(find<QLabel>("cashoutAmountError")->text(), "Montant invalide");
    EXPECT_EQ(find<QLabel>("cashoutPhoneError")->text(), "Le numéro doit contenir 9 chiffres");
    EXPECT_TRUE(requestsFor("cashout").empty());

    // Blanks inside the amount are dropped, giving 12500. The phone is trimmed only at its ends:
    // the dashes stay, and its 9 digits satisfy the check.
    fill("12 500", " 77-123-45-67 ", "  pour le loyer ");
    // Taken before any id is requested, so it is a lower bound for the moment held in the vid.
    const qint64 before = Clock::millis();
    // Ids asked for in a burst run ahead of the clock: the date sent still
    // names the moment of the vid.
    for (int i = 0; i < 200; ++i)
        BusinessId::next();
    click(find<QPushButton>("cashoutSubmitButton"));
    WAIT_FOR(requestsFor("cashout").size() == 1, 5000);
    // A confirmed cash-out closes the dialog and fetches the list once.
    WAIT_FOR(!find("cashoutDialog") && requestsFor("paiements").size() == 1 && !page->isLoading(), 5000);

    const Json r = requestsFor("cashout")[0];
    EXPECT_EQ(r["version"], "v2");
    EXPECT_EQ(r["query"]["token"], "tok-shop");
    EXPECT_EQ(r["query"]["shopid"], "12");
    std::vector<std::string> names;
    for (auto it = r["fields"].begin(); it != r["fields"].end(); ++it)
        names.push_back(it.key());
    // This order is not alphabetical, so it can match only if the fields keep the order in which
    // they were sent.
    EXPECT_EQ(names, (std::vector<std::string>{"vid", "date", "montant", "mode", "client", "telephone", "notes", "auteur",
                                               "device"}));
    const Json &f = r["fields"];
    EXPECT_GE(BusinessId::millisOf(std::stoll(f["vid"].get<std::string>())), before);
    // Date and vid have to name the same millisecond, even though the burst above pushed the ids
    // ahead of the clock.
    EXPECT_EQ(QDateTime::fromString(QString::fromStdString(f["date"].get<std::string>()), Qt::ISODateWithMs).toMSecsSinceEpoch(),
              BusinessId::millisOf(std::stoll(f["vid"].get<std::string>())));
    EXPECT_EQ(f["montant"], "12500");
    EXPECT_EQ(f["mode"], "4");
    // No client was chosen in the dialog, and "s" is sent in that place.
    EXPECT_EQ(f["client"], "s");
    EXPECT_EQ(f["telephone"], "77-123-45-67");
    EXPECT_EQ(f["notes"], "pour le loyer");
    EXPECT_EQ(f["auteur"], "tok-shop");
    EXPECT_EQ(f["device"], "dev-7");
    EXPECT_FALSE(logged("tok-shop"));

    EXPECT_EQ(snack(), "Cashout de 12.500f créé avec succès via Wave");
    // The reload shows the new withdrawal under "Cashout".
    ASSERT_EQ(page->paiements().size(), 1);
    EXPECT_TRUE(PaiementEntry::isCashout(page->paiements().first()));
    EXPECT_EQ(label("totalCashoutAmount"), "12.500f");
}

TEST_F(CashoutFlow, onlyAConfirmedAnswerIsCalledASuccess)
{
    struct Case {
        const char *shape;
        const char *message;
        bool reloads;
    };
    // Only the unreadable answer leaves the outcome open: the cash-out may have gone through, so
    // the list is fetched again and the message asks the user to check it. The others show a
    // message without a reload.
    const Case cases[] = {
        {R"({"body": {"success": false, "message": "Solde insuffisant"}})", "Solde insuffisant", false},
        {R"({"raw": "<html><body>OK</body></html>"})",
         "Réponse du serveur illisible : vérifiez la liste avant de réessayer", true},
        {R"({"status": 500, "body": {"error": "Opérateur indisponible"}})", "Opérateur indisponible", false},
        {R"({"hang": true})", "Erreur: Le serveur n'a pas répondu à temps (0.6 s)", false},
    };
    online();
    auto *page = push(new PaiementsPage({}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shape);
        // The requests are counted per round: the reload of the second case must not show up in
        // the third, which expects none.
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(service->seed(Json{{"cashout", Json::parse(c.shape)}}));
        ASSERT_TRUE(open());
        fill("5000", "771234567");
        QTest::mouseClick(find<QPushButton>("cashoutSubmitButton"), Qt::LeftButton);
        // Locked while it sends.
        ASSERT_TRUE(find<QPushButton>("cashoutCancelButton"));
        EXPECT_FALSE(find<QPushButton>("cashoutCancelButton")->isEnabled());
        // The dialog closes after a failure too, and the reason is left to the snack bar.
        WAIT_FOR(!find("cashoutDialog"), 5000);
        WAIT_FOR(!page->isLoading(), 5000);
        settle();
        EXPECT_EQ(snack(), QString::fromUtf8(c.message));
        EXPECT_EQ(requestsFor("paiements").size(), c.reloads ? 1u : 0u);
    }
    offline();
    ASSERT_TRUE(open());
    fill("5000", "771234567");
    click(find<QPushButton>("cashoutSubmitButton"));
    WAIT_FOR(!find("cashoutDialog"), 5000);
    EXPECT_EQ(snack(), "Pas de connexion internet");
}

TEST_F(Paiements, theQrPdfCarriesTheShopNameTheDateAndTheLink)
{
    online();
    prefs().setString("boutique", "Chez Awa");
    // Fixes the date printed in the PDF: 5 March 2025 reads "5/3/2025", without leading zeros.
    Clock::stopAtForTesting(QDateTime(QDate(2025, 3, 5), QTime(10, 0)));
    auto *page = push(new PaiementsPage({}), QSize(1200, 980));
    EXPECT_EQ(page->currentTab(), 0);
    // The button switches to the QR tab itself before the capture.
    page->downloadQrCodePdf("12");
    // The opener is the only place that reveals the file name, so its record is what the test
    // waits for.
    WAIT_FOR(opened.size() == 1, 5000);
    EXPECT_EQ(page->currentTab(), 2);
    grabToPng(page, "paiements_qr_tab");
    const QString path = opened.first();
    EXPECT_EQ(QFileInfo(path).dir().absolutePath(), QDir(TestEnv::dataDir()).absolutePath());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("qr_code_paiement_12_")) << path.toStdString();
    EXPECT_EQ(snack(), "PDF généré avec succès ! Utilisez les options de partage de votre appareil.");

    const QString text = runTool("pdftotext", {path, "-"});
    EXPECT_TRUE(text.contains("Chez Awa")) << text.toStdString();
    EXPECT_TRUE(text.contains("Généré le 5/3/2025")) << text.toStdString();
    // The captured card, not the stand-in block.
    EXPECT_FALSE(text.contains("QR CODE"));

    const QString prefix = QDir(TestEnv::outputDir()).filePath("paiements_qr_pdf");
    // With -singlefile the tool writes exactly prefix.png, without a page number. Decoding that
    // picture checks the code as it stands in the finished PDF, not just on screen.
    runTool("pdftoppm", {"-r", "110", "-png", "-singlefile", path, prefix});
    const QImage rendered(prefix + ".png");
    ASSERT_FALSE(rendered.isNull());
    const QString link = QStringLiteral("http://127.0.0.1:%1/?k=shop&id=12").arg(service->port());
    EXPECT_EQ(BarcodeImage::decode(rendered), QStringList({link}));

    // A second PDF gets a name of its own.
    click(find<QPushButton>("qrPdfButton"));
    WAIT_FOR(opened.size() == 2, 5000);
    // The clock is stopped, so a name made from the time alone would come out the same twice.
    EXPECT_NE(opened.at(0), opened.at(1));
}

TEST_F(Paiements, withoutAShopIdThePdfButtonIsOffAndTheCodeStillShows)
{
    prefs().remove("shopid");
    auto *page = push(new PaiementsPage({}));
    page->setCurrentTab(2);
    settle();
    EXPECT_FALSE(find<QPushButton>("qrPdfButton")->isEnabled());
    // Without a shop the link leaves out the id parameter altogether instead of sending an empty
    // one.
    EXPECT_TRUE(PaymentQr::link(QString()).endsWith("/?k=shop"));
    auto *code = find<QLabel>("paymentQrImage");
    ASSERT_TRUE(code);
    EXPECT_FALSE(code->pixmap().isNull());
    // No shop id: the refresh asks nothing.
    online();
    click(find<QPushButton>("refreshButton"));
    // A missing request can only be shown by watching for a while, here 200 ms.
    EXPECT_STAYS(requestsFor("paiements").empty(), 200);
    EXPECT_FALSE(page->isLoading());
}

TEST_F(Paiements, theCodeWithItsLogoScansOnEverySize)
{
    online();
    // The wide layout draws the code at 280 pixels and the narrow one at 220; the smaller one
    // leaves less room around the logo.
    for (bool desktop : {true, false}) {
        SCOPED_TRACE(desktop);
        PaymentQrTab tab("12", "4", desktop);
        tab.resize(500, 800);
        tab.show();
        settle();
        QWidget *code = tab.findChild<QWidget *>("paymentQrCode");
        ASSERT_TRUE(code);
        EXPECT_EQ(code->width(), desktop ? 280 : 220);
        ASSERT_TRUE(tab.findChild<QWidget *>("paymentQrLogo"));
        grabToPng(code, desktop ? "qr_code_desktop" : "qr_code_mobile");
        // The grab includes the logo lying on the code, so decoding shows that the covered modules
        // are made up for by the error correction.
        EXPECT_EQ(BarcodeImage::decode(code->grab().toImage()),
                  QStringList({QStringLiteral("http://127.0.0.1:%1/?k=shop&id=12").arg(service->port())}));
    }
}

TEST(PaymentQrCode, isDrawnAtLevelL)
{
    const QString link = "http://127.0.0.1:8080/?k=shop&id=12";
    // Same link and same scale of 1, so the widths differ only by the number of modules.
    const QImage low = BarcodeImage::encodeQr(link, BarcodeImage::QrLevel::L, 1);
    const QImage high = BarcodeImage::encodeQr(link, BarcodeImage::QrLevel::H, 1);
    ASSERT_FALSE(low.isNull());
    // More correction needs more modules for the same text.
    EXPECT_LT(low.width(), high.width());
    // The dark blue code at the smaller size of 220 must still decode to the exact link.
    EXPECT_EQ(BarcodeImage::decode(PaymentQr::code(link, QColor(0x0D, 0x47, 0xA1), 220)), QStringList({link}));
    // Mode 4 has a picture of its own, while 5 gets the general logo.
    EXPECT_EQ(PaymentQr::logoAsset("5"), "images/logo.png");
    EXPECT_EQ(PaymentQr::logoAsset("4"), "images/Pharma.png");
    EXPECT_EQ(PaymentQr::footerDate(QDate(2025, 3, 5)), "5/3/2025");
}

} // namespace
