/*
 * Opens receipts in a real window and checks what a user would see: figures, payment lines, the
 * payment code, the menu and the error page. Each test seeds the boxes, builds an `AchatSale` from
 * a map or a stored record, opens it through the fixture, then compares visible widgets found by
 * object name. Seeding comes before opening, because the receipt reads its records when it opens;
 * the tests of a late payment link change the record afterwards on purpose. Many tests also save a
 * picture of the window, card or menu, which adds no check of the content.
 */
#include "achat_fixture.h"

#include "crm/achat/achat_payment.h"
#include "platform/barcode/barcode_image.h"
#include "support/grab.h"

#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

class AchatScreenTest : public AchatFixture
{
protected:
    // Collects the payment lines on show in child order, so comparing the list checks their number
    // and order as well as their texts.
    QStringList paymentLines() const
    {
        QStringList out;
        for (QLabel *label : screen->findChildren<QLabel *>("cardPaymentLine"))
            if (label->isVisibleTo(screen))
                out << label->text();
        return out;
    }
    // The preference name ends in the shop id that the fixture stores, so the two must change
    // together. Tests call this before opening the receipt, which then draws the payment block.
    void enableMerchantQr() { ASSERT_TRUE(Preferences::instance().setBool("qrcode_marchand_enabled_shop-1", true)); }
};

// The figures of the totals' edge cases as the card shows them.
TEST_F(AchatScreenTest, cardShowsTheFiguresOfEachKindOfSale)
{
    struct Case {
        const char *name;
        // Amounts are text, as a sale carries them, and `recu` may be empty: the case with two
        // modes joined by "+" then shows the whole 5.000 as received. Type "2" makes a credit
        // sale, where 3.000 received on 5.000 leaves 2.000 under "Doit".
        Json sale;
        // Price times quantity gives the subtotal. In the customer discount case 2 x 1.250 + 2.750
        // = 5.250, and since the sale is 4.725 the missing 525 is shown as a 10 % discount. In the
        // first case the sale exceeds its lines, 11.800 against 10.000, and the 1.800 between them
        // is shown as tax at 18 %.
        QList<std::tuple<QString, QString, QString, QString>> lines; // pid, nom, prix, quant
        // Product and returned quantity, which may be a fraction. Returning 0.5 of the single
        // 10.000 article halves everything: subtotal 5.000, tax 900, total 5.900, while the line
        // itself keeps its 10.000 and shows -5.000 beside it.
        QList<std::pair<QString, QString>> returns;
        // Just the labels named here are checked; one that is not on the card compares as the
        // fixture's "absent" marker and fails. For change, 10.000 received on 8.400 gives 1.600
        // under "Rendu".
        QList<std::pair<QString, QString>> expected; // object name, text
        // What each mode paid, without any reduction. With 3.000 received on a 5.000 sale in two
        // modes, the cash line takes 3.000 and the second mode the other 2.000; the same sale on
        // credit gives the second mode 0, as the rest is still owed.
        QStringList payments;
    };
    // The boxes keep their records for the whole loop, so every case has a `vid` of its own.
    // Reusing one would add the earlier case's lines and returns to the new receipt.
    const QList<Case> cases{
        {"achat_tva_by_difference", Json{{"vid", "1001"}, {"montant", "11800"}, {"recu", "11800"}, {"mode", "Cash"}},
         {{"p1", "Sac de riz 25 kg", "10000", "1"}}, {},
         {{"cardSubtotal", "10.000 XOF"}, {"cardTvaLabel", "TVA (18%)"}, {"cardTva", "1.800 XOF"}, {"cardTotal", "11.800 XOF"},
          {"cardChangeTitle", "Rendu"}, {"cardChange", "0 XOF"}},
         {"Cash : 11.800f"}},
        {"achat_returns", Json{{"vid", "1002"}, {"montant", "11800"}, {"recu", "11800"}, {"subtotal", "10000"},
                               {"tva_amount", "1800"}, {"mode", "Cash"}},
         {{"p1", "Ventilateur", "10000", "1"}}, {{"p1", "0.5"}},
         {{"cardSubtotal", "5.000 XOF"}, {"cardTva", "900 XOF"}, {"cardTotal", "5.900 XOF"}, {"cardLineReturned", "Retourné: 0.5"},
          {"cardLineReturnedValue", "-5.000f"}, {"cardLineTotal", "10.000f"}},
         {"Cash : 5.900f"}},
        {"achat_split_cash_wave", Json{{"vid", "1003"}, {"montant", "5000"}, {"recu", "3000"}, {"mode", "cash,wave"}},
         {{"p1", "Pagne wax", "5000", "1"}}, {},
         {{"cardTotal", "5.000 XOF"}, {"cardReceived", "5.000 XOF"}, {"cardChangeTitle", "Rendu"}, {"cardChange", "0 XOF"}},
         {"Cash : 3.000f", "Wave : 2.000f"}},
        {"achat_split_wave_orange", Json{{"vid", "1006"}, {"montant", "5000"}, {"recu", ""}, {"mode", "wave+orange"}},
         {{"p1", "Pagne wax", "5000", "1"}}, {},
         {{"cardTotal", "5.000 XOF"}, {"cardReceived", "5.000 XOF"}, {"cardChangeTitle", "Rendu"}, {"cardChange", "0 XOF"}},
         {"Wave + Orange Money : 5.000f"}},
        {"achat_split_credit", Json{{"vid", "1007"}, {"montant", "5000"}, {"recu", "3000"}, {"mode", "cash,wave"}, {"type", "2"}},
         {{"p1", "Pagne wax", "5000", "1"}}, {},
         {{"cardTotal", "5.000 XOF"}, {"cardReceived", "3.000 XOF"}, {"cardChangeTitle", "Doit"}, {"cardChange", "2.000 XOF"}},
         {"Cash : 3.000f", "Wave : 0f"}},
        {"achat_ardoise", Json{{"vid", "1004"}, {"montant", "4000"}, {"recu", "4000"}, {"mode", "Ardoise client"},
                               {"nom", "Aminata Ba"}},
         {{"p1", "Lait en poudre", "2000", "2"}}, {},
         {{"cardReceived", "0 XOF"}, {"cardChangeTitle", "Doit"}, {"cardChange", "4.000 XOF"}, {"cardClient", "Client: Aminata Ba"}},
         {"Ardoise client : 4.000f"}},
        {"achat_reduction", Json{{"vid", "1005"}, {"montant", "5000"}, {"recu", "5000"}, {"mode", "Cash"},
                                 {"cpar", "Réduction"}, {"mtc", "500"}},
         {{"p1", "Chaussures", "5500", "1"}}, {},
         {{"cardSubtotal", "5.500 XOF"}, {"cardReduction", "-500 XOF"}, {"cardTotal", "5.000 XOF"}, {"cardChangeTitle", "Rendu"}},
         {"Cash : 5.000f"}},
        // A reduction and two payments: the reduction is shown as one, never as a payment.
        {"achat_reduction_two_payments",
         Json{{"vid", "1008"}, {"montant", "99500"}, {"recu", "60000"}, {"mode", "cash"}, {"cpar", "Réduction"},
              {"mtc", "500"}, {"modes_paiement", R"([{"mode":"cash","montant":"60000"},{"mode":"Wave","montant":"39500"}])"}},
         {{"p1", "Réfrigérateur", "100000", "1"}}, {},
         {{"cardSubtotal", "100.000 XOF"}, {"cardReduction", "-500 XOF"}, {"cardTotal", "99.500 XOF"},
          {"cardChangeTitle", "Rendu"}, {"cardChange", "0 XOF"}},
         {"Cash : 60.000f", "Wave : 39.500f"}},
        // The same sale as the counter once wrote it, the reduction among the payments.
        {"achat_reduction_in_the_payment_list",
         Json{{"vid", "1009"}, {"montant", "99500"}, {"recu", "60000"}, {"mode", "cash"}, {"cpar", "Wave"},
              {"mtc", "39500"},
              {"modes_paiement", R"([{"mode":"cash","montant":"60000"},{"mode":"Wave","montant":"39500"},{"mode":"Réduction","montant":"500"}])"}},
         {{"p1", "Réfrigérateur", "100000", "1"}}, {},
         {{"cardSubtotal", "100.000 XOF"}, {"cardReduction", "-500 XOF"}, {"cardTotal", "99.500 XOF"},
          {"cardChangeTitle", "Rendu"}, {"cardChange", "0 XOF"}},
         {"Cash : 60.000f", "Wave : 39.500f"}},
        // A 10.000 note on an 8.400 sale: the cash paid is the sale, the rest came back as change.
        {"achat_change_given_back", Json{{"vid", "1011"}, {"montant", "8400"}, {"recu", "10000"}, {"mode", "cash"}},
         {{"p1", "Huile 5 l", "8400", "1"}}, {},
         {{"cardTotal", "8.400 XOF"}, {"cardReceived", "10.000 XOF"}, {"cardChangeTitle", "Rendu"}, {"cardChange", "1.600 XOF"}},
         {"Cash : 8.400f"}},
        // Orange Money as the counter records it, and a Wave complement.
        {"achat_orange_money_and_wave", Json{{"vid", "1012"}, {"montant", "6000"}, {"recu", "5000"}, {"mode", "OrangeMoney"},
                                             {"cpar", "Wave"}, {"mtc", "1000"}},
         {{"p1", "Savon", "1500", "4"}}, {},
         {{"cardTotal", "6.000 XOF"}, {"cardChangeTitle", "Rendu"}, {"cardChange", "0 XOF"}},
         {"Orange Money : 5.000f", "Wave : 1.000f"}},
        // A customer's discount of 10 %: the lines at their price, then the discount off them.
        {"achat_customer_discount",
         Json{{"vid", "1010"}, {"montant", "4725"}, {"recu", "4725"}, {"subtotal", "4725"}, {"mode", "Cash"}},
         {{"p1", "Café", "1250", "2"}, {"p2", "Gâteau", "2750", "1"}}, {},
         {{"cardSubtotal", "5.250 XOF"}, {"cardRemiseLabel", "Remise client (10%)"}, {"cardRemise", "-525 XOF"},
          {"cardTotal", "4.725 XOF"}, {"cardChangeTitle", "Rendu"}, {"cardChange", "0 XOF"}},
         {"Cash : 4.725f"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Taken from the sale map itself, so the seeded lines and returns carry the id the receipt
        // will look for.
        const QString vid = AchatValues::textOr(c.sale.at("vid"), QString());
        for (const auto &[pid, nom, prix, quant] : c.lines)
            addLine(vid, pid, nom, prix, quant);
        for (const auto &[pid, quant] : c.returns)
            addReturn(vid, pid, quant);
        open(AchatSale::fromMap(c.sale));
        for (const auto &[name, expected] : c.expected)
            EXPECT_EQ(text(name), expected) << name.toStdString();
        EXPECT_EQ(paymentLines(), c.payments);
        // The case name doubles as the picture's name, so it has to stay unique and usable as a
        // file name.
        grabToPng(window->window.get(), QString::fromLatin1(c.name));
    }
}

// A credit sale's receipt says by when it is to be paid, in the day-first
// form the picker writes or the ISO form the service may send back; a paid
// sale shows no due date.
TEST_F(AchatScreenTest, aCreditReceiptShowsItsDueDate)
{
    struct Case {
        const char *type;
        // The due date as text: day first, an ISO timestamp, empty, or a word that is no date.
        const char *fin;
        const char *shown; // nullptr: no due date on the receipt
    };
    // The last row repeats the first row's date with type "1", so the sale's type alone makes the
    // due date disappear. The empty and unreadable dates belong to credit sales and show no label,
    // rather than an empty or raw one.
    const Case cases[] = {
        {"2", "15-04-2025", "Échéance: 15-04-2025"},
        {"2", "2025-04-30T00:00:00.000Z", "Échéance: 30-04-2025"},
        {"2", "", nullptr},
        {"2", "bientôt", nullptr},
        {"1", "15-04-2025", nullptr},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fin);
        // Gives "201", "202" and so on, a separate sale for each row, so no receipt picks up the
        // line of the row before.
        const QString vid = QStringLiteral("20%1").arg(++n);
        addLine(vid, QStringLiteral("p1"), QStringLiteral("Pagne wax"), QStringLiteral("5000"), QStringLiteral("1"));
        open(AchatSale::fromMap(Json{{"vid", vid.toStdString()}, {"montant", "5000"}, {"recu", "1000"}, {"mode", "Crédit"},
                                     {"type", c.type}, {"nom", "Aminata Ba"}, {"fin_echeance", c.fin}}));
        // An expected absence is checked with `find`, because `text` would return its marker
        // instead of null.
        if (c.shown)
            EXPECT_EQ(text(QStringLiteral("cardDueDate")), QString::fromUtf8(c.shown));
        else
            EXPECT_EQ(find<QLabel>(QStringLiteral("cardDueDate")), nullptr);
        if (n == 1)
            grabToPng(window->window.get(), QStringLiteral("achat_credit_due_date"));
    }
}

// Half an article returned is enough to mark and strike out the whole line. Quantity and total
// keep what was sold, 1 x 2.000, and the returned value is shown apart: 0.5 x 2.000 = 1.000, with
// a minus sign.
TEST_F(AchatScreenTest, returnedLineIsMarked)
{
    addLine("2001", "p1", "Fer à repasser", "2000", "1");
    addReturn("2001", "p1", "0.5");
    open(AchatSale::fromMap(Json{{"vid", "2001"}, {"montant", "2000"}}));
    auto *line = find<QFrame>("cardLine");
    // Stops the test here when the line is missing, since the next check reads through the
    // pointer.
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->property("returned").toBool());
    EXPECT_TRUE(text("cardLineReturnedMark").endsWith(QStringLiteral("RETOURNÉ")));
    grabToPng(screen->receiptCard(), QStringLiteral("achat_returned_line"));
    EXPECT_TRUE(find<QLabel>("cardLineName")->font().strikeOut());
    EXPECT_EQ(text("cardLineQuantity"), QStringLiteral("1 x 2.000f"));
    EXPECT_EQ(text("cardLineTotal"), QStringLiteral("2.000f"));
    EXPECT_EQ(text("cardLineReturnedValue"), QStringLiteral("-1.000f"));
}

// Widths 899 and 900 sit on either side of the layout's limit, where the card goes from 300 to 400
// pixels. Cut texts include their dots: a name of 40 letters becomes 27 + 3 = 30, and the address
// of 60 goes from 37 + 3 = 40 to 47 + 3 = 50.
TEST_F(AchatScreenTest, sizesFollowTheWindowWidth)
{
    // Replaces the fixture's address with one too long for both layouts, so that the cut shows in
    // each.
    ASSERT_TRUE(Preferences::instance().setString("adresseb", QString(60, QLatin1Char('a'))));
    addLine("3001", "p1", QString(40, QLatin1Char('n')), "1000", "1.5");
    open(AchatSale::fromMap(Json{{"vid", "3001"}, {"montant", "1500"}}), QSize(899, 900));
    EXPECT_EQ(screen->receiptCard()->width(), 300);
    EXPECT_EQ(text("cardLineName"), QString(27, QLatin1Char('n')) + QStringLiteral("..."));
    EXPECT_EQ(text("cardShopAddress"), QString(37, QLatin1Char('a')) + QStringLiteral("..."));
    // A fractional quantity keeps its decimal, and the total follows from it: 1.5 x 1.000 = 1.500.
    EXPECT_EQ(text("cardLineQuantity"), QStringLiteral("1.5 x 1.000f"));
    EXPECT_EQ(text("cardLineTotal"), QStringLiteral("1.500f"));
    grabToPng(window->window.get(), QStringLiteral("achat_mobile"));
    // The same receipt is resized, not reopened, so the wider card and longer address show that an
    // open screen follows its window.
    window->window->resize(900, 900);
    settle();
    EXPECT_EQ(screen->receiptCard()->width(), 400);
    EXPECT_EQ(text("cardShopAddress"), QString(47, QLatin1Char('a')) + QStringLiteral("..."));
}

// Reads the drawn code back with the barcode decoder, so the picture on the card has to be
// legible, not merely present. The result must be exactly one text, equal to the sale's link.
TEST_F(AchatScreenTest, qrCodeOfThePaymentLinkReadsBack)
{
    enableMerchantQr();
    const QString link = QStringLiteral("https://pay.example/stripe/checkout/cs_4001");
    addLine("4001", "p1", "Téléphone", "25000", "1");
    open(AchatSale::fromMap(Json{{"vid", "4001"}, {"montant", "25000"}, {"mode", "Carte"}, {"url_paiement", JsonText::toStd(link)}}));
    EXPECT_EQ(text("cardPayBy"), QStringLiteral("Payer par : Carte"));
    auto *qr = find<QLabel>("cardQrCode");
    ASSERT_TRUE(qr);
    EXPECT_EQ(BarcodeImage::decode(qr->pixmap().toImage()), QStringList{link});
    auto *logo = find("paymentLogo");
    ASSERT_TRUE(logo);
    // The brand chosen for the logo is exposed as a property, so it can be checked without
    // comparing pictures.
    EXPECT_EQ(logo->property("brand").toString(), QStringLiteral("carte"));
    grabToPng(window->window.get(), QStringLiteral("achat_payment_qr"));
}

// The receipt opens while the stored sale has no link, then the link is written with the box's
// signals blocked. The retry timer is the one way left for the screen to learn of it.
TEST_F(AchatScreenTest, linkWrittenAfterOpeningArrivesByTheRetries)
{
    // The retries keep their proportions, ten times faster.
    AchatState::retryDelaysMs() = {40, 90, 180, 300, 500};
    enableMerchantQr();
    auto [vente, key] = storeSale("5001", "3000", "Wave");
    // Shared with the test by pointer, so that the link the screen finds can be read back from
    // this very map at the end.
    auto shared = std::make_shared<Json>(Json{{"key", key}, {"vid", "5001"}, {"montant", "3000"}, {"mode", "Wave"}});
    open(AchatSale::fromMap(shared));
    // Until a link is known the block shows that it is waiting, with a spinner, instead of the
    // message for an unavailable link.
    EXPECT_TRUE(find("cardPaymentWaiting"));
    EXPECT_TRUE(find<QProgressBar>("cardPaymentSpinner"));
    {
        // Written without a change event: only a retry can see it.
        QSignalBlocker quiet(Boxes::getVentes().value().box());
        vente->url_paiement = QStringLiteral("https://pay.example/orange-money/5001");
        ASSERT_TRUE(Boxes::getVentes().value().put(StoreKey(key), vente).ok());
    }
    // Even added one after the other the five delays come to 1110 ms, so the limit of 2000 ms
    // leaves room for the last retry.
    QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>("cardQrCode") != nullptr, 2000);
    EXPECT_EQ(find<QLabel>("cardQrCode")->property("link").toString(), QStringLiteral("https://pay.example/orange-money/5001"));
    EXPECT_EQ((*shared)["url_paiement"], "https://pay.example/orange-money/5001");
    // The sale's mode names another service than the link does, and the caption follows the link.
    EXPECT_EQ(text("cardPayBy"), QStringLiteral("Payer par : Orange Money"));
}

// With no retry delays at all, the box's change signal has to bring the link. The key is given as
// text here and as a number in the test above; both must lead to the stored record.
TEST_F(AchatScreenTest, linkArrivesWithTheSalesBoxChange)
{
    AchatState::retryDelaysMs() = {};
    enableMerchantQr();
    auto [vente, key] = storeSale("5002", "3000", "Wave");
    open(AchatSale::fromMap(Json{{"key", std::to_string(key)}, {"vid", "5002"}, {"mode", "Wave"}}));
    vente->url_paiement = QStringLiteral("https://pay.example/paypal/5002");
    // Nothing blocks the signals this time, so this write is what tells the open receipt to look
    // again.
    ASSERT_TRUE(Boxes::getVentes().value().put(StoreKey(key), vente).ok());
    QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>("cardQrCode") != nullptr, 1000);
}

// Three states of the payment block: no link, a payment error, and the merchant setting turned
// off. The setting outranks the link, so the last sale has a link and still shows no block.
TEST_F(AchatScreenTest, paymentBlockCases)
{
    enableMerchantQr();
    open(AchatSale::fromMap(Json{{"vid", "6001"}, {"montant", "1000"}, {"mode", "Cash"}}));
    EXPECT_EQ(text("cardPaymentUnavailable"), QStringLiteral("ℹ URL de paiement non disponible"));
    open(AchatSale::fromMap(Json{{"vid", "6002"}, {"montant", "1000"}, {"mode", "Carte"},
                                 {"payment_error", "Erreur serveur: Stripe\\Stripe not loaded"}}));
    // The server's message holds a single backslash once the C++ escape is read. A message about
    // the missing payment service is replaced by a sentence for the user, and the raw text stays
    // available in a widget of its own.
    EXPECT_EQ(text("cardPaymentError"),
              QStringLiteral("Le paiement par carte est temporairement indisponible. Le service Stripe n'est pas configuré sur le serveur."));
    EXPECT_TRUE(find("cardPaymentErrorRaw"));
    grabToPng(window->window.get(), QStringLiteral("achat_payment_error"));
    ASSERT_TRUE(Preferences::instance().setBool("qrcode_marchand_enabled_shop-1", false));
    open(AchatSale::fromMap(Json{{"vid", "6003"}, {"mode", "Carte"}, {"url_paiement", "https://p/stripe"}}));
    EXPECT_FALSE(find("cardPaymentBlock"));
}

TEST_F(AchatScreenTest, orangeLogoFallsBackToItsIcon)
{
    // An empty image stands for an asset that cannot be loaded, which forces the drawn icon.
    AchatPayment::setAssetSourceForTesting([](const QString &) { return QImage(); });
    std::unique_ptr<QWidget> logo(AchatPayment::buildPaymentLogoWidget(QStringLiteral("orange"), 100));
    // The source is static, so it is put back as soon as the logo is built; otherwise the later
    // loads here and in other tests would find no image either.
    AchatPayment::setAssetSourceForTesting({});
    auto *icon = logo->findChild<QLabel *>("paymentLogoIcon");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->property("icon").toString(), QStringLiteral("phone_android"));
    // Rounded twice, in this order: 100 x 0.72 = 72, then 72 x 0.55 = 39.6, which gives 40.
    EXPECT_EQ(icon->property("iconSize").toInt(), qRound(qRound(100 * 0.72) * 0.55));
    // Qt writes the alpha first, so the leading "ff" means opaque and the colour itself is ff6600.
    EXPECT_EQ(icon->property("iconColor").toString(), QStringLiteral("#ffff6600"));
    EXPECT_EQ(logo->size(), QSize(100, 100));
    // With our drawings, the first asset of each brand loads.
    std::unique_ptr<QWidget> wave(AchatPayment::buildPaymentLogoWidget(QStringLiteral("wave"), 72));
    ASSERT_TRUE(wave->findChild<QLabel *>("paymentLogoImage"));
    EXPECT_EQ(wave->findChild<QLabel *>("paymentLogoImage")->property("assetPath").toString(), QStringLiteral("images/wave.png"));
    EXPECT_FALSE(AchatPayment::loadPaymentLogoBytes(QStringLiteral("cash")).isEmpty());
    // The default brand has no picture, and an empty result is how the loader says so.
    EXPECT_TRUE(AchatPayment::loadPaymentLogoBytes(QStringLiteral("default")).isEmpty());
}

// The map given to the receipt has no `motif`, so the cancellation can come only from the stored
// record found by its sale id. Sharing stays possible, while the five entries that print, bill or
// change the sale are disabled.
TEST_F(AchatScreenTest, cancelledSaleDisablesEverythingButSharing)
{
    auto [vente, key] = storeSale("7001", "2000", "Cash", QStringLiteral("VENTE ANNULÉE"));
    vente->motif = QStringLiteral("Vente annulée");
    // Writes the mixed-case wording over the capitals given to `storeSale`, before the receipt
    // reads the record.
    ASSERT_TRUE(Boxes::getVentes().value().put(StoreKey(key), vente).ok());
    addLine("7001", "p1", "Savon", "2000", "1");
    open(AchatSale::fromMap(Json{{"vid", "7001"}, {"montant", "2000"}}));
    auto *print = find<QPushButton>("achatPrintButton");
    ASSERT_TRUE(print);
    EXPECT_TRUE(print->text().contains(QStringLiteral("Transaction annulée")));
    // Emptied just before the click, so that a print message found below could come from that
    // click alone.
    logLines.clear();
    QTest::mouseClick(print, Qt::LeftButton);
    EXPECT_FALSE(logged(QStringLiteral("Impression du reçu"))) << "a tap does nothing";
    QTest::mouseClick(find<QPushButton>("achatMoreButton"), Qt::LeftButton);
    // The menu opens after the click has returned, so the test waits for it before taking the
    // pointer.
    QTRY_VERIFY(screen->findChild<QFrame *>("achatActionsMenu") != nullptr);
    auto *menu = screen->findChild<QFrame *>("achatActionsMenu");
    for (const char *entry : {"imprimer", "facture", "modifier", "retour", "annulation"})
        EXPECT_FALSE(menu->findChild<QPushButton *>(QStringLiteral("achatMenu_") + QLatin1String(entry))->isEnabled()) << entry;
    EXPECT_TRUE(menu->findChild<QPushButton *>("achatMenu_whatsapp")->isEnabled());
    auto *cancel = menu->findChild<QPushButton *>("achatMenu_annulation");
    EXPECT_EQ(cancel->findChild<QLabel *>("achatMenuSubtitle")->text(), QStringLiteral("Déjà annulée"));
    grabToPng(menu, QStringLiteral("achat_cancelled_menu"));
    // Closed before the next `open`, which destroys the window that the menu belongs to.
    menu->close();

    // The map's own motif counts only when the record is not there.
    open(AchatSale::fromMap(Json{{"vid", "7999"}, {"motif", "Vente annulée"}}));
    // Sale 7999 has an id but no record, and its map's `motif` does not count as a cancellation.
    // The next sale has no id to look up, and there the same `motif` does count.
    EXPECT_FALSE(screen->isCancelledShown());
    open(AchatSale::fromMap(Json{{"motif", "Vente annulée"}}));
    EXPECT_TRUE(screen->isCancelledShown());
    // A sale without an id shows no number label at all, rather than an empty "N°".
    EXPECT_FALSE(find("achatSaleNumber"));
}

// The sale has a line but no record in the sales box, and that alone disables nothing: all six
// entries can be used.
TEST_F(AchatScreenTest, menuOfAnOrdinarySale)
{
    addLine("7101", "p1", "Savon", "2000", "1");
    open(AchatSale::fromMap(Json{{"vid", "7101"}, {"montant", "2000"}}));
    EXPECT_EQ(text("achatSaleNumber"), QStringLiteral("N° 7101"));
    QTest::mouseClick(find<QPushButton>("achatMoreButton"), Qt::LeftButton);
    QTRY_VERIFY(screen->findChild<QFrame *>("achatActionsMenu") != nullptr);
    auto *menu = screen->findChild<QFrame *>("achatActionsMenu");
    for (const char *entry : {"whatsapp", "imprimer", "facture", "modifier", "retour", "annulation"})
        EXPECT_TRUE(menu->findChild<QPushButton *>(QStringLiteral("achatMenu_") + QLatin1String(entry))->isEnabled()) << entry;
    grabToPng(menu, QStringLiteral("achat_menu"));
    QTest::mouseClick(menu->findChild<QPushButton *>("achatMenu_retour"), Qt::LeftButton);
    // Looked for under the window, not the receipt, because the dialog need not be a child of the
    // screen that opened it.
    QTRY_VERIFY(window->window->findChild<QWidget *>("returnDialog") != nullptr);
}

// A default `AchatSale` carries neither a map nor a record. The page then keeps a title and a
// message but offers no print or menu button, as there is nothing to act on.
TEST_F(AchatScreenTest, absentSaleShowsTheErrorPage)
{
    open(AchatSale());
    EXPECT_EQ(text("achatInvalidText"), QStringLiteral("Données invalides"));
    EXPECT_EQ(text("achatTitle"), QStringLiteral("Erreur"));
    EXPECT_FALSE(find("achatPrintButton"));
    EXPECT_FALSE(find("achatMoreButton"));
}

// The sale dump goes through the log masker: sellers, author and tokens
// never reach the log.
TEST_F(AchatScreenTest, saleDumpMasksSellersAuthorAndTokens)
{
    // Tokens sit in three places: the author, an entry of the seller list, and a field of the map
    // itself. The author's equals the signed-in user's token, so the loop below also covers lines
    // that log the session.
    open(AchatSale::fromMap(Json{{"vid", "8001"}, {"auteur", "tok-secret-123"},
                                 {"auteurs", Json::array({Json{{"token", "tok-vendeur-9"}, {"name", "Ali"}}})},
                                 {"token", "tok-raw-77"}}));
    EXPECT_TRUE(logged(QStringLiteral("📦 DONNÉES COMPLÈTES DE LA VENTE:")));
    EXPECT_TRUE(logged(QStringLiteral("auteur: ***")));
    for (const QString &line : logLines) {
        EXPECT_FALSE(line.contains(QStringLiteral("tok-secret-123"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("tok-vendeur-9"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("tok-raw-77"))) << line.toStdString();
    }
    // Masking concerns the log alone; the seller's name still reaches the card.
    EXPECT_EQ(text("cardSellers"), QStringLiteral("Ali"));
}

// Every map holds values of the wrong type, broken JSON or missing fields, and each must still
// open as a normal receipt with its print button. Reading such values may not correct them in the
// boxes.
TEST_F(AchatScreenTest, badSaleValuesFallBackWithoutWriting)
{
    addLine("0042", "p1", "Riz", "1000", "1");
    // Each entry breaks several fields at once: numbers and booleans where text is usual, an
    // impossible date, JSON cut short, an object where a list belongs, a key that is no number,
    // and finally no field at all.
    const QList<Json> sales{
        Json{{"vid", 42}, {"montant", 1000}, {"recu", true}, {"mtc", nullptr}, {"mode", 12}, {"cpar", false}},
        Json{{"vid", " 0042 "}, {"montant", "  "}, {"date", "31/31/2024"}, {"tva_enabled", "oui"}, {"tva_rate", nullptr}},
        Json{{"vid", "42"}, {"modes_paiement", "[{broken"}, {"auteurs", "{\"a\":1}"}, {"subtotal", "xyz"}},
        Json{{"vid", "42"}, {"modes_paiement", 17}, {"auteurs", Json::object()}, {"key", "not-a-key"}},
        Json{{"vid", nullptr}, {"date", 20240501}, {"modes_paiement", Json::array({1, "a", nullptr})}},
        Json{{"vid", "42"}, {"mode", "troc"}, {"mtc", "-2000"}},
        Json::object(),
    };
    // Counted after the seeding, so any difference at the end comes from opening the receipts.
    const qsizetype items = Boxes::getItems().value().length();
    const qsizetype ventes = Boxes::getVentes().value().length();
    for (const Json &sale : sales) {
        SCOPED_TRACE(sale.dump());
        open(AchatSale::fromMap(sale));
        ASSERT_TRUE(screen->receiptCard());
        EXPECT_TRUE(find("achatPrintButton"));
    }
    EXPECT_EQ(Boxes::getItems().value().length(), items);
    EXPECT_EQ(Boxes::getVentes().value().length(), ventes);
    // No change was queued for sending either; the seeding above writes to the lines box without
    // queueing one.
    EXPECT_EQ(Boxes::getUpdates().value().length(), 0);
}

// For a barter the sign of `mtc` tells who pays: -2000 means the shop owes 2.000, shown without
// the sign, and 0 means a balanced exchange. The mode is recognised with or without a capital, and
// the usual received amount is not shown.
TEST_F(AchatScreenTest, barterBlockReplacesTheTotals)
{
    addLine("9001", "p1", "Téléphone usagé", "0", "1");
    open(AchatSale::fromMap(Json{{"vid", "9001"}, {"mode", "Troc"}, {"mtc", "-2000"}}));
    EXPECT_EQ(text("cardBarterLabel"), QStringLiteral("Le magasin doit payer:"));
    EXPECT_EQ(text("cardBarterAmount"), QStringLiteral("2.000 XOF"));
    EXPECT_FALSE(find("cardReceived"));
    EXPECT_EQ(text("cardLineBarcode"), QStringLiteral("UPC/EAN: N/A"));
    open(AchatSale::fromMap(Json{{"vid", "9002"}, {"mode", "troc"}, {"mtc", "0"}}));
    EXPECT_EQ(text("cardBarterBalanced"), QStringLiteral("Échange équilibré"));
}

// The receipt is built from the record instead of a map. The client field holds a user id that
// must come out as that user's name, and the seller list is JSON text inside the record.
TEST_F(AchatScreenTest, storedSaleOpensWithItsLines)
{
    addUser("u-3", "Mariama Kane");
    auto [vente, key] = storeSale("9101", "3000", "Cash");
    vente->client = QStringLiteral("u-3");
    vente->auteurs = QStringLiteral(R"([{"token":"t","name":"Saliou"}])");
    ASSERT_TRUE(Boxes::getVentes().value().put(StoreKey(key), vente).ok());
    addLine("9101", "p1", "Thé vert", "1500", "2");
    open(AchatSale::fromVente(vente));
    EXPECT_EQ(text("cardClient"), QStringLiteral("Client: Mariama Kane"));
    EXPECT_EQ(text("cardSellers"), QStringLiteral("Saliou"));
    // One stored text feeds two labels, the date turned to day first and the time. The space at
    // the end belongs to the label's text.
    EXPECT_EQ(text("cardDate"), QStringLiteral("Date: 01-05-2024 "));
    EXPECT_EQ(text("cardTime"), QStringLiteral("Heure: 14:30"));
    EXPECT_EQ(text("cardTotal"), QStringLiteral("3.000 XOF"));
    EXPECT_EQ(text("cardShopName"), QStringLiteral("Boutique Awa"));
    grabToPng(window->window.get(), QStringLiteral("achat_stored_sale"));
}

} // namespace
