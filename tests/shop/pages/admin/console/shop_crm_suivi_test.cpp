/*
 * Checks the follow-up view of one shop, its notes and appointments, from the bare rules up to the
 * widgets. The rule tests feed literal answers to free functions that pick, sort and judge them.
 * The screen tests seed the service's answer, open the shop's page, act on its cards, dialogs and
 * forms, then read back the snack text, the recorded requests and the planned reminders. A seed
 * has to be in place before the load or save that reads it, so each test seeds before open() and
 * again before the next action whose answer should differ.
 */
#include "admin_tabs_fixture.h"
#include "console_look_fixture.h"

#include "core/dates/clock.h"
#include "shop/pages/admin/console/admin_page.h"
#include "shop/pages/admin/console/event_form_page.h"
#include "shop/pages/admin/console/note_form_page.h"
#include "shop/pages/admin/console/shop_crm_page.h"
#include "shop/pages/admin/console/shop_crm_suivi_tab.h"
#include "support/grab.h"

#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolButton>

namespace {

using namespace ShopCrmSuivi;

Json suiviJson(const char *text)
{
    // The result is taken without testing whether the parse worked, so the literals in the cases
    // must be valid JSON.
    return JsonText::parse(QByteArray(text)).value();
}

// Keeps the order of the entries, so one comparison checks both which entries were taken and how
// they were sorted.
QStringList suiviIds(const std::vector<Json> &entries)
{
    QStringList ids;
    for (const Json &e : entries)
        ids << JsonText::textOf(e, "id");
    return ids;
}

} // namespace

TEST(ShopCrmSuiviRules, TheListOfAnAnswerAndTheEntriesOfTheShop)
{
    // Each answer passes through parseCrmApiList(), which finds the list, and then shopEntries(),
    // which keeps the entries of one type and one shop. In the second case "a" matches S1 through
    // the lower-case "shopid", "b" belongs to S2, and 5 and "x" are no objects, so only "a" is
    // left.
    struct Case {
        const char *answer;
        const char *type;
        const char *shop;
        QStringList ids;
    } cases[] = {
        // A map under "data" gives way to the list under "notes".
        {R"({"data":{"x":1},"notes":[{"id":"n1","shopId":"S1"}]})", "note", "S1", {"n1"}},
        {R"([{"id":"a","shopid":"S1"},{"id":"b","shopId":"S2"},5,"x"])", "note", "S1", {"a"}},
        // An entry without type is taken by both loads; a typed one by its own.
        {R"({"items":[{"id":"u","shopid":"S1"},{"id":"e","type":"event","shopId":"S1"}]})", "event", "S1", {"u", "e"}},
        {R"({"items":[{"id":"u","shopid":"S1"},{"id":"e","type":"event","shopId":"S1"}]})", "note", "S1", {"u"}},
        // Numbers as ids of shops still match their text.
        {R"({"results":[{"id":"n","shopId":12}]})", "note", "12", {"n"}},
        // A shop without id takes nothing, not even the entries without shop.
        {R"([{"id":"a"},{"id":"b","shopId":""}])", "note", "", {}},
        {R"({"data":"texte"})", "note", "S1", {}},
        {R"(42)", "note", "S1", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(suiviIds(shopEntries(parseCrmApiList(suiviJson(c.answer)), c.type, c.shop)), c.ids) << c.answer;
}

TEST(ShopCrmSuiviRules, NotesNewestFirstAppointmentsEarliestFirstUndatedLast)
{
    const Json notes = suiviJson(R"([
        {"id":"none","shopId":"S"}, {"id":"jan","date":"2024-01-02T10:00:00","shopId":"S"},
        {"id":"bad","date":"demain","shopId":"S"}, {"id":"mar","date":"2024-03-01T08:00:00","shopId":"S"},
        {"id":"feb","date":"2024-02-10 09:00:00","shopId":"S"}])");
    // "feb" has a space instead of the "T" between day and hour and still sorts by its date.
    // "none" has no date and "bad" an unreadable one: both go last, in the order they arrived.
    EXPECT_EQ(suiviIds(shopEntries(notes, "note", "S")), QStringList({"mar", "feb", "jan", "none", "bad"}));

    // The moment of an appointment is its eventDate, else its date.
    const Json events = suiviJson(R"([
        {"id":"x","type":"event","shopId":"S"}, {"id":"mar","type":"event","eventDate":"2024-03-01T08:00:00","shopId":"S"},
        {"id":"jan","type":"event","date":"2024-01-02T10:00:00","shopId":"S"},
        {"id":"feb","type":"event","eventDate":"2024-02-01T10:00:00","date":"2025-01-01T00:00:00","shopId":"S"}])");
    // "feb" carries both members: its "date" of 2025 would put it after "mar", so its place in the
    // middle shows that eventDate wins. "jan" has only "date" and sorts by that.
    EXPECT_EQ(suiviIds(shopEntries(events, "event", "S")), QStringList({"jan", "feb", "mar", "x"}));
}

TEST(ShopCrmSuiviRules, SaveAndDeleteAnswers)
{
    // The result has three outcomes: an id, an empty text for a note that was saved under an id
    // the answer doesn't give, and nullopt for a failure. Callers must keep the last two apart.
    struct Save {
        int status;
        const char *body;
        std::optional<QString> result;
    } saves[] = {
        {200, R"({"success":true,"id":7})", QStringLiteral("7")},
        {200, R"({"status":"success","note":{"id":"n9"}})", QStringLiteral("n9")},
        // Success without an id is a failure; a body that is not JSON is saved.
        {200, R"({"success":true})", std::nullopt},
        {200, "OK", QString(QLatin1String(""))},
        {200, "<html>Erreur</html>", std::nullopt},
        {200, R"({"success":false,"id":7})", std::nullopt},
        {200, R"([1])", std::nullopt},
        {500, R"({"success":true,"id":7})", std::nullopt},
    };
    for (const Save &s : saves)
        EXPECT_EQ(noteSaveResult(s.status, s.body), s.result) << s.body;

    // A deletion counts only when the answer says so, with a success member, a success status or a
    // plain "OK". A polite message alone is not enough, and a 404 fails even when its body is
    // "OK".
    struct Delete {
        int status;
        const char *body;
        bool done;
    } deletes[] = {
        {200, "OK", true},
        {200, R"({"success":true})", true},
        {200, R"({"status":"success"})", true},
        {200, R"({"success":false})", false},
        {200, R"({"message":"fait"})", false},
        {200, "<html>Erreur</html>", false},
        {404, "OK", false},
    };
    for (const Delete &d : deletes)
        EXPECT_EQ(deleteDone(d.status, d.body), d.done) << d.body;
}

// "pink" stands for a key the palette doesn't know. The loop guards the other side: if the known
// keys also fell back to the colour of "blue", the first check alone would still pass.
TEST(ShopCrmSuiviRules, UnknownColourKeysShowInIndigo)
{
    EXPECT_EQ(colorOf("blue"), colorOf("pink"));
    for (const char *key : {"red", "green", "orange", "purple"})
        EXPECT_NE(colorOf(key), colorOf("blue")) << key;
}

class ShopCrmSuiviScreen : public AdminTabsFixture
{
protected:
    // Shop 12 owns n1, n2, e1 and e2, while n3 of shop 20 must be filtered out. n1 and e1 have no
    // colour, which brings out the default of each type, and e1 spells its shop key "shopid". The
    // counts and card positions in the tests below depend on this list.
    static Json sampleItems()
    {
        // Appointments are dated from the current day because only those still ahead get a
        // reminder; a fixed date would break the reminder checks once it had passed.
        const QString tomorrow = Clock::today().addDays(1).toString(Qt::ISODate);
        return Json::array({
            Json{{"id", "n1"}, {"type", "note"}, {"title", "Relance"}, {"content", "Rappeler Awa pour le stock"},
                 {"date", "2024-01-02T10:00:00"}, {"shopId", "12"}},
            Json{{"id", "n2"}, {"type", "note"}, {"title", "Formation"}, {"date", "2024-03-01T09:15:00"},
                 {"color", "red"}, {"shopId", "12"}},
            Json{{"id", "n3"}, {"type", "note"}, {"title", "Autre boutique"}, {"shopId", "20"}},
            Json{{"id", "e1"}, {"type", "event"}, {"title", "Visite"}, {"time", "10:30"}, {"description", "Inventaire"},
                 {"eventDate", (tomorrow + "T10:30:00").toStdString()}, {"shopid", "12"}},
            Json{{"id", "e2"}, {"type", "event"}, {"title", "Livraison"}, {"color", "orange"},
                 {"eventDate", (tomorrow + "T08:00:00").toStdString()}, {"shopId", "12"}},
        });
    }
    // The default shop has the number 12 as its id while the entries hold the text "12", so each
    // opening also relies on the two being matched. Returns null when the page has no such tab, so
    // callers assert the result before they use it.
    ShopCrmSuiviTab *open(const Json &shop = Json{{"id", 12}, {"nom", "Boutique Awa"}})
    {
        auto *page = push(new ShopCrmPage(shop));
        auto *tab = page->findChild<ShopCrmSuiviTab *>();
        // EXPECT rather than ASSERT, since the ASSERT macros of GoogleTest return without a value
        // and can't be used in a function that returns one.
        EXPECT_NE(tab, nullptr);
        if (tab) {
            // Notes and appointments have separate loading flags, so both must clear before the
            // cards can be counted.
            EXPECT_TRUE(QTest::qWaitFor([tab] { return !tab->isLoadingNotes() && !tab->isLoadingEvents(); }, 5000));
        }
        TestWait::settleAnimations(host.get());
        return tab;
    }
    QList<QWidget *> cards(const char *name) const { return findAll(QString::fromLatin1(name)); }
    // The label is used without a null check: the card passed in must contain an "entryTitle".
    static QString titleOf(QWidget *card) { return card->findChild<QLabel *>("entryTitle")->text(); }
};

TEST_F(ShopCrmSuiviScreen, ListsTheShopsNotesAndAppointmentsAndPlansTheirReminders)
{
    seed("notes", Json{{"items", sampleItems()}});
    ShopCrmSuiviTab *tab = open();
    ASSERT_TRUE(tab);
    EXPECT_EQ(find<QLabel>("suiviTitle")->text(), QStringLiteral("Suivi — Boutique Awa"));
    const QList<QWidget *> events = cards("eventCard");
    ASSERT_EQ(events.size(), 2);
    // Both visits fall on the same day, so the hour decides: "Livraison" at 08:00 comes before
    // "Visite" at 10:30, though the seed lists them the other way round.
    EXPECT_EQ(titleOf(events[0]), QStringLiteral("Livraison"));
    EXPECT_EQ(titleOf(events[1]), QStringLiteral("Visite"));
    // e1 has no colour of its own, and an appointment then takes blue.
    EXPECT_EQ(events[1]->property("barColor").toString(), colorOf("blue").name());
    // The expected day is built from the same clock as the seed, in French whatever the locale of
    // the machine.
    EXPECT_EQ(events[1]->findChild<QLabel *>("entryDate")->text(),
              QStringLiteral("▤ ") +
                  QLocale(QLocale::French, QLocale::France).toString(Clock::today().addDays(1), "dddd dd MMMM yyyy") +
                  QStringLiteral("   ◷ 10:30"));
    const QList<QWidget *> notes = cards("noteCard");
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(titleOf(notes[0]), QStringLiteral("Formation"));
    EXPECT_EQ(notes[0]->findChild<QLabel *>("entryDate")->text(), QStringLiteral("▤ 01 mars 2024 à 09:15"));
    EXPECT_EQ(notes[0]->property("barColor").toString(), colorOf("red").name());
    // notes[1] is n1, which has no colour: a note falls back to green, unlike an appointment.
    EXPECT_EQ(notes[1]->property("barColor").toString(), colorOf("green").name());
    EXPECT_EQ(notes[1]->findChild<QLabel *>("entryContent")->text(), QStringLiteral("Rappeler Awa pour le stock"));
    QStringList badges;
    for (QLabel *badge : findAll<QLabel>("sectionBadge"))
        badges << badge->text();
    EXPECT_EQ(badges, QStringList({"2", "2"}));
    // Both appointments lie ahead: their reminders are planned, labelled with the shop.
    for (const char *id : {"e1", "e2"}) {
        // Plans are kept under a number made from the service's id, so the test has to go through
        // localIdFor() to find them. The entry's presence is asserted before its body is read.
        ASSERT_TRUE(recorder->plans.contains(reminders->localIdFor(id))) << id;
        EXPECT_TRUE(recorder->plans[reminders->localIdFor(id)].body.contains(QStringLiteral("— Boutique Awa")));
    }
    // The token goes in the body only, never into the log.
    EXPECT_EQ(notesRequests("get", "note").at(0)["fields"]["token"], "tok-admin");
    for (const QString &line : logLines)
        EXPECT_FALSE(line.contains(QStringLiteral("tok-admin"))) << line.toStdString();
    grabToPng(host.get(), QStringLiteral("shop_crm_suivi"));
}

// The follow-up list (coloured notes and appointments, their badges), its
// empty view and the delete question, in the light and the dark look.
TEST_F(ShopCrmSuiviScreen, ListEmptyViewAndDeleteReadInBothModes)
{
    // Adds a purple note, so that the readability check covers green, red and purple notes beside
    // the blue and orange appointments.
    Json items = sampleItems();
    items.push_back(Json{{"id", "n4"}, {"type", "note"}, {"title", "Commande"}, {"content", "Prévoir du sucre"},
                         {"color", "purple"}, {"date", "2024-02-01T09:15:00"}, {"shopId", "12"}});
    seed("notes", Json{{"items", items}});
    ASSERT_TRUE(open());
    expectReadableInBothModes(host.get(), QStringLiteral("shop_crm_suivi_list"), [&] { TestWait::settleAnimations(host.get()); });
    // Each card has its own "deleteEntry" button, so the click goes through a given card rather
    // than a search of the whole window.
    QTest::mouseClick(cards("noteCard")[0]->findChild<QToolButton *>("deleteEntry"), Qt::LeftButton);
    ASSERT_NE(shown("deleteConfirm"), nullptr);
    expectReadableInBothModes(host.get(), QStringLiteral("shop_crm_suivi_delete"), [&] { TestWait::settleAnimations(host.get()); });
    click(find<QPushButton>("deleteCancel"));
    // The dialog must be gone and the animations over before the page is popped; otherwise later
    // lookups by name could still meet widgets of the old view.
    QTRY_VERIFY(find("deleteConfirm") == nullptr);
    TestWait::settleAnimations(host.get());
    navigator->pop();
    TestWait::settleAnimations(host.get());
    seed("notes", Json{{"items", Json::array()}});
    // Another shop and an empty list, so the empty view is shown instead of the cards.
    ASSERT_TRUE(open(Json{{"id", 99}, {"nom", "Boutique vide"}}));
    ASSERT_NE(find("suiviEmpty"), nullptr);
    expectReadableInBothModes(host.get(), QStringLiteral("shop_crm_suivi_empty"), [&] { TestWait::settleAnimations(host.get()); });
}

TEST_F(ShopCrmSuiviScreen, UnusableAnswersKeepTheListsAndClearTheFlags)
{
    seed("notes", Json{{"items", sampleItems()}});
    ShopCrmSuiviTab *tab = open();
    ASSERT_TRUE(tab);
    ASSERT_EQ(tab->notes().size(), 2u);
    // The seeded list is empty in each mode. Should a load accept one of these answers as a valid
    // list, the counts would drop from 2 to 0 and the checks below would fail.
    for (const char *mode : {"html", "empty", "error"}) {
        seed("notes", Json{{"items", Json::array()}, {"get", mode}});
        bool done = false;
        // The callback writes to a local of this iteration, so the wait below has to see it called
        // before the loop goes on.
        tab->refreshSuivi([&] { done = true; });
        WAIT_FOR(done, 5000);
        EXPECT_EQ(tab->notes().size(), 2u) << mode;
        EXPECT_EQ(tab->events().size(), 2u) << mode;
        EXPECT_FALSE(tab->isLoadingNotes());
        EXPECT_FALSE(tab->isLoadingEvents());
    }
}

TEST_F(ShopCrmSuiviScreen, AShopWithoutIdShowsNothingAndANoteWithoutIdCannotBeDeleted)
{
    seed("notes", Json{{"items", sampleItems()}});
    // The seed does hold entries, so the empty view comes from the shop having no id and not from
    // an empty answer.
    ShopCrmSuiviTab *tab = open(Json{{"nom", "Sans id"}});
    ASSERT_TRUE(tab);
    EXPECT_EQ(find<QLabel>("suiviEmptyText")->text(), QStringLiteral("Aucune note ni rendez-vous"));
    // Called directly, since no card exists to click. Without an id the service couldn't be told
    // which note to delete, so the question isn't even asked.
    tab->confirmDeleteCrmNote(Json{{"title", "Sans id"}});
    // The absence has to hold for 300 ms: a single look could come before a dialog that opens
    // late.
    EXPECT_STAYS(find("deleteConfirm") == nullptr, 300);
    EXPECT_TRUE(notesRequests("delete", "note").empty());
}

TEST_F(ShopCrmSuiviScreen, ANoteWrittenInTheFormIsSentAndListed)
{
    seed("notes", Json{{"items", sampleItems()}, {"save", "autoId"}});
    ShopCrmSuiviTab *tab = open();
    ASSERT_TRUE(tab);
    click(find<QPushButton>("newNoteButton"));
    ASSERT_NE(shown<NoteFormPage>("NoteFormPage"), nullptr);
    EXPECT_EQ(find("shopRow"), nullptr); // the shop is fixed by this page
    grabToPng(host.get(), QStringLiteral("shop_crm_suivi_note_form"));
    type("titleField", "Nouvelle visite");
    find<QPlainTextEdit>("contentField")->setPlainText("Former le caissier");
    click(find<QPushButton>("saveNoteButton"));
    WAIT_FOR(snack() == QStringLiteral("✓ Note ajoutée avec succès"), 8000);
    const Json sent = notesRequests("create", "note").at(0)["fields"];
    EXPECT_EQ(sent["title"], "Nouvelle visite");
    EXPECT_EQ(sent["content"], "Former le caissier");
    // The shop's id is the number 12 but goes out as text.
    EXPECT_EQ(sent["shopId"], "12");
    // Nothing was picked in the form, so this is its default colour.
    EXPECT_EQ(sent["color"], "green");
    EXPECT_EQ(tab->notes().size(), 3u);
    // Dated now: the newest, listed first once the old cards are gone.
    WAIT_FOR(cards("noteCard").size() == 3 && titleOf(cards("noteCard")[0]) == QStringLiteral("Nouvelle visite"), 2000);

    // Refused by the service: the error, and nothing listed.
    seed("notes", Json{{"items", sampleItems()}, {"save", "refused"}});
    // Position 2 is n1, the oldest: the new note comes first, then "Formation" of March, then
    // "Relance" of January.
    QTest::mouseClick(cards("noteCard")[2]->findChild<QToolButton *>("editEntry"), Qt::LeftButton);
    ASSERT_NE(shown<NoteFormPage>("NoteFormPage"), nullptr);
    type("titleField", "Changée");
    click(find<QPushButton>("saveNoteButton"));

    WAIT_FOR(snack() == QStringLiteral("⚠ Erreur lors de l'enregistrement"), 8000);
    const Json changed = notesRequests("update", "note").at(0)["fields"];
    EXPECT_EQ(changed["id"], "n1");
    EXPECT_EQ(changed["title"], "Changée");
    // An edit keeps the note's own date and doesn't restamp it with the present; it is only
    // written out again with milliseconds.
    EXPECT_EQ(changed["date"], "2024-01-02T10:00:00.000");
    // The latest seed holds two notes of this shop, so 3 also shows that the refused save did not
    // replace the list with the service's.
    EXPECT_EQ(tab->notes().size(), 3u);
}

TEST_F(ShopCrmSuiviScreen, AnAppointmentSavedWithoutIdKeepsNoDeviceMadeId)
{
    seed("notes", Json{{"items", Json::array()}, {"save", "successOnly"}});
    ShopCrmSuiviTab *tab = open();
    ASSERT_TRUE(tab);
    bool finished = false;
    std::optional<QString> result;
    Json event{{"title", "Visite"}, {"time", "09:00"}, {"shopId", "12"}};
    // QTime() is a null time, which QDateTime turns into the start of the day; the hour of the
    // visit is in the event's "time" member.
    tab->sendCrmEventToServer(event, QDateTime(Clock::today().addDays(2), QTime()), false,
                              [&](std::optional<QString> id) {
                                  result = id;
                                  finished = true;
                              });
    WAIT_FOR(finished, 5000);
    // The service confirmed without naming an id: that is a success with an empty text, where
    // nullopt would mean a failure.
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->isEmpty());

    // Through the form: the list holds the service's own id, never a "local_" one.
    click(find<QPushButton>("newEventButton"));
    ASSERT_NE(shown<EventFormPage>("EventFormPage"), nullptr);
    type("titleField", "Livraison");
    click(find<QPushButton>("saveButton"));
    WAIT_FOR(snack() == QStringLiteral("✓ Rendez-vous ajouté avec succès"), 8000);
    // Two saves have gone through by now, the direct one above and the one from the form.
    ASSERT_EQ(tab->events().size(), 2u);
    for (const Json &e : tab->events())
        EXPECT_FALSE(JsonText::textOf(e, "id").startsWith(QStringLiteral("local_")));
    // back() is the form's request, as the direct send was recorded before it.
    EXPECT_EQ(notesRequests("create", "event").back()["fields"]["shopId"], "12");
}

TEST_F(ShopCrmSuiviScreen, DeletingAnAppointmentCancelsItsReminderWhateverTheServiceSays)
{
    // The service will refuse the deletion, which separates what happens on the device from what
    // happens to the list.
    seed("notes", Json{{"items", sampleItems()}, {"delete", Json{{"body", Json{{"success", false}}}}}});
    ShopCrmSuiviTab *tab = open();
    ASSERT_TRUE(tab);
    // Taken while the appointment is listed, so the same number can be looked up before and after
    // the deletion. e2 is the first card because of its earlier hour.
    const int e2 = reminders->localIdFor("e2");
    ASSERT_TRUE(recorder->plans.contains(e2));
    QTest::mouseClick(cards("eventCard")[0]->findChild<QToolButton *>("deleteEntry"), Qt::LeftButton);
    ASSERT_NE(shown("deleteConfirm"), nullptr);
    grabToPng(host.get(), QStringLiteral("shop_crm_suivi_delete"));
    // "Annuler": nothing cancelled, nothing sent.
    click(find<QPushButton>("deleteCancel"));
    QTRY_VERIFY(find("deleteConfirm") == nullptr);
    TestWait::settleAnimations(host.get());
    EXPECT_TRUE(recorder->plans.contains(e2));
    EXPECT_TRUE(notesRequests("delete", "event").empty());

    QTest::mouseClick(cards("eventCard")[0]->findChild<QToolButton *>("deleteEntry"), Qt::LeftButton);
    click(shown<QPushButton>("deleteConfirm"));
    WAIT_FOR(snack() == QStringLiteral("⚠ Erreur lors de la suppression"), 5000);
    // The reminder goes as soon as the deletion is confirmed by the user, even though the refused
    // appointment stays in the list.
    EXPECT_FALSE(recorder->plans.contains(e2));
    EXPECT_EQ(notesRequests("delete", "event").at(0)["fields"]["id"], "e2");
    EXPECT_EQ(tab->events().size(), 2u);
    // The next load plans it again.
    bool done = false;
    tab->loadShopEvents([&] { done = true; });
    WAIT_FOR(done, 5000);
    EXPECT_TRUE(recorder->plans.contains(reminders->localIdFor("e2")));

    // Accepted with a plain "OK": the note goes once the list is reloaded.
    Json shown = sampleItems();
    // Position 1 of sampleItems() is n2, so this line depends on the order there.
    shown.erase(1); // what the service lists once n2 is gone
    seed("notes", Json{{"items", shown}, {"delete", Json{{"raw", "OK"}}}});
    QTest::mouseClick(cards("noteCard")[0]->findChild<QToolButton *>("deleteEntry"), Qt::LeftButton);
    // The local variable "shown" hides the fixture's method of that name, hence the explicit this.
    click(this->shown<QPushButton>("deleteConfirm"));
    WAIT_FOR(snack() == QStringLiteral("✓ Note supprimée"), 5000);
    EXPECT_EQ(suiviIds(tab->notes()), QStringList({"n1"}));
}

TEST_F(ShopCrmSuiviScreen, OnlyThePrimaryAdministratorSeesDeletes)
{
    // Has to come before open(): with a different token configured, the signed-in account no
    // longer counts as the primary administrator.
    qputenv("TEVO_ADMIN_TOKEN", "un-autre");
    seed("notes", Json{{"items", sampleItems()}});
    ShopCrmSuiviTab *tab = open();
    ASSERT_TRUE(tab);
    EXPECT_EQ(cards("noteCard").size(), 2);
    // Editing stays open to this account: two notes and two appointments make four buttons.
    EXPECT_EQ(findAll<QToolButton>("editEntry").size(), 4);
    EXPECT_TRUE(findAll<QToolButton>("deleteEntry").isEmpty());
    // Calls the method past the missing buttons, to show that it checks the right itself.
    tab->confirmDeleteCrmNote(tab->notes().front());
    EXPECT_STAYS(find("deleteConfirm") == nullptr, 300);
}

TEST_F(ShopCrmSuiviScreen, UnderTheConsoleASavedAppointmentAlsoGoesToItsAgenda)
{
    seed("notes", Json{{"items", Json::array()}, {"save", "autoId"}});
    auto *console = push(new AdminPage);
    // The follow-up page held inside the console's view.
    auto *page = new ShopCrmPage(Json{{"id", "12"}, {"nom", "Boutique Awa"}}, console);
    // The page is a plain child of the console here, not pushed on the navigator, so the test has
    // to size, show and raise it.
    page->setGeometry(console->rect());
    page->show();
    page->raise();
    auto *tab = page->findChild<ShopCrmSuiviTab *>();
    ASSERT_TRUE(tab);
    WAIT_FOR(!tab->isLoadingNotes() && !tab->isLoadingEvents(), 5000);
    TestWait::settleAnimations(host.get());
    tab->openEventForm();
    ASSERT_NE(shown<EventFormPage>("EventFormPage"), nullptr);
    type("titleField", "Visite console");
    click(find<QPushButton>("saveButton"));
    WAIT_FOR(snack() == QStringLiteral("✓ Rendez-vous ajouté avec succès"), 8000);
    ASSERT_EQ(tab->events().size(), 1u);
    const QString id = JsonText::textOf(tab->events()[0], "id");
    EXPECT_FALSE(id.isEmpty());
    bool inAgenda = false;
    // Id and title must match in the same entry: an agenda copy filed under another id would not
    // count.
    for (const Json &e : console->agendaStore()->flatEventsList())
        inAgenda = inAgenda || (JsonText::textOf(e, "id") == id && JsonText::textOf(e, "title") == "Visite console");
    EXPECT_TRUE(inAgenda);
}
