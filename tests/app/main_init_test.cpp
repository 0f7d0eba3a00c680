/*
 * Checks what start-up does with the data directory, the record store, the session preferences and
 * the first screen. A typical test lays down files, locks or preferences, calls start(), which
 * leaves the resulting view or error in the fixture, then reads the captured log lines, the files
 * on disk and the notice shown. SetUp() and TearDown() reset the process-wide store, theme,
 * socket, log and clock, so a second successful start in one test must pass through them;
 * startAfresh() also changes the data directory. Two tests use TevoAppLoader instead, for the
 * splash and the error view.
 */
#include "common/session/feature_switches.h"
#include "core/dates/clock.h"
#include "dashboard/dashboard.h"
#include "dashboard/dashboard_provider.h"
#include "home.h"
#include "main_init.h"
#include "models/boxes.h"
#include "models/product_record.h"
#include "models/record_types.h"
#include "models/store/box_format.h"
#include "models/store/box_testing.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "providers/product_list_notifier.h"
#include "registration/begin.h"
#include "root_view.h"
#include "services/notifications/notification_service.h"
#include "services/shop_change_cleanup.h"
#include "services/socket/socket_service.h"
#include "services/stock/stock_alert_service.h"
#include "services/updates_sync_service.h"
#include "support/grab.h"
#include "support/qtry.h"
#include "support/snack_text.h"
#include "support/test_env.h"
#include "tevo_app_loader.h"
#include "tevo_splash_screen.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"
#include "vente/vente_providers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes the place of the real socket service and counts how often start-up asks for it. It calls
// done() on the caller's stack, so start-up never has to wait for a connection and can finish
// inside start().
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

// The 39 boxes in the order start-up is expected to open them. The spellings are the names on
// disk: the tests build box + ".box" and box + ".lock" from them, so correcting one here would
// look for a file that start-up does not use.
const QStringList boxOrder = {
    "prodcts", "stocks", "ussers", "allsventes", "reglments", "items", "stock_movements", "updates", "indates",
    "configs", "inventors", "group_inventaires", "abimes", "tabales", "ventabs", "lasts", "notifications",
    "caisses", "stock_alerts", "locations", "points_de_vente", "laboratoires", "requisitions",
    "production_cuisine", "commandes_cuisine", "product_location_stocks", "trocs", "retours", "retour_items",
    "conventions", "factures", "item_factures", "devices", "rendez_vous", "depense_categories", "user_droits",
    "paiement_dette_fournisseurs", "versement_recettes", "versement_banques",
};

// Class names as RecordTypes::all() gives them, in the expected order of registration. This order
// is not that of the boxes: AllItem comes before AllReglement here, while "reglments" comes before
// "items" above.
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
    // The length counts the whole entry: 6 bytes of key and value, 4 for the length itself and 4
    // for the checksum, 14 in all, written low byte first as 0E 00 00 00.
    const quint32 length = quint32(keyAndValue.size() + 8);
    for (int i = 0; i < 4; ++i)
        body.append(char((length >> (8 * i)) & 0xFF));
    body.append(keyAndValue);
    // Computed over the 10 bytes gathered so far, length included, and appended after them. Since
    // it is right, the entry can only be refused for its value, not as a torn or altered one.
    const quint32 crc = BoxFormat::checksum(body.constData(), body.size());
    for (int i = 0; i < 4; ++i)
        body.append(char((crc >> (8 * i)) & 0xFF));
    return body;
}

// Declared ahead because the fixture uses it, while its definition stands further down. Every
// unnamed namespace of one source file is the same namespace, so both name one function.
std::shared_ptr<AllProduct> product(int i);

// Owns the view that start() receives and everything the tests read afterwards. The log sink
// captures this object and the socket service is a member of it, so both must be withdrawn in
// TearDown() before the fixture goes away.
class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The store is shared by the whole process. A type still registered from the test before
        // would stop registration, and with it the next start, so the registry is emptied as well
        // as the boxes closed.
        RecordStore::instance().closeAll();
        RecordStore::instance().registry().clear();
        AppTheme::resetForTests();
        SocketService::setInstance(&socket);
        socket.calls = 0;
        logs.clear();
        root = nullptr;
        Log::setSink([this](const QString &line) { logs << line; });
        // The names of the copies kept of damaged files end in the time of the start. A stopped
        // clock makes that ending predictable, and it also fixes which day the dashboard test
        // counts as yesterday.
        Clock::stopAtForTesting(QDateTime(QDate(2026, 12, 15), QTime(4, 15, 0)));
    }
    void TearDown() override
    {
        // The view goes first, while the boxes it was built on are still open. The pointer is then
        // cleared because tests also call TearDown() themselves, and the later call must not
        // delete the same view again.
        delete root;
        root = nullptr;
        Log::setSink({});
        Clock::setForTesting({});
        SocketService::setInstance(nullptr);
        // Closing the descriptor is what releases the lock taken by holdLock(); there is no
        // separate unlock.
        for (int fd : heldLocks)
            ::close(fd);
        RecordStore::instance().closeAll();
        RecordStore::instance().registry().clear();
        AppTheme::resetForTests();
    }

    // Start-up with the test's data directory; the services answer at once.
    void start()
    {
        // The callback has to run before initializeApp() returns: it writes to this local by
        // reference, and the tests read root and error straight after start(). A start that fails
        // leaves root null, since casting a null view gives null, and puts its message in error.
        bool called = false;
        initializeApp(env, [&](QWidget *view, const QString &e) {
            called = true;
            root = qobject_cast<RootView *>(view);
            error = e;
        });
        ASSERT_TRUE(called);
    }

    // A new test's data directory and state, for one case of a table.
    void startAfresh()
    {
        // The order matters: the store is closed while the old directory still exists, and SetUp()
        // runs only once the new one is there. Tests that need the files of the earlier run call
        // TearDown() and SetUp() alone instead.
        TearDown();
        TestEnv::endTest();
        TestEnv::beginTest();
        SetUp();
    }
    QString path(const QString &file) const { return QDir(TestEnv::dataDir()).filePath(file); }
    void writeFile(const QString &file, const QByteArray &bytes)
    {
        // WriteOnly replaces a file that is already there, and the bytes reach the disk when f
        // closes at the end of this function. Any folder in the name must exist beforehand. A
        // failed ASSERT here leaves only this helper, not the test.
        QFile f(path(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Takes a box's lock as another running copy of the application would.
    void holdLock(const QString &box)
    {
        // An flock() lock belongs to the open file description, not to the process. The separate
        // open() here therefore stands against another one of the same file even though the store
        // runs in this very process. LOCK_NB makes a lock already taken fail the test instead of
        // hanging it.
        const int fd = ::open(QFile::encodeName(path(box + ".lock")).constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        // Kept open until TearDown(): closing the descriptor now would let the lock go before
        // start-up meets it.
        heldLocks << fd;
    }
    int logIndex(const QString &start) const
    {
        // Finds the first line with this beginning, or -1 when there is none. The tests use the
        // result both to compare the order of two lines and, against -1, to prove that a message
        // was never written.
        for (int i = 0; i < logs.size(); ++i) {
            if (logs[i].startsWith(start))
                return i;
        }
        return -1;
    }
    bool logged(const QString &line) const { return logs.contains(line); }
    QStringList corruptCopies() const
    {
        // QDir sorts by name unless told otherwise, so the result can be compared with a list
        // written in name order.
        return QDir(TestEnv::dataDir()).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files);
    }

    StartupEnvironment env;
    CountingSocket socket;
    QStringList logs;
    // A start that stores one product, then a stop: the next start meets a
    // healthy box.
    void storeOneProductAndStopAgain()
    {
        // Both calls below keep the data directory, unlike startAfresh(), so the box written here
        // is on disk for the next start.
        start();
        ASSERT_NE(root, nullptr) << error.toStdString();
        {
            // The scope drops this handle on the box before TearDown() closes the store.
            auto products = Boxes::getProducts();
            ASSERT_TRUE(products.ok());
            ASSERT_TRUE(products.value().add(product(1)).ok());
        }
        TearDown();
        SetUp();
    }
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
    // Starting at -1 makes the one comparison below check two things. A missing line has index -1
    // and is never greater than previous, and a line out of turn has an index that is too small.
    int previous = -1;
    for (const QString &box : boxOrder) {
        const int at = logIndex(QStringLiteral("⚠️ Erreur lors de l'ouverture de la box ") + box + ": ");
        ASSERT_GT(at, previous) << box.toStdString();
        previous = at;
        EXPECT_FALSE(RecordStore::instance().isBoxOpen(box));
    }
    // "item_factures" and "devices" are neighbours in boxOrder, so these two bounds pin the theme
    // to the single gap between them. The theme must be in place there even when no box could be
    // opened.
    const int theme = logIndex(QStringLiteral("✅ Thème de l'application initialisé"));
    EXPECT_GT(theme, logIndex(QStringLiteral("⚠️ Erreur lors de l'ouverture de la box item_factures")));
    EXPECT_LT(theme, logIndex(QStringLiteral("⚠️ Erreur lors de l'ouverture de la box devices")));
    EXPECT_TRUE(corruptCopies().isEmpty());
    // Boxes held by someone else are worth warnings only; a single line beginning with the error
    // sign would mean that start-up took one of them for a failure.
    EXPECT_EQ(logIndex(QStringLiteral("❌")), -1);
}

TEST_F(StartupTest, OpensAllBoxesAndStepsInOrder)
{
    start();
    ASSERT_NE(root, nullptr) << error.toStdString();
    for (const QString &box : boxOrder)
        EXPECT_TRUE(RecordStore::instance().isBoxOpen(box)) << box.toStdString();
    // One line for each step whose place in the run is fixed. No token is stored in this test, so
    // the list ends with the socket being left alone rather than started.
    const QStringList steps = {
        "ℹ️ Firebase non initialisé (messagerie push non utilisée sur ce poste)",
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
    // The start speaks only of the platform it runs on.
    for (const QString &line : logs) {
        for (const char *other : {"macOS", "APNS", "iOS", "Android", "Windows"})
            EXPECT_FALSE(line.contains(QLatin1String(other))) << line.toStdString();
    }
}

TEST_F(StartupTest, RegistersTheAdaptersInTheirOrder)
{
    // A type already registered stops registration there: the types before
    // it in the order are registered, those after it are not.
    auto typeIdOf = [](const QString &className) {
        // An unknown name gives -1, which matches no record type. Nothing would then be registered
        // ahead of the start, the start would succeed, and the check for a null root below would
        // report it.
        for (const auto &info : RecordTypes::all()) {
            if (info.className == className)
                return info.typeId;
        }
        return -1;
    };
    // With equal lengths, no type can be added to the program without a place in adapterOrder.
    ASSERT_EQ(adapterOrder.size(), RecordTypes::all().size());
    // The positions cover both ends of the 39 types and several places between. With k = 6 the
    // test registers AllUpdate itself; start-up then registers the six types before it and stops
    // there, so 0 to 6 are registered and 7 to 38 are not.
    for (int k : {0, 1, 6, 15, 16, 20, 26, 33, 34, 38}) {
        SCOPED_TRACE(adapterOrder[k].toStdString());
        // Emptying the registry is enough between two rounds, because each of these starts is
        // expected to end before it opens a box.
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
            // The blocked type itself counts as registered, by the test's own hand, hence j <= k
            // and not j < k.
            EXPECT_EQ(RecordStore::instance().registry().isRegistered(typeIdOf(adapterOrder[j])), j <= k)
                << adapterOrder[j].toStdString();
        }
        // Start-up ended before any box.
        EXPECT_FALSE(RecordStore::instance().isBoxOpen(QStringLiteral("prodcts")));
    }
}

TEST_F(StartupTest, AnUnreadableEntryIsSetAsideAndTheBoxOpens)
{
    const QByteArray damaged = unreadableEntry();
    // startAfresh() gives each box a new directory, so exactly one kept copy is expected in every
    // round and its name carries no number at the end.
    for (const QString &box : QStringList{"stocks", "allsventes", "prodcts", "item_factures", "stock_movements"}) {
        SCOPED_TRACE(box.toStdString());
        startAfresh();
        logs.clear();
        writeFile(box + ".box", damaged);
        start();
        ASSERT_NE(root, nullptr) << error.toStdString();
        EXPECT_EQ(logIndex(QStringLiteral("❌")), -1);
        // Damage that could be set aside must not be reported as a box that failed to open. That
        // warning is for boxes start-up goes on without, as with one locked elsewhere.
        EXPECT_EQ(logIndex(QStringLiteral("⚠️ Erreur lors de l'ouverture de la box ")), -1);
        // The file as it was is kept, byte for byte, beside the box.
        const QString copy = box + ".box.corrupt-20261215-041500";
        EXPECT_EQ(corruptCopies(), QStringList{copy});
        QFile kept(path(copy));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), damaged);
        EXPECT_TRUE(logged(QStringLiteral("   → Copie gardée: ") + path(copy)));
        auto opened = RecordStore::instance().openBoxNamed(box);
        ASSERT_TRUE(opened.ok());
        EXPECT_TRUE(opened.value()->isEmpty());
        // The only entry was the damaged one, so the box left in its place holds nothing, on disk
        // as well as in memory.
        EXPECT_TRUE(QFileInfo(path(box + ".box")).size() == 0);
        // The log is not enough: the user has to be told on screen that something was set aside,
        // and where the copy lies.
        const QString notice = shownSnackText(root->navigator());
        EXPECT_TRUE(notice.contains(QStringLiteral("mises de côté"))) << notice.toStdString();
        EXPECT_TRUE(notice.contains(path(copy))) << notice.toStdString();
    }
}

// A large box is opened on the store's worker: start-up does not wait for
// one the first screen does not read, and damage found in it once the
// screen is up is told as damage found at start is.
TEST_F(StartupTest, ALargeBoxTheFirstScreenDoesNotReadOpensAfterTheStartAndItsDamageIsTold)
{
    // Lowers the size from which a box is opened in the background to one byte, so that the small
    // damaged file counts as large. The destructor puts the usual limit back even when an ASSERT
    // leaves the test early; otherwise the tests after this one would open their boxes late too.
    struct LargeFromOneByte {
        qsizetype usual = BoxTesting::setBackgroundFrom(1);
        ~LargeFromOneByte() { BoxTesting::setBackgroundFrom(usual); }
    } large;
    writeFile("items.box", unreadableEntry());
    start();
    ASSERT_NE(root, nullptr) << error.toStdString();
    // Proves that the start returned with this box still pending. Without this check the test
    // could pass on a box opened in the ordinary way.
    EXPECT_TRUE(RecordStore::instance().opensLate(QStringLiteral("items")));
    // Told at the end of start-up when the worker was quick, else once it is done.
    QTRY_VERIFY(!RecordStore::instance().opensLate(QStringLiteral("items")));
    QTRY_VERIFY(shownSnackText(root->navigator()).contains(QStringLiteral("mises de côté")));
    EXPECT_EQ(corruptCopies(), QStringList{QStringLiteral("items.box.corrupt-20261215-041500")});
    // Asked for only after the worker is done, so this reads the repaired box and not one still
    // being opened.
    auto items = Boxes::getItems();
    ASSERT_TRUE(items.ok());
    EXPECT_TRUE(items.value().isEmpty());
}

// A write journal that does not check is told at the start as a damaged
// box is, with the copy kept of it.
TEST_F(StartupTest, ADamagedWriteJournalIsToldAndKept)
{
    QByteArray journal(40, 'x');
    // The first four bytes, read low byte first as in unreadableEntry(), give 40, which is the
    // size of the whole array. The other 36 bytes stay 'x', so the length agrees with the file
    // while the contents do not check.
    journal[0] = char(40);
    journal[1] = journal[2] = journal[3] = 0;
    writeFile(WriteJournal::fileName(), journal);
    start();
    ASSERT_NE(root, nullptr) << error.toStdString();
    const QString notice = shownSnackText(root->navigator());
    EXPECT_TRUE(notice.contains(QStringLiteral("Une action interrompue à l'arrêt précédent n'a pas pu être vérifiée")))
        << notice.toStdString();
    // The exact ending of the copy's name is left open here: one file named after the journal plus
    // a dot must exist, and the notice must give that very path.
    const QStringList copies = QDir(TestEnv::dataDir()).entryList({WriteJournal::fileName() + QStringLiteral(".*")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(notice.contains(path(copies[0]))) << notice.toStdString();
    // The log says why, in French as the rest of its line.
    bool told = false;
    for (const QString &line : logs) {
        // Looks for English words from the inner message. Finding one would mean that it had been
        // passed on into the French log line untranslated.
        EXPECT_FALSE(line.contains(QStringLiteral("write journal")) || line.contains(QStringLiteral("entrie(s)"))) << line.toStdString();
        told = told || line.contains(QStringLiteral("journal des écritures est abîmé"));
    }
    EXPECT_TRUE(told);
}

namespace {

std::shared_ptr<AllProduct> product(int i)
{
    // The number appears in both the id and the name, so product(25) is "p25", "Produit 25". A
    // test can thus tell from the name alone that a key still leads to its own record after a
    // repair.
    auto p = std::make_shared<AllProduct>();
    p->pid = QStringLiteral("p%1").arg(i);
    p->nom = QStringLiteral("Produit %1").arg(i);
    p->upcean = QString();
    p->prix = QStringLiteral("3500");
    p->image = QString();
    p->shopid = QStringLiteral("1");
    p->quant = QStringLiteral("10");
    p->tpd = QStringLiteral("1");
    p->typec = QStringLiteral("1");
    p->auteur = QStringLiteral("1");
    return p;
}

// Where the entry of each product lies in the products file.
struct SeededProducts
{
    QByteArray file;
    QList<std::pair<qint64, qint64>> entries; // start, end
};

} // namespace

TEST_F(StartupTest, DamageInTheMiddleOfTheCatalogueKeepsEveryOtherProduct)
{
    start();
    ASSERT_NE(root, nullptr) << error.toStdString();
    SeededProducts seeded;
    {
        auto products = Boxes::getProducts();
        ASSERT_TRUE(products.ok());
        // The box numbers its entries from 0, so product i gets key i. The end of the file before
        // and after each add gives the range of that entry, which saves the test from knowing how
        // long a product is when stored.
        for (int i = 0; i < 50; ++i) {
            const qint64 before = products.value().box()->fileEnd();
            ASSERT_TRUE(products.value().add(product(i)).ok());
            seeded.entries << std::pair{before, products.value().box()->fileEnd()};
        }
    }
    // The file is read only after the view is gone and the store closed, so that it is complete.
    // root is cleared because the TearDown() in the loop below would otherwise delete it a second
    // time.
    delete root;
    root = nullptr;
    RecordStore::instance().closeAll();
    RecordStore::instance().registry().clear();
    QFile file(path("prodcts.box"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    seeded.file = file.readAll();
    file.close();

    // Entry 25 has whole entries on both sides, so the test shows that reading goes on after the
    // damage and does not merely keep what came before it.
    const auto [start25, end25] = seeded.entries[25];
    QByteArray flipped = seeded.file;
    // One bit changes at the midpoint of the entry, away from its first and last bytes. The length
    // of the file stays the same, and every later entry keeps its offset.
    flipped[(start25 + end25) / 2] = char(flipped[(start25 + end25) / 2] ^ 0x04);
    // A well-checksummed entry under the same key that is no product.
    QByteArray notAProduct;
    const StoreValue text(QStringLiteral("abc"));
    ASSERT_TRUE(BoxFormat::appendEntry(notAProduct, StoreKey(25u), &text, nullptr, nullptr));
    // Puts the foreign entry exactly where product 25 was. The bytes are well formed this time, so
    // the damage shows only when the value is found to be text and not a product.
    const QByteArray badRecord = seeded.file.left(start25) + notAProduct + seeded.file.mid(end25);
    for (const auto &[name, damaged] : {std::pair{"flipped byte", flipped}, std::pair{"not a product", badRecord}}) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        // The data directory stays the same for both cases and the clock stands still. A copy left
        // from the first case would make the second one take a numbered name, and the comparison
        // of copies below would fail.
        for (const QString &copy : corruptCopies())
            QFile::remove(path(copy));
        writeFile("prodcts.box", damaged);
        start();
        ASSERT_NE(root, nullptr) << error.toStdString();
        auto products = Boxes::getProducts();
        ASSERT_TRUE(products.ok());
        // 50 products less the damaged one. The keys are not closed up: 25 is simply absent, and
        // 24 and 26 still lead to their own products.
        EXPECT_EQ(products.value().length(), 49);
        EXPECT_FALSE(products.value().containsKey(StoreKey(25u)));
        // Both ends of the box and the two direct neighbours of the damage, where a wrong cut
        // would show first.
        for (quint32 k : {0u, 24u, 26u, 49u}) {
            ASSERT_TRUE(products.value().get(k)) << k;
            EXPECT_EQ(products.value().get(k)->nom, QStringLiteral("Produit %1").arg(k));
        }
        // The later products are on disk again, without the damaged bytes.
        QFile now(path("prodcts.box"));
        ASSERT_TRUE(now.open(QIODevice::ReadOnly));
        EXPECT_EQ(now.readAll(), seeded.file.left(start25) + seeded.file.mid(end25));
        const QString copy = QStringLiteral("prodcts.box.corrupt-20261215-041500");
        ASSERT_EQ(corruptCopies(), QStringList{copy});
        QFile kept(path(copy));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), damaged);
        const QString notice = shownSnackText(root->navigator());
        EXPECT_TRUE(notice.contains(QStringLiteral("« prodcts » : 49 enregistrement(s) gardé(s), 1 partie(s) illisible(s)")))
            << notice.toStdString();
        EXPECT_TRUE(notice.contains(path(copy)));
    }
}

TEST_F(StartupTest, ALockThatIsAFolderIsNoDamage)
{
    // An ASSERT that fails inside the helper only returns from the helper. This wrapper stops the
    // test as well, so it does not go on with a box that was never written.
    ASSERT_NO_FATAL_FAILURE(storeOneProductAndStopAgain());
    QFile file(path("prodcts.box"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // A folder now stands where the store wants to create its lock file. mkpath() fails if a plain
    // file has that name, so this also needs the earlier run to have left no such file.
    ASSERT_TRUE(QDir().mkpath(path("prodcts.lock")));
    start();
    // Unlike a lock held by another copy, which start-up survives, an obstacle in the data folder
    // ends it. The box itself is healthy, so it must be neither copied nor changed, and the
    // message must not speak of damage.
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(error, QStringLiteral("Le dossier des données ne peut pas être ouvert : un dossier occupe la place d'un "
                                    "de ses fichiers. Les données sont laissées telles quelles."));
    EXPECT_TRUE(corruptCopies().isEmpty());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    // The detail, with its path, is in the log.
    EXPECT_GE(logIndex(QStringLiteral("⚠️ Erreur lors de l'ouverture de la box prodcts: Cannot open the lock file ")
                       + path("prodcts.lock")),
              0);
}

namespace {

// Marks a folder immutable (nothing can be created in it, not even by root)
// for as long as it lives.
class ImmutableFolder
{
public:
    // Reads the present flags and adds one, so that any others the folder has are kept. When the
    // folder cannot be opened, or the system refuses the change, m_set stays false and the caller
    // has to ask isSet() before relying on it.
    explicit ImmutableFolder(const QString &path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (m_fd < 0 || ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) != 0)
            return;
        flags |= FS_IMMUTABLE_FL;
        m_set = ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ~ImmutableFolder()
    {
        // Clears the flag only if this object set it, working from flags read anew. The descriptor
        // was kept open for this; without the step the folder could not be emptied or removed
        // afterwards.
        int flags = 0;
        if (m_set && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            (void)::ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isSet() const { return m_set; }

private:
    int m_fd = -1;
    bool m_set = false;
};

} // namespace

TEST_F(StartupTest, AReadOnlyDataFolderIsNoDamage)
{
    ASSERT_NO_FATAL_FAILURE(storeOneProductAndStopAgain());
    // Taken before the start and compared after it: a lock, a copy or a new box left behind by the
    // failed start would show as a difference in this list.
    const QStringList files = QDir(TestEnv::dataDir()).entryList(QDir::Files);
    QFile file(path("prodcts.box"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    {
        // Tests run as root, whom permission bits do not stop.
        ImmutableFolder readOnly(TestEnv::dataDir());
        // GTEST_SKIP() returns from the test, and the destructor of readOnly still runs on the way
        // out.
        if (!readOnly.isSet())
            GTEST_SKIP() << "the data folder cannot be marked immutable here (no CAP_LINUX_IMMUTABLE, or a file "
                            "system without attributes), and permission bits do not stop root";
        start();
    }
    // The checks stand outside the block above, when the folder is writable again. They therefore
    // look at what the start left behind and not at what the flag is still holding back.
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(error, QStringLiteral("Le dossier des données ne peut pas être ouvert : l'accès est refusé. Les données "
                                    "sont laissées telles quelles."));
    EXPECT_EQ(QDir(TestEnv::dataDir()).entryList(QDir::Files), files);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(StartupTest, ASecondDamageOnTheSameSecondKeepsTheFirstCopy)
{
    // Occupies the name that the copy would take under the stopped clock. The new copy must move
    // on to the ending "-1", and the older one must keep its contents.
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
    // The box is both damaged and locked, and the lock has to win: another running copy may be
    // using the file, so start-up goes on without the box and leaves its bytes as they are.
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
    // A store of its own, handed over through env, so that the failure to initialise does not
    // touch the shared instance that SetUp() and TearDown() reset.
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
    // "ussers" is third in boxOrder. That it is never mentioned shows that the run ended at
    // "stocks", the second; the missing notification line shows that no later step ran either.
    EXPECT_EQ(logIndex(QStringLiteral("⚠️ Erreur lors de l'ouverture de la box ussers")), -1);
    EXPECT_EQ(logIndex(QStringLiteral("🔔")), -1);
    EXPECT_FALSE(fresh.isBoxOpen(QStringLiteral("stocks")));
}

namespace {
// One row of the session table. An empty optional among the inputs means that the key is not
// written at all, and in expectMyshop that the key must be absent afterwards. An empty list of
// lines stands for a session that needed no repair.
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
    // In the first row only a token is stored. Start-up is expected to set otp_verified to true
    // and myshop to "active", to log both corrections, and to show Home with the socket asked for
    // once. The rows without a usable token go the other way: both flags are cleared and Begin is
    // shown.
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
        startAfresh();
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
        // Neither key belongs to the repair. createShop must come through unchanged in every row,
        // and typebise has to reach Home when the session is a signed-in one.
        ASSERT_TRUE(prefs.setString("typebise", "5"));
        ASSERT_TRUE(prefs.setString("createShop", "1"));
        start();
        ASSERT_NE(root, nullptr) << error.toStdString();

        // A second object reads the file again. The shared instance could hold the corrected
        // values in memory without their ever having been written.
        Preferences reread(prefs.filePath());
        EXPECT_EQ(reread.getBool("otp_verified").value_or(false), c.expectOtp);
        EXPECT_EQ(reread.getString("myshop"), c.expectMyshop);
        EXPECT_EQ(reread.getString("createShop"), QStringLiteral("1"));
        EXPECT_EQ(socket.calls, c.signedIn ? 1 : 0);
        EXPECT_EQ(logIndex(QStringLiteral("🚀 Initialisation Socket.IO en cours...")) >= 0, c.signedIn);
        EXPECT_EQ(logIndex(QStringLiteral("✅ Socket.IO initialisé (connexion en cours...)")) >= 0, c.signedIn);
        const QString presence = c.token ? QStringLiteral("✅ Présent") : QStringLiteral("❌ Absent");
        // The line is expected twice, once in the state logged before the repair and once in the
        // state after it. It goes by whether a token is stored, so the repair must not change it.
        EXPECT_EQ(logs.count(QStringLiteral("   - token: ") + presence), 2);
        for (const QString &line : c.lines) {
            EXPECT_TRUE(logged(line)) << line.toStdString();
        }
        if (c.lines.isEmpty()) {
            // A row that expects no lines must not produce a single warning of the repair, not
            // even one the table does not know.
            EXPECT_EQ(logIndex(QStringLiteral("⚠️ [main]")), -1);
        }

        QWidget *first = root->navigator()->currentPage();
        ASSERT_NE(first, nullptr);
        if (c.signedIn) {
            // The type and the object name are both checked, since other tests find the first
            // screen by that name.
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

// A device where an older version kept the VAT switch only under its key
// without shop id: the signed-in shop keeps VAT as it had it, from its own key
// from then on; a shop's own key is never replaced.
TEST_F(StartupTest, TheSignedInShopTakesAVatSwitchKeptWithoutShopIdOnce)
{
    struct Case {
        const char *name;
        std::optional<bool> shared;
        std::optional<bool> own;
        std::optional<bool> expectOwn;
    };
    // Each row gives the shared key, the shop's own key and what the own key must hold afterwards.
    // In the third row the shared key is on and the own key off: the own one stays off, and the
    // shared one is dropped without being used.
    const Case cases[] = {
        {"shared on, no own key", true, std::nullopt, true},
        {"shared off, no own key", false, std::nullopt, false},
        {"shared on, own key off", true, false, false},
        {"no shared key", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        TestEnv::endTest();
        TestEnv::beginTest();
        SetUp();
        Preferences &prefs = Preferences::instance();
        ASSERT_TRUE(prefs.setString("token", "tok"));
        // The own key is built from this id: shop 12 has "tva_enabled_12".
        ASSERT_TRUE(prefs.setString("shopid", "12"));
        if (c.shared) {
            ASSERT_TRUE(prefs.setBool("tva_enabled", *c.shared));
        }
        if (c.own) {
            ASSERT_TRUE(prefs.setBool("tva_enabled_12", *c.own));
        }
        start();
        ASSERT_NE(root, nullptr) << error.toStdString();
        Preferences reread(prefs.filePath());
        EXPECT_EQ(reread.getBool("tva_enabled_12"), c.expectOwn);
        // Required in every row, including the one where the shared value was not taken over. If
        // it stayed, the next shop to sign in on this device would inherit it.
        EXPECT_FALSE(reread.contains("tva_enabled")) << "no other shop meets it later";
        // Reading through FeatureSwitches shows that the switch takes its value from the same key
        // the start wrote. With neither key stored it counts as off.
        EXPECT_EQ(FeatureSwitches::isOn(FeatureSwitches::Key::Tva, reread, QStringLiteral("12")),
                  c.expectOwn.value_or(false));
    }
}

TEST_F(StartupTest, LogsTheInitialAndFinalSessionState)
{
    // A token and nothing else, so that the repair has work to do and the two logged states
    // differ: otp_verified goes from false to true, myshop from null to active.
    ASSERT_TRUE(Preferences::instance().setString("token", "secret-token"));
    start();
    ASSERT_NE(root, nullptr);
    const QStringList expected = {
        "🔍 [main] État initial au démarrage:", "   - token: ✅ Présent", "   - otp_verified: false", "   - myshop: null",
    };
    // mid(at, 4) takes the heading and the three lines right after it, so a line from elsewhere
    // slipped in between would fail the comparison.
    const int at = logIndex(expected[0]);
    ASSERT_GE(at, 0);
    EXPECT_EQ(logs.mid(at, 4), expected);
    const int final = logIndex(QStringLiteral("✅ [main] État final après corrections:"));
    ASSERT_GE(final, 0);
    EXPECT_EQ(logs.mid(final + 1, 3),
              (QStringList{"   - token: ✅ Présent", "   - otp_verified: true", "   - myshop: active"}));
    for (const QString &line : logs) {
        // The log may say that a token is present but must never contain its value.
        EXPECT_FALSE(line.contains(QStringLiteral("secret-token")));
    }
}

TEST_F(StartupTest, APreferencesStoreThatFailsEndsStartUp)
{
    // Loaded with a session, then its file becomes a folder: the repair cannot write.
    Preferences &prefs = Preferences::instance();
    // This write goes through while the path is still a file, and leaves a token in memory with no
    // otp_verified beside it. Start-up therefore has something to correct, and has to write it
    // where a folder now stands.
    ASSERT_TRUE(prefs.setString("token", "tok"));
    ASSERT_TRUE(QFile::remove(prefs.filePath()));
    ASSERT_TRUE(QDir().mkpath(prefs.filePath()));
    start();
    EXPECT_EQ(root, nullptr);
    EXPECT_FALSE(error.isEmpty());
    // The socket comes after the repair; starting it here would mean that the run went on with a
    // session it could not store.
    EXPECT_EQ(socket.calls, 0);
}

TEST_F(StartupTest, APreferencesFileThatCannotBeReadShowsTheErrorView)
{
    ASSERT_TRUE(QDir().mkpath(Preferences::instance().filePath()));
    // Drops the instance that has already loaded its values. The next use creates a new one, which
    // must read the path and meets the folder there.
    Preferences::resetInstance();
    TevoAppLoader loader([](TevoAppLoader::Done done) { initializeApp(std::move(done)); });
    loader.resize(1000, 700);
    loader.show();
    // The spy is attached after show() and wait() counts only signals that come later. This relies
    // on the loader reporting from the event loop and not from within show().
    QSignalSpy failed(&loader, &TevoAppLoader::errorShown);
    ASSERT_TRUE(failed.wait(5000));
    auto *text = loader.findChild<QLabel *>(QStringLiteral("initErrorText"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("Erreur d'initialisation: ")));
    EXPECT_TRUE(text->text().contains(QStringLiteral("préférences"))) << text->text().toStdString();
    // The error view has to stand in place of the application, not on top of a root view built all
    // the same.
    EXPECT_EQ(loader.findChild<RootView *>(), nullptr);
}

TEST_F(StartupTest, ADarkModeSavedByAnEarlierRunStartsThisOneDark)
{
    // Stored before start() because the theme is chosen during it. SetUp() has reset AppTheme, so
    // a dark result can only come from this preference.
    ASSERT_TRUE(Preferences::instance().setBool(QStringLiteral("dark_mode"), true));
    start();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(AppTheme::themeMode(), ThemeMode::Dark);
    const QPalette dark = AppTheme::darkTheme().palette();
    EXPECT_EQ(root->navigator()->palette().color(QPalette::Window), dark.color(QPalette::Window));
    EXPECT_EQ(root->navigator()->palette().color(QPalette::WindowText), dark.color(QPalette::WindowText));
    EXPECT_EQ(qApp->styleSheet(), AppTheme::styleSheet(ThemeMode::Dark));
}

TEST_F(StartupTest, ThemeSwitchKeepsTheHoldersAndTheNavigator)
{
    start();
    ASSERT_NE(root, nullptr);
    // Remembers the address of every object that holds state for the screens. A switch that
    // rebuilt the view instead of repainting it would give new addresses, and the cart and the
    // open page would be lost.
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

    // Takes the opposite of whatever mode is current, so that the switch is a real change
    // whichever theme the start chose.
    const ThemeMode other = AppTheme::themeMode() == ThemeMode::Dark ? ThemeMode::Light : ThemeMode::Dark;
    const int applied = root->themeApplications();
    AppTheme::themeModeNotifier()->setValue(other);
    // Counted directly after setValue(), with no events processed in between: the theme must be
    // applied within that call, and once, not once for each holder.
    EXPECT_EQ(root->themeApplications(), applied + 1);
    // The look follows the mode; the holders and the navigator stay.
    EXPECT_EQ(navigator->palette().color(QPalette::Window), AppTheme::theme(other).palette().color(QPalette::Window));
    EXPECT_EQ(qApp->styleSheet(), AppTheme::styleSheet(other));
    EXPECT_EQ(root->productListNotifier(), products);
    EXPECT_EQ(root->dashboardProvider(), dashboard);
    EXPECT_EQ(root->venteProvider(), vente);
    EXPECT_EQ(root->venteCartProvider(), cart);
    EXPECT_EQ(root->venteUiProvider(), ui);
    EXPECT_EQ(root->navigator(), navigator);
    EXPECT_EQ(navigator->currentPage(), page);
    EXPECT_EQ(NavigatorKey::global().navigator(), navigator);
    // Going up from the page must still lead to this root.
    EXPECT_EQ(RootView::of(page), root);
}

// A signed-in start builds the home before anything else: its dashboard
// reads and follows the one holder the root keeps, so the list under the
// period chips is the chosen period's (it once showed the period chosen
// before, the holder it followed being another than the one it asked).
TEST_F(StartupTest, TheHomesDashboardListsThePeriodChosenAfterASignedInStart)
{
    // A product, so the home opens on its dashboard rather than on the
    // catalogue's first steps.
    storeOneProductAndStopAgain();
    Preferences &prefs = Preferences::instance();
    ASSERT_TRUE(prefs.setString("token", "tok"));
    ASSERT_TRUE(prefs.setBool("otp_verified", true));
    ASSERT_TRUE(prefs.setString("myshop", "active"));
    ASSERT_TRUE(prefs.setString("shopid", "12"));
    ASSERT_TRUE(prefs.setString("typebise", "1"));
    ASSERT_TRUE(prefs.setString("role", "4"));
    start();
    ASSERT_NE(root, nullptr) << error.toStdString();
    // The digits and the colon mean nothing to the date formatter and are copied as they stand, so
    // this is yesterday's date followed by 10:00. It is reckoned from the stopped clock, not from
    // the real day.
    const QString yesterday = Clock::today().addDays(-1).toString(QStringLiteral("yyyy-MM-dd 10:00"));
    // The two sales differ only in their id, so the same period must list both or neither of them.
    for (const char *vid : {"V1", "V2"}) {
        auto v = std::make_shared<AllVente>();
        v->vid = QString::fromLatin1(vid);
        v->date = yesterday;
        v->type = QStringLiteral("1");
        v->montant = QStringLiteral("900");
        v->mode = QStringLiteral("cash");
        v->client = QStringLiteral("s");
        v->auteur = QStringLiteral("tok");
        v->recu = QStringLiteral("0");
        v->cpar = v->mtc = v->motif = QString();
        ASSERT_TRUE(Boxes::getVentes().value().add(v).ok());
    }
    root->resize(1200, 800);
    root->show();
    Dashboard *dashboard = nullptr;
    // The search is part of the condition and is repeated on each attempt, because the dashboard
    // may not exist yet when the window is first shown. dashboard keeps the last result for the
    // steps below.
    QTRY_VERIFY((dashboard = root->findChild<Dashboard *>()) != nullptr && dashboard->isVisible());
    // Counts afresh at each call, since the rows are replaced when the period changes and pointers
    // kept from an earlier count would be stale.
    auto rows = [&] { return dashboard->findChildren<QPushButton *>(QStringLiteral("transactionRow")).size(); };
    auto *chip = dashboard->findChild<QPushButton *>(QStringLiteral("periodChip1"));
    ASSERT_NE(chip, nullptr);
    QTest::mouseClick(chip, Qt::LeftButton);
    // The first chip clicked covers yesterday and lists both sales; the second does not and must
    // empty the list again. Checking both directions catches a list that stays one choice behind.
    QTRY_COMPARE(rows(), qsizetype(2));
    QTest::mouseClick(dashboard->findChild<QPushButton *>(QStringLiteral("periodChip0")), Qt::LeftButton);
    QTRY_COMPARE(rows(), qsizetype(0));
}

TEST_F(StartupTest, LoaderShowsBeginThenHomeAfterTheSplash)
{
    for (bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn ? "Home" : "Begin");
        startAfresh();
        if (signedIn) {
            // The token alone is enough here: the repair during start-up supplies the rest of the
            // signed-in session.
            ASSERT_TRUE(Preferences::instance().setString("token", "tok"));
            ASSERT_TRUE(Preferences::instance().setString("typebise", "1"));
        }
        // The loader is local to the round, so the view it holds is destroyed before the next
        // startAfresh() closes the store. The fixture's own root stays null in this test.
        TevoAppLoader loader([](TevoAppLoader::Done done) { initializeApp(std::move(done)); });
        loader.resize(1000, 700);
        loader.show();
        QSignalSpy shown(&loader, &TevoAppLoader::rootViewShown);
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(shown.wait(8000));
        // The timer starts a little after the loader is shown, so the time measured can fall short
        // of the full splash. The 100 ms allow for that.
        EXPECT_GE(clock.elapsed(), TevoAppLoader::minimumSplashMs - 100);
        const QString name = signedIn ? QStringLiteral("home") : QStringLiteral("begin");
        QWidget *first = loader.findChild<QWidget *>(name);
        ASSERT_NE(first, nullptr);
        // Being among the loader's children is not enough; the page may still be hidden at the
        // moment the signal comes.
        QTRY_VERIFY(first->isVisible());
        EXPECT_FALSE(grabToPng(&loader, QStringLiteral("startup_first_screen_") + name).isEmpty());
    }
}

// Whatever screen is shown, the user hears when the service no longer takes
// the session: the changes wait for a new sign-in.
TEST_F(StartupTest, ASessionTheServiceRefusesIsToldOverAnyScreen)
{
    start();
    ASSERT_NE(root, nullptr) << error.toStdString();
    // Emitted by the test itself, without any exchange with a server. Only the path from the
    // signal to the notice over the current page is checked.
    emit UpdatesSyncService::instance().sessionRefused();
    EXPECT_EQ(shownSnackText(root->navigator()), UpdatesSyncService::sessionRefusedMessage());
}

// Changes of this shop that the service refused and that wait aside are
// recalled at each signed-in start; another shop's are not this one's.
TEST_F(StartupTest, ChangesSetAsideAreRecalledAtStart)
{
    struct Case {
        const char *name;
        QString shop; // whose changes wait aside
        int count;
        QString expected;
    };
    // The sentence changes with the number: one change uses the singular "attend" and "la
    // renvoyer", two use "attendent" and "les renvoyer". The third row puts a change aside for
    // shop 34 while shop 12 is signed in, so nothing may be shown.
    const std::vector<Case> cases = {
        {"one", QStringLiteral("12"), 1,
         QStringLiteral("Une modification refusée par le serveur attend sur cet appareil : "
                        "Paramètres › Options › Modifications non envoyées pour la renvoyer.")},
        {"two", QStringLiteral("12"), 2,
         QStringLiteral("2 modifications refusées par le serveur attendent sur cet appareil : "
                        "Paramètres › Options › Modifications non envoyées pour les renvoyer.")},
        {"another shop's", QStringLiteral("34"), 1, QString()},
        {"none", QStringLiteral("12"), 0, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        Preferences &prefs = Preferences::instance();
        ASSERT_TRUE(prefs.setString("token", "tok"));
        ASSERT_TRUE(prefs.setString("shopid", "12"));
        ASSERT_TRUE(prefs.setString("typebise", "1"));
        QList<std::shared_ptr<AllUpdate>> changes;
        for (int i = 0; i < c.count; ++i) {
            auto change = std::make_shared<AllUpdate>();
            // The ids run from 700 upwards, so the two changes of the second row are distinct
            // although all their other fields are equal.
            change->upid = QString::number(700 + i);
            change->table = QStringLiteral("product");
            change->action = QStringLiteral("update");
            change->keyp = QStringLiteral("3");
            change->setDataJson(Json::array({{{"pid", "P1"}, {"prix", "600"}}}));
            changes << change;
        }
        if (!changes.isEmpty()) {
            // Must come before start(), since the reminder is part of start-up and would not see a
            // change set aside later.
            ASSERT_TRUE(ShopChangeCleanup::setAside(changes, c.shop));
        }
        start();
        ASSERT_NE(root, nullptr) << error.toStdString();
        EXPECT_EQ(shownSnackText(root->navigator()), c.expected);
    }
}

namespace {

int modeOf(const QString &file)
{
    struct stat info;
    // lstat() describes a link itself and not the file it leads to. Only the nine permission bits
    // are kept, so the result compares directly with values such as 0600; -1, for a file that is
    // not there, matches none of them.
    return ::lstat(QFile::encodeName(file).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

} // namespace

// What an older version left readable by every local user (the folder, its
// boxes, an export) is its user's only once the program has started, and
// so is what it writes from then on; a link in the folder is never followed.
TEST_F(StartupTest, TheDataFolderAndWhatItHoldsAreItsUsersOnlyAfterAStart)
{
    // The mask belongs to the whole process, and an earlier start may have narrowed it. With 022
    // new files would be readable by everyone, so the private modes found below must come from the
    // start in this test.
    const mode_t before = ::umask(022);
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString target = QDir(outside.path()).filePath(QStringLiteral("notes.txt"));
    {
        QFile notes(target);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("à garder");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    const QString data = TestEnv::dataDir();
    ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0755), 0);
    writeFile(QStringLiteral("allsventes.box"), QByteArray());
    ASSERT_TRUE(QDir(data).mkdir(QStringLiteral("exports")));
    writeFile(QStringLiteral("exports/ticket.pdf"), QByteArray("%PDF"));
    ASSERT_TRUE(QFile::link(target, path(QStringLiteral("exports/lien.txt"))));
    // Sets the modes outright and does not rely on how the files were created, so that start-up
    // surely finds something to tighten.
    for (const char *file : {"allsventes.box", "exports/ticket.pdf"})
        ASSERT_EQ(::chmod(QFile::encodeName(path(QString::fromLatin1(file))).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("exports"))).constData(), 0755), 0);

    start();
    ASSERT_NE(root, nullptr) << error.toStdString();
    ASSERT_TRUE(Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok-secret")));
    {
        // Created with plain QFile and QDir calls that ask for no mode. Such files and folders are
        // private only if start-up changed the default for the whole process.
        QFile later(path(QStringLiteral("exports/rapport.pdf")));
        ASSERT_TRUE(later.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(data).mkdir(QStringLiteral("plus_tard")));

    EXPECT_EQ(modeOf(data), 0700);
    EXPECT_EQ(modeOf(path(QStringLiteral("exports"))), 0700);
    EXPECT_EQ(modeOf(path(QStringLiteral("plus_tard"))), 0700);
    // chmod() follows links, so tightening everything in the folder by name would have changed
    // this outside file as well. Its unchanged mode shows that the link was passed over.
    EXPECT_EQ(modeOf(target), 0644);
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("exports/lien.txt"))).isSymLink());
    // Hidden files are listed too, so that one whose name begins with a dot cannot stay readable
    // unnoticed.
    QStringList files = QDir(data).entryList(QDir::Files | QDir::Hidden);
    for (const QString &file : QDir(path(QStringLiteral("exports"))).entryList(QDir::Files))
        files << QStringLiteral("exports/") + file;
    EXPECT_TRUE(files.contains(QStringLiteral("preferences.json")));
    EXPECT_TRUE(files.contains(QStringLiteral("prodcts.box")));
    for (const QString &file : files) {
        // On Linux a link always reports 0777 for itself, so it can never meet the rule for the
        // files.
        if (file != QStringLiteral("exports/lien.txt")) {
            EXPECT_EQ(modeOf(path(file)), 0600) << file.toStdString();
        }
    }
    ::umask(before);
}

// preferences.json (which holds the session token) replaced by a link to a
// file outside the folder: the link is set aside by name and told, the
// token is never written to its target.
TEST_F(StartupTest, APreferencesFileThatIsALinkIsSetAsideAndItsTargetNeverWritten)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString target = QDir(outside.path()).filePath(QStringLiteral("notes.txt"));
    {
        QFile notes(target);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        // Valid JSON on purpose: a program that followed the link could read it as preferences
        // without complaint, and would show its mistake only by writing to it.
        notes.write("{\"a garder\":\"oui\"}");
    }
    QFile::remove(Preferences::instance().filePath());
    ASSERT_TRUE(QFile::link(target, Preferences::instance().filePath()));
    // Makes the shared instance look at the path again, now that it is a link, instead of keeping
    // what it had loaded from the real file.
    Preferences::instance().reload();
    start();
    ASSERT_NE(root, nullptr) << error.toStdString();
    // This write is the real test. It must create or update a plain file in the data folder, and
    // the outside file is compared byte for byte after it.
    ASSERT_TRUE(Preferences::instance().setString(QStringLiteral("token"), QStringLiteral("tok-secret")));
    QFile notes(target);
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    EXPECT_EQ(notes.readAll(), QByteArray("{\"a garder\":\"oui\"}"));
    EXPECT_FALSE(QFileInfo(Preferences::instance().filePath()).isSymLink());
    // With QDir::System the list also includes links whose target is gone, which QDir::Files alone
    // leaves out.
    const QStringList aside =
        QDir(TestEnv::dataDir()).entryList({QStringLiteral("preferences.json.lien-*")}, QDir::System | QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    // The link was renamed and not replaced by a copy, so it still shows the user where the
    // preferences had been pointing.
    EXPECT_EQ(QFile::symLinkTarget(path(aside[0])), target);
    const QString notice = shownSnackText(root->navigator());
    EXPECT_TRUE(notice.contains(QStringLiteral("« preferences.json » : un lien symbolique vers ") + target))
        << notice.toStdString();
}
