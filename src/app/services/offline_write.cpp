#include "services/offline_write.h"

#include "common/internet_helper.h"
#include "common/request_helpers.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "services/queued_uploads.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSaveFile>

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
    return Preferences::instance().getString(QStringLiteral("token")).value_or(QString());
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
    // Whether the very same change (same action and rows too) is queued: a
    // later change of the same record is another change.
    bool contains(Box *box, const RecordChange &change, const Json &rows)
    {
        attach(box);
        const auto it = m_keysBySignature.constFind(signatureOf(change.upid, change.table, change.keyp));
        if (it == m_keysBySignature.constEnd())
            return false;
        for (const StoreKey &key : *it) {
            const std::optional<StoreValue> value = box->get(key);
            if (!value)
                continue;
            const auto update = std::dynamic_pointer_cast<AllUpdate>(value->toRecord());
            if (update && update->action.value_or(QString()) == change.action && update->dataJson() == rows)
                return true;
        }
        return false;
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

bool OfflineWrite::queue(const RecordChange &change)
{
    auto box = Boxes::getUpdates();
    if (!box.ok() || !box.value().box()) {
        Log::error(QStringLiteral("❌ [OfflineWrite] File d'attente indisponible, changement %1 %2 non mis en attente: %3")
                       .arg(change.table, change.upid, box.errorString()));
        return false;
    }
    const Json rows = change.data.is_array() ? change.data : Json::array({change.data});
    if (queuedSignatures().contains(box.value().box(), change, rows))
        return true;
    const auto added = box.value().add(change.toUpdate());
    if (!added.ok()) {
        Log::error(QStringLiteral("❌ [OfflineWrite] Échec de mise en attente du changement %1 %2: %3")
                       .arg(change.table, change.upid, added.errorString()));
        return false;
    }
    Log::write(QStringLiteral("📥 [OfflineWrite] Changement %1 (%2) mis en attente").arg(change.table, change.action));
    return true;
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
            const std::string text = value.get<std::string>();
            return text == "false" || text == "0";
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
    QString inFlightPath;   // the change's file while its request is on its way
};

// The change as it would be queued, without the token: the one of the
// signed-in user is put back when it is queued again.
bool writeInFlight(Pending &p)
{
    const QString folder = OfflineWrite::inFlightFolder();
    if (!QDir().mkpath(folder))
        return false;
    const Json rows = p.change.data.is_array() ? p.change.data : Json::array({p.change.data});
    Json kept = Json::object();
    kept["upid"] = JsonText::toStd(p.change.upid);
    kept["table"] = JsonText::toStd(p.change.table);
    kept["action"] = JsonText::toStd(p.change.action);
    kept["keyp"] = JsonText::toStd(p.change.keyp);
    kept["data"] = rows;
    const QByteArray bytes = QByteArray::fromStdString(kept.dump());
    // Named after the whole change: two changes of one record never share a file.
    const QString name = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    const QString path = QDir(folder).filePath(name + QStringLiteral(".json"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        Log::warn(QStringLiteral("⚠️ [OfflineWrite] Changement %1 en cours d'envoi non gardé sur l'appareil").arg(p.change.table));
        return false;
    }
    p.inFlightPath = path;
    return true;
}

void forgetInFlight(Pending &p)
{
    if (p.inFlightPath.isEmpty())
        return;
    QFile::remove(p.inFlightPath);
    p.inFlightPath.clear();
}

void finish(const std::shared_ptr<Pending> &p, const OfflineWrite::Result &result)
{
    if (!p->done)
        return;
    if (p->hasContext && !p->context)
        return;
    p->done(result);
}

void queueAndFinish(const std::shared_ptr<Pending> &p, ApiReply reply, Json answer)
{
    OfflineWrite::Result result;
    result.reply = std::move(reply);
    result.answer = std::move(answer);
    const bool queued = OfflineWrite::queue(p->change);
    // The queue's push carries rows only: a change that came with files
    // keeps its request, to be sent again with them.
    if (queued && !p->request.files.isEmpty())
        QueuedUploads::keep(p->change, p->request, p->options.keptRequestTest);
    result.outcome = queued ? OfflineWrite::Outcome::Queued : OfflineWrite::Outcome::Lost;
    // Not even queued: the file stays, and the next start queues it.
    if (queued)
        forgetInFlight(*p);
    finish(p, result);
}

void storeAcknowledgement(const Pending &p, const Json &answer)
{
    if (!p.options.storeAcknowledgement || !answer.is_object() || !answer.contains("upid"))
        return;
    const Json &upid = answer["upid"];
    const QString serverUpid = upid.is_string() ? JsonText::toQString(upid.get<std::string>())
                                                : JsonText::toQString(upid.dump());
    auto indate = std::make_shared<AllIndate>();
    indate->upid = serverUpid;
    indate->inid = p.options.acknowledgementInid.isEmpty() ? p.change.upid : p.options.acknowledgementInid;
    auto box = Boxes::getIndates();
    if (!box.ok() || !box.value().add(indate).ok())
        Log::warn(QStringLiteral("⚠️ [OfflineWrite] Accusé de réception %1 non enregistré").arg(serverUpid));
}

void send(const std::shared_ptr<Pending> &p)
{
    if (p->request.files.isEmpty())
        writeInFlight(*p);
    // The client's own object is the request's context: the answer must be
    // handled (and a failure queued) even when the screen has closed.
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
            queueAndFinish(p, reply, answer);
            return;
        }
        storeAcknowledgement(*p, answer);
        forgetInFlight(*p);
        OfflineWrite::Result result;
        result.outcome = OfflineWrite::Outcome::Sent;
        result.reply = reply;
        result.answer = answer;
        finish(p, result);
    });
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

    if (p->options.online.has_value()) {
        if (*p->options.online)
            send(p);
        else
            queueAndFinish(p, ApiReply(), Json());
        return;
    }
    InternetHelper::instance().hasConnection(&InternetHelper::instance(), [p](bool online) {
        if (online)
            send(p);
        else
            queueAndFinish(p, ApiReply(), Json());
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
