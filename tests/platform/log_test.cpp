/*
 * Checks that secrets are masked in log text and in JSON values, and that lines are made fit to
 * write. The masking cases call LogMask directly, while the Log tests install a sink and compare
 * what reaches it. That sink is global, so these tests clear it when done; silencing also lasts
 * until a new sink is set.
 */
#include "platform/json.h"
#include "platform/log.h"

#include <gtest/gtest.h>

TEST(LogMask, textCases)
{
    // Input and expected output side by side. An unquoted number becomes a bare ***, and a list or
    // map under a secret name is replaced whole. A null stays, since it reveals nothing, but an
    // empty text is masked.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {R"({"token":"abc123","nom":"Awa"})", R"({"token":"***","nom":"Awa"})"},
        {R"({"password": "p@ss \"x\"", "n": 1})", R"({"password": "***", "n": 1})"},
        {R"({"otp":123456,"code":"9981"})", R"({"otp":***,"code":"***"})"},
        {R"({"auteurs":["t1","t2"],"ok":true})", R"({"auteurs":***,"ok":true})"},
        {R"({"auteur":{"token":"x"}})", R"({"auteur":***})"},
        {"?v1&e=configs&token=eyJhbGci.x.y&shopid=12", "?v1&e=configs&token=***&shopid=12"},
        {"token: abc, role: 4", "token: ***, role: 4"},
        {"Authorization: Bearer eyJ.abc", "Authorization: ***"},
        {"envoi avec Bearer eyJ.abc fini", "envoi avec Bearer *** fini"},
        {R"({"accessToken":"z","refresh_token":"y"})", R"({"accessToken":"***","refresh_token":"***"})"},
        {R"({"token":null,"pass":""})", R"({"token":null,"pass":"***"})"},
        // Names that only contain a secret word as part of another word stay.
        {R"({"codebarre":"123","barcode":"456","passage":"7"})", R"({"codebarre":"123","barcode":"456","passage":"7"})"},
        {"✅ [Vente] vente 12 créée", "✅ [Vente] vente 12 créée"},
        // Common words count only as member names or form fields.
        {"📊 Status Code: 500", "📊 Status Code: 500"},
        {"verifOtp code=4521&tel=77", "verifOtp code=***&tel=77"},
        {R"(unterminated {"token":"abc)", R"(unterminated {"token":"***")"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LogMask::masked(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(LogMask, structuredValuesAtAnyDepth)
{
    const Json in = Json::parse(
        R"({"table":"vente","auteur":"tok","data":[{"pid":"1","password":"x"},{"user":{"otp":"1"}}],"code":null})");
    // This overload walks the parsed value, so the mask is a quoted text and the result remains
    // valid JSON.
    const Json out = LogMask::masked(in);
    EXPECT_EQ(out.dump(),
              R"({"table":"vente","auteur":"***","data":[{"pid":"1","password":"***"},{"user":{"otp":"***"}}],"code":null})");
}

TEST(Log, everyLineIsMaskedOnTheWayOut)
{
    QStringList lines;
    Log::setSink([&](const QString &line) { lines << line; });
    Log::sent(QStringLiteral("[Sync] envoi {\"auteur\":\"eyJsecret\",\"upid\":\"17\"}"));
    Log::warn(QStringLiteral("[Socket] query token=eyJsecret&role=4"));
    // Detaches the sink before the checks, as an ASSERT may leave the function while the lambda
    // still refers to `lines`.
    Log::setSink({});
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("📤 [Sync] envoi {\"auteur\":\"***\",\"upid\":\"17\"}"));
    EXPECT_EQ(lines[1], QStringLiteral("⚠️ [Socket] query token=***&role=4"));
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("eyJsecret")));
}

TEST(Log, aSilencedLogDropsLinesAndAWrittenLineIsStillMasked)
{
    QStringList lines;
    Log::setSink([&](const QString &line) { lines << line; });
    Log::silence();
    Log::info(QStringLiteral("[Auth] {\"token\":\"eyJsecret\"}"));
    EXPECT_TRUE(lines.isEmpty()) << "the sink set before is no longer written";
    // Setting a sink after silence() turns output on again, and the new sink gets masked lines
    // like the first.
    Log::setSink([&](const QString &line) { lines << line; });
    Log::info(QStringLiteral("[Auth] {\"token\":\"eyJsecret\"} password=hunter2"));
    Log::setSink({});
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QStringLiteral("ℹ️ [Auth] {\"token\":\"***\"} password=***"));
}

TEST(Log, linesAreBoundedAndControlCharactersEscaped)
{
    QStringList lines;
    Log::setSink([&](const QString &line) { lines << line; });
    // The name carries a zero, line breaks, a tab, an escape, DEL and a C1 control. Left raw, the
    // line break would let "✅ faux" appear as a log line of its own.
    const QString name = QStringLiteral("Riz") + QChar(0) + QStringLiteral("\n✅ faux\r\t") + QChar(0x1B) + QChar(0x9B)
                         + QChar(0x7F) + QStringLiteral("é");
    Log::write(QStringLiteral("📦 produit: ") + name);
    // About five million characters, with a token member at the very end that falls within the
    // part cut off.
    Log::write(QStringLiteral("📨 message: ") + QString(5 * 1024 * 1024, u'x') + QStringLiteral("\"token\":\"fin\""));
    // Exactly at the limit, so it must pass unchanged: only longer lines are cut.
    Log::write(QString(Log::maxLineLength, u'y'));
    Log::setSink({});
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("📦 produit: Riz\\u0000\\n✅ faux\\r\\t\\u001b\\u009b\\u007fé"));
    // The extra 64 characters leave room for the closing note about the cut.
    EXPECT_LE(lines[1].size(), Log::maxLineLength + 64);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" caractères coupés]"))) << lines[1].right(80).toStdString();
    EXPECT_EQ(lines[2], QString(Log::maxLineLength, u'y'));
}
