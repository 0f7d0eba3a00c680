/*
 * Pins down the checks that stand between a raw sync reply and the local boxes. A reply first
 * passes a check of its status and body, which yields the text to decode or a reason to stop. The
 * decoded answer is then reduced to a list of elements, and an element's data to a list of
 * changes. The full and the incremental run differ at these steps, so the same kinds of input are
 * given to both. The last test turns to stored state: the cursor and the acknowledgements.
 */
#include "services/sync/sync_exchange.h"
#include "sync_fixture.h"

namespace {
class ExchangeTest : public SyncFixture
{
};
} // namespace

TEST_F(ExchangeTest, fullReplyChecksInTheirOrder)
{
    using K = SyncExchange::FullCheck;
    // Each pass wraps the text in one more pair of brackets, so this is 41 arrays inside one
    // another: valid JSON, refused for its depth alone.
    QString deep;
    for (int i = 0; i < 41; ++i)
        deep.prepend(u'[').append(u']');
    // The status is judged before the body: 408 and 500 come with a valid empty list and still
    // fail. An HTML page counts as Empty here, where the incremental check reports it as a
    // failure.
    struct Case {
        int status;
        QString body;
        K::Kind kind;
    } cases[] = {
        {408, QStringLiteral("[]"), K::ServerTimeout},
        {500, QStringLiteral("[]"), K::ServerError},
        {200, QStringLiteral(""), K::Empty},
        {200, QStringLiteral("<html><body>Erreur</body></html>"), K::Empty},
        {200, deep, K::TooDeep},
        {200, QStringLiteral("  [{\"id\":1}] "), K::Decode},
        {200, QStringLiteral("Warning: x [{\"id\":1}]"), K::Decode},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SyncExchange::checkFullReply(c.status, c.body).kind, c.kind) << c.body.left(40).toStdString();
    // Text around the JSON is cut off, so a server warning printed before the list does not spoil
    // the decoding.
    EXPECT_EQ(SyncExchange::checkFullReply(200, QStringLiteral("x [1] y")).text, QStringLiteral("[1]"));
}

TEST_F(ExchangeTest, incrementalReplyChecksInTheirOrder)
{
    using K = SyncExchange::IncrementalCheck;
    // Quiet means stop without an error, as for a blank or too deeply nested reply, so its message
    // stays empty. A lone "<" is not enough to be called HTML: "x < y" gets the format message
    // instead.
    struct Case {
        int status;
        QString body;
        K::Kind kind;
        QString message;
    } cases[] = {
        {408, QString(), K::Fail, QStringLiteral("Timeout lors de la synchronisation")},
        {503, QString(), K::Fail, QStringLiteral("Erreur serveur: 503")},
        {200, QStringLiteral("   "), K::Quiet, QString()},
        {200, QStringLiteral("<html>"), K::Fail, QStringLiteral("Réponse serveur invalide (HTML)")},
        {200, QStringLiteral("&lt;b&gt;"), K::Fail, QStringLiteral("Réponse serveur invalide (HTML)")},
        {200, QStringLiteral("[1]<br>"), K::Fail, QStringLiteral("Réponse serveur invalide (HTML)")},
        {200, QStringLiteral("x < y"), K::Fail, QStringLiteral("Format de réponse invalide")},
        {200, QStringLiteral("[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]"), K::Quiet, QString()},
        {200, QStringLiteral("[{\"id\":1}]"), K::Decode, QString()},
    };
    for (const Case &c : cases) {
        const auto check = SyncExchange::checkIncrementalReply(c.status, c.body);
        EXPECT_EQ(check.kind, c.kind) << c.body.toStdString();
        EXPECT_EQ(check.message, c.message) << c.body.toStdString();
    }
    // The "<" before the object does not make this HTML either; the object is cut out of its
    // surroundings.
    EXPECT_EQ(SyncExchange::checkIncrementalReply(200, QStringLiteral("a<b {\"data\":[]} c")).text,
              QStringLiteral("{\"data\":[]}"));
    // A reply that is JSON is taken whole, whatever its texts hold.
    for (const QString &body : {QStringLiteral(R"([{"id":1,"data":[{"nom":"Riz < 5 kg"}]},{"id":2}])"),
                               QStringLiteral(R"([{"id":1,"nom":"a<br>b"}])"),
                               QStringLiteral(R"({"data":[{"nom":"<b>x</b>"}]})")}) {
        const auto check = SyncExchange::checkIncrementalReply(200, body);
        EXPECT_EQ(check.kind, K::Decode) << body.toStdString();
        EXPECT_EQ(check.text, body);
    }
}

TEST_F(ExchangeTest, incrementalShapesOfTheDecodedAnswer)
{
    QString message;
    // Three shapes are accepted: the list under "data", failing that a list under another member,
    // and failing that the map itself as a single element. A bare number has no such reading and
    // gives no list, with the message set.
    EXPECT_EQ(SyncExchange::incrementalElements(Json::parse(R"({"data":[1,2]})"), &message)->size(), 2u);
    EXPECT_EQ(SyncExchange::incrementalElements(Json::parse(R"({"x":1,"rows":[1]})"), &message)->size(), 1u);
    EXPECT_EQ((*SyncExchange::incrementalElements(Json::parse(R"({"x":1})"), &message))[0]["x"], 1);
    EXPECT_FALSE(SyncExchange::incrementalElements(Json(5), &message).has_value());
    EXPECT_EQ(message, QStringLiteral("Format de données invalide"));
}

TEST_F(ExchangeTest, elementContentOfBothRuns)
{
    const Json changes = change("product", "create", Json::array());
    EXPECT_EQ(SyncExchange::fullElementContent(element(1, changes)).kind, SyncExchange::ElementContent::Ready);
    // The full run skips an element without data, with broken JSON, or whose data is a map instead
    // of a list.
    Json noData = element(2, changes);
    noData.erase("data");
    EXPECT_EQ(SyncExchange::fullElementContent(noData).kind, SyncExchange::ElementContent::Skip);
    Json broken = element(3, changes);
    broken["data"] = "[{\"table\":";
    EXPECT_EQ(SyncExchange::fullElementContent(broken).kind, SyncExchange::ElementContent::Skip);
    Json object = element(4, changes);
    object["data"] = "{\"table\":\"product\"}";
    EXPECT_EQ(SyncExchange::fullElementContent(object).kind, SyncExchange::ElementContent::Skip);
    // The same map that the full run skipped is taken by the incremental run as a list of one
    // change.
    const auto incremental = SyncExchange::incrementalElementContent(object);
    ASSERT_EQ(incremental.kind, SyncExchange::ElementContent::Ready);
    EXPECT_EQ(incremental.changes.size(), 1u);
    EXPECT_EQ(SyncExchange::incrementalElementContent(Json("texte")).kind, SyncExchange::ElementContent::Skip);

    Json large = element(5, changes);
    // Two characters past uiDecodeLimit, so the element is handed to a worker. One character past
    // elementLimit, below, it is skipped outright.
    large["data"] = std::string(SyncExchange::uiDecodeLimit, ' ') + "[]";
    EXPECT_EQ(SyncExchange::fullElementContent(large).kind, SyncExchange::ElementContent::NeedsWorker);
    large["data"] = std::string(SyncExchange::elementLimit + 1, ' ');
    EXPECT_EQ(SyncExchange::fullElementContent(large).kind, SyncExchange::ElementContent::Skip);
}

TEST_F(ExchangeTest, largeImagesAreTrimmedFromElementTexts)
{
    const QString big(150000, u'A');
    // The spaces around the first colon check that the search tolerates them. They are gone from
    // the result, while the short "avatar" value is left alone.
    const QString text = QStringLiteral("[{\"image\" : \"%1\",\"nom\":\"x\",\"avatar\":\"small\"}]").arg(big);
    const QString trimmed = SyncExchange::trimLargeImages(text);
    EXPECT_EQ(trimmed, QStringLiteral("[{\"image\":\"%1\",\"nom\":\"x\",\"avatar\":\"small\"}]").arg(RowValues::placeholderImage()));
}

TEST_F(ExchangeTest, cursorAdvancesOnlyToAGreaterWholeNumber)
{
    EXPECT_EQ(SyncExchange::currentCursor(), QStringLiteral("0"));
    EXPECT_TRUE(SyncExchange::advanceCursor(QStringLiteral("120")));
    // Advancing from 120 to 121 rewrites the one row instead of adding another. A lower number or
    // a text that is no number is refused and leaves 120 in place.
    EXPECT_EQ(Boxes::getLasts().value().length(), 1);
    EXPECT_FALSE(SyncExchange::advanceCursor(QStringLiteral("99")));
    EXPECT_FALSE(SyncExchange::advanceCursor(QStringLiteral("abc")));
    EXPECT_TRUE(SyncExchange::advanceCursor(QStringLiteral("121")));
    EXPECT_EQ(Boxes::getLasts().value().length(), 1);
    EXPECT_EQ(SyncExchange::currentCursor(), QStringLiteral("121"));

    EXPECT_TRUE(SyncExchange::acknowledge(QStringLiteral("u1"), QStringLiteral("9"), true));
    // Acknowledging the same upid again succeeds but adds no second row.
    EXPECT_TRUE(SyncExchange::acknowledge(QStringLiteral("u1"), QStringLiteral("9"), true));
    EXPECT_EQ(Boxes::getIndates().value().length(), 1);
    const Json list = SyncExchange::acknowledgementList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["upid"], "u1");
    EXPECT_EQ(list[0]["inid"], "9");
    EXPECT_TRUE(list[0]["key"].is_number_integer());
}
