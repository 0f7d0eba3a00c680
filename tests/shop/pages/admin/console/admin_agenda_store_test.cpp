/*
 * Checks the agenda and notes of the console, first as rules over JSON and then through the store
 * against a seeded service. The rules follow an answer along its path: a list is taken out of it,
 * the wanted kind is kept, appointments are grouped by day and merged with local ones. The store
 * tests choose how the service answers, save or load, and then compare the store's lists with the
 * recorded requests. Each store test needs its answer seeded before the call and waits for the
 * callback before it looks.
 */
#include "admin_tabs_fixture.h"

#include "common/agenda_helpers.h"
#include "core/dates/clock.h"
#include "platform/log.h"

namespace {

using namespace AdminAgenda;

// A null id or eventDate leaves the key out, whereas an empty string is written as a value. The
// grouping test depends on this difference.
Json agendaEvent(const char *id, const char *eventDate, const char *title = "RDV")
{
    Json e = Json::object();
    if (id)
        e["id"] = id;
    e["type"] = "event";
    e["title"] = title;
    if (eventDate)
        e["eventDate"] = eventDate;
    return e;
}

// Keeps the stored order of the day, so the checks also cover the place of each event. A day
// without events gives an empty list.
QStringList agendaTitlesOn(const DayMap &map, const QDate &day)
{
    QStringList titles;
    if (const auto *events = map.eventsOn(day)) {
        for (const Json &e : *events)
            titles << JsonText::textOf(e, "title");
    }
    return titles;
}

TEST(AdminAgendaRules, groupsByTheDayAsWrittenAndDropsUnusableDates)
{
    // An eventDate that is present but empty drops the event, even with a usable date beside it,
    // so 6 March stays absent. A null eventDate, as in the next event, falls back to date.
    Json emptyButDate = agendaEvent("a", "");
    emptyButDate["date"] = "2025-03-06T10:00:00";
    Json nullEventDate = agendaEvent("b", nullptr, "null");
    nullEventDate["eventDate"] = nullptr;
    nullEventDate["date"] = "2025-03-07 08:00:00";
    const std::vector<Json> events{
        agendaEvent("z", "2025-03-05T23:30:00Z", "zulu"),
        agendaEvent("d", "2025-03-05", "bare"),
        emptyButDate,
        agendaEvent("x", "pas une date"),
        agendaEvent("n", nullptr, "none"),
        nullEventDate,
        agendaEvent("o", "2025-03-05T01:30:00+05:00", "offset"),
    };
    const DayMap map = groupAgendaEventsByDate(events);
    // The day is read from the text without converting the time zone. "2025-03-05T01:30:00+05:00"
    // is still 4 March in UTC, yet it is filed under the 5th, like the one written 23:30Z.
    EXPECT_EQ(agendaTitlesOn(map, QDate(2025, 3, 5)), (QStringList{"zulu", "bare", "offset"}));
    EXPECT_EQ(agendaTitlesOn(map, QDate(2025, 3, 7)), QStringList{"null"});
    EXPECT_FALSE(map.has(QDate(2025, 3, 6)));
    // Of the seven events three have no usable day; the other four fall on two days.
    EXPECT_EQ(map.dayCount(), 2);
    EXPECT_TRUE(groupAgendaEventsByDate({}).flat().empty());
}

TEST(AdminAgendaRules, mergeLetsTheServiceWinByIdAndKeepsLocalOnesItDoesNotList)
{
    const QDate d1(2025, 3, 1), d2(2025, 3, 2), d3(2025, 3, 3);
    // Id 1 comes twice on the first day and id 2 on two different days, to show that duplicates
    // are removed within a day but not between days.
    DayMap server;
    server.add(d1, agendaEvent("1", nullptr, "premier"));
    server.add(d1, agendaEvent("2", nullptr, "deux"));
    server.add(d1, agendaEvent("1", nullptr, "premier bis"));
    server.add(d2, agendaEvent("2", nullptr, "deux ailleurs"));
    DayMap current;
    current.add(d3, agendaEvent("2", nullptr, "local de 2"));     // the service lists 2
    current.add(d3, agendaEvent("9", nullptr, "local 9"));        // unknown to the service
    current.add(d3, agendaEvent(nullptr, nullptr, "sans id"));    // dropped
    current.add(d1, agendaEvent("9", nullptr, "9 aussi le 1er")); // kept on its own day
    const DayMap merged = mergeAgendaEventsWithLocal(server, current);
    // The later "premier bis" replaces "premier" and keeps its own place, so "deux" comes first.
    // The local event with id 9 follows the service's events.
    EXPECT_EQ(agendaTitlesOn(merged, d1), (QStringList{"deux", "premier bis", "9 aussi le 1er"}));
    EXPECT_EQ(agendaTitlesOn(merged, d2), QStringList{"deux ailleurs"});
    EXPECT_EQ(agendaTitlesOn(merged, d3), QStringList{"local 9"});
    EXPECT_EQ((std::vector<QDate>{d1, d2, d3}), merged.days());
    // A bare number from the service leaves only the local events.
    const DayMap onlyLocal = mergeAgendaEventsWithLocal(groupAgendaEventsByDate(answerItems(Json(42), {"data"})), current);
    // With nothing listed by the service, "local de 2" is kept too. Four local events less the one
    // without an id make three.
    EXPECT_EQ(onlyLocal.flat().size(), 3u);
}

TEST(AdminAgendaRules, answerItemsTakesTheFirstListOfTheKeysInOrder)
{
    // A bare list is taken as it is, with its plain values. Under the keys, a value that is not a
    // list is passed over, so data as an object leads on to items. An empty list does end the
    // search: data [] gives 0 although events holds one.
    struct Case {
        const char *answer;
        std::size_t count;
    } cases[] = {
        {R"([{"a":1},2,"x"])", 3},
        {R"({"events":[{},{}]})", 2},
        {R"({"data":{"x":1},"items":[{}]})", 1},
        {R"({"data":[],"events":[{}]})", 0},
        {R"({"notes":[{}]})", 1},
        {"42", 0},
        {R"({"data":"texte"})", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(answerItems(Json::parse(c.answer), {"data", "events", "results", "items", "notes"}).size(), c.count) << c.answer;
}

TEST(AdminAgendaRules, keepsOnlyItsOwnKindAndLeavesBroadcastsOut)
{
    QStringList lines;
    // The sink gathers the log lines so that the messages about skipped items can be checked.
    Log::setSink([&](const QString &line) { lines << line; });
    const std::vector<Json> items = answerItems(Json::parse(R"([
        {"id":1,"type":"event","title":"ok"},
        {"id":2,"type":"Event","title":"capitale"},
        {"id":3,"title":"sans type"},
        "pas un objet",
        {"id":4,"type":"note","color":"Orange","title":"diffusion"},
        {"id":5,"type":"note","color":"red","title":"rouge"},
        {"id":6,"type":"note","title":"verte"}
    ])"), {});
    const std::vector<Json> events = keepEvents(items);
    ASSERT_EQ(events.size(), 1u);
    // The type is compared exactly: "Event" with a capital and a missing type are both skipped,
    // each with a line giving the type and title.
    EXPECT_TRUE(lines.contains(QStringLiteral("  ⏭️ Item ignoré (type=Event): capitale")));
    EXPECT_TRUE(lines.contains(QStringLiteral("  ⏭️ Item ignoré (type=): sans type")));
    // Earlier lines are cleared because the event pass may name titles that the check on the notes
    // pass must not find.
    lines.clear();
    const std::vector<Json> notes = keepNotes(items);
    // Three items have type note. The one coloured "Orange" is left out as a broadcast, while the
    // red one and the one without a colour stay.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0]["title"], "rouge");
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("diffusion"))) << line.toStdString();
    // The sink refers to the local list, so it has to be removed before that list goes out of
    // scope.
    Log::setSink({});
}

TEST(AdminAgendaRules, notesSortNewestFirstWithUndatedOnesLastInTheirOrder)
{
    std::vector<Json> notes;
    for (const char *date : {"", "2025-01-02T10:00:00", "n'importe", "2025-03-01T08:00:00", "2025-01-02T10:00:00", ""}) {
        Json n = Json::object();
        // The title is the note's starting position, so the sorted titles read directly as the old
        // positions.
        n["title"] = std::to_string(notes.size());
        if (*date)
            n["date"] = date;
        notes.push_back(n);
    }
    sortNotes(notes);
    QStringList order;
    for (const Json &n : notes)
        order << JsonText::textOf(n, "title");
    // Position 3 has the latest date. Positions 1 and 4 share a date and keep their order, as do
    // 0, 2 and 5, where "n'importe" counts as no date.
    EXPECT_EQ(order, (QStringList{"3", "1", "4", "0", "2", "5"}));
}

TEST(AdminAgendaRules, aNoteSaveIsJudgedByItsSuccessMarkerEvenWithoutAnId)
{
    // There are three outcomes: nullopt for a failed save, an empty text for a save without a
    // known id, and otherwise the id as text. An id alone does not prove success. With an empty
    // note object beside data, the id 9 in data is not picked up.
    struct Case {
        int status;
        const char *body;
        std::optional<QString> expected;
    } cases[] = {
        {200, R"({"success":true})", QString()},
        {200, R"({"status":"success","id":5})", QStringLiteral("5")},
        {200, R"({"success":true,"note_id":3})", QStringLiteral("3")},
        {200, R"({"success":true,"note":{},"data":{"id":9}})", QString()},
        {200, R"({"success":true,"data":{"note":{"id":"n7"}}})", QStringLiteral("n7")},
        {200, R"({"success":false,"id":3})", std::nullopt},
        {200, R"({"id":3})", std::nullopt},
        {200, "<html>erreur</html>", std::nullopt},
        {200, "pas du json", std::nullopt},
        {200, "[]", std::nullopt},
        {500, R"({"success":true,"id":1})", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseNoteSaveResponse(QString::fromUtf8(c.body), c.status), c.expected) << c.body;
}

TEST(AdminAgendaRules, anEditedNoteKeepsItsColourAndTheShopItWasHeldUnder)
{
    // The stored note names its shop under shopid, while the form uses shopId; the merge and the
    // request have to handle both spellings.
    const Json original = Json::parse(R"({"id":"n1","type":"note","title":"Ancien","content":"x","color":"red","shopid":"20"})");
    // The form hands the shop back under shopId and never a colour.
    const Json edited = Json::parse(R"({"id":"n1","title":"Nouveau","content":"y","note":"y","shopId":"20"})");
    const Json merged = mergeEdited(original, edited);
    EXPECT_EQ(merged["color"], "red");
    EXPECT_EQ(merged["title"], "Nouveau");
    // The fields come as an ordered list of pairs with the shop last, which is why the checks
    // below can read it with last().
    const auto fields = noteRequestFields(merged, true, QStringLiteral("tok"));
    QStringList names;
    QHash<QString, QString> values;
    for (const auto &[name, value] : fields) {
        names << name;
        values.insert(name, value);
    }
    EXPECT_EQ(names, (QStringList{"token", "action", "type", "id", "title", "content", "date", "color", "shopId"}));
    EXPECT_EQ(values["color"], "red");
    EXPECT_EQ(values["shopId"], "20");
    EXPECT_EQ(values["action"], "update");
    // An untouched note held under shopid alone still names its shop.
    EXPECT_EQ(noteRequestFields(original, true, "t").last().second, "20");
    // No shop chosen in the form: the note no longer names one.
    const Json cleared = mergeEdited(original, Json::parse(R"({"id":"n1","title":"T"})"));
    // A shop missing from the edited note means it was taken away, so the old shopid must not
    // survive the merge as the colour does.
    EXPECT_FALSE(cleared.contains("shopid"));
    EXPECT_EQ(noteRequestFields(cleared, false, "t").last().second, "");
    // Without a date, the current local time.
    const QDateTime sent = QDateTime::fromString(noteRequestFields(cleared, false, "t")[5].second, Qt::ISODateWithMs);
    EXPECT_LE(std::abs(sent.secsTo(Clock::now())), 5);
}

// Turns the store's callbacks into calls that wait for their answer, so the tests can read as
// plain steps.
class AdminAgendaStoreService : public AdminTabsFixture
{
protected:
    void load() { await([this](auto done) { store->loadEvents(done); }); }
    void loadNotes() { await([this](auto done) { store->loadNotes(done); }); }
    bool persist(const Json &event, const QDateTime &day, bool update)
    {
        // The optional tells "no answer yet" from "answered with false". When time runs out the
        // test is marked as failed and the result is false.
        std::optional<bool> saved;
        store->persistAgendaEvent(event, day, update, [&](bool ok) { saved = ok; });
        EXPECT_TRUE(TestWait::until([&] { return saved.has_value(); }, 8000));
        return saved.value_or(false);
    }
    // Searches the flat list over the days, so a second copy filed under another day would be
    // found as well.
    std::vector<Json> eventsWithTitle(const QString &title) const
    {
        std::vector<Json> found;
        for (const Json &e : store->flatEventsList())
            if (JsonText::textOf(e, "title") == title)
                found.push_back(e);
        return found;
    }
};

TEST_F(AdminAgendaStoreService, loadReadsEveryAnswerShapeAndFailuresKeepTheAgenda)
{
    const QDateTime ahead = Clock::now().addDays(2);
    Json items = Json::array();
    items.push_back(agendaEvent("e1", JsonText::toStd(ahead.toString(Qt::ISODate)).c_str(), "Visite"));
    items.push_back(Json::parse(R"({"id":"n1","type":"note","title":"note","date":"2025-01-01"})"));
    for (const char *shape : {"data", "list", "events", "items"}) {
        SCOPED_TRACE(shape);
        // A new store for each shape means that the one event found must come from this answer and
        // not from the turn before. The note in the same answer must not be counted.
        store = std::make_unique<AdminAgendaStore>();
        seed("notes", Json{{"items", items}, {"get", shape}});
        load();
        ASSERT_EQ(store->flatEventsList().size(), 1u);
        EXPECT_TRUE(store->dayMap().has(ahead.date()));
    }
    // The whole set of fields is compared, so an added field such as a shop would fail here.
    const Json request = notesRequests("get", "event").back()["fields"];
    EXPECT_EQ(request, Json::parse(R"({"token":"tok-admin","action":"get","type":"event"})"));
    // The store is not renewed in this loop: the event from the last good load has to survive each
    // failure in turn.
    for (const char *failure : {"error", "html", "empty", "number"}) {
        SCOPED_TRACE(failure);
        seed("notes", Json{{"items", Json::array()}, {"get", failure}});
        load();
        EXPECT_EQ(store->flatEventsList().size(), 1u);
    }
    for (const QString &line : logLines)
        EXPECT_FALSE(line.contains(QStringLiteral("tok-admin"))) << line.toStdString();
}

TEST_F(AdminAgendaStoreService, aSavedAppointmentIsSentWithItsFieldsListedOnceAndRemindedFiveMinutesAhead)
{
    seed("notes", Json{{"save", "autoId"}});
    // The day is given at midnight and the hour comes from the event's own time text, 09:15. Being
    // tomorrow, the appointment still has its reminder ahead of it.
    const QDateTime day(Clock::today().addDays(1), QTime(0, 0));
    Json event = Json::parse(R"({"title":"Visite Awa","description":"Stock","time":"09:15","color":"red","shopId":"20"})");
    ASSERT_TRUE(persist(event, day, false));
    const Json sent = notesRequests("create", "event").at(0)["fields"];
    const QString when = QDateTime(day.date(), QTime(9, 15)).toString("yyyy-MM-ddTHH:mm:ss.zzz");
    EXPECT_EQ(sent["eventDate"], JsonText::toStd(when));
    EXPECT_EQ(sent["date"], JsonText::toStd(when));
    // Names change on the way out: description is sent as content and shopId as shopid, unlike a
    // note's request, which uses shopId.
    EXPECT_EQ(sent["content"], "Stock");
    EXPECT_EQ(sent["shopid"], "20");
    EXPECT_EQ(sent["color"], "red");
    // A new appointment has no id to send; the one checked below, 101, comes from the service's
    // answer.
    EXPECT_FALSE(sent.contains("id"));
    const auto saved = eventsWithTitle("Visite Awa");
    ASSERT_EQ(saved.size(), 1u);
    const QString id = JsonText::textOf(saved[0], "id");
    EXPECT_EQ(id, QStringLiteral("101"));
    EXPECT_TRUE(store->dayMap().has(day.date()));
    // The reminder may be planned a little after the save is reported, so it is waited for. Five
    // minutes before 09:15 is 09:10.
    ASSERT_TRUE(TestWait::until([&] { return recorder->plans.contains(reminders->localIdFor(id)); }, 3000));
    EXPECT_EQ(recorder->plans[reminders->localIdFor(id)].at, QDateTime(day.date(), QTime(9, 10)));
}

TEST_F(AdminAgendaStoreService, saveAnsweredWithoutAnIdNeverLeavesALocalCopyBesideTheServiceOne)
{
    seed("notes", Json{{"save", "successOnly"}});
    const QDateTime day(QDate(2031, 5, 6), QTime(0, 0));
    ASSERT_TRUE(persist(Json::parse(R"({"title":"Sans id","time":"10:00"})"), day, false));
    auto found = eventsWithTitle("Sans id");
    ASSERT_EQ(found.size(), 1u);
    const QString id = JsonText::textOf(found[0], "id");
    // The entry has to hold an id without the local_ prefix already before the reload below. A
    // local id would be unknown to the service, and the merge would keep that copy beside the
    // service's own.
    EXPECT_FALSE(id.startsWith(QStringLiteral("local_")));
    load();
    EXPECT_EQ(eventsWithTitle("Sans id").size(), 1u);

    // An update answered without an id keeps the appointment's own id.
    Json edited = found[0];
    edited["title"] = "Modifié";
    ASSERT_TRUE(persist(edited, day, true));
    load();
    found = eventsWithTitle("Modifié");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(JsonText::textOf(found[0], "id"), id);
    // The old title must be gone after the reload, which shows that the update changed the entry
    // instead of adding a second one.
    EXPECT_TRUE(eventsWithTitle("Sans id").empty());
    EXPECT_EQ(notesRequests("update", "event").at(0)["fields"]["id"], JsonText::toStd(id));
}

TEST_F(AdminAgendaStoreService, failedSavesStoreNothing)
{
    for (const char *mode : {"error", "html", "refused", "list"}) {
        SCOPED_TRACE(mode);
        seed("notes", Json{{"save", mode}});
        // Qt turns an invalid QTime beside a valid date into midnight, so the day is usable and
        // the refusal comes from the answer alone.
        EXPECT_FALSE(persist(Json::parse(R"({"title":"Perdu","time":"10:00"})"), QDateTime(QDate(2031, 1, 1), QTime()), false));
        EXPECT_TRUE(store->flatEventsList().empty());
    }
    // The same store then accepts a save whose id lies deeper in the answer, so the failures
    // before it have left nothing that blocks it.
    seed("notes", Json{{"save", "nestedId"}});
    EXPECT_TRUE(persist(Json::parse(R"({"title":"Imbriqué","time":"10:00"})"), QDateTime(QDate(2031, 1, 1), QTime()), false));
    EXPECT_EQ(eventsWithTitle("Imbriqué").size(), 1u);
}

TEST_F(AdminAgendaStoreService, aNoteSavedWithSuccessAloneIsListedAfterTheReload)
{
    seed("notes", Json{{"save", "successOnly"}});
    // The outer optional says whether the callback has run, the inner one whether the note was
    // saved. A save without an id still fills the inner one.
    std::optional<std::optional<QString>> result;
    store->sendNoteToServer(Json::parse(R"({"title":"Suivi","content":"Appeler","date":"2025-04-01T10:00:00"})"), false,
                            [&](std::optional<QString> id) { result = id; });
    ASSERT_TRUE(TestWait::until([&] { return result.has_value(); }, 8000));
    ASSERT_TRUE(result->has_value());
    loadNotes();
    ASSERT_EQ(store->notes().size(), 1u);
    EXPECT_EQ(store->notes()[0]["title"], "Suivi");
    // The note was sent without a colour and is listed as green.
    EXPECT_EQ(store->notes()[0]["color"], "green");
}

TEST_F(AdminAgendaStoreService, withoutATokenNothingIsAsked)
{
    prefs().remove(QStringLiteral("token"));
    load();
    loadNotes();
    std::optional<std::optional<QString>> result;
    store->sendEventToServer(Json::parse(R"({"title":"x"})"), Clock::now(), false,
                             [&](std::optional<QString> id) { result = id; });
    // Checked without waiting: with no token the callback runs before sendEventToServer returns,
    // and it reports a failure.
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
    // The missing token stops both loads and the save before a request is made, and the two loads
    // each log their own message.
    EXPECT_TRUE(requestsFor("notes").empty());
    EXPECT_TRUE(logged(QStringLiteral("❌ Token manquant pour le chargement des événements")));
    EXPECT_TRUE(logged(QStringLiteral("❌ Token manquant pour le chargement des notes")));
}

} // namespace
