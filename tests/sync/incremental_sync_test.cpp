#include "services/sync/incremental_sync.h"
#include "services/sync/sync_gate.h"
#include "services/updates_sync_service.h"
#include "sync_fixture.h"

namespace {

class IncrementalSyncTest : public SyncFixture
{
protected:
    void TearDown() override
    {
        QTRY_VERIFY_WITH_TIMEOUT(!IncrementalSync::instance().isRunning(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!UpdatesSyncService::instance().isRunning(), 10000);
        IncrementalSync::instance().setPullLimitMsForTesting(IncrementalSync::pullLimitMs);
        SyncFixture::TearDown();
    }

    std::optional<QString> syncOnce()
    {
        std::optional<QString> result;
        IncrementalSync::instance().performSync(99, nullptr, [&](const QString &error) { result = error; });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 15000); }();
        return result;
    }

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

    static QString cursor() { return AllLast::currentCursor(Boxes::getLasts().value()); }
};

} // namespace

TEST_F(IncrementalSyncTest, appliesWhatCameAfterTheCursorAndMovesIt)
{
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
    EXPECT_TRUE(Boxes::getAbimes().value().isEmpty());
    EXPECT_EQ(cursor(), QStringLiteral("12"));
    EXPECT_EQ(prefs().getString(QStringLiteral("lastID")), QStringLiteral("12"));
    EXPECT_EQ(Boxes::getIndates().value().length(), 2); // the "abime" element too

    // Pulled again with the same upids: applied, acknowledged once.
    EXPECT_EQ(syncOnce(), QString());
    EXPECT_EQ(Boxes::getIndates().value().length(), 2);
}

TEST_F(IncrementalSyncTest, badAnswersNeverMoveTheCursor)
{
    QString deep;
    for (int i = 0; i < 80; ++i)
        deep += u'{';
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
        {"elements of wrong kinds", {{"body", Json::array({"texte", 3, element(71, Json{{"table", 5}})})}}, QString()},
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
        EXPECT_EQ(cursor(), QStringLiteral("0"));
        EXPECT_TRUE(Boxes::getProducts().value().isEmpty());
    }
}

TEST_F(IncrementalSyncTest, aBadElementOrTableChangeIsSkippedAndTheRestApplied)
{
    Json undecodable = element(31, Json::array());
    undecodable["data"] = "[[[";
    const Json notAList = Json::array({Json{{"table", "product"}, {"action", "create"}, {"data", {{"pid", "x"}}}},
                                       Json{{"table", "product"}, {"action", "create"}, {"data", Json::array({{{"pid", "p2"}}})}}});
    ASSERT_TRUE(service->seed({{"syncElements",
                                Json::array({element(30, change("product", "create", Json::array({{{"pid", "p1"}}}))),
                                             undecodable, element(32, notAList)})}}));
    EXPECT_EQ(syncOnce(), QString());
    QStringList pids;
    for (const auto &p : Boxes::getProducts().value().values())
        pids << *p->pid;
    EXPECT_EQ(pids, (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));
    // Not past the element that could not be read: a later pull offers it again.
    EXPECT_EQ(cursor(), QStringLiteral("30"));
    EXPECT_TRUE(logged(QStringLiteral("Erreur lors du traitement de la table 'product'")));
}

TEST_F(IncrementalSyncTest, onlySentChangesLeaveTheQueueAndOneRunAtATime)
{
    ASSERT_TRUE(service->seed({{"updates", {{"delayMs", 600}}}}));
    queue(QStringLiteral("501"));
    std::optional<QString> first;
    std::optional<QString> second;
    IncrementalSync::instance().performSync(99, nullptr, [&](const QString &e) { first = e; });
    QTRY_COMPARE_WITH_TIMEOUT(requestsFor("updates").size(), 1u, 5000);
    queue(QStringLiteral("502")); // while the push is out
    IncrementalSync::instance().performSync(99, nullptr, [&](const QString &e) { second = e; });
    QTRY_VERIFY_WITH_TIMEOUT(first.has_value() && second.has_value(), 15000);
    EXPECT_EQ(*first, QString());
    EXPECT_EQ(requestsFor("updates").size(), 1u);
    EXPECT_EQ(requestsFor("indates").size(), 1u);
    const Json push = requestsFor("updates")[0];
    EXPECT_EQ(push["fields"]["upid"], "99");
    EXPECT_TRUE(push["fields"]["device"].is_object());
    ASSERT_EQ(Boxes::getUpdates().value().length(), 1);
    EXPECT_EQ(Boxes::getUpdates().value().values()[0]->upid, QStringLiteral("502"));
}

TEST_F(IncrementalSyncTest, missingSessionFailsBeforeAnyRequest)
{
    prefs().remove(QStringLiteral("token"));
    queue(QStringLiteral("1"));
    EXPECT_EQ(syncOnce(), QStringLiteral("Exception: Missing required data: token or shopid"));
    EXPECT_TRUE(service->requests().empty());
    EXPECT_EQ(Boxes::getUpdates().value().length(), 1);
}

TEST_F(IncrementalSyncTest, isSkippedWhileAFullResynchronisationRuns)
{
    ASSERT_TRUE(SyncGate::instance().tryEnter(SyncGate::Holder::Full));
    const std::optional<QString> error = syncOnce();
    SyncGate::instance().leave(SyncGate::Holder::Full);
    EXPECT_EQ(error, QString());
    EXPECT_TRUE(requestsFor("indates").empty());
    EXPECT_TRUE(requestsFor("updates").empty());
}
