/*
 * Pins down how JSON text is read, written and converted to Qt variants. Member order and the
 * difference between 1 and 1.0 must survive both the text and the variant round trip. Bad input
 * yields an empty result with a reason, and nesting is limited.
 */
#include "platform/json.h"

#include <QVariantMap>
#include <gtest/gtest.h>

TEST(JsonText, keepsMemberOrderAndWholeVersusReal)
{
    // The members are deliberately not in alphabetical order, so a parser that sorts them would
    // fail the comparison.
    const QByteArray text = R"({"z":1,"a":1.0,"m":[2,2.5,"é"],"b":null})";
    const auto value = JsonText::parse(text);
    ASSERT_TRUE(value);
    EXPECT_EQ(JsonText::dump(*value), text);
}

TEST(JsonText, malformedInputGivesNothingWithAReason)
{
    for (const QByteArray &bad : {QByteArray("{"), QByteArray(""), QByteArray("<html>"), QByteArray("{\"a\":}")}) {
        QString error;
        EXPECT_FALSE(JsonText::parse(bad, &error)) << bad.constData();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(JsonText, invalidUtf8IsReplacedNotThrown)
{
    Json value = Json::object();
    // 0xE9 opens a three-byte UTF-8 sequence that is never completed, as in Latin-1 text taken for
    // UTF-8.
    value["nom"] = std::string("caf\xe9", 4);
    EXPECT_NO_THROW(JsonText::dump(value));
}

TEST(JsonText, variantEdgeKeepsKinds)
{
    const auto value = JsonText::parse(R"({"n":3,"r":3.0,"t":"3","l":[true,null],"m":{"k":"v"}})");
    ASSERT_TRUE(value);
    const QVariantMap map = JsonText::toVariant(*value).toMap();
    EXPECT_EQ(map["n"].typeId(), QMetaType::LongLong);
    EXPECT_EQ(map["r"].typeId(), QMetaType::Double);
    EXPECT_EQ(map["t"].typeId(), QMetaType::QString);
    // A real with no fraction must stay a double in the variant, otherwise it would return as "3".
    EXPECT_EQ(JsonText::fromVariant(map)["r"].dump(), "3.0");
    EXPECT_EQ(JsonText::fromVariant(map)["l"].dump(), "[true,null]");
    EXPECT_EQ(JsonText::textOf(*value, "n"), QStringLiteral("3"));
    EXPECT_EQ(JsonText::textOf(*value, "r"), QStringLiteral("3.0"));
    EXPECT_EQ(JsonText::textOf(*value, "absent", "x"), QStringLiteral("x"));
}

// Every text parsed is bounded like the pull: 40 levels of lists and maps
// read, 41 refused with a French reason, brackets inside texts not counted.
TEST(JsonText, aTextNestedDeeperThanThePullAllowsIsRefused)
{
    // nested(2, "[", "]") gives "[[]]".
    auto nested = [](int depth, const char *open, const char *close) {
        return QByteArray(open).repeated(depth) + QByteArray(close).repeated(depth);
    };
    EXPECT_TRUE(JsonText::parse(nested(40, "[", "]")));
    // Repeating leaves the innermost map without a value, which is malformed for another reason
    // than depth. The replacement puts a 1 there.
    EXPECT_TRUE(JsonText::parse(nested(39, "{\"a\":", "}").replace("{\"a\":}", "{\"a\":1}")));
    QString error;
    EXPECT_FALSE(JsonText::parse(nested(41, "[", "]"), &error));
    EXPECT_EQ(error, QStringLiteral("JSON trop imbriqué (plus de 40 niveaux)"));
    // Takes the QString overload, so the limit is checked on that path as well.
    EXPECT_FALSE(JsonText::parse(QString::fromLatin1(nested(100000, "{\"a\":", "}"))));
    EXPECT_TRUE(JsonText::parse("[\"" + QByteArray(500, '[') + "\"]"));
}
