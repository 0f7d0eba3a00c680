/*
 * Drives the cash hand-over and bank deposit screens end to end: widgets found by object name are
 * typed into and clicked, then the tests read the snack bar, the local boxes, the queue of pending
 * changes and the requests the test service received. The fixture seeds users and deposits
 * straight into the boxes and stops the clock, so that period filters and totals give fixed
 * results. A test that calls `online()` expects a direct send; the others expect the change to be
 * queued. Saving and loading finish later than the click, which is why the tests wait before they
 * read results.
 */
#include "core/dates/clock.h"
#include "shop_fixture.h"

#include "shop/pages/caisse/versement_modals.h"
#include "shop/pages/caisse/versement_page.h"
#include "shop/pages/caisse/versement_submit.h"
#include "support/grab.h"
#include "support/test_env.h"
#include "ui/snack_bar.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabBar>

namespace {

// The defaults are a user "u-me" with role 3, who sees only their own deposits, on 5 March 2025 at
// 15:00. A test that needs another role must set it before it builds the page.
class Versements : public ShopFixture
{
protected:
    void SetUp() override
    {
        ShopFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so without this
        // check the set-up would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        prefs().setString("uid", "u-me");
        prefs().setString("role", "3");
        Clock::stopAtForTesting(QDateTime(QDate(2025, 3, 5), QTime(15, 0)));
        // Short enough for the request that hangs to time out well inside the 5000 ms the tests
        // wait for a form to close.
        VersementSubmit::setTimeoutMsForTesting(800);
    }
    void TearDown() override
    {
        // The clock, the file picker and the timeout are set through static calls, so they outlive
        // the fixture object; left in place they would leak into the next test.
        Clock::setForTesting({});
        VersementBanqueModal::setFilePickerForTesting({});
        VersementSubmit::setTimeoutMsForTesting(0);
        ShopFixture::TearDown();
    }
    static void addUser(const char *uid, const char *nom, const char *role, const char *tel = "")
    {
        auto u = std::make_shared<AllUser>();
        u->uid = uid;
        u->nom = nom;
        u->telephone = tel;
        u->role = role;
        u->actif = "1";
        u->avatar = u->email = u->auteur = QString();
        // ASSERT returns from this helper alone, which must therefore be void; the calling test
        // carries on after a failure, though it is marked as failed.
        ASSERT_TRUE(Boxes::getUsers().value().add(u).ok());
    }
    static void addRecette(const char *id, const char *date, const char *montant, const char *motif, const char *auteur,
                           const char *mode = "Espèce")
    {
        // Date and amount stay text, as given: the tests pass "1500.0" and an empty date to see
        // how the page copes with them. The id is also the box key, so each record needs its own.
        auto r = std::make_shared<VersementRecette>();
        r->vrid = id;
        r->date = date;
        r->montant = montant;
        r->motif = QString::fromUtf8(motif);
        r->auteur = auteur;
        r->mode = QString::fromUtf8(mode);
        ASSERT_TRUE(Boxes::getVersementRecettes().value().put(StoreKey(QString(id)), r).ok());
    }
    static void addBanque(const char *id, const char *date, const char *montant, const char *auteur, const char *bank)
    {
        auto r = std::make_shared<VersementBanque>();
        r->vbid = id;
        r->date = date;
        r->montant = montant;
        r->motif = QString();
        r->auteur = auteur;
        r->mode = bank;
        ASSERT_TRUE(Boxes::getVersementBanques().value().put(StoreKey(QString(id)), r).ok());
    }
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(TestEnv::dataDir()).filePath(name);
        QFile file(path);
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value. The file is flushed and closed when `file` goes out of scope, before the caller
        // uses the path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QString text(const QString &name) const
    {
        auto *l = find<QLabel>(name);
        // A label that is not there reads as empty, so a comparison with a real text fails instead
        // of crashing on a null pointer.
        return l ? l->text() : QString();
    }
    QStringList details() const
    {
        QStringList out;
        for (QLabel *l : findAll<QLabel>("versementDetail"))
            out << l->text();
        return out;
    }
    SnackBar::Kind snackKind() const
    {
        SnackBar *bar = SnackBar::current(host.get());
        // Without a bar this gives Info, which matches neither the Success nor the Warning the
        // tests expect.
        return bar ? bar->kind() : SnackBar::Kind::Info;
    }
    void chooseBank(const QString &bank)
    {
        auto *combo = find<QComboBox>("banqueCombo");
        ASSERT_TRUE(combo);
        // Looks the bank up by its item data, not its visible text. An unknown bank gives index
        // -1, which clears the selection.
        combo->setCurrentIndex(combo->findData(bank));
    }
};

TEST_F(Versements, listsOnlyWhatTheUserMaySeeForThePeriod)
{
    // Only m1 exists as a user. The recipient line thus shows the current name "Binta" in place of
    // the "Ancien nom" kept in the note, while the uid "gone" falls back to "Utilisateur gone".
    addUser("m1", "Binta", "4");
    addRecette("1", "2025-03-05 09:00", "10000", "DEST_UID:m1|À: Ancien nom | dépôt du soir", "u-me");
    // Written under the shop token instead of the uid, yet it counts as the user's own: both
    // authors pass the role-3 filter. Record 3 has another author and record 4 has no date, so
    // neither is listed.
    addRecette("2", "2025-03-06 09:00", "1500.0", "DEST_UID:gone|À: Parti", "tok-shop", "Wave");
    addRecette("3", "2025-03-04 09:00", "7000", "Remise", "someone-else");
    addRecette("4", "", "500", "sans date", "u-me");
    addBanque("b1", "2025-02-10 10:00", "20000", "u-me", "CBAO");
    // 1 March falls in the current month but before the week of 5 March, and b1 is from February:
    // a bank total of 30.000 F shows that the page opens on the month.
    addBanque("b2", "2025-03-01 10:00", "30000", "u-me", "Ecobank");

    auto *page = new VersementPage(false);
    // Until the preferences are read, a role-3 user's lists keep nothing.
    EXPECT_EQ(page->filteredVersementsRecette().size(), 0);
    push(page);
    WAIT_FOR(page->filteredVersementsRecette().size() == 2, 2000);
    settle();
    EXPECT_EQ(page->selectedPeriod(), 2);
    // 10000 + 1500.0 gives 11.500 F; with the 30000 of b2 the grand total is 41.500 F.
    EXPECT_EQ(text("totalRecette"), "11.500 F");
    EXPECT_EQ(text("totalBanque"), "30.000 F");
    EXPECT_EQ(text("totalVersements"), "41.500 F");
    QStringList recipients;
    for (QLabel *l : findAll<QLabel>("versementRecipient"))
        recipients << l->text();
    // Newest first; the recipient is looked up by uid.
    EXPECT_EQ(recipients, QStringList({"À: Utilisateur gone", "À: Binta"}));
    // When a note follows the recipient part, only the note is shown; record 2 has none, so its
    // "À: Parti" part takes that place.
    EXPECT_EQ(details(), QStringList({"Wave • À: Parti\n06/03/2025 09:00", "Espèce • dépôt du soir\n05/03/2025 09:00"}));
    EXPECT_EQ(find<QPushButton>("addVersementButton")->text(), "+  Ajouter versement recette");
    grabToPng(page, "versement_page");

    click(find<QPushButton>("periodChip1"));
    EXPECT_EQ(page->filteredVersementsRecette().size(), 1); // tomorrow is not in this week
    // Today keeps record 1 alone, dated 5 March at 09:00.
    click(find<QPushButton>("periodChip0"));
    EXPECT_EQ(page->filteredVersementsRecette().size(), 1);

    // The chosen period survives the change of tab: the empty text still speaks of today, and b2
    // is four days old.
    find<QTabBar>("versementTabs")->setCurrentIndex(1);
    settle();
    EXPECT_EQ(find<QPushButton>("addVersementButton")->text(), "+  Ajouter versement banque");
    EXPECT_EQ(text("versementEmptyText"), "Aucun versement banque pour Aujourd'hui");

    // Role 4 lifts the author filter, so record 3 joins the list: 10000 + 1500 + 7000 = 18.500 F.
    // The record without a date stays out. The `true` page has no tabs and no bank total.
    prefs().setString("role", "4");
    auto *manager = push(new VersementPage(true));
    WAIT_FOR(manager->filteredVersementsRecette().size() == 3, 2000);
    settle();
    EXPECT_FALSE(find("versementTabs"));
    EXPECT_FALSE(find("totalBanque"));
    EXPECT_EQ(text("totalRecette"), "18.500 F");
    grabToPng(manager, "versement_page_recette_only");
}

TEST_F(Versements, aBankDepositWithTwoFilesReachesTheServiceWithItsReceipts)
{
    online();
    // The new deposit is dated now: the screen reads the real clock here.
    Clock::setForTesting({});
    const QString a = writeFile("recu.pdf", QByteArray("%PDF-1.4 reçu", 15));
    const QString b = writeFile("bordereau.jpg", QByteArray(2048, 'j'));
    const QString missing = QDir(TestEnv::dataDir()).filePath("absent.png");
    // The picker hands over three paths, one of them to a file that does not exist; the form drops
    // that one and counts two.
    VersementBanqueModal::setFilePickerForTesting([=](QWidget *) { return QStringList({a, missing, b}); });

    auto *page = push(new VersementPage(false));
    find<QTabBar>("versementTabs")->setCurrentIndex(1);
    settle();
    click(find<QPushButton>("addVersementButton"));
    ASSERT_TRUE(find("versementBanqueModal"));
    EXPECT_EQ(find<QComboBox>("banqueCombo")->currentText(), "Banque Atlantique");
    // The space between the thousands and those around the account number must be gone from what
    // is sent: "50000" and "0012345", leading zeros kept.
    type("banqueAmountField", "50 000");
    chooseBank("Ecobank");
    click(find<QPushButton>("piecesButton"));
    EXPECT_EQ(find<QPushButton>("piecesButton")->text(), "⊕ 2 fichier(s) sélectionné(s)");
    type("accountField", " 0012345 ");
    grabToPng(host.get(), "versement_banque_modal");
    click(find<QPushButton>("banqueSaveButton"));
    // A second tap while it saves records nothing more.
    if (auto *save = find<QPushButton>("banqueSaveButton"))
        QTest::mouseClick(save, Qt::LeftButton);
    // The form closes only once the save has ended, so from here on the request, the box and the
    // queue can be read.
    WAIT_FOR(!find("versementBanqueModal"), 5000);

    const Json sent = requestsFor("versements");
    // One request in spite of two taps.
    ASSERT_EQ(sent.size(), 1u);
    const Json &r = sent[0];
    EXPECT_EQ(r["version"], "v3");
    ASSERT_EQ(r["files"].size(), 2u);
    for (const Json &file : r["files"]) {
        EXPECT_EQ(file["field"], "pieces_justificatives[]");
        EXPECT_EQ(file["type"], "application/octet-stream");
    }
    EXPECT_EQ(r["files"][0]["name"], "recu.pdf");
    EXPECT_EQ(r["files"][1]["name"], "bordereau.jpg");
    EXPECT_EQ(r["files"][1]["size"], 2048);
    std::vector<std::string> names;
    // Iterates to compare the order of the fields as well as their names; "token", "shopid",
    // "data" is not alphabetical, so a JSON type that sorts its keys would fail here.
    for (auto it = r["fields"].begin(); it != r["fields"].end(); ++it)
        names.push_back(it.key());
    EXPECT_EQ(names, (std::vector<std::string>{"token", "shopid", "data"}));
    const Json &change = r["fields"]["data"][0];
    std::vector<std::string> keys;
    for (auto it = change.begin(); it != change.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"upid", "auteur", "table", "action", "data", "key", "keyp"}));
    EXPECT_EQ(change["table"], "versement_banque");
    // The change carries the shop token as its author, whereas the row inside it carries the
    // user's uid.
    EXPECT_EQ(change["auteur"], "tok-shop");
    EXPECT_EQ(change["key"], 1);
    EXPECT_EQ(change["keyp"], change["upid"]);
    const Json &row = change["data"][0];
    EXPECT_EQ(row["montant"], "50000");
    EXPECT_EQ(row["mode"], "Ecobank");
    EXPECT_EQ(row["auteur"], "u-me");
    EXPECT_EQ(row["numeroCompte"], "0012345");
    // A reference that was not filled in is left out of the row, not sent empty.
    EXPECT_FALSE(row.contains("reference"));

    const auto stored = all(Boxes::getVersementBanques());
    ASSERT_EQ(stored.size(), 1);
    // The local record takes the id of the change that was sent, which ties the two together. With
    // the send accepted, nothing may remain in the queue.
    EXPECT_EQ(stored.first()->vbid.value_or(""), QString::fromStdString(change["upid"].get<std::string>()));
    EXPECT_TRUE(updates("versement_banque").isEmpty());
    EXPECT_EQ(snack(), "Versement banque ajouté avec succès");
    EXPECT_EQ(snackKind(), SnackBar::Kind::Success);
    EXPECT_EQ(page->filteredVersementsBanque().size(), 1);
}

// `online()` is not called here, so both saves take the path that stores the record and queues a
// change.
TEST_F(Versements, offlineBothFormsQueueTheirChangeAndSaySo)
{
    // Role 3 makes this user a possible recipient; without one the hand-over form would refuse to
    // save.
    addUser("m1", "Binta", "3");
    const QString a = writeFile("recu.pdf", "x");
    VersementBanqueModal::setFilePickerForTesting([=](QWidget *) { return QStringList({a}); });
    auto *page = push(new VersementPage(false));
    find<QTabBar>("versementTabs")->setCurrentIndex(1);
    settle();
    click(find<QPushButton>("addVersementButton"));
    type("banqueAmountField", "25000");
    click(find<QPushButton>("piecesButton"));
    // No bank was chosen, so the first one in the list, "Banque Atlantique", is what the queued
    // row holds.
    click(find<QPushButton>("banqueSaveButton"));
    WAIT_FOR(!find("versementBanqueModal"), 5000);
    // The queued deposit keeps its receipts, to be sent with it.
    EXPECT_EQ(snack(), "Versement banque enregistré, il sera envoyé plus tard");
    EXPECT_EQ(snackKind(), SnackBar::Kind::Warning);
    const auto bank = updates("versement_banque");
    ASSERT_EQ(bank.size(), 1);
    EXPECT_EQ(bank.first()->action.value_or(""), "create");
    EXPECT_EQ(bank.first()->keyp, bank.first()->upid);
    EXPECT_EQ(row(bank.first())["mode"], "Banque Atlantique");

    find<QTabBar>("versementTabs")->setCurrentIndex(0);
    settle();
    click(find<QPushButton>("addVersementButton"));
    ASSERT_TRUE(find("versementRecetteModal"));
    type("recetteAmountField", "15000");
    // The member list starts with nothing selected, even when it has a single entry, so the test
    // must pick Binta itself.
    find<QComboBox>("memberCombo")->setCurrentIndex(0);
    find<QComboBox>("modeCombo")->setCurrentText("Wave");
    find<QPlainTextEdit>("recetteNoteField")->setPlainText("  fin de journée ");
    grabToPng(host.get(), "versement_recette_modal");
    click(find<QPushButton>("recetteSaveButton"));
    WAIT_FOR(!find("versementRecetteModal"), 5000);
    EXPECT_EQ(snack(), "Versement recette enregistré, il sera envoyé plus tard");
    const auto recette = updates("versement_recette");
    ASSERT_EQ(recette.size(), 1);
    const Json inner = row(recette.first());
    // Recipient uid, name at the time of saving and trimmed note are packed into one text. The
    // list test reads the same layout back.
    EXPECT_EQ(inner["motif"], "DEST_UID:m1|À: Binta | fin de journée");
    EXPECT_EQ(inner["mode"], "Wave");
    EXPECT_EQ(inner["montant"], "15000");
    EXPECT_EQ(all(Boxes::getVersementRecettes()).size(), 1);
    Q_UNUSED(page);
}

TEST_F(Versements, aCashHandOverIsSentAsAFormAndARefusalIsQueued)
{
    online();
    addUser("m1", "Binta", "3");
    push(new VersementPage(true));
    click(find<QPushButton>("addVersementButton"));
    // The first save succeeds and sets the reference: one request, amount cleaned to "8000", and a
    // motif that ends after the name because no note was typed.
    type("recetteAmountField", "8 000");
    find<QComboBox>("memberCombo")->setCurrentIndex(0);
    click(find<QPushButton>("recetteSaveButton"));
    WAIT_FOR(!find("versementRecetteModal"), 5000);
    const Json sent = requestsFor("versement_recette");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["version"], "v3");
    EXPECT_EQ(sent[0]["fields"]["token"], "tok-shop");
    EXPECT_EQ(sent[0]["fields"]["shopid"], "12");
    const Json &change = sent[0]["fields"]["data"][0];
    EXPECT_EQ(change["table"], "versement_recette");
    EXPECT_EQ(change["data"][0]["motif"], "DEST_UID:m1|À: Binta");
    EXPECT_EQ(change["data"][0]["montant"], "8000");
    EXPECT_EQ(snack(), "Versement recette ajouté avec succès");
    EXPECT_TRUE(updates("versement_recette").isEmpty());

    // Four ways for a send to fail: an error status, no answer at all, a refusal in a valid JSON
    // body, and an HTML page where JSON is expected. The user gets the same message for each, and
    // the hand-over is kept.
    for (const char *shape : {R"({"status": 500})", R"({"hang": true})", R"({"body": {"success": false, "message": "Refusé"}})",
                              R"({"raw": "<!DOCTYPE html><html><body>Erreur</body></html>"})"}) {
        SCOPED_TRACE(shape);
        // The seeded answer must be in place before the save is clicked, as the request leaves
        // with that click.
        ASSERT_TRUE(service->seed(Json{{"versement_recette", Json::parse(shape)}}));
        // The queue is not emptied between rounds, so each round compares with its own starting
        // size.
        const qsizetype before = updates("versement_recette").size();
        click(find<QPushButton>("addVersementButton"));
        type("recetteAmountField", "1000");
        find<QComboBox>("memberCombo")->setCurrentIndex(0);
        click(find<QPushButton>("recetteSaveButton"));
        WAIT_FOR(!find("versementRecetteModal"), 5000);
        EXPECT_EQ(snack(), "Versement recette enregistré, il sera envoyé plus tard");
        EXPECT_EQ(updates("versement_recette").size(), before + 1);
    }
    EXPECT_TRUE(logged("Erreur envoi versement recette: Erreur serveur: 500"));
    EXPECT_TRUE(logged("Erreur envoi versement recette: Timeout"));
    // The token travels in the form fields of each request, so an error log that dumped the
    // request would reveal it.
    EXPECT_FALSE(logged("tok-shop"));
}

TEST_F(Versements, theFormsRefuseBadInputWithTheirMessages)
{
    // A user with role 1 cannot receive a hand-over, so the member list is disabled as if the team
    // were empty.
    addUser("c1", "Client", "1");
    push(new VersementPage(true));
    click(find<QPushButton>("addVersementButton"));
    EXPECT_FALSE(find<QComboBox>("memberCombo")->isEnabled());
    // With neither an amount nor a possible recipient, the amount message comes first: the empty
    // amount is tested before the team.
    click(find<QPushButton>("recetteSaveButton"));
    EXPECT_EQ(snack(), "Le montant est obligatoire");
    type("recetteAmountField", "1000");
    click(find<QPushButton>("recetteSaveButton"));
    EXPECT_EQ(snack(), "Personne dans votre équipe ne peut recevoir ce versement. "
                       "Ajoutez d'abord un vendeur ou un gérant à votre équipe.");
    // The message leads to the team member form.
    QPushButton *way = nullptr;
    // The action button may appear a little after the message, hence the wait; the assignment
    // inside the condition keeps the pointer for the click.
    WAIT_FOR((way = find<QPushButton>("snackBarAction")) != nullptr, 2000);
    click(way);
    WAIT_FOR(!find("versementRecetteModal"), 2000);
    WAIT_FOR(find("AddeurUser"), 2000);
    // Goes back to the deposits page, where the form can be opened again.
    navigator->pop();
    WAIT_FOR(!find("AddeurUser"), 2000);

    // Added while no form is open: the next one reads the team afresh and finds Binta.
    addUser("m1", "Binta", "3");
    click(find<QPushButton>("addVersementButton"));
    type("recetteAmountField", "1000");
    click(find<QPushButton>("recetteSaveButton"));
    EXPECT_EQ(snack(), "Veuillez sélectionner un membre de l'équipe");
    find<QComboBox>("memberCombo")->setCurrentIndex(0);
    // A member is now selected, so the amount alone can be at fault. A comma decimal is refused,
    // with the same message as a zero amount.
    type("recetteAmountField", "1000,5");
    click(find<QPushButton>("recetteSaveButton"));
    EXPECT_EQ(snack(), "Le montant doit être supérieur à 0");
    EXPECT_TRUE(find("versementRecetteModal"));
    // Refusals leave the form open and write nothing to the box.
    EXPECT_EQ(all(Boxes::getVersementRecettes()).size(), 0);
    click(find<QPushButton>("recetteCloseButton"));
    WAIT_FOR(!find("versementRecetteModal"), 2000);

    // A new bank name is added once and selected.
    VersementBanqueModal::show(host.get(), {});
    settle();
    auto *combo = find<QComboBox>("banqueCombo");
    combo->setCurrentIndex(combo->count() - 1);
    // Qt emits `activated` only when the user picks an entry, not on `setCurrentIndex`, so the
    // test emits it to open the new bank field behind the last entry.
    emit combo->activated(combo->count() - 1);
    settle();
    type("newBankField", " UBA ");
    click(find<QPushButton>("newBankConfirm"));
    EXPECT_EQ(find<QComboBox>("banqueCombo")->currentText(), "UBA");
    // The spaces around " UBA " are trimmed before the name is added.
    EXPECT_EQ(VersementBanqueModal::getBanks().count("UBA"), 1);
    // Blanks alone in the bank form give the "supérieur à 0" message, unlike the empty hand-over
    // field above, which gives "obligatoire".
    type("banqueAmountField", "   ");
    click(find<QPushButton>("banqueSaveButton"));
    EXPECT_EQ(snack(), "Le montant doit être supérieur à 0");
    EXPECT_EQ(all(Boxes::getVersementBanques()).size(), 0);
}

// A year of hand-overs makes the rows in view only; one written while the
// screen is open shows at the next tap of a period.
TEST_F(Versements, manyDepositsMakeTheRowsInViewAndFollowTheirBox)
{
    prefs().setString("role", "4");
    for (int i = 0; i < 150; ++i) {
        const QByteArray id = QByteArray::number(1000 + i);
        // `i % 60` spreads the records from 1 January to 1 March 2025 (31 + 28 days, then one
        // more), so none falls on the stopped day and the newest are those of 1 March.
        const QByteArray date = QDate(2025, 1, 1).addDays(i % 60).toString("yyyy-MM-dd 09:00").toLatin1();
        addRecette(id.constData(), date.constData(), "1000", "Remise", "u-me");
    }
    auto *page = push(new VersementPage(false));
    click(find<QPushButton>("periodChip3"));
    WAIT_FOR(page->filteredVersementsRecette().size() == 150, 2000);
    settle();
    EXPECT_EQ(text("totalRecette"), "150.000 F");
    // Counts the row widgets that exist, not the records: 150 are listed, but fewer than 30 rows
    // may be built.
    const int rows = int(findAll<QWidget>("versementRow").size());
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 30);
    // The newest first.
    EXPECT_EQ(details().value(0), "Espèce • Remise\n01/03/2025 09:00");

    // Written straight to the box, behind the page's back. The tap on today's chip must read the
    // box again, and this is the only record of 5 March.
    addRecette("late", "2025-03-05 12:00", "2500", "Remise du soir", "u-me");
    click(find<QPushButton>("periodChip0"));
    settle();
    EXPECT_EQ(text("totalRecette"), "2.500 F");
    EXPECT_EQ(details(), QStringList({"Espèce • Remise du soir\n05/03/2025 12:00"}));
}

} // namespace
