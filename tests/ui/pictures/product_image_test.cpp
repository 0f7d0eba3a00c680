#include "common/product_image_cache.h"
#include "crm/look_check.h"
#include "models/product_record.h"
#include "platform/image_cache/network_image_cache.h"
#include "services/product_image_preloader.h"
#include "support/grab.h"
#include "support/stand_in_fixture.h"
#include "support/test_images.h"
#include "support/wait_for.h"
#include "ui/pictures/product_image.h"
#include "ui/pictures/shop_logo_image.h"

#include <QApplication>
#include <QBuffer>
#include <QPalette>
#include <QGridLayout>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>

namespace {

using Rules = std::optional<QString>;

class ProductImageTest : public StandInFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes up first and comes down last, so the service exists for the whole
        // time the test body runs.
        StandInFixture::SetUp();
        // The cache is static. Entries left by another test would upset the exact sizes expected
        // below, such as 1, 101 or 200.
        ProductImageCache::clear();
    }
    void TearDown() override
    {
        ProductImageCache::clear();
        StandInFixture::TearDown();
    }
    QString base() const
    {
        // The port is asked for at each call, so expected addresses follow the service that is
        // running now.
        return QStringLiteral("http://127.0.0.1:%1/public/uploads/products/").arg(service->port());
    }
    static QList<Json> imageRequests()
    {
        QList<Json> out;
        // The service records other endpoints too. An entry without an endpoint counts as an empty
        // name and is passed over.
        for (const Json &r : service->requests())
            if (r.value("endpoint", "") == "image")
                out.append(r);
        return out;
    }
    static QString pngBase64(const QColor &colour) { return TestImages::pngBase64(colour); }
    static std::shared_ptr<AllProduct> product(const QString &pid, const QString &image,
                                               const std::optional<QString> &modified = std::nullopt)
    {
        auto p = std::make_shared<AllProduct>();
        p->pid = pid;
        p->image = image;
        p->dateModification = modified;
        // A fixed creation date serves as the version when no modification date is given: the
        // preloader test expects ?v=2024-01-01 for such products.
        p->dateCreation = QStringLiteral("2024-01-01");
        return p;
    }
};

} // namespace

TEST_F(ProductImageTest, theAddressRuleReadsEveryKindOfReference)
{
    struct Case {
        QString image;
        QString pid;
        Rules url; // relative to the upload base unless it starts with "http"
    };
    // A blank reference or one naming default.png falls back to the trimmed product id plus .jpg,
    // so "  " with " 123 " gives 123.jpg. Known upload folders are cut off, and a folder with no
    // file name after it counts as blank. "/x.png" keeps its slash, and an address starting with
    // "//" gets https. With neither picture nor id there is no address.
    const QList<Case> cases = {
        {QStringLiteral("abc.jpg"), QStringLiteral("123"), QStringLiteral("abc.jpg")},
        {QString(), QStringLiteral("123"), QStringLiteral("123.jpg")},
        {QStringLiteral("  "), QStringLiteral(" 123 "), QStringLiteral("123.jpg")},
        {QString(), QString(), std::nullopt},
        {QStringLiteral("default.png"), QStringLiteral("9"), QStringLiteral("9.jpg")},
        {QStringLiteral("public/uploads/products/default.png"), QStringLiteral("9"), QStringLiteral("9.jpg")},
        {QStringLiteral("uploads/products/x.png"), QStringLiteral("9"), QStringLiteral("x.png")},
        {QStringLiteral("products/x.png"), QStringLiteral("9"), QStringLiteral("x.png")},
        {QStringLiteral("public/uploads/products/x.png"), QStringLiteral("9"), QStringLiteral("x.png")},
        {QStringLiteral("/x.png"), QStringLiteral("9"), QStringLiteral("/x.png")},
        {QStringLiteral("uploads/products/"), QStringLiteral("9"), QStringLiteral("9.jpg")},
        {QStringLiteral("//cdn.example/p.png"), QStringLiteral("9"), QStringLiteral("https://cdn.example/p.png")},
        {QStringLiteral("http://h/p.png"), QStringLiteral("9"), QStringLiteral("http://h/p.png")},
    };
    for (const Case &c : cases) {
        const Rules got = ProductImageRules::resolveUrl(c.image, c.pid);
        Rules want = c.url;
        if (want && !want->startsWith(u"http"))
            want = base() + *want;
        EXPECT_EQ(got.value_or(QStringLiteral("<none>")).toStdString(), want.value_or(QStringLiteral("<none>")).toStdString())
            << c.image.toStdString();
    }
    // Without a service there is no address on it.
    offline();
    EXPECT_EQ(ProductImageRules::resolveUrl(QStringLiteral("abc.jpg"), QStringLiteral("1")), std::nullopt);
    // A complete address needs neither the running service nor a product id.
    EXPECT_EQ(ProductImageRules::resolveUrl(QStringLiteral("https://h/p.png"), QString()), QStringLiteral("https://h/p.png"));
}

TEST_F(ProductImageTest, cacheBusterAndKeysKeepTheVersionApartFromTheAddress)
{
    const Rules tag = QStringLiteral("2024-05-01 10:00");
    // In the address the version is percent-encoded: the space becomes %20 and the colon %3A.
    EXPECT_EQ(ProductImageRules::networkUrlWithCacheBuster(QStringLiteral("https://h/a.png"), tag),
              QStringLiteral("https://h/a.png?v=2024-05-01%2010%3A00"));
    // An address that already has a query gets "&v=" in place of "?v=".
    EXPECT_EQ(ProductImageRules::networkUrlWithCacheBuster(QStringLiteral("https://h/a.png?s=1"), tag),
              QStringLiteral("https://h/a.png?s=1&v=2024-05-01%2010%3A00"));
    // A version of blanks counts as no version, so the address stays as it was.
    EXPECT_EQ(ProductImageRules::networkUrlWithCacheBuster(QStringLiteral("https://h/a.png"), QStringLiteral("   ")),
              QStringLiteral("https://h/a.png"));
    EXPECT_EQ(ProductImageRules::networkUrlWithCacheBuster(QStringLiteral("https://h/a.png"), std::nullopt),
              QStringLiteral("https://h/a.png"));
    // The key joins address and version with an underscore and leaves the version unencoded. The
    // underscore stays when there is no version, as the last check shows.
    EXPECT_EQ(ProductImageRules::networkCacheKey(QStringLiteral("https://h/a.png"), tag),
              QStringLiteral("https://h/a.png_2024-05-01 10:00"));
    EXPECT_EQ(ProductImageRules::networkCacheKey(QStringLiteral("https://h/a.png"), std::nullopt), QStringLiteral("https://h/a.png_"));
}

TEST_F(ProductImageTest, inlineDataIsTakenOnlyWhenItIsCleanBase64)
{
    const QString png = pngBase64(Qt::red);
    QString wrapped = QStringLiteral("data:image/png;base64,") + png;
    // The data prefix is 22 characters long, so positions 40 and 60 both fall inside the base64
    // part. The decoder has to drop line breaks and spaces there, not just at the ends.
    wrapped.insert(40, QStringLiteral("\n"));
    wrapped.insert(60, QStringLiteral("\r\n  "));
    struct Case {
        QString text;
        bool decodes;
    };
    // The 22-letter text lacks its two "=" and is still taken, so padding is optional. The file
    // name has 24 characters, long enough, but "-" and "." are outside the standard alphabet. A
    // prefix followed by blanks leaves nothing to decode.
    const QList<Case> cases = {
        {png, true},
        {wrapped, true},
        {QStringLiteral("QUJDREVGR0hJSktMTU5PUA"), true},  // 22 base64 letters: taken as data
        {QStringLiteral("QUJDREVGR0hJSktMTU5"), false},    // 19 characters
        {QStringLiteral("photo-de-mon-produit.jpg"), false},
        {QStringLiteral("QUJDREVGR0hJSktMTU5PUA==="), false}, // three "="
        {QStringLiteral("data:image/png;base64,    "), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProductImageRules::tryDecodeBase64(c.text).has_value(), c.decodes) << c.text.left(40).toStdString();
    // Having a value shows only that some bytes came out; loading them as an image shows that the
    // inserted breaks did not damage them.
    EXPECT_FALSE(QImage::fromData(*ProductImageRules::tryDecodeBase64(wrapped)).isNull());
}

TEST_F(ProductImageTest, decodeSizeFollowsTheBoxTheFitAndTheRatio)
{
    using P = std::pair<std::optional<int>, std::optional<int>>;
    const double inf = std::numeric_limits<double>::infinity();
    // Cover fixes both sides, 60 × 2 = 120. Contain and ScaleDown fix just the width, which leaves
    // the height to follow the picture's own proportions.
    EXPECT_EQ(ProductImageRules::decodeCachePixels(60, 60, ImageFit::Cover, 2), P(120, 120));
    EXPECT_EQ(ProductImageRules::decodeCachePixels(60, 60, ImageFit::Contain, 2), P(120, std::nullopt));
    EXPECT_EQ(ProductImageRules::decodeCachePixels(60, 60, ImageFit::ScaleDown, 2), P(120, std::nullopt));
    // Sizes are held between 1 and 4096: 5000 is cut to 4096, and 0.2 is raised to 1 so that a
    // side never becomes zero.
    EXPECT_EQ(ProductImageRules::decodeCachePixels(5000, 0.2, ImageFit::Fill, 1), P(4096, 1));
    // An infinite or undefined side gives no decode limit at all, not the largest one.
    EXPECT_EQ(ProductImageRules::decodeCachePixels(inf, std::nan(""), ImageFit::Cover, 1), P(std::nullopt, std::nullopt));
    // A pixel ratio of 0 is treated as 1, so 10 stays 10 and does not collapse to nothing.
    EXPECT_EQ(ProductImageRules::decodeCachePixels(std::nullopt, 10, ImageFit::Cover, 0), P(std::nullopt, 10));
}

TEST_F(ProductImageTest, theDecodedBytesCacheHalvesItselfWhenFull)
{
    for (int i = 0; i < 200; ++i)
        ProductImageCache::insert(QStringLiteral("k%1").arg(i), QByteArray("x"));
    EXPECT_EQ(ProductImageCache::size(), 200);
    // The cache makes room before it stores: with 200 entries present the oldest hundred, k0 to
    // k99, go, and the new one makes 100 + 1 = 101.
    ProductImageCache::insert(QStringLiteral("k200"), QByteArray("x"));
    EXPECT_EQ(ProductImageCache::size(), 101);
    EXPECT_FALSE(ProductImageCache::contains(QStringLiteral("k99")));
    EXPECT_TRUE(ProductImageCache::contains(QStringLiteral("k100")));
    EXPECT_TRUE(ProductImageCache::contains(QStringLiteral("k200")));
}

TEST_F(ProductImageTest, inlinePicturesDecodeOnceAndNeverAskTheNetwork)
{
    ProductImage::Arguments args;
    args.image = pngBase64(Qt::blue);
    args.pid = QStringLiteral("p1");
    args.width = 60;
    args.height = 60;
    ProductImage view(args);
    view.resize(60, 60);
    WAIT_FOR(view.hasPicture(), 3000);
    EXPECT_EQ(view.shown(), ProductImage::Shown::Memory);
    EXPECT_EQ(ProductImageCache::size(), 1);
    // A second widget with the same data must find the entry of the first; the size staying at 1
    // shows that both use the same key.
    ProductImage again(args);
    WAIT_FOR(again.hasPicture(), 3000);
    EXPECT_EQ(ProductImageCache::size(), 1);
    EXPECT_TRUE(imageRequests().isEmpty());

    // A new reference that names a file goes to the network.
    args.image = QStringLiteral("abc.jpg");
    // Changing the arguments of a live widget must drop the inline picture and start a download,
    // so the source may change kind without a new widget.
    view.setArguments(args);
    WAIT_FOR((view.shown()) == (ProductImage::Shown::Network), 3000);
    EXPECT_EQ(imageRequests().size(), 1);
}

TEST_F(ProductImageTest, aFailingPictureTriesTheDefaultOnceThenDrawsTheBox)
{
    struct Case {
        Json images;
        ProductImage::Shown inner;
        int requests;
    };
    // Both cases make two requests, one for the picture and one for default.png. In the first the
    // default arrives and is shown; in the second the picture's answer is no image and the default
    // fails as well, so the box is drawn.
    const QList<Case> cases = {
        {Json{{"/public/uploads/products/gone.jpg", 404}}, ProductImage::Shown::Network, 2},
        {Json{{"/public/uploads/products/gone.jpg", "text"}, {"/public/uploads/products/default.png", 500}},
         ProductImage::Shown::DefaultBox, 2},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(service->reset());
        // The download cache is shared by the whole process. A default.png kept from the first
        // case would be served without a request in the second, and the count of 2 would not be
        // reached.
        ASSERT_TRUE(NetworkImageCache::instance().clear().isEmpty());
        ASSERT_TRUE(service->seed(Json{{"images", c.images}}));
        ProductImage::Arguments args;
        args.image = QStringLiteral("gone.jpg");
        args.pid = QStringLiteral("p1");
        ProductImage view(args);
        view.resize(80, 80);
        // The inner fallback view is null until the first picture has failed, so it is tested
        // before it is asked what it shows.
        WAIT_FOR(view.fallback() && view.fallback()->shown() == c.inner, 3000);
        // The claim is a time: no third request follows the default's.
        EXPECT_TRUE(TestWait::holdsFor([&c] { return imageRequests().size() == c.requests; }, 50))
            << imageRequests().size();
        EXPECT_EQ(view.fallback()->requestedUrl(), base() + QStringLiteral("default.png"));
    }
    // Nothing to ask for: the box at once.
    ASSERT_TRUE(service->reset());
    // Without picture and id there is no address, so the box is there straight after construction
    // and no wait is needed.
    ProductImage none(ProductImage::Arguments{});
    EXPECT_EQ(none.shown(), ProductImage::Shown::DefaultBox);
    // The claim is a time: nothing is asked for.
    EXPECT_TRUE(TestWait::holdsFor([] { return imageRequests().isEmpty(); }, 30));
}

TEST_F(ProductImageTest, aPreloadedPictureIsDrawnWithoutASecondRequest)
{
    const auto p = product(QStringLiteral("p7"), QStringLiteral("savon.png"), QStringLiteral("2024-05-01 10:00"));
    bool done = false;
    ProductImagePreloader::preloadUrls(ProductImagePreloader::collect({p}), [&] { done = true; });
    WAIT_FOR(done, 3000);
    ASSERT_EQ(imageRequests().size(), 1);
    // The service reports the query decoded, so the version appears here with its plain space and
    // colon.
    EXPECT_EQ(imageRequests()[0]["query"]["v"], "2024-05-01 10:00");

    // The caller owns the widget returned here, as it is given no parent.
    std::unique_ptr<ProductImage> view(ProductImage::forProduct(*p, ImageFit::Cover));
    view->resize(100, 100);
    WAIT_FOR((view->shown()) == (ProductImage::Shown::Network), 3000);
    // The widget must ask for exactly the address the preloader used, version included; a
    // different version would miss the cache and cause a second request.
    EXPECT_EQ(view->requestedUrl(), base() + QStringLiteral("savon.png?v=2024-05-01%2010%3A00"));
    // The claim is a time: the preloaded picture is not asked for again.
    EXPECT_TRUE(TestWait::holdsFor([] { return imageRequests().size() == 1; }, 30)) << imageRequests().size();
}

TEST_F(ProductImageTest, thePreloaderLooksAtEightyProductsInBatchesOfThree)
{
    QList<std::shared_ptr<AllProduct>> many;
    // With no picture named, each product gets an address from its own id, so no two of the 200
    // are merged and the limit alone decides the 80. The last one taken is therefore p79.
    for (int i = 0; i < 200; ++i)
        many.append(product(QStringLiteral("p%1").arg(i), QString()));
    const auto fetches = ProductImagePreloader::collect(many);
    EXPECT_EQ(fetches.size(), 80);
    EXPECT_EQ(fetches.last().url, base() + QStringLiteral("p79.jpg?v=2024-01-01"));

    QList<std::shared_ptr<AllProduct>> same;
    for (int i = 0; i < 80; ++i)
        same.append(product(QStringLiteral("p%1").arg(i), QStringLiteral("commun.png")));
    // Eighty products sharing one file and one version need a single download.
    EXPECT_EQ(ProductImagePreloader::collect(same).size(), 1);

    // Nothing to fetch here: the first two have no id to fall back on, and the third carries its
    // picture inline.
    QList<std::shared_ptr<AllProduct>> skipped = {
        product(QString(), QString()), product(QString(), QStringLiteral("default.png")),
        product(QStringLiteral("x"), QStringLiteral("data:image/png;base64,") + QString(120, u'A'))};
    EXPECT_TRUE(ProductImagePreloader::collect(skipped).isEmpty());

    QList<std::shared_ptr<AllProduct>> seven;
    for (int i = 0; i < 7; ++i)
        seven.append(product(QStringLiteral("s%1").arg(i), QString()));
    // Each picture is answered after 600 ms: the three of a batch are asked
    // together, before any answer, and the next batch only once all three are
    // answered and the pause has passed.
    constexpr qint64 answerMs = 600;
    // The "*" entry answers any path. Seven pictures make batches of 3, 3 and 1, so the run takes
    // at least 3 × 600 ms plus two pauses, far below the 15 seconds allowed.
    ASSERT_TRUE(service->seed(Json{{"images", {{"*", "slow:" + std::to_string(answerMs)}}}}));
    bool done = false;
    ProductImagePreloader::preloadUrls(ProductImagePreloader::collect(seven), [&] { done = true; });
    WAIT_FOR(done, 15000);
    const QList<Json> requests = imageRequests();
    // Stops the test on a wrong count, because the lines below index up to 6.
    ASSERT_EQ(requests.size(), 7);
    auto at = [&](int i) { return requests[i]["at"].get<qint64>(); };
    EXPECT_LT(at(2) - at(0), answerMs);
    // Request 3 opens the second batch. It must come at least 600 + 95 = 695 ms after request 2:
    // the full answer time and then the pause.
    EXPECT_GE(at(3) - at(2), answerMs + 95);
    // Request 6 is alone in the third batch and has to wait in the same way.
    EXPECT_GE(at(6) - at(5), answerMs + 95);
    EXPECT_LT(at(5) - at(3), answerMs);

    // Every download failing still ends quietly.
    ASSERT_TRUE(service->seed(Json{{"images", {{"*", 500}}}}));
    // The flag is still true from the run before; left so, the wait below would end at once.
    done = false;
    ProductImagePreloader::preloadUrls(ProductImagePreloader::collect(seven.mid(0, 2)), [&] { done = true; });
    WAIT_FOR(done, 3000);
}

TEST_F(ProductImageTest, theShopLogoTriesEachCandidateThenThePlaceholder)
{
    // The first two candidate folders fail in different ways, 404 and 500, and both must lead on
    // to the next. The third, /images/, is not seeded to fail and delivers the logo.
    ASSERT_TRUE(service->seed(Json{{"images", {{"/public/uploads/shops/logo.png", 404}, {"/uploads/shops/logo.png", 500}}}}));
    ShopLogoNetworkImage logo(QStringLiteral("logo.png"));
    logo.resize(120, 120);
    EXPECT_EQ(logo.urls().size(), 3);
    WAIT_FOR((logo.shown()) == (ShopLogoNetworkImage::Shown::Logo), 3000);
    // The index counts from zero, so 2 means the last of the three addresses.
    EXPECT_EQ(logo.candidateIndex(), 2);
    QList<Json> requests = imageRequests();
    ASSERT_EQ(requests.size(), 3);
    for (const Json &r : requests)
        EXPECT_EQ(r["accept"], "image/*");
    EXPECT_EQ(requests[2]["path"], "/images/logo.png");
    EXPECT_TRUE(logged(QStringLiteral("❌ Erreur chargement logo réseau: ")));

    // All failing: the placeholder stays; a new logo starts over.
    ASSERT_TRUE(service->seed(Json{{"images", {{"*", "text"}}}}));
    // Cleared so that the check below judges only what the new logo logs, not the network failures
    // of the first.
    logLines.clear();
    logo.setLogo(QStringLiteral("autre.png"));
    WAIT_FOR((logo.shown()) == (ShopLogoNetworkImage::Shown::Placeholder), 3000);
    EXPECT_FALSE(logged(QStringLiteral("Erreur chargement logo"))); // undecodable files are benign

    ASSERT_TRUE(service->reset());
    // These references name no logo, with or without a folder, so the placeholder is there from
    // construction. The reset above emptied the request record, which lets the last check expect
    // none.
    for (const QString &none : {QString(), QStringLiteral("default.png"), QStringLiteral("shops/default.png")}) {
        ShopLogoNetworkImage empty(none);
        EXPECT_EQ(empty.shown(), ShopLogoNetworkImage::Shown::Placeholder);
    }
    // The claim is a time: no logo is asked for.
    EXPECT_TRUE(TestWait::holdsFor([] { return imageRequests().isEmpty(); }, 30));
}

TEST_F(ProductImageTest, picturesLogoAndFallbacksSideBySide)
{
    // The default fails too, so gone.jpg ends in the drawn box and not in a downloaded default
    // picture.
    ASSERT_TRUE(service->seed(Json{{"images", {{"/public/uploads/products/gone.jpg", 404}, {"/public/uploads/products/default.png", 404}}}}));
    QWidget board;
    board.setStyleSheet(QStringLiteral("background: white;"));
    auto *grid = new QGridLayout(&board);
    QList<ProductImage *> views;
    const QStringList refs = {QStringLiteral("a.png"), QStringLiteral("b.png"), pngBase64(QColor(0xFF, 0x98, 0x00)),
                              QStringLiteral("gone.jpg"), QString()};
    for (int i = 0; i < refs.size(); ++i) {
        ProductImage::Arguments args;
        args.image = refs[i];
        // The empty reference needs an empty id as well; with "p4" the widget would go and ask for
        // p4.jpg.
        args.pid = refs[i].isEmpty() ? QString() : QStringLiteral("p%1").arg(i);
        auto *view = new ProductImage(args, &board);
        view->setFixedSize(110, 110);
        view->setCornerRadius(10);
        grid->addWidget(view, 0, i);
        views.append(view);
    }
    auto *logo = new ShopLogoNetworkImage(QStringLiteral("logo.png"), &board);
    logo->setFixedSize(110, 110);
    // The five pictures fill columns 0 to 4, the logo takes 5 and the placeholder 6.
    grid->addWidget(logo, 0, int(refs.size()));
    auto *placeholder = shopLogoPlaceholder(&board);
    placeholder->setFixedSize(110, 110);
    grid->addWidget(placeholder, 0, int(refs.size()) + 1);
    board.show();
    // Waits for the four that depend on the service. View 4 has nothing to load and shows its box
    // from the start.
    WAIT_FOR(views[0]->shown() == ProductImage::Shown::Network && views[1]->shown() == ProductImage::Shown::Network
                                 && views[3]->fallback() && views[3]->fallback()->shown() == ProductImage::Shown::DefaultBox
                                 && logo->shown() == ShopLogoNetworkImage::Shown::Logo,
                             3000);
    TestWait::settleAnimations(&board);
    EXPECT_FALSE(grabToPng(&board, QStringLiteral("product_images")).isEmpty());
}

// A product without a picture shows a flat quiet ground with a bag drawn
// in the hint colour, in the colours of the mode: nothing that reads as a
// picture that failed.
TEST_F(ProductImageTest, withoutAPictureAProductShowsANeutralStandIn)
{
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        const bool dark = mode == ThemeMode::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        // The theme is set before the widget is built, so that it is created and drawn in the same
        // mode.
        applyThemeForTest(mode);
        ProductImage view(ProductImage::Arguments{});
        view.resize(120, 120);
        ASSERT_EQ(view.shown(), ProductImage::Shown::DefaultBox);
        const QImage drawn = view.grab().toImage();
        const QRgb ground = AppTheme::color(ColorRole::SurfaceVariant, mode).rgb();
        // The corners are taken 2 pixels in from each edge: in a width of 120 the last pixel is
        // 119, hence 117.
        for (const QPoint at : {QPoint(2, 2), QPoint(2, 117), QPoint(117, 2), QPoint(117, 117)})
            EXPECT_EQ(drawn.pixelColor(at).rgb(), ground) << at.x() << "," << at.y() << ": one flat ground";
        int ink = 0;
        for (int y = 30; y < 90; ++y)
            for (int x = 30; x < 90; ++x)
                ink += drawn.pixelColor(x, y).rgb() == AppTheme::color(ColorRole::HintText, mode).rgb();
        EXPECT_GT(ink, 20) << "the drawing in the hint colour";
        EXPECT_FALSE(grabToPng(&view, dark ? QStringLiteral("product_image_stand_in_dark") : QStringLiteral("product_image_stand_in_light"))
                         .isEmpty());
    }
    clearLook();
}
