/*
 * Drives the supplier debt page and its payment sheet through their widgets, the way a user would.
 * A test seeds purchases and payments, shows the page, opens the sheet, fills it and taps save. It
 * then compares what the page shows with the stored payments, the queue of pending updates and the
 * requests the test service received. A saved payment is stored locally whatever the server
 * answers; the queue holds an entry when the server did not confirm it. The queue, preferences and
 * service live longer than one loop turn, so the table-driven tests clear or count them on
 * purpose.
 */
#include "contacts_fixture.h"
#include "core/dates/clock.h"
#include "crm/queue_push.h"

#include "core/money/money.h"
#include "crm/contact/dette_fournisseurs_page.h"
#include "crm/convention/paiement_form_sheet.h"
#include "support/grab.h"
#include "support/snack_text.h"

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

// Adds to the contacts fixture a short request timeout, a seeded supplier and helpers that reach
// widgets by object name. A renamed widget in the page or the sheet therefore breaks these tests
// even when the behaviour is unchanged.
class DetteTest : public ContactsFixture
{
protected:
    void SetUp() override
    {
        ContactsFixture::SetUp();
        // requestTimeoutMs() hands out a reference to a shared setting, so the current value must
        // be saved before the next line overwrites it. With 1500 ms, a request that hangs gives up
        // well inside the 5000 ms the tests wait for the sheet to close.
        m_timeout = PaiementFormSheet::requestTimeoutMs();
        PaiementFormSheet::requestTimeoutMs() = 1500;
    }
    void TearDown() override
    {
        // The setting is shared by all sheets, so leaving the short value in place would change
        // tests of other fixtures that run later in the same process.
        PaiementFormSheet::requestTimeoutMs() = m_timeout;
        ContactsFixture::TearDown();
    }

    // The example of the supplier list: 10 at 1500 and 2 at 250, paid 5000.
    std::shared_ptr<AllUser> seedGrossiste()
    {
        auto s = addUser(QStringLiteral("s1"), QStringLiteral("Grossiste Ndiaye"), QStringLiteral("+221770000002"), QStringLiteral("2"));
        addProduct(QStringLiteral("p1"), QStringLiteral("Riz 25 kg"));
        addStock(QStringLiteral("a"), QStringLiteral("p1"), QStringLiteral("1500"), QStringLiteral("10"), QStringLiteral("s1"),
                 QStringLiteral("2025-03-01 09:00"));
        // No product p9 is added, so this purchase is the one that makes the page fall back to
        // showing a product key. It is also the later of the two, which lets the order of the list
        // be checked.
        addStock(QStringLiteral("b"), QStringLiteral("p9"), QStringLiteral("250"), QStringLiteral("2"), QStringLiteral("s1"),
                 QStringLiteral("2025-03-04 09:00"));
        addPayment(QStringLiteral("pay1"), QStringLiteral("s1"), QStringLiteral("5000"), QStringLiteral("2024-05-01 10:30"));
        return s;
    }

    // Every card uses the same inner label name, so the frame is looked up first and the label
    // only inside it. A missing frame gives an empty string, which makes a comparison with an
    // amount fail rather than crash.
    static QString card(QWidget *page, const char *name)
    {
        auto *frame = page->findChild<QWidget *>(QLatin1String(name));
        return frame ? frame->findChild<QLabel *>(QStringLiteral("cardAmount"))->text() : QString();
    }

    // The sheet is searched from the window, as it is not looked up below the page. QTRY_VERIFY
    // leaves its enclosing function with a bare return on failure, which a function returning a
    // pointer cannot hold, hence the void lambda. On a timeout the result is null, so callers
    // assert on it before use.
    PaiementFormSheet *openForm(DetteFournisseursPage *page)
    {
        QTest::mouseClick(page->findChild<QToolButton *>(QStringLiteral("paiementButton")), Qt::LeftButton);
        PaiementFormSheet *form = nullptr;
        [&] { QTRY_VERIFY((form = window->window->findChild<PaiementFormSheet *>()) != nullptr); }();
        return form;
    }

    // Only clicks and does not wait for any outcome. Callers then either read the snack message or
    // wait for the sheet to leave the window.
    static void tapSave(PaiementFormSheet *form)
    {
        QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("saveButton")), Qt::LeftButton);
    }

    // Takes a fresh list from the box at each call, so a list kept from before a save does not
    // show what the save added.
    static QList<std::shared_ptr<AllUpdate>> updates() { return Boxes::getUpdates().value().values(); }
    // The tests read last() of this list as the payment just saved, so they depend on the box
    // giving its values with the newest one at the end.
    static QList<std::shared_ptr<AllPaiementDetteFournisseur>> payments()
    {
        return Boxes::getPaiementDetteFournisseurs().value().values();
    }

    // Writes a real picture to disk, because the receipt test reads the file back and compares its
    // bytes with what was stored.
    QString jpeg()
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(QColor(0x19, 0x76, 0xD2));
        const QString path = m_dir.filePath(QStringLiteral("recu.jpg"));
        EXPECT_TRUE(image.save(path, "JPG"));
        return path;
    }

private:
    int m_timeout = 0;
    // The directory is deleted together with the fixture, so a path from jpeg() is good only
    // during the test that asked for it.
    QTemporaryDir m_dir;
};

TEST_F(DetteTest, theAccountOfTheExampleSupplier)
{
    auto s = seedGrossiste();
    auto *page = show(new DetteFournisseursPage(s));
    // 10 × 1500 + 2 × 250 = 15500 bought; less the 5000 paid, 10500 is still owed. The dot in the
    // shown amounts separates thousands.
    EXPECT_EQ(card(page, "cardAchats"), QStringLiteral("15.500"));
    EXPECT_EQ(card(page, "cardPaiements"), QStringLiteral("5.000"));
    EXPECT_EQ(card(page, "cardSolde"), QStringLiteral("10.500"));
    // The payment button is offered while something is owed; the overpaid supplier of the next
    // test must not have it.
    EXPECT_TRUE(page->findChild<QToolButton *>(QStringLiteral("paiementButton"))->isVisible());
    auto *tabs = page->findChild<QTabWidget *>(QStringLiteral("detteTabs"));
    // Only the end of the tab text is compared, so anything placed before the title does not
    // matter. The count in brackets is the number of rows of that tab.
    EXPECT_TRUE(tabs->tabText(0).endsWith(QStringLiteral("Achats (2)")));
    EXPECT_TRUE(tabs->tabText(1).endsWith(QStringLiteral("Paiements (1)")));
    // Newest first; a product that is not found shows its key.
    EXPECT_EQ(texts(page, QStringLiteral("achatProduct")), (QStringList{"Produit (ID: p9)", "Riz 25 kg"}));
    EXPECT_EQ(texts(page, QStringLiteral("achatQuantity")), (QStringList{"Qté: 2 × 250", "Qté: 10 × 1.500"}));
    // The labels end with a space after the date, and the comparison is exact, so the space has to
    // stay in the expected text.
    EXPECT_EQ(texts(page, QStringLiteral("achatDate")), (QStringList{"04-03-2025 ", "01-03-2025 "}));
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("dette_fournisseur")).isEmpty());
    tabs->setCurrentIndex(1);
    // The picture below is taken from the whole window, so the tab change has to come to rest
    // first.
    TestWait::settleAnimations(page);
    EXPECT_EQ(texts(page, QStringLiteral("paiementDate")), QStringList{"01-05-2024 "});
    EXPECT_EQ(texts(page, QStringLiteral("paiementMode")), QStringList{"Mode: espèce"});
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("dette_fournisseur_paiements")).isEmpty());
}

TEST_F(DetteTest, overpaidEmptyAndInvalidSuppliers)
{
    auto s = addUser(QStringLiteral("s2"), QStringLiteral("aucun"), QStringLiteral("+221780000000"), QStringLiteral("2"));
    addStock(QStringLiteral("a"), QStringLiteral("p1"), QStringLiteral("1000"), QStringLiteral("4"), QStringLiteral("s2"));
    // The supplier key differs in case and has a trailing space. Its 4000 must stay out of the
    // total, which shows that purchases are matched on the exact key.
    addStock(QStringLiteral("b"), QStringLiteral("p1"), QStringLiteral("1000"), QStringLiteral("4"), QStringLiteral("S2 "));
    addPayment(QStringLiteral("pay1"), QStringLiteral("s2"), QStringLiteral("5000"));
    auto *page = show(new DetteFournisseursPage(s));
    EXPECT_EQ(card(page, "cardAchats"), QStringLiteral("4.000"));
    // Bought 4000 and paid 5000: the balance stops at 0 instead of going to -1000, and the 1000 in
    // excess appears in the note checked below.
    EXPECT_EQ(card(page, "cardSolde"), QStringLiteral("0"));
    EXPECT_FALSE(page->findChild<QToolButton *>(QStringLiteral("paiementButton"))->isVisible());
    // The stored name "aucun" counts as no name, so the page shows the telephone number in its
    // place.
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("supplierName"))->text(), QStringLiteral("+221780000000"));
    EXPECT_EQ(texts(page, QStringLiteral("overpaidNote")), QStringList{"↩ Payé en trop : 1.000 XOF, que le fournisseur doit à la boutique"});

    auto nobody = std::make_shared<AllUser>();
    // With an empty uid there is no account to add up, and the page shows a message instead of
    // figures.
    nobody->uid = QString();
    auto *invalid = show(new DetteFournisseursPage(nobody));
    EXPECT_EQ(texts(invalid, QStringLiteral("invalidContact")), QStringList{"Contact invalide"});
}

TEST_F(DetteTest, refusedAmountsWriteNothing)
{
    auto *page = show(new DetteFournisseursPage(seedGrossiste()));
    PaiementFormSheet *form = openForm(page);
    ASSERT_NE(form, nullptr);
    // An empty field and one holding only spaces count as missing, while a zero or a lone comma
    // counts as wrong. A refusal leaves the sheet open, which is why one form pointer serves all
    // the cases.
    const struct {
        const char *typed;
        const char *message;
    } cases[] = {{"", "Montant requis"}, {"   ", "Montant requis"}, {"0", "Montant invalide"}, {",", "Montant invalide"}};
    for (const auto &c : cases) {
        form->findChild<QLineEdit *>(QStringLiteral("montantField"))->setText(QString::fromUtf8(c.typed));
        tapSave(form);
        EXPECT_EQ(shownSnackText(page), QString::fromUtf8(c.message)) << c.typed;
    }
    // The one payment is the seeded one, so none of the refused amounts reached the box.
    EXPECT_EQ(payments().size(), 1);
    EXPECT_TRUE(updates().isEmpty());
    // The reader itself, without the form. Dots and decimals are refused, and so is a number of
    // twenty nines, which is beyond what a qint64 can hold. A refusal has no value and reads as 0
    // here through value_or.
    const struct {
        const char *cleaned;
        qint64 value;
    } amounts[] = {{"1500", 1500}, {"1.500", 0}, {"12.5", 0}, {"99999999999999999999", 0}};
    for (const auto &a : amounts)
        EXPECT_EQ(Money::readTyped(QString::fromUtf8(a.cleaned), Money::Typed::Positive).value_or(0), a.value)
            << a.cleaned;
}

TEST_F(DetteTest, aPaymentAboveTheDebtIsAskedAboutAndItsSurplusShown)
{
    // Owed 7000: 8 at 1000, paid 1000.
    auto s = addUser(QStringLiteral("s3"), QStringLiteral("Boulanger"), QStringLiteral("+221780000003"), QStringLiteral("2"));
    addStock(QStringLiteral("a"), QStringLiteral("p1"), QStringLiteral("1000"), QStringLiteral("8"), QStringLiteral("s3"));
    addPayment(QStringLiteral("pay1"), QStringLiteral("s3"), QStringLiteral("1000"));
    auto *page = show(new DetteFournisseursPage(s));
    // The note label is there even when nothing is overpaid, only hidden, so its visibility is
    // tested and not its presence.
    EXPECT_FALSE(page->findChild<QLabel *>(QStringLiteral("overpaidNote"))->isVisible());
    PaiementFormSheet *form = openForm(page);
    ASSERT_NE(form, nullptr);
    auto *amount = form->findChild<QLineEdit *>(QStringLiteral("montantField"));
    // Waits for the confirm button and returns the modal layer around it, so that texts and
    // buttons are looked up inside the question and not in the sheet beneath. Gives null when the
    // question does not come up in time.
    auto question = [this]() -> QWidget * {
        QPushButton *b = nullptr;
        [&] { QTRY_VERIFY((b = window->window->findChild<QPushButton *>(QStringLiteral("overpayConfirm"))) != nullptr); }();
        return b ? ModalLayer::of(b) : nullptr;
    };

    // Enter on the question keeps the money: the amount goes back to be mended.
    amount->setText(QStringLiteral("9 000"));
    tapSave(form);
    QWidget *ask = question();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(texts(ask, QStringLiteral("dialogMessage")),
              QStringList{"Ce paiement de 9.000 XOF dépasse les 7.000 XOF dus à ce fournisseur : les 2.000 XOF payés en trop "
                          "seront notés comme dus par le fournisseur à la boutique."});
    // The key goes to whichever widget has the focus, not to a chosen button, so this also checks
    // where the question puts its focus. Were that the confirm button, a hasty Enter would record
    // the payment.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(window->window->findChild<QPushButton *>(QStringLiteral("overpayConfirm")) == nullptr);
    EXPECT_EQ(payments().size(), 1);
    // The sheet has stayed open under the question, so the same field gets the focus back and the
    // pointer to it can be used again below.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(amount));

    // Asked again, the user confirms: the surplus is recorded and shown.
    amount->setText(QStringLiteral("9000"));
    tapSave(form);
    ask = question();
    ASSERT_NE(ask, nullptr);
    QTest::mouseClick(ask->findChild<QPushButton *>(QStringLiteral("overpayConfirm")), Qt::LeftButton);
    QTRY_VERIFY(window->window->findChild<PaiementFormSheet *>() == nullptr);
    ASSERT_EQ(payments().size(), 2);
    EXPECT_EQ(payments().last()->montant, QStringLiteral("9000"));
    // Bought 8000 and paid 1000 + 9000 = 10000: nothing is owed any more, and the 2000 beyond the
    // purchases are held apart as avance.
    EXPECT_EQ(card(page, "cardSolde"), QStringLiteral("0"));
    EXPECT_EQ(page->figures().avance, 2000);
    EXPECT_TRUE(page->findChild<QLabel *>(QStringLiteral("overpaidNote"))->isVisible());
    EXPECT_EQ(texts(page, QStringLiteral("overpaidNote")), QStringList{"↩ Payé en trop : 2.000 XOF, que le fournisseur doit à la boutique"});
}

TEST_F(DetteTest, aPaymentWithItsReceiptIsSentWithTheFilePart)
{
    picker.path = jpeg();
    auto *page = show(new DetteFournisseursPage(seedGrossiste()));
    PaiementFormSheet *form = openForm(page);
    ASSERT_NE(form, nullptr);
    form->findChild<QLineEdit *>(QStringLiteral("montantField"))->setText(QStringLiteral("1 500"));
    form->findChild<QComboBox *>(QStringLiteral("modeBox"))->setCurrentIndex(3);
    form->findChild<QPlainTextEdit *>(QStringLiteral("notesField"))->setPlainText(QStringLiteral("  facture 12  "));
    form->pickJustificatif(int(ImageSource::Gallery));
    // The picker is asked for a picture bounded in width and compressed, which limits the size of
    // the text kept in the record and of the upload.
    EXPECT_EQ(picker.lastOptions.maxWidth, 1920);
    EXPECT_EQ(picker.lastOptions.quality, 85);
    EXPECT_EQ(form->findChild<QLabel *>(QStringLiteral("justificatifText"))->text(), QStringLiteral("Pièce jointe"));
    TestWait::settleAnimations(window->window.get());
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("paiement_form")).isEmpty());
    // Read before the save, so that the date check further down has a lower bound: the stored day
    // cannot be earlier than this one.
    const QDate savedOn = Clock::today();
    tapSave(form);
    tapSave(form); // no second payment while the first is on its way

    WAIT_EQ(int(requestsFor("createPaiementDette").size()), 1, 5000);
    QTRY_VERIFY(window->window->findChild<PaiementFormSheet *>() == nullptr);
    // The seeded payment and one new one: the second tap stored nothing.
    ASSERT_EQ(payments().size(), 2);
    const auto paid = payments().last();
    EXPECT_EQ(paid->montant, QStringLiteral("1500"));
    EXPECT_EQ(paid->mode, QStringLiteral("mobile_money"));
    EXPECT_EQ(paid->notes, QStringLiteral("facture 12"));
    EXPECT_EQ(paid->fournisseur, QStringLiteral("s1"));
    // The day it was saved on, or the next one when midnight passed while it was sent.
    const QString paidOn = paid->date.value_or(QString());
    EXPECT_TRUE(paidOn == savedOn.toString(QStringLiteral("yyyy-MM-dd"))
                || paidOn == savedOn.addDays(1).toString(QStringLiteral("yyyy-MM-dd")))
        << paidOn.toStdString();
    ASSERT_TRUE(paid->justificatif.has_value());
    QFile file(*picker.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The record keeps the picture as base64 text that decodes to the exact bytes of the file, so
    // nothing encodes the image anew on the way.
    EXPECT_EQ(QByteArray::fromBase64(paid->justificatif->toLatin1()), file.readAll());

    const Json request = requestsFor("createPaiementDette")[0];
    EXPECT_EQ(request["version"], "v3");
    // The request carries the same pid as the local record, and the file name below is built from
    // it too, so the payment and its receipt can be matched.
    EXPECT_EQ(request["fields"]["pid"], JsonText::toStd(*paid->pid));
    EXPECT_EQ(request["fields"]["montant"], "1500");
    EXPECT_EQ(request["fields"]["notes"], "facture 12");
    EXPECT_EQ(request["fields"]["data"][0]["table"], "paiement_dette");
    EXPECT_EQ(request["fields"]["data"][0]["key"], 1);
    ASSERT_EQ(request["files"].size(), 1u);
    EXPECT_EQ(request["files"][0]["field"], "justificatif");
    EXPECT_EQ(request["files"][0]["name"], JsonText::toStd(QStringLiteral("justificatif_") + *paid->pid + QStringLiteral(".jpg")));
    // A confirmed payment leaves nothing in the queue; an entry left here would send it again at
    // the next push.
    EXPECT_TRUE(updates().isEmpty());
    EXPECT_EQ(shownSnackText(page), QStringLiteral("Paiement enregistré sur le serveur."));
    // The page counts the new payment.
    EXPECT_EQ(card(page, "cardPaiements"), QStringLiteral("6.500"));
    EXPECT_EQ(card(page, "cardSolde"), QStringLiteral("9.000"));
    // The session token goes with the requests but must not be written to the log, whatever line
    // is logged during a save.
    for (const QString &line : logLines)
        EXPECT_FALSE(line.contains(QStringLiteral("tok-admin-secret"))) << line.toStdString();
}

TEST_F(DetteTest, whatTheServerDidNotConfirmIsQueuedOnce)
{
    // Only a body that reports success confirms a payment, and the text "true" is accepted for it.
    // A refusal, a page of HTML, an error status and a request that never ends all put the payment
    // in the queue.
    const struct {
        Json shape;
        bool queued;
    } cases[] = {
        {Json{{"body", Json{{"success", "true"}}}}, false},
        {Json{{"body", Json{{"success", false}}}}, true},
        {Json{{"raw", "<html><body>Erreur</body></html>"}}, true},
        {Json{{"status", 500}}, true},
        {Json{{"hang", true}}, true},
    };
    auto *page = show(new DetteFournisseursPage(seedGrossiste()));
    // The service is not reset between turns, so its requests add up. Comparing with a running
    // count shows that each payment is sent exactly once, without a retry.
    int asked = 0;
    for (const auto &c : cases) {
        // Each payment alone in the queue: one queued behind another would
        // wait for the push, not go out on its own.
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        ASSERT_TRUE(service->seed(Json{{"createPaiementDette", c.shape}}));
        PaiementFormSheet *form = openForm(page);
        ASSERT_NE(form, nullptr);
        // Five payments of 100 stay far below the 10500 owed, so the question about overpaying
        // does not come up and block the save.
        form->findChild<QLineEdit *>(QStringLiteral("montantField"))->setText(QStringLiteral("100"));
        tapSave(form);
        // The hanging case closes the sheet only after the 1500 ms timeout, so the wait has to be
        // clearly longer than that.
        QTRY_VERIFY_WITH_TIMEOUT(window->window->findChild<PaiementFormSheet *>() == nullptr, 5000);
        EXPECT_EQ(requestsFor("createPaiementDette").size(), std::size_t(++asked)) << c.shape.dump();
        EXPECT_EQ(int(updates().size()), c.queued ? 1 : 0) << c.shape.dump();
        EXPECT_EQ(shownSnackText(page), c.queued ? QStringLiteral("Paiement enregistré localement. Synchronisation lors de la prochaine connexion.")
                                                 : QStringLiteral("Paiement enregistré sur le serveur."));
    }
    // The queue was cleared at the start of the last turn, so this entry belongs to the hanging
    // request. Both of its keys must be the pid of the payment, which ties the entry to the stored
    // record.
    const auto last = updates().last();
    EXPECT_EQ(last->table, QStringLiteral("paiement_dette"));
    EXPECT_EQ(last->action, QStringLiteral("create"));
    EXPECT_EQ(last->upid, payments().last()->pid);
    EXPECT_EQ(last->keyp, payments().last()->pid);
    EXPECT_TRUE(logged(QStringLiteral("Timeout lors de l'envoi du paiement")));
}

// A payment that waits in the queue, offline or refused, keeps its receipt
// picture and sends it as the file part when the queue is pushed.
TEST_F(DetteTest, aQueuedPaymentReachesTheServiceWithItsReceipt)
{
    picker.path = jpeg();
    auto *page = show(new DetteFournisseursPage(seedGrossiste()));
    const struct {
        const char *name;
        bool offline;
        Json shape;
    } cases[] = {
        {"offline", true, Json::object()},
        {"refused", false, Json{{"body", Json{{"success", false}}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the requests and prepared answers of the turn before, so the offline and the
        // refused case start alike.
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        c.offline ? offline() : online();
        ASSERT_TRUE(service->seed(Json{{"createPaiementDette", c.shape}}));
        PaiementFormSheet *form = openForm(page);
        ASSERT_NE(form, nullptr);
        form->findChild<QLineEdit *>(QStringLiteral("montantField"))->setText(QStringLiteral("700"));
        form->pickJustificatif(int(ImageSource::Gallery));
        tapSave(form);
        QTRY_VERIFY_WITH_TIMEOUT(window->window->findChild<PaiementFormSheet *>() == nullptr, 5000);
        ASSERT_EQ(updates().size(), 1);
        // Taken before the push, so the request sent later can be compared with the payment as it
        // was stored.
        const QString pid = payments().last()->pid.value_or(QString());

        online();
        // Drops the refusing answer and the request already made in the refused case. Without it
        // the push would be refused again, and the count of one below would not stand for the push
        // alone.
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(pushQueueNow());
        const Json sent = requestsFor("createPaiementDette");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["fields"]["pid"], JsonText::toStd(pid));
        ASSERT_EQ(sent[0]["files"].size(), 1u);
        EXPECT_EQ(sent[0]["files"][0]["field"], "justificatif");
        EXPECT_EQ(sent[0]["files"][0]["name"], JsonText::toStd(QStringLiteral("justificatif_") + pid + QStringLiteral(".jpg")));
        // The push was accepted, so the entry must be gone, or the next push would send the
        // payment a second time.
        EXPECT_TRUE(updates().isEmpty());
    }
}

TEST_F(DetteTest, withoutTokenOrShopTheOfflinePaymentStillWaitsInTheQueue)
{
    auto s = seedGrossiste();
    // Offline without a token, online without a shop, and offline with both present. The middle
    // case shows that a connection alone is not enough to send.
    const struct {
        bool online;
        const char *pref;
    } cases[] = {{false, "token"}, {true, "shopid"}, {false, nullptr}};
    auto *page = show(new DetteFournisseursPage(s));
    int n = 0;
    for (const auto &c : cases) {
        // Both preferences are written back at each turn, because the turn before may have removed
        // one of them.
        ASSERT_TRUE(prefs().setString(QStringLiteral("token"), QStringLiteral("tok-admin-secret")));
        ASSERT_TRUE(prefs().setString(QStringLiteral("shopid"), QStringLiteral("shop-1")));
        if (c.pref) {
            ASSERT_TRUE(prefs().remove(QString::fromLatin1(c.pref)));
        }
        if (c.online)
            online();
        else
            offline();
        PaiementFormSheet *form = openForm(page);
        ASSERT_NE(form, nullptr);
        form->findChild<QLineEdit *>(QStringLiteral("montantField"))->setText(QStringLiteral("200"));
        tapSave(form);
        QTRY_VERIFY_WITH_TIMEOUT(window->window->findChild<PaiementFormSheet *>() == nullptr, 5000);
        // This test does not clear the queue, so it grows by one entry per turn: 1, 2, then 3.
        EXPECT_EQ(int(updates().size()), ++n);
        EXPECT_EQ(shownSnackText(page), QStringLiteral("Paiement enregistré localement. Synchronisation lors de la prochaine connexion."));
    }
    // Covers the online turn as well: without a shop id no request is even tried.
    EXPECT_TRUE(requestsFor("createPaiementDette").empty());
}

TEST_F(DetteTest, theDetailOfAPaymentShowsItsReceiptOrSaysItCannot)
{
    auto s = addUser(QStringLiteral("s1"), QStringLiteral("Grossiste"), QStringLiteral("77"), QStringLiteral("2"));
    addStock(QStringLiteral("a"), QStringLiteral("p1"), QStringLiteral("1000"), QStringLiteral("9"), QStringLiteral("s1"));
    // One receipt is a real picture and the other is text that is not base64, so both outcomes of
    // decoding are seen for the same supplier.
    auto good = addPayment(QStringLiteral("p1"), QStringLiteral("s1"), QStringLiteral("1000"), QStringLiteral("2025-03-01"),
                           TestImages::pngBase64(Qt::red));
    auto bad = addPayment(QStringLiteral("p2"), QStringLiteral("s1"), QStringLiteral("500"), QStringLiteral("2025-03-02"),
                          QStringLiteral("@@pas-du-base64@@"));
    auto *page = show(new DetteFournisseursPage(s));
    page->showPaiementDetail(bad);
    QWidget *sheet = nullptr;
    QTRY_VERIFY((sheet = topSheet()) != nullptr);
    EXPECT_EQ(texts(sheet, QStringLiteral("imageUnavailable")), QStringList{"Image non disponible"});
    EXPECT_EQ(texts(sheet, QStringLiteral("detailMontant")), QStringList{"500 XOF"});
    TestWait::settleAnimations(window->window.get());
    EXPECT_FALSE(grabToPng(window->window.get(), QStringLiteral("paiement_detail_sans_image")).isEmpty());
    window->navigator->pop();
    // The closed sheet has to be gone before the next one is opened, or topSheet() could return
    // the old one and the picture would be looked for there.
    QTRY_VERIFY(topSheet() == nullptr);
    page->showPaiementDetail(good);
    QTRY_VERIFY((sheet = topSheet()) != nullptr);
    EXPECT_NE(sheet->findChild<QLabel *>(QStringLiteral("justificatifImage")), nullptr);
}

} // namespace
