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
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>

// A process recording sales is killed at random moments; after each kill
// every box opens again and every sale whose write had returned is there
// with all its lines and its queued change.
TEST(SaleCrash, killedRecorderLosesNoReturnedSale)
{
    const QString program = QDir(TestEnv::binaryDir()).filePath(QStringLiteral("sale_recorder"));
    ASSERT_TRUE(QFile::exists(program)) << program.toStdString();
    TestStore::closeEveryBox();

    QSet<QString> returned;
    int withSales = 0;
    // A loaded machine starts the recorder late and many kills land before
    // its first sale: rounds go on until enough of them recorded sales.
    for (int round = 0; round < 200 && withSales < 25; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        child.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        child.start(program, {});
        ASSERT_TRUE(child.waitForStarted());
        // Odd rounds are killed at any moment, start-up included; even rounds
        // only once the recorder has returned its first sale, so that a
        // loaded machine (a first sale can take a few hundred milliseconds)
        // still kills most runs in the middle of sales.
        QByteArray output;
        if (round % 2 == 0) {
            while (!output.contains("done ") && child.waitForReadyRead(10000))
                output += child.readAllStandardOutput();
            QThread::msleep(40 + QRandomGenerator::global()->bounded(250));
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

        QSet<QString> ventes;
        for (const auto &v : Boxes::getVentes().value().values())
            ventes.insert(v->vid.value_or(QString()));
        QHash<QString, int> lineCount;
        for (const auto &i : Boxes::getItems().value().values())
            ++lineCount[i->vid.value_or(QString())];
        QSet<QString> queued;
        for (const auto &u : Boxes::getUpdates().value().values())
            if (u->table == QStringLiteral("vente"))
                queued.insert(u->upid.value_or(QString()));
        for (const QString &vid : returned) {
            ASSERT_TRUE(ventes.contains(vid)) << vid.toStdString();
            ASSERT_EQ(lineCount.value(vid), 3) << vid.toStdString();
            ASSERT_TRUE(queued.contains(vid)) << vid.toStdString();
        }
        TestStore::closeEveryBox();
    }
    std::printf("[ sales recorded by killed runs: %d in %d rounds ]\n", int(returned.size()), withSales);
    EXPECT_GE(withSales, 20) << "too few rounds got to record a sale";
}
