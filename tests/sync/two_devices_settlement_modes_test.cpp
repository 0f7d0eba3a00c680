#include "core/dates/clock.h"
#include "crm/credit/credit_reglement.h"
#include "shop/core/caisse_settlements.h"
#include "shop/pages/caisse/caisse_session_card.h"
#include "two_devices_fixture.h"

#include "core/dates/dates.h"

#include <QDateTime>

// A settlement's payment mode travels with it: the device that took it, a
// device that pulls it and one that rebuilds everything from the service put
// it in the same drawer, and the register that took it reads the same gap.
namespace two_devices_settlement_modes {

const QString moussa = QStringLiteral("u-moussa");

class TwoDevicesSettlementModesTest : public TwoDevicesKeptFixture
{
protected:
    // Moussa owes 2 000 + 1 400 on credit.
    void seedMoussa()
    {
        auto sale = [](const char *vid, const char *montant) {
            return Json{{"vid", vid}, {"date", "2026-03-02 10:00:00.000"}, {"montant", montant}, {"type", "2"},
                        {"recu", "0"},  {"client", "u-moussa"},           {"mode", "Crédit"}};
        };
        const Json rows = Json::array(
            {change("user", "create", Json::array({{{"uid", "u-moussa"}, {"nom", "Moussa"}}}))[0],
             change("vente", "create", Json::array({sale("v-m1", "2000"), sale("v-m2", "1400")}))[0]});
        ASSERT_TRUE(service->seed({{"syncElements", Json::array({element(100, rows)})}}));
    }

    // A settlement as the credit screens record it: stored, its change
    // queued (what it closes behind it).
    static void settle(const QString &montant, const QString &mode, qint64 paid)
    {
        CreditReglement::Input input;
        input.rid = BusinessId::nextText();
        input.uid = moussa;
        input.montant = montant;
        input.paid = paid;
        input.token = QStringLiteral("tok-secret");
        input.mode = mode;
        QString error;
        ASSERT_TRUE(CreditReglement::store(input, &error)) << error.toStdString();
    }

    // Each of Moussa's settlements, amount, mode and state.
    static QString settlements()
    {
        QStringList out;
        for (const auto &r : Boxes::getReglements().value().values())
            if (r->client == moussa)
                out << QStringLiteral("%1 %2 %3")
                           .arg(r->montant.value_or(QString()), CreditReglement::modeOf(*r), r->regled.value_or(QString()));
        out.sort();
        return out.join(QStringLiteral(", "));
    }

    // The register of the settlements' author: opened with a float of 40 000
    // an hour ago, closed with 41 544 in cash and 1 000 in Wave counted.
    static SessionCardData closedRegister()
    {
        const QDateTime now = Clock::now();
        auto record = [](const QDateTime &when, const char *etat, const char *cash, const char *wave) {
            auto r = std::make_shared<AllCaisse>();
            r->cid = QStringLiteral("c-1");
            r->auteur = QStringLiteral("tok-secret");
            r->datec = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
            r->cash = QString::fromUtf8(cash);
            r->wave = QString::fromUtf8(wave);
            r->om = r->paypal = r->carte = r->credit = r->depense = QStringLiteral("0");
            r->fond = QString::fromUtf8(*etat == '1' ? "40000" : "0");
            r->commentaire = r->vcid = QString();
            r->etat = QString::fromUtf8(etat);
            return r;
        };
        CaisseSession::Bounds bounds;
        bounds.opening = record(now.addSecs(-3600), "1", "0", "0");
        bounds.closing = record(now.addSecs(3600), "0", "41544", "1000");
        bounds.openedAt = now.addSecs(-3600);
        bounds.closedAt = now.addSecs(3600);
        return SessionCardData::from(*bounds.closing, false, bounds, {});
    }

    // What every device must read: 1 000 in Wave, then the 2 400 left in
    // cash; the register expected 40 000 + 2 400 in cash and 1 000 in Wave,
    // and 856 are missing.
    void expectAsByHand(const char *device)
    {
        SCOPED_TRACE(device);
        EXPECT_EQ(settlements().toStdString(), "1000 Wave 1, 2400 Cash 1");
        const CaisseSettlements::Taken taken = CaisseSettlements::ofSession(
            Clock::now().addSecs(-3600), {QStringLiteral("tok-secret")},
            [](const QString &text) { return Dates::read(text); },
            Clock::now().addSecs(3600));
        EXPECT_EQ(taken.paid.at(SaleMoney::Mode::Wave), 1000);
        EXPECT_EQ(taken.paid.at(SaleMoney::Mode::Cash), 2400);
        const SessionCardData card = closedRegister();
        EXPECT_EQ(card.expected.value_or(-1), 43400);
        EXPECT_EQ(card.atClosing.value_or(-1), 42544);
        EXPECT_EQ(card.gap.value_or(-1), -856) << "the card's gap is its counted amount less what it shows expected";
    }
};

} // namespace two_devices_settlement_modes

using two_devices_settlement_modes::TwoDevicesSettlementModesTest;

// Moussa pays 1 000 in Wave, then the 2 400 left in cash on A, which closes
// the first (an update that carries no mode). B pulls them, C rebuilds
// everything from the service, and A rebuilds too.
TEST_F(TwoDevicesSettlementModesTest, aSettlementsModeIsInItsDrawerOnEveryDevice)
{
    seedMoussa();
    if (HasFatalFailure())
        return;
    openDevice(dirA(), QStringLiteral("dev-A"));
    fullRun();
    openDevice(dirB(), QStringLiteral("dev-B"));
    fullRun();

    openDevice(dirA(), QStringLiteral("dev-A"));
    offline();
    settle(QStringLiteral("1000"), QStringLiteral("Wave"), 0);
    settle(QStringLiteral("2400"), QStringLiteral("Cash"), 1000);
    if (HasFatalFailure())
        return;
    expectAsByHand("A");
    online();
    incremental();
    ASSERT_TRUE(Boxes::getUpdates().value().isEmpty());
    // The service was told each settlement's mode.
    QStringList told;
    for (const QString &row : receivedRows("create"))
        if (row.startsWith(QStringLiteral("reglement ")))
            told << QString::fromStdString(Json::parse(row.mid(10).toStdString()).value("mode", std::string("?")));
    told.sort();
    EXPECT_EQ(told, QStringList({QStringLiteral("Cash"), QStringLiteral("Wave")}));

    openDevice(dirB(), QStringLiteral("dev-B"));
    incremental();
    expectAsByHand("B, pulled");
    openDevice(dirService(), QStringLiteral("dev-C"));
    fullRun();
    expectAsByHand("C, rebuilt from the service");
    openDevice(dirA(), QStringLiteral("dev-A"));
    fullRun();
    expectAsByHand("A, rebuilt from the service");
}
