/*
 * Checks how the shop list is fetched, kept in the shops_list preference and read back. An answer
 * replaces the stored list when it is a usable JSON array; the failures tried here leave the
 * previous list as it was. Loading calls its callback after a failure too, which is what lets one
 * helper wait for every outcome. Reading works from the preference alone, so its test writes that
 * directly and needs no answer from the service.
 */
#include "services/shops_storage.h"
#include "services_fixture.h"

#include <QElapsedTimer>

namespace {

class ShopsStorageTest : public ServicesFixture
{
protected:
    void loadAndWait(const QString &token = QStringLiteral("tok-secret"), int timeout = ShopsStorage::timeoutMs)
    {
        bool done = false;
        ShopsStorage::loadFromServer(token, nullptr, [&] { done = true; }, timeout);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(done, 5000); }();
    }
    // The marker tells a missing preference from one stored as an empty string.
    static QString stored() { return prefs().getString(QStringLiteral("shops_list")).value_or(QStringLiteral("(absent)")); }
};

// A valid list whose shop is in none of the seeded answers, so any overwrite shows.
const char *const previousList = R"([{"shopid":"7","nom":"Ancienne"}])";

} // namespace

TEST_F(ShopsStorageTest, aGoodAnswerIsStoredAsSentAndRead)
{
    ASSERT_TRUE(service->seed({{"shops", Json::parse(R"([{"shopid":"12","nom":"Chez Awa","typebise":"1"},
                                                         {"shopid":"13","nom":"Quincaillerie Diop","role":"3"}])")}}));
    loadAndWait();

    const Json requests = requestsFor("configs");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "GET");
    EXPECT_EQ(requests[0]["query"]["token"], "tok-secret");
    // The fields keep the order in which they were sent; sorted keys would put nom before shopid.
    EXPECT_EQ(stored(), QString::fromUtf8(R"([{"shopid":"12","nom":"Chez Awa","typebise":"1"},{"shopid":"13","nom":"Quincaillerie Diop","role":"3"}])"));
    EXPECT_TRUE(logged(QStringLiteral("✅ Shops chargés depuis le serveur et stockés en")));
    EXPECT_TRUE(logged(QStringLiteral("2 boutiques)")));
    // The token travels in the query, so a log line that printed the whole request would reveal
    // it.
    EXPECT_FALSE(logged(QStringLiteral("tok-secret")));

    const QList<Json> shops = ShopsStorage::getShops();
    ASSERT_EQ(shops.size(), 2);
    EXPECT_EQ(shops[0]["nom"], "Chez Awa");
    EXPECT_EQ(shops[1]["shopid"], "13");
}

TEST_F(ShopsStorageTest, aBadAnswerLeavesTheStoredListAndIsLogged)
{
    // Sixty nested arrays are well-formed JSON, so this case is refused for its depth and not its
    // syntax.
    std::string deep(60, '[');
    deep += std::string(60, ']');
    struct Case {
        const char *name;
        Json seed;
    };
    // The last case carries a proper list with its status 500: the status alone must be enough to
    // refuse it.
    const Case cases[] = {
        {"HTML page", {{"raw", "<!DOCTYPE html><html><body>Erreur</body></html>"}}},
        {"empty body", {{"raw", "  \n"}}},
        {"JSON object", {{"body", {{"status", 0}, {"message", "token invalide"}}}}},
        {"not JSON", {{"raw", "[{\"shopid\": 12"}}},
        {"too deep", {{"raw", deep}}},
        {"status 500", {{"status", 500}, {"body", Json::array({{{"shopid", "9"}}})}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(prefs().setString(QStringLiteral("shops_list"), QString::fromUtf8(previousList)));
        ASSERT_TRUE(service->seed({{"configs", c.seed}}));
        // Emptied for each case, so a line logged for an earlier one cannot satisfy the check.
        logLines.clear();
        loadAndWait();
        EXPECT_EQ(stored(), QString::fromUtf8(previousList));
        EXPECT_TRUE(logged(QStringLiteral("[ShopsStorage]"))) << logLines.join(u'\n').toStdString();
    }
}

TEST_F(ShopsStorageTest, aTimeOutOrNoTokenChangesNothing)
{
    ASSERT_TRUE(prefs().setString(QStringLiteral("shops_list"), QString::fromUtf8(previousList)));
    ASSERT_TRUE(service->seed({{"configs", {{"hang", true}}}}));
    QElapsedTimer clock;
    clock.start();
    loadAndWait(QStringLiteral("tok-secret"), 300);
    // The load is given 300 ms; the bound of 3000 leaves room for a slow machine yet stays below
    // the helper's own 5000.
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_TRUE(logged(QStringLiteral("⚠️ Erreur chargement shops depuis serveur: Timeout")));
    EXPECT_EQ(stored(), QString::fromUtf8(previousList));

    // Ends the hanging answer and forgets the earlier request, so the last check concerns only the
    // load without a token.
    ASSERT_TRUE(service->reset());
    loadAndWait(QString());
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(ShopsStorageTest, getShopsKeepsOnlyShopObjects)
{
    struct Case {
        const char *name;
        std::optional<const char *> stored;
        QStringList names;
    };
    // In the mixed list the number, the text and the empty object are skipped, and the two named
    // shops keep their order.
    const Case cases[] = {
        {"absent", std::nullopt, {}},
        {"empty", "", {}},
        {"an object", R"({"shopid":"1"})", {}},
        {"broken", R"([{"nom":"A"})", {}},
        {"mixed", R"([3, {}, {"nom":"A"}, "x", {"nom":"B"}])", {"A", "B"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prefs().remove(QStringLiteral("shops_list"));
        if (c.stored)
            prefs().setString(QStringLiteral("shops_list"), QString::fromUtf8(*c.stored));
        QStringList names;
        for (const Json &shop : ShopsStorage::getShops())
            names << JsonText::textOf(shop, "nom");
        EXPECT_EQ(names, c.names);
    }
}
