/*
 * Checks the event and note forms from what they fill in on opening to the JSON they hand back on
 * saving. A form is pushed as a route, edited through its named widgets and saved; the route's
 * popped signal then carries the result, which the page's own readResult turns back into data.
 * Some cases build a form without pushing it and read its state directly. The last tests cover the
 * date reader and the shop search rules without a screen.
 */
#include "console_look_fixture.h"
#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "shop/shop_fixture.h"

#include "shop/pages/admin/console/admin_form_parts.h"
#include "shop/pages/admin/console/event_form_page.h"
#include "shop/pages/admin/console/note_form_page.h"
#include "support/grab.h"
#include "ui/app_theme.h"
#include "ui/page_route.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QPlainTextEdit>

namespace {

// The shops come in the shapes the forms must cope with: a numeric id with nom, a text shopid with
// name, an id without a name, and an entry that is no object at all. Shop 30 is therefore shown
// under the fallback name Boutique.
Json formsShops()
{
    return Json::parse(R"([{"id":12,"nom":"Boutique Awa"},{"shopid":"20","name":"Toutou Pressing"},{"id":"30"},"x"])");
}

class AdminForms : public ShopFixture
{
protected:
    void TearDown() override
    {
        // The business type is static state, so one test's choice of colours would otherwise reach
        // the next.
        AppTheme::setBusinessTypeCode(std::nullopt);
        ShopFixture::TearDown();
    }
    // Pushes the form and keeps what its route hands back.
    template <class Page>
    Page *open(Page *page)
    {
        // The page must be pushed first: currentRoute is the new page's route from then on, and it
        // is that route's popped signal that brings the result.
        push<QWidget>(page, QSize(1000, 900));
        QObject::connect(navigator->currentRoute(), &PageRoute::popped, navigator, [this](const QVariant &r) {
            result = r;
            popped = true;
        });
        return page;
    }
    // Expects the date row to have been clicked already, and returns once the picker has closed. A
    // failed ASSERT leaves this helper alone, not the calling test.
    void pickDay(const QDate &day)
    {
        QCalendarWidget *calendar = nullptr;
        ASSERT_TRUE(TestWait::until([&] { return (calendar = find<QCalendarWidget>("datePickerCalendar")) != nullptr; }, 2000));
        EXPECT_EQ(calendar->minimumDate(), QDate(2000, 1, 1));
        EXPECT_EQ(calendar->maximumDate(), QDate(2100, 1, 1));
        calendar->setSelectedDate(day);
        click(find<QPushButton>("datePickerOk"));
        QTRY_VERIFY(find("datePickerOk") == nullptr);
        TestWait::settleAnimations(host.get());
    }
    QVariant result;
    // Stays true once a form has closed, so a test that waits on a second one must clear it first.
    bool popped = false;
};

TEST_F(AdminForms, eventPrefillFollowsTheEventThenTheDayThenNow)
{
    // The day comes from the event if it has a date, else from the initial day, else from the
    // clock. An unreadable date such as demain leaves no day at all, even with an initial day
    // given. A time of 15:05 wins over the 09:30 inside eventDate, x:y gives 12:00, and a lone 7
    // gives the current time.
    struct Case {
        const char *existing;
        std::optional<QDate> initial;
        std::optional<QDate> day;
        std::optional<QTime> time; // nothing: the current time
    } cases[] = {
        {R"({"id":1,"eventDate":"2025-03-14T09:30:00"})", QDate(2020, 1, 1), QDate(2025, 3, 14), QTime(9, 30)},
        {R"({"eventDate":"2025-03-14T09:30:00","time":"15:05"})", std::nullopt, QDate(2025, 3, 14), QTime(15, 5)},
        {R"({"date":"2025-03-14 08:00","time":"x:y"})", std::nullopt, QDate(2025, 3, 14), QTime(12, 0)},
        {R"({"eventDate":"2025-03-14T09:30:00","time":"7"})", std::nullopt, QDate(2025, 3, 14), std::nullopt},
        {R"({"title":"Sans date"})", QDate(2025, 6, 1), QDate(2025, 6, 1), std::nullopt},
        {R"({"eventDate":"demain"})", QDate(2025, 6, 1), std::nullopt, std::nullopt},
        {nullptr, std::nullopt, Clock::today(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.existing ? c.existing : "new");
        const std::optional<Json> existing = c.existing ? std::optional<Json>(Json::parse(c.existing)) : std::nullopt;
        EventFormPage form(formsShops(), QStringLiteral("Awa"), existing, c.initial);
        EXPECT_EQ(form.selectedDate(), c.day);
        ASSERT_TRUE(form.selectedTime().has_value());
        if (c.time)
            EXPECT_EQ(*form.selectedTime(), *c.time);
        else
            EXPECT_LE(std::abs(form.selectedTime()->secsTo(Clock::time())), 120);
    }
}

TEST_F(AdminForms, eventSaveRefusesABlankTitleOrNoDayAndHandsBackTheEvent)
{
    // The title is two spaces, which counts as empty. The shop sits under shopid and the colour
    // has no chip, so the saved event shows what is carried through an edit.
    const Json existing = Json::parse(R"({"id":"e5","title":"  ","eventDate":"2025-03-14T09:30:00","color":"teal",
                                         "shopid":"20","createdAt":"2025-01-01T00:00:00.000"})");
    open(new EventFormPage(formsShops(), QStringLiteral("Awa"), existing));
    EXPECT_EQ(find<QLabel>("formTitle")->text(), QStringLiteral("Modifier l'événement"));
    EXPECT_EQ(find<QPushButton>("saveButton")->text(), QStringLiteral("✔ Enregistrer"));
    // The shop held under shopid is the chosen one.
    EXPECT_EQ(find<QLabel>("shopValue")->text(), QStringLiteral("Toutou Pressing"));
    // A colour that is no chip: none highlighted.
    for (const char *key : {"blue", "red", "green", "orange", "purple"})
        EXPECT_FALSE(find<QPushButton>(QStringLiteral("colorChip_") + key)->property("chosen").toBool());
    click(find<QPushButton>("saveButton"));
    QTRY_COMPARE(labelText("titleError"), QStringLiteral("Veuillez entrer un titre"));
    EXPECT_STAYS(!popped, 400);
    type("titleField", "Visite de suivi");
    find<QPlainTextEdit>("descriptionField")->setPlainText("  Stock et caisse  ");
    click(find<QPushButton>("saveButton"));
    // The button is disabled as soon as a save is accepted, before the route is seen to close, so
    // a second click cannot save again.
    EXPECT_FALSE(find<QPushButton>("saveButton")->isEnabled());
    ASSERT_TRUE(TestWait::until([&] { return popped; }, 2000));
    const auto read = EventFormPage::readResult(result);
    ASSERT_TRUE(read.has_value());
    const Json &e = read->event;
    // Keys are gathered in the order the object holds them, so the comparison fixes their order as
    // well as their set.
    QStringList keys;
    for (auto it = e.begin(); it != e.end(); ++it)
        keys << QString::fromStdString(it.key());
    EXPECT_EQ(keys, (QStringList{"id", "title", "description", "time", "date", "eventDate", "color", "shopId", "author",
                                 "createdAt", "updatedAt"}));
    EXPECT_EQ(e["id"], "e5");
    EXPECT_EQ(e["title"], "Visite de suivi");
    EXPECT_EQ(e["description"], "Stock et caisse");
    EXPECT_EQ(e["time"], "09:30");
    EXPECT_EQ(e["date"], "2025-03-14T09:30:00.000");
    EXPECT_EQ(e["color"], "teal");
    EXPECT_EQ(e["shopId"], "20");
    EXPECT_EQ(e["createdAt"], "2025-01-01T00:00:00.000");
    // The date handed back beside the event is midnight of the chosen day; the 09:30 lives in the
    // event's own fields.
    EXPECT_EQ(read->date, QDateTime(QDate(2025, 3, 14), QTime(0, 0)));
    EXPECT_EQ(JsonText::parse(result.toString())->value("serverId", Json()), "e5");

    popped = false;
    // A date that cannot be read leaves the form without a day, so a valid title alone is not
    // enough to save.
    open(new EventFormPage(formsShops(), QStringLiteral("Awa"), Json::parse(R"({"title":"T","eventDate":"??"})")));
    click(find<QPushButton>("saveButton"));
    WAIT_EQ(snack(), QStringLiteral("Veuillez sélectionner une date"), 5000);
    EXPECT_STAYS(!popped, 400);
}

TEST_F(AdminForms, colourChipsFollowTheShopTypeAndTheShopSheetSearches)
{
    // Set before the form is built, since the preselected colour and the chip labels depend on it:
    // code 4 gives green, and a blue chip whose text ends in Pharmacie.
    AppTheme::setBusinessTypeCode(QStringLiteral("4"));
    auto *form = open(new EventFormPage(formsShops(), QStringLiteral("Awa")));
    EXPECT_EQ(form->selectedColor(), QStringLiteral("green"));
    EXPECT_TRUE(find<QPushButton>("colorChip_blue")->text().endsWith(QStringLiteral("Pharmacie")));
    click(find<QPushButton>("colorChip_purple"));
    EXPECT_EQ(form->selectedColor(), QStringLiteral("purple"));
    EXPECT_EQ(find<QLabel>("shopValue")->text(), QStringLiteral("Toutes les boutiques"));
    grabToPng(host.get(), QStringLiteral("admin_event_form"));

    QTest::mouseClick(find("shopCard"), Qt::LeftButton);
    ASSERT_NE(shown("shopOptionAll"), nullptr);
    EXPECT_EQ(findAll("shopOption_12").size() + findAll("shopOption_20").size() + findAll("shopOption_30").size(), 3);
    // The search ignores case and covers the all-shops entry too: TOUT is found in Toutes les
    // boutiques and in Toutou Pressing but not in Boutique Awa.
    type("shopSearchField", "TOUT");
    settle();
    EXPECT_NE(find("shopOptionAll"), nullptr);
    EXPECT_NE(find("shopOption_20"), nullptr);
    EXPECT_EQ(find("shopOption_12"), nullptr);
    grabToPng(host.get(), QStringLiteral("admin_event_shop_sheet"));
    type("shopSearchField", "zzz");
    settle();
    EXPECT_EQ(find("shopOptionAll"), nullptr);
    EXPECT_NE(find("shopSheetEmpty"), nullptr);
    // Nothing matches zzz, so the search is emptied to bring the row of shop 30 back.
    find<QLineEdit>("shopSearchField")->clear();
    settle();
    QTest::mouseClick(find("shopOption_30"), Qt::LeftButton);
    QTRY_COMPARE(form->selectedShopId(), std::optional<QString>(QStringLiteral("30")));
    TestWait::settleAnimations(host.get());
    EXPECT_EQ(find<QLabel>("shopValue")->text(), QStringLiteral("Boutique"));

    // A shop fixed by the opener: no shop card, the preset id handed back.
    EventFormPage fixed(formsShops(), QStringLiteral("Awa"), std::nullopt, std::nullopt, QString());
    EXPECT_EQ(fixed.findChild<QWidget *>("shopCard"), nullptr);
    EXPECT_EQ(fixed.eventMap()["shopId"], "");
}

// The event form with a colour picked, its shop sheet, its date picker and
// the note form, in the light and the dark look.
TEST_F(AdminForms, formsAndTheirSheetsReadInBothModes)
{
    open(new EventFormPage(formsShops(), QStringLiteral("Awa")));
    click(find<QPushButton>("colorChip_orange"));
    expectReadableInBothModes(host.get(), QStringLiteral("admin_event_form_look"), [&] { TestWait::settleAnimations(host.get()); });
    QTest::mouseClick(find("shopCard"), Qt::LeftButton);
    ASSERT_NE(shown("shopOptionAll"), nullptr);
    expectReadableInBothModes(host.get(), QStringLiteral("admin_event_shop_sheet"), [&] { TestWait::settleAnimations(host.get()); });
    QTest::mouseClick(find("shopOption_20"), Qt::LeftButton);
    QTRY_VERIFY(find("shopOptionAll") == nullptr);
    TestWait::settleAnimations(host.get());
    QTest::mouseClick(find("dateRow"), Qt::LeftButton);
    ASSERT_TRUE(TestWait::until([&] { return find("datePickerCalendar") != nullptr; }, 2000));
    TestWait::settleAnimations(host.get());
    expectReadableInBothModes(host.get(), QStringLiteral("admin_event_date_picker"), [&] { TestWait::settleAnimations(host.get()); });
    click(find<QPushButton>("datePickerOk"));
    QTRY_VERIFY(find("datePickerOk") == nullptr);
    navigator->pop();
    TestWait::settleAnimations(host.get());
    open(new NoteFormPage(formsShops(), QStringLiteral("Awa")));
    expectReadableInBothModes(host.get(), QStringLiteral("admin_note_form_look"), [&] { TestWait::settleAnimations(host.get()); });
}

TEST_F(AdminForms, notePrefillAndSaveKeepTheTimeOfDayAndTheZone)
{
    // The text sits under note and there is no content key, so the form must fall back on note to
    // fill the field.
    const Json existing = Json::parse(R"({"id":8,"title":"Relance","note":"Appeler le gérant","date":"2025-03-14T16:45:00",
                                         "color":"red","shopId":"12"})");
    auto *form = open(new NoteFormPage(formsShops(), QStringLiteral("Awa"), existing));
    EXPECT_EQ(find<QLabel>("formTitle")->text(), QStringLiteral("Modifier la note"));
    EXPECT_EQ(find<QPlainTextEdit>("contentField")->toPlainText(), QStringLiteral("Appeler le gérant"));
    EXPECT_EQ(find<QLabel>("dateRowValue")->text(), QStringLiteral("14 mars 2025"));
    EXPECT_EQ(find<QLabel>("shopValue")->text(), QStringLiteral("Boutique Awa"));
    grabToPng(host.get(), QStringLiteral("admin_note_form"));
    QTest::mouseClick(find("dateRow"), Qt::LeftButton);
    pickDay(QDate(2025, 4, 2));
    // The picker changes the day alone: 16:45 from the existing note is kept.
    EXPECT_EQ(form->selectedDate(), QDateTime(QDate(2025, 4, 2), QTime(16, 45)));
    find<QPlainTextEdit>("contentField")->setPlainText("   ");
    click(find<QPushButton>("saveNoteButton"));
    settle();
    EXPECT_FALSE(popped);
    EXPECT_EQ(find<QLabel>("contentError")->text(), QStringLiteral("Veuillez entrer le contenu de la note"));
    find<QPlainTextEdit>("contentField")->setPlainText(" Rappeler lundi ");
    // The form has two save buttons: the refused attempt went through saveNoteButton, this one
    // goes through saveButton.
    click(find<QPushButton>("saveButton"));
    ASSERT_TRUE(TestWait::until([&] { return popped; }, 2000));
    const std::optional<Json> note = NoteFormPage::readResult(result);
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ((*note)["id"], 8);
    EXPECT_EQ((*note)["content"], "Rappeler lundi");
    // The text goes out trimmed under both content and note, so a reader of either key finds it.
    EXPECT_EQ((*note)["note"], "Rappeler lundi");
    EXPECT_EQ((*note)["date"], "2025-04-02T16:45:00.000");
    EXPECT_EQ((*note)["shopId"], "12");
    // The colour is left out of the result though the note had one, so the page that opened the
    // form has to keep it.
    EXPECT_FALSE(note->contains("color"));

    // A date read with its zone goes back as universal time.
    NoteFormPage utc(formsShops(), QStringLiteral("Awa"), Json::parse(R"({"title":"t","content":"c","date":"2025-03-14T08:00:00Z"})"));
    EXPECT_EQ(utc.noteMap()["date"], "2025-03-14T08:00:00.000Z");
    // Without a note, the date is the moment the form opened; without shops, no shop card.
    NoteFormPage fresh(Json::array(), QStringLiteral("Awa"));
    EXPECT_EQ(fresh.findChild<QWidget *>("shopCard"), nullptr);
    EXPECT_LE(std::abs(fresh.selectedDate()->secsTo(Clock::now())), 5);
    EXPECT_FALSE(fresh.noteMap().contains("id"));
}

TEST(AdminFormRules, isoDatesReadByHandAgreeWithTheFullReader)
{
    // The samples carry no expected values, because Qt's own ISO parser decides for each whether
    // it is valid and what it means. A new case needs just its text.
    for (const char *text : {"2025-03-14", "2025-03-14T09:30", "2025-03-14 09:30:15", "2025-03-14T09:30:15.250",
                             "2025-03-14T23:30:00Z", "2025-03-14T01:30:00.000+05:00", "2025-03-14T01:30:00-03:30",
                             "2025-02-30T10:00:00", "2025-03-14T24:00:00", "2025-03-14T09:61", "2025-03-14T09:30:00.1234",
                             "2025-03-14T09:30:00+0200", "2025-3-14", "20250314", "2025-03-14Tmidi", "2025-03-14T09:30:00 "}) {
        SCOPED_TRACE(text);
        QString full = QString::fromUtf8(text).trimmed();
        if (full.size() > 10 && full.at(10) == u' ')
            full[10] = u'T';
        // Ten characters mean a date alone, read as midnight; other lengths, the nine of 2025-3-14
        // included, go to the full parser.
        QDateTime expected = full.size() == 10 ? QDateTime(QDate::fromString(full, Qt::ISODate), QTime(0, 0))
                                               : QDateTime::fromString(full, Qt::ISODateWithMs);
        const std::optional<QDateTime> read = Dates::readIsoAsWritten(QString::fromUtf8(text));
        ASSERT_EQ(read.has_value(), expected.isValid());
        if (read) {
            // Equality of QDateTime compares instants, so the written date and the offset are
            // checked apart: 2025-03-14T01:30+05:00 equals 20:30 UTC on 13 March, and a reader
            // that converted to UTC would pass the first check but fail the others.
            EXPECT_EQ(*read, expected);
            EXPECT_EQ(read->date(), expected.date());
            EXPECT_EQ(read->offsetFromUtc(), expected.offsetFromUtc());
        }
    }
}

TEST(AdminFormRules, selectedShopNamesAndTheAllOption)
{
    const Json shops = formsShops();
    // No id means all shops, while an id not in the list, like 99, gives the general name Boutique
    // rather than an empty text.
    EXPECT_EQ(AdminFormParts::selectedShopName(shops, std::nullopt), QStringLiteral("Toutes les boutiques"));
    EXPECT_EQ(AdminFormParts::selectedShopName(shops, QStringLiteral("12")), QStringLiteral("Boutique Awa"));
    EXPECT_EQ(AdminFormParts::selectedShopName(shops, QStringLiteral("20")), QStringLiteral("Toutou Pressing"));
    EXPECT_EQ(AdminFormParts::selectedShopName(shops, QStringLiteral("99")), QStringLiteral("Boutique"));
    EXPECT_TRUE(AdminFormParts::offersAllShops(QStringLiteral("TOUT")));
    EXPECT_FALSE(AdminFormParts::offersAllShops(QStringLiteral("awa")));
    // The matches are positions in the shops array, not shop ids: Boutique Awa is entry 0 with id
    // 12.
    EXPECT_EQ(AdminFormParts::matchingShops(shops, QStringLiteral("AWA")), std::vector<int>{0});
}

} // namespace
