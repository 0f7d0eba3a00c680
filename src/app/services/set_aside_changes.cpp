#include "services/set_aside_changes.h"

#include "common/session/session.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/offline_write.h"
#include "services/refusal_counts.h"
#include "services/shop_change_cleanup.h"
#include "services/updates_sync_service.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace set_aside_changes {

QString text(const Json &row, const char *name)
{
    const auto it = row.find(name);
    return it != row.end() && it->is_string() ? JsonText::toQString(it->get<std::string>()) : QString();
}

std::optional<Json> readRows(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<Json> rows = JsonText::parse(file.readAll());
    if (!rows || !rows->is_array())
        return std::nullopt;
    return rows;
}

std::shared_ptr<AllUpdate> changeOf(const Json &row)
{
    auto update = std::make_shared<AllUpdate>();
    update->upid = text(row, "upid");
    update->table = text(row, "table");
    update->keyp = text(row, "keyp");
    const auto data = row.find("data");
    update->setDataJson(data != row.end() && data->is_array() ? *data : Json::array());
    update->auteur = text(row, "auteur");
    update->action = text(row, "action");
    return update;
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
    const QDir dir(ShopChangeCleanup::setAsideDir());
    const QString prefix = ShopChangeCleanup::setAsidePrefix(*shopId);
    for (const QString &name : dir.entryList({prefix + QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        const std::optional<Json> rows = readRows(path);
        if (!rows) {
            Log::warn(QStringLiteral("⚠️ [Updates] Fichier de modifications mises de côté illisible: %1").arg(name));
            continue;
        }
        for (size_t i = 0; i < rows->size(); ++i) {
            const Json &row = (*rows)[i];
            if (!row.is_object())
                continue;
            Entry entry;
            entry.path = path;
            entry.index = int(i);
            entry.change = changeOf(row);
            entry.said = text(row, "reponse");
            entry.withFiles = row.contains("envoi");
            entries.append(entry);
        }
    }
    return entries;
}

Resent resend(const Entry &entry)
{
    using namespace set_aside_changes;
    if (UpdatesSyncService::instance().isRunning())
        return Resent::Busy;
    std::optional<Json> rows = readRows(entry.path);
    if (!rows || entry.index < 0 || size_t(entry.index) >= rows->size())
        return Resent::Failed;
    const std::shared_ptr<AllUpdate> kept = changeOf((*rows)[size_t(entry.index)]);
    if (!entry.change || kept->upid != entry.change->upid || kept->table != entry.change->table)
        return Resent::Failed;
    RecordChange change;
    change.upid = kept->upid.value_or(QString());
    change.table = kept->table.value_or(QString());
    change.action = kept->action.value_or(QString());
    change.keyp = kept->keyp.value_or(QString());
    change.data = kept->dataJson();
    change.auteur = kept->auteur.value_or(QString());
    if (!OfflineWrite::queueInItsTurn(change))
        return Resent::Failed;
    RefusalCounts::forget(updates_sync_service::identity(*kept));
    rows->erase(rows->begin() + entry.index);
    bool left = false;
    for (const Json &row : *rows)
        left = left || row.is_object();
    if (!left) {
        ShopChangeCleanup::discardSetAside(entry.path);
    } else {
        QSaveFile file(entry.path);
        if (!file.open(QIODevice::WriteOnly) || file.write(JsonText::dump(*rows)) < 0 || !file.commit())
            Log::warn(QStringLiteral("⚠️ [Updates] Modification renvoyée restée aussi dans %1").arg(entry.path));
    }
    Log::write(QStringLiteral("📥 [Updates] Modification %1 (%2) mise de côté, remise dans la file d'envoi")
                   .arg(change.table, change.action));
    UpdatesSyncService::instance().flush();
    return Resent::Queued;
}

QString reminder(qsizetype count)
{
    if (count <= 0)
        return QString();
    return count > 1 ? QStringLiteral("%1 modifications refusées par le serveur attendent sur cet appareil : "
                                      "Paramètres › Options › Modifications non envoyées pour les renvoyer.")
                           .arg(count)
                     : QStringLiteral("Une modification refusée par le serveur attend sur cet appareil : "
                                      "Paramètres › Options › Modifications non envoyées pour la renvoyer.");
}

} // namespace SetAsideChanges
