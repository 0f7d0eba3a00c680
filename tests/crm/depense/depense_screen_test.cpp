/*
 * Drives the expense screen as a user does, with clicks, typing and keys, against a test service
 * that records requests and can be told how to answer. A test usually prepares boxes and picker,
 * shows the screen, acts on it and then compares three places: the requests received, the boxes,
 * and the texts on screen. An expense the service confirms leaves an entry in the Indates box,
 * while one that is not confirmed waits in Updates for the next push. Sheets and redraws are
 * animated, so the helpers wait for them to settle before the next widget is looked up.
 */
#include "core/dates/clock.h"
#include "depense_fixture.h"
#include "crm/queue_push.h"

#include "models/store/record_store.h"
#include "platform/settings.h"
#include "services/offline_write.h"
#include "support/grab.h"
#include "support/keyboard_walk.h"
#include "support/qt_print.h"
#include "support/snack_text.h"
#include "ui/modal_layer.h"

#include <QComboBox>
#include <QGraphicsView>
#include <QWheelEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>

namespace {

class DepenseScreenTest : public DepenseFixture
{
protected:
    // The newest widget of that name (a sheet that is closing may still
    // hold an older one).
    template <class W = QWidget>
    W *find(const QString &name)
    {
        const QList<W *> all = window->window->findChildren<W *>(name);
        return all.isEmpty() ? nullptr : all.last();
    }

    void click(const QString &name)
    {
        TestWait::settleAnimations(window->window.get()); // widgets of a redraw replace the older ones
        QPushButton *button = nullptr;
        // The button is looked up again at each try, because a redraw may replace it while the
        // loop waits. It must also be visible, as a sheet still opening can already hold it.
        QTRY_VERIFY((button = find<QPushButton>(name)) != nullptr && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Fills the entry sheet and presses "Créer"; waits for the recording.
    void record(Depense *screen, const QString &motif, const QString &montant, const QString &category = {},
                bool photo = false)
    {
        screen->openEntrySheet();
        QLineEdit *motifField = nullptr;
        QTRY_VERIFY((motifField = find<QLineEdit>(QStringLiteral("motifField"))) != nullptr);
        motifField->setText(motif);
        find<QLineEdit>(QStringLiteral("montantField"))->setText(montant);
        // Without a category the step is skipped and the expense is recorded with none. With one,
        // the list has to close before the next click, hence the wait.
        if (!category.isEmpty()) {
            click(QStringLiteral("entryCategory"));
            click(QStringLiteral("category_") + category);
            TestWait::settleAnimations(window->window.get());
        }
        if (photo) {
            click(QStringLiteral("receiptTile"));
            click(QStringLiteral("sourceGallery"));
            // The path is filled once the picked picture has been taken over. Pressing "Créer"
            // earlier could record the expense without its photo.
            QTRY_VERIFY(!screen->justificatifPath().isEmpty());
            TestWait::settleAnimations(window->window.get());
        }
        // The spy is set up before the click, so a recording that ends at once is counted as well.
        QSignalSpy finished(screen, &Depense::recordingFinished);
        QTest::mouseClick(find<QPushButton>(QStringLiteral("createButton")), Qt::LeftButton);
        // The wait of 8000 ms is well above the request timeout of 1500 set by the fixture, so a
        // service that never answers still ends in a finished recording.
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 8000);
        TestWait::settleAnimations(window->window.get());
    }

    // Gives the last record in the box's order, taken as the newest one, or null when the box is
    // empty; callers that dereference it need a recorded sale first.
    static std::shared_ptr<AllVente> lastSale()
    {
        const auto all = Boxes::getVentes().value().values();
        return all.isEmpty() ? nullptr : all.last();
    }
};

TEST_F(DepenseScreenTest, anExpenseWithItsPhotoIsSentAndListedUnderItsCategory)
{
    addCategory(QStringLiteral("cat-f"), QStringLiteral("Fournitures"));
    // From here on the scripted picker answers with this file, as if the user had chosen it in the
    // gallery.
    picker.path = receiptPicture();
    auto *screen = show(new Depense, {800, 900});

    screen->openEntrySheet();
    QLineEdit *motifField = nullptr;
    QTRY_VERIFY((motifField = find<QLineEdit>(QStringLiteral("motifField"))) != nullptr);
    motifField->setText(QStringLiteral("Ramettes de papier"));
    find<QLineEdit>(QStringLiteral("montantField"))->setText(QStringLiteral("2 500"));
    click(QStringLiteral("entryCategory"));
    click(QStringLiteral("category_cat-f"));
    click(QStringLiteral("receiptTile"));
    click(QStringLiteral("sourceGallery"));
    QTRY_VERIFY(!screen->justificatifPath().isEmpty());
    // These are the values the screen passed to the picker, not properties of the picture, which
    // is only 320 by 200.
    EXPECT_EQ(picker.lastOptions.maxWidth, 1920);
    EXPECT_EQ(picker.lastOptions.quality, 85);
    // The expense keeps a copy with its own name in the data directory. The path picked by the
    // user is not stored, so the receipt stays readable when the original goes away.
    const QString copy = screen->justificatifPath();
    EXPECT_TRUE(QFileInfo(copy).fileName().startsWith(QStringLiteral("justificatif_")));
    // The data directory may be reached through a symbolic link, so its resolved path and its
    // plain path are both accepted.
    EXPECT_TRUE(copy.startsWith(QDir(Settings::instance().dataDir()).canonicalPath()) || copy.startsWith(Settings::instance().dataDir()));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("depense_entry_sheet"));

    QSignalSpy finished(screen, &Depense::recordingFinished);
    QTest::mouseClick(find<QPushButton>(QStringLiteral("createButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 8000);

    const Json requests = requestsFor("createVente");
    ASSERT_EQ(requests.size(), 1u);
    const Json &fields = requests[0]["fields"];
    EXPECT_EQ(fields["typev"], "3");
    // Typed as "2 500", the amount goes out and is stored as "2500", without the space.
    EXPECT_EQ(fields["montant"], "2500");
    EXPECT_EQ(fields["client"], "s");
    // Paid from the cash drawer, said to the service and to the other devices.
    EXPECT_EQ(fields["mode"], "cash");
    EXPECT_EQ(fields["categoryId"], "cat-f");
    // The request carries the sale twice: as plain fields, and as a row for table "vente" inside
    // "data". Amount and mode must agree in both.
    EXPECT_EQ(fields["data"][0]["table"], "vente");
    EXPECT_EQ(fields["data"][0]["data"][0]["montant"], "2500");
    EXPECT_EQ(fields["data"][0]["data"][0]["mode"], "cash");
    ASSERT_EQ(requests[0]["files"].size(), 1u);
    EXPECT_EQ(requests[0]["files"][0]["field"], "justificatif");
    // The uploaded file bears the name of the copy, so the service and the local record speak of
    // the same receipt.
    EXPECT_EQ(QString::fromStdString(requests[0]["files"][0]["name"].get<std::string>()), QFileInfo(copy).fileName());
    EXPECT_GT(requests[0]["files"][0]["size"].get<int>(), 0);

    const auto sale = lastSale();
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->type, QStringLiteral("3"));
    EXPECT_EQ(sale->montant, QStringLiteral("2500"));
    EXPECT_EQ(sale->mode, QStringLiteral("cash"));
    EXPECT_EQ(sale->justificatif, copy);
    EXPECT_EQ(sale->categoryId, QStringLiteral("cat-f"));
    // A confirmed expense is entered in Indates and leaves nothing in Updates. Were it in both,
    // the next push would send it a second time.
    EXPECT_EQ(Boxes::getIndates().value().length(), 1);
    EXPECT_EQ(Boxes::getUpdates().value().length(), 0);
    EXPECT_FALSE(screen->isBusy());
    // The token is sent to the service but must not end up in the log.
    EXPECT_FALSE(logged(QStringLiteral("tok-admin-secret")));

    QTRY_VERIFY(find(QStringLiteral("depense_group_cat-f")) != nullptr);
    QTRY_VERIFY(find(QStringLiteral("depenseRow_") + *sale->vid) != nullptr);
    EXPECT_EQ(find<QLabel>(QStringLiteral("monthFigures"))->text(), QStringLiteral("2.500 f · 1 dép."));
    grabToPng(window->window.get(), QStringLiteral("depense_list_wide"));

    // The detail of that very expense shows the local copy of the photo.
    screen->showDepenseDetailsDialog(screen->ledger().getFilteredDepenses(screen->currentMonth()).first(), false);
    QTRY_VERIFY(find(QStringLiteral("depenseDetails")) != nullptr);
    auto *image = find<QLabel>(QStringLiteral("justificatifImage"));
    ASSERT_NE(image, nullptr);
    // A pixmap that is not null proves that the file was found and decoded; the label alone would
    // exist without it.
    EXPECT_FALSE(image->pixmap().isNull());
    EXPECT_EQ(find<QLabel>(QStringLiteral("detailsCategory"))->text(), QStringLiteral("⌂  Fournitures"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("detailsAmount"))->text(), QStringLiteral("2.500 XOF"));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("depense_detail"));
}

TEST_F(DepenseScreenTest, offlineTheExpenseIsQueuedOnceAndListed)
{
    addCategory(QStringLiteral("cat-t"), QStringLiteral("Transport"));
    offline();
    auto *screen = show(new Depense, {500, 900});
    record(screen, QStringLiteral("Taxi"), QStringLiteral("3000"), QStringLiteral("cat-t"));

    // Offline, the expense is not even tried against the service. It goes straight to the queue as
    // a "create" for table "vente".
    EXPECT_TRUE(requestsFor("createVente").empty());
    const auto updates = Boxes::getUpdates().value().values();
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates[0]->table, QStringLiteral("vente"));
    EXPECT_EQ(updates[0]->action, QStringLiteral("create"));
    // The upid links the queue entry to the sale in the box; without the same value a later push
    // could not be matched to its record.
    EXPECT_EQ(updates[0]->upid, lastSale()->vid);
    EXPECT_EQ(Boxes::getIndates().value().length(), 0);
    EXPECT_TRUE(shownSnackText(screen).contains(QStringLiteral("plus tard")));
    QTRY_VERIFY(find(QStringLiteral("depense_group_cat-t")) != nullptr);
    // Compact width: the filters open in a sheet.
    QTRY_VERIFY(find(QStringLiteral("filterButton")) != nullptr);
    grabToPng(window->window.get(), QStringLiteral("depense_list_compact"));
}

// An expense with the keyboard alone: the cursor starts in the reason, Tab
// goes to the amount and then "Créer" (the receipt picture after it), Enter
// from the reason records; the category is chosen with Tab and Enter too.
TEST_F(DepenseScreenTest, anExpenseIsRecordedWithTabAndEnterAlone)
{
    addCategory(QStringLiteral("cat-t"), QStringLiteral("Transport"));
    offline();
    auto *screen = show(new Depense, {500, 900});
    screen->openEntrySheet();
    QTRY_VERIFY(find<QLineEdit>(QStringLiteral("motifField")) != nullptr);
    KeyboardWalk keys(find<QLineEdit>(QStringLiteral("motifField")));
    QTRY_COMPARE(keys.focusName(), QStringLiteral("motifField"));
    // The walk follows Tab all the way round and gives the names in order. Only the first four and
    // the last two are fixed, so other stops may lie between them.
    const QStringList chain = keys.cycle();
    ASSERT_GE(chain.size(), 6) << chain.join(u' ').toStdString();
    EXPECT_EQ(chain.mid(0, 4), (QStringList{"motifField", "montantField", "createButton", "receiptTile"}));
    EXPECT_EQ(chain.mid(chain.size() - 2), (QStringList{"entryDate", "entryCategory"}));
    // Back at the category: Enter opens its list, Tab and Enter pick one.
    QTest::keyClick(keys.focus(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(keys.focusName(), QStringLiteral("entryCategory"));
    keys.press(Qt::Key_Return);
    QTRY_VERIFY(find(QStringLiteral("categoryPicker")) != nullptr);
    TestWait::settleAnimations(window->window.get());
    // The number of Tab presses is bounded, so a category that cannot take the focus fails the
    // check below instead of looping for ever.
    for (int i = 0; i < 4 && keys.focusName() != QStringLiteral("category_cat-t"); ++i)
        keys.press(Qt::Key_Tab);
    ASSERT_EQ(keys.focusName(), QStringLiteral("category_cat-t"));
    keys.press(Qt::Key_Return);
    // The picker must be gone and the focus back on the button that opened it, or the Tab that
    // follows would start from somewhere else.
    QTRY_VERIFY(find(QStringLiteral("categoryPicker")) == nullptr);
    QTRY_COMPARE(keys.focusName(), QStringLiteral("entryCategory"));
    // The category is the last stop of the chain, so one Tab wraps round to the reason.
    keys.press(Qt::Key_Tab);
    QSignalSpy finished(screen, &Depense::recordingFinished);
    EXPECT_EQ(keys.tabThrough({"Taxi", "3000"}), (QStringList{"motifField", "montantField"}));
    // One step back puts the focus in a text field, so that Enter is tried from there and not on
    // the button.
    QTest::keyClick(keys.focus(), Qt::Key_Backtab, Qt::ShiftModifier);
    keys.press(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 8000);
    const auto sale = lastSale();
    ASSERT_NE(sale, nullptr);
    EXPECT_EQ(sale->motif, QStringLiteral("Taxi"));
    EXPECT_EQ(sale->montant, QStringLiteral("3000"));
    EXPECT_EQ(sale->categoryId, QStringLiteral("cat-t"));
}

// A reply counts as a confirmation only if it says so in full. A message without a upid is not
// enough, nor is a upid next to success false, and the same goes for an error status, a page of
// HTML, an empty body or silence until the timeout. In each case the expense is kept once in the
// queue.
TEST_F(DepenseScreenTest, anExpenseTheServerDidNotConfirmIsQueuedOnce)
{
    const struct {
        const char *name;
        Json shape;
    } cases[] = {
        {"500", Json{{"status", 500}}},
        {"html", Json{{"raw", "<html><body>Erreur</body></html>"}}},
        {"empty", Json{{"raw", ""}}},
        {"hang", Json{{"hang", true}}},
        {"no upid", Json{{"body", Json{{"status", 1}, {"message", "Dépense enregistrée"}}}}},
        {"refused", Json{{"body", Json{{"success", false}, {"upid", "sd-1"}}}}},
    };
    auto *screen = show(new Depense, {800, 900});
    // The requests add up over the cases, as the service is not reset between them. Raising the
    // expected number by one each time shows that no case sends twice.
    std::size_t asked = 0;
    for (const auto &c : cases) {
        // Each expense alone in the queue: one queued behind another would
        // wait for the push, not go out on its own.
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        // Sets how the service answers createVente from now on; the next turn replaces it.
        ASSERT_TRUE(service->seed(Json{{"createVente", c.shape}}));
        record(screen, QStringLiteral("Essai ") + QString::fromUtf8(c.name), QStringLiteral("100"));
        EXPECT_EQ(requestsFor("createVente").size(), ++asked) << c.name;
        EXPECT_EQ(Boxes::getUpdates().value().length(), 1) << c.name;
        EXPECT_EQ(Boxes::getIndates().value().length(), 0) << c.name;
        EXPECT_FALSE(screen->isBusy()) << c.name;
        EXPECT_TRUE(shownSnackText(screen).contains(QStringLiteral("plus tard"))) << c.name;
    }
}

// An expense that waits in the queue, because the device was offline or the
// service did not confirm it, reaches the service with its receipt photo
// when the queue is pushed.
TEST_F(DepenseScreenTest, aQueuedExpenseReachesTheServiceWithItsPhoto)
{
    picker.path = receiptPicture();
    const struct {
        const char *name;
        bool offline;
        Json shape;
    } cases[] = {
        {"offline", true, Json::object()},
        {"500", false, Json{{"status", 500}}},
    };
    auto *screen = show(new Depense, {800, 900});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the requests and the answers of the previous case, so that each one starts from
        // a service that behaves normally.
        ASSERT_TRUE(service->reset());
        c.offline ? offline() : online();
        ASSERT_TRUE(service->seed(Json{{"createVente", c.shape}}));
        record(screen, QStringLiteral("Loyer ") + QString::fromUtf8(c.name), QStringLiteral("150000"), {}, true);
        ASSERT_EQ(Boxes::getUpdates().value().length(), 1);
        const QString vid = lastSale()->vid.value_or(QString());

        online();
        // The second reset removes the 500 answer and the request of the first attempt. Without it
        // the push would be refused again, and the case "500" would count two requests instead of
        // one.
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(pushQueueNow());
        const Json sent = requestsFor("createVente");
        ASSERT_EQ(sent.size(), 1u);
        // The push must carry the vid given at recording time. A new one would make the service
        // see a different expense from the one in the box.
        EXPECT_EQ(QString::fromStdString(sent[0]["fields"]["vid"].get<std::string>()), vid);
        // The queue entry has to lead back to the photo on disk, because the file is sent along at
        // push time and with its content, not just its name.
        ASSERT_EQ(sent[0]["files"].size(), 1u);
        EXPECT_EQ(sent[0]["files"][0]["field"], "justificatif");
        EXPECT_GT(sent[0]["files"][0]["size"].get<int>(), 0);
        EXPECT_EQ(sent[0]["fields"]["token"], "tok-admin-secret");
        EXPECT_EQ(Boxes::getUpdates().value().length(), 0) << "confirmed, so no longer queued";
    }
}

// Not even the queue can take the expense: the user is told it was not kept.
TEST_F(DepenseScreenTest, anExpenseThatCannotBeQueuedSaysSo)
{
    offline();
    auto *screen = show(new Depense, {800, 900});
    // Closing the box makes each write to the queue fail while the sales box stays open. The
    // device is offline too, so neither way to the service is left.
    ASSERT_TRUE(RecordStore::instance().closeBox(QStringLiteral("updates")).ok());
    record(screen, QStringLiteral("Taxi"), QStringLiteral("2000"));
    EXPECT_EQ(shownSnackText(screen), OfflineWrite::lostMessage());
    EXPECT_EQ(lastSale()->motif, QStringLiteral("Taxi")) << "the expense itself stays on this device";
}

// A reason from a record is shown as written, never read as markup.
TEST_F(DepenseScreenTest, aReasonIsShownAsWritten)
{
    // Dated today, because the screen opens on the current month and would not show the row
    // otherwise.
    addExpense(QStringLiteral("d-markup"), Clock::today().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 10:00:00.000"),
               QStringLiteral("90000"), std::nullopt, QStringLiteral("tok-admin-secret"), QStringLiteral("<b>Loyer</b> & co"));
    show(new Depense, {800, 900});
    QLabel *reason = nullptr;
    QTRY_VERIFY((reason = find<QLabel>(QStringLiteral("rowMotif"))) != nullptr && reason->isVisible());
    // By default a QLabel guesses whether its text is rich and would render the tags as bold.
    // Since text() returns the same string either way, the format is the check that proves how it
    // is drawn.
    EXPECT_EQ(reason->textFormat(), Qt::PlainText);
    EXPECT_EQ(reason->text(), QStringLiteral("<b>Loyer</b> & co"));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("depense_reason_as_written"));
}

TEST_F(DepenseScreenTest, anAmountThatIsNoWholeNumberIsRefused)
{
    auto *screen = show(new Depense, {800, 900});
    for (const char *typed : {"1.500", "-5", "1/2", "12a", ""}) {
        screen->openEntrySheet();
        QLineEdit *motif = nullptr;
        QTRY_VERIFY((motif = find<QLineEdit>(QStringLiteral("motifField"))) != nullptr);
        // The reason is filled in, so the amount is the only thing that can stop the recording.
        motif->setText(QStringLiteral("Essai"));
        find<QLineEdit>(QStringLiteral("montantField"))->setText(QString::fromUtf8(typed));
        QTest::mouseClick(find<QPushButton>(QStringLiteral("createButton")), Qt::LeftButton);
        EXPECT_EQ(find<QLabel>(QStringLiteral("montantError"))->text(), QStringLiteral("Veuillez saisir un montant")) << typed;
        EXPECT_TRUE(find(QStringLiteral("entrySheet"))->isVisible()) << typed;
        // The refused sheet stays open, as checked just above. It is closed by hand so that the
        // next turn finds the fields of a new sheet.
        Navigator::of(screen)->pop();
        TestWait::settleAnimations(window->window.get());
    }
    // Checked after all the refused amounts: not one of them has written a sale or sent a request.
    EXPECT_EQ(Boxes::getVentes().value().length(), 0);
    EXPECT_TRUE(requestsFor("createVente").empty());
}

// The category is stored on the device whatever the service says; the reply decides only the
// message and whether the category is queued. Success may come as a boolean or as the text "true".
// A refusal, a page that is no JSON, an error status and a missing connection each leave one queue
// entry.
TEST_F(DepenseScreenTest, categoryCreationOutcomes)
{
    const struct {
        const char *name;
        Json shape;
        bool online;
        const char *ending;
        int queued;
    } cases[] = {
        {"ok", Json::object(), true, " créée et enregistrée sur le serveur", 0},
        {"texte", Json{{"body", {{"success", "true"}}}}, true, " créée et enregistrée sur le serveur", 0},
        {"refus", Json{{"body", {{"success", false}}}}, true, " créée localement. Réponse serveur inattendue.", 1},
        {"html", Json{{"raw", "<html>"}}, true, " créée localement. Réponse serveur invalide.", 1},
        {"500", Json{{"status", 500}}, true, " créée localement. Échec envoi serveur (500).", 1},
        {"horsligne", Json::object(), false, " créée localement. Synchronisation au serveur lors de la prochaine connexion.", 1},
    };
    auto *screen = show(new Depense, {800, 900});
    for (const auto &c : cases) {
        // Each category alone in the queue: one queued behind another would
        // wait for the push, not go out on its own.
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        ASSERT_TRUE(service->seed(Json{{"depenseCategories", c.shape}}));
        if (c.online)
            online();
        else
            offline();
        screen->showCreateCategoryDialog();
        QLineEdit *field = nullptr;
        QTRY_VERIFY((field = find<QLineEdit>(QStringLiteral("categoryNameField"))) != nullptr);
        // The spaces around the name must be trimmed: "  Loyer ok  " is stored and announced as
        // "Loyer ok".
        field->setText(QStringLiteral("  Loyer ") + QString::fromUtf8(c.name) + QStringLiteral("  "));
        QSignalSpy done(screen, &Depense::categoryFinished);
        QTest::mouseClick(find<QPushButton>(QStringLiteral("categoryCreate")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(done.count() == 1, 8000);
        const QString name = QStringLiteral("Loyer ") + QString::fromUtf8(c.name);
        // Only the start of the message is compared, so words after the expected ending do not
        // matter. The endings begin with a space because they follow the quoted name.
        EXPECT_TRUE(shownSnackText(screen).startsWith(QStringLiteral("Catégorie \"%1\"").arg(name) + QString::fromUtf8(c.ending)))
            << c.name << " : " << shownSnackText(screen).toStdString();
        EXPECT_EQ(Boxes::getUpdates().value().length(), c.queued) << c.name;
        EXPECT_EQ(Boxes::getDepenseCategories().value().values().last()->name, name);
        TestWait::settleAnimations(window->window.get());
    }
    // The queue is emptied at each turn, so this is the entry of the last case, the one made
    // offline. Its row must carry the shop of the session.
    const auto update = Boxes::getUpdates().value().values().last();
    EXPECT_EQ(update->table, QStringLiteral("depensecategory"));
    const Json row = update->dataJson()[0];
    EXPECT_EQ(row["shopId"], "shop-1");
    // A blank name creates nothing and leaves the dialog open.
    const qsizetype before = Boxes::getDepenseCategories().value().length();
    screen->showCreateCategoryDialog();
    QLineEdit *field = nullptr;
    QTRY_VERIFY((field = find<QLineEdit>(QStringLiteral("categoryNameField"))) != nullptr);
    field->setText(QStringLiteral("   "));
    QTest::mouseClick(find<QPushButton>(QStringLiteral("categoryCreate")), Qt::LeftButton);
    // Compared with the count taken before the click, since the box still holds the categories of
    // the cases above.
    EXPECT_EQ(Boxes::getDepenseCategories().value().length(), before);
    EXPECT_TRUE(find(QStringLiteral("createCategoryDialog"))->isVisible());
    screen->showCategoriesDialog();
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("depense_categories"));

    // Offline with a queue that cannot take it: never "at the next connection".
    if (ModalLayer *layer = ModalLayer::of(find(QStringLiteral("categoriesDialog"))))
        layer->done();
    offline();
    ASSERT_TRUE(RecordStore::instance().closeBox(QStringLiteral("updates")).ok());
    screen->showCreateCategoryDialog();
    // Earlier dialogs may still leave a field of the same name behind, so the test waits until the
    // newest one is visible before it types.
    QTRY_VERIFY((field = find<QLineEdit>(QStringLiteral("categoryNameField"))) != nullptr && field->isVisible());
    field->setText(QStringLiteral("Transport"));
    // A new spy, as the ones above ended with their loop turns. The category must finish even when
    // it can neither be sent nor queued.
    QSignalSpy lost(screen, &Depense::categoryFinished);
    QTest::mouseClick(find<QPushButton>(QStringLiteral("categoryCreate")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(lost.count() == 1, 8000);
    EXPECT_EQ(shownSnackText(screen), OfflineWrite::lostMessage());
}

TEST_F(DepenseScreenTest, whereAReceiptIsReadFrom)
{
    // Only scheme, host and port are kept, because receipts lie under the root of the site and not
    // under the path of the service address.
    const QString base = service->baseUrl().adjusted(QUrl::RemovePath).toString();
    const struct {
        const char *value;
        QString url;
    } cases[] = {
        {"", QString()},
        {"web_memory", QString()},
        {"HTTPS://cdn.exemple.sn/r.jpg", QStringLiteral("HTTPS://cdn.exemple.sn/r.jpg")},
        {"recu_12.jpg", base + QStringLiteral("/public/uploads/depenses/recu_12.jpg")},
        {"/recu_12.jpg", base + QStringLiteral("/public/uploads/depenses/recu_12.jpg")},
    };
    // A full address is kept as it is, even with its scheme in capitals. A bare file name is put
    // under the uploads folder, and a leading slash does not produce a double one. An empty value
    // and "web_memory" give no address at all.
    for (const auto &c : cases)
        EXPECT_EQ(Depense::justificatifImageUrl(QString::fromUtf8(c.value)), c.url) << c.value;

    // Only a "justificatif_" copy inside the data directory is read as a file.
    const QString inside = QDir(Settings::instance().dataDir()).filePath(QStringLiteral("justificatif_1.jpg"));
    QImage(8, 8, QImage::Format_RGB32).save(inside, "JPG");
    // The name has the right prefix but lies in another directory, while the next path is in the
    // data directory without the prefix. Each breaks one half of the rule, so both halves are
    // tested alone.
    const QString outsideName = pictures.filePath(QStringLiteral("justificatif_2.jpg"));
    QImage(8, 8, QImage::Format_RGB32).save(outsideName, "JPG");
    const QString other = QDir(Settings::instance().dataDir()).filePath(QStringLiteral("boxes.hive"));
    EXPECT_FALSE(Depense::localJustificatifPath(inside).isEmpty());
    EXPECT_TRUE(Depense::localJustificatifPath(outsideName).isEmpty());
    EXPECT_TRUE(Depense::localJustificatifPath(other).isEmpty());
    // This path begins with the text of the data directory but leads out of it through "..".
    // Comparing only the beginning of the text would let it pass, so the path has to be resolved
    // first.
    EXPECT_TRUE(Depense::localJustificatifPath(QDir(Settings::instance().dataDir()).filePath(QStringLiteral("../justificatif_1.jpg"))).isEmpty());

    // "web_memory" is no receipt.
    addExpense(QStringLiteral("w"), thisYear("01-02 10:00:00.000"), QStringLiteral("10"));
    auto *screen = show(new Depense, {800, 900});
    // The entry is built by hand to set exactly the fields under test, and carries the vid of the
    // record just added.
    auto depense = std::make_shared<DepenseEntry>();
    depense->vid = QStringLiteral("w");
    depense->justificatif = QStringLiteral("web_memory");
    screen->showDepenseDetailsDialog(depense, false);
    QTRY_VERIFY(find(QStringLiteral("noJustificatif")) != nullptr);
    EXPECT_EQ(find<QLabel>(QStringLiteral("detailsCategory"))->text(), QStringLiteral("⌂  Aucune catégorie"));
}

// The detail names its author from the user records, a token before an id,
// never by the `auteur` a user record carries (its creator), and reads its date.
TEST_F(DepenseScreenTest, theDetailNamesItsAuthorAndReadsItsDate)
{
    addUser(QStringLiteral("u-1"), QStringLiteral("Awa Diop"), QStringLiteral("770000001"), QStringLiteral("tok-awa"));
    // The text "tok-fatou" is the uid of this user and the token of the next one. The expense must
    // name the owner of the token, Fatou Fall.
    addUser(QStringLiteral("tok-fatou"), QStringLiteral("Ousmane Sy"), QStringLiteral("770000002"));
    addUser(QStringLiteral("u-3"), QStringLiteral("Fatou Fall"), QStringLiteral("770000003"),
            QStringLiteral("tok-fatou"));
    // Without a stored name, an expense of the signed-in user reads "Moi" and not a name.
    prefs().remove(QStringLiteral("nom"));
    auto *screen = show(new Depense, {800, 900});
    const struct {
        const char *auteur;
        const char *date;
        const char *author;
        const char *when;
    } cases[] = {
        {"tok-awa", "2026-03-04 10:05:00.000", "Awa Diop", "04/03/2026    ◷ 10:05"},
        {"u-1", "2026-12-31 23:59:00.000", "Awa Diop", "31/12/2026    ◷ 23:59"},
        {"tok-fatou", "2026-03-04 10:05:00.000", "Fatou Fall", "04/03/2026    ◷ 10:05"},
        {"tok-admin-secret", "2026-03-04 10:05:00.000", "Moi", "04/03/2026    ◷ 10:05"},
        {"tok-somebody-else", "2026-03-04 10:05:00.000", "Non spécifié", "04/03/2026    ◷ 10:05"},
        {"77 123 45 67", "2026-03-04 10:05:00.000", "77 123 45 67", "04/03/2026    ◷ 10:05"},
        {"", "pas une date", "", "pas une date    ◷ pas une date"},
    };
    // An author that matches no user is shown in two ways: text that looks like a token becomes
    // "Non spécifié", while "77 123 45 67" is shown as written. A date that cannot be read appears
    // unchanged in the place of both the day and the time.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.auteur);
        auto depense = std::make_shared<DepenseEntry>();
        depense->vid = QStringLiteral("d-1");
        depense->motif = QStringLiteral("Carburant du groupe");
        depense->montant = QStringLiteral("1500");
        depense->auteur = QString::fromUtf8(c.auteur);
        depense->date = QString::fromUtf8(c.date);
        screen->showDepenseDetailsDialog(depense, false);
        QTRY_VERIFY(find(QStringLiteral("depenseDetails")) != nullptr);
        EXPECT_EQ(find<QLabel>(QStringLiteral("detailsAuthor"))->text(),
                  QStringLiteral("Par: ") + QString::fromUtf8(c.author));
        EXPECT_EQ(find<QLabel>(QStringLiteral("detailsWhen"))->text(), QString::fromUtf8(c.when));
        EXPECT_EQ(find<QLabel>(QStringLiteral("detailsMotif"))->text(), QStringLiteral("Carburant du groupe"));
        EXPECT_EQ(find<QLabel>(QStringLiteral("detailsAmount"))->text(), QStringLiteral("1.500 XOF"));
        click(QStringLiteral("detailsClose"));
        // The next turn opens a dialog with the same widget names, so the old one has to be gone
        // first or its labels could be read instead.
        QTRY_VERIFY(find(QStringLiteral("depenseDetails")) == nullptr);
    }
}

TEST_F(DepenseScreenTest, headerTabsAndFilters)
{
    addCategory(QStringLiteral("t"), QStringLiteral("Transport"));
    const int month = Clock::today().month();
    // Builds the start of a date in the current month, such as "2025-05-" for May 2025, padded
    // with a zero so that it can be parsed.
    const QString day = QStringLiteral("%1-%2-").arg(Clock::today().year()).arg(month, 2, 10, QLatin1Char('0'));
    addExpense(QStringLiteral("a"), day + QStringLiteral("01 09:00:00.000"), QStringLiteral("1000"), QStringLiteral("t"));
    addExpense(QStringLiteral("b"), day + QStringLiteral("02 09:00:00.000"), QStringLiteral("500"));
    auto *screen = show(new Depense, {800, 900});
    QStringList tabs;
    for (int i = 0; i < 12; ++i)
        tabs << find<QTabBar>(QStringLiteral("monthTabs"))->tabText(i);
    EXPECT_EQ(tabs.join(QLatin1Char(' ')), QStringLiteral("JAN FÉV MAR AVR MAI JUIN JUIL AOÛ SEP OCT NOV DÉC"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("depenseTitle"))->text(), QStringLiteral("DÉPENSES %1 ▾").arg(Clock::today().year()));
    EXPECT_EQ(find<QLabel>(QStringLiteral("monthFigures"))->text(), QStringLiteral("1.500 f · 2 dép."));

    // The filter is changed on the ledger directly, past the widgets, so the screen shows nothing
    // new until rebuild is called. The figures then drop from 1500 to the 1000 of the one
    // Transport expense.
    screen->ledger().onCategoryFilterChanged(QStringLiteral("t"));
    screen->rebuild();
    EXPECT_EQ(find<QLabel>(QStringLiteral("monthFigures"))->text(), QStringLiteral("1.000 f · 1 dép."));
    EXPECT_NE(find(QStringLiteral("categoryChip")), nullptr);
    auto *category = find<QComboBox>(QStringLiteral("categoryFilter"));
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(category->currentText(), QStringLiteral("Transport (1)"));
    TestWait::settleAnimations(window->window.get());
    grabToPng(window->window.get(), QStringLiteral("depense_filters"));

    // A month without expense keeps the bar while a filter is carried over.
    screen->setMonth(month == 1 ? 1 : 0);
    TestWait::settleAnimations(window->window.get());
    EXPECT_TRUE(find(QStringLiteral("filtersBar"))->isVisible());
    EXPECT_TRUE(find<QLabel>(QStringLiteral("emptyText"))->text().startsWith(QStringLiteral("pour ")));
    // Once the filters are reset in an empty month there is nothing left to filter, so the bar
    // goes away too.
    click(QStringLiteral("resetFilters"));
    EXPECT_EQ(screen->ledger().activeFilterCount(), 0);
    EXPECT_FALSE(find(QStringLiteral("filtersBar"))->isVisible());
}

} // namespace

namespace {

// The author of an expense is kept as the session token, a secret: right
// after a sign-in no user record holds it, and the list, its filter and its
// chip show the signed-in name or "Moi" instead, never the token.
TEST_F(DepenseScreenTest, theAuthorIsANameOrMoiNeverTheToken)
{
    const QString day = Clock::today().toString(QStringLiteral("yyyy-MM-")) + QStringLiteral("01 09:00:00.000");
    addExpense(QStringLiteral("mine"), day, QStringLiteral("1000"));
    addExpense(QStringLiteral("other"), day, QStringLiteral("700"), std::nullopt, QStringLiteral("tok-somebody-else"));
    // With no user record at all, a name can come only from the preferences.
    ASSERT_TRUE(Boxes::getUsers().value().values().isEmpty());
    // A manager sees every author's expenses, the other seller's too.
    prefs().setString(QStringLiteral("role"), QStringLiteral("4"));
    struct Case {
        const char *nom; // the preference, none when null
        const char *shown;
    };
    // The text "null" in the preference counts as no name, just as a missing one does.
    for (const Case &c : {Case{nullptr, "Moi"}, Case{"null", "Moi"}, Case{"Awa Diop", "Awa Diop"}}) {
        SCOPED_TRACE(c.shown);
        if (c.nom)
            prefs().setString(QStringLiteral("nom"), QString::fromUtf8(c.nom));
        else
            prefs().remove(QStringLiteral("nom"));
        auto *screen = show(new Depense, {800, 900});
        QTRY_COMPARE(window->window->findChildren<QLabel *>(QStringLiteral("rowAuthor")).size(), 2);
        QStringList authors;
        for (QLabel *label : window->window->findChildren<QLabel *>(QStringLiteral("rowAuthor")))
            authors << label->text();
        // Both expenses have the same date, so the order of the rows is not relied on. Sorted, the
        // own name comes before "Par: Utilisateur inconnu" in all three cases.
        authors.sort();
        EXPECT_EQ(authors, (QStringList{QStringLiteral("Par: ") + QString::fromUtf8(c.shown), QStringLiteral("Par: Utilisateur inconnu")}));
        click(QStringLiteral("foldButton"));
        QTRY_VERIFY(find<QComboBox>(QStringLiteral("authorFilter")) != nullptr);
        auto *filter = find<QComboBox>(QStringLiteral("authorFilter"));
        ASSERT_NE(filter, nullptr);
        QStringList options;
        for (int i = 0; i < filter->count(); ++i)
            options << filter->itemText(i);
        EXPECT_TRUE(options.contains(QString::fromUtf8(c.shown) + QStringLiteral(" (1)"))) << options.join(u'|').toStdString();
        // The filter works with the raw token while its option shows a name. Choosing it makes the
        // chip appear, one more place where the token could slip through to the checks below.
        screen->ledger().onAuthorFilterChanged(QStringLiteral("tok-admin-secret"));
        screen->rebuild();
        TestWait::settleAnimations(window->window.get());
        if (c.nom && QByteArray(c.nom) == "Awa Diop")
            grabToPng(window->window.get(), QStringLiteral("depense_author_from_preferences"));
        // No text of the screen carries a token.
        for (QLabel *label : window->window->findChildren<QLabel *>())
            EXPECT_FALSE(label->text().contains(QStringLiteral("tok-"))) << label->text().toStdString();
        for (QComboBox *box : window->window->findChildren<QComboBox *>()) {
            for (int i = 0; i < box->count(); ++i)
                EXPECT_FALSE(box->itemText(i).contains(QStringLiteral("tok-"))) << box->itemText(i).toStdString();
        }
        for (QPushButton *button : window->window->findChildren<QPushButton *>())
            EXPECT_FALSE(button->text().contains(QStringLiteral("tok-"))) << button->text().toStdString();
        // Closes the window so that the next case builds its screen anew with the changed
        // preference, and its searches do not meet old labels.
        window.reset();
    }

    // A customer the signed-in seller created a moment ago carries her
    // token as its author: the expense still names her, not the customer.
    auto customer = std::make_shared<AllUser>();
    customer->uid = QStringLiteral("1765000000001");
    customer->nom = QStringLiteral("Moussa Ndiaye");
    customer->auteur = prefs().getString(QStringLiteral("token")).value_or(QString());
    customer->avatar = customer->telephone = customer->email = QString();
    customer->role = QStringLiteral("1");
    customer->actif = QStringLiteral("1");
    // If the preference held no token, the customer would share nothing with the expense and the
    // check below would pass without testing anything.
    ASSERT_FALSE(customer->auteur->isEmpty());
    ASSERT_TRUE(Boxes::getUsers().value().add(customer).ok());
    // The preference still holds "Awa Diop" from the last case of the loop, which is the name
    // expected here.
    show(new Depense, {800, 900});
    QTRY_COMPARE(window->window->findChildren<QLabel *>(QStringLiteral("rowAuthor")).size(), 2);
    QStringList authors;
    for (QLabel *label : window->window->findChildren<QLabel *>(QStringLiteral("rowAuthor")))
        authors << label->text();
    authors.sort();
    EXPECT_EQ(authors, (QStringList{QStringLiteral("Par: Awa Diop"), QStringLiteral("Par: Utilisateur inconnu")}));
}

TEST_F(DepenseScreenTest, theYearSheetChangesTheYearAndClearsTheFilters)
{
    const int now = Clock::today().year();
    // The only expense lies in March two years back, so the figures below can come only from the
    // year chosen in the sheet.
    addExpense(QStringLiteral("old"), QStringLiteral("%1-03-04 10:00:00.000").arg(now - 2), QStringLiteral("800"), QStringLiteral("t"));
    auto *screen = show(new Depense, {800, 900});
    // The filter is set beforehand to give the change of year something to clear, while the month
    // index 2, March, must outlast it.
    screen->ledger().onCategoryFilterChanged(QStringLiteral("t"));
    screen->setMonth(2);
    screen->showYearSelector();
    click(QStringLiteral("year_%1").arg(now - 2));
    EXPECT_EQ(screen->ledger().selectedYear(), now - 2);
    EXPECT_EQ(screen->ledger().activeFilterCount(), 0);
    EXPECT_EQ(screen->currentMonth(), 2) << "the month stays";
    EXPECT_EQ(find<QLabel>(QStringLiteral("monthName"))->text(), QStringLiteral("Mars %1").arg(now - 2));
    EXPECT_EQ(find<QLabel>(QStringLiteral("monthFigures"))->text(), QStringLiteral("800 f · 1 dép."));
}

TEST_F(DepenseScreenTest, theFullScreenReceiptZoomsBetweenHalfAndFourTimes)
{
    // The name and the place follow the rule for local receipts, so the screen reads the file from
    // disk and asks no service.
    const QString copy = QDir(Settings::instance().dataDir()).filePath(QStringLiteral("justificatif_77.jpg"));
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(QColor(QStringLiteral("#A5D6A7")));
    ASSERT_TRUE(image.save(copy, "JPG"));
    auto *screen = show(new Depense, {800, 900});
    screen->showJustificatifFullScreen(copy);
    QGraphicsView *zoom = nullptr;
    QTRY_VERIFY((zoom = find<QGraphicsView>(QStringLiteral("justificatifZoom"))) != nullptr);
    // Sends each event straight to the viewport. An angle of 120 is one notch of a usual mouse
    // wheel; positive values zoom in here and negative ones zoom out.
    auto wheel = [zoom](int delta, int times) {
        for (int i = 0; i < times; ++i) {
            QWheelEvent event(QPointF(50, 50), zoom->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(zoom->viewport(), &event);
        }
    };
    // Both runs go on past their limit on purpose. The scale must stop at exactly 4.0 and then at
    // 0.5, so a step that overshoots has to be held at the limit, and after reaching the top the
    // wheel must still work downwards.
    wheel(120, 20);
    EXPECT_DOUBLE_EQ(zoom->transform().m11(), 4.0);
    wheel(-120, 40);
    EXPECT_DOUBLE_EQ(zoom->transform().m11(), 0.5);
    grabToPng(window->window.get(), QStringLiteral("depense_receipt_full_screen"));
}

} // namespace
