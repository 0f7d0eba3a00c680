#include "common/app_theme.h"
#include "dashboard/dashboard_provider.h"
#include "home.h"
#include "main_init.h"
#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/box_format.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "providers/product_list_notifier.h"
#include "registration/begin.h"
#include "root_view.h"
#include "services/notifications/notification_service.h"
#include "services/socket/socket_service.h"
#include "services/stock/stock_alert_service.h"
#include "support/grab.h"
#include "support/test_env.h"
#include "tevo_app_loader.h"
#include "tevo_splash_screen.h"
#include "ui/navigator.h"
#include "vente/vente_providers.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

class CountingSocket : public SocketService
{
public:
    void initialize(std::function<void()> done) override
    {
        ++calls;
        done();
    }
    int calls = 0;
};

const QStringList boxOrder = {
    "prodcts", "stocks", "ussers", "allsventes", "items", "reglments", "updates", "indates", "configs",
    "inventors", "group_inventaires", "abimes", "tabales", "ventabs", "lasts", "notifications", "caisses",
    "stock_movements", "stock_alerts", "locations", "points_de_vente", "laboratoires", "requisitions",
    "production_cuisine", "commandes_cuisine", "product_location_stocks", "trocs", "retours", "retour_items",
    "conventions", "factures", "item_factures", "devices", "rendez_vous", "depense_categories", "user_droits",
    "paiement_dette_fournisseurs", "versement_recettes", "versement_banques",
};

const QStringList adapterOrder = {
    "AllProduct", "AllStock", "AllUser", "AllVente", "AllItem", "AllReglement", "AllUpdate", "AllIndate",
    "AllConfig", "AllInventory", "AllAbime", "AllTabale", "AllVentab", "AllLast", "AllNotification",
    "AllCaisse", "StockMovement", "StockAlert", "Location", "ProductLocationStock", "AllTroc", "AllRetour",
    "AllRetourItem", "AllConvention", "AllFacture", "AllItemFacture", "AllDevice", "GroupInventaire",
    "AllRendezVous", "DepenseCategory", "UserDroits", "AllPaiementDetteFournisseur", "VersementRecette",
    "VersementBanque", "PointDeVente", "Laboratoire", "Requisition", "ProductionCuisine", "CommandeCuisine",
};

// A well-checksummed entry whose value has a tag no reader knows.
QByteArray unreadableEntry()
{
    QByteArray body;
    const QByteArray keyAndValue = QByteArray::fromHex("000200000" "00d");
    const quint32 length = quint32(keyAndValue.size() + 8);
    for (int i = 0; i < 4; ++i)
        body.append(char((length >> (8 * i)) & 0xFF));
    body.append(keyAndValue);
    const quint32 crc = BoxFormat::checksum(body.constData(), body.size());
    for (int i = 0; i < 4; ++i)
        body.append(char((crc >> (8 * i)) & 0xFF));
    return body;
}

class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RecordStore::instance().closeAll();
        RecordStore::instance().registry().clear();
        AppTheme::resetForTests();
        SocketService::setInstance(&socket);
        socket.calls = 0;
        logs.clear();
        root = nullptr;
        Log::setSink([this](const QString &line) { logs << line; });
        env.now = [] { return QDateTime(QDate(2026, 12, 15), QTime(4, 15, 0)); };
    }
    void TearDown() override
    {
        delete root;
        root = nullptr;
        Log::setSink({});
        SocketService::setInstance(nullptr);
        for (int fd : heldLocks)
            ::close(fd);
        RecordStore::instance().closeAll();
        RecordStore::instance().registry().clear();
        AppTheme::resetForTests();
    }

    // Start-up with the test's data directory; the services answer at once.
    void start()
    {
        bool called = false;
        initializeApp(env, [&](QWidget *view, const QString &e) {
            called = true;
            root = qobject_cast<RootView *>(view);
            error = e;
        });
        ASSERT_TRUE(called);
    }

    QString path(const QString &file) const { return QDir(TestEnv::dataDir()).filePath(file); }
    void writeFile(const QString &file, const QByteArray &bytes)
    {
        QFile f(path(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Takes a box's lock as another running copy of the application would.
    void holdLock(const QString &box)
    {
        const int fd = ::open(QFile::encodeName(path(box + ".lock")).constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        heldLocks << fd;
    }
    int logIndex(const QString &start) const
    {
        for (int i = 0; i < logs.size(); ++i) {
            if (logs[i].startsWith(start))
                return i;
        }
        return -1;
    }
    bool logged(const QString &line) const { return logs.contains(line); }
    QStringList corruptCopies() const
    {
        return QDir(TestEnv::dataDir()).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files);
    }

    StartupEnvironment env;
    CountingSocket socket;
    QStringList logs;
    QList<int> heldLocks;
    RootView *root = nullptr;
    QString error;
};

} // namespace

TEST_F(StartupTest, OpensTheBoxesInTheirOrderWithTheThemeBeforeDevices)
{
    // Every box held elsewhere: each opening logs its warning, in order, and
    // start-up still reaches the root view with nothing moved or deleted.
    for (const QString &box : boxOrder)
        holdLock(box);
    start();
    ASSERT_NE(root, nullptr) << error.toStdString();
    int previous = -1;
    for (const QString &box : boxOrder) {
        const int at = logIndex(QStringLiteral("⚠️ Erreur lors de l'ouverture de la box ") + box + ": ");
        ASSERT_GT(at, previous) << box.toStdString();
        previous = at;
        EXPECT_FALSE(RecordStore::instance().isBoxOpen(box));
    }
    const int theme = logIndex(QStringLiteral("✅ Thème de l'application initialisé"));
    EXPECT_GT(theme, logIndex(QStringLiteral("⚠️ Erreur lors de l'ouverture de la box item_factures")));
    EXPECT_LT(theme, logIndex(QStringLiteral("⚠️ Erreur lors de l'ouverture de la box devices")));
    EXPECT_TRUE(corruptCopies().isEmpty());
    EXPECT_EQ(logIndex(QStringLiteral("❌")), -1);
}

TEST_F(StartupTest, OpensAllBoxesAndStepsInOrder)
{
    start();
    ASSERT_NE(root, nullptr) << error.toStdString();
    for (const QString &box : boxOrder)
        EXPECT_TRUE(RecordStore::instance().isBoxOpen(box)) << box.toStdString();
    const QStringList steps = {
        "ℹ️ Firebase non initialisé (non nécessaire sur macOS - utilise APNS natif)",
        "✅ Thème de l'application initialisé",
        "🔔 Service de notifications initialisé",
        "📊 Service d'alertes de stock initialisé",
        "🔍 [main] État initial au démarrage:",
        "✅ [main] État final après corrections:",
        "ℹ️ Socket.IO non initialisé (token manquant ou OTP non validé)",
    };
    int previous = -1;
    for (const QString &step : steps) {
        const int at = logIndex(step);
        ASSERT_GT(at, previous) << step.toStdString();
        previous = at;
    }
}

TEST_F(StartupTest, RegistersTheAdaptersInTheirOrder)
{
    // A type already registered stops registration there: the types before
    // it in the order are registered, those after it are not.
    auto typeIdOf = [](const QString &className) {
        for (const auto &info : RecordTypes::all()) {
            if (info.className == className)
                return info.typeId;
        }
        return -1;
    };
    ASSERT_EQ(adapterOrder.size(), RecordTypes::all().size());
    for (int k : {0, 1, 6, 15, 16, 20, 26, 33, 34, 38}) {
        SCOPED_TRACE(adapterOrder[k].toStdString());
        RecordStore::instance().registry().clear();
        const int blocked = typeIdOf(adapterOrder[k]);
        for (const auto &info : RecordTypes::all()) {
            if (info.typeId == blocked) {
                ASSERT_TRUE(RecordStore::instance().registerAdapter(info.makeAdapter()).ok());
            }
        }
        root = nullptr;
        start();
        EXPECT_EQ(root, nullptr);
        EXPECT_FALSE(error.isEmpty());
        for (int j = 0; j < adapterOrder.size(); ++j) {
            EXPECT_EQ(RecordStore::instance().registry().isRegistered(typeIdOf(adapterOrder[j])), j <= k)
                << adapterOrder[j].toStdString();
        }
        // Start-up ended before any box.
        EXPECT_FALSE(RecordStore::instance().isBoxOpen(QStringLiteral("prodcts")));
    }
}

TEST_F(StartupTest, UnreadableBoxesAreMovedAsideAndOpenedEmpty)
{
    struct Case
    {
        QString box;
        QStringList lines; // after the warning, in order
    };
    const QString stack = QStringLiteral("   Stack trace: ");
    const std::vector<Case> cases = {
        {"stocks", {}},
        {"allsventes", {}},
        {"prodcts", {stack}},
        {"item_factures", {stack}},
        {"stock_movements",
         {"   → Box stock_movements supprimée du disque (données corrompues ou format incompatible).",
          "   → Box stock_movements recréée avec succès."}},
    };
    const QByteArray damaged = unreadableEntry();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.box.toStdString());
        TearDown();
        TestEnv::endTest();
        TestEnv::beginTest();
        SetUp();
        logs.clear();
        writeFile(c.box + ".box", damaged);
        start();
        ASSERT_NE(root, nullptr) << error.toStdString();
        const int warning = logIndex(QStringLiteral("⚠️ Erreur lors de l'ouverture de la box ") + c.box + ": ");
        ASSERT_GE(warning, 0);
        int previous = warning;
        for (const QString &line : c.lines) {
            const int at = logIndex(line);
            EXPECT_GT(at, previous) << line.toStdString();
            previous = at;
        }
        EXPECT_EQ(logIndex(QStringLiteral("❌")), -1);
        // The unreadable file is kept, byte for byte, beside the new empty box.
        const QString copy = c.box + ".box.corrupt-20261215-041500";
        EXPECT_EQ(corruptCopies(), QStringList{copy});
        QFile kept(path(copy));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), damaged);
        EXPECT_TRUE(logged(QStringLiteral("   → Copie gardée: ") + path(copy)));
        auto box = RecordStore::instance().openBoxNamed(c.box);
        ASSERT_TRUE(box.ok());
        EXPECT_TRUE(box.value()->isEmpty());
    }
}

TEST_F(StartupTest, ASecondDamageOnTheSameSecondKeepsTheFirstCopy)
{
    writeFile("updates.box.corrupt-20261215-041500", "first");
    writeFile("updates.box", unreadableEntry());
    start();
    ASSERT_NE(root, nullptr) << error.toStdString();
    EXPECT_EQ(corruptCopies(), (QStringList{"updates.box.corrupt-20261215-041500", "updates.box.corrupt-20261215-041500-1"}));
    QFile first(path("updates.box.corrupt-20261215-041500"));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), QByteArray("first"));
}

TEST_F(StartupTest, ABoxHeldElsewhereIsNeitherMovedNorDeleted)
{
    const QByteArray damaged = unreadableEntry();
    writeFile("stocks.box", damaged);
    holdLock("stocks");
    start();
    ASSERT_NE(root, nullptr) << error.toStdString();
    EXPECT_FALSE(RecordStore::instance().isBoxOpen(QStringLiteral("stocks")));
    EXPECT_TRUE(corruptCopies().isEmpty());
    QFile file(path("stocks.box"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
}

TEST_F(StartupTest, APlainBoxThatCannotBeRecoveredEndsStartUp)
{
    // The store cannot be created where a plain file stands.
    writeFile("not-a-folder", "x");
    RecordStore fresh;
    env.store = &fresh;
    env.dataDir = path("not-a-folder");
    start();
    EXPECT_EQ(root, nullptr);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_GE(logIndex(QStringLiteral("⚠️ [main] Échec de l'initialisation du stockage local, nouvel essai: ")), 0);
    EXPECT_GE(logIndex(QStringLiteral("❌ [main] Impossible d'initialiser le stockage local: ")), 0);
    // The guarded first box is logged, the plain second one ends the run.
    EXPECT_GE(logIndex(QStringLiteral("   Stack trace: ")), 0);
    EXPECT_GE(logIndex(QStringLiteral("❌ Impossible de récupérer la box prodcts: ")), 0);
    EXPECT_GE(logIndex(QStringLiteral("⚠️ Erreur lors de l'ouverture de la box stocks: ")), 0);
    EXPECT_EQ(logIndex(QStringLiteral("⚠️ Erreur lors de l'ouverture de la box ussers")), -1);
    EXPECT_EQ(logIndex(QStringLiteral("🔔")), -1);
    EXPECT_FALSE(fresh.isBoxOpen(QStringLiteral("stocks")));
}

namespace {
struct SessionCase
{
    const char *name;
    std::optional<QString> token;
    std::optional<bool> otp;
    std::optional<QString> myshop;
    bool expectOtp;              // stored afterwards (absent = false)
    std::optional<QString> expectMyshop;
    bool signedIn;               // Home, socket started
    QStringList lines;
};
} // namespace

TEST_F(StartupTest, RepairsTheSessionAndPicksTheFirstScreen)
{
    const std::vector<SessionCase> cases = {
        {"token, nothing else", QStringLiteral("tok"), std::nullopt, std::nullopt, true, QStringLiteral("active"), true,
         {"⚠️ [main] Token présent mais OTP non vérifié. Correction automatique...", "✅ [main] otp_verified corrigé à true",
          "⚠️ [main] Token présent mais myshop non actif. Correction automatique...",
          "✅ [main] myshop corrigé à \"active\""}},
        {"token, consistent", QStringLiteral("tok"), true, QStringLiteral("active"), true, QStringLiteral("active"), true, {}},
        {"no token, stale flags", std::nullopt, true, QStringLiteral("active"), false, std::nullopt, false,
         {"⚠️ [main] Token absent, mais otp_verified ou myshop actif. Réinitialisation...",
          "✅ [main] otp_verified et myshop réinitialisés"}},
        {"empty token", QString(), true, QStringLiteral("inactive"), false, std::nullopt, false,
         {"⚠️ [main] Token absent, mais otp_verified ou myshop actif. Réinitialisation..."}},
        {"nothing", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, false, {}},
    };
    for (const SessionCase &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        TestEnv::endTest();
        TestEnv::beginTest();
        SetUp();
        Preferences &prefs = Preferences::instance();
        if (c.token) {
            ASSERT_TRUE(prefs.setString("token", *c.token));
        }
        if (c.otp) {
            ASSERT_TRUE(prefs.setBool("otp_verified", *c.otp));
        }
        if (c.myshop) {
            ASSERT_TRUE(prefs.setString("myshop", *c.myshop));
        }
        ASSERT_TRUE(prefs.setString("typebise", "5"));
        ASSERT_TRUE(prefs.setString("createShop", "1"));
        start();
        ASSERT_NE(root, nullptr) << error.toStdString();

        Preferences reread(prefs.filePath());
        EXPECT_EQ(reread.getBool("otp_verified").value_or(false), c.expectOtp);
        EXPECT_EQ(reread.getString("myshop"), c.expectMyshop);
        EXPECT_EQ(reread.getString("createShop"), QStringLiteral("1"));
        EXPECT_EQ(socket.calls, c.signedIn ? 1 : 0);
        EXPECT_EQ(logIndex(QStringLiteral("🚀 Initialisation Socket.IO en cours...")) >= 0, c.signedIn);
        EXPECT_EQ(logIndex(QStringLiteral("✅ Socket.IO initialisé (connexion en cours...)")) >= 0, c.signedIn);
        const QString presence = c.token ? QStringLiteral("✅ Présent") : QStringLiteral("❌ Absent");
        EXPECT_EQ(logs.count(QStringLiteral("   - token: ") + presence), 2);
        for (const QString &line : c.lines) {
            EXPECT_TRUE(logged(line)) << line.toStdString();
        }
        if (c.lines.isEmpty()) {
            EXPECT_EQ(logIndex(QStringLiteral("⚠️ [main]")), -1);
        }

        QWidget *first = root->navigator()->currentPage();
        ASSERT_NE(first, nullptr);
        if (c.signedIn) {
            auto *home = qobject_cast<Home *>(first);
            ASSERT_NE(home, nullptr);
            EXPECT_EQ(home->objectName(), QStringLiteral("home"));
            EXPECT_EQ(home->typebise(), QStringLiteral("5"));
        } else {
            EXPECT_NE(qobject_cast<Begin *>(first), nullptr);
            EXPECT_EQ(first->objectName(), QStringLiteral("begin"));
        }
    }
}

TEST_F(StartupTest, LogsTheInitialAndFinalSessionState)
{
    ASSERT_TRUE(Preferences::instance().setString("token", "secret-token"));
    start();
    ASSERT_NE(root, nullptr);
    const QStringList expected = {
        "🔍 [main] État initial au démarrage:", "   - token: ✅ Présent", "   - otp_verified: false", "   - myshop: null",
    };
    const int at = logIndex(expected[0]);
    ASSERT_GE(at, 0);
    EXPECT_EQ(logs.mid(at, 4), expected);
    const int final = logIndex(QStringLiteral("✅ [main] État final après corrections:"));
    ASSERT_GE(final, 0);
    EXPECT_EQ(logs.mid(final + 1, 3),
              (QStringList{"   - token: ✅ Présent", "   - otp_verified: true", "   - myshop: active"}));
    for (const QString &line : logs) {
        EXPECT_FALSE(line.contains(QStringLiteral("secret-token")));
    }
}

TEST_F(StartupTest, APreferencesStoreThatFailsEndsStartUp)
{
    // Loaded with a session, then its file becomes a folder: the repair cannot write.
    Preferences &prefs = Preferences::instance();
    ASSERT_TRUE(prefs.setString("token", "tok"));
    ASSERT_TRUE(QFile::remove(prefs.filePath()));
    ASSERT_TRUE(QDir().mkpath(prefs.filePath()));
    start();
    EXPECT_EQ(root, nullptr);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(socket.calls, 0);
}

TEST_F(StartupTest, APreferencesFileThatCannotBeReadShowsTheErrorView)
{
    ASSERT_TRUE(QDir().mkpath(Preferences::instance().filePath()));
    Preferences::resetInstance();
    TevoAppLoader loader([](TevoAppLoader::Done done) { initializeApp(std::move(done)); });
    loader.resize(1000, 700);
    loader.show();
    QSignalSpy failed(&loader, &TevoAppLoader::errorShown);
    ASSERT_TRUE(failed.wait(5000));
    auto *text = loader.findChild<QLabel *>(QStringLiteral("initErrorText"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("Erreur d'initialisation: ")));
    EXPECT_TRUE(text->text().contains(QStringLiteral("préférences"))) << text->text().toStdString();
    EXPECT_EQ(loader.findChild<RootView *>(), nullptr);
}

TEST_F(StartupTest, ADarkModeSavedByAnEarlierRunStillShowsTheLightLook)
{
    ASSERT_TRUE(Preferences::instance().setBool(QStringLiteral("dark_mode"), true));
    start();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(AppTheme::themeMode(), ThemeMode::Dark) << "the saved choice is still read";
    const QPalette light = AppTheme::lightTheme().palette();
    EXPECT_EQ(root->navigator()->palette().color(QPalette::Window), light.color(QPalette::Window));
    EXPECT_EQ(root->navigator()->palette().color(QPalette::WindowText), light.color(QPalette::WindowText));
}

TEST_F(StartupTest, ThemeSwitchKeepsTheHoldersAndTheNavigator)
{
    start();
    ASSERT_NE(root, nullptr);
    ProductListNotifier *products = root->productListNotifier();
    DashboardProvider *dashboard = root->dashboardProvider();
    VenteProvider *vente = root->venteProvider();
    VenteCartProvider *cart = root->venteCartProvider();
    VenteUiProvider *ui = root->venteUiProvider();
    Navigator *navigator = root->navigator();
    QWidget *page = navigator->currentPage();
    EXPECT_TRUE(dashboard->isAttached());
    EXPECT_EQ(NavigatorKey::global().navigator(), navigator);
    EXPECT_EQ(root->productListNotifier(), products);

    const ThemeMode other = AppTheme::themeMode() == ThemeMode::Dark ? ThemeMode::Light : ThemeMode::Dark;
    const int applied = root->themeApplications();
    AppTheme::themeModeNotifier()->setValue(other);
    EXPECT_EQ(root->themeApplications(), applied + 1);
    // The light look holds whatever the mode (the screens do not all take the dark one).
    EXPECT_EQ(navigator->palette().color(QPalette::Window), AppTheme::lightTheme().palette().color(QPalette::Window));
    EXPECT_EQ(root->productListNotifier(), products);
    EXPECT_EQ(root->dashboardProvider(), dashboard);
    EXPECT_EQ(root->venteProvider(), vente);
    EXPECT_EQ(root->venteCartProvider(), cart);
    EXPECT_EQ(root->venteUiProvider(), ui);
    EXPECT_EQ(root->navigator(), navigator);
    EXPECT_EQ(navigator->currentPage(), page);
    EXPECT_EQ(NavigatorKey::global().navigator(), navigator);
    EXPECT_EQ(RootView::of(page), root);
}

TEST_F(StartupTest, LoaderShowsBeginThenHomeAfterTheSplash)
{
    for (bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn ? "Home" : "Begin");
        TearDown();
        TestEnv::endTest();
        TestEnv::beginTest();
        SetUp();
        if (signedIn) {
            ASSERT_TRUE(Preferences::instance().setString("token", "tok"));
            ASSERT_TRUE(Preferences::instance().setString("typebise", "1"));
        }
        TevoAppLoader loader([](TevoAppLoader::Done done) { initializeApp(std::move(done)); });
        loader.resize(1000, 700);
        loader.show();
        QSignalSpy shown(&loader, &TevoAppLoader::rootViewShown);
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(shown.wait(8000));
        EXPECT_GE(clock.elapsed(), TevoAppLoader::minimumSplashMs - 100);
        const QString name = signedIn ? QStringLiteral("home") : QStringLiteral("begin");
        QWidget *first = loader.findChild<QWidget *>(name);
        ASSERT_NE(first, nullptr);
        QTRY_VERIFY(first->isVisible());
        EXPECT_FALSE(grabToPng(&loader, QStringLiteral("startup_first_screen_") + name).isEmpty());
    }
}
