#include "crm/credit/credit_balance.h"
#include "crm/credit/credit_client.h"
#include "two_devices_fixture.h"

#include <QSignalSpy>

// What a customer owes, on the device that took a settlement, on another
// device of the shop, and on a device that rebuilds everything from the
// service, which keeps what it is sent. Each case runs with the settlement
// taken offline (queued, pushed later) and online (sent at once, what it
// closed pushed behind it).
namespace {

const QString moussa = QStringLiteral("u-moussa");

class TwoDevicesCreditTest : public TwoDevicesKeptFixture, public ::testing::WithParamInterface<bool>
{
protected:
    bool takenOnline() const { return GetParam(); }

    // Moussa owes 2 000 + 1 400 and paid 1 000 earlier (an open settlement).
    void seedMoussa()
    {
        const Json rows =
            Json::array({change("user", "create",
                                Json::array({{{"uid", "u-moussa"}, {"nom", "Moussa"}, {"telephone", "771112233"}}}))[0],
                         change("vente", "create",
                                Json::array({{{"vid", "v-m1"},
                                              {"date", "2026-03-02 10:00:00.000"},
                                              {"montant", "2000"},
                                              {"type", "2"},
                                              {"recu", "0"},
                                              {"client", "u-moussa"},
                                              {"mode", "Crédit"}},
                                             {{"vid", "v-m2"},
                                              {"date", "2026-03-03 10:00:00.000"},
                                              {"montant", "1400"},
                                              {"type", "2"},
                                              {"recu", "0"},
                                              {"client", "u-moussa"},
                                              {"mode", "Crédit"}}}))[0],
                         change("reglement", "create",
                                Json::array({{{"rid", "r-m0"},
                                              {"date", "2026-03-04 09:00:00.000"},
                                              {"montant", "1000"},
                                              {"client", "u-moussa"},
                                              {"regled", "0"},
                                              {"auteur", "tok-secret"}}}))[0]});
        ASSERT_TRUE(service->seed({{"syncElements", Json::array({element(100, rows)})}}));
    }

    // The full settlement, taken on the account screen as a cashier does.
    void settleOnTheScreen(const QString &montant)
    {
        CreditClient client(
            QVariantMap{{QStringLiteral("uid"), moussa}, {QStringLiteral("nom"), QStringLiteral("Moussa")}});
        ASSERT_EQ(client.figures().reste, 2400);
        QSignalSpy finished(&client, &CreditClient::settlementFinished);
        client.createReg(client.figures().verses, client.figures().reste, montant);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        EXPECT_EQ(finished.at(0).at(1).toBool(), takenOnline());
        // What it closed goes behind it with the push.
        if (takenOnline())
            QTRY_VERIFY_WITH_TIMEOUT(Boxes::getUpdates().value().isEmpty(), 10000);
    }

    // What this device reads of Moussa's account.
    static QString account()
    {
        QStringList settlements;
        for (const auto &r : Boxes::getReglements().value().values()) {
            if (r->client == moussa)
                settlements << r->montant.value_or(QString()) + QLatin1Char(':') + r->regled.value_or(QString());
        }
        settlements.sort();
        QStringList sales;
        for (const auto &v : Boxes::getVentes().value().values()) {
            if (v->client == moussa)
                sales << v->vid.value_or(QString()) + QLatin1Char(':') + v->type.value_or(QString());
        }
        sales.sort();
        return QStringLiteral("owed %1, open %2; settlements %3; sales %4")
            .arg(CreditBalance::resteAPayer(moussa))
            .arg(CreditBalance::sumReglementsOuverts(moussa))
            .arg(settlements.join(QLatin1Char(' ')), sales.join(QLatin1Char(' ')));
    }
};

const QString settledInFull = QStringLiteral("owed 0, open 0; settlements 1000:1 2400:1; sales v-m1:1 v-m2:1");

} // namespace

// Moussa settles the 2 400 he still owes on A: A closes his earlier 1 000 and
// both sales; B's pull, a third device's full resynchronisation and A's own
// read the same, and a later credit sale of 700 is owed 700 everywhere.
TEST_P(TwoDevicesCreditTest, aFullSettlementClosesWhatItSettlesOnEveryDevice)
{
    seedMoussa();
    if (HasFatalFailure())
        return;
    openDevice(dirA(), QStringLiteral("dev-A"));
    fullRun();
    openDevice(dirB(), QStringLiteral("dev-B"));
    fullRun();
    ASSERT_EQ(account().toStdString(), "owed 2400, open 1000; settlements 1000:0; sales v-m1:2 v-m2:2");

    openDevice(dirA(), QStringLiteral("dev-A"));
    if (!takenOnline())
        offline();
    settleOnTheScreen(QStringLiteral("2400"));
    if (HasFatalFailure())
        return;
    EXPECT_EQ(account().toStdString(), settledInFull.toStdString()) << "A";
    online();
    incremental();
    ASSERT_TRUE(Boxes::getUpdates().value().isEmpty());
    EXPECT_EQ(account().toStdString(), settledInFull.toStdString()) << "A after its push";

    openDevice(dirB(), QStringLiteral("dev-B"));
    incremental();
    EXPECT_EQ(account().toStdString(), settledInFull.toStdString()) << "B";
    openDevice(dirService(), QStringLiteral("dev-C"));
    fullRun();
    EXPECT_EQ(account().toStdString(), settledInFull.toStdString()) << "C, rebuilt from the service";
    openDevice(dirA(), QStringLiteral("dev-A"));
    fullRun();
    EXPECT_EQ(account().toStdString(), settledInFull.toStdString()) << "A, rebuilt from the service";

    // A later credit sale of 700, recorded on B.
    openDevice(dirB(), QStringLiteral("dev-B"));
    auto sale = std::make_shared<AllVente>();
    sale->vid = QStringLiteral("v-m3");
    sale->date = QStringLiteral("2026-03-20 10:00:00.000");
    sale->montant = QStringLiteral("700");
    sale->client = moussa;
    sale->type = QStringLiteral("2");
    sale->recu = QStringLiteral("0");
    sale->auteur = QStringLiteral("tok-secret");
    sale->mode = QStringLiteral("Crédit");
    sale->cpar = sale->mtc = sale->motif = QString();
    ASSERT_TRUE(Boxes::getVentes().value().add(sale).ok());
    queue(QStringLiteral("vente"), QStringLiteral("create"),
          {{"vid", "v-m3"},
           {"date", "2026-03-20 10:00:00.000"},
           {"montant", "700"},
           {"type", "2"},
           {"recu", "0"},
           {"client", "u-moussa"},
           {"mode", "Crédit"}});
    incremental();
    EXPECT_EQ(CreditBalance::resteAPayer(moussa), 700) << "B: " << account().toStdString();
    openDevice(dirA(), QStringLiteral("dev-A"));
    incremental();
    EXPECT_EQ(CreditBalance::resteAPayer(moussa), 700) << "A: " << account().toStdString();
    openDevice(dirService(), QStringLiteral("dev-C"));
    fullRun();
    EXPECT_EQ(CreditBalance::resteAPayer(moussa), 700) << "C: " << account().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Roads, TwoDevicesCreditTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
    return info.param ? std::string("online") : std::string("offline");
});
