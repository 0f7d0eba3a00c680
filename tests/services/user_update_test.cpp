/*
 * Submits one user correction for each shape of answer the test service can give, then compares
 * three results: the outcome passed to the callback, the number of users&update requests, and what
 * remains in the updates box. The answer is seeded before the submit. One RecordChange serves both
 * as the change to keep and as the envelope inside the request.
 */
#include "services/user_update.h"
#include "services_fixture.h"

namespace {

class UserUpdateTest : public ServicesFixture
{
};

} // namespace

TEST_F(UserUpdateTest, aCorrectionCountsAsSentOnlyWhenTheServiceSaysItTookIt)
{
    struct Case {
        const char *name;
        Json shape;
        OfflineWrite::Outcome outcome;
    } cases[] = {
        {"taken", Json::object(), OfflineWrite::Outcome::Sent},
        {"success false", {{"body", {{"success", false}, {"message", "Utilisateur introuvable"}}}}, OfflineWrite::Outcome::Queued},
        {"status 0", {{"body", {{"status", 0}, {"message", "Refusé"}}}}, OfflineWrite::Outcome::Queued},
        {"bare false", {{"body", false}}, OfflineWrite::Outcome::Queued},
        {"server error", {{"status", 500}}, OfflineWrite::Outcome::Queued},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(service->seed({{"users&update", c.shape}}));
        // A Queued case leaves its entry in the box, so without this clear the length check at the
        // end of the next case would count it too.
        ASSERT_TRUE(Boxes::getUpdates().value().clear().ok());
        RecordChange change;
        change.table = QStringLiteral("user");
        change.action = QStringLiteral("update");
        change.keyp = QStringLiteral("u-1");
        change.data = Json::array({Json{{"uid", "u-1"}, {"nom", "Awa Diop"}}});
        change.ensureUpid();
        UserUpdate::Fields fields;
        fields.uid = QStringLiteral("u-1");
        fields.cin = QStringLiteral("Awa Diop");
        const ApiRequest request = UserUpdate::request(fields, QStringLiteral("tok-secret"), QStringLiteral("12"), {},
                                                       change.envelope());
        std::optional<OfflineWrite::Outcome> outcome;
        UserUpdate::submit(change, request, true, [&outcome](const OfflineWrite::Result &r) { outcome = r.outcome; });
        ASSERT_TRUE(QTest::qWaitFor([&outcome] { return outcome.has_value(); }, 5000));
        EXPECT_EQ(*outcome, c.outcome);
        EXPECT_EQ(requestsFor("users", "update").size(), 1u);
        // A taken correction leaves nothing behind. Any other answer must leave exactly one entry,
        // so the correction is neither lost nor stored twice.
        EXPECT_EQ(Boxes::getUpdates().value().length(), c.outcome == OfflineWrite::Outcome::Sent ? 0 : 1);
    }
}
