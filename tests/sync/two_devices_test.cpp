#include "models/business_id.h"
#include "services/sync/full_sync_run.h"
#include "services/sync/incremental_sync.h"
#include "services/sync/sync_gate.h"
#include "services/updates_sync_service.h"
#include "sync_fixture.h"

#include <QPointer>

namespace {

class TwoDevicesTest : public SyncFixture
{
protected:
    void TearDown() override
    {
        QTRY_VERIFY_WITH_TIMEOUT(!SyncGate::instance().isBusy(), 10000);
        SyncFixture::TearDown();
    }

    QString dirA() const { return TestEnv::dataDir() + QStringLiteral("/device-a"); }
    QString dirB() const { return TestEnv::dataDir() + QStringLiteral("/device-b"); }

    void fullRun()
    {
        bool home = false;
        bool ended = false;
        QPointer<FullSyncRun> run = new FullSyncRun(QDateTime::currentMSecsSinceEpoch());
        run->setFinishWaitsForTesting(true);
        QObject::connect(run, &FullSyncRun::homeRequested, [&] { home = true; });
        QObject::connect(run, &FullSyncRun::ended, [&] { ended = true; });
        run->start();
        QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
        EXPECT_TRUE(home);
    }

    void incremental()
    {
        std::optional<QString> error;
        IncrementalSync::instance().performSync(QDateTime::currentMSecsSinceEpoch(), nullptr,
                                                [&](const QString &e) { error = e; });
        QTRY_VERIFY_WITH_TIMEOUT(error.has_value(), 15000);
        EXPECT_EQ(*error, QString());
    }

    // What a sale screen leaves when it could not send: the sale, its line
    // and the queued change.
    static void sellLocally(const QString &vid, const QString &montant)
    {
        auto sale = std::make_shared<AllVente>();
        sale->vid = vid;
        sale->date = QStringLiteral("2026-12-15 10:00");
        sale->montant = montant;
        sale->client = sale->cpar = sale->motif = sale->auteur = sale->mode = QString();
        sale->type = QStringLiteral("1");
        sale->recu = montant;
        sale->mtc = QStringLiteral("0");
        ASSERT_TRUE(Boxes::getVentes().value().add(sale).ok());
        auto line = std::make_shared<AllItem>();
        line->id = BusinessId::nextText();
        line->vid = vid;
        line->nom = QStringLiteral("Café");
        line->pid = QStringLiteral("p1");
        line->quant = QStringLiteral("1");
        line->prix = montant;
        ASSERT_TRUE(Boxes::getItems().value().add(line).ok());
        Json row = {{"vid", vid.toStdString()}, {"montant", montant.toStdString()}, {"type", "1"},
                    {"items", Json::array({{{"pid", "p1"}, {"nom", "Café"}, {"prix", montant.toStdString()}, {"qt", "1"}}})}};
        queue(QStringLiteral("vente"), QStringLiteral("create"), row);
    }

    static void queue(const QString &table, const QString &action, const Json &row)
    {
        auto update = std::make_shared<AllUpdate>();
        update->upid = BusinessId::nextText();
        update->table = table;
        update->keyp = QStringLiteral("0");
        update->setDataJson(Json::array({row}));
        update->auteur = QStringLiteral("tok-secret");
        update->action = action;
        ASSERT_TRUE(Boxes::getUpdates().value().add(update).ok());
    }

    static QStringList saleIds()
    {
        QStringList out;
        for (const auto &v : Boxes::getVentes().value().values())
            out << *v->vid;
        out.sort();
        return out;
    }
    static QString price(const QString &pid)
    {
        for (const auto &p : Boxes::getProducts().value().values()) {
            if (p->pid == pid)
                return p->prix.value_or(QString());
        }
        return QStringLiteral("(absent)");
    }
};

} // namespace

TEST_F(TwoDevicesTest, exchangeASaleAndAProductChangeThroughPushAndPull)
{
    const Json catalogue = change("product", "create", Json::array({{{"pid", "p1"}, {"nom", "Café"}, {"prix", "500"}}}));
    ASSERT_TRUE(service->seed({{"syncElements", Json::array({element(100, catalogue)})}}));

    openDevice(dirA(), QStringLiteral("dev-A"));
    fullRun();
    ASSERT_EQ(price(QStringLiteral("p1")), QStringLiteral("500"));
    openDevice(dirB(), QStringLiteral("dev-B"));
    fullRun();
    ASSERT_EQ(price(QStringLiteral("p1")), QStringLiteral("500"));

    // Device A sells and changes the price while offline, then synchronises.
    openDevice(dirA(), QStringLiteral("dev-A"));
    sellLocally(QStringLiteral("9001"), QStringLiteral("500"));
    queue(QStringLiteral("product"), QStringLiteral("update"), {{"pid", "p1"}, {"prix", "750"}});
    incremental();
    EXPECT_TRUE(Boxes::getUpdates().value().isEmpty());
    EXPECT_EQ(saleIds(), QStringList{QStringLiteral("9001")});

    // Device B pulls both changes.
    openDevice(dirB(), QStringLiteral("dev-B"));
    incremental();
    EXPECT_EQ(saleIds(), QStringList{QStringLiteral("9001")});
    EXPECT_EQ(price(QStringLiteral("p1")), QStringLiteral("750"));
    ASSERT_EQ(Boxes::getItems().value().length(), 1);
    EXPECT_EQ(Boxes::getItems().value().values()[0]->vid, QStringLiteral("9001"));

    // And the other way round.
    sellLocally(QStringLiteral("9002"), QStringLiteral("750"));
    incremental();
    openDevice(dirA(), QStringLiteral("dev-A"));
    incremental();
    EXPECT_EQ(saleIds(), (QStringList{QStringLiteral("9001"), QStringLiteral("9002")}));
    EXPECT_EQ(Boxes::getItems().value().length(), 2);

    // A full resynchronisation of B rebuilds the same boxes from the service.
    openDevice(dirB(), QStringLiteral("dev-B"));
    fullRun();
    EXPECT_EQ(saleIds(), (QStringList{QStringLiteral("9001"), QStringLiteral("9002")}));
    EXPECT_EQ(price(QStringLiteral("p1")), QStringLiteral("750"));
    EXPECT_EQ(Boxes::getProducts().value().length(), 1);
    EXPECT_EQ(Boxes::getItems().value().length(), 2);
}
