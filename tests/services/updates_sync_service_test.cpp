#include "models/business_id.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/queued_uploads.h"
#include "services/refusal_counts.h"
#include "services/set_aside_changes.h"
#include "services/shop_change_cleanup.h"
#include "services/updates_sync_service.h"
#include "services_fixture.h"
#include "settings/set_aside_changes_page.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <optional>

namespace {

using SyncOutcome = UpdatesSyncService::Outcome;

class UpdatesSyncServiceTest : public ServicesFixture
{
protected:
    void TearDown() override
    {
        // Never leave a flush running into the next test.
        QTRY_VERIFY_WITH_TIMEOUT(!UpdatesSyncService::instance().isRunning(), 5000);
        UpdatesSyncService::instance().setTimeoutMsForTesting(UpdatesSyncService::timeoutMs);
        ServicesFixture::TearDown();
    }

    static std::optional<SyncOutcome> flushAndWait()
    {
        std::optional<SyncOutcome> outcome;
        UpdatesSyncService::instance().flush(nullptr, [&](SyncOutcome o) { outcome = o; });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 5000); }();
        return outcome;
    }

    static QStringList sentUpids(const Json &request)
    {
        QStringList out;
        for (const Json &change : request["fields"]["data"])
            out << JsonText::toQString(change.value("upid", std::string()));
        return out;
    }
};

} // namespace

TEST_F(UpdatesSyncServiceTest, sendsTheQueueInOneRequestAndDeletesWhatWasSent)
{
    queueChange(QStringLiteral("101"));
    queueChange(QStringLiteral("102"), QStringLiteral("vente"));
    const QList<StoreKey> keys = Boxes::getUpdates().value().keys();

    EXPECT_EQ(flushAndWait(), SyncOutcome::Sent);

    const Json requests = requestsFor("updates");
    ASSERT_EQ(requests.size(), 1u);
    const Json &fields = requests[0]["fields"];
    EXPECT_EQ(requests[0]["method"], "POST");
    EXPECT_EQ(requests[0]["version"], "v1");
    EXPECT_EQ(fields["token"], "tok-secret");
    EXPECT_EQ(fields["shopid"], "12");
    EXPECT_FALSE(fields.contains("device"));
    EXPECT_GT(QString::fromStdString(fields["upid"].get<std::string>()).toLongLong(), 1'600'000'000'000LL);
    ASSERT_EQ(fields["data"].size(), 2u);
    const Json &first = fields["data"][0];
    std::vector<std::string> order;
    for (auto it = first.begin(); it != first.end(); ++it)
        order.push_back(it.key());
    EXPECT_EQ(order, (std::vector<std::string>{"upid", "auteur", "table", "action", "data", "key", "keyp"}));
    EXPECT_EQ(first["upid"], "101");
    EXPECT_EQ(first["auteur"], "tok-secret");
    EXPECT_EQ(first["data"][0]["nom"], "Café");
    EXPECT_EQ(first["key"], static_cast<qint64>(keys[0].integer()));
    EXPECT_EQ(fields["data"][1]["key"], static_cast<qint64>(keys[1].integer()));
    EXPECT_EQ(fields["data"][1]["table"], "vente");
    EXPECT_EQ(first["keyp"], "pid");

    EXPECT_TRUE(Boxes::getUpdates().value().isEmpty());
}

TEST_F(UpdatesSyncServiceTest, aChangeQueuedWhileTheRequestIsOutStaysQueued)
{
    ASSERT_TRUE(service->seed({{"updates", {{"delayMs", 500}}}}));
    queueChange(QStringLiteral("201"));
    std::optional<SyncOutcome> outcome;
    UpdatesSyncService::instance().flush(nullptr, [&](SyncOutcome o) { outcome = o; });
    QTRY_COMPARE_WITH_TIMEOUT(requestsFor("updates").size(), 1u, 5000);
    ASSERT_FALSE(outcome.has_value());
    queueChange(QStringLiteral("202"));

    QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 5000);
    EXPECT_EQ(*outcome, SyncOutcome::Sent);
    EXPECT_EQ(queuedUpids(), QStringList{QStringLiteral("202")});
    EXPECT_EQ(requestsFor("updates").size(), 1u);
}

TEST_F(UpdatesSyncServiceTest, aSecondStartDuringAFlushNeverSendsTheSameChangesTwice)
{
    struct Case {
        const char *name;
        bool queueDuringFlight;
        std::vector<QStringList> expectedRequests;
    };
    const Case cases[] = {
        {"nothing new", false, {{"301"}}},
        {"one change queued meanwhile", true, {{"301"}, {"302"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(service->seed({{"updates", {{"delayMs", 400}}}}));
        queueChange(QStringLiteral("301"));
        std::optional<SyncOutcome> first, second;
        UpdatesSyncService::instance().flush(nullptr, [&](SyncOutcome o) { first = o; });
        QTRY_COMPARE_WITH_TIMEOUT(requestsFor("updates").size(), 1u, 5000);
        if (c.queueDuringFlight)
            queueChange(QStringLiteral("302"));
        UpdatesSyncService::instance().flush(nullptr, [&](SyncOutcome o) { second = o; });
        EXPECT_TRUE(UpdatesSyncService::instance().isRunning());

        QTRY_VERIFY_WITH_TIMEOUT(first && second, 5000);
        EXPECT_EQ(*first, SyncOutcome::Sent);
        EXPECT_EQ(*second, c.queueDuringFlight ? SyncOutcome::Sent : SyncOutcome::NothingToSend);
        const Json requests = requestsFor("updates");
        ASSERT_EQ(requests.size(), c.expectedRequests.size());
        for (size_t i = 0; i < requests.size(); ++i)
            EXPECT_EQ(sentUpids(requests[i]), c.expectedRequests[i]);
        EXPECT_TRUE(Boxes::getUpdates().value().isEmpty());
    }
}

TEST_F(UpdatesSyncServiceTest, nothingIsSentWithoutSessionConnectionOrChanges)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        SyncOutcome expected;
        bool queue;
    };
    const Case cases[] = {
        {"empty queue", [] {}, SyncOutcome::NothingToSend, false},
        {"no token", [] { prefs().remove(QStringLiteral("token")); }, SyncOutcome::NoSession, true},
        {"empty shop id", [] { prefs().setString(QStringLiteral("shopid"), QString()); }, SyncOutcome::NoSession, true},
        {"no shop id", [] { prefs().remove(QStringLiteral("shopid")); }, SyncOutcome::NoSession, true},
        {"no service configured", [] { offline(); }, SyncOutcome::Offline, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        online();
        prefs().setString(QStringLiteral("token"), QStringLiteral("tok-secret"));
        prefs().setString(QStringLiteral("shopid"), QStringLiteral("12"));
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        if (c.queue)
            queueChange(QStringLiteral("401"));
        c.arrange();
        EXPECT_EQ(flushAndWait(), c.expected);
        EXPECT_EQ(queuedUpids(), c.queue ? QStringList{QStringLiteral("401")} : QStringList());
    }
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(UpdatesSyncServiceTest, aRefusalOrATimeOutLeavesTheQueueForNextTime)
{
    struct Case {
        const char *name;
        Json seed;
        SyncOutcome expected;
    };
    const Case cases[] = {
        {"status 500", {{"status", 500}}, SyncOutcome::Refused},
        {"no answer", {{"hang", true}}, SyncOutcome::Failed},
    };
    UpdatesSyncService::instance().setTimeoutMsForTesting(300);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(service->seed({{"updates", c.seed}}));
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        queueChange(QStringLiteral("501"));
        queueChange(QStringLiteral("502"));
        std::optional<SyncOutcome> first, joined;
        UpdatesSyncService::instance().flush(nullptr, [&](SyncOutcome o) { first = o; });
        UpdatesSyncService::instance().flush(nullptr, [&](SyncOutcome o) { joined = o; });
        QTRY_VERIFY_WITH_TIMEOUT(first && joined, 5000);
        EXPECT_EQ(*first, c.expected);
        EXPECT_EQ(*joined, c.expected); // shares the failed flush, no second request
        EXPECT_EQ(requestsFor("updates").size(), 1u);
        EXPECT_EQ(queuedUpids(), (QStringList{QStringLiteral("501"), QStringLiteral("502")}));
    }
}

// A status 200 takes the queue away only when its answer reads and does not
// say it failed: one error page must not empty the queue.
TEST_F(UpdatesSyncServiceTest, aFailureAnswerWithStatus200LeavesTheQueue)
{
    struct Case {
        const char *name;
        Json seed;
    };
    const Case cases[] = {
        {"success false", {{"body", {{"success", false}, {"message", "Session expirée"}}}}},
        {"status error", {{"body", {{"status", "error"}}}}},
        {"html page", {{"raw", "<html><body>Erreur interne</body></html>"}}},
        {"empty body", {{"raw", ""}}},
        {"not json", {{"raw", "Fatal error"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(service->seed({{"updates", c.seed}}));
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        queueChange(QStringLiteral("601"));
        queueChange(QStringLiteral("602"));
        EXPECT_EQ(flushAndWait(), SyncOutcome::Refused);
        EXPECT_EQ(queuedUpids(), (QStringList{QStringLiteral("601"), QStringLiteral("602")}));
    }
}

namespace {

// A change written offline from a request that carried a file (an expense
// with its receipt photo).
RecordChange queueWithPhoto(const QString &upid)
{
    RecordChange change;
    change.upid = upid;
    change.table = QStringLiteral("depense");
    change.action = QStringLiteral("create");
    change.keyp = upid;
    change.data = Json::array({{{"did", JsonText::toStd(upid)}, {"montant", "2500"}}});
    const ApiRequest request = ApiRequest::multipart(QStringLiteral("offlineProbe"))
                                   .field(QStringLiteral("token"), QStringLiteral("tok-secret"))
                                   .field(QStringLiteral("shopid"), QStringLiteral("12"))
                                   .field(QStringLiteral("data"), JsonText::dumpText(change.envelope()))
                                   .file(QStringLiteral("justificatif"), QStringLiteral("recu.jpg"), QByteArray(700, 'j'),
                                         QStringLiteral("image/jpeg"));
    bool done = false;
    OfflineWrite::submit(change, request, nullptr, [&](const OfflineWrite::Result &) { done = true; },
                         OfflineWriteOptions::withOnline(false));
    [&] { QTRY_VERIFY_WITH_TIMEOUT(done, 3000); }();
    return change;
}

} // namespace

// The push carries rows only: a change that came with a file goes through
// its own request again, file and token included, in its place in the queue.
TEST_F(UpdatesSyncServiceTest, aQueuedChangeSendsItsFileWhenTheQueueIsPushed)
{
    ASSERT_TRUE(QueuedUploads::clear());
    queueChange(QStringLiteral("701"));
    queueWithPhoto(QStringLiteral("702"));
    queueChange(QStringLiteral("703"));
    EXPECT_EQ(QueuedUploads::count(), 1);
    // The token is not kept on disk beside the photo.
    for (const QFileInfo &info : QDir(QueuedUploads::folder()).entryInfoList(QDir::Files)) {
        QFile file(info.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("tok-secret")) << info.fileName().toStdString();
    }

    EXPECT_EQ(flushAndWait(), SyncOutcome::Sent);

    QStringList order;
    for (const Json &request : service->requests())
        order << JsonText::toQString(request["endpoint"].get<std::string>());
    EXPECT_EQ(order, (QStringList{QStringLiteral("updates"), QStringLiteral("offlineProbe"), QStringLiteral("updates")}));
    const Json kept = requestsFor("offlineProbe");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]["fields"]["token"], "tok-secret");
    ASSERT_EQ(kept[0]["files"].size(), 1u);
    EXPECT_EQ(kept[0]["files"][0]["field"], "justificatif");
    EXPECT_EQ(kept[0]["files"][0]["size"], 700);
    EXPECT_EQ(sentUpids(requestsFor("updates")[0]), QStringList{QStringLiteral("701")});
    EXPECT_EQ(sentUpids(requestsFor("updates")[1]), QStringList{QStringLiteral("703")});
    EXPECT_TRUE(queuedUpids().isEmpty());
    EXPECT_EQ(QueuedUploads::count(), 0);
}

TEST_F(UpdatesSyncServiceTest, aRefusedFileSendKeepsItAndWhatFollowsQueued)
{
    ASSERT_TRUE(QueuedUploads::clear());
    ASSERT_TRUE(service->seed({{"offlineProbe", {{"body", {{"success", false}}}}}}));
    queueChange(QStringLiteral("801"));
    queueWithPhoto(QStringLiteral("802"));
    queueChange(QStringLiteral("803"));

    EXPECT_EQ(flushAndWait(), SyncOutcome::Refused);

    EXPECT_EQ(queuedUpids(), (QStringList{QStringLiteral("802"), QStringLiteral("803")}));
    EXPECT_EQ(QueuedUploads::count(), 1);
    EXPECT_EQ(requestsFor("updates").size(), 1u);
}

// A change the service refuses every time (answered 200 {"success": false})
// holds the others back only for a while: the push learns that the service
// takes the next change while it refuses this one again; after enough such
// refusals, counted on disk, it is set aside in "modifications_non_envoyees/"
// with what the service said, the user is told, and the others go. From the
// screen of what is set aside, "Renvoyer" sends it once the service takes it.
TEST_F(UpdatesSyncServiceTest, aChangeTheServiceKeepsRefusingIsSetAsideAndTheOthersGo)
{
    ASSERT_TRUE(service->seed({{"updates", {{"refuseUpids", Json::array({"301"})}}}}));
    queueChange(QStringLiteral("301"));
    queueChange(QStringLiteral("302"), QStringLiteral("vente"));
    queueChange(QStringLiteral("303"), QStringLiteral("caisse"));
    QSignalSpy setAside(&UpdatesSyncService::instance(), &UpdatesSyncService::changesSetAside);

    EXPECT_EQ(flushAndWait(), SyncOutcome::Sent);
    EXPECT_TRUE(queuedUpids().isEmpty());
    ASSERT_EQ(setAside.count(), 1);
    const QString path = setAside.first().at(1).toString();
    EXPECT_TRUE(path.startsWith(ShopChangeCleanup::setAsideDir())) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray kept = file.readAll();
    EXPECT_TRUE(kept.contains("301"));
    EXPECT_FALSE(kept.contains("302"));
    // Refused alone once more each time, after the service took 302.
    int aloneRequests = 0;
    for (const Json &request : requestsFor("updates"))
        aloneRequests += sentUpids(request) == QStringList{QStringLiteral("301")} ? 1 : 0;
    EXPECT_EQ(aloneRequests, 1 + UpdatesSyncService::refusalsBeforeSetAside);
    EXPECT_FALSE(Preferences::instance().contains(RefusalCounts::preferenceKey()));
    EXPECT_TRUE(UpdatesSyncService::setAsideMessage(1).contains(QStringLiteral("mise de côté")));

    // The two others reached the service, in their order.
    QStringList taken;
    for (const Json &request : requestsFor("updates")) {
        const QStringList upids = sentUpids(request);
        if (!upids.contains(QStringLiteral("301")))
            taken << upids;
    }
    EXPECT_EQ(taken, (QStringList{QStringLiteral("302"), QStringLiteral("303")}));

    // The screen of what is set aside lists it with what the service said.
    SetAsideChangesPage page;
    page.show();
    auto *said = page.findChild<QLabel *>(QStringLiteral("setAsideSaid_0"));
    ASSERT_NE(said, nullptr);
    EXPECT_TRUE(said->text().contains(QStringLiteral("Modification refusée"))) << said->text().toStdString();
    EXPECT_EQ(page.findChild<QWidget *>(QStringLiteral("setAsideChange_1")), nullptr);
    EXPECT_FALSE(SetAsideChanges::reminder(SetAsideChanges::list().size()).isEmpty());

    // The service takes it now: "Renvoyer" sends it.
    ASSERT_TRUE(service->seed({{"updates", Json::object()}}));
    auto *resend = page.findChild<QPushButton *>(QStringLiteral("setAsideResend_0"));
    ASSERT_NE(resend, nullptr);
    EXPECT_EQ(resend->text(), QStringLiteral("Renvoyer"));
    QTest::mouseClick(resend, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(page.findChild<QWidget *>(QStringLiteral("setAsideEmpty")) != nullptr, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(queuedUpids().isEmpty() && !UpdatesSyncService::instance().isRunning(), 5000);
    EXPECT_TRUE(sentUpids(requestsFor("updates").back()).contains(QStringLiteral("301")));
    EXPECT_TRUE(SetAsideChanges::list().isEmpty());
    EXPECT_FALSE(QFile::exists(path));
}

// A service that refuses whole pushes for a while (down behind its front,
// say) and then takes everything: every change arrives, none is set aside,
// and no refusal is left counted against any of them.
TEST_F(UpdatesSyncServiceTest, wholePushesRefusedForAWhileThenTakenLoseNothing)
{
    ASSERT_TRUE(service->seed({{"updates", {{"refuseNext", 6}}}}));
    queueChange(QStringLiteral("501"), QStringLiteral("product"));
    queueChange(QStringLiteral("502"), QStringLiteral("vente"));
    queueChange(QStringLiteral("503"), QStringLiteral("caisse"));
    QSignalSpy setAside(&UpdatesSyncService::instance(), &UpdatesSyncService::changesSetAside);
    std::optional<SyncOutcome> outcome;
    for (int i = 0; i < 10 && outcome != SyncOutcome::Sent; ++i)
        outcome = flushAndWait();
    EXPECT_EQ(outcome, SyncOutcome::Sent);
    EXPECT_TRUE(queuedUpids().isEmpty());
    EXPECT_EQ(setAside.count(), 0);
    // The first six requests were refused; what came after was taken.
    const Json requests = requestsFor("updates");
    QStringList taken;
    for (size_t i = 6; i < requests.size(); ++i)
        taken << sentUpids(requests[i]);
    for (const char *upid : {"501", "502", "503"})
        EXPECT_TRUE(taken.contains(QString::fromLatin1(upid))) << upid;
    EXPECT_FALSE(Preferences::instance().contains(RefusalCounts::preferenceKey()));
    EXPECT_TRUE(SetAsideChanges::list().isEmpty());
}

// A service that refuses every change (a bad session, say) gets nothing set
// aside: the queue waits whole.
TEST_F(UpdatesSyncServiceTest, aServiceThatRefusesEverythingSetsNothingAside)
{
    ASSERT_TRUE(service->seed({{"updates", {{"refuseUpids", Json::array({"401", "402"})}}}}));
    queueChange(QStringLiteral("401"));
    queueChange(QStringLiteral("402"), QStringLiteral("vente"));
    QSignalSpy setAside(&UpdatesSyncService::instance(), &UpdatesSyncService::changesSetAside);
    for (int i = 0; i < UpdatesSyncService::refusalsBeforeSetAside + 2; ++i)
        EXPECT_EQ(flushAndWait(), SyncOutcome::Refused);
    EXPECT_EQ(queuedUpids(), (QStringList{QStringLiteral("401"), QStringLiteral("402")}));
    EXPECT_EQ(setAside.count(), 0);
    EXPECT_FALSE(QDir(ShopChangeCleanup::setAsideDir()).exists()
                 && !QDir(ShopChangeCleanup::setAsideDir()).entryList(QDir::Files).isEmpty());
}

// A session the service no longer takes keeps the queue, and says so: the
// user has to sign in again for it to go.
TEST_F(UpdatesSyncServiceTest, aRefusedSessionKeepsTheQueueAndAsksToSignInAgain)
{
    const struct {
        const char *name;
        Json seed;
        int told;
    } cases[] = {
        {"401 Token invalide", {{"status", 401}, {"body", {{"status", 0}, {"message", "Token invalide"}}}}, 1},
        {"500", {{"status", 500}}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(service->seed({{"updates", c.seed}}));
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        queueChange(QStringLiteral("601"));
        QSignalSpy refused(&UpdatesSyncService::instance(), &UpdatesSyncService::sessionRefused);
        EXPECT_EQ(flushAndWait(), SyncOutcome::Refused);
        EXPECT_EQ(queuedUpids(), QStringList{QStringLiteral("601")});
        EXPECT_EQ(refused.count(), c.told);
    }
    EXPECT_TRUE(UpdatesSyncService::sessionRefusedMessage().contains(QStringLiteral("reconnectez-vous")));
}

namespace {

// A queued change of one sale, under its own change id.
std::shared_ptr<AllUpdate> saleChange(const QString &upid, const char *action, const QString &keyp, const Json &row)
{
    auto update = std::make_shared<AllUpdate>();
    update->upid = upid;
    update->table = QStringLiteral("vente");
    update->keyp = keyp;
    update->setDataJson(Json::array({row}));
    update->auteur = QStringLiteral("tok-secret");
    update->action = QString::fromLatin1(action);
    return update;
}

} // namespace

// A change offered again from the screen of what is set aside takes its
// turn among the queued changes of its record by when it was made: ahead of
// a later change of the sale (else it would overwrite it at the service),
// behind its creation, whatever record key each of them names.
TEST_F(UpdatesSyncServiceTest, aResentChangeReachesTheServiceInItsTurnAmongTheChangesOfItsRecord)
{
    struct Case {
        const char *name;
        bool creationQueued; // made before the set-aside change
        bool laterQueued;    // made after it
    };
    const std::vector<Case> cases = {
        {"a later change of the sale waits", false, true},
        {"its creation waits", true, false},
        {"both wait", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        for (const SetAsideChanges::Entry &entry : SetAsideChanges::list())
            ShopChangeCleanup::discardSetAside(entry.path);
        const QString creation = BusinessId::nextText();
        const QString resent = BusinessId::nextText();
        const QString later = BusinessId::nextText();
        const Json sale = {{"vid", "V1"}, {"montant", "1000"}};
        if (c.creationQueued) {
            ASSERT_TRUE(Boxes::getUpdates().value().add(saleChange(creation, "create", QStringLiteral("7"), sale)).ok());
        }
        queueChange(QStringLiteral("901"), QStringLiteral("caisse"));
        if (c.laterQueued) {
            ASSERT_TRUE(Boxes::getUpdates()
                            .value()
                            .add(saleChange(later, "update", QStringLiteral("7"), {{"vid", "V1"}, {"montant", "2000"}}))
                            .ok());
        }
        queueChange(QStringLiteral("902"), QStringLiteral("produit"));
        ASSERT_TRUE(ShopChangeCleanup::setAside({saleChange(resent, "update", QStringLiteral("V1"),
                                                            {{"vid", "V1"}, {"montant", "1500"}})},
                                                QStringLiteral("12")));

        SetAsideChangesPage page;
        page.show();
        auto *resend = page.findChild<QPushButton *>(QStringLiteral("setAsideResend_0"));
        ASSERT_NE(resend, nullptr);
        QTest::mouseClick(resend, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(queuedUpids().isEmpty() && !UpdatesSyncService::instance().isRunning(), 5000);

        QStringList received;
        for (const Json &request : requestsFor("updates"))
            received << sentUpids(request);
        QStringList expected;
        if (c.creationQueued)
            expected << creation;
        expected << resent;
        if (c.laterQueued)
            expected << later;
        QStringList ofTheSale;
        for (const QString &upid : received)
            if (expected.contains(upid))
                ofTheSale << upid;
        EXPECT_EQ(ofTheSale, expected);
        // The others all went, once each.
        EXPECT_EQ(received.count(QStringLiteral("901")), 1);
        EXPECT_EQ(received.count(QStringLiteral("902")), 1);
        EXPECT_TRUE(SetAsideChanges::list().isEmpty());
    }
}

// The count of a change's own refusals is kept on disk: after a restart the
// push goes on from it, neither from nothing nor from twice as many. The
// service refuses 301 on its own every time while it takes the others.
TEST_F(UpdatesSyncServiceTest, theRefusalsOfAChangeCountedBeforeARestartStillCount)
{
    for (int before = 0; before < UpdatesSyncService::refusalsBeforeSetAside; ++before) {
        SCOPED_TRACE(before);
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(service->seed({{"updates", {{"refuseUpids", Json::array({"301"})}}}}));
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        for (const SetAsideChanges::Entry &entry : SetAsideChanges::list())
            ShopChangeCleanup::discardSetAside(entry.path);
        const std::shared_ptr<AllUpdate> refused = queueChange(QStringLiteral("301"), QStringLiteral("vente"));
        queueChange(QStringLiteral("302"), QStringLiteral("produit"));
        queueChange(QStringLiteral("303"), QStringLiteral("caisse"));
        for (int i = 0; i < before; ++i)
            RefusalCounts::add(updates_sync_service::identity(*refused));
        // A new process reads the preferences from the data directory.
        Preferences::resetInstance();
        ASSERT_EQ(RefusalCounts::count(updates_sync_service::identity(*refused)), before);

        QSignalSpy setAside(&UpdatesSyncService::instance(), &UpdatesSyncService::changesSetAside);
        EXPECT_EQ(flushAndWait(), SyncOutcome::Sent);
        EXPECT_EQ(setAside.count(), 1);
        EXPECT_TRUE(queuedUpids().isEmpty());
        // Tried alone once, then once more after each change of another
        // record the service took, until its own refusals reach the limit.
        int alone = 0;
        for (const Json &request : requestsFor("updates"))
            alone += sentUpids(request) == QStringList{QStringLiteral("301")} ? 1 : 0;
        EXPECT_EQ(alone, 1 + UpdatesSyncService::refusalsBeforeSetAside - before);
    }
}

// Signed in to shop "shop-h1", the list offers the changes of that shop and
// of no other, not of "shop-h1_x" whose file name begins the same, nor of
// "shop.h1" and "shoph1", whose cleaned names are one; an older version's
// file, which names its shop only in its name, counts when the name is the
// shop's exactly. "Renvoyer" sends them under the shop signed in.
TEST_F(UpdatesSyncServiceTest, aSetAsideChangeBelongsToExactlyItsShop)
{
    for (const char *shop : {"shop-h1", "shop-h1_x", "shop.h1", "shoph1"}) {
        auto change = std::make_shared<AllUpdate>(*queueChange(QStringLiteral("%1-upid").arg(QLatin1String(shop))));
        ASSERT_TRUE(ShopChangeCleanup::setAside({change}, QString::fromLatin1(shop)));
    }
    ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
    // Files of an older version: rows without their shop.
    const QDir dir(ShopChangeCleanup::setAsideDir());
    for (const auto &[name, upid] :
         {std::pair{"boutique_shop-h1_x_777.json", "old-x"}, {"boutique_shop-h1_778.json", "old-h1"}}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const Json rows = Json::array({{{"upid", upid},
                                        {"table", "produit"},
                                        {"keyp", "pid"},
                                        {"data", Json::array({{{"pid", upid}}})},
                                        {"auteur", "tok-secret"},
                                        {"action", "create"}}});
        file.write(JsonText::dump(rows));
    }
    const struct {
        const char *shop;
        QStringList listed;
    } cases[] = {
        {"shop-h1", {QStringLiteral("old-h1"), QStringLiteral("shop-h1-upid")}},
        {"shop-h1_x", {QStringLiteral("old-x"), QStringLiteral("shop-h1_x-upid")}},
        {"shop.h1", {QStringLiteral("shop.h1-upid")}},
        {"shoph1", {QStringLiteral("shoph1-upid")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shop);
        ASSERT_TRUE(prefs().setString(QStringLiteral("shopid"), QString::fromLatin1(c.shop)));
        QStringList listed;
        for (const SetAsideChanges::Entry &entry : SetAsideChanges::list()) {
            listed << entry.change->upid.value_or(QString());
            EXPECT_EQ(entry.shopId, QString::fromLatin1(c.shop));
        }
        listed.sort();
        EXPECT_EQ(listed, c.listed);
    }

    ASSERT_TRUE(prefs().setString(QStringLiteral("shopid"), QStringLiteral("shop-h1")));
    SetAsideChangesPage page;
    page.show();
    for (int left = 2; left > 0; --left) {
        auto *resend = page.findChild<QPushButton *>(QStringLiteral("setAsideResend_0"));
        ASSERT_NE(resend, nullptr);
        QTest::mouseClick(resend, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(SetAsideChanges::list().size() == left - 1 && queuedUpids().isEmpty()
                                     && !UpdatesSyncService::instance().isRunning(),
                                 5000);
    }
    QStringList sent;
    for (const Json &request : requestsFor("updates")) {
        EXPECT_EQ(request["fields"]["shopid"], "shop-h1");
        sent << sentUpids(request);
    }
    sent.sort();
    EXPECT_EQ(sent, (QStringList{QStringLiteral("old-h1"), QStringLiteral("shop-h1-upid")}));
    // The other shops' changes wait for their shop.
    ASSERT_TRUE(prefs().setString(QStringLiteral("shopid"), QStringLiteral("shop-h1_x")));
    EXPECT_EQ(SetAsideChanges::list().size(), 2);
}
