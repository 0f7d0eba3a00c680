/*
 * Pins down how loosely typed JSON row values become text, booleans, image strings and member
 * lists. Most checks sit on a boundary: where number notation changes, which spellings count as a
 * boolean, the exact size at which an image is replaced. Absent results and empty text are kept
 * apart throughout. The last test guards the text form against recursion on very deep values.
 */
#include "services/sync/row_values.h"

#include <gtest/gtest.h>

namespace {

struct TextCase {
    const char *json;
    // Empty means that no text may come back, which differs from an expected "".
    std::optional<const char *> expected;
};

} // namespace

TEST(RowValues, textFormOfEachKind)
{
    // Integers stay bare while doubles keep a fraction, so 1500 and 1500.0 differ. Exponents
    // appear at 1e21 and 1e-7, but 0.000001 and 123456789012345680000.0 are written out in full.
    // Strings lose their quotes even inside lists and maps. A null value and a missing key both
    // give no text.
    const TextCase cases[] = {
        {R"({"v": 1500})", "1500"},
        {R"({"v": 1500.0})", "1500.0"},
        {R"({"v": 12.5})", "12.5"},
        {R"({"v": 1.5e3})", "1500.0"},
        {R"({"v": -3})", "-3"},
        {R"({"v": 1e21})", "1e+21"},
        {R"({"v": 1e-7})", "1e-7"},
        {R"({"v": 0.000001})", "0.000001"},
        {R"({"v": 123456789012345680000.0})", "123456789012345680000.0"},
        {R"({"v": -0.0})", "-0.0"},
        {R"({"v": "1500"})", "1500"},
        {R"({"v": " a "})", " a "},
        {R"({"v": ""})", ""},
        {R"({"v": true})", "true"},
        {R"({"v": [1, "a", {"k": 2.5}]})", "[1, a, {k: 2.5}]"},
        {R"({"v": null})", std::nullopt},
        {R"({"w": 1})", std::nullopt},
    };
    for (const TextCase &c : cases) {
        const Json row = Json::parse(c.json);
        const std::optional<QString> got = RowValues::text(row, "v");
        // An empty optional never equals a QString, so a missing result fails here even when "" is
        // expected.
        if (c.expected)
            EXPECT_EQ(got, QString::fromUtf8(*c.expected)) << c.json;
        else
            EXPECT_FALSE(got.has_value()) << c.json;
    }
}

TEST(RowValues, parseBoolReadsOnlyTheExactForms)
{
    // For recognised forms the fallback is the opposite of the expected value, so a pass cannot
    // come from the fallback. For the rest, such as 2, "TRUE" or " 1", the two are equal.
    struct Case {
        const char *json;
        bool fallback;
        bool expected;
    } cases[] = {
        {"true", false, true},  {"false", true, false}, {"1", false, true},     {"1.0", false, true},
        {"0", true, false},     {"0.0", true, false},   {"\"1\"", false, true}, {"\"true\"", false, true},
        {"\"false\"", true, false}, {"\"TRUE\"", false, false}, {"2", true, true}, {"\" 1\"", false, false},
        {"null", true, true},   {"[1]", false, false},
    };
    for (const Case &c : cases) {
        const Json value = Json::parse(c.json);
        EXPECT_EQ(RowValues::parseBool(&value, c.fallback), c.expected) << c.json;
    }
    EXPECT_TRUE(RowValues::parseBool(nullptr, true));
}

TEST(RowValues, optimizeImageKeepsSmallImagesAndReplacesHugeBase64)
{
    EXPECT_EQ(RowValues::optimizeImageBase64(std::nullopt), "default.png");
    EXPECT_EQ(RowValues::optimizeImageBase64(QString()), "default.png");
    // Blank text is trimmed to an empty string and does not become the default name; only an
    // absent or null string does.
    EXPECT_EQ(RowValues::optimizeImageBase64(QStringLiteral("   ")), "");
    EXPECT_EQ(RowValues::optimizeImageBase64(QStringLiteral("  default.png")), "default.png");
    // 102400 characters is the largest base64 text kept; one more brings the placeholder.
    const QString exact(102400, u'A');
    EXPECT_EQ(RowValues::optimizeImageBase64(exact), exact);
    EXPECT_EQ(RowValues::optimizeImageBase64(QString(102401, u'A')), RowValues::placeholderImage());
    EXPECT_EQ(RowValues::optimizeImageBase64(QString(199998, u'A') + QStringLiteral("==")), RowValues::placeholderImage());
    // Both strings have 200000 characters, but base64 ends in at most two pads, so three make this
    // one ordinary text that is kept whatever its length.
    const QString threePads = QString(199997, u'A') + QStringLiteral("===");
    EXPECT_EQ(RowValues::optimizeImageBase64(threePads), threePads);
    // The colon, semicolon and comma of the prefix are outside the base64 alphabet, so a data URL
    // passes through unchanged.
    const QString dataUrl = QStringLiteral("data:image/png;base64,") + QString(200000, u'A');
    EXPECT_EQ(RowValues::optimizeImageBase64(dataUrl), dataUrl);
}

TEST(RowValues, normalizeMembresDropsNullInAnyCase)
{
    EXPECT_FALSE(RowValues::normalizeMembres(QStringLiteral("NULL")).has_value());
    EXPECT_FALSE(RowValues::normalizeMembres(QString()).has_value());
    // The match covers the whole string without trimming, so a leading space is enough to keep the
    // value.
    EXPECT_EQ(RowValues::normalizeMembres(QStringLiteral(" null")), QStringLiteral(" null"));
    EXPECT_EQ(RowValues::normalizeMembres(QStringLiteral("[]")), QStringLiteral("[]"));
}

// A value nested far deeper than any parsed text may be (built in memory)
// is written out without running out of stack, in the same form.
TEST(RowValues, theTextFormOfAValueNestedAnyDepthNeverOverflows)
{
    // A small value fixes the exact notation first, including an empty list, before the deep one
    // is checked by length and prefix.
    Json shallow = Json::object();
    shallow["a"] = Json::array({1, Json::object({{"b", "x"}}), Json::array()});
    EXPECT_EQ(RowValues::textForm(shallow).value_or(QString()), QStringLiteral("{a: [1, {b: x}, []]}"));
    Json deep = Json::object();
    Json *inner = &deep;
    constexpr int depth = 100000;
    for (int i = 0; i < depth; ++i) {
        (*inner)["a"] = Json::object();
        // Moves to the object just inserted, so the next round nests inside it; the outer levels
        // are not touched again, which keeps the pointer valid.
        inner = &(*inner)["a"];
    }
    const QString text = RowValues::textForm(deep).value_or(QString());
    // Each level adds "{a: " and "}", five characters, around the innermost "{}": 100000 * 5 + 2 =
    // 500002.
    EXPECT_EQ(text.size(), qsizetype(depth) * 5 + 2);
    EXPECT_TRUE(text.startsWith(QStringLiteral("{a: {a: ")));
}
