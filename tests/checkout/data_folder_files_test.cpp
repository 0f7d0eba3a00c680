/*
 * Checks what the program leaves in its data folder: files of mode 0600, folders of mode 0700, and
 * no link followed when writing. One test puts a link to an outside target in the place of each
 * entry of a table, runs the matching writer and looks at both ends; the other makes sales, pushes
 * the queue, exports, then walks the whole folder. Both judge an entry with notItsOwn(), where an
 * empty string means acceptable and any other text names what was found.
 */
#include "checkout_fixture.h"

#include "core/dates/clock.h"
#include "models/change_queue_records.h"
#include "platform/image_cache/network_image_cache.h"
#include "platform/instance/single_instance.h"
#include "platform/notifications/local_notifications.h"
#include "services/change_history.h"
#include "services/shop_change_cleanup.h"
#include "services/updates_sync_service.h"
#include "shop/core/caisse_closing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <sys/stat.h>

// What the program writes in its data folder, beside the boxes: a link put
// in a file's place by a person or another program is never written
// through, and every file is its user's only, whatever the umask.
namespace {

// Reads the folder at the moment of the call. The writers table is built before a fixture has run,
// so its entries call this inside their lambdas.
QString dataPath(const QString &name)
{
    return QDir(Settings::instance().dataDir()).filePath(name);
}

// One row in a JSON array, with the same id serving as the change's upid and the sale's vid.
std::shared_ptr<AllUpdate> saleChange(const QString &upid)
{
    auto change = std::make_shared<AllUpdate>();
    change->upid = upid;
    change->table = QStringLiteral("vente");
    change->keyp = QStringLiteral("vid");
    change->action = QStringLiteral("create");
    Json row = Json::object();
    row["vid"] = JsonText::toStd(upid);
    row["montant"] = "3000";
    change->setDataJson(Json::array({row}));
    return change;
}

// Fields not set here keep their defaults: the callers look at the path and the folder, not at the
// slip's figures.
ClotureData closing()
{
    ClotureData data;
    data.shopName = QStringLiteral("Boutique Awa");
    data.date = QStringLiteral("15/12/2026");
    data.time = QStringLiteral("18:00");
    data.caisseId = QStringLiteral("c-1");
    return data;
}

// The pull's cursor past what the notes hold: they are written again.
void moveTheCursor()
{
    auto last = std::make_shared<AllLast>();
    last->lastid = QStringLiteral("900");
    last->auteur = QString();
    ASSERT_TRUE(Boxes::getLasts().value().add(last).ok());
    ChangeHistory::wiping(QStringLiteral("12"));
}

// Every entry below `folder`, links seen and never entered.
QStringList entriesBelow(const QString &folder)
{
    QStringList out;
    // System brings in sockets and broken links, and Hidden the dot files; a plain listing would
    // leave them out of the check.
    const QDir dir(folder);
    for (const QFileInfo &entry :
         dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        // Added before going down, so a folder's own mode is checked as well as its contents.
        out.append(entry.filePath());
        if (entry.isDir() && !entry.isSymLink())
            out.append(entriesBelow(entry.filePath()));
    }
    return out;
}

// "" when `path` is what the program may leave in its folder: a regular file
// 0600 or a folder 0700, never a link.
QString notItsOwn(const QString &path)
{
    // lstat() describes the link itself; stat() would follow it and report the target's type and
    // mode.
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("absent");
    // Only the permission bits are kept. They are printed in base 8, the last argument of arg(): a
    // file of mode 0644 gives "un fichier 644".
    const int mode = int(info.st_mode & 0777);
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("un lien");
    if (S_ISDIR(info.st_mode))
        return mode == 0700 ? QString() : QStringLiteral("un dossier %1").arg(mode, 0, 8);
    if (S_ISSOCK(info.st_mode) && path.endsWith(QStringLiteral(".socket")))
        return QString(); // the single instance's listening socket: no file's contents
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("un fichier spécial");
    return mode == 0600 ? QString() : QStringLiteral("un fichier %1").arg(mode, 0, 8);
}

class DataFolderFiles : public CheckoutFixture
{
protected:
    // The mask belongs to the whole process. It is set before the base set-up so that the
    // fixture's own files fall under it too: under 022 a file created with 0666 ends up 0644,
    // which notItsOwn() reports.
    void SetUp() override
    {
        // The widest rights a desktop session gives new files.
        previousMask = ::umask(022);
        CheckoutFixture::SetUp();
        ASSERT_TRUE(outside.isValid());
    }
    void TearDown() override
    {
        // Comes before the base tear-down, so that no push is running while the fixture's state
        // goes away.
        QTRY_VERIFY_WITH_TIMEOUT(!UpdatesSyncService::instance().isRunning(), 5000);
        CheckoutFixture::TearDown();
        ::umask(previousMask);
    }

    // Turns the asynchronous flush into a plain step: the optional stays empty until the callback
    // has run, and an outcome other than Sent fails the test.
    static void pushQueue()
    {
        std::optional<UpdatesSyncService::Outcome> outcome;
        UpdatesSyncService::instance().flush(nullptr, [&](UpdatesSyncService::Outcome o) { outcome = o; });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 10000);
        EXPECT_EQ(*outcome, UpdatesSyncService::Outcome::Sent);
    }

    QTemporaryDir outside;
    mode_t previousMask = 022;
};

struct Writer {
    const char *name; // below the data folder
    std::function<void()> writes;
};

const Writer writers[] =
    {
        {"modifications_confirmees.jsonl",
         [] { ChangeHistory::confirmed(QStringLiteral("12"), *saleChange(QStringLiteral("1765800000001"))); }},
        {"modifications_entendues.json", moveTheCursor},
        {"preferences.json", [] { Preferences::instance().setString(QStringLiteral("langue"), QStringLiteral("fr")); }},
        {"notifications_planifiees.json",
         [] {
    // Due a day ahead, so it is still planned when the file is looked at.
    LocalNotifications::instance().schedule(7, QStringLiteral("Stock"), QStringLiteral("Savon bientôt épuisé"),
                                            QString(), Clock::now().addDays(1));
         }},
        {"tevo_instance.lock",
         [] {
    // The instance is gone when the lambda ends, so the check is on the lock file it leaves
    // behind.
    SingleInstance instance(Settings::instance().dataDir());
    instance.claim(100);
         }},
             {"image_cache/index.sqlite", [] { NetworkImageCache cache(dataPath(QStringLiteral("image_cache"))); }},
             {"exports", [] { EXPECT_FALSE(CaisseClosing::writeSlipFile(closing()).isEmpty()); }},
             {"modifications_non_envoyees",
              [] {
    EXPECT_TRUE(ShopChangeCleanup::setAside({saleChange(QStringLiteral("1765800000002"))}, QStringLiteral("12")));
              }},
    };

TEST_F(DataFolderFiles, aLinkInTheProgramsPlaceIsSetAsideAndNeverWrittenThrough)
{
    for (const Writer &writer : writers) {
        SCOPED_TRACE(writer.name);
        const QString path = dataPath(QString::fromUtf8(writer.name));
        // An entry such as image_cache/index.sqlite needs its parent folder before a link can be
        // made there.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        // What the fixture wrote there goes first: the link takes its place.
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        // QFile::link() fails on a name already taken, so nothing may be left at the path.
        QFile::remove(path);
        const QString target = QDir(outside.path()).filePath(QFileInfo(path).fileName());
        const QByteArray text = QByteArray("Notes de la semaine: ne pas effacer.\n").repeated(30);
        // A dot in the last part of the name decides: "exports" is treated as a folder,
        // "preferences.json" as a file.
        const bool folder = !QFileInfo(path).fileName().contains(u'.');
        if (folder) {
            ASSERT_TRUE(QDir().mkpath(target));
        } else {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        }
        ASSERT_TRUE(QFile::link(target, path));

        writer.writes();

        if (folder) {
            EXPECT_TRUE(QDir(target).isEmpty()) << "nothing written in the outside folder";
        } else {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), text) << "the outside file unchanged";
        }
        // A link still in place would give "un lien", and a writer that made nothing "absent".
        EXPECT_EQ(notItsOwn(path), QString()) << "what stands at the name now";
        const QStringList aside = QFileInfo(path).dir().entryList(
            {QFileInfo(path).fileName() + QStringLiteral(".lien-*")}, QDir::AllEntries | QDir::System);
        EXPECT_EQ(aside.size(), 1) << "the link is kept aside by name";
        EXPECT_TRUE(logged(QStringLiteral("sans toucher à sa cible")));
        // Emptied so that the next writer has to log the message itself; the first one's line
        // would otherwise satisfy the later checks.
        logLines.clear();
    }
}

TEST_F(DataFolderFiles, aDayOfUseLeavesOnlyFilesOfTheProgramsOwnInTheDataFolder)
{
    online();
    const quint32 soap = addProduct("p-1", "Savon", "1500", "10");
    SaleInput sold = input(Json::array({line(soap, "p-1", "Savon", "1500", "2")}));
    sold.online = true;
    ASSERT_TRUE(run(sold).sent) << "a sale the service confirms";
    // Recorded on the device but not sent; pushQueue() below sends it once the service answers
    // again.
    offline();
    ASSERT_TRUE(run(input(Json::array({line(soap, "p-1", "Savon", "1500", "1")}))).recorded()) << "one queued";
    online();
    pushQueue();
    moveTheCursor();
    EXPECT_TRUE(ShopChangeCleanup::setAside({saleChange(QStringLiteral("1765800000003"))}, QStringLiteral("12")));
    EXPECT_FALSE(CaisseClosing::writeSlipFile(closing()).isEmpty()) << "the register's closing slip exported";
    LocalNotifications::instance().schedule(3, QStringLiteral("Caisse"), QStringLiteral("Fermer la caisse"), QString(),
                                            Clock::now().addDays(1));
    {
        NetworkImageCache cache(dataPath(QStringLiteral("image_cache")));
    }

    // Listed after the last write. The named entries are checked first, so the test cannot pass on
    // a folder where nothing was written.
    const QStringList entries = entriesBelow(Settings::instance().dataDir());
    for (const char *written : {"modifications_confirmees.jsonl", "modifications_entendues.json", "exports",
                                "modifications_non_envoyees", "notifications_planifiees.json", "image_cache"})
        EXPECT_TRUE(QFileInfo::exists(dataPath(QString::fromUtf8(written)))) << written << " was written";
    for (const QString &entry : entries)
        EXPECT_EQ(notItsOwn(entry), QString()) << entry.toStdString();
}

} // namespace
