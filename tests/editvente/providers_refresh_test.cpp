/*
 * Checks what a refresh does to the stored suppliers: a list from the service fills the box, and
 * three other kinds of answer leave it as it was. The refresh reports through a callback, so each
 * step seeds the service, waits for the callback and only then reads the box.
 */
#include "models/store/record_store.h"
#include "services/providers_refresh.h"
#include "support/stand_in_fixture.h"
#include "support/wait_for.h"

namespace {

class ProvidersRefreshTest : public StandInFixture
{
protected:
    static Box *providersBox()
    {
        auto box = RecordStore::instance().openUntypedBox(QStringLiteral("Providers"));
        return box ? box.value() : nullptr;
    }

    void refreshAndWait()
    {
        bool done = false;
        QObject context;
        ProvidersRefresh::refresh(&context, [&done] { done = true; });
        WAIT_FOR(done, 5000);
    }
};

} // namespace

TEST_F(ProvidersRefreshTest, ListReplacesTheSuppliersAnythingElseKeepsThem)
{
    prefs().setString(QStringLiteral("shopid"), QStringLiteral("12"));
    ASSERT_TRUE(service->seed(Json{{"contacts", Json{{"body", Json::array({Json{{"nom", "Fournisseur A"}}, Json{{"nom", "B"}}})}}}}));
    refreshAndWait();
    ASSERT_TRUE(providersBox());
    EXPECT_EQ(providersBox()->length(), 2);
    const Json request = requestsFor("contacts")[0];
    EXPECT_EQ(request["method"], "GET");
    EXPECT_EQ(request["query"]["shopid"], "12");
    EXPECT_EQ(request["query"]["role"], "2");

    // An object where the list should be, a text that is not JSON, and a server error. The 2
    // counted each time are still the suppliers of the first list.
    for (const Json &shape : {Json{{"body", Json{{"status", 0}}}}, Json{{"raw", "<html></html>"}}, Json{{"status", 500}}}) {
        ASSERT_TRUE(service->seed(Json{{"contacts", shape}}));
        refreshAndWait();
        EXPECT_EQ(providersBox()->length(), 2) << shape.dump();
    }
}
