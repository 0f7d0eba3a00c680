/*
 * Drives the administrator's agenda tab as a user would: widgets are found by object name, clicked
 * and typed into, and the outcome is read from the requests sent, the local store, the planned
 * reminders and the cards on screen. The tab and the tests share one store, so events written
 * there before the tab opens appear as cards and calendar dots. A save runs from a form page
 * through the service and back to the list, which is why tests wait for the snack message before
 * looking further.
 */
#include "admin_tabs_fixture.h"
#include "console_look_fixture.h"
#include "core/dates/clock.h"
#include "shop/two_modes_fixture.h"

#include "shop/pages/admin/console/admin_agenda_tab.h"
#include "shop/pages/admin/console/event_form_page.h"
#include "shop/pages/admin/console/note_form_page.h"
#include "support/grab.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolButton>

namespace {

// dayInCell takes a month, a row and a column counted from 0 with Monday first, and gives 0 for a
// cell outside the month. December 2024 begins on a Sunday, so day 1 sits in column 6 and day 31
// lies 36 cells from the start: row 5, column 1. February 2021 fills exactly four rows, yet row 5
// can still be asked for.
TEST(AdminAgendaCalendar, theMonthGridAlwaysHasSixRowsStartingOnMonday)
{
    struct Cell {
        QDate month;
        int row, column, day;
    } cells[] = {
        {QDate(2024, 12, 1), 0, 5, 0},  // December 2024 starts on a Sunday
        {QDate(2024, 12, 1), 0, 6, 1},
        {QDate(2024, 12, 1), 5, 1, 31},
        {QDate(2024, 12, 1), 5, 2, 0},
        {QDate(2021, 2, 1), 0, 0, 1},   // February 2021: Monday, 28 days
        {QDate(2021, 2, 1), 3, 6, 28},
        {QDate(2021, 2, 1), 4, 0, 0},
        {QDate(2021, 2, 1), 5, 6, 0},
        {QDate(2025, 3, 15), 0, 5, 1},  // any day of the month names it
    };
    for (const Cell &c : cells)
        EXPECT_EQ(AdminAgendaRules::dayInCell(c.month, c.row, c.column), c.day) << c.month.toString().toStdString();
    // A colour name outside the known set is drawn as blue, teal being the sample. The second
    // check keeps the first from passing merely because one colour is returned for all names.
    EXPECT_EQ(AdminAgendaRules::cardColor("teal"), AdminAgendaRules::cardColor("blue"));
    EXPECT_NE(AdminAgendaRules::cardColor("red"), AdminAgendaRules::cardColor("blue"));
}

class AdminAgendaTabScreen : public AdminTabsFixture
{
protected:
    // Hands the tab raw pointers, so the fixture goes on owning the provider and the store.
    // Whatever a test puts in the store beforehand is there when the tab is built.
    AdminAgendaTab *openTab()
    {
        auto *tab = push(new AdminAgendaTab(provider.get(), store.get()), QSize(1100, 1100));
        TestWait::settleAnimations(host.get());
        return tab;
    }
    // The tests use index 1 for the notes and 2 for the notifications; the calendar is what the
    // tab opens on.
    void chooseSubTab(int index)
    {
        find<QTabWidget>("agendaTabs")->setCurrentIndex(index);
        TestWait::settleAnimations(host.get());
    }
    // The name carries the day number alone, so the cell found belongs to the month on display:
    // call showMonth first when the day may lie in another month.
    QWidget *cell(int day) const { return find(QStringLiteral("dayCell_%1").arg(day)); }
};

TEST_F(AdminAgendaTabScreen, anAppointmentAddedFromTheAgendaIsSentListedWithADotAndReminded)
{
    seed("notes", Json{{"save", "autoId"}});
    auto *tab = openTab();
    EXPECT_NE(find("noEventLabel"), nullptr);
    click(find<QPushButton>("addEventButton"));
    ASSERT_NE(shown<EventFormPage>("EventFormPage"), nullptr);
    type("titleField", "Visite Awa");
    // Tomorrow keeps the reminder, due at 10:25, ahead of the clock at whatever hour the test
    // runs.
    const QDate day = Clock::today().addDays(1);
    QTest::mouseClick(find("dateRow"), Qt::LeftButton);
    QCalendarWidget *calendar = nullptr;
    ASSERT_TRUE(TestWait::until([&] { return (calendar = find<QCalendarWidget>("datePickerCalendar")) != nullptr; }, 2000));
    calendar->setSelectedDate(day);
    click(find<QPushButton>("datePickerOk"));
    // The next row is clicked after the picker has gone and its animation has ended, or the click
    // could land on the closing picker.
    QTRY_VERIFY(find("datePickerOk") == nullptr);
    TestWait::settleAnimations(host.get());
    QTest::mouseClick(find("timeRow"), Qt::LeftButton);
    QTimeEdit *time = nullptr;
    ASSERT_TRUE(TestWait::until([&] { return (time = find<QTimeEdit>("timePickerEdit")) != nullptr; }, 2000));
    time->setTime(QTime(10, 30));
    click(find<QPushButton>("timePickerOk"));
    QTRY_VERIFY(find("timePickerOk") == nullptr);
    TestWait::settleAnimations(host.get());
    click(find<QPushButton>("colorChip_red"));
    click(find<QPushButton>("saveButton"));
    ASSERT_TRUE(TestWait::until([&] { return snack() == QStringLiteral("Rendez-vous ajouté avec succès"); }, 8000));

    const Json sent = notesRequests("create", "event").at(0)["fields"];
    // The form sends local time with milliseconds and no zone, such as 2025-03-14T10:30:00.000.
    const std::string when = QDateTime(day, QTime(10, 30)).toString("yyyy-MM-ddTHH:mm:ss.zzz").toStdString();
    EXPECT_EQ(sent["title"], "Visite Awa");
    EXPECT_EQ(sent["time"], "10:30");
    EXPECT_EQ(sent["eventDate"], when);
    EXPECT_EQ(sent["color"], "red");
    EXPECT_EQ(sent["token"], "tok-admin");
    // Tomorrow can fall in the next month, as on 31 January, and dayCell_1 would then be January's
    // cell without this call.
    tab->showMonth(day);
    tab->selectDay(day);
    QTRY_COMPARE(findAll("eventCard").size(), 1);
    ASSERT_NE(cell(day.day()), nullptr);
    EXPECT_TRUE(cell(day.day())->property("hasDot").toBool());
    ASSERT_EQ(findAll("eventCard").size(), 1);
    ASSERT_EQ(store->flatEventsList().size(), 1u);
    const QString id = JsonText::textOf(store->flatEventsList()[0], "id");
    ASSERT_TRUE(TestWait::until([&] { return recorder->plans.contains(reminders->localIdFor(id)); }, 3000));
    // The reminder goes off five minutes before the appointment: 10:30 gives 10:25.
    EXPECT_EQ(recorder->plans[reminders->localIdFor(id)].at, QDateTime(day, QTime(10, 25)));
    EXPECT_EQ(recorder->plans[reminders->localIdFor(id)].title, QStringLiteral("Rappel rendez-vous"));
    TestWait::settleAnimations(host.get());
    grabToPng(host.get(), QStringLiteral("admin_agenda_events"));
}

TEST_F(AdminAgendaTabScreen, cardsNameTheirShopByShopIdOnlyAndTheCalendarKeepsTheSelectedDay)
{
    // The two events differ in the key that holds the shop: shopId for the first, shopid for the
    // second. The second also lacks a title and has a colour outside the known set, so one day
    // covers the full card and its fallbacks.
    store->upsertAgendaEventLocally(Json::parse(R"({"id":"a","title":"Chez Awa","time":"09:00","shopId":"12","author":"Ibou","color":"purple"})"),
                                    QDateTime(QDate(2025, 1, 10), QTime()), QString());
    store->upsertAgendaEventLocally(Json::parse(R"({"id":"b","time":"11:00","shopid":"12","color":"teal"})"),
                                    QDateTime(QDate(2025, 1, 10), QTime()), QString());
    auto *tab = openTab();
    tab->showMonth(QDate(2025, 1, 1));
    tab->selectDay(QDate(2025, 1, 10));
    QTRY_COMPARE(findAll("eventCard").size(), 2);
    const QList<QWidget *> cards = findAll("eventCard");
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0]->findChild<QLabel *>("eventShop")->text(), QStringLiteral("⌂  Boutique Awa"));
    // The card does not read shopid, so this event shows no shop line, though the edit form opened
    // further down does accept that key.
    EXPECT_EQ(cards[1]->findChild<QLabel *>("eventShop"), nullptr);
    EXPECT_EQ(cards[1]->findChild<QLabel *>("eventTitle")->text(), QStringLiteral("Sans titre"));
    EXPECT_EQ(cards[1]->property("cardColor").value<QColor>(), AdminAgendaRules::cardColor("blue"));
    EXPECT_TRUE(cell(10)->property("selected").toBool());
    EXPECT_TRUE(cell(10)->property("hasDot").toBool());
    EXPECT_FALSE(cell(11)->property("hasDot").toBool());
    grabToPng(host.get(), QStringLiteral("admin_agenda_day"));
    // A tap on another day moves the selection: the day left no longer looks picked.
    click(cell(11));
    EXPECT_EQ(tab->selectedDay(), QDate(2025, 1, 11));
    EXPECT_TRUE(cell(11)->property("selected").toBool());
    EXPECT_FALSE(cell(10)->property("selected").toBool());
    EXPECT_TRUE(cell(10)->property("hasDot").toBool());
    EXPECT_TRUE(findAll("eventCard").isEmpty());
    tab->selectDay(QDate(2025, 1, 10));

    // Both arrows are tried across a year's end: January 2025 goes back to December 2024, and
    // December 2025 on to January 2026. The selected day stays 10 January 2025 throughout.
    click(find<QToolButton>("previousMonthButton"));
    EXPECT_EQ(tab->displayedMonth(), QDate(2024, 12, 1));
    EXPECT_EQ(find<QLabel>("monthTitle")->text(), QStringLiteral("décembre 2024"));
    EXPECT_EQ(findAll("eventCard").size(), 2); // the selected day's list stays
    tab->showMonth(QDate(2025, 12, 1));
    click(find<QToolButton>("nextMonthButton"));
    EXPECT_EQ(tab->displayedMonth(), QDate(2026, 1, 1));
    EXPECT_EQ(tab->selectedDay(), QDate(2025, 1, 10));

    // Editing reads the day from the event and keeps what the form does not edit.
    seed("notes", Json{{"save", "autoId"}});
    tab->showMonth(QDate(2025, 1, 1));
    settle();
    // The second card is event b, the one with shopid and teal. The list has stayed since its day
    // was selected, so no new selection is needed.
    QTest::mouseClick(findAll("editEventButton").at(1), Qt::LeftButton);
    auto *form = shown<EventFormPage>("EventFormPage");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->selectedDate(), QDate(2025, 1, 10));
    EXPECT_EQ(form->selectedShopId(), std::optional<QString>(QStringLiteral("12")));
    type("titleField", "Titre donné");
    click(find<QPushButton>("saveButton"));
    ASSERT_TRUE(TestWait::until([&] { return snack() == QStringLiteral("Rendez-vous modifié avec succès"); }, 8000));
    const Json sent = notesRequests("update", "event").at(0)["fields"];
    EXPECT_EQ(sent["id"], "b");
    // Teal is drawn as blue but sent back as teal, so an edit does not overwrite a colour the form
    // has no chip for.
    EXPECT_EQ(sent["color"], "teal");
    EXPECT_EQ(sent["shopId"], "12");
}

TEST_F(AdminAgendaTabScreen, aRedNoteEditedStaysRedAndANewOneSavedWithSuccessAloneIsListed)
{
    // The second note's card shows this stored name for shop 12.
    prefs().setString(QStringLiteral("boutique"), QStringLiteral("Mon propre commerce"));
    // Four items are loaded but three cards are expected: b1, which has neither shop nor content,
    // gets none. The others cover a lower-case shopid, a missing colour, a missing date and a shop
    // number with no known name.
    seed("notes", Json{{"save", "successOnly"},
                        {"items", Json::parse(R"([
                            {"id":"n1","type":"note","title":"Relance","content":"Appeler","color":"red","shopid":"20","date":"2025-03-01T10:00:00","author":"Ibou"},
                            {"id":"n2","type":"note","title":"Chez moi","content":"x","shopId":"12","date":"2025-02-01T10:00:00"},
                            {"id":"n3","type":"note","title":"Ailleurs","content":"y","shopId":"77"},
                            {"id":"b1","type":"note","title":"Diffusion","color":"orange"}
                        ])")}});
    await([this](auto done) { store->loadNotes(done); });
    openTab();
    chooseSubTab(1);
    QList<QWidget *> cards = findAll("noteCard");
    ASSERT_EQ(cards.size(), 3);
    // Unlike the event card, the note card also finds its shop under shopid.
    EXPECT_EQ(cards[0]->findChild<QLabel *>("noteShop")->text(), QStringLiteral("⌂  Boutique concernée : Pharmacie Ndiaye"));
    EXPECT_EQ(cards[0]->findChild<QLabel *>("noteDate")->text(), QStringLiteral("▦  01 mars 2025 à 10:00"));
    EXPECT_EQ(cards[1]->findChild<QLabel *>("noteShop")->text(), QStringLiteral("⌂  Boutique concernée : Mon propre commerce"));
    EXPECT_EQ(cards[2]->findChild<QLabel *>("noteShop")->text(), QStringLiteral("⌂  Boutique concernée : Boutique 77"));
    EXPECT_EQ(cards[2]->findChild<QLabel *>("noteDate"), nullptr);
    grabToPng(host.get(), QStringLiteral("admin_agenda_notes"));

    QTest::mouseClick(cards[0]->findChild<QToolButton *>("editNoteButton"), Qt::LeftButton);
    ASSERT_NE(shown<NoteFormPage>("NoteFormPage"), nullptr);
    type("titleField", "Relance faite");
    click(find<QPushButton>("saveButton"));
    ASSERT_TRUE(TestWait::until([&] { return snack() == QStringLiteral("Note modifiée avec succès"); }, 8000));
    const Json sent = notesRequests("update", "note").at(0)["fields"];
    EXPECT_EQ(sent["id"], "n1");
    // The note form's result leaves the colour out, so red has to come from the note being edited.
    EXPECT_EQ(sent["color"], "red");
    EXPECT_EQ(sent["shopId"], "20");
    ASSERT_TRUE(TestWait::until([&] {
        const QList<QWidget *> shown = findAll("noteCard");
        return !shown.isEmpty() && shown[0]->findChild<QLabel *>("noteTitle")->text() == QStringLiteral("Relance faite");
    }, 4000));
    // The earlier pointers may belong to cards already deleted, so they are fetched again before
    // use.
    cards = findAll("noteCard");
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[0]->findChild<QLabel *>("noteTitle")->text(), QStringLiteral("Relance faite"));
    EXPECT_EQ(cards[0]->property("cardColor").value<QColor>(), AdminAgendaRules::cardColor("red"));

    click(find<QPushButton>("newNoteButton"));
    ASSERT_NE(shown<NoteFormPage>("NoteFormPage"), nullptr);
    type("titleField", "Nouvelle visite");
    find<QPlainTextEdit>("contentField")->setPlainText("Former le caissier");
    click(find<QPushButton>("saveNoteButton"));
    ASSERT_TRUE(TestWait::until([&] { return snack() == QStringLiteral("Note ajoutée avec succès"); }, 8000));
    // The service was seeded to answer successOnly, and the new note must still reach the list as
    // a fourth card.
    ASSERT_TRUE(TestWait::until([&] { return findAll("noteCard").size() == 4; }, 4000));
    EXPECT_EQ(findAll("noteCard")[0]->findChild<QLabel *>("noteTitle")->text(), QStringLiteral("Nouvelle visite"));
    EXPECT_EQ(notesRequests("create", "note").at(0)["fields"]["color"], "green");
}

TEST_F(AdminAgendaTabScreen, aRefusedNoteSaveInvitesNoRetryAsIfSaved)
{
    seed("notes", Json{{"save", "refused"}});
    openTab();
    chooseSubTab(1);
    EXPECT_NE(find("noNoteLabel"), nullptr);
    click(find<QPushButton>("newNoteButton"));
    ASSERT_NE(shown<NoteFormPage>("NoteFormPage"), nullptr);
    type("titleField", "Perdue");
    find<QPlainTextEdit>("contentField")->setPlainText("texte");
    click(find<QPushButton>("saveNoteButton"));
    ASSERT_TRUE(TestWait::until([&] { return snack() == QStringLiteral("Erreur lors de l'enregistrement sur le serveur"); }, 8000));
    // Watched for 300 ms rather than checked once, since a note added late would slip past a
    // single look.
    EXPECT_STAYS(findAll("noteCard").empty() && store->notes().empty(), 300);
    chooseSubTab(2);
    grabToPng(host.get(), QStringLiteral("admin_agenda_notifs"));
}

// The day picked reads bold, the day left plain, and a change of mode keeps
// them so.
TEST_F(AdminAgendaTabScreen, thePickedDayStaysBoldThroughAChangeOfMode)
{
    applyThemeForTest(ThemeMode::Light);
    auto *tab = openTab();
    tab->showMonth(QDate(2025, 1, 1));
    tab->selectDay(QDate(2025, 1, 10));
    TestWait::settleAnimations(host.get());
    click(cell(12));
    // Looks the cell up on each call, so it reads the label on screen now, even if the change of
    // mode has rebuilt the cells.
    auto bold = [this](int day) { return cell(day)->findChild<QLabel *>(QStringLiteral("dayNumber"))->font().bold(); };
    EXPECT_TRUE(bold(12));
    EXPECT_FALSE(bold(10));
    applyThemeForTest(ThemeMode::Dark);
    EXPECT_TRUE(bold(12));
    EXPECT_FALSE(bold(10));
    // The mode was set through a global call and could otherwise carry over into the tests that
    // follow. The checks above are EXPECTs, so a failed one still lets this line run.
    resetLookForTest();
}

// The agenda's three lists in the light and the dark look: coloured cards,
// the calendar's days and the chips readable.
TEST_F(AdminAgendaTabScreen, everyViewReadsInBothModes)
{
    const QDate today = Clock::today();
    // One event per colour on the same day, so that a single view holds all five card colours when
    // readability is checked.
    for (const char *color : {"purple", "red", "green", "orange", "blue"})
        store->upsertAgendaEventLocally(Json{{"id", std::string("e_") + color}, {"title", std::string("Visite ") + color},
                                             {"time", "09:00"}, {"shopId", "12"}, {"author", "Ibou"}, {"color", color},
                                             {"description", "Faire le point sur le stock"}},
                                        QDateTime(today, QTime()), QString());
    seed("notes", Json{{"items", Json::parse(R"([
                            {"id":"n1","type":"note","title":"Relance","content":"Appeler","color":"red","shopid":"20","date":"2025-03-01T10:00:00","author":"Ibou"},
                            {"id":"n2","type":"note","title":"Chez moi","content":"x","color":"orange","shopId":"12","date":"2025-02-01T10:00:00"},
                            {"id":"n3","type":"note","title":"Ailleurs","content":"y","color":"purple","shopId":"77"}
                        ])")}});
    await([this](auto done) { store->loadNotes(done); });
    auto *tab = openTab();
    tab->showMonth(today);
    tab->selectDay(today);
    TestWait::settleAnimations(host.get());
    expectReadableInBothModes(host.get(), QStringLiteral("admin_agenda_events"), [&] { TestWait::settleAnimations(host.get()); });
    chooseSubTab(1);
    expectReadableInBothModes(host.get(), QStringLiteral("admin_agenda_notes"), [&] { TestWait::settleAnimations(host.get()); });
    chooseSubTab(2);
    expectReadableInBothModes(host.get(), QStringLiteral("admin_agenda_notifs"), [&] { TestWait::settleAnimations(host.get()); });
}

} // namespace
