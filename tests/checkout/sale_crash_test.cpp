#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "support/test_env.h"
#include "support/test_store.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

QString recorderProgram()
{
    return QDir(TestEnv::binaryDir()).filePath(QStringLiteral("sale_recorder"));
}

// One run of a recorder that kills itself just before its `at`-th box write,
// offline, in the data folder `dir`: what it printed, and whether it was
// killed or ended (its exit code; -1 when it did not start or end in time).
struct KilledAtRun {
    QByteArray output;
    bool killed = false;
    int exitCode = -1;
};

KilledAtRun runKilledAt(const QString &program, int at, const QString &dir)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TEVO_DATA_DIR"), dir);
    environment.insert(QStringLiteral("TEVO_CONFIG_DIR"), QDir(dir).filePath(QStringLiteral("config")));
    environment.remove(QStringLiteral("TEVO_API_URL"));
    environment.remove(QStringLiteral("TEVO_SOCKET_URL"));
    child.setProcessEnvironment(environment);
    child.start(program, {QStringLiteral("--kill-at"), QString::number(at)});
    KilledAtRun run;
    if (!child.waitForStarted() || !child.waitForFinished(60000))
        return run;
    run.output = child.readAllStandardOutput();
    run.killed = child.exitStatus() == QProcess::CrashExit;
    if (!run.killed)
        run.exitCode = child.exitCode();
    return run;
}

// What a restart finds in the open boxes: every sale whole (its three lines,
// its three stock movements, its queued change) and nothing of a sale that
// is not there. Returns the sales.
QSet<QString> expectEverySaleWhole()
{
    QSet<QString> ventes;
    for (const auto &v : Boxes::getVentes().value().values())
        ventes.insert(v->vid.value_or(QString()));
    QHash<QString, int> linesOfSale;
    QHash<QString, int> linesOfProduct;
    for (const auto &i : Boxes::getItems().value().values()) {
        const QString vid = i->vid.value_or(QString());
        EXPECT_TRUE(ventes.contains(vid)) << "a line without its sale " << vid.toStdString();
        ++linesOfSale[vid];
        ++linesOfProduct[i->pid.value_or(QString())];
    }
    QHash<QString, int> movementsOfSale;
    QHash<QString, int> movementsOfProduct;
    for (const auto &m : Boxes::getStockMovements().value().values()) {
        const QString vid = m->referenceId.value_or(QString());
        EXPECT_TRUE(ventes.contains(vid)) << "a movement without its sale " << vid.toStdString();
        ++movementsOfSale[vid];
        ++movementsOfProduct[m->productId.value_or(QString())];
    }
    QSet<QString> queued;
    for (const auto &u : Boxes::getUpdates().value().values()) {
        if (u->table != QStringLiteral("vente"))
            continue;
        const QString vid = u->upid.value_or(QString());
        EXPECT_TRUE(ventes.contains(vid)) << "a queued sale that is not on the device " << vid.toStdString();
        queued.insert(vid);
    }
    for (const QString &vid : ventes) {
        EXPECT_EQ(linesOfSale.value(vid), 3) << vid.toStdString();
        EXPECT_EQ(movementsOfSale.value(vid), 3) << vid.toStdString();
        EXPECT_TRUE(queued.contains(vid)) << "a sale that is neither queued nor sent " << vid.toStdString();
    }
    // A product's stock is its movements: one for each line that sold it.
    for (const auto &p : Boxes::getProducts().value().values()) {
        const QString pid = p->pid.value_or(QString());
        EXPECT_EQ(movementsOfProduct.value(pid), linesOfProduct.value(pid)) << pid.toStdString();
    }
    return ventes;
}

} // namespace

// The recorder kills itself just before each box write of one sale in turn
// (the sale, its movements, its products' stock, its lines, its queued
// changes): after each kill, a start finds the whole sale or none of it.
TEST(SaleCrash, aKillBeforeAnyWriteOfASaleLeavesTheWholeSaleOrNone)
{
    ASSERT_TRUE(QFile::exists(recorderProgram())) << recorderProgram().toStdString();
    TestStore::closeEveryBox();
    int killed = 0;
    bool finished = false;
    for (int at = 1; at < 200 && !finished; ++at) {
        SCOPED_TRACE(at);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const KilledAtRun run = runKilledAt(recorderProgram(), at, dir.path());
        ASSERT_TRUE(run.output.contains("ready")) << run.output.constData();
        if (run.killed) {
            ++killed;
            EXPECT_FALSE(run.output.contains("done ")) << "killed after its sale had returned";
        } else {
            ASSERT_EQ(run.exitCode, 0) << run.output.constData();
            ASSERT_TRUE(run.output.contains("done "));
            finished = true; // the sale needs fewer writes than `at`
        }

        ASSERT_TRUE(TestStore::openEveryBox(dir.path()));
        const QSet<QString> ventes = expectEverySaleWhole();
        if (finished) {
            EXPECT_EQ(ventes.size(), 1);
        }
        TestStore::closeEveryBox();
        if (::testing::Test::HasFailure())
            return;
    }
    EXPECT_TRUE(finished);
    // One write per box the sale writes (the sale, its movements, its
    // products' stock, its lines, its queued changes): a kill before each.
    EXPECT_GE(killed, 5);
}

namespace {

// A process recording sales (started with `arguments`) is killed at random
// moments; after each kill every box opens again, every sale whose write
// had returned is there, and every sale on disk is whole and queued. Rounds
// go on until `enough` of them recorded sales.
void killRecorderAtRandom(const QStringList &arguments, int enough)
{
    ASSERT_TRUE(QFile::exists(recorderProgram())) << recorderProgram().toStdString();
    TestStore::closeEveryBox();

    QSet<QString> returned;
    int withSales = 0;
    // A loaded machine starts the recorder late and many kills land before
    // its first sale: rounds go on until enough of them recorded sales.
    for (int round = 0; round < 8 * enough && withSales < enough; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        child.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        child.start(recorderProgram(), arguments);
        ASSERT_TRUE(child.waitForStarted());
        // Odd rounds are killed at any moment, start-up included; even rounds
        // only once the recorder has returned its first sale, so that a
        // loaded machine (a first sale can take a few hundred milliseconds)
        // still kills most runs in the middle of sales.
        QByteArray output;
        if (round % 2 == 0) {
            while (!output.contains("done ") && child.waitForReadyRead(10000))
                output += child.readAllStandardOutput();
            QThread::usleep(QRandomGenerator::global()->bounded(250000));
        } else {
            QThread::msleep(60 + QRandomGenerator::global()->bounded(400));
        }
        if (child.processId() > 0) // 0 once it has ended: a kill(0) would end the whole group
            ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished();
        output += child.readAllStandardOutput();
        const QList<QByteArray> lines = output.split('\n');
        int thisRound = 0;
        for (const QByteArray &line : lines) {
            if (line.startsWith("done ")) {
                returned.insert(QString::fromLatin1(line.mid(5).trimmed()));
                ++thisRound;
            }
        }
        if (thisRound > 0)
            ++withSales;

        ASSERT_TRUE(TestStore::openEveryBox());
        const QSet<QString> ventes = expectEverySaleWhole();
        for (const QString &vid : returned)
            ASSERT_TRUE(ventes.contains(vid)) << vid.toStdString();
        TestStore::closeEveryBox();
        if (::testing::Test::HasFailure())
            return;
    }
    std::printf("[ sales recorded by killed runs: %d in %d rounds ]\n", int(returned.size()), withSales);
    EXPECT_GE(withSales, enough * 4 / 5) << "too few rounds got to record a sale";
}

} // namespace

TEST(SaleCrash, killedRecorderLosesNoReturnedSale)
{
    killRecorderAtRandom({}, 25);
}

// The same while the recorder's boxes are still being opened on the
// store's worker, as a start opens the large ones: its first sales write
// to boxes the worker has not handed in yet.
TEST(SaleCrash, aRecorderKilledWhileItsBoxesAreOpenedLateLosesNoReturnedSale)
{
    killRecorderAtRandom({QStringLiteral("--late")}, 10);
}

namespace {

QString settlementRecorderProgram()
{
    return QDir(TestEnv::binaryDir()).filePath(QStringLiteral("settlement_recorder"));
}

// What a restart finds after the settlement recorder was killed: every
// settlement on the device is queued, and a full settlement is whole (its
// customer's two sales paid, its earlier settlement closed, each with its
// queued change); nothing of one is there without the rest. Returns the
// settlements on the device.
QSet<QString> expectEverySettlementWhole()
{
    QHash<QString, QString> queued; // "table action id" -> upid
    QSet<QString> queuedCreates;
    for (const auto &u : Boxes::getUpdates().value().values()) {
        const Json rows = u->dataJson();
        const Json row = rows.is_array() && !rows.empty() ? rows[0] : Json::object();
        const QString table = u->table.value_or(QString());
        const QString id = JsonText::textOf(row, table == QLatin1String("vente") ? "vid" : "rid");
        queued.insert(table + QLatin1Char(' ') + u->action.value_or(QString()) + QLatin1Char(' ') + id,
                      u->upid.value_or(QString()));
        if (table == QLatin1String("reglement") && u->action == QStringLiteral("create"))
            queuedCreates.insert(u->upid.value_or(QString()));
    }
    QHash<QString, QList<std::shared_ptr<AllReglement>>> byCustomer;
    QSet<QString> settlements;
    for (const auto &r : Boxes::getReglements().value().values()) {
        byCustomer[r->client.value_or(QString())].append(r);
        settlements.insert(r->rid.value_or(QString()));
    }
    QHash<QString, QList<std::shared_ptr<AllVente>>> salesOf;
    for (const auto &v : Boxes::getVentes().value().values())
        salesOf[v->client.value_or(QString())].append(v);
    for (const QString &rid : queuedCreates)
        EXPECT_TRUE(settlements.contains(rid)) << "a queued settlement that is not on the device " << rid.toStdString();

    for (auto it = byCustomer.cbegin(); it != byCustomer.cend(); ++it) {
        const QString &client = it.key();
        const auto &list = it.value();
        if (client == QLatin1String("c-big")) {
            for (const auto &r : list) {
                EXPECT_EQ(r->regled, QStringLiteral("0"));
                EXPECT_TRUE(queuedCreates.contains(*r->rid))
                    << "a settlement neither queued nor sent " << r->rid->toStdString();
            }
            continue;
        }
        // A customer of the full settlements: the earlier settlement alone,
        // or the earlier one and the full one, all closed, sales paid.
        const bool settled = list.size() == 2;
        EXPECT_LE(list.size(), 2) << client.toStdString();
        for (const auto &r : list)
            EXPECT_EQ(r->regled, settled ? QStringLiteral("1") : QStringLiteral("0")) << client.toStdString();
        for (const auto &v : salesOf.value(client)) {
            EXPECT_EQ(v->type, settled ? QStringLiteral("1") : QStringLiteral("2")) << v->vid->toStdString();
            EXPECT_EQ(queued.contains(QStringLiteral("vente update ") + *v->vid), settled) << v->vid->toStdString();
        }
        if (!settled)
            continue;
        const auto &earlier = list.at(0);
        const auto &full = list.at(1);
        EXPECT_TRUE(queuedCreates.contains(*full->rid)) << full->rid->toStdString();
        EXPECT_TRUE(queued.contains(QStringLiteral("reglement update ") + *earlier->rid))
            << earlier->rid->toStdString();
    }
    return settlements;
}

} // namespace

// The credit account screen records settlements until it is killed, at
// random moments and right after it told the user one was stored: after each
// kill every settlement it said was stored is on the device and queued, and
// every settlement there is whole.
TEST(SettlementCrash, aKilledAccountScreenLosesNoSettlementItSaidWasStored)
{
    ASSERT_TRUE(QFile::exists(settlementRecorderProgram())) << settlementRecorderProgram().toStdString();
    TestStore::closeEveryBox();

    QSet<QString> told;
    int killedAfterTelling = 0;
    int withSettlements = 0;
    for (int round = 0; round < 120 && withSettlements < 40; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        child.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        child.start(settlementRecorderProgram(), {});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray output;
        if (round % 3 == 2) {
            // Anywhere, start-up included.
            QThread::msleep(100 + QRandomGenerator::global()->bounded(600));
        } else {
            // 0 to 5 ms after the screen said a settlement was stored, the
            // first one or (every other round) a later full settlement's.
            const int wanted = round % 3 == 0 ? 1 : 4;
            while (output.count("done ") < wanted && child.waitForReadyRead(20000))
                output += child.readAllStandardOutput();
            QThread::usleep(QRandomGenerator::global()->bounded(5000));
            ++killedAfterTelling;
        }
        if (child.processId() > 0) // 0 once it has ended: a kill(0) would end the whole group
            ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished();
        output += child.readAllStandardOutput();
        int thisRound = 0;
        for (const QByteArray &line : output.split('\n')) {
            if (line.startsWith("done ")) {
                told.insert(QString::fromLatin1(line.mid(5).trimmed()));
                ++thisRound;
            }
        }
        if (thisRound > 0)
            ++withSettlements;

        ASSERT_TRUE(TestStore::openEveryBox());
        const QSet<QString> settlements = expectEverySettlementWhole();
        for (const QString &rid : std::as_const(told))
            ASSERT_TRUE(settlements.contains(rid)) << "said stored, then lost: " << rid.toStdString();
        TestStore::closeEveryBox();
        if (::testing::Test::HasFailure())
            return;
    }
    std::printf("[ settlements told stored by killed runs: %d in %d rounds, %d killed right after ]\n",
                int(told.size()), withSettlements, killedAfterTelling);
    EXPECT_GE(withSettlements, 30) << "too few rounds got to record a settlement";
}

// The supplier's payment sheet, killed just before each box write of one
// payment in turn (the journal, the payment, its queued change): after each
// kill, a start finds the payment with its queued change, or neither.
TEST(SupplierPaymentCrash, aKillBeforeAnyWriteOfAPaymentLeavesItWithItsChangeOrNeither)
{
    const QString program = QDir(TestEnv::binaryDir()).filePath(QStringLiteral("supplier_payment_recorder"));
    ASSERT_TRUE(QFile::exists(program)) << program.toStdString();
    TestStore::closeEveryBox();
    int killed = 0;
    bool finished = false;
    for (int at = 1; at < 50 && !finished; ++at) {
        SCOPED_TRACE(at);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const KilledAtRun run = runKilledAt(program, at, dir.path());
        ASSERT_TRUE(run.output.contains("ready")) << run.output.constData();
        if (run.killed) {
            ++killed;
            EXPECT_FALSE(run.output.contains("done ")) << "killed after the sheet said the payment was stored";
        } else {
            ASSERT_EQ(run.exitCode, 0) << run.output.constData();
            ASSERT_TRUE(run.output.contains("done queued")) << run.output.constData();
            finished = true; // the payment needs fewer writes than `at`
        }

        ASSERT_TRUE(TestStore::openEveryBox(dir.path()));
        QSet<QString> payments;
        for (const auto &p : Boxes::getPaiementDetteFournisseurs().value().values())
            payments.insert(p->pid.value_or(QString()));
        QSet<QString> queued;
        for (const auto &u : Boxes::getUpdates().value().values())
            if (u->table == QStringLiteral("paiement_dette"))
                queued.insert(u->upid.value_or(QString()));
        EXPECT_EQ(payments, queued) << "a payment without its queued change, or a change without its payment";
        if (finished) {
            EXPECT_EQ(payments.size(), 1);
        }
        TestStore::closeEveryBox();
        if (::testing::Test::HasFailure())
            return;
    }
    EXPECT_TRUE(finished);
    EXPECT_GE(killed, 2);
}
