/*
 * Checks InternetHelper against local TCP servers, so no outside host is needed. The answer of
 * hasConnection arrives later through a callback, which is why the tests wait on an optional or a
 * list filled by a lambda. The last test follows the status signal through a server that closes
 * and listens again.
 */
#include "common/internet_helper.h"
#include "platform/settings.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

TEST(InternetHelper, noServiceMeansOfflineWithoutContactingAnyone)
{
    InternetHelper helper;
    EXPECT_TRUE(helper.targets().isEmpty());
    // Empty means no answer yet, which a plain bool could not tell from an answer of false.
    std::optional<bool> answer;
    helper.hasConnection(nullptr, [&](bool connected) { answer = connected; });
    QTRY_VERIFY(answer.has_value());
    EXPECT_FALSE(*answer);
}

TEST(InternetHelper, targetsAreTheConfiguredHosts)
{
    qputenv("TEVO_API_URL", "https://api.example.test/");
    qputenv("TEVO_SOCKET_URL", "http://127.0.0.1:3000");
    // Settings takes in the changed environment on reload, so the variables are set before it, and
    // removed before the second reload that restores the usual state ahead of the checks.
    Settings::instance().reload();
    const auto targets = InternetHelper::configuredTargets();
    qunsetenv("TEVO_API_URL");
    qunsetenv("TEVO_SOCKET_URL");
    Settings::instance().reload();
    ASSERT_EQ(targets.size(), 2);
    // No port is written in the address, so https gives 443; the second address keeps its own
    // 3000.
    EXPECT_EQ(targets[0], (InternetHelper::Target{"api.example.test", 443}));
    EXPECT_EQ(targets[1], (InternetHelper::Target{"127.0.0.1", 3000}));
}

TEST(InternetHelper, reachableWhenOneTargetAccepts)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // Read before closing, because a closed server reports port 0. Nothing listens there
    // afterwards, so a connection to it fails.
    const quint16 closedPort = closed.serverPort();
    closed.close();

    InternetHelper helper;
    // The closed port comes first: one failure must not settle the answer while another target can
    // still accept.
    helper.setTargets({{"127.0.0.1", closedPort}, {"127.0.0.1", server.serverPort()}});
    std::optional<bool> answer;
    helper.hasConnection(nullptr, [&](bool connected) { answer = connected; });
    QTRY_VERIFY(answer.has_value());
    EXPECT_TRUE(*answer);

    helper.setTargets({{"127.0.0.1", closedPort}});
    answer.reset();
    helper.hasConnection(nullptr, [&](bool connected) { answer = connected; });
    QTRY_VERIFY(answer.has_value());
    EXPECT_FALSE(*answer);
}

TEST(InternetHelper, goneContextIsNeverCalled)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    InternetHelper helper;
    helper.setTargets({{"127.0.0.1", server.serverPort()}});
    bool called = false;
    auto *context = new QObject;
    helper.hasConnection(context, [&](bool) { called = true; });
    // Deleted before the event loop runs again, so the answer is still pending when its context
    // goes.
    delete context;
    // The local server answers within milliseconds: no call within the window.
    EXPECT_STAYS(!called, 200);
}

TEST(InternetHelper, statusStreamEmitsChangesOnlyWhileListened)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // Kept because the server must later listen again on the very port the helper checks.
    const quint16 port = server.serverPort();
    InternetHelper helper;
    helper.setTargets({{"127.0.0.1", port}});
    helper.setIntervalMs(50);
    helper.setTimeoutMs(500);

    QList<bool> statuses;
    // Connecting to the signal is all it takes to get a first status; no check is asked for by
    // hand.
    auto connection = QObject::connect(&helper, &InternetHelper::onStatusChange,
                                       [&](bool connected) { statuses << connected; });
    QTRY_COMPARE(statuses.size(), 1);
    EXPECT_TRUE(statuses[0]);
    // Same status over four checks of 50 ms: nothing more.
    EXPECT_STAYS(statuses.size() == 1, 200);
    server.close();
    QTRY_COMPARE(statuses.size(), 2);
    EXPECT_FALSE(statuses[1]);

    QObject::disconnect(connection);
    // With the server back, a check still running would add a third status, true after false.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
    // No one listens: the checks that would see the change within 200 ms never run.
    EXPECT_STAYS(statuses.size() == 2, 200);
}
