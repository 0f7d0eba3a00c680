/*
 * Lists the changes written aside in JSON files for the signed-in shop, puts one back in the send
 * queue, or drops it. An Entry from list() is a snapshot of a file path and a row index, so
 * resend() and drop() read the file again through currentRows() and act only if the same change is
 * still at that index. A resend queues the change, applies it to the device's records where
 * needed, commits, and only then takes the row out and starts a push. The files and their row
 * format come from ShopChangeCleanup, which also decides how a file is named and deleted.
 */
#include "services/set_aside_changes.h"

#include "common/session/session.h"
#include "models/business_id.h"
#include "models/store/record_store.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/own_files/own_files.h"
#include "platform/preferences.h"
#include "services/change_history.h"
#include "services/offline_write.h"
#include "services/refusal_counts.h"
#include "services/shop_change_cleanup.h"
#include "services/sync/sync_dispatcher.h"
#include "services/updates_sync_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace set_aside_changes {

// A missing member and one that is not a string both give an empty string, so a damaged row reads
// as blank fields instead of throwing.
QString text(const Json &row, const char *name)
{
    const auto it = row.find(name);
    return it != row.end() && it->is_string() ? JsonText::toQString(it->get<std::string>()) : QString();
}

// Anything but a JSON boolean true counts as false, including the string "true" or the number 1.
bool flag(const Json &row, const char *name)
{
    const auto it = row.find(name);
    return it != row.end() && it->is_boolean() && it->get<bool>();
}

// Nothing comes back for a file that cannot be read, does not parse, or whose top level is not an
// array, so callers can index the result as a list of rows.
std::optional<Json> readRows(const QString &path)
{
    const std::optional<QByteArray> bytes = OwnFiles::read(path);
    if (!bytes)
        return std::nullopt;
    std::optional<Json> rows = JsonText::parse(*bytes);
    if (!rows || !rows->is_array())
        return std::nullopt;
    return rows;
}

// Whether a row of the file `fileName` belongs to `shopId`: the shop its row
// names, whole; a row of an older version names none, and its file name
// then holds the shop's cleaned id followed by the file's own number.
bool belongsTo(const Json &row, const QString &fileName, const QString &shopId)
{
    // A row that names its shop is settled here, match or not; its file name is not consulted as a
    // second chance.
    if (const auto it = row.find("shopid"); it != row.end() && it->is_string())
        return JsonText::toQString(it->get<std::string>()) == shopId;
    const QString prefix = ShopChangeCleanup::setAsidePrefix(shopId);
    if (!fileName.startsWith(prefix) || !fileName.endsWith(QLatin1String(".json")))
        return false;
    // Only digits may follow the prefix, which keeps shop ids that begin alike apart. For shop
    // "12" the prefix is "boutique_12_": "boutique_12_77.json" leaves "77" and matches, while
    // "boutique_12_3_77.json", a file of shop "12_3", leaves "3_77" and does not. The 5 is the
    // length of ".json".
    const QString number = fileName.mid(prefix.size()).chopped(5);
    return !number.isEmpty() && std::all_of(number.cbegin(), number.cend(), [](QChar c) { return c.isDigit(); });
}

// Absent fields become empty strings, and the change keeps its own upid; resend() replaces it when
// the change goes back as new.
RecordChange recordChangeOf(const AllUpdate &kept)
{
    RecordChange change;
    change.upid = kept.upid.value_or(QString());
    change.table = kept.table.value_or(QString());
    change.action = kept.action.value_or(QString());
    change.keyp = kept.keyp.value_or(QString());
    change.data = kept.dataJson();
    change.auteur = kept.auteur.value_or(QString());
    return change;
}

// The change applied to this device's records by the rules that apply it on
// the shop's other devices when they pull it, so that all end alike.
void applyHere(const RecordChange &change, const QString &shopId)
{
    // A failure here is logged and not returned: resend() goes on with the change it has queued,
    // even when this device could not apply it.
    SyncIndexes indexes;
    QString error;
    if (!indexes.build(&error)) {
        Log::warn(QStringLiteral("[Updates] Modification renvoyée %1 non appliquée sur cet appareil: %2")
                      .arg(change.table, error));
        return;
    }
    SyncApplyContext context;
    // Incremental handling is preferred; a table with no incremental handler goes through the
    // full-run one. If that one is missing too, the outcome comes back as not known and is logged
    // as such.
    context.kind =
        SyncDispatcher::find(change.table, SyncRunKind::Incremental) ? SyncRunKind::Incremental : SyncRunKind::Full;
    context.instanceId = BusinessId::nextText();
    context.indexes = &indexes;
    context.table = change.table;
    context.elementAuteur = change.auteur;
    context.elementShopid = shopId;
    const SyncDispatcher::Outcome outcome = SyncDispatcher::dispatch(change.action, change.data, context);
    if (!outcome.known || !outcome.error.isEmpty())
        Log::warn(QStringLiteral("[Updates] Modification renvoyée %1 (%2) non appliquée sur cet appareil: %3")
                      .arg(change.table, change.action,
                           outcome.known ? outcome.error : QStringLiteral("table que cet appareil n'applique pas")));
}

// The row at `index` leaves its file (the file goes when nothing is left).
bool removeRow(const QString &path, Json rows, int index)
{
    // `rows` is a copy, so the caller's array stays as it was. The index must already have been
    // checked by currentRows(), since erase does not check it.
    rows.erase(rows.begin() + index);
    bool left = false;
    // Entries that are not objects can never be listed or resent, so a file holding nothing else
    // counts as empty and is discarded along with its folder of files.
    for (const Json &row : rows)
        left = left || row.is_object();
    if (!left) {
        ShopChangeCleanup::discardSetAside(path);
        return true;
    }
    return OwnFiles::replace(path, JsonText::dump(rows), QStringLiteral("[Updates]"));
}

// The entry's row as it stands in its file now, when it still is the same
// change of the signed-in shop.
std::optional<Json> currentRows(const SetAsideChanges::Entry &entry, QString *shopId)
{
    const std::optional<QString> shop = CurrentSession::shopId(Preferences::instance());
    std::optional<Json> rows = readRows(entry.path);
    // The negative test has to come before the cast to size_t, which would turn -1 into a huge
    // index.
    if (!shop || shop->isEmpty() || !rows || entry.index < 0 || size_t(entry.index) >= rows->size())
        return std::nullopt;
    const Json &row = (*rows)[size_t(entry.index)];
    if (!row.is_object() || !belongsTo(row, QFileInfo(entry.path).fileName(), *shop))
        return std::nullopt;
    const std::shared_ptr<AllUpdate> kept = ShopChangeCleanup::changeOfRow(row);
    // Removing a row shifts those after it. With rows A, B, C listed as 0, 1, 2, dropping A leaves
    // B at 0 and C at 1; the old entry for B then finds C, the upid differs, and nothing is
    // touched. The caller has to call list() again to reach B.
    if (!entry.change || kept->upid != entry.change->upid || kept->table != entry.change->table)
        return std::nullopt;
    *shopId = *shop;
    return rows;
}

} // namespace set_aside_changes

namespace SetAsideChanges {

QList<Entry> list()
{
    using namespace set_aside_changes;
    QList<Entry> entries;
    const std::optional<QString> shopId = CurrentSession::shopId(Preferences::instance());
    if (!shopId || shopId->isEmpty())
        return entries;
    // Files are taken in name order and rows in file order. An unreadable file is logged and
    // skipped, so it does not hide the others.
    const QDir dir(ShopChangeCleanup::setAsideDir());
    for (const QString &name : dir.entryList({QStringLiteral("boutique_*.json")}, QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        const std::optional<Json> rows = readRows(path);
        if (!rows) {
            Log::warn(QStringLiteral("⚠️ [Updates] Fichier de modifications mises de côté illisible: %1").arg(name));
            continue;
        }
        for (size_t i = 0; i < rows->size(); ++i) {
            const Json &row = (*rows)[i];
            if (!row.is_object() || !belongsTo(row, name, *shopId))
                continue;
            Entry entry;
            entry.path = path;
            // The index counts every element of the array, including rows skipped above, because
            // currentRows() uses it directly on the file's array.
            entry.index = int(i);
            entry.change = ShopChangeCleanup::changeOfRow(row);
            entry.shopId = *shopId;
            entry.said = text(row, "reponse");
            entry.withFiles = row.contains("envoi");
            entry.notOnDevice = flag(row, ShopChangeCleanup::notOnDeviceMember());
            entries.append(entry);
        }
    }
    return entries;
}

Resent resend(const Entry &entry, How how)
{
    using namespace set_aside_changes;
    if (UpdatesSyncService::instance().isRunning())
        return Resent::Busy;
    // All refusals up to the queueing leave the file and the queue untouched, so the caller can
    // offer the same entry again.
    QString shopId;
    std::optional<Json> rows = currentRows(entry, &shopId);
    if (!rows)
        return Resent::Failed;
    const Json &row = (*rows)[size_t(entry.index)];
    const std::shared_ptr<AllUpdate> kept = ShopChangeCleanup::changeOfRow(row);
    RecordChange change = recordChangeOf(*kept);
    bool queued = false;
    if (how == How::InItsTurn) {
        if (ChangeHistory::newerThan(shopId, *kept))
            return Resent::WouldOverwrite;
        queued = OfflineWrite::queueInItsTurn(change);
    } else {
        // Made now, over what is newer: last in the queue.
        change.upid = BusinessId::nextText();
        queued = OfflineWrite::queue(change);
    }
    if (!queued)
        return Resent::Failed;
    // In the same turn as its queueing: the store's journal keeps both or
    // neither across a stop.
    if (flag(row, ShopChangeCleanup::notOnDeviceMember()) || how == How::AsNew)
        applyHere(change, shopId);
    // Refusals are counted under the identity of the change as it was set aside, so `kept` is used
    // here and not `change`, whose upid may be new.
    RefusalCounts::forget(updates_sync_service::identity(*kept));
    // The queue and the records are on disk whole before the row leaves its
    // file: a stop in between finds the change twice, never nowhere.
    if (const StoreStatus kept = RecordStore::instance().commitTurn(); !kept.ok()) {
        Log::warn(QStringLiteral("⚠️ [Updates] Modification renvoyée non écrite sur le disque: %1").arg(kept.errorString()));
        return Resent::Failed;
    }
    // A failed removal does not undo the resend: the change is already queued and committed, so
    // the result is still Queued and the row simply stays listed.
    if (!removeRow(entry.path, *rows, entry.index))
        Log::warn(QStringLiteral("⚠️ [Updates] Modification renvoyée restée aussi dans %1").arg(entry.path));
    Log::write(QStringLiteral("📥 [Updates] Modification %1 (%2) mise de côté, remise dans la file d'envoi%3")
                   .arg(change.table, change.action,
                        how == How::AsNew ? QStringLiteral(" comme nouvelle modification") : QString()));
    UpdatesSyncService::instance().flush();
    return Resent::Queued;
}

bool drop(const Entry &entry)
{
    using namespace set_aside_changes;
    QString shopId;
    std::optional<Json> rows = currentRows(entry, &shopId);
    // No check for a running push is needed, as the queue is not touched. False means the row is
    // no longer the same change or its file could not be rewritten.
    if (!rows || !removeRow(entry.path, *rows, entry.index))
        return false;
    Log::write(QStringLiteral("🗑️ [Updates] Modification %1 (%2) mise de côté abandonnée par l'utilisateur")
                   .arg(entry.change->table.value_or(QString()), entry.change->action.value_or(QString())));
    return true;
}

// Goes with Resent::WouldOverwrite; the two choices it offers are drop() and resend() with
// How::AsNew.
QString overwriteQuestion()
{
    return QStringLiteral("Depuis cette modification, cet appareil a reçu une modification plus récente du même "
                          "enregistrement. La renvoyer telle quelle remplacerait la plus récente sur le serveur et sur "
                          "tous les appareils de la boutique.\n\nVous pouvez l'abandonner, ou l'envoyer comme une "
                          "nouvelle modification qui remplace la plus récente.");
}

QString reminder(qsizetype count)
{
    // A count of 1 takes the singular sentence, which has no number in it; 3 gives "3
    // modifications refusées…".
    if (count <= 0)
        return QString();
    return count > 1 ? QStringLiteral("%1 modifications refusées par le serveur attendent sur cet appareil : "
                                      "Paramètres › Options › Modifications non envoyées pour les renvoyer.")
                           .arg(count)
                     : QStringLiteral("Une modification refusée par le serveur attend sur cet appareil : "
                                      "Paramètres › Options › Modifications non envoyées pour la renvoyer.");
}

} // namespace SetAsideChanges
