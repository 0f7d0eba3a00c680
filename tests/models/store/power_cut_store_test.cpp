#include "store_fixture.h"

#include "models/store/box_testing.h"
#include "platform/log.h"
#include "support/power_cut.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace storetest;

// Every disk state a power cut may leave, at every instant of a run of
// actions, opened as the next start would: each action whole or gone, none
// half applied, and from the instant a screen was told "done", whole.
namespace {

using Contents = std::map<QString, QStringList>;

const QStringList boxNames{QStringLiteral("sales"), QStringLiteral("lines"), QStringLiteral("updates"),
                           QStringLiteral("extra")};

std::unique_ptr<RecordStore> makeStore(const QString &directory)
{
    auto s = std::make_unique<RecordStore>();
    EXPECT_TRUE(s->init(directory).ok());
    EXPECT_TRUE(s->registerAdapter<AckAdapter>().ok());
    s->setHoldsTurnWrites(true);
    return s;
}

Contents contentsOf(RecordStore &store)
{
    Contents out;
    for (const QString &name : boxNames) {
        auto box = store.openBox<Ack>(name);
        if (!box.ok()) {
            out[name] << QStringLiteral("ne s'ouvre pas: ") + box.errorString();
            continue;
        }
        for (const auto &[key, value] : box.value().toMap())
            out[name] << key.toString() + u'=' + value->upid.value_or(QString());
    }
    return out;
}

QString text(const Contents &contents)
{
    QStringList parts;
    for (const auto &[box, keys] : contents)
        parts << box + QStringLiteral(": ") + keys.join(u',');
    return parts.join(QStringLiteral(" | "));
}

} // namespace

TEST(StorePowerCut, everyActionIsWholeOrGoneAtEveryInstantAndWholeOnceDone)
{
    Log::setSink([](const QString &) {});
    const QString dir = TestEnv::dataDir();
    {
        auto seed = makeStore(dir);
        auto sales = seed->openBox<Ack>(QStringLiteral("sales")).value();
        auto lines = seed->openBox<Ack>(QStringLiteral("lines")).value();
        ASSERT_TRUE(sales.add(ack(QStringLiteral("s0"))).ok());
        ASSERT_TRUE(lines.add(ack(QStringLiteral("l0"))).ok());
        QCoreApplication::processEvents();
        seed->closeAll();
    }
    std::vector<Contents> expected;
    std::vector<qsizetype> doneAt;
    auto recorder = std::make_unique<PowerCutRecorder>(dir);
    {
        auto store = makeStore(dir);
        expected.push_back(contentsOf(*store));
        auto sales = store->openBox<Ack>(QStringLiteral("sales")).value();
        auto lines = store->openBox<Ack>(QStringLiteral("lines")).value();
        auto updates = store->openBox<Ack>(QStringLiteral("updates")).value();
        auto extra = store->openBox<Ack>(QStringLiteral("extra")).value();
        const std::vector<std::function<void()>> actions = {
            // A sale: its row, two lines, its queued change.
            [&] {
                ASSERT_TRUE(sales.add(ack(QStringLiteral("s1"))).ok());
                ASSERT_TRUE(lines.add(ack(QStringLiteral("l1"))).ok());
                ASSERT_TRUE(lines.add(ack(QStringLiteral("l2"))).ok());
                ASSERT_TRUE(updates.add(ack(QStringLiteral("u1"))).ok());
            },
            // A change of a record, a removal, a box whose file is new.
            [&] {
                ASSERT_TRUE(sales.put(0u, ack(QStringLiteral("s0 changed"))).ok());
                ASSERT_TRUE(lines.remove(1u).ok());
                ASSERT_TRUE(extra.add(ack(QStringLiteral("e1"))).ok());
                ASSERT_TRUE(updates.add(ack(QStringLiteral("u2"))).ok());
            },
            // An action of a single write, then the checkpoint it calls.
            [&] {
                ASSERT_TRUE(updates.add(ack(QStringLiteral("u3"))).ok());
                ASSERT_TRUE(store->checkpoint().ok());
            },
            [&] { ASSERT_TRUE(sales.add(ack(QStringLiteral("s4"))).ok()); },
        };
        for (const auto &action : actions) {
            action();
            store->journal().whenCommitted(nullptr, [&](bool committed) {
                EXPECT_TRUE(committed);
                doneAt.push_back(recorder->count());
            });
            QCoreApplication::processEvents();
            expected.push_back(contentsOf(*store));
        }
        ASSERT_EQ(doneAt.size(), actions.size());
        recorder->stop();
        // The power cut comes while the program runs: nothing of its close.
        BoxTesting::setWriteFailure({});
        store.release(); // never closed: a power cut does not close it
    }

    QTemporaryDir cut;
    int states = 0;
    for (qsizetype instant = 0; instant <= recorder->count(); ++instant) {
        // The last action told done by this instant.
        int done = 0;
        while (done < int(doneAt.size()) && doneAt[size_t(done)] <= instant)
            ++done;
        for (const PowerCutRecorder::State &state : recorder->allStatesAt(instant)) {
            ++states;
            SCOPED_TRACE(QStringLiteral("instant %1, %2").arg(instant).arg(state.describe).toStdString());
            QString error;
            ASSERT_TRUE(PowerCutRecorder::writeState(state, cut.path(), &error)) << error.toStdString();
            auto started = makeStore(cut.path());
            const WriteJournal::Recovery recovery = started->journal().recover();
            EXPECT_TRUE(recovery.error.isEmpty()) << recovery.error.toStdString();
            EXPECT_TRUE(recovery.keptAside.isEmpty());
            const Contents found = contentsOf(*started);
            // Whole or gone: one of the states between actions, and not one
            // before the last action told done.
            int matched = -1;
            for (size_t i = 0; i < expected.size(); ++i) {
                if (expected[i] == found)
                    matched = int(i);
            }
            EXPECT_GE(matched, done) << "found " << text(found).toStdString() << "\nops:\n"
                                     << recorder->describeOps(0, instant).toStdString();
            started->closeAll();
        }
    }
    EXPECT_GT(states, 100);
    Log::setSink({});
}
