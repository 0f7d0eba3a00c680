#include "services/offline_write.h"

#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "core/dates/clock.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "models/store/record_store.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "services/change_history.h"
#include "services/change_identity.h"
#include "services/queued_uploads.h"
#include "services/updates_sync_service.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>

QString RecordChange::ensureUpid()
{
    if (upid.isEmpty())
        upid = BusinessId::nextText();
    return upid;
}

QString RecordChange::effectiveAuteur() const
{
    if (!auteur.isEmpty())
        return auteur;
    return CurrentSession::token().value_or(QString());
}

Json RecordChange::changeMap() const
{
    Json map = Json::object();
    map["upid"] = JsonText::toStd(upid);
    map["auteur"] = JsonText::toStd(effectiveAuteur());
    map["table"] = JsonText::toStd(table);
    map["action"] = JsonText::toStd(action);
    map["data"] = data.is_array() ? data : Json::array({data});
    map["key"] = 1;
    return map;
}

std::shared_ptr<AllUpdate> RecordChange::toUpdate() const
{
    auto update = std::make_shared<AllUpdate>();
    update->upid = upid;
    update->table = table;
    update->keyp = keyp;
    update->setDataJson(data);
    update->auteur = effectiveAuteur();
    update->action = action;
    return update;
}

namespace {

QString signatureOf(const std::optional<QString> &upid, const std::optional<QString> &table,
                    const std::optional<QString> &keyp)
{
    return upid.value_or(QString()) + QChar(0x1f) + table.value_or(QString()) + QChar(0x1f) + keyp.value_or(QString());
}

// Which changes the queue holds, by change id, table and record key, kept in
// step with the box's change events, so that the once-only check reads only
// the queued changes of the same record rather than the whole queue.
class QueuedSignatures
{
public:
    // Where the very same change (same action and rows too) is queued: a
    // later change of the same record is another change.
    std::optional<StoreKey> find(Box *box, const RecordChange &change, const Json &rows)
    {
        attach(box);
        const auto it = m_keysBySignature.constFind(signatureOf(change.upid, change.table, change.keyp));
        if (it == m_keysBySignature.constEnd())
            return std::nullopt;
        for (const StoreKey &key : *it) {
            const std::optional<StoreValue> value = box->get(key);
            if (!value)
                continue;
            const auto update = std::dynamic_pointer_cast<AllUpdate>(value->toRecord());
            if (update && update->action.value_or(QString()) == change.action && update->dataJson() == rows)
                return key;
        }
        return std::nullopt;
    }

private:
    void attach(Box *box)
    {
        if (m_box == box && m_connection)
            return;
        QObject::disconnect(m_connection);
        m_box = box;
        m_byKey.clear();
        m_keysBySignature.clear();
        box->forEachEntry([this](const StoreKey &key, const StoreValue &value) { set(key, value); });
        m_connection = QObject::connect(box, &Box::changed, box,
                                        [this](const StoreKey &key, const StoreValue &value, bool deleted) {
                                            if (deleted)
                                                drop(key);
                                            else
                                                set(key, value);
                                        });
    }

    void set(const StoreKey &key, const StoreValue &value)
    {
        drop(key);
        const auto update = std::dynamic_pointer_cast<AllUpdate>(value.toRecord());
        if (!update)
            return;
        const QString signature = signatureOf(update->upid, update->table, update->keyp);
        m_byKey.insert(key, signature);
        m_keysBySignature[signature].append(key);
    }

    void drop(const StoreKey &key)
    {
        const auto it = m_byKey.find(key);
        if (it == m_byKey.end())
            return;
        const auto keys = m_keysBySignature.find(*it);
        if (keys != m_keysBySignature.end()) {
            keys->removeOne(key);
            if (keys->isEmpty())
                m_keysBySignature.erase(keys);
        }
        m_byKey.erase(it);
    }

    QPointer<Box> m_box;
    QMetaObject::Connection m_connection;
    QHash<StoreKey, QString> m_byKey;
    QHash<QString, QList<StoreKey>> m_keysBySignature;
};

QueuedSignatures &queuedSignatures()
{
    static QueuedSignatures signatures;
    return signatures;
}

} // namespace

namespace offline_write {

// The key of the change in "updates" (queued now, or already there).
std::optional<StoreKey> queueEntry(const RecordChange &change)
{
    auto box = Boxes::getUpdates();
    if (!box.ok() || !box.value().box()) {
        Log::error(QStringLiteral("❌ [OfflineWrite] File d'attente indisponible, changement %1 %2 non mis en attente: %3")
                       .arg(change.table, change.upid, box.errorString()));
        return std::nullopt;
    }
    const Json rows = change.data.is_array() ? change.data : Json::array({change.data});
    if (std::optional<StoreKey> queued = queuedSignatures().find(box.value().box(), change, rows))
        return queued;
    const auto added = box.value().add(change.toUpdate());
    if (!added.ok()) {
        Log::error(QStringLiteral("❌ [OfflineWrite] Échec de mise en attente du changement %1 %2: %3")
                       .arg(change.table, change.upid, added.errorString()));
        return std::nullopt;
    }
    Log::write(QStringLiteral("📥 [OfflineWrite] Changement %1 (%2) mis en attente").arg(change.table, change.action));
    return StoreKey(added.value());
}

} // namespace offline_write

void OfflineWrite::rememberSent(const QStringList &upids)
{
    auto box = Boxes::getIndates();
    if (!box.ok())
        return;
    const QString inid = QString::number(Clock::millis());
    QList<std::shared_ptr<AllIndate>> held;
    for (const QString &upid : upids) {
        if (upid.isEmpty())
            continue;
        auto indate = std::make_shared<AllIndate>();
        indate->upid = upid;
        indate->inid = inid;
        held << indate;
    }
    if (!held.isEmpty() && !box.value().addAll(held).ok())
        Log::warn(
            QStringLiteral("⚠️ [OfflineWrite] Changements envoyés non notés comme reçus (%1)").arg(held.size()));
}

bool OfflineWrite::queue(const RecordChange &change)
{
    return offline_write::queueEntry(change).has_value();
}

namespace offline_write {

// Whether a queued change was made after `than`, by the time its change id
// names; an id that reads as no time is taken as made after (the queue holds
// what came after a change that was set aside).
bool madeAfter(const AllUpdate &queued, const RecordChange &than)
{
    bool queuedOk = false;
    bool thanOk = false;
    const qint64 queuedId = queued.upid.value_or(QString()).trimmed().toLongLong(&queuedOk);
    const qint64 thanId = than.upid.trimmed().toLongLong(&thanOk);
    if (!queuedOk || !thanOk)
        return true;
    const qint64 queuedAt = BusinessId::millisOf(queuedId);
    const qint64 thanAt = BusinessId::millisOf(thanId);
    return queuedAt != thanAt ? queuedAt > thanAt : queuedId > thanId;
}

} // namespace offline_write

bool OfflineWrite::queueInItsTurn(const RecordChange &change)
{
    using namespace offline_write;
    auto box = Boxes::getUpdates();
    if (!box.ok() || !box.value().box())
        return queue(change);
    const QSet<QString> identities = ChangeIdentity::of(change.table, change.data, change.keyp);
    QList<StoreKey> tailKeys;
    QList<std::shared_ptr<AllUpdate>> moved{change.toUpdate()};
    box.value().box()->forEachEntry([&](const StoreKey &key, const StoreValue &value) {
        const auto update = std::dynamic_pointer_cast<AllUpdate>(value.toRecord());
        if (!update
            || (tailKeys.isEmpty()
                && !(madeAfter(*update, change) && ChangeIdentity::sameRecord(ChangeIdentity::of(*update), identities))))
            return;
        tailKeys.append(key);
        moved.append(std::make_shared<AllUpdate>(*update));
    });
    if (tailKeys.isEmpty())
        return queue(change);
    // The change, then the tail again under new keys; the old tail goes only
    // once they are written, so a failure in between repeats changes rather
    // than losing one.
    if (const auto added = box.value().addAll(moved); !added.ok()) {
        Log::error(QStringLiteral("❌ [OfflineWrite] Échec de mise en attente du changement %1 %2: %3")
                       .arg(change.table, change.upid, added.errorString()));
        return false;
    }
    if (const StoreStatus removed = box.value().removeAll(tailKeys); !removed.ok())
        Log::error(QStringLiteral("❌ [OfflineWrite] %1 changements en attente restés deux fois dans la file: %2")
                       .arg(tailKeys.size())
                       .arg(removed.errorString()));
    Log::write(QStringLiteral("📥 [OfflineWrite] Changement %1 (%2) mis en attente avant %3 changements plus récents")
                   .arg(change.table, change.action)
                   .arg(tailKeys.size()));
    return true;
}

QString OfflineWrite::notKeptMessage()
{
    return RecordStore::writeLostMessage();
}

QString OfflineWrite::lostMessage()
{
    return QStringLiteral("La modification n'a pas pu être gardée sur l'appareil pour être envoyée plus tard. "
                          "Réessayez ; si le problème continue, redémarrez Tevo.");
}

bool OfflineWrite::answerSaysFailed(const Json &answer)
{
    const auto isFalse = [](const Json &value) {
        if (value.is_boolean())
            return !value.get<bool>();
        if (value.is_number())
            return value == 0;
        if (value.is_string()) {
            // The service's French answers say no in words too ("non").
            static const QStringList noes = {QStringLiteral("false"), QStringLiteral("0"), QStringLiteral("non"),
                                             QStringLiteral("no"), QStringLiteral("ko"), QStringLiteral("échec"),
                                             QStringLiteral("echec"), QStringLiteral("erreur"), QStringLiteral("error"),
                                             QStringLiteral("fail"), QStringLiteral("failed")};
            return noes.contains(JsonText::toQString(value.get<std::string>()).trimmed(), Qt::CaseInsensitive);
        }
        return false;
    };
    if (answer.is_boolean() || answer.is_number())
        return isFalse(answer);
    if (!answer.is_object())
        return false;
    if (const auto it = answer.find("success"); it != answer.end() && isFalse(*it))
        return true;
    if (const auto it = answer.find("status"); it != answer.end()) {
        if (isFalse(*it))
            return true;
        if (it->is_string()) {
            const QString status = JsonText::toQString(it->get<std::string>()).trimmed().toLower();
            if (status == QLatin1String("error"))
                return true;
        }
    }
    if (const auto it = answer.find("error"); it != answer.end()) {
        const Json &error = *it;
        const bool unset = error.is_null() || (error.is_boolean() && !error.get<bool>()) ||
                           (error.is_number() && error == 0) || (error.is_string() && error.get<std::string>().empty());
        if (!unset)
            return true;
    }
    return false;
}

bool OfflineWrite::isHtmlPage(const ApiReply &reply)
{
    const QByteArray start = reply.body.trimmed().left(64).toLower();
    return start.startsWith("<!doctype") || start.startsWith("<html") || start.startsWith("<head") ||
           start.startsWith("<body");
}

bool OfflineWrite::defaultAccept(const ApiReply &reply, const Json &answer)
{
    return reply.status == 200 && !isHtmlPage(reply) && !answer.is_null() && !answerSaysFailed(answer);
}

bool OfflineWrite::acceptsUpid(const ApiReply &reply, const Json &answer)
{
    if (!defaultAccept(reply, answer) || !answer.is_object())
        return false;
    const auto it = answer.find("upid");
    return it != answer.end() && !it->is_null() && !(it->is_string() && it->get<std::string>().empty());
}

Json OfflineWrite::parseAnswer(const ApiReply &reply)
{
    if (reply.body.trimmed().isEmpty())
        return Json();
    if (std::optional<Json> parsed = JsonText::parse(reply.body))
        return *parsed;
    if (std::optional<Json> parsed = JsonText::parse(cleanJsonResponse(reply.text())))
        return *parsed;
    return Json();
}

namespace {

struct Pending {
    RecordChange change;
    ApiRequest request;
    QPointer<QObject> context;
    bool hasContext = false;
    OfflineWrite::Done done;
    OfflineWrite::Options options;
    std::optional<StoreKey> queuedKey;   // where the change waits in "updates"
};

void finish(const std::shared_ptr<Pending> &p, const OfflineWrite::Result &result)
{
    if (!p->done)
        return;
    if (p->hasContext && !p->context)
        return;
    p->done(result);
}

// The change stays where it is in the queue (or, when it could not even be
// queued, is lost and said so).
void finishUnsent(const std::shared_ptr<Pending> &p, ApiReply reply, Json answer)
{
    OfflineWrite::Result result;
    result.reply = std::move(reply);
    result.answer = std::move(answer);
    result.outcome = p->queuedKey ? OfflineWrite::Outcome::Queued : OfflineWrite::Outcome::Lost;
    finish(p, result);
}

// The update id the service's answer names; empty when it names none.
QString serverUpidOf(const Json &answer)
{
    if (!answer.is_object() || !answer.contains("upid") || answer["upid"].is_null())
        return QString();
    const Json &upid = answer["upid"];
    return upid.is_string() ? JsonText::toQString(upid.get<std::string>()) : JsonText::toQString(upid.dump());
}

void storeAcknowledgement(const Pending &p, const Json &answer)
{
    if (!p.options.storeAcknowledgement || !answer.is_object() || !answer.contains("upid"))
        return;
    const QString serverUpid = serverUpidOf(answer);
    auto indate = std::make_shared<AllIndate>();
    indate->upid = serverUpid;
    indate->inid = p.options.acknowledgementInid.isEmpty() ? p.change.upid : p.options.acknowledgementInid;
    auto box = Boxes::getIndates();
    if (!box.ok() || !box.value().add(indate).ok())
        Log::warn(QStringLiteral("⚠️ [OfflineWrite] Accusé de réception %1 non enregistré").arg(serverUpid));
}

bool sameChange(const AllUpdate &update, const RecordChange &change)
{
    return update.upid.value_or(QString()) == change.upid && update.table.value_or(QString()) == change.table
           && update.keyp.value_or(QString()) == change.keyp && update.action.value_or(QString()) == change.action;
}

// The service has the change: it leaves the queue (unless the push took it
// out first, or another change took its key).
void forgetQueued(const Pending &p)
{
    if (!p.queuedKey)
        return;
    auto box = Boxes::getUpdates();
    if (!box.ok())
        return;
    const std::shared_ptr<AllUpdate> update = box.value().get(*p.queuedKey);
    if (!update || !sameChange(*update, p.change))
        return;
    if (!p.request.files.isEmpty())
        QueuedUploads::drop(*update);
    if (const StoreStatus removed = box.value().remove(*p.queuedKey); !removed)
        Log::warn(QStringLiteral("⚠️ [OfflineWrite] Changement %1 confirmé mais resté en attente: %2")
                      .arg(p.change.table, removed.errorString()));
}

// A change that waits behind an earlier one of its record goes with the
// next push, once this turn has ended.
void pushWhatWaits()
{
    auto box = Boxes::getUpdates();
    if (!box.ok() || box.value().isEmpty())
        return;
    QTimer::singleShot(0, &UpdatesSyncService::instance(), [] { UpdatesSyncService::instance().flush(); });
}

// A change goes out on its own unless an earlier change of the same record
// still waits in the queue, or a push is on its way: the service then gets
// it from the queue, behind that change.
bool mayGoAlone(const Pending &p)
{
    if (UpdatesSyncService::instance().isRunning())
        return false;
    auto box = Boxes::getUpdates();
    if (!box.ok())
        return false;
    if (p.options.supersedesQueued)
        return true;
    const QSet<QString> identities = ChangeIdentity::of(p.change.table, p.change.data, p.change.keyp);
    bool earlierOfTheRecord = false;
    bool seen = false;
    box.value().box()->forEachEntry([&](const StoreKey &key, const StoreValue &value) {
        if (seen || earlierOfTheRecord)
            return;
        if (p.queuedKey && key == *p.queuedKey) {
            seen = true;
            return;
        }
        const auto update = std::dynamic_pointer_cast<AllUpdate>(value.toRecord());
        if (update && ChangeIdentity::sameRecord(ChangeIdentity::of(*update), identities))
            earlierOfTheRecord = true;
    });
    return !earlierOfTheRecord;
}

void send(const std::shared_ptr<Pending> &p)
{
    UpdatesSyncService::instance().beginDirectSend();
    // The client's own object is the request's context: the answer must be
    // handled even when the screen has closed.
    ApiClient::instance().send(p->request, &ApiClient::instance(), [p](const ApiReply &reply) {
        const Json answer = OfflineWrite::parseAnswer(reply);
        const OfflineWrite::Accept accept = p->options.accept ? p->options.accept : OfflineWrite::defaultAccept;
        const QString name = p->options.logName.isEmpty() ? p->change.table : p->options.logName;
        if (!accept(reply, answer)) {
            if (reply.answered())
                Log::warn(QStringLiteral("⚠️ [OfflineWrite] %1 non confirmé par le serveur (statut %2), mis en attente")
                              .arg(name)
                              .arg(reply.status));
            else
                Log::warn(QStringLiteral("⚠️ [OfflineWrite] %1 non envoyé (%2), mis en attente").arg(name, reply.error));
            finishUnsent(p, reply, answer);
            UpdatesSyncService::instance().endDirectSend();
            return;
        }
        storeAcknowledgement(*p, answer);
        ChangeHistory::confirmed(CurrentSession::shopId().value_or(QString()), *p->change.toUpdate(),
                                 serverUpidOf(answer));
        forgetQueued(*p);
        OfflineWrite::Result result;
        result.outcome = OfflineWrite::Outcome::Sent;
        result.reply = reply;
        result.answer = answer;
        // The writer's follow-up first: a change it sends now goes before a
        // push that waited for this answer.
        finish(p, result);
        UpdatesSyncService::instance().endDirectSend();
    });
}

void go(const std::shared_ptr<Pending> &p, bool online)
{
    if (!online) {
        finishUnsent(p, ApiReply(), Json());
        return;
    }
    if (!mayGoAlone(*p)) {
        Log::write(QStringLiteral("📥 [OfflineWrite] %1 envoyé après les modifications déjà en attente")
                       .arg(p->options.logName.isEmpty() ? p->change.table : p->options.logName));
        finishUnsent(p, ApiReply(), Json());
        if (p->queuedKey)
            pushWhatWaits();
        return;
    }
    send(p);
}

} // namespace

void OfflineWrite::submit(RecordChange change, ApiRequest request, QObject *context, Done done, Options options)
{
    change.ensureUpid();
    auto p = std::make_shared<Pending>();
    p->change = std::move(change);
    p->request = std::move(request);
    p->context = context;
    p->hasContext = context != nullptr;
    p->done = std::move(done);
    p->options = std::move(options);

    // Queued before anything goes out, in the same turn as the records it
    // carries: from here on a stop at any instant finds it in "updates", and
    // it keeps its place behind the changes made before it.
    // The queue's push carries rows only: a change that came with files
    // keeps its request (first, so that a queued change always has it), to
    // be sent again with them.
    const bool withFiles = !p->request.files.isEmpty();
    const bool kept = withFiles && QueuedUploads::keep(p->change, p->request, p->options.keptRequestTest);
    p->queuedKey = offline_write::queueEntry(p->change);
    if (kept && !p->queuedKey)
        QueuedUploads::drop(*p->change.toUpdate());

    // The service gets nothing, and the writer hears nothing, before the
    // turn that wrote the records and this change has reached the disk: a
    // turn refused there was taken back whole.
    RecordStore::instance().journal().whenCommitted(nullptr, [p, kept](bool committed) {
        if (!committed) {
            Log::error(QStringLiteral("❌ [OfflineWrite] %1 annulé: non écrit sur le disque, rien n'est envoyé")
                           .arg(p->options.logName.isEmpty() ? p->change.table : p->options.logName));
            if (kept && p->queuedKey)
                QueuedUploads::drop(*p->change.toUpdate());
            OfflineWrite::Result result;
            result.outcome = OfflineWrite::Outcome::NotKept;
            finish(p, result);
            return;
        }
        if (p->options.online.has_value()) {
            go(p, *p->options.online);
            return;
        }
        InternetHelper::instance().hasConnection(&InternetHelper::instance(), [p](bool online) { go(p, online); });
    });
}

QString OfflineWrite::inFlightFolder()
{
    return QDir(Settings::instance().dataDir()).filePath(QStringLiteral("envois_en_cours"));
}

int OfflineWrite::recoverInFlight()
{
    QDir dir(inFlightFolder());
    if (!dir.exists())
        return 0;
    int queued = 0;
    for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        const QString path = dir.filePath(name);
        QFile file(path);
        std::optional<Json> kept;
        if (file.open(QIODevice::ReadOnly))
            kept = JsonText::parse(file.readAll());
        file.close();
        if (!kept || !kept->is_object()) {
            Log::warn(QStringLiteral("⚠️ [OfflineWrite] Changement en cours d'envoi illisible, ignoré: %1").arg(name));
            QFile::remove(path);
            continue;
        }
        auto text = [&](const char *key) {
            const auto it = kept->find(key);
            return it != kept->end() && it->is_string() ? JsonText::toQString(it->get<std::string>()) : QString();
        };
        RecordChange change;
        change.upid = text("upid");
        change.table = text("table");
        change.action = text("action");
        change.keyp = text("keyp");
        change.data = kept->value("data", Json::array());
        if (change.upid.isEmpty() || change.table.isEmpty()) {
            QFile::remove(path);
            continue;
        }
        // Its answer never came: whether the service has it is unknown, so
        // it is sent again with its change id.
        if (!queue(change))
            continue;   // kept for the next start
        Log::write(QStringLiteral("📥 [OfflineWrite] Changement %1 (%2) resté sans réponse à l'arrêt, mis en attente")
                       .arg(change.table, change.action));
        QFile::remove(path);
        ++queued;
    }
    return queued;
}

OfflineWriteOptions &OfflineWriteOptions::requireUpid()
{
    accept = OfflineWrite::acceptsUpid;
    keptRequestTest = QueuedUploads::Test::Upid;
    return *this;
}
