/*
 * Drives the admin notification code against a seeded notes server and checks parsing, saving,
 * listing, deleting, dispatching and the handling of due items. A test sets the server's answers
 * with seedNotes, calls the code, waits for its callback, then reads back the recorded requests,
 * the cache kept in the preferences and the log lines. The fixture's `now` acts as the console's
 * clock and can be moved independently of real time. Recorded requests and the cache outlive a
 * single call, so the loops that use them first reset the service and drop or overwrite the cache.
 */
#include "admin_notification_fixture.h"
#include "core/dates/clock.h"

namespace {

// The literals passed here have to be valid JSON, since the parse result is unwrapped without a
// check.
Json noteJson(const char *text)
{
    return JsonText::parse(text).value();
}

} // namespace

using AdminNotificationParsing = AdminNotificationFixture;

TEST_F(AdminNotificationParsing, saveAnswersAndSuccessTest)
{
    // The id has three outcomes: a value, an empty string for a save accepted without an id, and
    // nullopt for an answer that gives no usable result.
    struct Case {
        int status;
        const char *body;
        std::optional<QString> id;
        bool success;
    };
    // The two verdicts are independent: with status 200, `[]`, `{"foo":1}` and
    // `{"error":"x","id":3}` count as an HTTP success yet yield nullopt. Status 500 fails even
    // when the body says success. An empty id is passed over for a nested one, so
    // `{"id":"","notification":{"nid":7}}` gives "7".
    const QList<Case> cases = {
        {200, "", QString(""), true},
        {200, "<html>erreur</html>", std::nullopt, false},
        {200, "pas du json", QString(""), true},
        {200, "[]", std::nullopt, true},
        {500, R"({"success":true,"id":3})", std::nullopt, false},
        {200, R"({"success":true,"data":{"note_id":12}})", QString("12"), true},
        {200, R"({"success":true,"id":5,"dispatch":{"success":true,"sent":3}})", QString("5"), true},
        {200, R"({"id":"","notification":{"nid":7}})", QString("7"), true},
        {200, R"({"success":false,"id":3})", std::nullopt, false},
        {200, R"({"status":"error","id":3})", std::nullopt, false},
        {200, R"({"error":"x","id":3})", std::nullopt, true},
        {200, R"({"ok":true})", QString(""), true},
        {200, R"({"event_id":"e4"})", QString("e4"), true},
        {200, R"({"foo":1})", std::nullopt, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AdminNotificationService::parseNotificationSaveResponse(c.body, c.status), c.id) << c.body;
        EXPECT_EQ(AdminNotificationService::isHttpSuccess(c.status, c.body), c.success) << c.body;
    }
}

TEST_F(AdminNotificationParsing, serverItemsAreNormalised)
{
    // A title of spaces counts as missing, so the text before the first blank line becomes the
    // title. The split happens once: the second blank line stays inside the message. The numeric
    // id comes out as text.
    const Json split = notes->normalizeServerItem(noteJson(R"({"id":4,"title":"  ","message":"Fermeture\n\nLundi férié\n\nMerci"})"));
    EXPECT_EQ(split["id"], "4");
    EXPECT_EQ(split["title"], "Fermeture");
    EXPECT_EQ(split["message"], "Lundi férié\n\nMerci");
    EXPECT_EQ(split["content"], "Lundi férié\n\nMerci");

    // A single line of 81 characters is too long to serve as a title, so the placeholder is used
    // and the message keeps the whole line. The short "Texte seul" further down does become a
    // title.
    const std::string longLine(81, 'x');
    const Json longOne = notes->normalizeServerItem(Json{{"id", "5"}, {"content", longLine}});
    EXPECT_EQ(longOne["title"], "Sans titre");
    EXPECT_EQ(longOne["message"], longLine);

    // Without a blank line, a single line break is enough to separate title from message.
    const Json lines = notes->normalizeServerItem(noteJson(R"({"id":"6","note":"Promo\nDeux pour un"})"));
    EXPECT_EQ(lines["title"], "Promo");
    EXPECT_EQ(lines["message"], "Deux pour un");

    // Metadata in the description wins for recipients and the planned time.
    const QString ahead = iso(now.addDays(1));
    // The outer fields contradict the metadata on purpose: "all" against "shops". No status is
    // given either, so "scheduled" has to come from a planned time one day after `now`.
    Json described = noteJson(R"({"id":"7","title":"T","message":"M","shopid":"3","targetMode":"all"})");
    described["description"] = JsonText::toStd(
        QStringLiteral(R"({"targetMode":"shops","shopIds":"3,4","scheduledAt":"%1","author":"Awa"})").arg(ahead));
    const Json meta = notes->normalizeServerItem(described);
    EXPECT_EQ(meta["targetMode"], "shops");
    EXPECT_EQ(meta["shopIds"], "3,4");
    EXPECT_EQ(meta["shopId"], "3");
    EXPECT_EQ(meta["scheduledAt"], ahead.toStdString());
    EXPECT_EQ(meta["status"], "scheduled");

    // A description that is not JSON is taken as the text itself. The date "hier" cannot be read,
    // so nothing marks the item as planned and it counts as sent.
    const Json plainDescription = notes->normalizeServerItem(noteJson(R"({"id":"8","description":"Texte seul","date":"hier"})"));
    EXPECT_EQ(plainDescription["title"], "Texte seul");
    EXPECT_EQ(plainDescription["status"], "sent");
    // A sendNow of "0" is enough for "scheduled", even with no date at all.
    EXPECT_EQ(notes->normalizeServerItem(noteJson(R"({"id":"9","sendNow":"0"})"))["status"], "scheduled");

    // The cache wins for status, recipients and planned time; the server for real texts.
    const Json cache = noteJson(R"({"8":{"title":"Ancien","message":"ancien texte","status":"scheduled","shopIds":"5"}})");
    // The numeric id 8 has to find the cache key "8". The server sends no title, but the one
    // derived from its message still beats the cached "Ancien". The cached status wins although
    // the date lies in 2020.
    const Json merged = notes->mergeWithLocalCache(noteJson(R"({"id":8,"message":"Nouveau","date":"2020-01-01T10:00:00"})"), cache);
    EXPECT_EQ(merged["title"], "Nouveau");
    EXPECT_EQ(merged["status"], "scheduled");
    EXPECT_EQ(merged["shopIds"], "5");
    // With no text from the server, the cached title and message are used rather than the "Sans
    // titre" placeholder.
    const Json fromCache = notes->mergeWithLocalCache(noteJson(R"({"id":"8","type":"note"})"), cache);
    EXPECT_EQ(fromCache["title"], "Ancien");
    EXPECT_EQ(fromCache["message"], "ancien texte");
}

TEST_F(AdminNotificationParsing, saveBodyFieldsInOrder)
{
    const Json notification = noteJson(
        R"({"id":31,"type":"notification","title":" Promo ","content":"Deux pour un","shopIds":["4"],"businessTypes":["5","3"],)"
        R"("targetMode":"shops","scheduledAt":"2030-01-02T08:00:00","author":""})");
    // The body is a sequence of name and value pairs, so the order of the fields can be checked as
    // well as their presence. The arguments are the update flag, the notification, the send-now
    // flag and the token.
    const auto body = notes->buildSaveBody(true, notification, false, QStringLiteral("tok"));
    QStringList names;
    for (const auto &field : body)
        names << field.first;
    EXPECT_EQ(names, QStringList({"token", "action", "type", "id", "title", "content", "message", "note", "date",
                                  "scheduledAt", "eventDate", "color", "targetMode", "shopIds", "shopId", "shopid",
                                  "businessTypes", "status", "sendNow", "event", "author"}));
    // The hash loses the order, which is why the names are compared first. That exact comparison
    // also rules out duplicates that the hash would silently merge.
    const QHash<QString, QString> values(body.cbegin(), body.cend());
    EXPECT_EQ(values["type"], "notification");
    EXPECT_EQ(values["id"], "31");
    // The note joins the trimmed title and the content with a blank line, the same shape that
    // normalizeServerItem splits apart again.
    EXPECT_EQ(values["note"], "Promo\n\nDeux pour un");
    EXPECT_EQ(values["eventDate"], "2030-01-02T08:00:00");
    EXPECT_EQ(values["color"], "orange");
    EXPECT_EQ(values["shopId"], "4");
    EXPECT_EQ(values["businessTypes"], "5,3");
    EXPECT_EQ(values["status"], "scheduled");
    EXPECT_EQ(values["sendNow"], "0");
    // An author that is present but empty is still sent, which differs from the creation below,
    // where the missing author leaves the field out.
    EXPECT_EQ(values["author"], "");

    // A creation drops the given id and turns the type into "note", while the update above kept
    // "notification". Sending at once gives the status "sent" and dates the note with the
    // fixture's `now`. With no recipients named, the target falls back to "all" and no shopId is
    // written.
    const auto create = notes->buildSaveBody(false, noteJson(R"({"id":"1","type":"notification","title":"T"})"), true, "tok");
    const QHash<QString, QString> created(create.cbegin(), create.cend());
    EXPECT_EQ(created["type"], "note");
    EXPECT_FALSE(created.contains("id"));
    EXPECT_FALSE(created.contains("author"));
    EXPECT_FALSE(created.contains("shopId"));
    EXPECT_EQ(created["status"], "sent");
    EXPECT_EQ(created["targetMode"], "all");
    EXPECT_EQ(created["date"], iso(now));
}

using AdminNotificationSave = AdminNotificationFixture;

TEST_F(AdminNotificationSave, answersOfTheServer)
{
    struct Case {
        const char *mode;
        bool isUpdate;
        bool success;
        const char *error;
        const char *cachedId; // "" when nothing is cached
    };
    // The mode selects the server's answer to the save. "empty" appears twice because an update
    // already knows its id, 77, and can be cached under it, while a creation without a returned id
    // has no key to store it under. An HTML page fails despite its status 200, and that status
    // appears in the error text.
    const QList<Case> cases = {
        {"noteId", false, true, nullptr, "12"},
        {"empty", true, true, nullptr, "77"},
        {"empty", false, true, nullptr, ""},
        {"html", false, false, "Erreur serveur (200)", ""},
        {"list", false, false, "Réponse serveur invalide", ""},
        {"error", false, false, "Erreur serveur (500)", ""},
        {"hang", false, false, "timeout", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(service->reset());
        // The cache has to go before each case, because the size check below expects exactly zero
        // or one entry.
        prefs().remove(QString::fromLatin1(AdminNotificationService::cacheKey));
        seedNotes(Json{{"save", c.mode}});
        Json notification = noteJson(R"({"title":"Promo","message":"Deux pour un","status":"scheduled"})");
        // The planned time is already a minute past, yet the save must keep the status "scheduled"
        // and start no dispatch of its own; hence the empty `dispatched` below.
        notification["scheduledAt"] = JsonText::toStd(iso(now.addSecs(-60)));
        if (c.isUpdate)
            notification["id"] = 77;
        const AdminNotificationSaveResult result = saveOne(notification, c.isUpdate, false);
        EXPECT_EQ(result.success, c.success);
        EXPECT_FALSE(result.dispatched.has_value());
        // A null error in the table means that no message may be set, which is different from an
        // empty message.
        EXPECT_EQ(result.errorMessage, c.error ? std::optional<QString>(QString::fromUtf8(c.error)) : std::nullopt);
        const Json cache = notes->loadLocalCache();
        EXPECT_EQ(cache.size(), QByteArray(c.cachedId).isEmpty() ? 0u : 1u) << cache.dump();
        if (!QByteArray(c.cachedId).isEmpty()) {
            EXPECT_EQ(cache[c.cachedId]["status"], "scheduled");
        }
    }
    // The "hang" case runs last, so its timeout entry is written after the final reset.
    EXPECT_TRUE(logged(QStringLiteral("⏱️ Timeout (CREATE planifiée après 1.5s): ")));
}

TEST_F(AdminNotificationSave, theTokenTravelsInTheBodyAndIsNeverLogged)
{
    seedNotes(Json{{"save", "noteId"}});
    prefs().setString(QStringLiteral("token"), QStringLiteral("Zq9wVt"));
    std::optional<AdminNotificationSaveResult> result;
    // The call goes to save directly because the saveOne helper has no parameter for the token,
    // and the test needs one it can search for in the log.
    notes->save(QStringLiteral("Zq9wVt"), noteJson(R"({"title":"T","message":"M","author":"Awa"})"), false, false,
                [&](AdminNotificationSaveResult r) { result = r; });
    WAIT_FOR(result.has_value(), 8000);
    const Json requests = notesRequests("create");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "POST");
    EXPECT_EQ(requests[0]["fields"]["token"], "Zq9wVt");
    // The exact dump proves that the token is absent from the query; it also fixes the order of
    // the two parameters.
    EXPECT_EQ(requests[0]["query"].dump(), R"({"v1":"","e":"notes"})");
    EXPECT_TRUE(logged(QStringLiteral("📣 NOTIFICATION ADMIN — CREATE planifiée")));
    EXPECT_TRUE(logged(QStringLiteral("📤 Body: {\"token\":\"***\",\"action\":\"create\"")));
    EXPECT_TRUE(logged(QStringLiteral("📥 Status: 200")));
    // The three-letter prefix is searched too, so a log line that merely shortens the token would
    // fail as well.
    for (const QString &line : logLines) {
        EXPECT_FALSE(line.contains(QStringLiteral("Zq9wVt"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("Zq9"))) << line.toStdString();
    }
}

TEST_F(AdminNotificationSave, anImmediateSendAlreadyDispatchedByTheServerIsNotSentAgain)
{
    seedNotes(Json{{"save", "dispatched"}});
    const AdminNotificationSaveResult result =
        saveOne(noteJson(R"({"title":"T","message":"M","targetMode":"all"})"), false, true);
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.dispatched, std::optional<bool>(true));
    // The server's answer already reports three deliveries, so a "send" or "push" from here would
    // reach the recipients twice.
    EXPECT_EQ(notesRequests("send").size(), 0u);
    EXPECT_EQ(notesRequests("push").size(), 0u);
    EXPECT_EQ(cacheEntry("5")["status"], "sent");
    EXPECT_TRUE(logged(QStringLiteral("✅ Dispatch confirmé par tevoweb (sent=3)")));

    // Without the server's dispatch the console sends it itself.
    seedNotes(Json{{"save", "noteId"}});
    const AdminNotificationSaveResult own = saveOne(noteJson(R"({"title":"T","message":"M","targetMode":"all"})"), false, true);
    EXPECT_EQ(own.dispatched, std::optional<bool>(true));
    const Json sends = notesRequests("send");
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0]["fields"]["id"], "12");
    // A broadcast is one request without a shop. As "send" succeeds, the "push" fallback stays
    // unused.
    EXPECT_FALSE(sends[0]["fields"].contains("shopId"));
    EXPECT_EQ(notesRequests("push").size(), 0u);
}

using AdminNotificationList = AdminNotificationFixture;

TEST_F(AdminNotificationList, loadMergesBothKindsWithTheCacheNewestFirst)
{
    // The same items are served in three answer layouts, and the loaded list must not depend on
    // which one is used.
    for (const char *shape : {"data", "list", "notifications"}) {
        SCOPED_TRACE(shape);
        ASSERT_TRUE(service->reset());
        // The entry "c1" exists in the cache alone and must still be listed. "n2" overrides just
        // the status, and "bad" is not an object, so it has to be ignored without spoiling the
        // others.
        prefs().setString(QString::fromLatin1(AdminNotificationService::cacheKey),
                          QStringLiteral(R"({"c1":{"title":"Du cache","message":"m","status":"scheduled","scheduledAt":"2031-05-01T09:00:00"},)"
                                         R"("n2":{"status":"scheduled"},"bad":3})"));
        // A note qualifies through its orange colour, in upper or lower case, or through the event
        // "admin". "n3" has neither and is dropped. Item 7 has the other type and arrives through
        // the second request.
        Json notesState = noteJson(R"({"items":[
            {"id":"n1","type":"note","color":"Orange","title":"Ancienne","message":"a","date":"2020-01-01T10:00:00"},
            {"id":"n2","type":"note","event":"admin","title":"Passée","message":"b","date":"2021-01-01T10:00:00"},
            {"id":"n3","type":"note","color":"bleu","title":"Pas une note push"},
            {"id":"n4","type":"note","color":"orange","title":"Sans date","message":"c","date":"pas une date"},
            {"id":7,"type":"notification","title":"Héritée","message":"d","date":"2022-06-01T10:00:00"}]})");
        notesState["get"] = shape;
        seedNotes(notesState);
        const QList<Json> list = loadAll();
        QStringList ids;
        for (const Json &n : list)
            ids << JsonText::textOf(n, "id");
        // The order follows the dates 2031, 2022, 2021 and 2020; "n4", whose date cannot be read,
        // goes last.
        EXPECT_EQ(ids, QStringList({"c1", "7", "n2", "n1", "n4"}));
        ASSERT_EQ(list.size(), 5);
        EXPECT_EQ(list[0]["title"], "Du cache");
        EXPECT_EQ(list[0]["type"], "note");
        // "n2" stays scheduled despite its 2021 date because the cached status wins; "n1" has no
        // cache entry and is taken as sent.
        EXPECT_EQ(list[2]["status"], "scheduled");
        EXPECT_EQ(list[3]["status"], "sent");
        const Json gets = notesRequests("get");
        // One load makes two requests, first for "note" and then for "notification".
        ASSERT_EQ(gets.size(), 2u);
        EXPECT_EQ(gets[0]["fields"]["type"], "note");
        EXPECT_EQ(gets[1]["fields"]["type"], "notification");
        EXPECT_EQ(fieldNames(gets[0]), QStringList({"token", "action", "type"}));
    }

    // An unreadable cache counts as empty; a failing list gives an empty list.
    prefs().setString(QString::fromLatin1(AdminNotificationService::cacheKey), QStringLiteral("{pas du json"));
    seedNotes(Json{{"get", Json{{"status", 500}}}});
    EXPECT_TRUE(loadAll().isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("⚠️ Cache notifications admin illisible: ")));
}

TEST_F(AdminNotificationList, deleteTriesBothKindsAndAnHtmlPageIsNotADeletion)
{
    prefs().setString(QString::fromLatin1(AdminNotificationService::cacheKey),
                      QStringLiteral(R"({"7":{"status":"scheduled"},"8":{"status":"scheduled"}})"));
    // Item 7 exists under the type "notification" alone, so stopping after the attempt with "note"
    // would leave it on the server.
    seedNotes(noteJson(R"({"items":[{"id":"7","type":"notification","title":"Héritée"}]})"));
    std::optional<bool> deleted;
    notes->deleteNotification(QStringLiteral("7"), QStringLiteral("tok-secret"), [&](bool ok) { deleted = ok; });
    WAIT_FOR(deleted.has_value(), 8000);
    EXPECT_TRUE(*deleted);
    const Json deletes = notesRequests("delete");
    ASSERT_EQ(deletes.size(), 2u);
    EXPECT_EQ(deletes[0]["fields"]["type"], "note");
    EXPECT_EQ(deletes[1]["fields"]["type"], "notification");
    EXPECT_TRUE(cacheEntry("7").is_null());
    EXPECT_TRUE(logged(QStringLiteral("📣 NOTIFICATION ADMIN — DELETE id=7 (note)")));

    ASSERT_TRUE(service->reset());
    seedNotes(Json{{"delete", Json{{"raw", "<html>Erreur</html>"}}}});
    // Without clearing the earlier result, the wait below would end at once on the old value.
    deleted.reset();
    notes->deleteNotification(QStringLiteral("8"), QStringLiteral("tok-secret"), [&](bool ok) { deleted = ok; });
    WAIT_FOR(deleted.has_value(), 8000);
    // Both kinds are tried again and both get the HTML page, so the result is false even though an
    // answer did arrive.
    EXPECT_FALSE(*deleted);
    EXPECT_EQ(notesRequests("delete").size(), 2u);
    // Gone locally all the same.
    EXPECT_TRUE(cacheEntry("8").is_null());
}

using AdminNotificationDispatch = AdminNotificationFixture;

TEST_F(AdminNotificationDispatch, channelsTriedInOrderForEachRecipient)
{
    // The socket is the last channel and the test needs it connected, since "send" and "push" are
    // both made to fail.
    connectSocket();
    seedNotes(noteJson(R"({"send":{"status":500},"push":{"status":500}})"));
    std::optional<bool> reached;
    notes->dispatchNotification(noteJson(R"({"title":"T","message":"M","targetMode":"shops","shopIds":"1,2,3","author":"Awa"})"),
                                QStringLiteral("40"), QStringLiteral("tok-secret"), [&](bool ok) { reached = ok; });
    WAIT_FOR(reached.has_value(), 10000);
    EXPECT_TRUE(*reached);
    const Json sends = notesRequests("send");
    const Json pushes = notesRequests("push");
    // Each of the three shops goes through the whole chain: three "send", three "push" and three
    // socket events. The socket alone is enough for the dispatch to count as having reached
    // someone.
    ASSERT_EQ(sends.size(), 3u);
    ASSERT_EQ(pushes.size(), 3u);
    EXPECT_EQ(fieldNames(sends[0]), QStringList({"token", "action", "type", "id", "title", "message", "content", "note",
                                                 "shopId", "shopid", "shopIds", "targetMode"}));
    EXPECT_EQ(fieldNames(pushes[2]), QStringList({"token", "action", "type", "title", "message", "content", "note",
                                                  "targetMode", "event", "id", "author", "shopId", "shopid"}));
    EXPECT_EQ(pushes[2]["fields"]["shopId"], "3");
    // Socket events arrive independently of the callback, so their number has to be waited for.
    WAIT_EQ(eventsNamed("admin_notification").size(), 3u, 5000);

    // Business types without shops: one recipient; never saved: no "send".
    ASSERT_TRUE(service->reset());
    seedNotes(noteJson(R"({"push":{"status":500}})"));
    reached.reset();
    // The nullopt stands for a notification without a server id. A "send" refers to a saved id, so
    // the chain starts at "push", and that request carries no id field either.
    notes->dispatchNotification(noteJson(R"({"title":"T","content":"M","targetMode":"businessTypes","businessTypes":["5","3"]})"),
                                std::nullopt, QStringLiteral("tok-secret"), [&](bool ok) { reached = ok; });
    WAIT_FOR(reached.has_value(), 10000);
    EXPECT_EQ(notesRequests("send").size(), 0u);
    const Json typed = notesRequests("push");
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0]["fields"]["businessTypes"], "5,3");
    EXPECT_FALSE(typed[0]["fields"].contains("id"));

    // Nothing to say: nothing sent.
    ASSERT_TRUE(service->reset());
    reached.reset();
    // A message of spaces counts as empty, and the title alone does not justify a dispatch. The
    // callback still runs, with false.
    notes->dispatchNotification(noteJson(R"({"title":"T","message":"  "})"), QStringLiteral("1"), "tok", [&](bool ok) { reached = ok; });
    WAIT_FOR(reached.has_value(), 2000);
    EXPECT_FALSE(*reached);
    EXPECT_EQ(notesRequests().size(), 0u);
}

TEST_F(AdminNotificationDispatch, aPlannedNotificationIsListedRemindedThenSentOnce)
{
    connectSocket();
    // Two clocks matter here: the server follows real time, while the console follows `now`. The
    // console starts at the real time and is later moved forward alone.
    const QDateTime real = Clock::now();
    // Already due on the server's own clock: its "process_scheduled" sends it.
    Json state = Json::object();
    state["items"] = Json::array({Json{{"id", "s1"}, {"type", "note"}, {"color", "orange"}, {"title", "Déjà partie"},
                                       {"message", "x"}, {"status", "scheduled"},
                                       {"scheduledAt", iso(real.addSecs(-60)).toStdString()}}});
    // Both HTTP channels fail so that the dispatch has to reach the socket, where the test can
    // count the events.
    state["send"] = Json{{"status", 500}};
    state["push"] = Json{{"status", 500}};
    state["save"] = "noteId";
    seedNotes(state);

    now = real;
    // At 120 seconds ahead the note is not yet due for the server, which handles "s1" from a
    // minute ago. Moving the console to 180 seconds ahead makes both due there: it sends "12"
    // itself and leaves "s1" to the server.
    const QDateTime planned = real.addSecs(120);
    Json draft = noteJson(R"({"title":"Promo du jour","message":"Deux pour un","targetMode":"all","author":"Awa"})");
    draft["scheduledAt"] = JsonText::toStd(iso(planned));
    const AdminNotificationSaveResult saved = saveOne(draft, false, false);
    ASSERT_TRUE(saved.success);

    // The console's reminder at the planned time.
    const int local = scheduler->localIdFor(QStringLiteral("12"));
    const auto reminder = planner->lastPlan(local);
    ASSERT_TRUE(reminder.has_value());
    EXPECT_EQ(reminder->title, QStringLiteral("Envoi programmé"));
    EXPECT_EQ(reminder->body, QStringLiteral("Promo du jour — envoi dans quelques instants"));
    EXPECT_EQ(reminder->at, planned.toUTC());
    // Comparing two QDateTime values compares the instants, so the UTC form needs its own check.
    EXPECT_EQ(reminder->at.timeSpec(), Qt::UTC);
    EXPECT_TRUE(planner->isScheduled(local));
    EXPECT_EQ(JsonText::parse(reminder->payload).value().dump(),
              R"({"type":"admin_scheduled_notification","notificationId":"12","title":"Promo du jour","body":"Deux pour un"})");

    // Listed, merged with its cache entry.
    QList<Json> list = loadAll();
    // The planned note comes first because its time lies three minutes after that of "s1".
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0]["id"], "12");
    EXPECT_EQ(list[0]["status"], "scheduled");
    EXPECT_EQ(list[0]["author"], "Awa");
    EXPECT_EQ(list[1]["id"], "s1");

    // Its time has come on the console's clock.
    now = planned.addSecs(60);
    bool finished = false;
    notes->processDueNotifications(QStringLiteral("tok-secret"), list, [&] { finished = true; });
    WAIT_FOR(finished, 15000);
    const Json sends = notesRequests("send");
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0]["fields"]["id"], "12");
    EXPECT_EQ(notesRequests("push").size(), 1u);
    WAIT_EQ(eventsNamed("admin_notification").size(), 1u, 5000);
    EXPECT_EQ(eventsNamed("admin_notification")[0]["args"][0]["title"], "Promo du jour");
    const Json updates = notesRequests("update");
    // A single update shows that "s1" is not reported back to the server. The sendNow of "0" lets
    // the update record the sending without asking for another.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]["fields"]["id"], "12");
    EXPECT_EQ(updates[0]["fields"]["status"], "sent");
    EXPECT_EQ(updates[0]["fields"]["sendNow"], "0");
    EXPECT_EQ(cacheEntry("12")["status"], "sent");
    // The one the server sent is only marked sent here.
    EXPECT_EQ(cacheEntry("s1")["status"], "sent");
    EXPECT_TRUE(logged(QStringLiteral("📣 NOTIFICATION ADMIN — UPDATE status=sent id=12")));

    // Once sent it is no longer due, and its reminder goes with the next sync.
    list = loadAll();
    ASSERT_TRUE(service->reset());
    finished = false;
    notes->processDueNotifications(QStringLiteral("tok-secret"), list, [&] { finished = true; });
    WAIT_FOR(finished, 15000);
    EXPECT_EQ(notesRequests("send").size(), 0u);
    bool synced = false;
    scheduler->sync(list, [&] { synced = true; });
    WAIT_FOR(synced, 2000);
    EXPECT_FALSE(planner->isScheduled(local));
}

TEST_F(AdminNotificationDispatch, withoutTheServersAnswerEveryDueNoteIsSentFromHere)
{
    // Whether the server refuses to process the scheduled notes or does not answer in time, the
    // console has to take over the sending.
    for (const char *process : {"fail", "hang"}) {
        SCOPED_TRACE(process);
        ASSERT_TRUE(service->reset());
        prefs().remove(QString::fromLatin1(AdminNotificationService::cacheKey));
        Json state = Json::object();
        state["process"] = process;
        seedNotes(state);
        QList<Json> list;
        // The three notes mark the limits: a time equal to `now` is due, one second later is not,
        // and the unreadable "bientôt" is not treated as due. Just "d1" may be sent.
        Json due = noteJson(R"({"id":"d1","status":"scheduled","title":"T","message":"M","targetMode":"all"})");
        due["scheduledAt"] = JsonText::toStd(iso(now));
        list << due;
        Json later = due;
        later["id"] = "d2";
        later["scheduledAt"] = JsonText::toStd(iso(now.addSecs(1)));
        list << later;
        Json unreadable = due;
        unreadable["id"] = "d3";
        unreadable["scheduledAt"] = "bientôt";
        list << unreadable;
        bool finished = false;
        notes->processDueNotifications(QStringLiteral("tok-secret"), list, [&] { finished = true; });
        WAIT_FOR(finished, 10000);
        const Json sends = notesRequests("send");
        ASSERT_EQ(sends.size(), 1u);
        EXPECT_EQ(sends[0]["fields"]["id"], "d1");
        EXPECT_EQ(cacheEntry("d1")["status"], "sent");
    }
    EXPECT_TRUE(logged(QStringLiteral("⏱️ Timeout (PROCESS SCHEDULED après 0.6s): ")));
}
