/*
 * Creates, lists, sends and deletes administrator notifications through the server's "notes"
 * endpoint, with a cache in the preferences beside it. Requests go through `post`, which turns a
 * reply, a timeout or a network error into one `Answer`, so callers judge a status and a body
 * only. `load` merges server rows with the cache, `save` goes on to a reminder or to
 * `dispatchNotification`, and `processDueNotifications` sends what has come due. The work runs in
 * chained callbacks; they hold a `QPointer` to the service because it may be destroyed while a
 * request is out.
 */
#include "services/notifications/admin_notification_service.h"

#include "common/agenda_helpers.h"
#include "core/dates/dates.h"
#include "models/boxes.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/notifications/admin_notification_json.h"
#include "services/notifications/admin_notification_scheduler.h"
#include "services/socket/socket_service.h"

#include <QPointer>
#include <algorithm>
#include <initializer_list>
#include <memory>

namespace {

QPointer<AdminNotificationService> &installedAdminNotifications()
{
    // The pointer clears itself when the installed service is destroyed, after which `instance()`
    // returns the default one.
    static QPointer<AdminNotificationService> service;
    return service;
}

// The text of the first member present (not null); a null text when none is.
QString adminNoteFirstText(const Json &map, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        if (adminNoteHas(map, key))
            return JsonText::textOf(map, key);
    }
    return QString();
}

// The first member present (not null); null when none is.
Json adminNoteFirstValue(const Json &map, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        if (adminNoteHas(map, key))
            return map.at(key);
    }
    return Json();
}

// Reads "scheduledAt", or "date" when the former is absent or null. A "scheduledAt" that is
// present but unreadable gives nothing: "date" is not tried then.
std::optional<QDateTime> adminNotePlannedTime(const Json &notification)
{
    return Dates::read(adminNoteFirstText(notification, {"scheduledAt", "date"}));
}

QString adminNoteRule()
{
    return QString(55, QChar(0x2550));
}

// Joins title and text with an empty line, the same separator `normalizeServerItem` splits on to
// find a title again: "Promo" and "Demain" give "Promo\n\nDemain". When one of them is empty the
// other stands alone, without a separator.
QString adminNoteNoteText(const QString &title, const QString &text)
{
    if (!title.isEmpty() && !text.isEmpty())
        return title + QStringLiteral("\n\n") + text;
    return !text.isEmpty() ? text : title;
}

// Runs `step` for 0 .. count-1, each once the one before has called its
// `next`, then `finished`.
void adminNoteForEach(int count, std::function<void(int, std::function<void()>)> step,
                      std::function<void()> finished)
{
    // The closure has to call itself, so it lives behind a shared pointer and keeps only a weak
    // one to itself; a strong one would form a cycle and never be freed.
    auto run = std::make_shared<std::function<void(int)>>();
    *run = [weak = std::weak_ptr<std::function<void(int)>>(run), count, step = std::move(step),
            finished = std::move(finished)](int index) {
        if (index >= count) {
            // Also reached at once when `count` is 0, so an empty list still reports its end.
            if (finished)
                finished();
            return;
        }
        // Each `next` carries a strong pointer, which keeps the chain alive while a step waits for
        // its reply. A step that drops `next` without calling it ends the chain, and `finished` is
        // then never run. A step that calls it at once nests the following step inside its own
        // call.
        auto self = weak.lock();
        step(index, [self, index] { (*self)(index + 1); });
    };
    (*run)(0);
}

// Finds a record's id under its known names, first on the object itself, then inside its wrappers,
// depth first. {"data":{"note":{"nid":"7"}}} has no direct id, so the search enters "data", then
// "note", and gives "7". Nothing is returned when no level holds a non-empty one.
std::optional<QString> adminNoteExtractId(const Json &object)
{
    if (!object.is_object())
        return std::nullopt;
    for (const char *key : {"id", "notification_id", "note_id", "nid"}) {
        if (!adminNoteHas(object, key))
            continue;
        const QString text = JsonText::textOf(object, key);
        if (!text.isEmpty())
            return text;
    }
    for (const char *key : {"notification", "note", "data", "item"}) {
        const Json &nested = adminNoteMember(object, key);
        if (nested.is_object()) {
            if (const auto id = adminNoteExtractId(nested))
                return id;
        }
    }
    return std::nullopt;
}

// Holds for a JSON boolean false alone. An absent member, null, 0 or the string "false" does not
// count, so a reply without the member is not taken for a refusal.
bool adminNoteIsFalse(const Json &object, const char *key)
{
    const Json &value = adminNoteMember(object, key);
    return value.is_boolean() && !value.get<bool>();
}

// The strict counterpart of `adminNoteIsFalse`: for an absent or non-boolean member both answer
// false.
bool adminNoteIsTrue(const Json &object, const char *key)
{
    const Json &value = adminNoteMember(object, key);
    return value.is_boolean() && value.get<bool>();
}

// Tells administrator notifications from other notes stored under the same type: the colour is
// orange, in any case, or the event is "admin". `buildSaveBody` always sends that event, so a note
// whose colour was changed can still be recognised by it.
bool adminNoteIsPushNote(const Json &item)
{
    return JsonText::textOf(item, "type") == QStringLiteral("note") &&
           (JsonText::textOf(item, "color").toLower() == QStringLiteral("orange") ||
            JsonText::textOf(item, "event") == QStringLiteral("admin"));
}

} // namespace

AdminNotificationService &AdminNotificationService::instance()
{
    if (installedAdminNotifications())
        return *installedAdminNotifications();
    // Built on first need and never deleted, so a reference to the default service stays valid
    // until the process ends.
    static AdminNotificationService *fallback = new AdminNotificationService;
    return *fallback;
}

void AdminNotificationService::setInstance(AdminNotificationService *service)
{
    // Ownership stays with the caller, since only a `QPointer` is stored; null brings the default
    // service back.
    installedAdminNotifications() = service;
}

AdminNotificationService::AdminNotificationService(QObject *parent) : QObject(parent) {}

// ---- requests ----

void AdminNotificationService::post(const Form &form, const QString &label, int timeoutMs,
                                    std::function<void(Answer)> done)
{
    // Every operation uses this one path; the "action" field of the form tells the server what to
    // do.
    ApiRequest request = ApiRequest::form(QStringLiteral("notes"));
    Json logged = Json::object();
    // The form is walked once for two results: the request gets the real values, the log object
    // gets the same ones with the token replaced.
    for (const auto &[name, value] : form) {
        request.field(name, value);
        // The mask shows none of the token's characters, not even its length.
        logged[JsonText::toStd(name)] = name == QStringLiteral("token") ? std::string("***") : JsonText::toStd(value);
    }
    request.timeout(timeoutMs);

    Log::write(adminNoteRule());
    Log::write(QStringLiteral("📣 NOTIFICATION ADMIN — ") + label);
    Log::write(adminNoteRule());
    Log::write(QStringLiteral("📤 URL: ") + ApiClient::urlFor(request).toString());
    // The masking helper runs over the body as well, on top of the token replaced above.
    Log::write(QStringLiteral("📤 Body: ") + JsonText::dumpText(LogMask::masked(logged)));

    // The three branches below all end in `done`, so a caller needs no separate path for transport
    // failures.
    ApiClient::instance().send(request, this, [label, timeoutMs, done = std::move(done)](const ApiReply &reply) {
        Answer answer;
        // Any status the server gave passes here unchanged with its body, a 404 or 500 included;
        // judging it is left to the caller.
        if (reply.answered()) {
            answer.status = reply.status;
            answer.body = reply.text();
            Log::write(QStringLiteral("📥 Status: ") + QString::number(answer.status));
            Log::write(QStringLiteral("📥 Response: ") + LogMask::masked(answer.body));
            Log::write(adminNoteRule());
        } else if (reply.timedOut) {
            // The delay is shown in seconds with at most three significant digits: 1500 ms is
            // logged as 1.5 and 12345 ms as 12.3.
            Log::write(QStringLiteral("⏱️ Timeout (%1 après %2s): %3")
                           .arg(label, QString::number(timeoutMs / 1000.0, 'g', 3), reply.error));
            // A timeout is given the HTTP code for one and a JSON body in the server's style, so
            // `extractErrorMessage` finds "timeout" to show.
            answer.status = 408;
            answer.body = QStringLiteral(R"({"success":false,"message":"timeout"})");
        } else {
            Log::write(QStringLiteral("❌ Erreur HTTP (%1): %2").arg(label, reply.error));
            // The network error is wrapped as JSON too: `extractErrorMessage` then yields its
            // text, and status 500 makes `isHttpSuccess` refuse it.
            Json body = Json::object();
            body["success"] = false;
            body["message"] = JsonText::toStd(reply.error);
            answer.status = 500;
            answer.body = JsonText::dumpText(body);
        }
        if (done)
            done(answer);
    });
}

// Decides success by ruling out known failures after a 200, not by asking for a confirmation.
// {"id":"5"} passes without any "success" member, while {"success":false} and {"status":"error"}
// do not. Status codes such as 201 or 204 are refused.
bool AdminNotificationService::isHttpSuccess(int status, const QString &body)
{
    if (status != 200)
        return false;
    // A 200 with a blank body counts as done.
    const QString trimmed = body.trimmed();
    if (trimmed.isEmpty())
        return true;
    // A body starting with "<" is a page of markup, not an answer of the endpoint, even under
    // status 200.
    if (trimmed.startsWith(u'<'))
        return false;
    // Plain text, or JSON that is not an object, has no failure marker to read and is accepted.
    const std::optional<Json> decoded = JsonText::parse(trimmed);
    if (!decoded || !decoded->is_object())
        return true;
    if (adminNoteIsFalse(*decoded, "success"))
        return false;
    if (JsonText::textOf(*decoded, "status") == QStringLiteral("error"))
        return false;
    return true;
}

// Has three outcomes the caller must tell apart: nothing means the save failed, an empty text
// means it was saved but the reply gives no id, and any other text is the id. `save` falls back on
// the notification's own id in the second case.
std::optional<QString> AdminNotificationService::parseNotificationSaveResponse(const QString &body, int status)
{
    if (status != 200)
        return std::nullopt;
    const QString trimmed = body.trimmed();
    if (trimmed.isEmpty())
        return QString(QLatin1String(""));
    if (trimmed.startsWith(u'<'))
        return std::nullopt;
    // Text that is not JSON counts as saved without an id.
    const std::optional<Json> decoded = JsonText::parse(trimmed);
    if (!decoded)
        return QString(QLatin1String(""));
    // Stricter than `isHttpSuccess`: a body such as [1] passes there but is a failed save here,
    // because a save is expected to answer with an object.
    if (!decoded->is_object())
        return std::nullopt;
    // Failure markers are tested before the id, so {"success":false,"id":"5"} does not pass as
    // saved. A non-null "error" member is enough to refuse, whatever it contains.
    if (adminNoteIsFalse(*decoded, "success") || JsonText::textOf(*decoded, "status") == QStringLiteral("error") ||
        adminNoteHas(*decoded, "error"))
        return std::nullopt;
    // An id is proof enough of the save; no "success" member is asked for beside it.
    if (const auto id = adminNoteExtractId(*decoded))
        return id;
    // Confirmed, but without an id under any of the known names.
    if (adminNoteIsTrue(*decoded, "success") || JsonText::textOf(*decoded, "status") == QStringLiteral("success") ||
        adminNoteIsTrue(*decoded, "ok"))
        return QString(QLatin1String(""));
    // An object with neither failure, id nor confirmation is left to the agenda's own reading of
    // save replies.
    return parseAgendaEventSaveResponse(body, status);
}

// Gives the first non-blank text among "message", "error" and "msg", in that order: with
// {"message":" ","error":"Refus"} the blank message is passed over and "Refus" is returned.
// Nothing comes back for a body that is no JSON object, and the callers then put their own
// wording.
std::optional<QString> AdminNotificationService::extractErrorMessage(const QString &body)
{
    const std::optional<Json> decoded = JsonText::parse(body.trimmed());
    if (!decoded || !decoded->is_object())
        return std::nullopt;
    for (const char *key : {"message", "error", "msg"}) {
        const QString text = JsonText::textOf(*decoded, key).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

// ---- the list ----

QList<Json> AdminNotificationService::parseListResponse(const Json &decoded, const QString &type)
{
    // Points into `decoded` rather than copying the list, and stays null when no array is found.
    const Json *list = nullptr;
    if (decoded.is_array()) {
        list = &decoded;
    } else if (decoded.is_object()) {
        // The first of these names that holds an array wins. A member of another kind is passed
        // over: {"data":{},"notes":[…]} uses "notes".
        for (const char *key : {"data", "notifications", "notes", "results", "items"}) {
            const Json &value = adminNoteMember(decoded, key);
            if (value.is_array()) {
                list = &value;
                break;
            }
        }
    }
    QList<Json> out;
    if (!list)
        return out;
    for (const Json &element : *list) {
        if (!element.is_object())
            continue;
        // An element without a type is kept, since nothing shows it to be of another type; one
        // that names a different type is dropped.
        if (!adminNoteHas(element, "type") || JsonText::textOf(element, "type") == type)
            out << element;
    }
    return out;
}

void AdminNotificationService::fetchByType(const QString &token, const QString &type, const QString &label,
                                           std::function<void(QList<Json>, bool)> done)
{
    // The type is asked for in the request and checked once more in `parseListResponse`, so a
    // reply that mixes types is still narrowed down.
    const Form form = {{QStringLiteral("token"), token}, {QStringLiteral("action"), QStringLiteral("get")},
                       {QStringLiteral("type"), type}};
    post(form, label, [type, done = std::move(done)](const Answer &answer) {
        const QString trimmed = answer.body.trimmed();
        // The flag passed on separates a failed request from a list that is really empty:
        // `processDueNotifications` depends on it, while `load` carries on with the empty list.
        // `done` is called without a test here, so it must not be empty.
        if (answer.status != 200 || trimmed.isEmpty() || trimmed.startsWith(u'<')) {
            done({}, false);
            return;
        }
        const std::optional<Json> decoded = JsonText::parse(trimmed);
        if (!decoded) {
            done({}, false);
            return;
        }
        done(parseListResponse(*decoded, type), true);
    });
}

// Brings a server row to one shape: title, text, shop, date and status are each looked for in
// several places. The description may hold a JSON object with further members, read here as
// `meta`. Other members of the row are left as they came.
Json AdminNotificationService::normalizeServerItem(const Json &item) const
{
    Json meta = Json::object();
    const QString description = JsonText::textOf(item, "description").trimmed();
    if (!description.isEmpty()) {
        if (const std::optional<Json> decoded = JsonText::parse(description); decoded && decoded->is_object())
            meta = *decoded;
    }

    QString title = JsonText::textOf(item, "title").trimmed();
    // The first of these present ends the search even when it is empty; `meta` is asked only when
    // the text comes back null.
    QString text = adminNoteFirstText(item, {"message", "content", "note"});
    if (text.isNull())
        text = JsonText::textOf(meta, "message");
    text = text.trimmed();
    // A plain description serves as the text of last resort. One that starts with "{" is data and
    // must not be shown as a message.
    if (text.isEmpty() && !description.isEmpty() && !description.startsWith(u'{'))
        text = description;

    // Undoes the join of `adminNoteNoteText`. Only the first part becomes the title and the rest
    // is joined again: "Promo\n\nLundi\n\nMardi" gives the title "Promo" and the text
    // "Lundi\n\nMardi".
    if (title.isEmpty() && text.contains(QStringLiteral("\n\n"))) {
        const QStringList parts = text.split(QStringLiteral("\n\n"));
        if (parts.size() >= 2 && !parts.first().trimmed().isEmpty()) {
            title = parts.first().trimmed();
            text = parts.mid(1).join(QStringLiteral("\n\n")).trimmed();
        }
    }
    // Still without a title, the first line is used when it has at most 80 characters.
    // "Fermeture\nLundi" gives "Fermeture" and "Lundi"; a single line "Fermeture" serves as title
    // and stays as text too, so the message is not left empty.
    if (title.isEmpty() && !text.isEmpty()) {
        const qsizetype lineBreak = text.indexOf(u'\n');
        const QString firstLine = (lineBreak < 0 ? text : text.left(lineBreak)).trimmed();
        if (firstLine.size() <= 80) {
            title = firstLine;
            if (lineBreak >= 0)
                text = text.mid(lineBreak).trimmed();
        }
    }

    // For the shop the row itself comes before `meta`; for "sendNow" and the date below it is the
    // other way round.
    QString shop = adminNoteFirstText(item, {"shopId", "shopid"});
    if (shop.isNull())
        shop = JsonText::textOf(meta, "shopId");
    QString sendNow = JsonText::textOf(meta, "sendNow");
    if (sendNow.isNull())
        sendNow = JsonText::textOf(item, "sendNow");
    QString planned = JsonText::textOf(meta, "scheduledAt");
    if (planned.isNull())
        planned = adminNoteFirstText(item, {"scheduledAt", "date"});
    const std::optional<QDateTime> plannedTime = Dates::read(planned);

    QString status = JsonText::textOf(item, "status");
    if (status.isNull())
        status = JsonText::textOf(meta, "status");
    // Derives a status only when neither source gives one. At 10:00, a note planned for 11:00 is
    // "scheduled" and one planned for 09:00 is "sent", unless its "sendNow" is "0", which keeps it
    // "scheduled". A note with no readable date and no such flag counts as "sent".
    if (status.isEmpty()) {
        const bool ahead = plannedTime && *plannedTime > now();
        status = (sendNow == QStringLiteral("0") || ahead) ? QStringLiteral("scheduled") : QStringLiteral("sent");
    }

    // Starts from the row itself, so members unknown to this method are carried along.
    Json result = item.is_object() ? item : Json::object();
    // The id is stored as text, the form in which the cache keys and `load` compare ids.
    if (adminNoteHas(item, "id"))
        result["id"] = JsonText::toStd(JsonText::textOf(item, "id"));
    // These come from `meta` when it has them and then replace the row's own values.
    for (const char *key : {"targetMode", "shopIds", "businessTypes", "author"}) {
        if (adminNoteHas(meta, key))
            result[key] = meta[key];
    }
    // This placeholder is known to `mergeWithLocalCache`, which treats it as a missing title; a
    // change to its wording has to be made there too.
    result["title"] = JsonText::toStd(title.isEmpty() ? QStringLiteral("Sans titre") : title);
    result["message"] = JsonText::toStd(text);
    // "message" and "content" are kept equal, so a reader may use either.
    result["content"] = JsonText::toStd(text);
    if (!shop.isEmpty())
        result["shopId"] = JsonText::toStd(shop);
    if (!planned.isEmpty())
        result["scheduledAt"] = JsonText::toStd(planned);
    result["status"] = JsonText::toStd(status);
    return result;
}

// Completes a server row with what this device remembers under the same id. Title and message come
// from the server first and from the cache only when missing, whereas status, target, date and
// author come from the cache first. Without an id or a cached object the normalised row is
// returned as it is.
Json AdminNotificationService::mergeWithLocalCache(const Json &item, const Json &cache) const
{
    const Json normalized = normalizeServerItem(item);
    const std::string id = JsonText::toStd(JsonText::textOf(item, "id"));
    if (id.empty() || !cache.is_object() || !cache.contains(id) || !cache.at(id).is_object())
        return normalized;
    const Json &entry = cache.at(id);

    // Takes the server's text, then the cached one, then `fallback`. The placeholder title counts
    // as missing, so a title remembered here can replace it.
    const auto pick = [&](const char *key, const QString &fallback) {
        const QString own = JsonText::textOf(normalized, key).trimmed();
        if (!own.isEmpty() && own != QStringLiteral("Sans titre"))
            return own;
        const QString cached = JsonText::textOf(entry, key).trimmed();
        if (!cached.isEmpty())
            return cached;
        return fallback;
    };

    Json result = normalized;
    result["title"] = JsonText::toStd(pick("title", QStringLiteral("Sans titre")));
    const QString message = pick("message", QString());
    result["message"] = JsonText::toStd(message);
    result["content"] = JsonText::toStd(message);
    // The cached status wins: a note cached as "sent" is shown so even while the server still
    // answers "scheduled".
    QString status = JsonText::textOf(entry, "status").trimmed();
    if (status.isEmpty())
        status = JsonText::textOf(normalized, "status");
    if (status.isEmpty())
        status = QStringLiteral("sent");
    result["status"] = JsonText::toStd(status);
    // `saveToLocalCache` writes null for members the notification lacked; the test skips those, so
    // they do not wipe out the server's values.
    for (const char *key : {"shopId", "shopIds", "targetMode", "businessTypes", "scheduledAt", "author"}) {
        if (adminNoteHas(entry, key))
            result[key] = entry.at(key);
    }
    return result;
}

// Asks for the two types one after the other, then merges both lists with the cache into one,
// newest first. A failed request merely gives an empty list, so with no server at all the result
// is made of the cached entries.
void AdminNotificationService::load(const QString &token, std::function<void(QList<Json>)> done)
{
    // Read once at the start: both lists are merged against the same state of the cache.
    const Json cache = loadLocalCache();
    QPointer<AdminNotificationService> guard(this);
    fetchByType(token, QStringLiteral("note"), QStringLiteral("GET notes (push)"),
                [guard, token, cache, done](const QList<Json> &notes, bool) {
        if (!guard)
            return;
        QList<Json> pushNotes;
        for (const Json &item : notes) {
            if (adminNoteIsPushNote(item))
                pushNotes << item;
        }
        // The second request starts inside the first one's callback, so both lists are at hand
        // when merging begins.
        guard->fetchByType(token, QStringLiteral("notification"), QStringLiteral("GET legacy notification"),
                           [guard, cache, pushNotes, done](const QList<Json> &legacy, bool) {
            if (!guard)
                return;
            // Insertion-ordered by id: a later item with the same id takes the
            // place of the first one.
            QList<Json> merged;
            // Gives the index in `merged` for each id, so that a duplicate is replaced without a
            // search through the list.
            QHash<QString, qsizetype> position;
            const auto put = [&](const QString &id, Json value) {
                const auto it = position.constFind(id);
                if (it != position.cend()) {
                    merged[*it] = std::move(value);
                } else {
                    position.insert(id, merged.size());
                    merged.append(std::move(value));
                }
            };
            // The order decides duplicates: push notes come second and replace a legacy row with
            // the same id, in the place that row already had.
            for (const QList<Json> *items : {&legacy, &pushNotes}) {
                for (const Json &item : *items) {
                    const QString id = JsonText::textOf(item, "id");
                    if (!id.isEmpty())
                        put(id, guard->mergeWithLocalCache(item, cache));
                }
            }
            // Cached entries the server did not return are added as well. The bare row has only an
            // id and a type, so its title, message, status and target are filled from the cache by
            // the merge.
            for (auto it = cache.begin(); it != cache.end(); ++it) {
                const QString id = JsonText::toQString(it.key());
                if (id.isEmpty() || position.contains(id))
                    continue;
                Json bare = Json::object();
                bare["id"] = it.key();
                bare["type"] = "note";
                put(id, guard->mergeWithLocalCache(bare, cache));
            }

            // The date is read once per item and stored beside it, rather than at every comparison
            // of the sort.
            QList<std::pair<qint64, Json>> dated;
            dated.reserve(merged.size());
            for (Json &value : merged) {
                // Must be read before `value` is moved from on the next line.
                const std::optional<QDateTime> when = adminNotePlannedTime(value);
                // An item without a readable date gets 0, the start of 1970, and so goes behind
                // those with a current date.
                dated.append(std::pair<qint64, Json>(when ? when->toMSecsSinceEpoch() : qint64(0), std::move(value)));
            }
            // Descending by date. The stable sort leaves items with equal dates, the undated ones
            // among them, in the order of the merge.
            std::stable_sort(dated.begin(), dated.end(),
                             [](const auto &a, const auto &b) { return a.first > b.first; });
            QList<Json> out;
            out.reserve(dated.size());
            for (auto &entry : dated)
                out.push_back(std::move(entry.second));
            if (done)
                done(out);
        });
    });
}

// ---- the cache ----

Json AdminNotificationService::loadLocalCache() const
{
    // The result is an object in every case, empty when nothing readable is stored, so callers can
    // look up and insert without testing its kind.
    const std::optional<QString> stored = Preferences::instance().getString(QString::fromLatin1(cacheKey));
    if (!stored || stored->trimmed().isEmpty())
        return Json::object();
    QString error;
    const std::optional<Json> decoded = JsonText::parse(*stored, &error);
    if (!decoded || !decoded->is_object()) {
        // The parser leaves `error` empty when the text is valid JSON of the wrong kind, so the
        // log line needs a reason of its own.
        if (error.isEmpty())
            error = QStringLiteral("ce n'est pas un objet");
        Log::write(QStringLiteral("⚠️ Cache notifications admin illisible: ") + error);
        return Json::object();
    }
    // An entry that is not an object is dropped alone: the others stay.
    Json cache = Json::object();
    for (auto it = decoded->begin(); it != decoded->end(); ++it) {
        if (it.value().is_object())
            cache[it.key()] = it.value();
        else
            Log::write(QStringLiteral("⚠️ Cache notifications admin illisible: entrée ") + JsonText::toQString(it.key()));
    }
    return cache;
}

// Stores one notification under its id, in the form `mergeWithLocalCache` reads. The entry is
// built anew and replaces the former one whole, so a member missing from `notification` becomes
// null and its earlier value is lost. Callers therefore pass the complete notification, not only
// what changed.
void AdminNotificationService::saveToLocalCache(const QString &id, const Json &notification, bool sent) const
{
    if (id.isEmpty())
        return;
    Json meta = Json::object();
    meta["title"] = JsonText::toStd(JsonText::textOf(notification, "title").trimmed());
    const QString text = adminNoteFirstText(notification, {"message", "content"}).trimmed();
    meta["message"] = JsonText::toStd(text);
    meta["content"] = JsonText::toStd(text);
    // Kept as the JSON value it is, without turning it into text, as are the target members and
    // the date below.
    meta["shopId"] = adminNoteFirstValue(notification, {"shopId", "shopid"});
    meta["shopIds"] = adminNoteMember(notification, "shopIds");
    meta["targetMode"] = adminNoteMember(notification, "targetMode");
    meta["businessTypes"] = adminNoteMember(notification, "businessTypes");
    // `sent` overrides whatever status the notification carries. Otherwise its own is kept, and
    // "scheduled" is used only when the text is null.
    QString status = sent ? QStringLiteral("sent") : JsonText::textOf(notification, "status");
    if (status.isNull())
        status = QStringLiteral("scheduled");
    meta["status"] = JsonText::toStd(status);
    meta["scheduledAt"] = adminNoteFirstValue(notification, {"scheduledAt", "date"});
    meta["author"] = adminNoteMember(notification, "author");
    meta["color"] = "orange";
    meta["updatedAt"] = JsonText::toStd(now().toString(Qt::ISODateWithMs));

    // One read, change and write: nothing runs in between on this thread.
    Json cache = loadLocalCache();
    cache[JsonText::toStd(id)] = std::move(meta);
    Preferences::instance().setString(QString::fromLatin1(cacheKey), JsonText::dumpText(cache));
}

void AdminNotificationService::removeFromLocalCache(const QString &id) const
{
    if (id.isEmpty())
        return;
    Json cache = loadLocalCache();
    // With no such entry the stored text is left as it is and nothing is written.
    if (!cache.contains(JsonText::toStd(id)))
        return;
    cache.erase(JsonText::toStd(id));
    Preferences::instance().setString(QString::fromLatin1(cacheKey), JsonText::dumpText(cache));
}

// ---- save and delete ----

AdminNotificationService::Form AdminNotificationService::buildSaveBody(bool isUpdate, const Json &notification,
                                                                       bool sendNow, const QString &token) const
{
    // Builds the form for both creation and update. It sends several values under more than one
    // name, and "shopId" may still be replaced further down by the single entry of the shop list.
    QString shop = adminNoteFirstText(notification, {"shopId", "shopid"});
    QString date = adminNoteFirstText(notification, {"scheduledAt", "date"});
    // With neither date present the note is dated now, so the three date fields below are filled.
    if (date.isNull())
        date = now().toString(Qt::ISODateWithMs);
    // An immediate sending is recorded as "sent" whatever the notification says; otherwise its own
    // status is used, or "scheduled" when the text is null.
    QString status = sendNow ? QStringLiteral("sent") : JsonText::textOf(notification, "status");
    if (status.isNull())
        status = QStringLiteral("scheduled");

    const QString title = JsonText::textOf(notification, "title").trimmed();
    const QString text = adminNoteFirstText(notification, {"message", "content"}).trimmed();
    const QString note = adminNoteNoteText(title, text);

    QString type = QStringLiteral("note");
    // An update keeps the legacy type, under which the record is stored; a creation is always a
    // "note".
    if (isUpdate && JsonText::textOf(notification, "type") == QStringLiteral("notification"))
        type = QStringLiteral("notification");

    const AdminNotificationTarget target = AdminNotificationTarget::fromNotification(notification);
    // Falls back on the single shop when there is no list, so "shopIds" is filled in that case
    // too.
    const QStringList shopIds =
        AdminNotificationTarget::parseList(adminNoteFirstValue(notification, {"shopIds", "shopId", "shopid"}));
    const QStringList types = AdminNotificationTarget::parseList(adminNoteMember(notification, "businessTypes"));
    // A list with a single shop also decides "shopId": ["12"] sends 12 under "shopIds", "shopId"
    // and "shopid". With ["12","15"] the list goes out as "12,15" and "shopId" stays what the
    // notification had.
    if (shopIds.size() == 1)
        shop = shopIds.first();

    Form form;
    form.append({QStringLiteral("token"), token});
    form.append({QStringLiteral("action"), isUpdate ? QStringLiteral("update") : QStringLiteral("create")});
    form.append({QStringLiteral("type"), type});
    // Sent on updates alone; a creation leaves the id to the server.
    if (isUpdate && adminNoteHas(notification, "id"))
        form.append({QStringLiteral("id"), JsonText::textOf(notification, "id")});
    form.append({QStringLiteral("title"), title});
    form.append({QStringLiteral("content"), text});
    form.append({QStringLiteral("message"), text});
    // Title and text joined in one field, so a reader that knows only "note" still gets both;
    // `normalizeServerItem` can split them again.
    form.append({QStringLiteral("note"), note});
    form.append({QStringLiteral("date"), date});
    form.append({QStringLiteral("scheduledAt"), date});
    form.append({QStringLiteral("eventDate"), date});
    QString color = JsonText::textOf(notification, "color");
    // Orange is one of the marks `adminNoteIsPushNote` looks for; a colour set on the notification
    // is kept.
    form.append({QStringLiteral("color"), color.isNull() ? QStringLiteral("orange") : color});
    form.append({QStringLiteral("targetMode"), target.modeName()});
    if (!shopIds.isEmpty())
        form.append({QStringLiteral("shopIds"), shopIds.join(u',')});
    if (!shop.isEmpty()) {
        form.append({QStringLiteral("shopId"), shop});
        form.append({QStringLiteral("shopid"), shop});
    }
    if (!types.isEmpty())
        form.append({QStringLiteral("businessTypes"), types.join(u',')});
    form.append({QStringLiteral("status"), status});
    // Written even when it is "0": that value makes `normalizeServerItem` read a note without a
    // status as "scheduled" once its date is past.
    form.append({QStringLiteral("sendNow"), sendNow ? QStringLiteral("1") : QStringLiteral("0")});
    form.append({QStringLiteral("event"), QStringLiteral("admin")});
    if (adminNoteHas(notification, "author"))
        form.append({QStringLiteral("author"), JsonText::textOf(notification, "author")});
    return form;
}

void AdminNotificationService::save(const QString &token, const Json &notification, bool isUpdate, bool sendNow,
                                    std::function<void(AdminNotificationSaveResult)> done)
{
    // An empty callback is replaced by one that does nothing, so the paths below call it without a
    // test.
    if (!done)
        done = [](const AdminNotificationSaveResult &) {};
    const Form body = buildSaveBody(isUpdate, notification, sendNow, token);
    const QString label = (isUpdate ? QStringLiteral("UPDATE ") : QStringLiteral("CREATE ")) +
                          (sendNow ? QStringLiteral("+ envoi") : QStringLiteral("planifiée"));
    QPointer<AdminNotificationService> guard(this);
    post(body, label, [guard, token, notification, sendNow, done](const Answer &answer) {
        if (!guard)
            return;
        // Two checks follow each other: this one refuses transport and server failures, then the
        // parsing refuses replies that do not look like a save. Each reports the server's own
        // message when there is one.
        if (!isHttpSuccess(answer.status, answer.body)) {
            done(AdminNotificationSaveResult::failed(extractErrorMessage(answer.body)
                                                         .value_or(QStringLiteral("Erreur serveur (%1)").arg(answer.status))));
            return;
        }
        const std::optional<QString> parsed = parseNotificationSaveResponse(answer.body, answer.status);
        if (!parsed) {
            done(AdminNotificationSaveResult::failed(
                extractErrorMessage(answer.body).value_or(QStringLiteral("Réponse serveur invalide"))));
            return;
        }
        // An update often needs no id in its reply: an empty answer keeps the id the notification
        // came with. For a creation it may remain empty, and the note is then neither cached nor
        // given an id.
        const QString id = parsed->isEmpty() ? JsonText::textOf(notification, "id") : *parsed;
        if (!id.isEmpty())
            guard->saveToLocalCache(id, notification, sendNow);
        // The copy carries the id just learned, which the reminder or the dispatch needs to refer
        // to the saved record.
        Json copy = notification;
        if (!id.isEmpty())
            copy["id"] = JsonText::toStd(id);
        const std::optional<QString> savedId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);

        if (!sendNow) {
            AdminNotificationScheduler::instance().sync({copy}, [done, savedId] { done({true, std::nullopt, std::nullopt, savedId}); });
            return;
        }
        // The server may have sent the notification while saving it. Only a successful "dispatch"
        // with a "sent" number above 0 proves it: {"dispatch":{"success":true,"sent":3}} ends
        // here, while a "sent" of 0 or no "dispatch" leads to a sending from this side.
        const std::optional<Json> decoded = JsonText::parse(answer.body.trimmed());
        if (decoded && decoded->is_object()) {
            const Json &dispatch = adminNoteMember(*decoded, "dispatch");
            // When "dispatch" is absent, `adminNoteMember` has given null, and asking null for
            // "sent" gives null again, so the test below needs no earlier exit.
            const Json &sent = adminNoteMember(dispatch, "sent");
            if (dispatch.is_object() && adminNoteIsTrue(dispatch, "success") && sent.is_number() &&
                sent.get<double>() > 0) {
                Log::write(QStringLiteral("✅ Dispatch confirmé par tevoweb (sent=%1)").arg(JsonText::dumpText(sent)));
                Log::write(QStringLiteral("ℹ️ dispatchNotification ignoré — déjà envoyé par tevoweb"));
                done({true, true, std::nullopt, savedId});
                return;
            }
        }
        Log::write(QStringLiteral("📤 dispatchNotification démarré (id=%1, shop=%2)")
                       .arg(id, adminNoteFirstText(copy, {"shopId", "shopid"})));
        guard->dispatchNotification(copy, id.isEmpty() ? std::nullopt : std::optional<QString>(id), token,
                                    [done, savedId](bool delivered) {
            Log::write(QStringLiteral("📤 dispatchNotification terminé — delivered=") +
                       (delivered ? QStringLiteral("true") : QStringLiteral("false")));
            // The save is reported as successful even when nothing was delivered; delivery has its
            // own member in the result.
            done({true, delivered, std::nullopt, savedId});
        });
    });
}

void AdminNotificationService::deleteNotification(const QString &id, const QString &token,
                                                  std::function<void(bool)> done)
{
    // The caller gives no type, and a record may be stored under either, so both are tried in
    // turn.
    static const QStringList types = {QStringLiteral("note"), QStringLiteral("notification")};
    auto deleted = std::make_shared<bool>(false);
    QPointer<AdminNotificationService> guard(this);
    adminNoteForEach(
        int(types.size()),
        [guard, id, token, deleted](int index, std::function<void()> next) {
            // Once a deletion is confirmed, the remaining type is passed over without a request.
            if (!guard || *deleted) {
                next();
                return;
            }
            const QString type = types.at(index);
            const Form form = {{QStringLiteral("token"), token}, {QStringLiteral("action"), QStringLiteral("delete")},
                               {QStringLiteral("type"), type}, {QStringLiteral("id"), id}};
            guard->post(form, QStringLiteral("DELETE id=%1 (%2)").arg(id, type), [deleted, next](const Answer &answer) {
                // Asks for more than `isHttpSuccess` does: a JSON object must confirm the
                // deletion. {"success":false} or an object with no marker leaves `deleted` false,
                // so the other type is tried as well. Text that is not JSON counts as a
                // confirmation.
                if (answer.status == 200) {
                    const QString trimmed = answer.body.trimmed();
                    // An HTML page is the server's error page, whatever its status.
                    if (!trimmed.startsWith(u'<')) {
                        const std::optional<Json> decoded = JsonText::parse(trimmed);
                        if (!decoded)
                            *deleted = true;
                        else if (decoded->is_object() && (adminNoteIsTrue(*decoded, "success") ||
                                                          JsonText::textOf(*decoded, "status") == QStringLiteral("success")))
                            *deleted = true;
                    }
                }
                // Called for failures too, otherwise the second type and the final step would
                // never run.
                next();
            });
        },
        [guard, id, deleted, done] {
            if (guard) {
                AdminNotificationScheduler::instance().cancel(id);
                guard->removeFromLocalCache(id);
            }
            if (done)
                done(*deleted);
        });
}

// ---- dispatch ----

void AdminNotificationService::dispatchNotification(const Json &notification, const std::optional<QString> &id,
                                                    const QString &token, std::function<void(bool)> done)
{
    const QString title = JsonText::textOf(notification, "title").trimmed();
    const QString message = adminNoteFirstText(notification, {"message", "content"}).trimmed();
    const QString author = JsonText::textOf(notification, "author");
    const AdminNotificationTarget target = AdminNotificationTarget::fromNotification(notification);
    const QStringList listed = AdminNotificationTarget::parseList(adminNoteMember(notification, "shopIds"));

    // Both parts are required. The refusal comes before any request and answers false.
    if (title.isEmpty() || message.isEmpty()) {
        Log::write(QStringLiteral("⚠️ dispatchNotification: titre ou message vide"));
        if (done)
            done(false);
        return;
    }

    // An entry without a value stands for a sending not addressed to one shop, the broadcast.
    QList<std::optional<QString>> recipients;
    // The mode "all" ignores any listed shops and sends once. Otherwise the shops ["12","15"] give
    // two sendings, and without a list the single shop gives one; with no shop either, one sending
    // goes out without a shop.
    if (target.mode() == AdminNotificationTargetMode::all) {
        recipients.append(std::nullopt);
    } else if (!listed.isEmpty()) {
        for (const QString &shop : listed)
            recipients.append(shop);
    } else {
        const QString shop = adminNoteFirstText(notification, {"shopId", "shopid"});
        recipients.append(shop.isEmpty() ? std::nullopt : std::optional<QString>(shop));
    }
    Log::write(QStringLiteral("📤 dispatchNotification — mode=%1, cibles=%2%3")
                   .arg(target.modeName())
                   .arg(recipients.size())
                   .arg(target.mode() == AdminNotificationTargetMode::all ? QStringLiteral(" (broadcast)") : QString()));

    // Shared by the steps, which run in later callbacks. It turns true with the first recipient
    // reached and stays so: one success out of three shops is reported as delivered.
    auto reached = std::make_shared<bool>(false);
    QPointer<AdminNotificationService> guard(this);
    adminNoteForEach(
        int(recipients.size()),
        [guard, recipients, author, message, id, target, title, token, reached](int index, std::function<void()> next) {
            if (!guard) {
                next();
                return;
            }
            // One recipient after another: `next` is called only when every route for this one has
            // given its result.
            guard->dispatchToShop(author, message, id, recipients.at(index), target, title, token,
                                  [reached, next](bool ok) {
                if (ok)
                    *reached = true;
                next();
            });
        },
        [reached, done] {
            if (!*reached)
                Log::write(QStringLiteral("❌ Échec dispatch notification — HTTP push/send et socket indisponibles"));
            if (done)
                done(*reached);
        });
}

// Tries up to three routes for one recipient: "send" for the saved record, "push" with the full
// content, then the socket. A route starts only after the one before has failed, so a recipient is
// not sent the same notification through two successful routes.
void AdminNotificationService::dispatchToShop(const QString &author, const QString &message,
                                              const std::optional<QString> &id, const std::optional<QString> &shopId,
                                              const AdminNotificationTarget &target, const QString &title,
                                              const QString &token, std::function<void(bool)> done)
{
    const QString label = shopId ? *shopId : QStringLiteral("broadcast");
    const bool byType = target.mode() == AdminNotificationTargetMode::businessTypes;
    // Business types go along in their own mode only; in any other mode a list left in the
    // notification is not sent.
    const std::optional<QStringList> types = byType ? std::optional<QStringList>(target.businessTypes()) : std::nullopt;
    const QString mode = target.modeName();
    QPointer<AdminNotificationService> guard(this);

    // The routes are written last to first, because each captures the one it falls back on.
    auto viaSocket = [author, types, message, id, shopId, mode, title, label, done] {
        if (!SocketService::instance().emitAdminNotificationBroadcast(author, types, message, id, shopId, mode, title)) {
            done(false);
            return;
        }
        Log::write(QStringLiteral("✅ Notification dispatchée via Socket.IO → ") + label);
        done(true);
    };
    auto viaPush = [guard, author, types, message, id, shopId, mode, title, token, label, viaSocket, done] {
        if (!guard)
            return;
        // Carries title and text in full, since this route also has to work for a notification
        // that has no id.
        Form form = {{QStringLiteral("token"), token},
                     {QStringLiteral("action"), QStringLiteral("push")},
                     {QStringLiteral("type"), QStringLiteral("notification")},
                     {QStringLiteral("title"), title},
                     {QStringLiteral("message"), message},
                     {QStringLiteral("content"), message},
                     {QStringLiteral("note"), message.isEmpty() ? title : title + QStringLiteral("\n\n") + message},
                     {QStringLiteral("targetMode"), mode},
                     {QStringLiteral("event"), QStringLiteral("admin")}};
        if (id && !id->isEmpty())
            form.append({QStringLiteral("id"), *id});
        if (!author.isEmpty())
            form.append({QStringLiteral("author"), author});
        if (shopId && !shopId->isEmpty()) {
            form.append({QStringLiteral("shopId"), *shopId});
            form.append({QStringLiteral("shopid"), *shopId});
        }
        if (types && !types->isEmpty())
            form.append({QStringLiteral("businessTypes"), types->join(u',')});
        guard->post(form, QStringLiteral("PUSH direct → ") + label, [label, viaSocket, done](const Answer &answer) {
            if (isHttpSuccess(answer.status, answer.body)) {
                Log::write(QStringLiteral("✅ Notification dispatchée via action=push → ") + label);
                done(true);
                return;
            }
            // Reached when the push is refused, times out or meets a network error, as `post`
            // reports them all as an answer that is no success.
            viaSocket();
        });
    };

    // The "send" action names a saved record by its id, so without one the chain starts at the
    // push.
    if (!id || id->isEmpty()) {
        viaPush();
        return;
    }
    sendPush(types, message, *id, shopId, mode, title, token, [label, viaPush, done](bool ok) {
        if (ok) {
            Log::write(QStringLiteral("✅ Notification dispatchée via action=send → ") + label);
            done(true);
            return;
        }
        viaPush();
    });
}

void AdminNotificationService::sendPush(const std::optional<QStringList> &businessTypes, const QString &message,
                                        const QString &id, const std::optional<QString> &shopId,
                                        const QString &targetMode, const QString &title, const QString &token,
                                        std::function<void(bool)> done)
{
    // Title, text, shop, mode and types are added only when they have a value, so an empty field
    // is never sent in their place.
    Form form = {{QStringLiteral("token"), token},
                 {QStringLiteral("action"), QStringLiteral("send")},
                 {QStringLiteral("type"), QStringLiteral("notification")},
                 {QStringLiteral("id"), id}};
    if (!title.isEmpty())
        form.append({QStringLiteral("title"), title});
    if (!message.isEmpty()) {
        form.append({QStringLiteral("message"), message});
        form.append({QStringLiteral("content"), message});
        form.append({QStringLiteral("note"), message});
    }
    if (shopId && !shopId->isEmpty()) {
        // The same shop goes under its three names, the list form included.
        form.append({QStringLiteral("shopId"), *shopId});
        form.append({QStringLiteral("shopid"), *shopId});
        form.append({QStringLiteral("shopIds"), *shopId});
    }
    if (!targetMode.isEmpty())
        form.append({QStringLiteral("targetMode"), targetMode});
    if (businessTypes && !businessTypes->isEmpty())
        form.append({QStringLiteral("businessTypes"), businessTypes->join(u',')});
    post(form, QStringLiteral("SEND PUSH id=") + id, [done](const Answer &answer) {
        // Uses the lenient reading of `isHttpSuccess`: a 200 with a blank body counts as sent and
        // stops `dispatchToShop` from trying its other routes.
        if (done)
            done(isHttpSuccess(answer.status, answer.body));
    });
}

void AdminNotificationService::processDueNotifications(const QString &token, const QList<Json> &notifications,
                                                       std::function<void()> done)
{
    // One instant is used for the whole list, so items with the same date are judged alike.
    const QDateTime current = now();
    QList<Json> due;
    for (const Json &notification : notifications) {
        // Only this exact status qualifies: a note marked "sent" or "cancelled" is not sent again,
        // and neither is one without a status, so rows should have been through `load` or
        // `normalizeServerItem`.
        if (JsonText::textOf(notification, "status") != QStringLiteral("scheduled"))
            continue;
        if (JsonText::textOf(notification, "id").isEmpty())
            continue;
        const std::optional<QDateTime> planned = adminNotePlannedTime(notification);
        // The planned instant itself counts as due: at 10:00:00 a note planned for 10:00:00 is
        // taken and one for 10:00:01 waits. Without a readable date a note is never due.
        if (planned && *planned <= current)
            due << notification;
    }

    // The server may send the due notes by itself: its answer is awaited so
    // that what it sent is not sent a second time from here.
    const Form form = {{QStringLiteral("token"), token},
                       {QStringLiteral("action"), QStringLiteral("process_scheduled")},
                       {QStringLiteral("type"), QStringLiteral("note")}};
    QPointer<AdminNotificationService> guard(this);
    // The request goes out even when nothing is due in the given list, because the server may hold
    // due notes that this list lacks. It has its own timeout.
    post(form, QStringLiteral("PROCESS SCHEDULED"), m_processTimeoutMs, [guard, token, due, done](const Answer &answer) {
        if (!guard)
            return;
        // With nothing due there is nothing to compare. After a failed request the server is taken
        // not to have sent anything; the empty map makes `dispatchDue` send each due note from
        // here.
        if (due.isEmpty() || !isHttpSuccess(answer.status, answer.body)) {
            guard->dispatchDue(token, due, {}, done);
            return;
        }
        // The list is read again after the server's pass, to learn which of the due notes it has
        // dealt with.
        guard->fetchByType(token, QStringLiteral("note"), QStringLiteral("GET notes (push)"),
                           [guard, token, due, done](const QList<Json> &notes, bool ok) {
            if (!guard)
                return;
            // Stays empty when the list could not be read, which has the same effect as a failed
            // request: the due notes are sent from here.
            QHash<QString, QString> serverStatus;
            if (ok) {
                for (const Json &item : notes) {
                    const QString id = JsonText::textOf(item, "id");
                    if (!id.isEmpty() && adminNoteIsPushNote(item))
                        serverStatus.insert(id, JsonText::textOf(guard->normalizeServerItem(item), "status"));
                }
            }
            guard->dispatchDue(token, due, serverStatus, done);
        });
    });
}

// Goes through the due notes one at a time. Each is either recorded with the status the server
// already gave it or sent from here and then marked as sent. `done` comes at the end whatever the
// outcome of the single notes.
void AdminNotificationService::dispatchDue(const QString &token, const QList<Json> &due,
                                           const QHash<QString, QString> &serverStatus, std::function<void()> done)
{
    QPointer<AdminNotificationService> guard(this);
    adminNoteForEach(
        int(due.size()),
        [guard, token, due, serverStatus](int index, std::function<void()> next) {
            if (!guard) {
                next();
                return;
            }
            const Json &notification = due.at(index);
            const QString id = JsonText::textOf(notification, "id");
            const auto known = serverStatus.constFind(id);
            // An id the server did not list is treated like one still "scheduled" and sent. Any
            // other status, "cancelled" as much as "sent", keeps the note from going out.
            if (known != serverStatus.cend() && *known != QStringLiteral("scheduled")) {
                Log::write(QStringLiteral("ℹ️ Notification planifiée déjà traitée par le serveur (id=%1, statut=%2)")
                               .arg(id, *known));
                Json copy = notification;
                copy["status"] = JsonText::toStd(*known);
                // The flag is false so that the server's own status is stored; true would turn a
                // "cancelled" into "sent".
                guard->saveToLocalCache(id, copy, false);
                next();
                return;
            }
            const std::optional<QDateTime> planned = adminNotePlannedTime(notification);
            Log::write(QStringLiteral("📤 Envoi notification planifiée due (id=%1, prévu=%2)")
                           .arg(id, planned ? planned->toString(Qt::ISODate) : QString()));
            guard->dispatchNotification(notification, id, token, [guard, notification, token, next](bool delivered) {
                // An undelivered note keeps its "scheduled" status, so a later pass finds it due
                // again. The chain still moves on to the next one.
                if (!delivered || !guard) {
                    next();
                    return;
                }
                // The result is not looked at: a failed update must not hold up the notes that
                // follow.
                guard->updateNotificationStatus(notification, token, [next](bool) { next(); });
            });
        },
        [done] {
            if (done)
                done();
        });
}

// Marks a delivered notification as sent on the server by an ordinary update, and in the cache
// once the server has accepted it. The whole notification is sent again, since the form is built
// from all of its members. Without an id there is no record to update and the answer is false at
// once.
void AdminNotificationService::updateNotificationStatus(const Json &notification, const QString &token,
                                                        std::function<void(bool)> done)
{
    const QString id = JsonText::textOf(notification, "id");
    if (id.isEmpty()) {
        if (done)
            done(false);
        return;
    }
    Json copy = notification;
    copy["status"] = "sent";
    // Built with `sendNow` false: this is a change of status and must not ask for another sending.
    Form body = buildSaveBody(true, copy, false, token);
    for (auto &[name, value] : body) {
        if (name == QStringLiteral("status"))
            value = QStringLiteral("sent");
        else if (name == QStringLiteral("sendNow"))
            value = QStringLiteral("0");
    }
    QPointer<AdminNotificationService> guard(this);
    post(body, QStringLiteral("UPDATE status=sent id=") + id, [guard, id, copy, done](const Answer &answer) {
        const bool ok = isHttpSuccess(answer.status, answer.body);
        // After a refused update the cache is left alone; `done` reports the result even if the
        // service is gone by then.
        if (ok && guard)
            guard->saveToLocalCache(id, copy, true);
        if (done)
            done(ok);
    });
}
