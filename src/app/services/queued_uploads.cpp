/*
 * Keeps a request on disk beside its queued change and rebuilds it later. Each request is one JSON
 * manifest plus one numbered .bin file per attached part, all sharing a name hashed from the
 * change itself, so no index is needed: keep(), find() and drop() each compute the name again. The
 * manifest is what makes a request exist for find() and count(), which is why keep() writes it
 * after the parts. Token values taken out of the form fields by keep() are filled in again by
 * find().
 */
#include "services/queued_uploads.h"

#include "common/session/session.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/own_files/own_files.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "services/offline_write.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace {

// One kept request per queued change, named after the whole change so that
// two changes of one record never share a file.
QString nameOf(const QString &upid, const QString &table, const QString &keyp, const QString &action, const Json &rows)
{
    // The separator keeps neighbouring parts apart: without it "ab" then "c" would hash like "a"
    // then "bc". The hex digest also gives a valid file name whatever the keys contain. Changing
    // the order, the separator or the JSON form would make requests already on disk impossible to
    // find.
    QByteArray signature = upid.toUtf8();
    for (const QString &part : {table, keyp, action})
        signature += '\x1f' + part.toUtf8();
    signature += '\x1f' + JsonText::dump(rows);
    return QString::fromLatin1(QCryptographicHash::hash(signature, QCryptographicHash::Sha1).toHex());
}

// Must give the same name as the one keep() computes from the RecordChange; absent values count as
// empty text.
QString nameOf(const AllUpdate &update)
{
    return nameOf(update.upid.value_or(QString()), update.table.value_or(QString()), update.keyp.value_or(QString()),
                  update.action.value_or(QString()), update.dataJson());
}

QString manifestPath(const QString &name)
{
    return QDir(QueuedUploads::folder()).filePath(name + QStringLiteral(".json"));
}

QString filePath(const QString &name, qsizetype index)
{
    return QDir(QueuedUploads::folder()).filePath(name + u'-' + QString::number(index) + QStringLiteral(".bin"));
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    return OwnFiles::replace(path, bytes, QStringLiteral("[OfflineWrite]"));
}

const char *methodName(ApiRequest::Method method)
{
    switch (method) {
    case ApiRequest::Method::Get:
        return "get";
    case ApiRequest::Method::Form:
        return "form";
    case ApiRequest::Method::Multipart:
        break;
    }
    return "multipart";
}

// The reverse of methodName(); a name it does not know, or a missing one, reads as multipart.
ApiRequest::Method methodOf(const std::string &name)
{
    if (name == "get")
        return ApiRequest::Method::Get;
    if (name == "form")
        return ApiRequest::Method::Form;
    return ApiRequest::Method::Multipart;
}

// Stands for the token in a kept field.
QString tokenMark()
{
    // The control characters around the word make it very unlikely that text typed by a user is
    // taken for the mark. keep() and find() must agree on it.
    return QStringLiteral("\x1e" "auteur" "\x1e");
}

void removeFiles(const QString &name, qsizetype count)
{
    // Removing a file that does not exist does no harm, so `count` may include parts that were
    // never written.
    for (qsizetype i = 0; i < count; ++i)
        QFile::remove(filePath(name, i));
    QFile::remove(manifestPath(name));
}

} // namespace

QString QueuedUploads::folder()
{
    return QDir(Settings::instance().dataDir()).filePath(QStringLiteral("envois_en_attente"));
}

bool QueuedUploads::keep(const RecordChange &change, const ApiRequest &request, Test test)
{
    if (!OwnFiles::makeFolders(Settings::instance().dataDir(), folder(), QStringLiteral("[OfflineWrite]"))) {
        Log::error(QStringLiteral("❌ [OfflineWrite] Dossier des envois en attente indisponible: %1").arg(folder()));
        return false;
    }
    // A single record is wrapped in an array so that the hash is taken over a list of rows, the
    // form in which nameOf() expects them.
    const QString name = nameOf(change.upid, change.table, change.keyp, change.action,
                                change.data.is_array() ? change.data : Json::array({change.data}));
    Json manifest = Json::object();
    manifest["endpoint"] = JsonText::toStd(request.endpoint);
    manifest["version"] = JsonText::toStd(request.version);
    manifest["method"] = methodName(request.method);
    manifest["timeoutMs"] = request.timeoutMs;
    manifest["answerTimeoutMs"] = request.answerTimeoutMs;
    manifest["test"] = test == Test::Upid ? "upid" : "default";
    Json query = Json::array();
    for (const auto &[n, v] : request.query)
        query.push_back(Json::array({JsonText::toStd(n), JsonText::toStd(v)}));
    manifest["query"] = query;
    // The token is a secret: it is put back from the queued change when
    // sent, wherever the request carried it (its field, the envelope's
    // "auteur").
    const QString token = change.effectiveAuteur();
    Json fields = Json::array();
    for (const auto &[n, v] : request.fields) {
        if (n == QLatin1String("token")) {
            // The null only marks the field's place in the order; find() puts the token there
            // without looking at the value.
            fields.push_back(Json::array({"token", nullptr}));
            continue;
        }
        QString value = v;
        // An empty search text matches at every position, so replacing it would scatter marks
        // through the whole value.
        if (!token.isEmpty())
            value.replace(token, tokenMark());
        fields.push_back(Json::array({JsonText::toStd(n), JsonText::toStd(value)}));
    }
    manifest["fields"] = fields;
    Json files = Json::array();
    for (qsizetype i = 0; i < request.files.size(); ++i) {
        const ApiRequest::FilePart &part = request.files[i];
        if (!writeAll(filePath(name, i), part.bytes)) {
            // Includes the part that just failed: if index 1 fails, files 0 and 1 are both
            // removed, along with any manifest under this name.
            removeFiles(name, i + 1);
            Log::error(QStringLiteral("❌ [OfflineWrite] Fichier %1 du changement %2 non gardé").arg(part.fileName, change.table));
            return false;
        }
        Json file = Json::object();
        file["name"] = JsonText::toStd(part.name);
        file["fileName"] = JsonText::toStd(part.fileName);
        file["contentType"] = JsonText::toStd(part.contentType);
        files.push_back(file);
    }
    manifest["files"] = files;
    // Written last, so that a stop before this point leaves no new manifest pointing at missing
    // parts.
    if (!writeAll(manifestPath(name), JsonText::dump(manifest))) {
        removeFiles(name, request.files.size());
        Log::error(QStringLiteral("❌ [OfflineWrite] Envoi en attente du changement %1 non gardé").arg(change.table));
        return false;
    }
    return true;
}

// Gives nothing when no manifest exists, when it cannot be read as a JSON object, or when one of
// its parts cannot be opened.
std::optional<QueuedUploads::Kept> QueuedUploads::find(const AllUpdate &update)
{
    const QString name = nameOf(update);
    QFile file(manifestPath(name));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<Json> manifest = JsonText::parse(file.readAll());
    if (!manifest || !manifest->is_object()) {
        Log::warn(QStringLiteral("⚠️ [OfflineWrite] Envoi en attente illisible pour %1").arg(update.table.value_or(QString())));
        return std::nullopt;
    }
    const Json &m = *manifest;
    Kept kept;
    kept.test = m.value("test", std::string()) == "upid" ? Test::Upid : Test::Default;
    ApiRequest &request = kept.request;
    request.endpoint = JsonText::toQString(m.value("endpoint", std::string()));
    request.version = JsonText::toQString(m.value("version", std::string("v1")));
    request.method = methodOf(m.value("method", std::string()));
    request.timeoutMs = m.value("timeoutMs", ApiRequest::defaultTimeoutMs);
    request.answerTimeoutMs = m.value("answerTimeoutMs", 0);
    // The change's own token comes first; the session's current one serves only when the change
    // has none.
    const QString token = update.auteur.value_or(QString()).isEmpty()
                              ? CurrentSession::token().value_or(QString())
                              : *update.auteur;
    for (const Json &pair : m.value("query", Json::array())) {
        // An entry that is not a pair of strings is skipped, and the rest of the request is still
        // rebuilt.
        if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
            request.query.append({JsonText::toQString(pair[0].get<std::string>()), JsonText::toQString(pair[1].get<std::string>())});
    }
    for (const Json &pair : m.value("fields", Json::array())) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string())
            continue;
        const QString fieldName = JsonText::toQString(pair[0].get<std::string>());
        // The two ways the token was taken out are undone here: a "token" field gets it whole, and
        // in other fields each mark is replaced by it.
        if (fieldName == QLatin1String("token"))
            request.fields.append({fieldName, token});
        else if (pair[1].is_string())
            request.fields.append({fieldName, JsonText::toQString(pair[1].get<std::string>()).replace(tokenMark(), token)});
    }
    const Json files = m.value("files", Json::array());
    // The position in the manifest's list is the number in the part's file name, so the order of
    // "files" must not change. One missing part gives up the whole request rather than sending it
    // incomplete.
    for (qsizetype i = 0; i < qsizetype(files.size()); ++i) {
        QFile part(filePath(name, i));
        if (!part.open(QIODevice::ReadOnly)) {
            Log::warn(QStringLiteral("⚠️ [OfflineWrite] Fichier en attente manquant pour %1").arg(update.table.value_or(QString())));
            return std::nullopt;
        }
        const Json &f = files[size_t(i)];
        request.file(JsonText::toQString(f.value("name", std::string())), JsonText::toQString(f.value("fileName", std::string())),
                     part.readAll(), JsonText::toQString(f.value("contentType", std::string())));
    }
    return kept;
}

void QueuedUploads::drop(const AllUpdate &update)
{
    const QString name = nameOf(update);
    QFile file(manifestPath(name));
    qsizetype files = 0;
    // The manifest is read first because only it tells how many parts there are: with two listed,
    // the files ending in -0.bin and -1.bin go, then the manifest.
    if (file.open(QIODevice::ReadOnly)) {
        if (const std::optional<Json> manifest = JsonText::parse(file.readAll()); manifest && manifest->is_object())
            files = qsizetype(manifest->value("files", Json::array()).size());
        // Closed before the removal, since some systems refuse to delete an open file.
        file.close();
    }
    removeFiles(name, files);
}

int QueuedUploads::count()
{
    const QDir dir(folder());
    if (!dir.exists())
        return 0;
    // Counts manifests only, so a request with three parts counts as one.
    return int(dir.entryList({QStringLiteral("*.json")}, QDir::Files).size());
}

bool QueuedUploads::clear()
{
    QDir dir(folder());
    // A folder that was never created counts as cleared.
    if (!dir.exists())
        return true;
    return dir.removeRecursively();
}
