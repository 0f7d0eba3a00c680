/*
 * Empties this device of a shop's data, and writes changes that could not be sent to files of
 * their own. clearAll() either keeps the queue or first tries to flush it, saves what is left,
 * empties the business boxes, puts back what must stay queued, then clears preferences and runtime
 * caches. Saving comes before emptying, and restoring after it, or unsent changes would be lost.
 * The set-aside format is shared with the code that lists and resends those changes, through
 * changeRow(), changeOfRow(), setAsidePrefix() and discardSetAside(). Parts of the application
 * that hold their own state register callbacks, kept in one static Hooks object.
 */
#include "services/shop_change_cleanup.h"

#include "common/change_notifiers.h"
#include "common/product_image_cache.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/image_cache/network_image_cache.h"
#include "platform/log.h"
#include "platform/own_files/own_files.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "services/change_history.h"
#include "services/queued_uploads.h"
#include "services/updates_sync_service.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <array>

namespace {

const QString cleanupTag = QStringLiteral("[ShopChangeCleanup]");

// Callbacks start out empty, and each use tests for that. rootResets is indexed by the numeric
// value of RootHolder, so a new holder beyond value 4 needs a larger array.
struct Hooks {
    ShopChangeCleanup::Step tableOrdersClear;
    ShopChangeCleanup::Step networkImageCacheClear;
    std::array<std::function<void()>, 5> rootResets;
    std::function<bool()> viewExists;
};

// A function-local static is built on first use, so a setter can be called before or after any
// other code here has run.
Hooks &hooks()
{
    static Hooks h;
    return h;
}

// Removes `key`; false (and the log line) when the store could not be written.
bool removePreference(Preferences &prefs, const QString &key)
{
    // A key that is not there counts as removed, so false always stands for a failed write.
    if (!prefs.contains(key) || prefs.remove(key))
        return true;
    Log::warn(QStringLiteral("[ShopChangeCleanup] Erreur prefs: ") + prefs.errorString());
    return false;
}

// Gives the default image cache clearing the form of a Step, which returns an error text, empty on
// success.
QString clearNetworkImages()
{
    return NetworkImageCache::instance().clear();
}

// An exception is turned into a log line, so one failing step does not stop the cleanup that
// called it. An unset step is skipped silently.
void runStep(const ShopChangeCleanup::Step &step, const QString &logPrefix)
{
    if (!step)
        return;
    QString error;
    try {
        error = step();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("erreur inconnue");
    }
    if (!error.isEmpty())
        Log::warn(logPrefix + error);
}

// A name built from data, cleaned to a safe file name.
QString setAsideFileName(const QString &text)
{
    // Replacing first and stripping leading dots after turns "../mon logo.png" into
    // "_mon_logo.png", which can neither leave the folder nor be a hidden file. A name made of
    // dots alone ends up empty and becomes "fichier".
    QString clean = text;
    clean.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    while (clean.startsWith(u'.'))
        clean.remove(0, 1);
    return clean.isEmpty() ? QStringLiteral("fichier") : clean;
}

// The request a queued change kept for its files (a logo, a photo): its
// fields without the token, and its files written in `filesDir` beside the
// set-aside file. Nothing when it could not be written.
std::optional<Json> setAsideRequest(const QueuedUploads::Kept &kept, const QString &filesDir, const QString &prefix)
{
    Json request = Json::object();
    request["endpoint"] = JsonText::toStd(kept.request.endpoint);
    Json fields = Json::object();
    for (const auto &[name, value] : kept.request.fields) {
        // The token is left out so that it is not written to disk with the set-aside change.
        if (name != QLatin1String("token"))
            fields[JsonText::toStd(name)] = JsonText::toStd(value);
    }
    request["fields"] = fields;
    Json files = Json::array();
    for (qsizetype i = 0; i < kept.request.files.size(); ++i) {
        const ApiRequest::FilePart &part = kept.request.files[i];
        // `prefix` is the row's number and `i` the part's, so two parts with the same file name do
        // not overwrite each other: the first file of row 2 becomes "2-0-logo.png".
        const QString name = prefix + u'-' + QString::number(i) + u'-' + setAsideFileName(part.fileName);
        // Files already written for earlier parts are left in place on failure; setAside() removes
        // the whole folder.
        if (!OwnFiles::makeFolders(Settings::instance().dataDir(), filesDir, cleanupTag)
            || !OwnFiles::replace(QDir(filesDir).filePath(name), part.bytes, cleanupTag))
            return std::nullopt;
        Json entry = Json::object();
        entry["name"] = JsonText::toStd(part.name);
        // The original name is kept for sending, while "fichier" holds the cleaned one as a path
        // relative to the set-aside folder, such as "boutique_12_77_fichiers/2-0-logo.png".
        entry["fileName"] = JsonText::toStd(part.fileName);
        entry["contentType"] = JsonText::toStd(part.contentType);
        entry["fichier"] = JsonText::toStd(QDir(filesDir).dirName() + u'/' + name);
        files.push_back(entry);
    }
    request["files"] = files;
    return request;
}

} // namespace

// These member names are the ones changeOfRow() reads, so the two must change together. An unset
// field is written as an empty string and reads back as one, not as unset.
Json ShopChangeCleanup::changeRow(const AllUpdate &update)
{
    Json row = Json::object();
    row["upid"] = JsonText::toStd(update.upid.value_or(QString()));
    row["table"] = JsonText::toStd(update.table.value_or(QString()));
    row["keyp"] = JsonText::toStd(update.keyp.value_or(QString()));
    row["data"] = update.dataJson();
    row["auteur"] = JsonText::toStd(update.auteur.value_or(QString()));
    row["action"] = JsonText::toStd(update.action.value_or(QString()));
    return row;
}

// The result is never null, even for a row that is not an object: members that are missing or of
// the wrong type become empty strings, and `data` an empty array. Callers dereference it without a
// test, and currentRows() compares upid and table on both sides as read by this function.
std::shared_ptr<AllUpdate> ShopChangeCleanup::changeOfRow(const Json &row)
{
    const auto text = [&row](const char *name) {
        const auto it = row.is_object() ? row.find(name) : row.end();
        return it != row.end() && it->is_string() ? JsonText::toQString(it->get<std::string>()) : QString();
    };
    auto update = std::make_shared<AllUpdate>();
    update->upid = text("upid");
    update->table = text("table");
    update->keyp = text("keyp");
    const auto data = row.is_object() ? row.find("data") : row.end();
    update->setDataJson(data != row.end() && data->is_array() ? *data : Json::array());
    update->auteur = text("auteur");
    update->action = text("action");
    return update;
}

// The changes that could not be sent are written to their own file, named
// after the shop they belong to, so that nobody sends them to another shop
// and nothing is dropped; the files a change kept to send go beside it.
QString ShopChangeCleanup::setAsidePrefix(const QString &shopId)
{
    // Characters outside the set are removed here, not replaced: "12/A" gives "boutique_12A_". The
    // closing underscore keeps shop "1" from matching the files of shop "12".
    QString cleanShop = shopId;
    cleanShop.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")));
    if (cleanShop.isEmpty())
        cleanShop = QStringLiteral("sans_boutique");
    return QStringLiteral("boutique_%1_").arg(cleanShop);
}

// Either all the records are set aside or none: on failure the folder of files is removed and
// false returned, and the caller still holds the records. Null records are skipped. `written` is
// empty unless a file was made.
bool ShopChangeCleanup::setAside(const QList<std::shared_ptr<AllUpdate>> &records, const QString &shopId,
                                 QString *written, const QString &said, bool notOnDevice)
{
    if (written)
        written->clear();
    const QString dir = setAsideDir();
    // The stem is shared by the JSON file and its "_fichiers" folder; discardSetAside() relies on
    // that to find one from the other.
    const QString stem = setAsidePrefix(shopId) + BusinessId::nextText();
    const QString filesDir = QDir(dir).filePath(stem + QStringLiteral("_fichiers"));
    Json rows = Json::array();
    for (const auto &record : records) {
        if (!record)
            continue;
        Json row = changeRow(*record);
        // The id is stored uncleaned, since the one in the file name may have lost characters.
        row["shopid"] = JsonText::toStd(shopId);
        if (!said.isEmpty())
            row["reponse"] = JsonText::toStd(said);
        if (notOnDevice)
            row[notOnDeviceMember()] = true;
        if (const std::optional<QueuedUploads::Kept> kept = QueuedUploads::find(*record)) {
            // rows.size() before the push is the index this row is about to take, which ties its
            // files to it by name.
            const std::optional<Json> request = setAsideRequest(*kept, filesDir, QString::number(rows.size()));
            if (!request) {
                Log::error(QStringLiteral("[ShopChangeCleanup] Fichiers d'une modification non envoyée non mis de côté dans %1")
                               .arg(filesDir));
                QDir(filesDir).removeRecursively();
                return false;
            }
            row["envoi"] = *request;
        }
        rows.push_back(row);
    }
    // Having nothing to set aside counts as success, and no empty file is left behind.
    if (rows.empty())
        return true;
    const QString path = QDir(dir).filePath(stem + QStringLiteral(".json"));
    QString error;
    // The JSON goes last, once the files it names are written, so a stop before this point leaves
    // no row pointing at missing files.
    if (!OwnFiles::makeFolders(Settings::instance().dataDir(), dir, cleanupTag, &error)
        || !OwnFiles::replace(path, JsonText::dump(rows), cleanupTag, &error)) {
        Log::error(
            QStringLiteral("[ShopChangeCleanup] %1 modification(s) non envoyée(s) n'ont pas pu être mises de côté: %2")
                .arg(rows.size())
                .arg(error));
        QDir(filesDir).removeRecursively();
        return false;
    }
    Log::warn(QStringLiteral("[ShopChangeCleanup] %1 modification(s) non envoyée(s) mise(s) de côté dans %2")
                  .arg(rows.size())
                  .arg(path));
    if (written)
        *written = path;
    return true;
}

void ShopChangeCleanup::discardSetAside(const QString &path)
{
    // The path is cut by the 5 characters of ".json" to name the folder that is deleted
    // recursively, so any other path is refused before it could point at an unrelated one.
    if (path.isEmpty() || !path.endsWith(QLatin1String(".json")))
        return;
    QDir(path.chopped(5) + QStringLiteral("_fichiers")).removeRecursively();
    QFile::remove(path);
}

namespace {

// Every business box was just emptied: no set-aside change, of any shop, is
// held by the device's records any more.
void markSetAsideNotOnDevice()
{
    const QDir dir(ShopChangeCleanup::setAsideDir());
    for (const QString &name : dir.entryList({QStringLiteral("boutique_*.json")}, QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        const std::optional<QByteArray> bytes = OwnFiles::read(path);
        if (!bytes)
            continue;
        std::optional<Json> rows = JsonText::parse(*bytes);
        if (!rows || !rows->is_array())
            continue;
        // A file is rewritten only if some row was not marked yet, so a repeated cleanup leaves it
        // alone. Without the mark, a change resent in its turn would be queued but not applied to
        // the emptied records.
        bool marked = false;
        for (Json &row : *rows) {
            const auto mark = row.is_object() ? row.find(ShopChangeCleanup::notOnDeviceMember()) : row.end();
            if (row.is_object() && !(mark != row.end() && mark->is_boolean() && mark->get<bool>())) {
                row[ShopChangeCleanup::notOnDeviceMember()] = true;
                marked = true;
            }
        }
        if (marked && !OwnFiles::replace(path, JsonText::dump(*rows), cleanupTag))
            Log::warn(
                QStringLiteral("[ShopChangeCleanup] Modifications mises de côté non marquées hors de l'appareil: %1")
                    .arg(path));
    }
}

void restoreQueue(const QList<std::shared_ptr<AllUpdate>> &records, const QString &shopId)
{
    if (records.isEmpty())
        return;
    // The copies are independent of the records passed in, and null records are dropped on the
    // way.
    QList<std::shared_ptr<AllUpdate>> copies;
    for (const auto &record : records) {
        if (record)
            copies.append(std::make_shared<AllUpdate>(*record));
    }
    // If the queue cannot be opened or refuses the copies, they go to a set-aside file instead;
    // the error is logged only when both ways fail.
    StoreResult<TypedBox<AllUpdate>> queue = Boxes::getUpdates();
    if (queue) {
        if (const auto added = queue.value().addAll(copies); added.ok()) {
            Log::info(QStringLiteral("[ShopChangeCleanup] %1 modification(s) non envoyée(s) gardée(s) pour le prochain envoi")
                          .arg(copies.size()));
            return;
        }
    }
    if (!ShopChangeCleanup::setAside(copies, shopId))
        Log::error(QStringLiteral("[ShopChangeCleanup] %1 modification(s) non envoyée(s) ni gardée(s) ni mise(s) de côté")
                       .arg(copies.size()));
}

} // namespace

// With Keep, everything is done before this returns. Otherwise the clearing waits for the flush to
// report, so code that needs the emptied boxes belongs in `done`.
void ShopChangeCleanup::clearAll(const std::optional<QString> &shopId, bool resetProviders, QObject *context,
                                 std::function<void()> done, QueuePolicy queuePolicy)
{
    Log::write(QStringLiteral("🧹 [ShopChangeCleanup] Début nettoyage (shop: ") + shopId.value_or(QString()) +
               u')');
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    // Everything is captured by value because the closure may run after clearAll() has returned.
    // If `context` is destroyed meanwhile, only `done` is skipped; the cleanup itself still runs.
    auto clear = [shopId, resetProviders, guard, hasContext, done = std::move(done)](QueuePolicy policy) {
        QList<std::shared_ptr<AllUpdate>> kept;
        // The queue has to be read before the boxes are emptied. Under FlushThenSetAside, `kept`
        // stays empty when setAside() succeeds, so restoreQueue() then has nothing to do.
        if (StoreResult<TypedBox<AllUpdate>> queue = Boxes::getUpdates(); queue && !queue.value().isEmpty()) {
            // Changes that could not even be set aside stay queued: never dropped.
            if (policy == QueuePolicy::Keep || !setAside(queue.value().values(), shopId.value_or(QString())))
                kept = queue.value().values();
        }
        // What this device had pulled of the shop, for what it pulls again.
        ChangeHistory::wiping(shopId.value_or(QString()));
        Boxes::clearAllBusinessData();
        // Comes after the boxes are emptied, and so also marks the rows setAside() may have
        // written a moment ago.
        markSetAsideNotOnDevice();
        restoreQueue(kept, shopId.value_or(QString()));
        // The files kept for changes that are no longer queued go with them.
        if (kept.isEmpty() && !QueuedUploads::clear())
            Log::warn(QStringLiteral("[ShopChangeCleanup] Envois en attente non effacés: ") + QueuedUploads::folder());
        clearSharedPreferencesCaches(shopId);
        clearRuntimeCaches(resetProviders);
        Commons::venteCartsResetNotifier().bump();
        Log::ok(QStringLiteral("[ShopChangeCleanup] Nettoyage terminé"));
        // A null guard alone could mean that no context was given or that it is gone; hasContext
        // tells the two apart, so `done` still runs for callers that passed none.
        if (done && (!hasContext || guard))
            done();
    };
    if (queuePolicy == QueuePolicy::Keep) {
        clear(QueuePolicy::Keep);
        return;
    }
    // Give the queue one chance to reach the server under the shop it was
    // written for before the boxes empty.
    UpdatesSyncService::instance().flush(nullptr, [clear](UpdatesSyncService::Outcome) {
        clear(QueuePolicy::FlushThenSetAside);
    });
}

// Gives the path without creating the folder; setAside() creates it when it has something to
// write.
QString ShopChangeCleanup::setAsideDir()
{
    return QDir(Settings::instance().dataDir()).filePath(QStringLiteral("modifications_non_envoyees"));
}

void ShopChangeCleanup::clearSharedPreferencesCaches(const std::optional<QString> &shopId)
{
    Preferences &prefs = Preferences::instance();
    static const char *const fixedKeys[] = {
        "vente_tabs", "vente_current_tab_index", "vente_tabs_shopid", "super_admin_stats_cache",
        "pending_last_commande", "unseen_table_order_vtids", "synced_commandepublic_order_ids",
        "handled_commandepublic_order_ids",
    };
    for (const char *key : fixedKeys) {
        // The first failed removal ends the whole function, so the shop's own keys and "tevostore"
        // are then left in place too.
        if (!removePreference(prefs, QString::fromLatin1(key)))
            return;
    }
    if (shopId && !shopId->isEmpty()) {
        // The underscore is part of the suffix: for shop "12", "panier_12" is removed and
        // "panier_112" stays. The key list is taken beforehand, so removals do not disturb the
        // loop.
        const QString suffix = u'_' + *shopId;
        const QStringList snapshot = prefs.keys();
        for (const QString &key : snapshot) {
            if (key.endsWith(suffix, Qt::CaseSensitive) && !removePreference(prefs, key))
                return;
        }
    }
    removePreference(prefs, QStringLiteral("tevostore"));
}

void ShopChangeCleanup::clearRuntimeCaches(bool resetProviders)
{
    ProductImageCache::clear();
    Commons::syncInProgressNotifier().setValue(false);
    Commons::settingsChangeNotifier().bump();
    Commons::caisseChangeNotifier().bump();
    runStep(hooks().tableOrdersClear, QStringLiteral("[ShopChangeCleanup] TableOrdersNotifier: "));
    // The explicit Step gives both branches one type. A registered step replaces the default
    // clearing, it does not add to it.
    runStep(hooks().networkImageCacheClear ? hooks().networkImageCacheClear : Step(clearNetworkImages), QStringLiteral("[ShopChangeCleanup] emptyCache: "));
    if (resetProviders)
        resetProvidersIfPossible();
}

void ShopChangeCleanup::resetProvidersIfPossible()
{
    // Before the application view exists there is nothing to reset.
    if (!hooks().viewExists || !hooks().viewExists())
        return;
    for (const std::function<void()> &reset : hooks().rootResets) {
        if (!reset)
            continue;
        try {
            reset();
        } catch (...) {
            // A holder that cannot be reset keeps its state; the next ones still are.
        }
    }
}

// Passing an empty step turns this part of the cleanup off, whereas an empty one given to
// setNetworkImageCacheClear() brings back the default.
void ShopChangeCleanup::setTableOrdersClear(Step step)
{
    hooks().tableOrdersClear = std::move(step);
}

void ShopChangeCleanup::setNetworkImageCacheClear(Step step)
{
    hooks().networkImageCacheClear = std::move(step);
}

void ShopChangeCleanup::setRootHolderReset(RootHolder holder, std::function<void()> reset)
{
    // A later call for the same holder replaces the earlier one. The index is not checked, so
    // `holder` must be a value within the array.
    hooks().rootResets[static_cast<size_t>(holder)] = std::move(reset);
}

void ShopChangeCleanup::setViewCheck(std::function<bool()> viewExists)
{
    hooks().viewExists = std::move(viewExists);
}
