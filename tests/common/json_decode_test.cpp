#include "common/json_decode.h"

#include <QFutureWatcher>
#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(JsonDepth, cases)
{
    const struct {
        QString text;
        bool safe;
    } cases[] = {
        {QString(40, u'[') + QString(40, u']'), true},
        {QString(41, u'[') + QString(41, u']'), false},
        {QStringLiteral("{\"a\":\"") + QString(41, u'[') + QStringLiteral("\"}"), true},
        // An escaped quote does not end the string: the brackets after it stay inside.
        {QStringLiteral("[\"x\\\"") + QString(45, u'{') + QStringLiteral("\"]"), true},
        // A single-quoted run counts as a string even though it is not JSON.
        {QStringLiteral("['") + QString(45, u'[') + QStringLiteral("']"), true},
        // Unbalanced closing brackets pass: this is no validity check.
        {QString(50, u']') + QString(40, u'['), true},
        {QString(20, u'{') + QString(21, u'['), false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isJsonDepthSafe(c.text), c.safe) << c.text.toStdString();
        EXPECT_EQ(isJsonDepthSafe(c.text.toUtf8()), c.safe) << c.text.toStdString();
    }
}

TEST(JsonDecode, listDecoderWantsAList)
{
    EXPECT_FALSE(decodeJsonListInIsolate(QStringLiteral("{}")).ok());
    const JsonDecoded empty = decodeJsonListInIsolate(QStringLiteral("[]"));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value->empty());
    EXPECT_FALSE(decodeJsonInIsolate(QStringLiteral("<html>")).ok());
    EXPECT_FALSE(decodeJsonInIsolate(QStringLiteral("<html>")).error.isEmpty());
    // Too deep is refused before the parser sees it.
    EXPECT_FALSE(decodeJsonInIsolate(QString(100000, u'[')).ok());
}

TEST(JsonDecode, workerHandsTheValueBack)
{
    QString text = QStringLiteral("[");
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("{\"pid\":\"%1\",\"nom\":\"Café\"},").arg(i);
    text += QStringLiteral("{}]");
    QFutureWatcher<JsonDecoded> watcher;
    QSignalSpy finished(&watcher, &QFutureWatcher<JsonDecoded>::finished);
    watcher.setFuture(decodeJsonListInWorker(text));
    ASSERT_TRUE(finished.wait(10000));
    const JsonDecoded result = watcher.result();
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value->size(), 20001u);
    EXPECT_EQ((*result.value)[5]["nom"], "Café");
}
