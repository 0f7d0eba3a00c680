/*
 * Drives whole full resynchronisations against a local test server and looks at the boxes, the
 * preferences and the requests afterwards. SetUp plants an old product and a cursor of 40, so that
 * a test can tell a store that was emptied and rebuilt from one left alone. A test seeds the
 * server's answer, calls runToEnd or follows the run's signals itself, then reads the outcome. The
 * order under test is push, pull, check the reply, and only then empty the local data and apply: a
 * failure before that point must leave the device as it was.
 */
#include "common/change_notifiers.h"
#include "services/sync/full_sync_run.h"
#include "services/sync/sync_gate.h"
#include "services/updates_sync_service.h"
#include "services/sync/sync_element_loop.h"
#include "sync_fixture.h"

#include <QFile>
#include <QPointer>

namespace {

class FullSyncRunTest : public SyncFixture
{
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        // What this device held before the run.
        auto p = std::make_shared<AllProduct>();
        p->pid = QStringLiteral("local-1");
        p->nom = QStringLiteral("Ancien");
        // The texts this test has no use for are set to empty ones rather than left without a
        // value.
        p->upcean = p->prix = p->image = p->shopid = p->quant = p->tpd = p->typec = p->auteur = QString();
        ASSERT_TRUE(Boxes::getProducts().value().add(p).ok());
        auto last = std::make_shared<AllLast>();
        last->lastid = QStringLiteral("40");
        last->auteur = QString();
        ASSERT_TRUE(Boxes::getLasts().value().add(last).ok());
    }

    void TearDown() override
    {
        // The gate and the push service are shared by the whole process, so a run still winding
        // down would reach into the next test. Both waits come before the base TearDown, while the
        // store it may still use is there.
        QTRY_VERIFY_WITH_TIMEOUT(!SyncGate::instance().isBusy(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!UpdatesSyncService::instance().isRunning(), 10000);
        SyncFixture::TearDown();
    }

    // What the run last announced. The four state values are overwritten at each stateChanged, so
    // they describe the final state, not the path to it.
    struct Ran {
        bool home = false;
        bool error = false;
        QString message;
        QString status;
        double progress = 0;
    };

    // Starts a run and waits for its ended signal. The limits can be shortened so that a timeout
    // test need not wait for the real ones.
    Ran runToEnd(int headersMs = FullSyncRun::headersLimitMs, int streamMs = FullSyncRun::streamLimitMs)
    {
        Ran ran;
        bool ended = false;
        QPointer<FullSyncRun> run = new FullSyncRun(4242);
        run->setLimitsForTesting(headersMs, streamMs);
        QObject::connect(run, &FullSyncRun::homeRequested, [&] { ran.home = true; });
        // The raw pointer is captured by value, as the handler is called by the run itself and so
        // finds it alive.
        QObject::connect(run, &FullSyncRun::stateChanged, [&, r = run.data()] {
            ran.error = r->errorShown();
            ran.message = r->errorMessage().value_or(QString());
            ran.status = r->status();
            ran.progress = r->progress();
        });
        QObject::connect(run, &FullSyncRun::ended, [&] { ended = true; });
        run->start();
        // The macro leaves its function with a bare return when the wait fails, which a function
        // returning Ran cannot do, hence the void lambda around it. After a timeout the caller
        // still gets what was recorded so far.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(ended, 20000); }();
        return ran;
    }

    // A failed ASSERT here returns from this helper only; the test that called it goes on.
    void seedElements(const Json &elements) { ASSERT_TRUE(service->seed({{"syncElements", elements}})); }

    static QStringList productIds()
    {
        QStringList ids;
        for (const auto &p : Boxes::getProducts().value().values())
            ids << p->pid.value_or(QString());
        return ids;
    }
    // The cursor box's rows in the box's own order, not just the current cursor, so that a stray
    // extra row shows up.
    static QStringList cursors()
    {
        QStringList out;
        for (const auto &l : Boxes::getLasts().value().values())
            out << l->lastid.value_or(QString());
        return out;
    }
};

} // namespace

TEST_F(FullSyncRunTest, rebuildsTheBoxesFromTheServer)
{
    // The price is a number here and a text in the update that follows; both forms must be
    // accepted for the same field.
    const Json product = change("product", "create", Json::array({{{"pid", "p1"}, {"nom", "Café"}, {"prix", 500}}}));
    const Json update = change("product", "update", Json::array({{{"pid", "p1"}, {"prix", "600"}}}));
    const Json sale = change("vente", "create",
                             Json::array({{{"vid", "v1"}, {"montant", "600"},
                                           {"items", Json::array({{{"pid", "p1"}, {"qt", "1"}, {"prix", "600"}}})}}}));
    seedElements(Json::array({element(101, product), element(102, update), element(103, sale)}));

    const Ran ran = runToEnd();
    EXPECT_TRUE(ran.home);
    EXPECT_FALSE(ran.error) << ran.message.toStdString();
    EXPECT_EQ(productIds(), QStringList{QStringLiteral("p1")});
    // Created by the first element, changed by the second of the same run.
    EXPECT_EQ(Boxes::getProducts().value().values()[0]->prix, QStringLiteral("600"));
    EXPECT_EQ(Boxes::getVentes().value().length(), 1);
    EXPECT_EQ(Boxes::getItems().value().length(), 1);
    // The box ends with a "0" row and the last element's id. Elements 101 and 102 leave no rows of
    // their own.
    EXPECT_EQ(cursors(), (QStringList{QStringLiteral("0"), QStringLiteral("103")}));
    EXPECT_EQ(Boxes::getIndates().value().length(), 3);
    // The acknowledgement carries the number the run was constructed with, here 4242.
    EXPECT_EQ(Boxes::getIndates().value().values()[0]->inid, QStringLiteral("4242"));

    const Json pulls = requestsFor("indates");
    ASSERT_EQ(pulls.size(), 1u);
    EXPECT_EQ(pulls[0]["fields"]["noimages"], "1");
    EXPECT_EQ(pulls[0]["fields"]["device"], "dev-A");
    // Without a lastid the server is asked for everything, which is what tells this pull from an
    // incremental one.
    EXPECT_FALSE(pulls[0]["fields"].contains("lastid"));
    EXPECT_TRUE(logged(QStringLiteral("STATISTIQUES SYNCHRONISATION")));
    // The session token must not reach the log.
    EXPECT_FALSE(logged(QStringLiteral("tok-secret")));
    EXPECT_TRUE(prefs().getBool(QStringLiteral("otp_verified")).value_or(false));
    EXPECT_EQ(prefs().getString(QStringLiteral("myshop")), QStringLiteral("active"));
}

// Once every element is applied, the role and the sign-in preferences are
// settled at once and the home follows in the next turns of the event
// loop: no fixed pause holds the user under "Synchronisation terminée !".
TEST_F(FullSyncRunTest, theHomeFollowsTheLastElementWithoutAPause)
{
    seedElements(Json::array({element(101, change("product", "create", Json::array({{{"pid", "p1"}, {"nom", "Café"}}})))}));
    bool done = false;
    bool home = false;
    QPointer<FullSyncRun> run = new FullSyncRun(4242);
    // The flag is kept once set, so a later state with a lower progress cannot undo it.
    QObject::connect(run, &FullSyncRun::stateChanged, [&, r = run.data()] { done = done || r->progress() >= 1; });
    QObject::connect(run, &FullSyncRun::homeRequested, [&] { home = true; });
    run->start();
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    // A handful of turns is allowed and no waiting between them: a timer of any real length would
    // not have fired by then, and the check below would fail.
    for (int turn = 0; turn < 5 && !home; ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(home);
    EXPECT_EQ(prefs().getString(QStringLiteral("myshop")), QStringLiteral("active"));
}

TEST_F(FullSyncRunTest, aBadAnswerLeavesTheLocalDataAsItWas)
{
    // Sixty arrays inside one another, closed properly, so depth is the only thing wrong with
    // them.
    QString deep;
    for (int i = 0; i < 60; ++i)
        deep.prepend(u'[').append(u']');
    // An empty message stands for a text the test does not fix; such a case must still show some
    // message. All cases share one SetUp, so a case that damaged the local data would be caught by
    // its own checks and by those after it.
    struct Case {
        const char *name;
        Json shape;
        QString message;
    } cases[] = {
        {"html", {{"raw", "<html><body>Maintenance</body></html>"}},
         QStringLiteral("Le serveur n'a renvoyé aucune donnée lisible. Vos données locales sont conservées.")},
        {"empty", {{"raw", ""}},
         QStringLiteral("Le serveur n'a renvoyé aucune donnée lisible. Vos données locales sont conservées.")},
        {"server error", {{"status", 500}}, QStringLiteral("Erreur serveur (500)")},
        {"not json", {{"raw", "[{\"id\": 1,, }]"}}, QString()},
        {"not a list", {{"body", {{"id", 1}}}}, QString()},
        {"too deep", {{"raw", deep.toStdString()}}, QStringLiteral("Données trop complexes - structure JSON trop profonde.")},
        {"truncated", {{"body", Json::array({element(1, change("product", "create", Json::array()))})}, {"truncateAfter", 20}},
         QStringLiteral("Erreur lors de la réception des données")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->seed({{"indates", c.shape}}));
        const Ran ran = runToEnd();
        EXPECT_FALSE(ran.home);
        EXPECT_TRUE(ran.error);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(ran.message, c.message);
        }
        EXPECT_FALSE(ran.message.isEmpty());
        // A failure must not be dressed up as a quiet "nothing new".
        EXPECT_NE(ran.status, QStringLiteral("Aucune mise à jour disponible"));
        EXPECT_EQ(productIds(), QStringList{QStringLiteral("local-1")});
        // The planted cursor is still the only row, without the "0" row that a completed run
        // leaves behind.
        EXPECT_EQ(cursors(), QStringList{QStringLiteral("40")});
    }
}

TEST_F(FullSyncRunTest, aRefusedPushStopsBeforeAnythingIsEmptied)
{
    // One local change still waiting to be sent. Emptying the boxes before the server has taken it
    // would lose it for good.
    auto update = std::make_shared<AllUpdate>();
    update->upid = QStringLiteral("1");
    update->table = QStringLiteral("product");
    update->keyp = QStringLiteral("1");
    update->setDataJson(Json::array({{{"pid", "local-1"}}}));
    update->auteur = QStringLiteral("tok-secret");
    update->action = QStringLiteral("update");
    ASSERT_TRUE(Boxes::getUpdates().value().add(update).ok());
    ASSERT_TRUE(service->seed({{"updates", {{"status", 500}}}}));

    const Ran ran = runToEnd();
    EXPECT_EQ(ran.message, QStringLiteral("Erreur serveur (500) lors de l'envoi"));
    EXPECT_EQ(ran.status, QStringLiteral("Erreur serveur - Veuillez réessayer"));
    EXPECT_EQ(Boxes::getUpdates().value().length(), 1);
    EXPECT_EQ(productIds(), QStringList{QStringLiteral("local-1")});
    // The refused push ends the run before the pull is even asked for.
    EXPECT_TRUE(requestsFor("indates").empty());
    const Json pushes = requestsFor("updates");
    ASSERT_EQ(pushes.size(), 1u);
    // The push is labelled with the run's number, not with the queued row's own upid of "1".
    EXPECT_EQ(pushes[0]["fields"]["upid"], "4242");
}

TEST_F(FullSyncRunTest, readsAStreamedAnswerInChunks)
{
    // "é" (two bytes) is cut between chunks of 7 bytes somewhere.
    Json rows = Json::array();
    for (int i = 0; i < 30; ++i)
        rows.push_back({{"pid", "p" + std::to_string(i)}, {"nom", "Crème brûlée é"}});
    seedElements(Json::array({element(7, change("product", "create", rows))}));
    // This second seed sets how the answer is sent and leaves the elements seeded above in place.
    // Decoding each chunk to text by itself would turn the cut letters into replacement
    // characters, which the name check below would show.
    ASSERT_TRUE(service->seed({{"indates", {{"chunkSize", 7}, {"noLength", true}}}}));

    const Ran ran = runToEnd();
    EXPECT_TRUE(ran.home) << ran.message.toStdString();
    ASSERT_EQ(Boxes::getProducts().value().length(), 30);
    for (const auto &p : Boxes::getProducts().value().values())
        EXPECT_EQ(p->nom, QStringLiteral("Crème brûlée é"));
}

TEST_F(FullSyncRunTest, aStalledAnswerTimesOutWithAFrenchMessage)
{
    ASSERT_TRUE(service->seed({{"indates", {{"stall", true}}}}));
    // Two seconds for the headers and half a second for the stream. The message still speaks of
    // 600s, so its figure does not follow the limits set here.
    const Ran ran = runToEnd(2000, 500);
    EXPECT_EQ(ran.message, QStringLiteral("La synchronisation a pris trop de temps (600s)"));
    EXPECT_EQ(productIds(), QStringList{QStringLiteral("local-1")});
}

TEST_F(FullSyncRunTest, anElementThatCannotBeReadIsSetAsideAndTheCursorMovesPastIt)
{
    Json bad = element(202, Json::array());
    // An unclosed brace followed by plain words: no later attempt could decode it either. Its
    // neighbours on both sides are good, which shows that the loop goes on after it.
    bad["data"] = "{pas du json";
    seedElements(Json::array({element(201, change("product", "create", Json::array({{{"pid", "a"}}}))), bad,
                              element(203, change("product", "create", Json::array({{{"pid", "b"}}})))}));
    const Ran ran = runToEnd();
    EXPECT_TRUE(ran.home);
    EXPECT_EQ(productIds(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // It can never be applied: kept in a file, and no later pull stops at it.
    EXPECT_EQ(cursors(), (QStringList{QStringLiteral("0"), QStringLiteral("203")}));
    // Elements 201 and 203 are acknowledged; 202 is not, since it was set aside and not applied.
    EXPECT_EQ(Boxes::getIndates().value().length(), 2);
    EXPECT_TRUE(QDir(SyncElementLoop::setAsideFolder()).exists(QStringLiteral("element-202-up-202.json")));
}

TEST_F(FullSyncRunTest, cancellingStopsTheLoopWithoutNavigation)
{
    Json elements = Json::array();
    // Enough elements that the loop needs more than one turn, which leaves a moment at which to
    // cancel.
    for (int i = 0; i < 3000; ++i)
        elements.push_back(element(1000 + i, change("product", "create", Json::array({{{"pid", "p" + std::to_string(i)}}}))));
    seedElements(elements);
    bool home = false;
    bool ended = false;
    QPointer<FullSyncRun> run = new FullSyncRun(1);
    QObject::connect(run, &FullSyncRun::homeRequested, [&] { home = true; });
    QObject::connect(run, &FullSyncRun::ended, [&] { ended = true; });
    QObject::connect(run, &FullSyncRun::stateChanged, [&, r = run.data()] {
        // Cancels from inside the run's own signal as soon as the status shows that elements are
        // being applied. The handler may fire again before the run ends, so cancel can be called
        // more than once.
        if (r->status().startsWith(QStringLiteral("Traitement des données (")))
            r->cancel();
    });
    run->start();
    QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
    EXPECT_FALSE(home);
    // What was applied before the cancel may stay, but the list was not worked through to its end.
    // The run still signals its end and clears the progress flag.
    EXPECT_LT(Boxes::getProducts().value().length(), 3000);
    EXPECT_FALSE(Commons::syncInProgressNotifier().value());
}

TEST_F(FullSyncRunTest, withoutAConnectionNothingIsSentOrEmptied)
{
    // Without a server address the run reports that there is no connection. Settings must be
    // reloaded for the change of environment to count.
    qunsetenv("TEVO_API_URL");
    Settings::instance().reload();
    const Ran ran = runToEnd();
    EXPECT_EQ(ran.message, QStringLiteral("Pas de connexion Internet"));
    EXPECT_EQ(ran.status, QStringLiteral("Pas de connexion Internet"));
    EXPECT_FALSE(ran.home);
    EXPECT_EQ(productIds(), QStringList{QStringLiteral("local-1")});
    // The test server is still up, so its empty request list shows that nothing was sent.
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(FullSyncRunTest, theShopSwitchesCopiedAtSignInOutliveTheWipe)
{
    // Written from the shop record (or the change of shop's settings load)
    // just before the run; nothing pulled brings them back. The Labo menu and
    // Barlo are not in the shop record: lost here, the sidebar's "Labo" came in
    // only once the settings screen had loaded them.
    prefs().setBool(QStringLiteral("caisse_enabled_12"), true);
    prefs().setBool(QStringLiteral("labo_menu_enabled_12"), true);
    prefs().setBool(QStringLiteral("barlo_enabled_12"), true);
    // The false values matter: a lost key reads as no value, which is not equal to false, so the
    // checks below can tell "kept as off" from "wiped".
    prefs().setBool(QStringLiteral("calendar_enabled_12"), false);
    prefs().setBool(QStringLiteral("product_form_field_prix_enabled_12"), false);
    prefs().setString(QStringLiteral("horaires_ouverture_12"), QStringLiteral("{\"lundi\":\"8-18\"}"));
    // Cached state of the shop still goes.
    prefs().setString(QStringLiteral("vente_tabs_12"), QStringLiteral("[]"));
    // A valid list with nothing in it is a good answer and the run reaches the home, unlike the
    // empty body that is refused elsewhere.
    seedElements(Json::array());

    const Ran ran = runToEnd();
    EXPECT_TRUE(ran.home);
    EXPECT_EQ(prefs().getBool(QStringLiteral("caisse_enabled_12")), true);
    EXPECT_EQ(prefs().getBool(QStringLiteral("labo_menu_enabled_12")), true);
    EXPECT_EQ(prefs().getBool(QStringLiteral("barlo_enabled_12")), true);
    EXPECT_EQ(prefs().getBool(QStringLiteral("calendar_enabled_12")), false);
    EXPECT_EQ(prefs().getBool(QStringLiteral("product_form_field_prix_enabled_12")), false);
    EXPECT_EQ(prefs().getString(QStringLiteral("horaires_ouverture_12")), QStringLiteral("{\"lundi\":\"8-18\"}"));
    EXPECT_FALSE(prefs().contains(QStringLiteral("vente_tabs_12")));
}

// An element that can never be applied, whose copy cannot be written: the
// run says it could not do its work, and no later pull passes it.
TEST_F(FullSyncRunTest, aSetAsideCopyThatCannotBeWrittenFailsTheRun)
{
    Json bad = element(302, Json::array());
    bad["data"] = "{pas du json";
    seedElements(Json::array({element(301, change("product", "create", Json::array({{{"pid", "a"}}}))), bad}));
    // A plain file now stands where the folder should be, so the folder cannot be created and the
    // copy cannot be written.
    QFile blocker(SyncElementLoop::setAsideFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    const Ran ran = runToEnd();
    EXPECT_FALSE(ran.home);
    EXPECT_TRUE(ran.error);
    EXPECT_TRUE(ran.message.startsWith(QStringLiteral("La synchronisation n'a pas pu être enregistrée"))) << ran.message.toStdString();
    // The cursor stops at 301, the last element dealt with, so a later pull is offered 302 again.
    EXPECT_EQ(cursors(), (QStringList{QStringLiteral("0"), QStringLiteral("301")}));
}
