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
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TEVO_DATA_DIR"), dir.path());
        child.setProcessEnvironment(environment);
        child.start(recorderProgram(), {QStringLiteral("--kill-at"), QString::number(at)});
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray output = child.readAllStandardOutput();
        ASSERT_TRUE(output.contains("ready")) << output.constData();
        if (child.exitStatus() == QProcess::CrashExit) {
            ++killed;
            EXPECT_FALSE(output.contains("done ")) << "killed after its sale had returned";
        } else {
            ASSERT_EQ(child.exitCode(), 0) << output.constData();
            ASSERT_TRUE(output.contains("done "));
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
    // The sale, its walk-in customer, three movements, three stock figures,
    // its lines and its queued changes: many instants were tried.
    EXPECT_GE(killed, 8);
}

// A process recording sales is killed at random moments; after each kill
// every box opens again, every sale whose write had returned is there, and
// every sale on disk is whole and queued.
TEST(SaleCrash, killedRecorderLosesNoReturnedSale)
{
    ASSERT_TRUE(QFile::exists(recorderProgram())) << recorderProgram().toStdString();
    TestStore::closeEveryBox();

    QSet<QString> returned;
    int withSales = 0;
    // A loaded machine starts the recorder late and many kills land before
    // its first sale: rounds go on until enough of them recorded sales.
    for (int round = 0; round < 200 && withSales < 25; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        child.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        child.start(recorderProgram(), {});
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
    EXPECT_GE(withSales, 20) << "too few rounds got to record a sale";
}
