#include "common/change_notifiers.h"
#include "common/product_image_cache.h"
#include "services/shop_change_cleanup.h"
#include "services/updates_sync_service.h"
#include "services_fixture.h"
#include "ui/navigator.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

namespace {

using Holder = ShopChangeCleanup::RootHolder;

class ShopChangeCleanupTest : public ServicesFixture
{
protected:
    void TearDown() override
    {
        // The hooks set by a test capture its local variables by reference. Left registered, they
        // would write to destroyed objects during the next test's cleanup.
        ShopChangeCleanup::setTableOrdersClear({});
        ShopChangeCleanup::setNetworkImageCacheClear({});
        for (Holder h : {Holder::ProductList, Holder::Dashboard, Holder::VenteCart, Holder::VenteUi, Holder::Vente})
            ShopChangeCleanup::setRootHolderReset(h, {});
        ShopChangeCleanup::setViewCheck({});
        // The navigator a test attaches is a local of its body and is already destroyed here, so
        // the global key must let go of it.
        NavigatorKey::global().attach(nullptr);
        ProductImageCache::clear();
        // The sync service is a single shared instance. Waiting for it to stop keeps a late run
        // from touching the boxes while the base fixture takes them down.
        QTRY_VERIFY_WITH_TIMEOUT(!UpdatesSyncService::instance().isRunning(), 5000);
        ServicesFixture::TearDown();
    }

    void clearAllAndWait(const std::optional<QString> &shopId, bool resetProviders = true)
    {
        bool done = false;
        ShopChangeCleanup::clearAll(shopId, resetProviders, nullptr, [&] { done = true; });
        // QTRY_VERIFY runs the event loop while it waits, which lets the callback arrive. On
        // failure the macro returns from the enclosing function, here just the lambda.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(done, 5000); }();
    }

    static void addProduct()
    {
        auto product = std::make_shared<AllProduct>();
        product->pid = QStringLiteral("p1");
        product->nom = QStringLiteral("Riz");
        product->prix = QStringLiteral("1500");
        product->quant = QStringLiteral("3");
        product->image = QStringLiteral("default.png");
        product->tpd = QStringLiteral("1");
        product->upcean = QString();
        product->auteur = QStringLiteral("tok-secret");
        product->shopid = QStringLiteral("12");
        product->typec = QString();
        const auto added = Boxes::getProducts().value().add(product);
        ASSERT_TRUE(added.ok()) << added.errorString().toStdString();
    }

    // The value "x" does not matter, since the tests look at whether a key is present.
    // tva_enabled_123 is there because it begins like tva_enabled_12: a cleanup of shop 12 that
    // matched on the start of the key would wrongly remove it.
    static void setShopPreferences()
    {
        for (const char *key : {"vente_tabs", "vente_current_tab_index", "vente_tabs_shopid", "super_admin_stats_cache",
                                "pending_last_commande", "unseen_table_order_vtids", "synced_commandepublic_order_ids",
                                "handled_commandepublic_order_ids", "tevostore", "tva_enabled_12", "tva_enabled_123",
                                "tva_enabled", "caisse_enabled_12", "boutique"})
            prefs().setString(QString::fromLatin1(key), QStringLiteral("x"));
    }

    // Keeps the order of the given keys, so the result can be compared with a plain list.
    static QStringList remainingOf(const QStringList &keys)
    {
        QStringList out;
        for (const QString &key : keys) {
            if (prefs().contains(key))
                out << key;
        }
        return out;
    }
};

// The fourteen keys written by setShopPreferences, then the token and shopid that the fixture sets
// at sign-in.
const QStringList watchedKeys = {
    "vente_tabs", "vente_current_tab_index", "vente_tabs_shopid", "super_admin_stats_cache", "pending_last_commande",
    "unseen_table_order_vtids", "synced_commandepublic_order_ids", "handled_commandepublic_order_ids", "tevostore",
    "tva_enabled_12", "tva_enabled_123", "tva_enabled", "caisse_enabled_12", "boutique", "token", "shopid",
};

} // namespace

TEST_F(ShopChangeCleanupTest, emptiesTheBoxesAndTheLeftShopsPreferencesThenBumpsTheCounters)
{
    addProduct();
    setShopPreferences();
    ProductImageCache::insert(QStringLiteral("img"), QByteArray("bytes"));
    Commons::syncInProgressNotifier().setValue(true);
    // The notifiers are global and may have counted in earlier tests, so the test compares with
    // the value before and not with a fixed number.
    const qint64 settingsBefore = Commons::settingsChangeNotifier().value();
    const qint64 caisseBefore = Commons::caisseChangeNotifier().value();
    // Starts without a value, so a signal that never comes fails the check just as one that comes
    // too early does.
    std::optional<bool> boxesEmptyWhenCartsReset;
    QObject receiver;
    // The lambda looks at the boxes and preferences at the moment of the signal. Listeners reload
    // their carts from these, so the signal must come after the emptying. The receiver's
    // destruction ends the connection before the captured locals are gone.
    QObject::connect(&Commons::venteCartsResetNotifier(), &CounterNotifier::changed, &receiver, [&] {
        boxesEmptyWhenCartsReset = Boxes::getProducts().value().isEmpty() && !prefs().contains("vente_tabs");
    });

    clearAllAndWait(QStringLiteral("12"));

    EXPECT_TRUE(Boxes::getProducts().value().isEmpty());
    // Eleven of the sixteen keys go: nine fixed ones, plus tva_enabled_12 and caisse_enabled_12
    // for the shop being left. The session and the keys without a shop suffix stay.
    EXPECT_EQ(remainingOf(watchedKeys),
              (QStringList{"tva_enabled_123", "tva_enabled", "boutique", "token", "shopid"}));
    EXPECT_EQ(ProductImageCache::size(), 0);
    EXPECT_FALSE(Commons::syncInProgressNotifier().value());
    EXPECT_EQ(Commons::settingsChangeNotifier().value(), settingsBefore + 1);
    EXPECT_EQ(Commons::caisseChangeNotifier().value(), caisseBefore + 1);
    EXPECT_EQ(boxesEmptyWhenCartsReset, true);
    EXPECT_TRUE(logged(QStringLiteral("🧹 [ShopChangeCleanup] Début nettoyage (shop: 12)")));
    EXPECT_TRUE(logged(QStringLiteral("✅ [ShopChangeCleanup] Nettoyage terminé")));
}

TEST_F(ShopChangeCleanupTest, withoutShopIdOnlyTheFixedKeysGo)
{
    setShopPreferences();
    clearAllAndWait(std::nullopt);
    // Without a shop id no suffix can be matched, so just the nine fixed keys go and seven remain.
    EXPECT_EQ(remainingOf(watchedKeys), (QStringList{"tva_enabled_12", "tva_enabled_123", "tva_enabled",
                                                    "caisse_enabled_12", "boutique", "token", "shopid"}));
}

TEST_F(ShopChangeCleanupTest, pendingChangesAreSentFirstAndWhatCannotBeSentIsCounted)
{
    queueChange(QStringLiteral("601"));
    clearAllAndWait(QStringLiteral("12"));
    const Json sent = requestsFor("updates");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["fields"]["shopid"], "12");
    EXPECT_EQ(sent[0]["fields"]["data"][0]["upid"], "601");
    EXPECT_FALSE(logged(QStringLiteral("non envoyée")));

    // From here the service answers 500, so sending fails. Change 601 has already left the queue,
    // which is why the warning counts 2 and not 3.
    ASSERT_TRUE(service->seed({{"updates", {{"status", 500}}}}));
    queueChange(QStringLiteral("602"));
    queueChange(QStringLiteral("603"));
    clearAllAndWait(QStringLiteral("12"));
    EXPECT_TRUE(logged(QStringLiteral("⚠️ [ShopChangeCleanup] 2 modification(s) non envoyée(s) mise(s) de côté dans ")))
        << logLines.join(u'\n').toStdString();
    EXPECT_TRUE(Boxes::getUpdates().value().isEmpty());
    // Kept aside in the data directory under the shop they belong to, not lost.
    const QStringList files = QDir(ShopChangeCleanup::setAsideDir()).entryList({QStringLiteral("boutique_12_*.json")});
    // Both unsent changes share one file, whose name carries the shop id.
    ASSERT_EQ(files.size(), 1);
    QFile file(QDir(ShopChangeCleanup::setAsideDir()).filePath(files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<Json> rows = JsonText::parse(file.readAll());
    ASSERT_TRUE(rows && rows->is_array());
    ASSERT_EQ(rows->size(), 2u);
    // The rows keep the queue's order, and their data is nested JSON rather than text, so it can
    // be indexed directly.
    EXPECT_EQ((*rows)[0]["upid"], "602");
    EXPECT_EQ((*rows)[1]["data"][0]["nom"], "Café");
}

TEST_F(ShopChangeCleanupTest, signingInAgainToTheSameShopKeepsTheQueueWithoutSendingIt)
{
    queueChange(QStringLiteral("701"));
    queueChange(QStringLiteral("702"));
    bool finished = false;
    // Calls clearAll directly because clearAllAndWait has no argument for the queue policy and so
    // uses the default, which sends the queue.
    ShopChangeCleanup::clearAll(QStringLiteral("12"), true, nullptr, [&finished] { finished = true; },
                                ShopChangeCleanup::QueuePolicy::Keep);
    QTRY_VERIFY(finished);
    EXPECT_TRUE(requestsFor("updates").empty());
    const auto queue = Boxes::getUpdates().value().values();
    ASSERT_EQ(queue.size(), 2);
    EXPECT_EQ(queue[0]->upid, QStringLiteral("701"));
    EXPECT_EQ(queue[1]->dataJson()[0]["nom"], "Café");
    EXPECT_TRUE(Boxes::getProducts().value().isEmpty());
}

TEST_F(ShopChangeCleanupTest, rootHoldersAreResetInOrderOnlyOnceTheViewExists)
{
    QStringList calls;
    // Registered in a different order from the one expected at the end, which shows that the
    // cleanup sets the order and not the registration.
    const std::pair<Holder, const char *> holders[] = {
        {Holder::Vente, "vente"}, {Holder::ProductList, "products"}, {Holder::VenteUi, "venteUi"},
        {Holder::Dashboard, "dashboard"}, {Holder::VenteCart, "venteCart"},
    };
    for (const auto &[holder, name] : holders) {
        const QString label = QString::fromLatin1(name);
        ShopChangeCleanup::setRootHolderReset(holder, [&calls, label] {
            // Recorded before the throw, so the dashboard still appears in the list although its
            // reset fails.
            calls << label;
            if (label == u"dashboard")
                throw std::runtime_error("boom"); // the others still reset
        });
    }
    // Evaluated during a cleanup, not at registration, so attaching a navigator later changes the
    // answer.
    ShopChangeCleanup::setViewCheck([] { return NavigatorKey::global().navigator() != nullptr; });
    QStringList steps;
    // A hook returns its error text, empty when all went well. The error from the tables is logged
    // and the image cache is still cleared after it.
    ShopChangeCleanup::setTableOrdersClear([&] { steps << "tables"; return QStringLiteral("disque plein"); });
    ShopChangeCleanup::setNetworkImageCacheClear([&] { steps << "images"; return QString(); });

    clearAllAndWait(QStringLiteral("12"));
    EXPECT_TRUE(calls.isEmpty()); // no application view yet
    EXPECT_EQ(steps, (QStringList{"tables", "images"}));
    EXPECT_TRUE(logged(QStringLiteral("⚠️ [ShopChangeCleanup] TableOrdersNotifier: disque plein")));

    Navigator navigator;
    NavigatorKey::global().attach(&navigator);
    // The view now exists, but resetProviders is false, so the holders are still left alone.
    clearAllAndWait(QStringLiteral("12"), false);
    EXPECT_TRUE(calls.isEmpty());
    clearAllAndWait(QStringLiteral("12"));
    EXPECT_EQ(calls, (QStringList{"products", "dashboard", "venteCart", "venteUi", "vente"}));
}
