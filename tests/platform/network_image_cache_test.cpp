/*
 * Loads pictures through NetworkImageCache from local HTTP listeners and checks what comes back,
 * what is stored and what was asked of the server. One StandInService runs for the whole suite;
 * SetUp resets it, points TEVO_API_URL at it, reloads Settings and builds a new cache. Loads are
 * asynchronous, so loadAndWait and loadUrlAndWait start one, run the event loop until its callback
 * has fired and hand back the Result. A variable has to be set before Settings::reload() to count,
 * and TearDown undoes both because Settings is shared by the whole process.
 */
#include "platform/image_cache/network_image_cache.h"
#include "platform/network_policy.h"
#include "platform/settings.h"
#include "support/local_listener.h"
#include "support/stand_in_service.h"
#include "support/wait_for.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

class NetworkImageCacheTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        service = new StandInService();
        ASSERT_TRUE(service->start()) << service->errorString().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete service;
        service = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(service->reset());
        // Pictures come from the service's host.
        qputenv("TEVO_API_URL", service->baseUrl().toString().toUtf8());
        Settings::instance().reload();
        cache = std::make_unique<NetworkImageCache>(QDir(TestEnv::dataDir()).filePath(QStringLiteral("images")));
    }
    void TearDown() override
    {
        // All three variables go, including the two that only the host test sets, so that the
        // reload leaves nothing behind for the next test.
        qunsetenv("TEVO_API_URL");
        qunsetenv("TEVO_IMAGE_HOSTS");
        qunsetenv("TEVO_STATIC_MAP_URL");
        Settings::instance().reload();
    }

    // Runs the event loop for up to 10 seconds until the callback has filled got. A time-out is
    // recorded as a failure without ending the test: the caller then gets a default Result and its
    // own checks run on that.
    NetworkImageCache::Result loadUrlAndWait(const QUrl &address, const QString &key)
    {
        std::optional<NetworkImageCache::Result> got;
        // No extra headers, and no context object: the callback is not tied to the life of any
        // receiver.
        cache->load(address, key, {}, nullptr, [&](const NetworkImageCache::Result &r) { got = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 10000));
        return got.value_or(NetworkImageCache::Result{});
    }

    // A path that starts with a slash replaces the whole path of the base address and keeps its
    // host and port.
    QUrl url(const QString &path) const { return service->baseUrl().resolved(QUrl(path)); }

    // The same wait for a path on the service, with request headers when a test wants to see them
    // arrive, and 5 seconds instead of 10.
    NetworkImageCache::Result loadAndWait(const QString &path, const QString &key,
                                          const NetworkImageCache::Headers &headers = {})
    {
        std::optional<NetworkImageCache::Result> got;
        cache->load(url(path), key, headers, nullptr, [&](const NetworkImageCache::Result &r) { got = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, 5000));
        return got.value_or(NetworkImageCache::Result{});
    }

    static int imageRequests()
    {
        // Each comparison adds 0 or 1. An entry without an endpoint reads as empty text and is not
        // counted.
        int n = 0;
        for (const Json &r : service->requests())
            n += r.value("endpoint", "") == "image";
        return n;
    }

    // Rebuilt for each test. A test may replace it to open the same folder with another size
    // limit.
    std::unique_ptr<NetworkImageCache> cache;
    // Exists from SetUpTestSuite to TearDownTestSuite and is null outside that span. What one test
    // seeds would reach the next without the reset in SetUp.
    static inline StandInService *service = nullptr;
};

} // namespace

TEST_F(NetworkImageCacheTest, aPictureIsKeptUnderItsKeyNotItsAddress)
{
    // Goes to the network and stores the bytes under A_1. The v=1 query and the Accept header are
    // there to be found again in the recorded request below.
    const auto first = loadAndWait(QStringLiteral("/public/uploads/products/a.png?v=1"), QStringLiteral("A_1"),
                                   {{"Accept", "image/*"}});
    ASSERT_TRUE(first.ok()) << first.error.toStdString();
    EXPECT_FALSE(first.fromCache);
    EXPECT_FALSE(QImage::fromData(first.bytes).isNull());
    // Another address under the same key is not asked for again.
    const auto second = loadAndWait(QStringLiteral("/public/uploads/products/other.png"), QStringLiteral("A_1"));
    EXPECT_TRUE(second.fromCache);
    EXPECT_EQ(second.bytes, first.bytes);
    EXPECT_EQ(imageRequests(), 1);
    const Json request = service->requests()[0];
    EXPECT_EQ(request["accept"], "image/*");
    EXPECT_EQ(request["query"]["v"], "1");

    // A new cache on the same folder finds it on disk.
    NetworkImageCache reopened(cache->directory());
    EXPECT_EQ(reopened.cached(QStringLiteral("A_1")), first.bytes);
}

TEST_F(NetworkImageCacheTest, failuresAreNotStoredAndSayWhy)
{
    // Sets the answer by path: a number becomes the HTTP status, and "text" gives a body that does
    // not decode as a picture.
    ASSERT_TRUE(service->seed(Json{{"images", {{"/images/missing.png", 404}, {"/images/broken.png", 500},
                                               {"/images/text.png", "text"}}}}));
    struct Case {
        QString path;
        QString error;
    };
    for (const Case &c : {Case{QStringLiteral("/images/missing.png"), QStringLiteral("statusCode: 404")},
                          Case{QStringLiteral("/images/broken.png"), QStringLiteral("statusCode: 500")},
                          Case{QStringLiteral("/images/text.png"), QStringLiteral("Invalid image data")}}) {
        // The path is also the key, so the cases cannot answer for each other and cached(c.path)
        // looks up the load that has just failed.
        const auto result = loadAndWait(c.path, c.path);
        EXPECT_FALSE(result.ok());
        EXPECT_TRUE(result.error.contains(c.error)) << result.error.toStdString();
        EXPECT_FALSE(cache->cached(c.path).has_value());
    }
    EXPECT_EQ(cache->count(), 0);
}

TEST_F(NetworkImageCacheTest, loadsOfOneKeyInFlightShareOneDownload)
{
    int answers = 0;
    // The event loop does not run between these calls, so no network answer can be handled before
    // all three loads are waiting.
    for (int i = 0; i < 3; ++i)
        cache->load(url(QStringLiteral("/images/x.png")), QStringLiteral("x"), {}, nullptr,
                    [&](const NetworkImageCache::Result &r) { answers += r.ok(); });
    WAIT_FOR((answers) == (3), 5000);
    EXPECT_EQ(imageRequests(), 1);
}

TEST_F(NetworkImageCacheTest, theSizeBoundDropsTheLeastRecentlyUsedAndClearEmptiesAll)
{
    // The size of a real picture sets the bound. With 100 bytes the bound is 250: two such
    // pictures take 200 and fit, three take 300 and do not.
    const qint64 one = loadAndWait(QStringLiteral("/images/first.png"), QStringLiteral("first")).bytes.size();
    ASSERT_GT(one, 0);
    // Room for about two pictures.
    // Each use a millisecond after the one before: the cache orders them by time.
    cache = std::make_unique<NetworkImageCache>(cache->directory(), one * 2 + one / 2);
    TestWait::nextMillisecond();
    loadAndWait(QStringLiteral("/images/second.png"), QStringLiteral("second"));
    TestWait::nextMillisecond();
    ASSERT_TRUE(cache->cached(QStringLiteral("first")).has_value()); // used again: now the newest
    TestWait::nextMillisecond();
    // Third would take the total past the bound. Second was stored before first was used again, so
    // second is now the oldest and has to go.
    loadAndWait(QStringLiteral("/images/third.png"), QStringLiteral("third"));
    EXPECT_EQ(cache->count(), 2);
    EXPECT_TRUE(cache->cached(QStringLiteral("first")).has_value());
    EXPECT_FALSE(cache->cached(QStringLiteral("second")).has_value());
    EXPECT_LE(cache->totalBytes(), one * 2 + one / 2);

    EXPECT_TRUE(cache->clear().isEmpty());
    EXPECT_EQ(cache->count(), 0);
    // count() is the cache's own tally; the listing shows that the files have left the disk too.
    const QStringList left = QDir(cache->directory()).entryList({QStringLiteral("*.img")}, QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << left.join(u',').toStdString();
}

TEST_F(NetworkImageCacheTest, anAnswerForAViewThatWentAwayIsDropped)
{
    // Deleted below before the event loop runs again, so the answer is bound to arrive after its
    // receiver has gone.
    auto *context = new QObject;
    bool called = false;
    cache->load(url(QStringLiteral("/images/late.png")), QStringLiteral("late"), {}, context,
                [&](const NetworkImageCache::Result &) { called = true; });
    delete context;
    // The picture is stored even though nobody waits for it any more. With no callback to expect,
    // its presence in the cache is the sign that the answer came.
    WAIT_FOR(cache->cached(QStringLiteral("late")).has_value(), 5000);
    QCoreApplication::processEvents(); // the answers go out as the picture is stored
    EXPECT_FALSE(called);
}

// A picture named by data comes only from the service's host or a host the
// settings name, and never whole whatever its size.
TEST_F(NetworkImageCacheTest, picturesComeOnlyFromTrustedHostsAndAreBounded)
{
    // A small picture encoded in memory. The inner block ends the buffer's life before the bytes
    // are used.
    QByteArray png;
    {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    LocalListener tracker;
    tracker.answer(200, png, {"Content-Type: image/png"});
    // Its body is the same picture padded with zero bytes up to pictureMaxBytes + 1 in total, one
    // byte over the limit.
    LocalListener huge;
    // Announced at its size, and past the bound: cut off.
    huge.answer(200, png + QByteArray(NetworkPolicy::pictureMaxBytes + 1 - png.size(), '\0'));
    // Sends the client on to tracker, so following the redirect would show up as one more hit
    // there.
    LocalListener forwarder;
    forwarder.redirectTo(302, tracker.url(QStringLiteral("/pixel.png")));

    struct Case {
        const char *name;
        QUrl address;
        QString hosts; // TEVO_IMAGE_HOSTS
        bool loads;
        // A running total, since tracker is never reset: 0, then 1, then 2, and 2 for the
        // remaining cases. Moving or adding a case changes the numbers after it.
        qsizetype trackerHits;
        QString map = {}; // TEVO_STATIC_MAP_URL
    } cases[] = {
        {"another host", tracker.url(QStringLiteral("/pixel.png")), QString(), false, 0},
        {"a host the settings name", tracker.url(QStringLiteral("/pixel.png")),
         QStringLiteral("cdn.invalid, 127.0.0.1:%1").arg(tracker.port()), true, 1},
        {"the map image's host", tracker.url(QStringLiteral("/carte.png")), QString(), true, 2,
         tracker.url(QStringLiteral("/staticmap")).toString()},
        {"the service's host", url(QStringLiteral("/public/uploads/products/a.png")), QString(), true, 2},
        {"too large", huge.url(QStringLiteral("/big.png")), QStringLiteral("127.0.0.1:%1").arg(huge.port()), false, 2},
        {"sent on elsewhere", forwarder.url(QStringLiteral("/logo.png")),
         QStringLiteral("127.0.0.1:%1").arg(forwarder.port()), false, 2},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both variables are written for each case, empty where the case gives none, so that
        // nothing remains from the case before.
        qputenv("TEVO_STATIC_MAP_URL", c.map.toUtf8());
        qputenv("TEVO_IMAGE_HOSTS", c.hosts.toUtf8());
        Settings::instance().reload();
        // A new key for each case, k1 to k6. Under a shared key a picture stored by one case would
        // answer the next without its host being asked.
        const QString key = QStringLiteral("k%1").arg(++n);
        const NetworkImageCache::Result result = loadUrlAndWait(c.address, key);
        EXPECT_EQ(result.ok(), c.loads) << result.error.toStdString();
        EXPECT_EQ(cache->cached(key).has_value(), c.loads);
        EXPECT_EQ(tracker.received().size(), c.trackerHits);
    }
}
