/*
 * Checks the helpers around server requests: the device description kept in the preferences, the
 * cleaning and reading of server answers, the log of a sale answer, and the addresses tried for
 * logos and avatars. Most tests run a table or a list of texts through one function. The log sink,
 * the settings and the preferences are shared by the whole process, so two small guards put the
 * sink and the service address back when a test ends.
 */
#include "common/request_helpers.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/settings.h"

#include <gtest/gtest.h>

namespace {
// Swallows log lines for as long as it lives. The destructor resets the sink even when an ASSERT
// leaves the test early.
struct QuietLog {
    QuietLog() { Log::setSink([](const QString &) {}); }
    ~QuietLog() { Log::setSink({}); }
};

// Points the service address at url for one scope. Both ends change the environment first and
// reload after, since a reload done earlier would still read the former value.
struct ServiceAt {
    explicit ServiceAt(const char *url)
    {
        qputenv("TEVO_API_URL", url);
        Settings::instance().reload();
    }
    ~ServiceAt()
    {
        qunsetenv("TEVO_API_URL");
        Settings::instance().reload();
    }
};
} // namespace

TEST(DeviceInfo, buildsTheCurrentFormatOnceAndReusesIt)
{
    QuietLog quiet;
    const Json device = getDeviceInfo();
    const std::vector<std::string> keys = {"name", "systemName", "systemVersion", "model", "localizedModel",
                                           "identifierForVendor", "isPhysicalDevice", "utsname.sysname:",
                                           "utsname.nodename:", "utsname.release:", "utsname.version:",
                                           "utsname.machine:", "deviceBrand", "deviceModel"};
    // Keys are collected in iteration order, so the comparison checks their order as well as their
    // names. The colon in the "utsname." keys is part of the key.
    std::vector<std::string> seen;
    for (auto it = device.begin(); it != device.end(); ++it)
        seen.push_back(it.key());
    EXPECT_EQ(seen, keys);
    EXPECT_EQ(device["systemName"], "Linux");
    EXPECT_EQ(device["isPhysicalDevice"], true);

    // Stored, then reused as it is.
    Preferences::instance().setString("device", R"({"name":"caisse-1","systemName":"Linux","x":1})");
    EXPECT_EQ(getDeviceInfo()["name"], "caisse-1");
    // The stored text comes back unchanged, even with the extra "x" that the built form does not
    // have.
    EXPECT_EQ(getDeviceInfoForRequest(), QStringLiteral(R"({"name":"caisse-1","systemName":"Linux","x":1})"));
}

TEST(DeviceInfo, oldEmptyOrBrokenStoredFormsAreReplaced)
{
    QuietLog quiet;
    // An old form holding only an id, an empty object, an empty text and broken JSON: none of them
    // has a "systemName", and each must give way to a newly built description.
    for (const char *stored : {R"({"id":"abc"})", "{}", "", "{pas du json"}) {
        Preferences::instance().setString("device", stored);
        const Json device = getDeviceInfo();
        EXPECT_TRUE(device.contains("systemName")) << stored;
        EXPECT_FALSE(device.contains("id")) << stored;
        // Read back from the preferences to show that the new description was saved too, not just
        // returned.
        const auto saved = JsonText::parse(*Preferences::instance().getString("device"));
        ASSERT_TRUE(saved);
        EXPECT_EQ(*saved, device);
    }
}

TEST(DeviceInfo, extractDeviceIdCases)
{
    QuietLog quiet;
    const QString current = QStringLiteral(R"({"name":"pc","systemName":"Linux"})");
    // A text in the current form is returned whole. An older object gives its identifier: a null
    // "id" is passed over and the number 42 becomes the text "42". What is not an object comes
    // back as given, and an absent value gives an empty text.
    const struct {
        std::optional<QString> in;
        QString out;
    } cases[] = {
        {std::nullopt, QString()},
        {QString(), QString()},
        {current, current},
        {QStringLiteral(R"({"uid":42,"id":null})"), QStringLiteral("42")},
        {QStringLiteral(R"({"device_id":"d-1"})"), QStringLiteral("d-1")},
        {QStringLiteral("pas du json"), QStringLiteral("pas du json")},
        {QStringLiteral("[1,2]"), QStringLiteral("[1,2]")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(extractDeviceId(c.in), c.out) << c.in.value_or("(absent)").toStdString();
}

TEST(Responses, cleanJsonResponseCases)
{
    // Text before the JSON is cut, and braces inside comments and scripts do not count as its
    // start or end: in the "note" row only {"ok":true} remains. A body that opens with markup
    // gives an empty text. The result is not validated, so the unbalanced {"a":[1,2} passes
    // through.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"<html><body>Erreur 500</body></html>", ""},
        {"   ", ""},
        {"Warning: deprecated in x.php\n{\"status\":1}", "{\"status\":1}"},
        {"<!-- c { --> <script type=\"x\">var a = {b: 1};</script>\n[{\"a\":1}] fin", ""},
        {"note <!-- a { b --> {\"ok\":true} <script>if(x){}</script>", "{\"ok\":true}"},
        {"texte sans accolades", ""},
        {"} avant {", ""},
        {"{\"a\":[1,2}", "{\"a\":[1,2}"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cleanJsonResponse(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(Responses, paymentUrlAndErrorCases)
{
    // Dereferences the parse result unchecked, so the texts given to it must be valid JSON.
    const auto json = [](const char *text) { return *JsonText::parse(text); };
    // An address at the top level wins over one nested under "paiement".
    EXPECT_EQ(extractPaymentUrlFromServerResponse(
                  json(R"({"url":"https://a","paiement":{"stripe_checkout_url":"https://b"}})")),
              QStringLiteral("https://a"));
    // A blank "link" counts as missing, so the search goes on into "return"; the address found
    // there is trimmed.
    EXPECT_EQ(extractPaymentUrlFromServerResponse(json(R"({"link":"   ","return":{"wave_launch_url":" https://w "}})")),
              QStringLiteral("https://w"));
    EXPECT_EQ(extractPaymentUrlFromServerResponse(json(R"(["https://x"])")), QString());
    // The key decides, not the value: an address under an unknown key is not picked up.
    EXPECT_EQ(extractPaymentUrlFromServerResponse(json(R"({"userdata":"https://x"})")), QString());

    // The text "0" means failure just as false and 0.0 do below. The empty message is skipped and
    // the number 500 is turned into text.
    EXPECT_EQ(extractCreateVenteError(json(R"({"status":"0","message":"","error":500})")), QStringLiteral("500"));
    EXPECT_EQ(extractCreateVenteError(json(R"({"status":1,"message":"ok"})")), std::nullopt);
    EXPECT_EQ(extractCreateVenteError(json(R"({"status":false,"message":" Stock insuffisant "})")),
              QStringLiteral("Stock insuffisant"));
    // Without a failing status, "error_type" alone is not taken as an error.
    EXPECT_EQ(extractCreateVenteError(json(R"({"error_type":"x"})")), std::nullopt);
    EXPECT_EQ(extractCreateVenteError(json(R"({"status":0.0,"error":"e"})")), QStringLiteral("e"));

    // Technical texts about a missing payment service are replaced by a sentence for the user; the
    // next case shows that "WAVE" matches in capitals.
    EXPECT_EQ(formatPaymentErrorForUser(QStringLiteral("Class Stripe\\Stripe not found")),
              QStringLiteral("Le paiement par carte est temporairement indisponible. Le service Stripe n'est pas "
                             "configuré sur le serveur."));
    EXPECT_EQ(formatPaymentErrorForUser(QStringLiteral("WAVE api not found")),
              QStringLiteral("Le paiement Wave est temporairement indisponible."));
    // Other errors keep their own words: outer blanks go and "Erreur serveur" is shortened to
    // "Erreur".
    EXPECT_EQ(formatPaymentErrorForUser(QStringLiteral(" Erreur serveur: délai dépassé ")),
              QStringLiteral("Erreur: délai dépassé"));
    EXPECT_EQ(formatPaymentErrorForUser(QStringLiteral("  ")), QString());
}

TEST(Responses, saleAnswerLogFollowsItsLayout)
{
    QStringList lines;
    Log::setSink([&](const QString &line) { lines << line; });
    // The raw body is empty, the cleaned one is "{}" and the parsed one holds "a", so each logged
    // line shows which of the three it was made from.
    logCreateVenteServerResponse(QString(), 500, {QStringLiteral("{}"), *JsonText::parse("{\"a\":1}"), true});
    // The sink writes into the local list, so it is removed before an ASSERT can leave the test.
    Log::setSink({});
    // Guards the indexes used below, which go up to 9.
    ASSERT_GE(lines.size(), 10);
    EXPECT_EQ(lines[1], QStringLiteral("📥 RÉPONSE SERVEUR - createVente"));
    EXPECT_EQ(lines[3], QStringLiteral("📊 Status Code: 500"));
    EXPECT_EQ(lines[5], QStringLiteral("[VIDE]"));
    EXPECT_EQ(lines[6], QStringLiteral("📦 Body nettoyé (2 caractères):"));
    EXPECT_EQ(lines[8], QStringLiteral("✅ JSON complet:"));
    // One log line: its line breaks are written as escapes.
    EXPECT_EQ(lines[9], QStringLiteral("{\\n  \"a\": 1\\n}"));
}

TEST(Uploads, logoAndAvatarAddresses)
{
    ServiceAt service("http://127.0.0.1:8080/");
    // Written without the final slash of the configured address: the helpers must not produce a
    // double slash when they join the parts.
    const QString base = QStringLiteral("http://127.0.0.1:8080");
    EXPECT_EQ(resolveShopLogoUrl(QStringLiteral("uploads/shops/a.png")), base + "/public/uploads/shops/uploads/shops/a.png");
    // The given path is first put whole behind the logo folder, which repeats "uploads/shops". The
    // next candidates use the path from other roots, and the last one keeps just the file name
    // under "/images".
    EXPECT_EQ(resolveShopLogoUrlCandidates(QStringLiteral("uploads/shops/a.png")),
              QStringList({base + "/public/uploads/shops/uploads/shops/a.png", base + "/public/uploads/shops/a.png",
                           base + "/uploads/shops/a.png", base + "/images/a.png"}));
    // An address without a scheme is completed with https and not joined to the service address.
    EXPECT_EQ(resolveShopLogoUrl(QStringLiteral("//cdn.example/x/logo.png")), QStringLiteral("https://cdn.example/x/logo.png"));
    EXPECT_EQ(resolveShopLogoUrlCandidates(QStringLiteral("//cdn.example/x/logo.png")).size(), 4);
    // "default.png" stands for no logo, with blanks around it or inside a folder, so there is
    // nothing to load.
    EXPECT_EQ(resolveShopLogoUrl(QStringLiteral(" default.png ")), std::nullopt);
    EXPECT_EQ(resolveShopLogoUrl(QStringLiteral("a/default.png")), std::nullopt);
    EXPECT_EQ(resolveShopLogoUrl(std::nullopt), std::nullopt);
    EXPECT_EQ(resolveShopLogoUrl(QStringLiteral("/public/uploads/shops/b.png")), base + "/public/uploads/shops/b.png");
    EXPECT_EQ(resolveShopLogoUrl(QStringLiteral("public/uploads/shops/b.png")), base + "/public/uploads/shops/b.png");
    // Whatever stands before "public/uploads/shops/" is dropped, so an old prefix gives the same
    // address as the two forms above.
    EXPECT_EQ(resolveShopLogoUrl(QStringLiteral("old/public/uploads/shops/b.png")), base + "/public/uploads/shops/b.png");
    EXPECT_EQ(resolveShopLogoUrl(QStringLiteral("https://x/y.png")), QStringLiteral("https://x/y.png"));
    // The candidates never repeat an address.
    EXPECT_EQ(resolveShopLogoUrlCandidates(QStringLiteral("b.png")),
              QStringList({base + "/public/uploads/shops/b.png", base + "/uploads/shops/b.png", base + "/images/b.png"}));
    EXPECT_EQ(resolveAvatarUrlCandidates(QStringLiteral("u.jpg")),
              QStringList({base + "/public/uploads/avatar/u.jpg", base + "/uploads/avatar/u.jpg"}));
    EXPECT_TRUE(isBenignShopLogoLoadError(QStringLiteral("EncodingError: x")));
    EXPECT_FALSE(isBenignShopLogoLoadError(QStringLiteral("404")));
}
