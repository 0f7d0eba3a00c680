/*
 * Runs the provider of the super admin statistics against the test service and checks what it
 * publishes, what it keeps in the preferences and what it sends. Each test prepares the token, the
 * cached copy, the network and the service's answer first, then runs loadStats() to its callback
 * and reads state(). The main rule is where an error goes: to errorMessage when there are no
 * statistics to show, to a snack bar message read once when there are. A 401 or 403 is the
 * exception and empties everything.
 */
#include "admin_console_fixture.h"

#include "shop/pages/admin/console/super_admin_provider.h"

#include <QSignalSpy>

namespace {

class SuperAdminProviderTest : public AdminConsoleFixture
{
protected:
    // Runs one load to its end.
    void load(SuperAdminProvider &provider, int timeoutMs = 8000)
    {
        // The callback marks the end. stateChanged would not do, as one load emits it several
        // times, three in the success test.
        bool done = false;
        provider.loadStats([&] { done = true; });
        WAIT_FOR(done, timeoutMs);
    }

    // Serves both as the service's answer and as the expected content of the cached copy.
    static Json twoShops()
    {
        return statsWith(Json::array({{{"id", "1"}, {"nom", "A"}}, {{"id", "2"}, {"nom", "B"}}}));
    }
};

} // namespace

TEST_F(SuperAdminProviderTest, MissingSessionAsksNothingAndReadsNoCache)
{
    // A perfectly readable copy is stored first, so statistics missing below show that it was not
    // used.
    prefs().setString(SuperAdminProvider::cacheKey, JsonText::dumpText(twoShops()));
    // A token that is absent and one that is empty must both count as no session.
    for (const std::optional<QString> &token : {std::optional<QString>(), std::optional<QString>(QString())}) {
        if (token)
            prefs().setString("token", *token);
        else
            prefs().remove("token");
        SuperAdminProvider provider;
        load(provider);
        EXPECT_EQ(provider.state().errorMessage, "Session expirée. Veuillez vous reconnecter.");
        EXPECT_FALSE(provider.state().stats.has_value());
        EXPECT_FALSE(provider.state().isLoading);
        EXPECT_FALSE(provider.state().isRefreshing);
    }
    EXPECT_TRUE(requestsFor("superAdmin").empty());
}

TEST_F(SuperAdminProviderTest, SuccessSendsOnlyTheTokenAndKeepsACopy)
{
    seedStats(twoShops());
    // Without a stored name the provider falls back to "Utilisateur".
    prefs().remove("nom");
    SuperAdminProvider provider;
    // One pair per signal, taken while it is emitted: whether a load is running and whether
    // statistics are there.
    QList<std::pair<bool, bool>> flags;
    QObject::connect(&provider, &SuperAdminProvider::stateChanged, [&] { flags << std::pair(provider.state().isLoading, provider.state().stats.has_value()); });
    load(provider);
    EXPECT_EQ(provider.state().userName, "Utilisateur");
    ASSERT_TRUE(provider.state().stats.has_value());
    EXPECT_EQ((*provider.state().stats)["shops"].size(), 2u);
    EXPECT_FALSE(provider.state().statsFromCache);
    EXPECT_TRUE(provider.state().errorMessage.isEmpty());
    // identity, loading, statistics
    ASSERT_EQ(flags.size(), 3);
    EXPECT_TRUE(flags[1].first);
    EXPECT_TRUE(flags[2].second);

    const Json sent = requestsFor("superAdmin");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["method"], "POST");
    // The whole field map is compared, so one extra field would fail the test.
    EXPECT_EQ(sent[0]["fields"], Json({{"token", "tok-staff"}}));
    ASSERT_TRUE(readSuperAdminStatsCache().has_value());
    EXPECT_EQ(*readSuperAdminStatsCache(), twoShops());
    // The token must not reach the log. The two checks after the loop show that the request was
    // logged, without which a silent log would pass too.
    for (const QString &line : logLines)
        EXPECT_FALSE(line.contains("tok-staff")) << line.toStdString();
    EXPECT_TRUE(logged("REQUÊTE SUPER ADMIN"));
    EXPECT_TRUE(logged("Clés disponibles"));
}

TEST_F(SuperAdminProviderTest, FailuresWithNothingOnScreen)
{
    // Lets the hanging answer end after 0.6 s, well inside the 8 s that load() waits.
    SuperAdminProvider::setRequestTimeoutMsForTesting(600);
    // Answers that give no statistics, with the error each one leaves. The JSON array is well
    // formed but no map: it gives neither statistics nor an error.
    const struct {
        Json shape;
        bool offline;
        const char *error; // "" : no error
    } cases[] = {
        {{{"status", 500}}, false, "Erreur serveur: 500"},
        {{{"raw", "<html><body>Erreur</body></html>"}}, false, "Erreur de parsing des données"},
        {{{"raw", ""}}, false, "Erreur de parsing des données"},
        {{{"body", Json::array({1, 2})}}, false, ""},
        {{{"hang", true}}, false, "Le serveur met trop de temps à répondre. Vérifiez votre connexion et réessayez."},
        {Json::object(), true, "Connexion impossible. Vérifiez votre réseau."},
    };
    for (const auto &c : cases) {
        // With no copy to fall back on, the error has to go to errorMessage. It also lets the last
        // check show that a failure stores nothing.
        prefs().remove(SuperAdminProvider::cacheKey);
        seedReply(c.shape);
        if (c.offline)
            offline();
        SuperAdminProvider provider;
        load(provider);
        EXPECT_EQ(provider.state().errorMessage, QString::fromUtf8(c.error)) << c.shape.dump();
        EXPECT_FALSE(provider.state().stats.has_value()) << c.shape.dump();
        EXPECT_FALSE(provider.state().isLoading || provider.state().isRefreshing);
        EXPECT_TRUE(provider.consumeSnackBarMessage().isEmpty());
        EXPECT_FALSE(prefs().contains(SuperAdminProvider::cacheKey));
        online();
    }
}

TEST_F(SuperAdminProviderTest, CachedStatisticsStayThroughAFailureWithOneMessage)
{
    prefs().setString(SuperAdminProvider::cacheKey, JsonText::dumpText(twoShops()));
    offline();
    SuperAdminProvider provider;
    QSignalSpy spy(&provider, &SuperAdminProvider::stateChanged);
    load(provider);
    ASSERT_TRUE(provider.state().stats.has_value());
    EXPECT_TRUE(provider.state().statsFromCache);
    EXPECT_TRUE(provider.state().errorMessage.isEmpty());
    EXPECT_FALSE(provider.state().isRefreshing);
    // The cached statistics are on screen, so the failure goes to the snack bar. Reading the
    // message removes it, and the second call returns an empty text.
    EXPECT_EQ(provider.consumeSnackBarMessage(), "Connexion impossible. Vérifiez votre réseau.");
    EXPECT_EQ(provider.consumeSnackBarMessage(), "");

    // Back online, a 500: the statistics stay, the message says why.
    online();
    seedReply({{"status", 500}});
    load(provider);
    EXPECT_TRUE(provider.state().stats.has_value());
    EXPECT_EQ(provider.consumeSnackBarMessage(), "Erreur serveur: 500");
    // An answer that is JSON but no map keeps them and drops the cache mark.
    seedReply({{"body", Json::array()}});
    load(provider);
    EXPECT_TRUE(provider.state().stats.has_value());
    EXPECT_FALSE(provider.state().statsFromCache);
    // The array was not stored either; the copy is still the one written at the start.
    EXPECT_EQ(*readSuperAdminStatsCache(), twoShops());
}

TEST_F(SuperAdminProviderTest, UnreadableCacheIsIgnored)
{
    // The first text is cut-off JSON. The other two parse, but an array and a string are no
    // statistics map, so all three count as no cache.
    for (const char *text : {"{pas du json", "[1,2]", "\"texte\""}) {
        prefs().setString(SuperAdminProvider::cacheKey, QString::fromUtf8(text));
        offline();
        SuperAdminProvider provider;
        load(provider);
        EXPECT_FALSE(provider.state().stats.has_value()) << text;
        EXPECT_EQ(provider.state().errorMessage, "Connexion impossible. Vérifiez votre réseau.");
    }
    EXPECT_TRUE(logged("Cache illisible"));
}

TEST_F(SuperAdminProviderTest, RefusalEmptiesTheStatisticsAndTheCopy)
{
    for (int status : {401, 403}) {
        seedStats(twoShops());
        // Clears the reply seeded by the round before. Otherwise the 403 round would start on the
        // 401 and never load the statistics it is meant to lose.
        ASSERT_TRUE(service->seed({{"superAdminReply", nullptr}}));
        SuperAdminProvider provider;
        load(provider);
        ASSERT_TRUE(provider.state().stats.has_value());
        // Statistics and copy must both exist before the refusal, or finding them gone would prove
        // nothing.
        ASSERT_TRUE(prefs().contains(SuperAdminProvider::cacheKey));
        seedReply({{"status", status}});
        load(provider);
        EXPECT_FALSE(provider.state().stats.has_value()) << status;
        EXPECT_FALSE(prefs().contains(SuperAdminProvider::cacheKey)) << status;
        EXPECT_EQ(provider.state().errorMessage, QStringLiteral("Erreur serveur: %1").arg(status));
    }
}

TEST_F(SuperAdminProviderTest, DisposedHolderPublishesAndStoresNothing)
{
    seedStats(twoShops());
    // The delay keeps the request under way while dispose() is called.
    seedReply({{"delayMs", 300}});
    SuperAdminProvider provider;
    bool done = false;
    provider.loadStats([&] { done = true; });
    provider.dispose();
    // Attached after dispose(), so the signals that loadStats() emitted on starting are not
    // counted.
    QSignalSpy spy(&provider, &SuperAdminProvider::stateChanged);
    // The callback still runs after dispose(), so a caller waiting for the end is not left
    // hanging.
    WAIT_FOR(done, 5000);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(provider.state().stats.has_value());
    EXPECT_FALSE(prefs().contains(SuperAdminProvider::cacheKey));
}
