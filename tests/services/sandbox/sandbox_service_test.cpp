/*
 * Checks the test mode of a shop, from its stored flags to going live, and the banner that shows
 * it. The state lies in preferences whose keys end in the shop id, here 12, so the cases set, read
 * and remove those keys. Going live pushes the queued changes, asks the service to reset its data,
 * and only then clears the device. An offline device, a refused reset or a local box that cannot
 * be reached leaves local data and flags as they were. Cases run in loops over the same stores, so
 * each must undo what the one before left.
 */
#include "crm/look_check.h"
#include "services/sandbox/sandbox_service.h"
#include "services/services_fixture.h"
#include "services/shop_change_cleanup.h"
#include "shop/pages/admin/sandbox_banner.h"
#include "support/grab.h"
#include "ui/navigator.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QApplication>

namespace {

// Turns the callbacks of SandboxService into plain return values, and puts back the static
// settings that its tests change.
class SandboxServiceTest : public ServicesFixture
{
protected:
    // The timeout and the page factory are static and would reach into later tests. The banner
    // test's factory also captures a local variable of that test, so it must not outlive it.
    void TearDown() override
    {
        SandboxService::setResetTimeoutMsForTesting(SandboxService::resetTimeoutMs);
        SandboxBanner::setPageFactory({});
        ServicesFixture::TearDown();
    }

    // The default confirmation has spaces around it on purpose: the request test expects the
    // service to receive "EFFACER" without them.
    static SandboxServerResetResult resetAndWait(const QString &confirmation = QStringLiteral(" EFFACER "))
    {
        std::optional<SandboxServerResetResult> got;
        SandboxService::resetServerData(confirmation, nullptr, [&](const SandboxServerResetResult &r) { got = r; });
        // The macro leaves with a bare return when it fails, which a function returning a value
        // cannot contain, so it sits in a lambda of its own. After a timeout the default result is
        // returned.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 5000); }();
        return got.value_or(SandboxServerResetResult{});
    }

    // Works as resetAndWait does, but for the whole way to live mode: the result also carries the
    // local counts and, in its server part, the outcome of the reset request.
    static SandboxResetResult goLiveAndWait()
    {
        std::optional<SandboxResetResult> got;
        SandboxService::clearTestDataAndGoLive(QStringLiteral("EFFACER"), nullptr,
                                               [&](const SandboxResetResult &r) { got = r; });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 5000); }();
        return got.value_or(SandboxResetResult{});
    }

    // Stores exactly one record, which the going-live test counts on when it expects a total of 1.
    // A failing ASSERT here leaves only this helper, and the calling test goes on.
    static void addProduct()
    {
        auto product = std::make_shared<AllProduct>();
        product->pid = QStringLiteral("p1");
        product->nom = QStringLiteral("Riz");
        product->upcean = QString();
        product->prix = QStringLiteral("1500");
        product->image = QStringLiteral("default.png");
        product->shopid = QStringLiteral("12");
        product->quant = QStringLiteral("3");
        product->tpd = QStringLiteral("1");
        product->typec = QString();
        product->auteur = QStringLiteral("tok-secret");
        ASSERT_TRUE(Boxes::getProducts().value().add(product).ok());
    }

    // An empty optional means that nothing is stored, which differs from a stored false.
    // EXPECT_FALSE on the result therefore checks that the key is absent, while comparing with
    // false needs the key to be there.
    static std::optional<bool> flag(const char *prefix) { return prefs().getBool(QString::fromLatin1(prefix) + "12"); }
};

} // namespace

TEST_F(SandboxServiceTest, isActiveFollowsTheStoredFlags)
{
    struct Case {
        const char *name;
        // An empty value stands for a key that is not stored at all.
        std::optional<bool> active, live, newShop;
        bool expected;
    };
    // A stored active flag decides alone, even over the live flag. Without one, test mode is on
    // only for a new shop that is not live, so {empty, live, new} gives false and {empty, empty,
    // new} gives true.
    const Case cases[] = {
        {"unknown shop", {}, {}, {}, false},
        {"new shop in test mode", true, {}, true, true},
        {"switched off before going live", false, {}, true, false},
        {"new shop without active flag", {}, {}, true, true},
        {"live", false, true, {}, false},
        {"live, new-shop flag left", {}, true, true, false},
        {"live with test mode on again", true, true, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &[key, value] : {std::pair{"sandbox_active_12", c.active}, std::pair{"sandbox_live_12", c.live},
                                         std::pair{"sandbox_new_shop_12", c.newShop}}) {
            // The key is removed first because a case without a value would otherwise inherit the
            // one from the case before.
            prefs().remove(QString::fromLatin1(key));
            if (value)
                prefs().setBool(QString::fromLatin1(key), *value);
        }
        EXPECT_EQ(SandboxService::isActive(), c.expected);
    }
    prefs().setBool(QStringLiteral("sandbox_active_12"), true);
    // A shop id of spaces counts as no shop, so the active flag just stored for shop 12 has no
    // effect.
    prefs().setString(QStringLiteral("shopid"), QStringLiteral("  "));
    EXPECT_FALSE(SandboxService::currentShopId());
    EXPECT_FALSE(SandboxService::isActive());
}

TEST_F(SandboxServiceTest, newShopDeactivateAndEnableAgain)
{
    SandboxService::enableForNewShop(QStringLiteral("12"));
    EXPECT_TRUE(SandboxService::isActive());
    EXPECT_TRUE(SandboxService::startedAt().has_value());
    EXPECT_TRUE(logged(QStringLiteral("🧪 [Sandbox] Mode essai activé par défaut pour nouvelle boutique 12")));

    // Switching off removes the start time but keeps the new-shop flag. The stored active flag,
    // now false, is what stops the default from switching test mode back on.
    SandboxService::deactivate();
    EXPECT_FALSE(SandboxService::isActive());
    EXPECT_FALSE(SandboxService::startedAt().has_value());
    EXPECT_EQ(flag("sandbox_new_shop_"), true);
    SandboxService::ensureDefaultForNewShop(); // an active flag is stored: stays off
    EXPECT_FALSE(SandboxService::isActive());

    // With the active flag gone and the new-shop flag still there, the shop is again in the state
    // where the default applies.
    prefs().remove(QStringLiteral("sandbox_active_12"));
    SandboxService::ensureDefaultForNewShop();
    EXPECT_TRUE(SandboxService::isActive());

    // Live, then test mode again: a start time only when none is stored.
    prefs().setBool(QStringLiteral("sandbox_live_12"), true);
    SandboxService::deactivate();
    // Test mode can be switched on again for a live shop, and the live flag stays beside it.
    SandboxService::enable();
    EXPECT_TRUE(SandboxService::isActive());
    EXPECT_EQ(flag("sandbox_live_"), true);
    // 1000 is a value that a fresh start time would not equal, so it shows whether the second
    // enable() overwrites what is stored.
    prefs().setInt(QStringLiteral("sandbox_started_at_12"), 1000);
    SandboxService::enable();
    EXPECT_EQ(prefs().getInt(QStringLiteral("sandbox_started_at_12")), 1000);

    EXPECT_EQ(SandboxService::labelForCountKey(QStringLiteral("saleItems")), QStringLiteral("Lignes de vente"));
    // A key without a label comes back unchanged.
    EXPECT_EQ(SandboxService::labelForCountKey(QStringLiteral("autre")), QStringLiteral("autre"));
}

TEST_F(SandboxServiceTest, serverResetRequestAndItsOutcomes)
{
    SandboxServerResetResult ok = resetAndWait();
    const Json requests = requestsFor("sandboxReset");
    ASSERT_EQ(requests.size(), 1u);
    // The field names are compared in the order they are iterated. The expected list is not
    // alphabetical, so this needs a Json type that keeps the order of insertion.
    std::vector<std::string> names;
    for (auto it = requests[0]["fields"].begin(); it != requests[0]["fields"].end(); ++it)
        names.push_back(it.key());
    EXPECT_EQ(names, (std::vector<std::string>{"token", "shopid", "confirm_name", "action", "device"}));
    EXPECT_EQ(requests[0]["fields"]["confirm_name"], "EFFACER");
    EXPECT_EQ(requests[0]["fields"]["action"], "reset");
    EXPECT_TRUE(ok.attempted && ok.success && !ok.offline);
    ASSERT_TRUE(ok.deleted);
    EXPECT_EQ(*ok.deleted, (SandboxCounts{{"ventes", 3}, {"produits", 2}}));

    struct Case {
        const char *name;
        Json seed;
        bool success;
        std::optional<QString> message;
        SandboxCounts deleted;
    };
    // The texts "1" and true both count as success, and a count that is no number becomes 0. A
    // refusal uses the message in the reply if there is one. Otherwise a normal reply, even one
    // that is HTML, gives the general refusal text, and an HTTP error gives its code, as in
    // "Erreur serveur (500)".
    const Case cases[] = {
        {"status \"1\", counts as texts", {{"body", {{"status", "1"}, {"deleted", {{"items", "12"}, {"x", "abc"}}}}}},
         true, std::nullopt, {{"items", 12}, {"x", 0}}},
        {"status true", {{"body", {{"status", true}, {"message", "OK"}}}}, true, QStringLiteral("OK"), {}},
        {"status 0 with message", {{"body", {{"status", 0}, {"message", "Nom incorrect"}}}}, false,
         QStringLiteral("Nom incorrect"), {}},
        {"status 0", {{"body", {{"status", 0}}}}, false, QStringLiteral("Le serveur a refusé la réinitialisation"), {}},
        {"HTML", {{"raw", "<html>oops</html>"}}, false, QStringLiteral("Le serveur a refusé la réinitialisation"), {}},
        {"status 500", {{"status", 500}, {"body", Json::object()}}, false, QStringLiteral("Erreur serveur (500)"), {}},
        {"status 403 with message", {{"status", 403}, {"body", {{"message", "Interdit"}}}}, false,
         QStringLiteral("Interdit"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->seed({{"sandboxReset", c.seed}}));
        const SandboxServerResetResult r = resetAndWait();
        EXPECT_TRUE(r.attempted);
        EXPECT_EQ(r.success, c.success);
        EXPECT_EQ(r.message, c.message);
        // A reply without counts and one with empty counts are treated alike here.
        EXPECT_EQ(r.deleted.value_or(SandboxCounts{}), c.deleted);
    }

    // 300 ms is well inside the 5000 ms that resetAndWait allows, so the service's own timeout
    // answers first. TearDown restores the normal value.
    SandboxService::setResetTimeoutMsForTesting(300);
    ASSERT_TRUE(service->seed({{"sandboxReset", {{"hang", true}}}}));
    const SandboxServerResetResult late = resetAndWait();
    // The request did go out, so it counts as attempted although no reply came.
    EXPECT_TRUE(late.attempted);
    EXPECT_FALSE(late.success);
    EXPECT_TRUE(late.message.value_or(QString()).startsWith(QStringLiteral("Le serveur n'a pas répondu")));
    EXPECT_TRUE(logged(QStringLiteral("❌ [Sandbox] Reset serveur: ")));
}

TEST_F(SandboxServiceTest, serverResetIsNotAttemptedWithoutSessionOrConnection)
{
    // A token of spaces counts as missing. This is reported as an invalid session and not as being
    // offline, which going live treats differently.
    prefs().setString(QStringLiteral("token"), QStringLiteral("   "));
    SandboxServerResetResult r = resetAndWait();
    EXPECT_FALSE(r.attempted);
    EXPECT_FALSE(r.offline);
    EXPECT_EQ(r.message, QStringLiteral("Session invalide (token ou boutique manquant)"));

    // With the token back, the missing connection is the only reason left for not asking.
    prefs().setString(QStringLiteral("token"), QStringLiteral("tok-secret"));
    offline();
    r = resetAndWait();
    EXPECT_FALSE(r.attempted);
    EXPECT_TRUE(r.offline);
    EXPECT_EQ(r.message, QStringLiteral("Pas de connexion internet — reset serveur ignoré"));
    online();
    // Covers both attempts above: neither may have reached the service.
    EXPECT_TRUE(service->requests().empty());
}

TEST_F(SandboxServiceTest, goingLiveClearsLocalTestDataUnlessTheServerRefused)
{
    struct Case {
        const char *name;
        bool offline;
        Json seed;
        bool cleared;
        // Defaults to true, so only the last case has to name it.
        bool session = true;
    };
    // Being offline and having no session both mean that no reset is requested, yet only the first
    // blocks the clearing. Without a session there is nothing to ask the service, and the device
    // is cleared alone.
    const Case cases[] = {
        {"server confirms", false, Json::object(), true},
        {"offline", true, Json::object(), false},
        {"server refuses", false, {{"body", {{"status", 0}, {"message", "Refusé"}}}}, false},
        {"no session: the device only", false, Json::object(), true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->seed({{"sandboxReset", c.seed}}));
        prefs().setString(QStringLiteral("token"), c.session ? QStringLiteral("tok-secret") : QString());
        // Requests add up over the cases, so the number before this one is kept and only the
        // difference is checked.
        const std::size_t asked = requestsFor("sandboxReset").size();
        c.offline ? offline() : online();
        SandboxService::enableForNewShop(QStringLiteral("12"));
        addProduct();
        // The first four keys are to be erased on success. The last two must survive: one is a
        // setting that the clearing leaves alone, the other belongs to shop 13.
        for (const char *key : {"vente_tabs", "caisse_enabled_12", "stock_scan_enabled_12", "vente_modifier_enabled_12",
                                "tva_enabled_12", "caisse_enabled_13"})
            prefs().setBool(QString::fromLatin1(key), true);

        const SandboxResetResult r = goLiveAndWait();
        EXPECT_EQ(r.success, c.cleared);
        // The counts are filled in even when nothing is erased, so they tell what is there and not
        // what was removed. The ASSERT protects the first() below from an empty list.
        ASSERT_FALSE(r.counts.isEmpty());
        EXPECT_EQ(r.counts.first(), (QPair<QString, qint64>{"products", 1}));
        EXPECT_EQ(r.totalRecords(), 1);
        EXPECT_EQ(r.server.offline, c.offline);
        EXPECT_EQ(r.server.attempted, c.session && !c.offline);
        EXPECT_EQ(requestsFor("sandboxReset").size() - asked, std::size_t(r.server.attempted ? 1 : 0));
        EXPECT_EQ(Boxes::getProducts().value().isEmpty(), c.cleared);
        QStringList left;
        for (const char *key : {"vente_tabs", "caisse_enabled_12", "stock_scan_enabled_12", "vente_modifier_enabled_12",
                                "tva_enabled_12", "caisse_enabled_13"}) {
            if (prefs().contains(QString::fromLatin1(key)))
                left << QString::fromLatin1(key);
        }
        if (c.cleared) {
            EXPECT_EQ(left, (QStringList{"tva_enabled_12", "caisse_enabled_13"}));
            EXPECT_EQ(flag("sandbox_live_"), true);
            // The new-shop flag is removed while the active flag is stored as false, so the two
            // lines check different things.
            EXPECT_FALSE(flag("sandbox_new_shop_"));
            EXPECT_EQ(flag("sandbox_active_"), false);
            EXPECT_FALSE(SandboxService::startedAt());
            EXPECT_FALSE(SandboxService::isActive());
            EXPECT_TRUE(logged(QStringLiteral("🧹 [Sandbox] Reset local terminé (1 enregistrements)")));
        } else {
            EXPECT_EQ(left.size(), 6);
            // Offline has a fixed message of its own, while a refusal passes on the text sent by
            // the service.
            EXPECT_EQ(r.error, c.offline ? SandboxService::offlineRefusalMessage() : QStringLiteral("Refusé"));
            EXPECT_TRUE(SandboxService::isActive());
        }
        // The refused cases leave their product and flags behind. Without this clean-up the next
        // case would count two products and start from old flags, and an old log line could
        // satisfy its check.
        ASSERT_TRUE(Boxes::getProducts().value().clear().ok());
        for (const char *key : {"sandbox_live_12", "sandbox_new_shop_12", "sandbox_active_12"})
            prefs().remove(QString::fromLatin1(key));
        logLines.clear();
    }
}

TEST_F(SandboxServiceTest, goingLivePushesTheQueueFirstAndSetsAsideWhatTheServiceRefused)
{
    struct Case {
        const char *name;
        Json updates;     // how the service answers the queue's push
        bool setAside;    // the change was kept in a file rather than sent
    } cases[] = {
        {"the service takes the queue", Json::object(), false},
        {"the service refuses the queue", {{"status", 500}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(service->seed({{"updates", c.updates}}));
        // Files from the case before would spoil the count of set-aside files below.
        QDir(ShopChangeCleanup::setAsideDir()).removeRecursively();
        online();
        SandboxService::enableForNewShop(QStringLiteral("12"));
        addProduct();
        queueChange(QStringLiteral("shop-edit-1"), QStringLiteral("shop"));

        const SandboxResetResult r = goLiveAndWait();
        // A refused push does not stop the shop from going live, unlike a refused reset: the
        // change is saved to a file and the clearing goes on.
        EXPECT_TRUE(r.success) << r.error.value_or(QString()).toStdString();
        // The push went before the service's reset.
        std::vector<std::string> endpoints;
        for (const Json &request : service->requests())
            endpoints.push_back(request.value("endpoint", std::string()));
        // find gives the first request of each kind, so the comparison further down is between the
        // first push and the first reset.
        const auto push = std::find(endpoints.begin(), endpoints.end(), "updates");
        const auto reset = std::find(endpoints.begin(), endpoints.end(), "sandboxReset");
        ASSERT_NE(push, endpoints.end());
        ASSERT_NE(reset, endpoints.end());
        EXPECT_LT(push - endpoints.begin(), reset - endpoints.begin());
        // The queue ends up empty in both cases, whether its change was sent or moved to a file.
        EXPECT_TRUE(Boxes::getUpdates().value().isEmpty());
        EXPECT_TRUE(Boxes::getProducts().value().isEmpty());
        const QStringList files = QDir(ShopChangeCleanup::setAsideDir()).entryList({QStringLiteral("boutique_12_*.json")});
        // The file name carries the shop id, and a file may exist only when the service refused
        // the change.
        ASSERT_EQ(files.size(), c.setAside ? 1 : 0);
        if (c.setAside) {
            QFile file(QDir(ShopChangeCleanup::setAsideDir()).filePath(files[0]));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const std::optional<Json> rows = JsonText::parse(file.readAll());
            // The optional is tested before it is read, and the single row must be the one queued
            // above.
            ASSERT_TRUE(rows && rows->is_array() && rows->size() == 1u);
            EXPECT_EQ((*rows)[0]["upid"], "shop-edit-1");
            EXPECT_EQ((*rows)[0]["table"], "shop");
        }
        for (const char *key : {"sandbox_live_12", "sandbox_new_shop_12", "sandbox_active_12"})
            prefs().remove(QString::fromLatin1(key));
    }
}

TEST_F(SandboxServiceTest, aLocalClearThatCannotStartErasesNothingAndIsReportedInFrench)
{
    // A shop edit the service keeps refusing stays queued, not set aside twice.
    ASSERT_TRUE(service->seed({{"updates", {{"status", 500}}}}));
    // The folder must start empty, since the test later expects to find nothing in it.
    QDir(ShopChangeCleanup::setAsideDir()).removeRecursively();
    online();
    SandboxService::enableForNewShop(QStringLiteral("12"));
    addProduct();
    queueChange(QStringLiteral("shop-edit-1"), QStringLiteral("shop"));
    prefs().setBool(QStringLiteral("caisse_enabled_12"), true);
    // A box of test data that cannot be reached.
    ASSERT_TRUE(RecordStore::instance().closeBox(QStringLiteral("items")).ok());

    // The closed box has to be noticed before the first deletion, because the product, the queued
    // change and the settings must all still be there afterwards.
    const SandboxResetResult r = goLiveAndWait();
    EXPECT_FALSE(r.success);
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->contains(QStringLiteral("Rien n'a été effacé"))) << r.error->toStdString();
    EXPECT_EQ(Boxes::getProducts().value().length(), 1);
    EXPECT_EQ(Boxes::getUpdates().value().length(), 1);
    // Folders are listed as well as files, so a half-finished set-aside would also show.
    EXPECT_TRUE(QDir(ShopChangeCleanup::setAsideDir()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(prefs().getBool(QStringLiteral("caisse_enabled_12")), true);
    EXPECT_TRUE(SandboxService::isActive());
    // No live flag may be stored at all, not even as false.
    EXPECT_FALSE(flag("sandbox_live_"));
}

TEST_F(SandboxServiceTest, bannerShowsOnlyInTestModeAndOpensThePage)
{
    Navigator navigator;
    navigator.resize(800, 600);
    auto *host = new QWidget();
    // The host is the first page on the navigator, so the depth of 2 checked later means that the
    // banner's page was opened on top of it.
    navigator.push(host);
    auto *banner = new SandboxBanner(host);
    banner->resize(800, banner->sizeHint().height());
    navigator.show();
    EXPECT_FALSE(banner->isShowingStrip());
    EXPECT_EQ(banner->maximumHeight(), 0); // nothing shown, no room taken

    SandboxService::enableForNewShop(QStringLiteral("12"));
    // The banner is not told about the change by the test. It has to follow the stored state by
    // itself, which may take some turns of the event loop.
    QTRY_VERIFY(banner->isShowingStrip());
    EXPECT_GT(banner->sizeHint().height(), 20);
    auto *text = banner->findChild<QLabel *>(QStringLiteral("sandboxBannerText"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(),
              QStringLiteral("Mode essai actif — vos données de test seront effaçables avant la mise en service."));

    QWidget *opened = nullptr;
    // The factory keeps a pointer to the page it makes, which proves that the tap really went
    // through it.
    SandboxBanner::setPageFactory([&] { return opened = new QWidget(); });
    QSignalSpy tapped(banner, &SandboxBanner::tapped);
    // The size hint has grown since the strip appeared. The banner is in no layout here, so it is
    // resized by hand, or the click at (20, 10) could miss it.
    banner->resize(800, banner->sizeHint().height());
    QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(tapped.count(), 1);
    ASSERT_TRUE(opened);
    EXPECT_EQ(navigator.depth(), 2);

    SandboxService::deactivate();
    QTRY_VERIFY(!banner->isShowingStrip());
    EXPECT_EQ(banner->maximumHeight(), 0);
}

// The strip takes the warning panel of the current mode, its sentence in
// the text colour: it reads in the dark as in the light.
TEST_F(SandboxServiceTest, bannerFollowsTheLightAndTheDarkLook)
{
    Navigator navigator;
    navigator.resize(800, 600);
    auto *host = new QWidget();
    // A layout sets the banner's height in this test, so it can follow the strip as it appears.
    // The stretch below takes the rest of the page.
    auto *column = new QVBoxLayout(host);
    auto *banner = new SandboxBanner(host);
    column->addWidget(banner);
    column->addStretch(1);
    navigator.push(host);
    navigator.show();
    SandboxService::enableForNewShop(QStringLiteral("12"));
    QTRY_VERIFY(banner->isShowingStrip());
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        const bool dark = mode == ThemeMode::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        applyThemeForTest(mode);
        // Lets the events caused by the change of theme run before the banner is measured and
        // grabbed.
        QApplication::processEvents();
        QTRY_VERIFY(banner->height() > 20);
        const QImage strip = banner->grab().toImage();
        // The point is close to the corner, where the plain background is expected and not the
        // text.
        EXPECT_EQ(strip.pixelColor(4, 4).rgb(), AppTheme::color(ColorRole::WarningSurface, mode).rgb());
        // The list holds the texts that fail the check, so a failure prints which ones they are.
        const QStringList unreadable = unreadableTexts(banner, 4.5);
        EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join('\n').toStdString();
        EXPECT_FALSE(grabToPng(banner, dark ? QStringLiteral("sandbox_banner_dark") : QStringLiteral("sandbox_banner_light")).isEmpty());
    }
    // The theme was changed for the application and not just for this banner, so it goes back to
    // light for the tests that follow.
    applyThemeForTest(ThemeMode::Light);
    clearLook();
    SandboxService::deactivate();
}
