/*
 * Runs the incremental sync, which pushes the queued local changes and pulls the elements past the
 * stored cursor, then checks what landed in the boxes. Tests seed the server and start a pull,
 * often through syncOnce, whose result is an empty text for success and the error otherwise. Three
 * stored things must stay in step: the records, the acknowledgements of applied upids, and the
 * cursor, which passes an element once it is applied, known as already received, or set aside in a
 * file. Later tests stop, slow down or crowd a pull to show that these rules hold and that the
 * window keeps getting its turns.
 */
#include "services/socket/socket_service.h"
#include "services/sync/incremental_sync.h"
#include "services/sync/sync_element_loop.h"
#include "services/sync/sync_exchange.h"
#include "services/sync/sync_gate.h"
#include "services/updates_sync_service.h"
#include "support/local_listener.h"
#include "support/slow_disk.h"
#include "sync_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <functional>
#include <map>

namespace {

class IncrementalSyncTest : public SyncFixture
{
protected:
    void TearDown() override
    {
        // Both services are shared by the whole process, so they must be idle before the base
        // class takes the store away. The pull limit is put back as well, since a value set by one
        // test would otherwise last into the next.
        QTRY_VERIFY_WITH_TIMEOUT(!IncrementalSync::instance().isRunning(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!UpdatesSyncService::instance().isRunning(), 10000);
        IncrementalSync::instance().setPullLimitMsForTesting(IncrementalSync::pullLimitMs);
        SyncFixture::TearDown();
    }

    // Starts one sync and waits up to 15 seconds for its callback. No value means it was not
    // called back in time, an empty text means no error, and anything else is the error shown to
    // the user.
    std::optional<QString> syncOnce()
    {
        std::optional<QString> result;
        IncrementalSync::instance().performSync(99, nullptr, [&](const QString &error) { result = error; });
        // The wait macro returns without a value on failure, so it needs a void lambda inside a
        // function that returns one.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 15000); }();
        return result;
    }

    // Puts one local change in the queue of things to send, with the upid doubling as the
    // product's pid so that a test can tell the rows apart.
    static void queue(const QString &upid)
    {
        auto update = std::make_shared<AllUpdate>();
        update->upid = upid;
        update->table = QStringLiteral("product");
        update->keyp = QStringLiteral("1");
        update->setDataJson(Json::array({{{"pid", upid.toStdString()}}}));
        update->auteur = QStringLiteral("tok-secret");
        update->action = QStringLiteral("create");
        ASSERT_TRUE(Boxes::getUpdates().value().add(update).ok());
    }

    // Reads the position from the store itself, not from a copy that the sync may hold in memory.
    static QString cursor() { return AllLast::currentCursor(Boxes::getLasts().value()); }
};

} // namespace

TEST_F(IncrementalSyncTest, appliesWhatCameAfterTheCursorAndMovesIt)
{
    // With the cursor at 10, the server should answer with 11 and 12 only; the product "old" would
    // appear if the cursor had not been sent. Element 11 also carries a boolean field.
    ASSERT_TRUE(service->seed({{"syncElements",
                                Json::array({element(10, change("product", "create", Json::array({{{"pid", "old"}}}))),
                                             element(11, change("product", "create", Json::array({{{"pid", "p1"}, {"isActive", true}}}))),
                                             element(12, change("abime", "create", Json::array({{{"aid", "a1"}}})))})}}));
    auto last = std::make_shared<AllLast>();
    last->lastid = QStringLiteral("10");
    last->auteur = QString();
    ASSERT_TRUE(Boxes::getLasts().value().add(last).ok());

    EXPECT_EQ(syncOnce(), QString());
    const Json pulls = requestsFor("indates");
    ASSERT_EQ(pulls.size(), 1u);
    EXPECT_EQ(pulls[0]["fields"]["lastid"], "10");
    ASSERT_EQ(Boxes::getProducts().value().length(), 1);
    EXPECT_EQ(Boxes::getProducts().value().values()[0]->pid, QStringLiteral("p1"));
    // The "abime" row is not stored, yet its element is acknowledged and passed like the others,
    // or it would come back at each pull.
    EXPECT_TRUE(Boxes::getAbimes().value().isEmpty());
    EXPECT_EQ(cursor(), QStringLiteral("12"));
    // The cursor is also copied to the preferences, and the two must agree.
    EXPECT_EQ(prefs().getString(QStringLiteral("lastID")), QStringLiteral("12"));
    EXPECT_EQ(Boxes::getIndates().value().length(), 2); // the "abime" element too

    // Pulled again with the same upids: neither applied again nor acknowledged twice.
    auto p1 = Boxes::getProducts().value().values()[0];
    // A local rename made after the first pull. Applying element 11 again would overwrite it, so
    // the name shows whether the second pull wrote anything.
    p1->nom = QStringLiteral("renommé ici depuis");
    ASSERT_TRUE(Boxes::getProducts().value().put(*p1->key(), p1).ok());
    // (Answered as it is, as a service that had not seen the acknowledgement would.)
    ASSERT_TRUE(service->seed({{"indates", {{"body", Json::array({element(11, change("product", "update",
                                                                            Json::array({{{"pid", "p1"}, {"nom", "ancien"}}})))})}}}}));
    auto reset = std::make_shared<AllLast>();
    reset->lastid = QStringLiteral("10");
    reset->auteur = QString();
    // The cursor is set back to 10 by hand, so that only the acknowledgements stand between the
    // repeated element and the product.
    ASSERT_TRUE(Boxes::getLasts().value().clear().ok());
    ASSERT_TRUE(Boxes::getLasts().value().add(reset).ok());
    EXPECT_EQ(syncOnce(), QString());
    EXPECT_EQ(Boxes::getIndates().value().length(), 2);
    EXPECT_EQ(Boxes::getProducts().value().values()[0]->nom, QStringLiteral("renommé ici depuis"));
    // An element recognised as already received still moves the cursor, from 10 to 11 here.
    // Otherwise the same reply would be fetched for ever.
    EXPECT_EQ(cursor(), QStringLiteral("11"));
}

TEST_F(IncrementalSyncTest, badAnswersNeverMoveTheCursor)
{
    // Eighty opening braces with no closing one. The check stops at the depth before any decoding,
    // so this case ends quietly where other broken JSON gives an error.
    QString deep;
    for (int i = 0; i < 80; ++i)
        deep += u'{';
    // The error is compared by its beginning, as the decoder's or the network's own words may
    // follow "Exception: ". An empty one here means that the sync must end without an error.
    struct Case {
        const char *name;
        Json shape;
        QString error;
    } cases[] = {
        {"not json", {{"raw", "[{\"id\":5,]"}}, QStringLiteral("Exception: ")},
        {"html", {{"raw", "<html>oups</html>"}}, QStringLiteral("Exception: Réponse serveur invalide (HTML)")},
        {"too deep", {{"raw", deep.toStdString()}}, QString()},
        {"wrong kind", {{"body", 42}}, QStringLiteral("Exception: Format de données invalide")},
        {"server error", {{"status", 502}}, QStringLiteral("Exception: Erreur serveur: 502")},
        {"truncated", {{"body", Json::array({element(70, change("product", "create", Json::array({{{"pid", "t"}}})))})}, {"truncateAfter", 30}},
         QStringLiteral("Exception: ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->seed({{"indates", c.shape}}));
        const std::optional<QString> error = syncOnce();
        ASSERT_TRUE(error.has_value());
        if (c.error.isEmpty()) {
            EXPECT_EQ(*error, QString());
        } else {
            EXPECT_TRUE(error->startsWith(c.error)) << error->toStdString();
        }
        // Neither an error nor a quiet stop may move the position, or the elements behind the bad
        // answer would be lost.
        EXPECT_EQ(cursor(), QStringLiteral("0"));
        EXPECT_TRUE(Boxes::getProducts().value().isEmpty());
    }
}

TEST_F(IncrementalSyncTest, anElementThatCanNeverBeAppliedIsSetAsideAndTheCursorMovesOn)
{
    Json undecodable = element(31, Json::array());
    // Three elements fail for three reasons: 31 has text that cannot be decoded, 32 has a change
    // whose rows are a map and not a list, and 33 has no data.
    undecodable["data"] = "[[[";
    Json noData = element(33, Json::array());
    noData["data"] = nullptr;
    // One change of it cannot be applied: none of it is.
    const Json notAList = Json::array({Json{{"table", "product"}, {"action", "create"}, {"data", Json::array({{{"pid", "p2"}}})}},
                                       Json{{"table", "product"}, {"action", "create"}, {"data", {{"pid", "x"}}}}});
    ASSERT_TRUE(service->seed({{"syncElements",
                                Json::array({element(30, change("product", "create", Json::array({{{"pid", "p1"}}}))),
                                             undecodable, element(32, notAList), noData, "texte", 3,
                                             element(34, change("product", "create", Json::array({{{"pid", "p3"}}})))})}}));
    EXPECT_EQ(syncOnce(), QString());
    QStringList pids;
    for (const auto &p : Boxes::getProducts().value().values())
        pids << *p->pid;
    EXPECT_EQ(pids, (QStringList{QStringLiteral("p1"), QStringLiteral("p3")}));
    // The cursor ends past the bad elements, at the last good one.
    EXPECT_EQ(cursor(), QStringLiteral("34"));
    // Only what was applied is acknowledged.
    QStringList acknowledged;
    for (const auto &ack : Boxes::getIndates().value().values())
        acknowledged << *ack->upid;
    EXPECT_EQ(acknowledged, (QStringList{QStringLiteral("up-30"), QStringLiteral("up-34")}));
    // Each one set aside is kept in a file and logged.
    const QDir folder(SyncElementLoop::setAsideFolder());
    for (const char *name : {"element-31-up-31.json", "element-32-up-32.json", "element-33-up-33.json"}) {
        ASSERT_TRUE(folder.exists(QString::fromLatin1(name))) << name;
    }
    QFile kept(folder.filePath(QStringLiteral("element-32-up-32.json")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The file holds the element as it was received, wrapper included, so nothing of it is lost by
    // being set aside.
    EXPECT_EQ(Json::parse(kept.readAll().toStdString()), element(32, notAList));
    EXPECT_TRUE(logged(QStringLiteral("SYNC: Élément 32 (upid up-32) mis de côté")));
    EXPECT_TRUE(logged(QStringLiteral("ne sont pas une liste")));
}

TEST_F(IncrementalSyncTest, anAmountThatIsNoAmountIsRefusedAndTheStoredValueKept)
{
    ASSERT_TRUE(service->seed({{"syncElements",
                                Json::array({element(40, change("product", "create", Json::array({{{"pid", "riz"}, {"prix", "3500"}}})))})}}));
    EXPECT_EQ(syncOnce(), QString());
    // The ids go up from 41 to 46, one for each bad value, so that each new element lies past the
    // cursor left by the one before.
    qint64 id = 40;
    // A word, a list, a number too large for a double, "nan", a spreadsheet error and a boolean.
    // None may replace the stored 3500, nor turn it into zero.
    for (const Json &bad : {Json("abc"), Json::array({1, 2}), Json("1e309"), Json("nan"), Json("#DIV/0!"), Json(true)}) {
        SCOPED_TRACE(bad.dump());
        ++id;
        ASSERT_TRUE(service->seed({{"syncElements",
                                    Json::array({element(id, Json::array({
                                        Json{{"table", "product"}, {"action", "create"}, {"data", Json::array({{{"pid", "autre"}}})}},
                                        Json{{"table", "product"}, {"action", "update"}, {"data", Json::array({{{"pid", "riz"}, {"prix", bad}}})}},
                                    }))})}}));
        EXPECT_EQ(syncOnce(), QString());
        ASSERT_EQ(Boxes::getProducts().value().length(), 1);
        EXPECT_EQ(Boxes::getProducts().value().values()[0]->prix, QStringLiteral("3500"));
        EXPECT_TRUE(logged(QStringLiteral("'prix' n'est pas un montant")));
    }
}

TEST_F(IncrementalSyncTest, aDuplicateUpidInOneReplyIsAppliedOnce)
{
    ASSERT_TRUE(service->seed({{"syncElements",
                                Json::array({element(50, change("product", "create", Json::array({{{"pid", "a"}}})), "same"),
                                             element(51, change("product", "create", Json::array({{{"pid", "b"}}})), "same")})}}));
    EXPECT_EQ(syncOnce(), QString());
    ASSERT_EQ(Boxes::getProducts().value().length(), 1);
    EXPECT_EQ(Boxes::getProducts().value().values()[0]->pid, QStringLiteral("a"));
    EXPECT_EQ(Boxes::getIndates().value().length(), 1);
    // The duplicate is not applied, but the cursor passes it all the same.
    EXPECT_EQ(cursor(), QStringLiteral("51"));
    EXPECT_TRUE(logged(QStringLiteral("SYNC: Élément 51 déjà reçu (upid same), non réappliqué")));
}

// A pull goes on while the acknowledgements' box is emptied (the clean-up
// of a full resynchronisation or of a change of shop) or closed and opened
// again: each element is checked against the box as it is when its turn
// comes, never against what it held when the pull began, and nothing is
// kept of a box that may be gone.
TEST_F(IncrementalSyncTest, eachElementIsCheckedAgainstTheAcknowledgementsAsTheyAreWhenItComes)
{
    // Each case is something done to the acknowledgement box in the middle of a pull, with whether
    // the element acknowledged beforehand should then be applied a second time.
    struct Case {
        const char *name;
        std::function<void()> midway;
        bool appliedAgain; // the element acknowledged before the pull
    } cases[] =
        {
            {"emptied", [] { Boxes::clearAllBusinessData(); }, true},
            {"closed and opened again",
             [] {
        // Closing and reopening brings the row back from disk, so "held" is still known. A loop
        // that kept a pointer to the closed box would fail here.
        ASSERT_TRUE(RecordStore::instance().closeBox(QStringLiteral("indates")).ok());
        ASSERT_TRUE(RecordTypes::forBox(QStringLiteral("indates"))->openBox(RecordStore::instance()).ok());
             },
             false},
    };
    constexpr int count = 3000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Boxes::clearAllBusinessData();
        // Acknowledged before the loop starts. Its element is placed last, with id 3001, so the
        // change to the box happens well before it is looked up.
        ASSERT_TRUE(SyncExchange::acknowledge(QStringLiteral("held"), QStringLiteral("1"), false));
        Json elements = Json::array();
        for (int i = 1; i <= count; ++i)
            elements.push_back(
                element(i, change("product", "create", Json::array({{{"pid", "p" + std::to_string(i)}}}))));
        elements.push_back(element(count + 1, change("product", "create", Json::array({{{"pid", "again"}}})), "held"));

        // The loop gets a pointer to the indexes. They are declared before it and so are destroyed
        // after it.
        SyncIndexes indexes = built();
        SyncElementLoop loop;
        SyncElementLoop::Options options;
        options.kind = SyncRunKind::Incremental;
        options.instanceId = QStringLiteral("42");
        bool changed = false;
        options.progress = [&](int, int) {
            // The exchange lets the first progress report through and blocks the later ones, so
            // the box is disturbed exactly once, while elements are still to come.
            if (!std::exchange(changed, true))
                c.midway();
        };
        std::optional<SyncElementLoop::Summary> summary;
        // The list is moved into a shared constant value, so the 3001 elements are not copied and
        // cannot change while the loop works through them.
        loop.start(std::make_shared<const Json>(std::move(elements)), &indexes, options,
                   [&](const SyncElementLoop::Summary &s) { summary = s; });
        QTRY_VERIFY_WITH_TIMEOUT(summary.has_value(), 60000);
        ASSERT_TRUE(changed);
        EXPECT_EQ(summary->storeError, QString());
        // The cursor reaches 3001 in both cases, whether the last element was applied or
        // recognised.
        EXPECT_EQ(summary->cursorId, QString::number(count + 1));
        bool again = false;
        for (const auto &p : Boxes::getProducts().value().values())
            again = again || p->pid == QStringLiteral("again");
        EXPECT_EQ(again, c.appliedAgain);
        // True in both cases for different reasons: after the emptying because applying the
        // element acknowledged it anew, after the reopening because the old row was still there.
        EXPECT_TRUE(SyncExchange::isAcknowledged(QStringLiteral("held")));
        EXPECT_TRUE(SyncExchange::isAcknowledged(QStringLiteral("up-%1").arg(count)));
    }
}

TEST_F(IncrementalSyncTest, theWindowGetsTurnsWhileALargePullApplies)
{
    Json elements = Json::array();
    for (int i = 1; i <= 3000; ++i)
        elements.push_back(element(i, change("product", "create", Json::array({{{"pid", "p" + std::to_string(i)}}}))));
    ASSERT_TRUE(service->seed({{"syncElements", elements}}));
    // Something the window has to do, asked for at the first product.
    std::optional<qsizetype> seenAt;
    bool asked = false;
    // Context for the connection and the timer. It is declared after the variables they write to,
    // so it is destroyed first and nothing can fire into them afterwards.
    QObject guard;
    QObject::connect(Boxes::getProducts().value().box(), &Box::changed, &guard, [&] {
        if (std::exchange(asked, true))
            return;
        // A zero timer does not run on the spot: it waits for the next turn of the event loop,
        // just as a click or a repaint would.
        QTimer::singleShot(0, &guard, [&] { seenAt = Boxes::getProducts().value().length(); });
    });
    EXPECT_EQ(syncOnce(), QString());
    EXPECT_EQ(Boxes::getProducts().value().length(), 3000);
    ASSERT_TRUE(seenAt.has_value());
    EXPECT_LT(*seenAt, 3000);
}

// The reply's check reads its whole text, as its decoding does: both run on a
// worker, so that a large reply (tens of megabytes) never stops the window.
// Each answer is checked where its check logs a line of its own.
TEST_F(IncrementalSyncTest, theReplyIsCheckedAndDecodedOffTheWindowsThread)
{
    // These three replies are used because the check logs a distinct line for each, and that line
    // is the only trace of the thread it ran on.
    struct Case {
        const char *name;
        Json shape;
        const char *line;
    } cases[] = {
        {"empty", {{"raw", "   "}}, "Réponse vide du serveur"},
        {"html", {{"raw", "<html>oups</html>"}}, "Réponse HTML au lieu de JSON"},
        {"a map", {{"body", Json{{"note", "x"}}}}, "Réponse Map détectée"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->seed({{"indates", c.shape}}));
        std::optional<bool> onWindowThread;
        const QString wanted = QString::fromUtf8(c.line);
        // The sink is called on the thread that logs, so comparing the current thread with the
        // application's tells where the check ran. The other lines are still collected as usual.
        Log::setSink([&](const QString &line) {
            logLines << line;
            if (line.contains(wanted))
                onWindowThread = QThread::currentThread() == qApp->thread();
        });
        (void)syncOnce();
        // The fixture's plain sink is put back at once, since the one above refers to variables
        // that end with this pass of the loop.
        Log::setSink([this](const QString &line) { logLines << line; });
        // No value means the line was not seen at all, which would make the thread check below
        // pass or fail for nothing.
        ASSERT_TRUE(onWindowThread.has_value()) << "the check's line was written";
        EXPECT_FALSE(*onWindowThread);
    }
}

// A disk that takes 20 ms a flush: the flush is a wait per commit, not a
// cost per element, so the turns keep their size and the pull its pace.
TEST_F(IncrementalSyncTest, aLargePullOnASlowDiskStillAppliesManyElementsATurn)
{
    Json elements = Json::array();
    for (int i = 1; i <= 3000; ++i)
        elements.push_back(element(i, change("product", "create", Json::array({{{"pid", "p" + std::to_string(i)}}}))));
    ASSERT_TRUE(service->seed({{"syncElements", elements}}));
    // The slow flushes last as long as this object lives, so they cover the pull and the checks
    // but not the seeding.
    const SlowDisk disk(std::chrono::milliseconds(20));
    // The flush counter runs for the whole process, so only the difference counts.
    const qint64 flushesBefore = FileIo::flushCount().load();
    EXPECT_EQ(syncOnce(), QString());
    EXPECT_EQ(Boxes::getProducts().value().length(), 3000);
    // Three flushes a turn at most (the writes, their acknowledgements, the
    // cursor) and a checkpoint now and then.
    EXPECT_LT(FileIo::flushCount().load() - flushesBefore, 300);
}

TEST_F(IncrementalSyncTest, AMissingTableOrNullRowsAreLogged)
{
    ASSERT_TRUE(service->seed({{"syncElements",
                                Json::array({element(60, Json::array({Json{{"table", "nexiste_pas"}, {"action", "create"}, {"data", Json::array({{{"x", 1}}})}},
                                                                      Json{{"table", "product"}, {"action", "create"}, {"data", nullptr}}}))})}}));
    EXPECT_EQ(syncOnce(), QString());
    // Changes are numbered from 1 in the log, in their order within the element.
    EXPECT_TRUE(logged(QStringLiteral("SYNC: Table 'nexiste_pas' inconnue de cette synchronisation, changement #1 passé")));
    EXPECT_TRUE(logged(QStringLiteral("SYNC: Changement #2 de la table 'product' sans données (data null), passé")));
    EXPECT_EQ(cursor(), QStringLiteral("60"));
}

TEST_F(IncrementalSyncTest, onlySentChangesLeaveTheQueueAndOneRunAtATime)
{
    // The push is held for 600 ms, long enough to queue another change and ask for a second sync
    // while it is out.
    ASSERT_TRUE(service->seed({{"updates", {{"delayMs", 600}}}}));
    queue(QStringLiteral("501"));
    std::optional<QString> first;
    std::optional<QString> second;
    IncrementalSync::instance().performSync(99, nullptr, [&](const QString &e) { first = e; });
    // The push must have reached the server before the second row is queued; otherwise 502 might
    // leave with 501 and the test would show nothing.
    QTRY_COMPARE_WITH_TIMEOUT(requestsFor("updates").size(), 1u, 5000);
    queue(QStringLiteral("502")); // while the push is out
    IncrementalSync::instance().performSync(99, nullptr, [&](const QString &e) { second = e; });
    // The second call gets its callback too, although it starts no run of its own.
    QTRY_VERIFY_WITH_TIMEOUT(first.has_value() && second.has_value(), 15000);
    EXPECT_EQ(*first, QString());
    // One push and one pull for two calls.
    EXPECT_EQ(requestsFor("updates").size(), 1u);
    EXPECT_EQ(requestsFor("indates").size(), 1u);
    const Json push = requestsFor("updates")[0];
    EXPECT_EQ(push["fields"]["upid"], "99");
    // The device is sent as an object with the push, where the full run's pull sends a plain text.
    EXPECT_TRUE(push["fields"]["device"].is_object());
    ASSERT_EQ(Boxes::getUpdates().value().length(), 1);
    // The queue is cleared of what was sent and not emptied as a whole. Row 502 came in after the
    // push was built and must wait for the next one.
    EXPECT_EQ(Boxes::getUpdates().value().values()[0]->upid, QStringLiteral("502"));
}

TEST_F(IncrementalSyncTest, missingSessionFailsBeforeAnyRequest)
{
    // Without a token the sync stops at once: no request goes out and the queued change stays for
    // after the next sign-in.
    prefs().remove(QStringLiteral("token"));
    queue(QStringLiteral("1"));
    EXPECT_EQ(syncOnce(), QStringLiteral("Exception: Missing required data: token or shopid"));
    EXPECT_TRUE(service->requests().empty());
    EXPECT_EQ(Boxes::getUpdates().value().length(), 1);
}

TEST_F(IncrementalSyncTest, isSkippedWhileAFullResynchronisationRuns)
{
    // Takes the gate by hand in the full run's name, so that no real full run is needed.
    ASSERT_TRUE(SyncGate::instance().tryEnter(SyncGate::Holder::Full));
    const std::optional<QString> error = syncOnce();
    // Released before the checks, as the gate outlives this test and would keep later syncs out.
    SyncGate::instance().leave(SyncGate::Holder::Full);
    // Being skipped is not an error: the full run fetches the same data anyway.
    EXPECT_EQ(error, QString());
    EXPECT_TRUE(requestsFor("indates").empty());
    EXPECT_TRUE(requestsFor("updates").empty());
}

namespace {

// One element of `pid` with a member of `padding` characters around it, as
// the body of an answer.
QByteArray paddedAnswer(qint64 id, const std::string &pid, qsizetype padding)
{
    Json e = Json::object();
    e["id"] = id;
    e["upid"] = "up-" + std::to_string(id);
    e["shopid"] = "12";
    e["auteur"] = "a";
    // The changes are dumped to a text, so "data" holds JSON inside a string, as in the elements
    // seeded elsewhere.
    e["data"] = Json::array({Json{{"table", "product"}, {"action", "create"}, {"data", Json::array({{{"pid", pid}}})}}}).dump();
    // The padding sits beside the changes and not in them, so the reply is large while its data
    // stays small. The body is longer than the padding by the rest of the element, so padding
    // equal to a limit already goes past it.
    e["note"] = std::string(size_t(padding), 'x');
    return QByteArray::fromStdString(Json::array({e}).dump());
}

} // namespace

// A pull that could not do its work says so in French; nothing tells the
// shop it is in sync while the cursor stays where it was.
TEST_F(IncrementalSyncTest, aPullThatCouldNotDoItsWorkFailsAndLeavesTheCursor)
{
    LocalListener service2;
    LocalListener elsewhere;
    // The other host has a perfectly good element to offer. If the redirect were followed, a
    // product "ailleurs" would be applied and the cursor would move to 7.
    elsewhere.answer(200, QByteArray::fromStdString(
                              Json::array({element(7, change("product", "create", Json::array({{{"pid", "ailleurs"}}})))}).dump()));
    struct Case {
        const char *name;
        std::function<void()> prepare;
        QString error;
    } cases[] = {
        {"sent on to another host",
         [&] {
             // Status 307 asks the client to repeat the same request, body included, at the new
             // address, so following it would hand the session's fields to another host.
             service2.redirectTo(307, elsewhere.url());
             qputenv("TEVO_API_URL", service2.url().toString().toUtf8());
             Settings::instance().reload();
         },
         QStringLiteral("Exception: Le serveur a renvoyé la requête vers une autre adresse")},
        {"an answer past the size limit",
         [&] {
             // Just over the limit: the padding alone is as long as the limit, and the element's
             // other members come on top.
             service2.answer(200, paddedAnswer(8, "gros", SyncExchange::incrementalReplyLimit));
             qputenv("TEVO_API_URL", service2.url().toString().toUtf8());
             Settings::instance().reload();
         },
         QStringLiteral("Exception: Réponse du serveur trop volumineuse")},
        {"acknowledgements not written",
         [&] {
             ASSERT_TRUE(service->seed({{"syncElements",
                                         Json::array({element(9, change("product", "create", Json::array({{{"pid", "p9"}}})))})}}));
             // The product itself can be written but not its acknowledgement. Moving the cursor
             // then would leave an element applied with no record of it.
             TestStore::failWritesOf(QStringLiteral("indates"));
         },
         QStringLiteral("Exception: La synchronisation n'a pas pu être enregistrée")},
        {"cursor not written",
         [&] {
             ASSERT_TRUE(service->seed({{"syncElements",
                                         Json::array({element(10, change("product", "create", Json::array({{{"pid", "p10"}}})))})}}));
             // Here the records and acknowledgements can be written and only the cursor cannot, so
             // the pull must still be reported as failed.
             TestStore::failWritesOf(QStringLiteral("lasts"));
         },
         QStringLiteral("Exception: La synchronisation n'a pas pu être enregistrée")},
        {"set-aside copy not written",
         [&] {
             Json undecodable = element(11, Json::array());
             undecodable["data"] = "[[[";
             ASSERT_TRUE(service->seed({{"syncElements", Json::array({undecodable})}}));
             // Where the copy would go cannot be written.
             QFile blocker(SyncElementLoop::setAsideFolder());
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
         },
         QStringLiteral("Exception: La synchronisation n'a pas pu être enregistrée")},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new data folder for each case, cas-1 to cas-5, so that a cursor or a blocked folder
        // from one case cannot affect the next.
        openDevice(QDir(TestEnv::dataDir()).filePath(QStringLiteral("cas-%1").arg(++n)), QStringLiteral("dev-A"));
        ASSERT_TRUE(service->reset());
        c.prepare();
        const std::optional<QString> error = syncOnce();
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->startsWith(c.error)) << error->toStdString();
        EXPECT_EQ(cursor(), QStringLiteral("0"));
        // The success line must be missing as well: the error alone would not show that the log
        // avoids saying both.
        EXPECT_FALSE(logged(QStringLiteral("Synchronisation terminée avec succès")));
        // The log says it failed, never that the answer was passed over.
        for (const QString &line : logLines)
            EXPECT_FALSE(line.contains(QStringLiteral("ignorée"))) << line.toStdString();
        // Emptied so that the next case is judged on its own lines.
        logLines.clear();
    }
    // Checked after all the cases: the redirect target was not contacted once.
    EXPECT_TRUE(elsewhere.received().isEmpty());
}

// An answer larger than the old limit is applied, so the shop syncs again.
TEST_F(IncrementalSyncTest, aLargeAnswerIsAppliedAndTheCursorMoves)
{
    LocalListener big;
    // Thirty mebibytes, or 31,457,280 characters of padding, which must still fit under the limit
    // used by the size case above.
    big.answer(200, paddedAnswer(20, "lourd", 30LL * 1024 * 1024));
    qputenv("TEVO_API_URL", big.url().toString().toUtf8());
    Settings::instance().reload();
    EXPECT_EQ(syncOnce(), QString());
    ASSERT_EQ(Boxes::getProducts().value().length(), 1);
    EXPECT_EQ(Boxes::getProducts().value().values()[0]->pid, QStringLiteral("lourd"));
    EXPECT_EQ(cursor(), QStringLiteral("20"));
}

namespace {

// What a device holds after pulling: each product's name and price, and
// each acknowledged upid with how many times it is held.
struct Held {
    std::map<QString, QString> products;
    std::map<QString, int> acknowledged;
    // Compares both maps entry by entry, so two devices are equal only if names, prices and
    // acknowledgement counts all match.
    bool operator==(const Held &) const = default;
};

Held heldNow()
{
    Held held;
    for (const auto &p : Boxes::getProducts().value().values())
        held.products[p->pid.value_or(QString())] = p->nom.value_or(QString()) + u'/' + p->prix.value_or(QString());
    for (const auto &ack : Boxes::getIndates().value().values())
        ++held.acknowledged[ack->upid.value_or(QString())];
    return held;
}

} // namespace

// A pull whose store goes away midway keeps the cursor past what it had
// written: the next pull asks only for the rest and ends where a pull never
// stopped ends, with nothing applied or acknowledged twice.
TEST_F(IncrementalSyncTest, aPullStoppedHalfwayResumesFromItsCursor)
{
    constexpr int count = 3000;
    Json elements = Json::array();
    for (int i = 1; i <= count; ++i) {
        // Most create a product; some rename one made earlier.
        const bool rename = i > 500 && i % 3 == 0;
        const std::string pid = "p" + std::to_string(rename ? i - 500 : i);
        const Json row = rename ? Json{{"pid", pid}, {"nom", "renommé " + std::to_string(i)}}
                                : Json{{"pid", pid}, {"nom", "Produit " + std::to_string(i)}, {"prix", std::to_string(100 + i)}};
        elements.push_back(element(i, change("product", rename ? "update" : "create", Json::array({row}))));
    }
    ASSERT_TRUE(service->seed({{"syncElements", elements}}));

    // A first device pulls without interruption, to give the state that the interrupted one must
    // end with.
    openDevice(QDir(TestEnv::dataDir()).filePath(QStringLiteral("sans-arret")), QStringLiteral("dev-B"));
    EXPECT_EQ(syncOnce(), QString());
    const Held whole = heldNow();
    EXPECT_EQ(cursor(), QString::number(count));
    ASSERT_EQ(whole.acknowledged.size(), size_t(count));

    const QString stopped = QDir(TestEnv::dataDir()).filePath(QStringLiteral("arret"));
    openDevice(stopped, QStringLiteral("dev-A"));
    // The server starts afresh too, so the count of pulls further down covers the second device
    // only.
    ASSERT_TRUE(service->reset());
    ASSERT_TRUE(service->seed({{"syncElements", elements}}));
    // The store goes away as soon as the window gets its first turn.
    QObject guard;
    // The first acknowledgement written is the sign that the pull is applying. Closing the boxes
    // right there would happen inside a write, so it is left to a zero timer, which runs when the
    // loop gives up its turn.
    QObject::connect(Boxes::getIndates().value().box(), &Box::changed, &guard, [&] {
        QTimer::singleShot(0, [] { TestStore::closeEveryBox(); });
        // Disconnected at the first signal, so that the boxes are closed once and the resumed pull
        // is left alone.
        QObject::disconnect(Boxes::getIndates().value().box(), nullptr, &guard, nullptr);
    });
    const std::optional<QString> error = syncOnce();
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());

    // Opens the same folder again, as a restart of the program would, so what follows is read from
    // what reached the disk.
    ASSERT_TRUE(TestStore::openEveryBox(stopped));
    const qint64 kept = cursor().toLongLong();
    // Some elements were applied and some were not; at 0 or 3000 the test would not have caught
    // the pull midway.
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, count);
    // The ids run from 1 without gaps, so a cursor of n must go with exactly n acknowledged upids.
    // More would mean work beyond the cursor, fewer a gap behind it.
    EXPECT_EQ(heldNow().acknowledged.size(), size_t(kept));
    EXPECT_EQ(syncOnce(), QString());
    const Json pulls = requestsFor("indates");
    ASSERT_EQ(pulls.size(), 2u);
    // The second pull asks from the kept position and not from the start.
    EXPECT_EQ(pulls[1]["fields"]["lastid"], std::to_string(kept));
    EXPECT_EQ(cursor(), QString::number(count));
    // Compared as a whole, so a change applied out of order or acknowledged twice would show.
    EXPECT_TRUE(heldNow() == whole);
}

// A pull that changes the same products again and again leaves dead entries
// in their box: they are not compacted away in the middle of the pull (a
// whole-file copy in one turn freezes the window), but once it is over, and
// what the box holds is the same before and after.
TEST_F(IncrementalSyncTest, aPullsDeadEntriesAreCompactedOnceItIsOver)
{
    constexpr int products = 20;
    constexpr int count = 6000;
    Json elements = Json::array();
    for (int i = 1; i <= count; ++i) {
        // The remainder gives p1 to p19 and then p0, so the first 20 elements create all the
        // products and the other 5980 rewrite them. Each rewrite makes the entry before it dead.
        const std::string pid = "p" + std::to_string(i % products);
        const Json row = {{"pid", pid}, {"nom", "Produit " + std::to_string(i)}, {"prix", std::to_string(100 + i)}};
        elements.push_back(element(i, change("product", i <= products ? "create" : "update", Json::array({row}))));
    }
    ASSERT_TRUE(service->seed({{"syncElements", elements}}));

    Box *box = Boxes::getProducts().value().box();
    // The highest count seen after any change to the box. A compaction in the middle of the pull
    // would bring the count down before it could climb this far.
    int mostDead = 0;
    QObject watch;
    QObject::connect(box, &Box::changed, &watch, [&] { mostDead = std::max(mostDead, box->deadEntryCount()); });
    EXPECT_EQ(syncOnce(), QString());
    // Each turn writes each product once; a box of 20 records is due for a
    // compaction past 60 dead entries, and the pull has at least six turns.
    EXPECT_GT(mostDead, 100);
    // Waits instead of comparing at once, as the compaction may come after the sync has called
    // back.
    QTRY_COMPARE(box->deadEntryCount(), 0);

    std::map<QString, QString> held;
    for (const auto &p : Boxes::getProducts().value().values())
        held[p->pid.value_or(QString())] = p->nom.value_or(QString());
    ASSERT_EQ(held.size(), size_t(products));
    // 6000 is a multiple of 20, so the very last element belongs to p0 and its name must have won.
    EXPECT_EQ(held[QStringLiteral("p0")], QStringLiteral("Produit 6000"));
    // The boxes are opened again from disk, to show that the compacted file holds what memory held
    // before.
    ASSERT_TRUE(TestStore::openEveryBox(TestEnv::dataDir()));
    std::map<QString, QString> reread;
    for (const auto &p : Boxes::getProducts().value().values())
        reread[p->pid.value_or(QString())] = p->nom.value_or(QString());
    EXPECT_EQ(reread, held);
}

// A pull of 100,000 elements, and changes from another device arriving by
// the socket all along it: each is applied within a second of its arrival,
// whatever the pull is doing (fetching, decoding, applying, acknowledging).
TEST_F(IncrementalSyncTest, liveChangesAreAppliedWithinASecondWhileAPullRuns)
{
    constexpr int count = 100000;
    Json elements = Json::array();
    for (int i = 1; i <= count; ++i) {
        const Json row = {{"pid", "p" + std::to_string(i)},
                          {"nom", "Produit " + std::to_string(i)},
                          {"prix", std::to_string(100 + i % 900)}};
        elements.push_back(element(i, change("product", "create", Json::array({row}))));
    }
    // Sent with a timeout of 60 seconds instead of through seed, because the body holds 100,000
    // elements.
    ASSERT_EQ(service->postJson(QStringLiteral("/__test/seed"), {{"syncElements", elements}}, 60000).status, 200);
    // The product that the live changes rename. It exists locally from the start and is not among
    // the pulled ones, so only the socket changes it.
    auto live = std::make_shared<AllProduct>();
    live->pid = QStringLiteral("vivant");
    live->nom = QStringLiteral("0");
    live->prix = QStringLiteral("1000");
    live->quant = QStringLiteral("1");
    live->upcean = live->image = live->typec = live->auteur = QString();
    live->shopid = QStringLiteral("12");
    live->tpd = QStringLiteral("Produit");
    ASSERT_TRUE(Boxes::getProducts().value().add(live).ok());

    qputenv("TEVO_SOCKET_URL", service->baseUrl().toString().toUtf8());
    Settings::instance().reload();
    SocketService socket;
    // Registered before it connects, and withdrawn at the end of the test, because the object
    // lives on this function's stack.
    SocketService::setInstance(&socket);
    socket.initialize();
    QTRY_VERIFY_WITH_TIMEOUT(socket.isConnected(), 10000);
    // The stand-in put the link in its shop's room as it took it, before it
    // told the client it is connected.
    ASSERT_FALSE(JsonText::parse(service->get(QStringLiteral("/__test/socket")).body)
                     .value_or(Json::object())["connections"]
                     .empty());

    // Every 300 ms a new name for "vivant", sent from the stand-in; how long
    // each took to reach the box.
    int sent = 0;
    // Doubles as a flag: it is valid while a change is on its way and is invalidated once that
    // change has reached the box.
    QElapsedTimer sentAt;
    qint64 worst = 0;
    QList<qint64> waits;
    QObject watch;
    QObject::connect(Boxes::getProducts().value().box(), &Box::changed, &watch,
                     [&](const StoreKey &, const StoreValue &value, bool) {
        // The cast gives null for a value that is not a product, and such a signal is passed over.
        const auto *p = dynamic_cast<const AllProduct *>(value.toRecord().get());
        // The pull changes this box thousands of times, so a signal counts only for "vivant" and
        // only with the name sent last.
        if (p && p->pid == QStringLiteral("vivant") && p->nom == QString::number(sent) && sentAt.isValid()) {
            waits << sentAt.elapsed();
            worst = std::max(worst, sentAt.elapsed());
            sentAt.invalidate();
        }
    });
    auto sendNext = [&] {
        ++sent;
        Json body = Json::object();
        body["event"] = "database_update";
        body["data"] = Json::parse(R"({"table":"product","action":"update","data":[{"pid":"vivant"}]})");
        body["data"]["data"][0]["nom"] = std::to_string(sent);
        // Started before the request goes out, so the time measured includes the server's part and
        // the way back through the socket.
        sentAt.start();
        ASSERT_EQ(service->postJson(QStringLiteral("/__test/socket/emit"), body).status, 200);
    };
    QTimer every;
    every.setInterval(300);
    QObject::connect(&every, &QTimer::timeout, [&] {
        // A tick is passed over while a change is still on its way, so there is at most one at a
        // time and a slow one is timed in full instead of being replaced by the next name.
        if (!sentAt.isValid())
            sendNext();
    });
    std::optional<QString> result;
    IncrementalSync::instance().performSync(99, nullptr, [&](const QString &error) { result = error; });
    // The ticks begin right after the pull is started, so they fall in its fetching and decoding
    // as well as in its applying.
    every.start();
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 240000);
    every.stop();
    // The last change may still be on its way when the pull ends. It is given time to land, so
    // that its wait is counted too.
    QTRY_VERIFY_WITH_TIMEOUT(!sentAt.isValid(), 5000);
    // Withdrawn while the socket still exists, and the address is removed so that later tests do
    // not connect.
    SocketService::setInstance(nullptr);
    qunsetenv("TEVO_SOCKET_URL");
    Settings::instance().reload();
    EXPECT_EQ(*result, QString());
    EXPECT_EQ(cursor(), QString::number(count));
    // Without a few measured changes the worst wait would stay at 0 and the next check would pass
    // having shown nothing.
    EXPECT_GE(waits.size(), 3);
    // Each wait is listed when the check fails, to tell a single long stall from a pull that was
    // slow throughout.
    EXPECT_LT(worst, 1000) << "waits (ms): " << [&] {
        QStringList texts;
        for (qint64 w : waits)
            texts << QString::number(w);
        return texts.join(u' ').toStdString();
    }();
}
