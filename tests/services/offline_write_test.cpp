/*
 * Checks how a record change reaches the service, alone in its own request or through the queue of
 * waiting changes, and what stays in the local boxes afterwards. A test builds a RecordChange,
 * hands it to OfflineWrite with a request for the "offlineProbe" endpoint of the fixture's
 * service, then compares the outcome with the requests that service recorded and with the updates
 * box, which is the queue. Requests under "offlineProbe" are changes sent alone; those under
 * "updates" are pushes of the queue made by UpdatesSyncService. Answers arrive through the Qt
 * event loop, so checks that depend on one must wait for it.
 */
#include "models/store/box_testing.h"
#include "platform/api_client.h"
#include "services/offline_write.h"
#include "services/updates_sync_service.h"
#include "services_fixture.h"

#include <QDir>
#include <QFile>
#include <optional>

namespace {

// The helpers here keep the change, its request and the wait for the outcome alike in every test,
// so a test states only what differs: the seeded answer, the time-out or the options.
class OfflineWriteTest : public ServicesFixture
{
protected:
    // Each call gives the same row under the same keyp, and auteur is left unset. Tests that make
    // two of these changes count on ensureUpid() to tell them apart, since nothing else in them
    // differs.
    static RecordChange caisseChange()
    {
        RecordChange change;
        change.table = QStringLiteral("caisse");
        change.action = QStringLiteral("create");
        change.keyp = QStringLiteral("3");
        Json row = Json::object();
        row["cid"] = "1700000000001";
        row["fond"] = "12.5";
        change.data = Json::array({row});
        change.ensureUpid();
        return change;
    }

    // The data field holds the change's envelope as JSON text, which is what the tests read back
    // from the recorded request. A test whose service never answers passes a shorter timeoutMs, so
    // the request gives up well before the 8000 ms that submitAndWait() allows.
    static ApiRequest requestFor(const RecordChange &change, int timeoutMs = 5000)
    {
        return ApiRequest::multipart(QStringLiteral("offlineProbe"))
            .field(QStringLiteral("token"), QStringLiteral("tok-secret"))
            .field(QStringLiteral("data"), JsonText::dump(change.envelope()))
            .timeout(timeoutMs);
    }

    // Runs the event loop until the callback has given a result, or for 8 seconds at most. After
    // that the optional comes back empty, which is why callers check it before they read the
    // outcome.
    static std::optional<OfflineWrite::Result> submitAndWait(const RecordChange &change, const ApiRequest &request,
                                                             OfflineWriteOptions options = {})
    {
        std::optional<OfflineWrite::Result> result;
        // Declared after result, so it is destroyed first. Should the wait run out, the callback's
        // context is gone before the variable the callback writes to.
        QObject context;
        OfflineWrite::submit(change, request, &context, [&](const OfflineWrite::Result &r) { result = r; }, options);
        // The QTRY macros leave with a bare return when they fail, which a function returning a
        // value cannot contain. The lambda returns void, so it takes that return and the function
        // goes on to its own.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 8000); }();
        return result;
    }
};

} // namespace

// The plain successful road: one request, an empty queue afterwards, and a row in the indates box
// that ties the service's identifier to the local one.
TEST_F(OfflineWriteTest, aConfirmedChangeIsSentWithItsEnvelopeAndAcknowledged)
{
    const RecordChange change = caisseChange();
    const auto result = submitAndWait(change, requestFor(change), OfflineWriteOptions::withOnline(true));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, OfflineWrite::Outcome::Sent);
    EXPECT_TRUE(Boxes::getUpdates().value().isEmpty());

    const Json requests = requestsFor("offlineProbe");
    ASSERT_EQ(requests.size(), 1u);
    const Json &sent = requests[0]["fields"]["data"];
    ASSERT_TRUE(sent.is_array());
    ASSERT_EQ(sent.size(), 1u);
    // The envelope is not a copy of the local fields. It is a list of one change, auteur holds the
    // token, and the local keyp "3" is left out while a "key" of 1 is sent.
    EXPECT_EQ(sent[0]["upid"], JsonText::toStd(change.upid));
    EXPECT_EQ(sent[0]["auteur"], "tok-secret");
    EXPECT_EQ(sent[0]["table"], "caisse");
    EXPECT_EQ(sent[0]["action"], "create");
    EXPECT_EQ(sent[0]["key"], 1);
    EXPECT_FALSE(sent[0].contains("keyp"));
    EXPECT_EQ(sent[0]["data"][0]["fond"], "12.5");

    // The service's answer gives "srv-1", kept as upid, and the change's own upid is kept beside
    // it as inid. Swapping the two would break the link between the local record and the one the
    // service knows.
    const auto indates = Boxes::getIndates().value().values();
    ASSERT_EQ(indates.size(), 1);
    EXPECT_EQ(indates[0]->upid, QStringLiteral("srv-1"));
    EXPECT_EQ(indates[0]->inid, change.upid);
}

// Every answer that is not a confirmation leaves the change in the queue, once.
TEST_F(OfflineWriteTest, anyAnswerButAConfirmationQueuesTheChangeOnce)
{
    struct Case {
        const char *name;
        Json shape;
    };
    // The cases fail in different ways: a refusing HTTP status, a body that is not JSON, a body
    // with nothing in it, and no answer at all. Each shape is seeded as the service's reply to
    // "offlineProbe".
    const std::vector<Case> cases = {
        {"server error", {{"status", 500}, {"body", {{"status", "error"}}}}},
        {"html page", {{"raw", "<html><body>502 Bad Gateway</body></html>"}}},
        {"empty body", {{"raw", ""}}},
        {"no answer in time", {{"hang", true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The service and the queue are both emptied before each case. Without that, the change
        // left by the previous case would still wait, and the count of one below would fail.
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        ASSERT_TRUE(service->seed({{"offlineProbe", c.shape}}));
        const RecordChange change = caisseChange();
        // The 800 ms time-out matters for the "hang" case, the one that ends only when the request
        // gives up.
        const auto result = submitAndWait(change, requestFor(change, 800), OfflineWriteOptions::withOnline(true));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->outcome, OfflineWrite::Outcome::Queued);
        const auto queued = Boxes::getUpdates().value().values();
        ASSERT_EQ(queued.size(), 1);
        EXPECT_EQ(queued[0]->upid, change.upid);
        EXPECT_EQ(queued[0]->table, QStringLiteral("caisse"));
        EXPECT_EQ(queued[0]->keyp, QStringLiteral("3"));
        EXPECT_EQ(queued[0]->action, QStringLiteral("create"));
        // caisseChange() sets no auteur, so this value was filled in on the way to the queue. The
        // row must hold it, because the push goes out later without the request built here.
        EXPECT_EQ(queued[0]->auteur, QStringLiteral("tok-secret"));
        EXPECT_EQ(queued[0]->dataJson()[0]["cid"], "1700000000001");
        // Without a confirmation there is no service identifier to tie to the change, so no row
        // may appear here.
        EXPECT_TRUE(Boxes::getIndates().value().isEmpty());
    }
}

// A program stopped while a change's request waits for its answer finds it
// in the queue: the change is queued before its request leaves, kept there
// once whatever the answer, and taken out only by a confirmation.
TEST_F(OfflineWriteTest, aChangeIsQueuedBeforeItsRequestLeaves)
{
    // With "hang" the service takes the request and never answers, which keeps the change in
    // flight long enough to look at the queue.
    ASSERT_TRUE(service->seed({{"offlineProbe", {{"hang", true}}}}));
    const RecordChange change = caisseChange();
    std::optional<OfflineWrite::Result> result;
    QObject context;
    // submitAndWait() would turn the event loop and hide the moment under test. Calling submit()
    // directly lets the next lines read the queue before any request can have left.
    OfflineWrite::submit(change, requestFor(change, 1500), &context, [&](const OfflineWrite::Result &r) { result = r; },
                         OfflineWriteOptions::withOnline(true));
    // Before the loop has even turned.
    auto queued = Boxes::getUpdates().value().values();
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0]->upid, change.upid);
    EXPECT_EQ(queued[0]->keyp, QStringLiteral("3"));
    EXPECT_EQ(queued[0]->action, QStringLiteral("create"));
    EXPECT_EQ(queued[0]->dataJson()[0]["cid"], "1700000000001");
    EXPECT_EQ(queued[0]->auteur, QStringLiteral("tok-secret"));
    // Waits until the service has really received the request. The 1500 ms time-out leaves room
    // for this check, and the change must still be in the queue, once, while its answer is
    // awaited.
    QTRY_COMPARE_WITH_TIMEOUT(requestsFor("offlineProbe").size(), size_t(1), 5000);
    EXPECT_EQ(Boxes::getUpdates().value().length(), 1);

    // The late time-out of the same change queues nothing more.
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 8000);
    EXPECT_EQ(result->outcome, OfflineWrite::Outcome::Queued);
    EXPECT_EQ(Boxes::getUpdates().value().length(), 1);

    // A confirmed change leaves nothing behind.
    ASSERT_TRUE(service->reset());
    ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
    const RecordChange next = caisseChange();
    const auto sent = submitAndWait(next, requestFor(next), OfflineWriteOptions::withOnline(true));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->outcome, OfflineWrite::Outcome::Sent);
    EXPECT_TRUE(Boxes::getUpdates().value().isEmpty());
}

// A change an earlier version left in "envois_en_cours/" is queued at the
// next start, once.
TEST_F(OfflineWriteTest, aChangeLeftInFlightByAnEarlierVersionIsQueuedAtTheNextStart)
{
    // The file is written by hand in the form recoverInFlight() reads: one JSON object per change,
    // under a name ending in .json. The folder may not exist yet, hence mkpath().
    const QDir folder(OfflineWrite::inFlightFolder());
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    QFile kept(folder.filePath(QStringLiteral("0a1b.json")));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write(R"({"upid":"1797000000009","table":"caisse","action":"create","keyp":"3","data":[{"cid":"1"}]})");
    kept.close();
    // The returned number is the count of changes put in the queue, here the single file.
    EXPECT_EQ(OfflineWrite::recoverInFlight(), 1);
    const auto queued = Boxes::getUpdates().value().values();
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0]->upid, QStringLiteral("1797000000009"));
    // The file carries no auteur, so recovery has to fill it in as an ordinary queueing does.
    EXPECT_EQ(queued[0]->auteur, QStringLiteral("tok-secret"));
    // The file must go once its change is queued. Left there, it would be read again at each
    // start; the second call returning 0 shows that nothing is recovered twice.
    EXPECT_TRUE(folder.entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty());
    EXPECT_EQ(OfflineWrite::recoverInFlight(), 0);
}

// Offline, a sale is created and a price set to 1111; back online, the sale
// is cancelled and the price set to 2222. The service must receive the four
// changes in that order: the later ones never go out ahead of the queue.
TEST_F(OfflineWriteTest, aChangeMadeOnlineNeverOvertakesTheQueue)
{
    auto change = [](const char *table, const char *action, const char *keyp, Json row) {
        RecordChange c;
        c.table = QString::fromLatin1(table);
        c.action = QString::fromLatin1(action);
        c.keyp = QString::fromLatin1(keyp);
        c.data = Json::array({row});
        c.ensureUpid();
        return c;
    };
    // Two records, each changed twice. The vid and pid in the rows, together with the equal keyp,
    // make the later change of each pair belong to the same record as the earlier one.
    const RecordChange sold = change("vente", "create", "7", {{"vid", "v1"}, {"motif", ""}});
    const RecordChange price1 = change("product", "update", "2", {{"pid", "p1"}, {"prix", "1111"}});
    const RecordChange cancelled = change("vente", "update", "7", {{"vid", "v1"}, {"motif", "Annulation"}});
    const RecordChange price2 = change("product", "update", "2", {{"pid", "p1"}, {"prix", "2222"}});

    // withOnline(false) makes submit() treat the device as offline, so both changes are queued
    // without a request, sale first and price second.
    for (const RecordChange *c : {&sold, &price1}) {
        const auto r = submitAndWait(*c, requestFor(*c), OfflineWriteOptions::withOnline(false));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->outcome, OfflineWrite::Outcome::Queued);
    }
    // The service answers again: these two would be confirmed at once.
    for (const RecordChange *c : {&cancelled, &price2}) {
        const auto r = submitAndWait(*c, requestFor(*c), OfflineWriteOptions::withOnline(true));
        ASSERT_TRUE(r);
        // Queued is the right outcome even online: an earlier change of the same record still
        // waits, and sending this one alone would let the older value arrive last, such as the
        // price 1111 after 2222.
        EXPECT_EQ(r->outcome, OfflineWrite::Outcome::Queued);
    }
    // The queue goes out in its order, through the push.
    QTRY_VERIFY_WITH_TIMEOUT(Boxes::getUpdates().value().isEmpty(), 10000);
    EXPECT_TRUE(requestsFor("offlineProbe").empty()) << "a change went out ahead of the queue";
    QStringList received;
    // The number of pushes is left open. The upids of all their changes are joined in the order
    // received, so the order is checked across requests as well as within one.
    for (const Json &request : requestsFor("updates"))
        for (const Json &c : request["fields"]["data"])
            received << JsonText::toQString(c["upid"].get<std::string>());
    EXPECT_EQ(received, (QStringList{sold.upid, price1.upid, cancelled.upid, price2.upid}));
}

// Beside a waiting change, a change of another record still goes out at
// once; the next change of the waiting record goes behind it, through the
// push, so each record's changes reach the service in their order.
TEST_F(OfflineWriteTest, aChangeOfAnotherRecordGoesOutWhileTheWaitingRecordKeepsItsOrder)
{
    auto change = [](const char *keyp, const char *heure) {
        RecordChange c;
        c.table = QStringLiteral("rendezvous");
        c.action = QStringLiteral("update");
        c.keyp = QString::fromLatin1(keyp);
        // The braces read from outside in as the list, its single row, then the row's members.
        // With one pair fewer the list would hold two name and value pairs instead of a row.
        c.data = Json::array({{{"id", keyp}, {"heure", heure}}});
        c.ensureUpid();
        return c;
    };
    const RecordChange first = change("5", "10:00");
    // Leaves record 5 with a waiting change, the state that the two following submissions are
    // measured against.
    const auto queued = submitAndWait(first, requestFor(first), OfflineWriteOptions::withOnline(false));
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->outcome, OfflineWrite::Outcome::Queued);

    const RecordChange other = change("6", "11:00");
    const auto sent = submitAndWait(other, requestFor(other), OfflineWriteOptions::withOnline(true));
    ASSERT_TRUE(sent);
    // Record 6 has nothing waiting, so its change needs no place behind record 5 and is confirmed
    // in its own request.
    EXPECT_EQ(sent->outcome, OfflineWrite::Outcome::Sent);
    EXPECT_EQ(requestsFor("offlineProbe").size(), 1u);

    const RecordChange later = change("5", "15:30");
    const auto waiting = submitAndWait(later, requestFor(later), OfflineWriteOptions::withOnline(true));
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->outcome, OfflineWrite::Outcome::Queued);
    QTRY_VERIFY_WITH_TIMEOUT(Boxes::getUpdates().value().isEmpty(), 10000);
    EXPECT_EQ(requestsFor("offlineProbe").size(), 1u) << "the waiting record's change went out alone";
    QStringList pushed;
    for (const Json &request : requestsFor("updates"))
        for (const Json &c : request["fields"]["data"])
            pushed << JsonText::toQString(c["upid"].get<std::string>());
    // Only the two changes of record 5 travel by push, 10:00 before 15:30. The change of record 6
    // must not be among them, as it was already confirmed alone.
    EXPECT_EQ(pushed, (QStringList{first.upid, later.upid}));
}

// While a push is on its way, a new change waits for it and follows it; a
// push asked for while a change goes out alone waits for that answer.
TEST_F(OfflineWriteTest, aChangeNeverGoesOutAloneWhileAPushRuns)
{
    // The 600 ms delay holds the first push open while the second change is submitted.
    ASSERT_TRUE(service->seed({{"updates", {{"delayMs", 600}}}}));
    const RecordChange first = caisseChange();
    ASSERT_TRUE(OfflineWrite::queue(first));
    bool pushed = false;
    UpdatesSyncService::instance().flush(nullptr, [&](UpdatesSyncService::Outcome) { pushed = true; });
    // The push must have reached the service before the second change is made. Otherwise both
    // could leave in the same push and the test would show nothing about waiting.
    QTRY_COMPARE_WITH_TIMEOUT(requestsFor("updates").size(), size_t(1), 5000);
    const RecordChange second = caisseChange();
    const auto r = submitAndWait(second, requestFor(second), OfflineWriteOptions::withOnline(true));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->outcome, OfflineWrite::Outcome::Queued);
    QTRY_VERIFY_WITH_TIMEOUT(pushed, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(Boxes::getUpdates().value().isEmpty(), 10000);
    EXPECT_TRUE(requestsFor("offlineProbe").empty());
    const Json pushes = requestsFor("updates");
    // Two pushes, not one: the second change was not part of the push already on its way and went
    // out in the next one, with no request of its own.
    ASSERT_EQ(pushes.size(), 2u);
    EXPECT_EQ(pushes[0]["fields"]["data"][0]["upid"], JsonText::toStd(first.upid));
    EXPECT_EQ(pushes[1]["fields"]["data"][0]["upid"], JsonText::toStd(second.upid));

    // The other way round: a change alone on its way holds the push back.
    ASSERT_TRUE(service->reset());
    ASSERT_TRUE(service->seed({{"offlineProbe", {{"delayMs", 600}}}}));
    const RecordChange alone = caisseChange();
    std::optional<OfflineWrite::Result> sent;
    QObject context;
    OfflineWrite::submit(alone, requestFor(alone), &context, [&](const OfflineWrite::Result &res) { sent = res; },
                         OfflineWriteOptions::withOnline(true));
    QTRY_COMPARE_WITH_TIMEOUT(requestsFor("offlineProbe").size(), size_t(1), 5000);
    pushed = false;
    UpdatesSyncService::instance().flush(nullptr, [&](UpdatesSyncService::Outcome) { pushed = true; });
    QTRY_VERIFY_WITH_TIMEOUT(sent.has_value(), 5000);
    EXPECT_EQ(sent->outcome, OfflineWrite::Outcome::Sent);
    QTRY_VERIFY_WITH_TIMEOUT(pushed, 5000);
    // The change sits in the queue while its own request is out, so a push that did not wait would
    // send it a second time. Once the answer confirms it the queue is empty, and flush() ends
    // without a request.
    EXPECT_TRUE(requestsFor("updates").empty()) << "the change was pushed while it went out alone";
    EXPECT_TRUE(Boxes::getUpdates().value().isEmpty());
}

// Here the options are left at their defaults, so submit() has to learn from the fixture's offline
// state that it cannot send. A reply status of 0 goes with a request that was never made.
TEST_F(OfflineWriteTest, offlineQueuesWithoutContactingTheService)
{
    offline();
    const RecordChange change = caisseChange();
    const auto result = submitAndWait(change, requestFor(change));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, OfflineWrite::Outcome::Queued);
    EXPECT_EQ(result->reply.status, 0);
    EXPECT_EQ(Boxes::getUpdates().value().length(), 1);
    EXPECT_TRUE(requestsFor("offlineProbe").empty());
}

// A change whose turn the disk refuses was taken back with its records:
// it never goes out, and its writer hears so only at the turn's end, never
// as a change kept for later.
TEST_F(OfflineWriteTest, aTurnTheDiskRefusesIsNeitherSentNorAnsweredAsKept)
{
    const RecordChange change = caisseChange();
    std::optional<OfflineWrite::Result> result;
    // The predicate returns true whatever name it is given, so no write of the turn reaches the
    // disk.
    BoxTesting::setTurnWriteFailure([](const QString &) { return true; });
    OfflineWrite::submit(
        change, requestFor(change), nullptr, [&](const OfflineWrite::Result &r) { result = r; },
        OfflineWriteOptions::withOnline(true));
    // submit() has returned but the loop has not turned. An answer at this point would speak of a
    // write whose fate is not yet known.
    EXPECT_FALSE(result.has_value()) << "answered before its turn reached the disk";
    // The wait gives back a bool instead of leaving the test on failure, so the next line always
    // removes the simulated disk failure. Left in place, it would reach the tests that follow.
    const bool answered = TestWait::until([&] { return result.has_value(); }, 5000);
    BoxTesting::setTurnWriteFailure({});
    ASSERT_TRUE(answered);
    EXPECT_EQ(result->outcome, OfflineWrite::Outcome::NotKept);
    EXPECT_FALSE(result->kept());
    EXPECT_TRUE(Boxes::getUpdates().value().isEmpty());
    // No request may be pending, nor have reached the service: a change that was not kept locally
    // must not exist there either.
    EXPECT_EQ(ApiClient::instance().pendingCount(), 0);
    EXPECT_TRUE(requestsFor("offlineProbe").empty());
}

// The context object stands for a screen closed before the answer comes. Its callback must not
// run, since what it refers to may be gone, yet the change itself has to survive the refusal.
TEST_F(OfflineWriteTest, aFailureAfterTheScreenClosedIsStillQueued)
{
    ASSERT_TRUE(service->seed({{"offlineProbe", {{"status", 503}, {"delayMs", 300}}}}));
    const RecordChange change = caisseChange();
    bool called = false;
    {
        // Destroyed at the end of this block, well within the 300 ms the service takes to answer
        // 503.
        QObject screen;
        OfflineWrite::submit(change, requestFor(change), &screen, [&](const OfflineWrite::Result &) { called = true; },
                             OfflineWriteOptions::withOnline(true));
    }
    QTRY_COMPARE_WITH_TIMEOUT(Boxes::getUpdates().value().length(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(ApiClient::instance().pendingCount(), 0, 5000); // the refusal comes in
    // Gives a callback that may already be posted its chance to run, so that the check below means
    // it was dropped and not merely late.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

// Queueing a change already there succeeds and adds nothing. The copy with keyp "4" shares the
// upid yet is kept as well, so three calls leave two rows: the upid alone does not make two
// changes the same.
TEST_F(OfflineWriteTest, theSameChangeIsNeverQueuedTwice)
{
    const RecordChange change = caisseChange();
    EXPECT_TRUE(OfflineWrite::queue(change));
    EXPECT_TRUE(OfflineWrite::queue(change));
    RecordChange other = change;
    other.keyp = QStringLiteral("4");
    EXPECT_TRUE(OfflineWrite::queue(other));
    EXPECT_EQ(Boxes::getUpdates().value().length(), 2);
}

// The HTTP status is 200 but the body says status 0, and the caller's accept function has the last
// word on which of the two counts.
TEST_F(OfflineWriteTest, aCallerCanAskForMoreThanStatus200)
{
    ASSERT_TRUE(service->seed({{"offlineProbe", {{"body", {{"status", 0}, {"message", "refusé"}}}}}}));
    const RecordChange change = caisseChange();
    OfflineWriteOptions options;
    options.online = true;
    options.accept = [](const ApiReply &reply, const Json &answer) {
        // reply.status is the HTTP status, while the "status" read from answer is a member of the
        // body. is_object() comes first because value() throws on JSON that is not an object.
        return reply.status == 200 && answer.is_object() && answer.value("status", 0) == 1;
    };
    const auto result = submitAndWait(change, requestFor(change), options);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, OfflineWrite::Outcome::Queued);
    // The parsed answer is handed over even when the change is only queued, so the caller can show
    // the service's message.
    EXPECT_EQ(result->answer["message"], "refusé");
    EXPECT_EQ(Boxes::getUpdates().value().length(), 1);
}

// An appointment created at 10:00 and changed to 15:30 before either went
// out: both changes wait in order, so the service never ends on 10:00.
TEST_F(OfflineWriteTest, aLaterChangeOfTheSameRecordIsQueuedAfterTheEarlierOne)
{
    RecordChange created;
    created.upid = QStringLiteral("1797000000001");
    created.table = QStringLiteral("rendezvous");
    created.action = QStringLiteral("create");
    created.keyp = QStringLiteral("5");
    created.data = Json::array({{{"id", "1797000000001"}, {"heure", "10:00"}, {"statut", "planifie"}}});
    // The copies keep the same upid, table and keyp. Only the action and the row tell these
    // changes apart, which is just what the queue must not overlook.
    RecordChange changed = created;
    changed.action = QStringLiteral("update");
    changed.data = Json::array({{{"id", "1797000000001"}, {"heure", "15:30"}, {"statut", "confirme"}}});
    RecordChange changedAgain = changed;
    changedAgain.data = Json::array({{{"id", "1797000000001"}, {"heure", "16:00"}, {"statut", "confirme"}}});

    // Five calls leave three rows. The second "changed" and the final "created" repeat rows
    // already waiting, and the repeated creation neither moves to the end nor puts 10:00 after
    // 16:00.
    for (const RecordChange *change : {&created, &changed, &changed, &changedAgain, &created})
        EXPECT_TRUE(OfflineWrite::queue(*change));

    const auto box = Boxes::getUpdates().value();
    QStringList seen;
    for (const StoreKey &key : box.keys()) {
        const auto update = box.get(key);
        seen << *update->action + u' ' + JsonText::toQString(update->dataJson()[0]["heure"].get<std::string>());
    }
    EXPECT_EQ(seen, (QStringList{QStringLiteral("create 10:00"), QStringLiteral("update 15:30"), QStringLiteral("update 16:00")}));
}

namespace {

// shape is seeded as the service's reply, and sent tells whether that reply must count as a
// confirmation.
struct AnswerCase {
    const char *name;
    Json shape;
    bool sent;
};

// Each answer in turn, and whether it counts as sent or leaves the change queued.
class OfflineWriteAnswerTest : public OfflineWriteTest
{
protected:
    // Each case starts from a reset service and an empty queue, then checks the outcome and the
    // queue together: a confirmed change leaves 0 rows, any other leaves 1. A failed ASSERT leaves
    // this function, so the remaining cases are not run.
    void expectAnswers(const std::vector<AnswerCase> &cases, const OfflineWriteOptions &options)
    {
        for (const AnswerCase &c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(service->reset());
            ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
            ASSERT_TRUE(service->seed({{"offlineProbe", c.shape}}));
            const RecordChange change = caisseChange();
            const auto result = submitAndWait(change, requestFor(change), options);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->sent(), c.sent);
            EXPECT_EQ(Boxes::getUpdates().value().length(), c.sent ? 0 : 1);
        }
    }
};

} // namespace

// Without a test of its own, a change counts as sent only by an answer
// that reads and does not say it failed.
TEST_F(OfflineWriteAnswerTest, theDefaultTestRefusesAnAnswerThatSaysItFailed)
{
    // A refusal can come as success false, a zero or "error" status, a filled error member, or a
    // bare 0 or false. The HTML page contains {"status":1}, so the whole body has to parse as
    // JSON; finding such text inside is not enough. A null error member says nothing failed, and
    // an empty list is an answer like another.
    expectAnswers({
                      {"success false", {{"body", {{"success", false}, {"message", "refusé"}}}}, false},
                      {"status 0", {{"body", {{"status", 0}}}}, false},
                      {"status text 0", {{"body", {{"status", "0"}}}}, false},
                      {"status error", {{"body", {{"status", "error"}, {"message", "Erreur"}}}}, false},
                      {"error member", {{"body", {{"error", "Table inconnue"}}}}, false},
                      {"bare zero", {{"body", 0}}, false},
                      {"bare false", {{"body", false}}, false},
                      {"html page", {{"raw", "<!DOCTYPE html><html><body>{\"status\":1}</body></html>"}}, false},
                      {"not json", {{"raw", "OK"}}, false},
                      {"status 1", {{"body", {{"status", 1}, {"message", "ok"}}}}, true},
                      {"upid", {{"body", {{"upid", "srv-9"}}}}, true},
                      {"empty error member", {{"body", {{"status", "success"}, {"error", nullptr}}}}, true},
                      {"a list", {{"body", Json::array()}}, true},
                  },
                  OfflineWriteOptions::withOnline(true));
}

// requireUpid() is stricter than the default test: status 1 alone no longer confirms. The upid may
// be a number such as 42 but not an empty text, and an answer saying success false is refused even
// when it holds one.
TEST_F(OfflineWriteAnswerTest, theUpidTestWantsAnObjectHoldingUpid)
{
    auto options = OfflineWriteOptions::withOnline(true);
    options.requireUpid();
    expectAnswers({
                      {"upid", {{"body", {{"upid", "srv-3"}}}}, true},
                      {"numeric upid", {{"body", {{"upid", 42}, {"status", 1}}}}, true},
                      {"no upid", {{"body", {{"status", 1}}}}, false},
                      {"success false with upid", {{"body", {{"success", false}, {"upid", "srv-3"}}}}, false},
                      {"bare zero", {{"body", 0}}, false},
                      {"empty upid", {{"body", {{"upid", ""}}}}, false},
                  },
                  options);
}

// A change of a record whose creation still waits in the queue goes behind
// it, whatever record key the road that made it knew: the service receives
// them in order. Each road is given by the change it makes.
TEST_F(OfflineWriteTest, aChangeOfARecordWhoseCreationIsQueuedReachesTheServiceAfterIt)
{
    // The upid is given by hand instead of through ensureUpid(), so that the creation and the
    // later change can be picked out by name among what the service received.
    const auto change = [](const char *upid, const char *table, const char *action, const char *keyp, Json row) {
        RecordChange c;
        c.upid = QString::fromLatin1(upid);
        c.table = QString::fromLatin1(table);
        c.action = QString::fromLatin1(action);
        c.keyp = QString::fromLatin1(keyp);
        c.data = Json::array({row});
        return c;
    };
    struct Case {
        const char *road;
        RecordChange creation;
        RecordChange later;
    };
    const Json cancelled = {{"vid", "V1"}, {"annulation", "1"}};
    const Json edited = {{"vid", "V1"}, {"montant", "1500"}};
    // The keyp often differs between the two changes, so the link must come from the rows. "V1" as
    // keyp, "9" or an empty one still lead to the sale through vid V1; a return leads to its sale
    // by vid, a stock entry to its product by pid. The location stocks s1 and s9 are joined by the
    // same product P1 and location L1.
    const std::vector<Case> cases = {
        {"counter receipt", change("c1", "vente", "create", "5", {{"vid", "V1"}}),
         change("l1", "vente", "update", "5", cancelled)},
        {"receipt without a box key (dashboard, member, convention, table order)",
         change("c2", "vente", "create", "5", {{"vid", "V1"}}), change("l2", "vente", "update", "V1", cancelled)},
        {"receipt of the sale written again", change("c3", "vente", "create", "5", {{"vid", "V1"}}),
         change("l3", "vente", "update", "9", cancelled)},
        {"sale editor", change("c4", "vente", "create", "5", {{"vid", "V1"}}), change("l4", "vente", "update", "", edited)},
        {"return", change("c5", "vente", "create", "5", {{"vid", "V1"}}),
         change("l5", "retour", "create", "3", {{"retour_id", "R1"}, {"vid", "V1"}})},
        {"price edit", change("c6", "product", "create", "4", {{"pid", "P1"}, {"prix", "500"}}),
         change("l6", "product", "update", "11", {{"pid", "P1"}, {"prix", "600"}})},
        {"stock entry", change("c7", "product", "create", "4", {{"pid", "P1"}}),
         change("l7", "stock", "create", "2", {{"sid", "S1"}, {"pid", "P1"}, {"quant", "3"}})},
        {"location stock", change("c8", "product_location_stock", "create", "s1",
                                  {{"stockId", "s1"}, {"productId", "P1"}, {"locationId", "L1"}}),
         change("l8", "product_location_stock", "update", "s9", {{"stockId", "s9"}, {"productId", "P1"}, {"locationId", "L1"}})},
    };
    // Each road on its own: a failure of one leaves the others to be seen.
    const auto road = [this](const Case &c) {
        // An ASSERT in this lambda leaves only the lambda, so the loop below goes on with the next
        // road.
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        // Puts the creation in the queue without sending it, which is the situation each road must
        // respect.
        ASSERT_TRUE(OfflineWrite::queue(c.creation));
        EXPECT_TRUE(submitAndWait(c.later, requestFor(c.later), OfflineWriteOptions::withOnline(true)));
        // Whatever still waits goes with the next push.
        QTRY_VERIFY_WITH_TIMEOUT(!UpdatesSyncService::instance().isRunning(), 8000);
        // The push is asked for only once no other is running, and it may find nothing left to
        // send if submitting the later change already set one off.
        UpdatesSyncService::instance().flush();
        QTRY_VERIFY_WITH_TIMEOUT(Boxes::getUpdates().value().isEmpty() && !UpdatesSyncService::instance().isRunning(), 8000);

        QStringList received;
        // Looks at the changes the service received whichever request brought them, and ignores
        // others. Comparing the whole list also catches a change received twice.
        for (const Json &sent : receivedChanges()) {
            const QString upid = JsonText::toQString(sent.value("upid", std::string()));
            if (upid == c.creation.upid || upid == c.later.upid)
                received << upid;
        }
        EXPECT_EQ(received, (QStringList{c.creation.upid, c.later.upid}));
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.road);
        road(c);
    }
}
