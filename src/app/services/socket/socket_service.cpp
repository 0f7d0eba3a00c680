/*
 * Keeps the shop's live link with the server over Socket.IO and turns what arrives into local
 * changes and notifications. initialize() builds the query from the session, creates the client,
 * attaches its handlers and opens it; a failure or an early end of the session goes through
 * countFailure() or scheduleRetry(), which replace the client after a growing pause. Incoming
 * packets only join m_inbox; drainInbox() takes them out in short slices and handleMessage()
 * filters each one, applies it, then may show it. Outgoing events pass through isConnected() and
 * are lost while the link is down, except kitchen orders, which wait for the next authentication.
 */
#include "services/socket/socket_service.h"

#include "common/session/session.h"
#include "common/text_hash.h"
#include "core/dates/clock.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "platform/socketio/socket_io_client.h"
#include "services/incoming_shop.h"
#include "services/notifications/notification_service.h"
#include "services/socket/socket_record_changes.h"
#include "services/sync/row_values.h"
#include "services/table_order_events.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace {

// Reaching this count drops the current client, even one still trying by itself, and makes a
// direct initialize() wait out the guard below.
constexpr int kSocketFailureLimit = 3;
// Measured from the last failure. The same length also decides which remembered message keys are
// forgotten when a listener is installed on a new client.
constexpr int kSocketGuardMinutes = 5;
// How long the time of an emitted table change is kept, by vtid; older entries go at the next
// emission that names a vtid.
constexpr qint64 kTablesEchoMs = 12000;
// The same for kitchen orders, by vid; older entries go when the next order is sent while
// connected.
constexpr qint64 kKitchenEchoMs = 15000;

// The pointer clears itself when the installed service is destroyed, so instance() then falls back
// instead of returning a dead object. A static inside a function exists from its first use,
// whatever the start order of other statics.
QPointer<SocketService> &installedSocketService()
{
    static QPointer<SocketService> service;
    return service;
}

// An absent preference and an empty one both read as empty text; a caller that must tell them
// apart asks contains() first, as buildAuthMap() does.
QString socketPref(const char *key)
{
    return Preferences::instance().getString(QString::fromLatin1(key)).value_or(QString());
}

// Gives a value only when the stored rights parse to a JSON object, so callers can use find() on
// it without testing its type. Absent, empty, unreadable or non-object rights all give nothing.
std::optional<Json> decodedUserDroits()
{
    const std::optional<QString> text = CurrentSession::userRights();
    if (!text || text->isEmpty())
        return std::nullopt;
    std::optional<Json> value = JsonText::parse(*text);
    if (!value || !value->is_object())
        return std::nullopt;
    return value;
}

// The shop's active laboratories (empty shop id: a kitchen of every shop).
QStringList activeLaboratoryIds(const QString &shopId)
{
    QStringList ids;
    const auto box = Boxes::getLaboratoires();
    // A box that does not open gives the same empty list as a shop without active laboratories;
    // callers cannot tell the two apart.
    if (!box.ok())
        return ids;
    for (const auto &labo : box.value().values()) {
        if (!labo || labo->actif != QStringLiteral("1"))
            continue;
        const QString shop = labo->shopId.value_or(QString());
        if (!shop.isEmpty() && shop != shopId)
            continue;
        ids << labo->lid.value_or(QString());
    }
    return ids;
}

// The device is stored either as a JSON object or as bare text. {"uid":"A7"} gives A7, and a plain
// ABC gives ABC, since it does not parse to an object. Nothing is returned when no usable id is
// found, and buildAuthMap() then leaves deviceId out.
std::optional<QString> socketDeviceId()
{
    const QString raw = CurrentSession::device().value_or(QString());
    if (raw.isEmpty())
        return std::nullopt;
    std::optional<QString> id;
    const std::optional<Json> decoded = JsonText::parse(raw);
    if (decoded && decoded->is_object()) {
        if (decoded->empty())
            return std::nullopt;
        // The first of these members that is not null decides, even when its text turns out empty:
        // the later ones are then not tried.
        for (const char *key : {"id", "uid", "device_id"}) {
            const auto it = decoded->find(key);
            if (it != decoded->end() && !it->is_null()) {
                id = RowValues::textForm(*it);
                break;
            }
        }
    } else if (!raw.trimmed().isEmpty()) {
        id = raw;
    }
    if (!id || id->isEmpty())
        return std::nullopt;
    // Only the comparison uses the trimmed text; the id is returned as stored. An empty list kept
    // as text, "[]", is not an object, so it comes through the raw branch and is refused here.
    const QString trimmed = id->trimmed();
    if (trimmed == QStringLiteral("{}") || trimmed == QStringLiteral("[]"))
        return std::nullopt;
    return id;
}

// A key present twice would keep its last value here, while queryValue() returns the first. They
// agree because buildAuthMap() appends each key at most once.
Json queryToJson(const QueryItems &items)
{
    Json map = Json::object();
    for (const auto &[key, value] : items)
        map[JsonText::toStd(key)] = JsonText::toStd(value);
    return map;
}

// An absent key and an empty value both come back empty; callers treat the two alike.
QString queryValue(const QueryItems &items, const QString &key)
{
    for (const auto &[k, v] : items) {
        if (k == key)
            return v;
    }
    return {};
}

QString memberText(const Json &map, const char *key)
{
    return RowValues::text(map, key).value_or(QString());
}

QString lowerText(const Json &map, const char *key)
{
    return memberText(map, key).toLower();
}

} // namespace

namespace SocketMessages {

// A value without a text form becomes the word "null", not an empty text. A caller that tests for
// emptiness must therefore exclude JSON null itself, as the laboratory list in buildAuthMap()
// does.
QString textOf(const Json &value)
{
    return RowValues::textForm(value).value_or(QStringLiteral("null"));
}

// The key isDuplicate() compares: the event name, a bar, then a hash of the content. A text is
// hashed as it is and anything else as its JSON dump, so the same rows under two event names give
// two different keys.
QString messageKey(const QString &event, const Json &data)
{
    // The whole message: two changes of one record a moment apart (a rename,
    // then a new price) differ in their rows and are both applied.
    const QString base = data.is_string() ? JsonText::toQString(data.get_ref<const std::string &>())
                                          : JsonText::dumpText(data);
    return event + u'|' + QString::number(textHash(base));
}

// Builds a title from the table and action, compared in lower case: table "Produit" with action
// "update" gives "Modification de produit". Used by shownTexts() when the message brings no title
// of its own.
QString formatTitle(const Json &map)
{
    const QString table = lowerText(map, "table");
    const QString action = lowerText(map, "action");
    static const QHash<QString, QString> tableLabels{
        {QStringLiteral("product"), QStringLiteral("produit")},
        {QStringLiteral("produit"), QStringLiteral("produit")},
        {QStringLiteral("vente"), QStringLiteral("vente")},
        {QStringLiteral("user"), QStringLiteral("utilisateur")},
        {QStringLiteral("utilisateur"), QStringLiteral("utilisateur")},
        {QStringLiteral("stock"), QStringLiteral("stock")},
        {QStringLiteral("client"), QStringLiteral("client")},
        {QStringLiteral("reglement"), QStringLiteral("règlement")},
        {QStringLiteral("item"), QStringLiteral("article")},
        {QStringLiteral("article"), QStringLiteral("article")},
        {QStringLiteral("commandepublic"), QStringLiteral("commande client")},
    };
    // A table missing from the list is shown under its own lower-case name; a message without a
    // table leaves the label empty and goes on to the last fallbacks.
    const QString label = tableLabels.value(table, table);
    const Json *order = RowValues::member(map, "data");
    // Only an order whose data is an object can tell its place. With rows in a list, or no data,
    // the generic title is built instead, such as "Création de commande client".
    if (table == QStringLiteral("commandepublic") && order && order->is_object()) {
        const QString number = memberText(*order, "table");
        QString place = QStringLiteral("en ligne");
        const QString device = memberText(*order, "device");
        // A table number of "0" counts as none, and the device is looked at next: "table: 12"
        // loses its six-character prefix and gives "Table 12". With neither, the order is told as
        // "en ligne".
        if (!number.isEmpty() && number != QStringLiteral("0"))
            place = QStringLiteral("Table ") + number;
        else if (device.startsWith(QStringLiteral("table:")))
            place = QStringLiteral("Table ") + device.mid(6).trimmed();
        return QStringLiteral("Commande client — ") + place;
    }
    // Each action is accepted in several spellings; an unknown one is shown as received. A message
    // with a table but no action reads, for example, "Notification vente".
    QString actionLabel;
    if (action == QStringLiteral("create") || action == QStringLiteral("créer") || action == QStringLiteral("add"))
        actionLabel = QStringLiteral("Création de");
    else if (action == QStringLiteral("update") || action == QStringLiteral("modifier") || action == QStringLiteral("edit"))
        actionLabel = QStringLiteral("Modification de");
    else if (action == QStringLiteral("delete") || action == QStringLiteral("supprimer")
             || action == QStringLiteral("remove"))
        actionLabel = QStringLiteral("Suppression de");
    else if (action.isEmpty())
        actionLabel = QStringLiteral("Notification");
    else
        actionLabel = action;
    if (!label.isEmpty())
        return actionLabel + u' ' + label;
    // Reached only without a table. The action is not used then: the message's own title is, or
    // the plain word, which isDefaultTitle() recognises.
    if (const Json *title = RowValues::member(map, "title"); title && !title->is_null())
        return textOf(*title);
    return QStringLiteral("Notification");
}

} // namespace SocketMessages

// An installed service comes first. Otherwise one fallback is created on first need and kept until
// the process ends: it has no parent and is not deleted here.
SocketService &SocketService::instance()
{
    if (installedSocketService())
        return *installedSocketService();
    static SocketService *fallback = new SocketService;
    return *fallback;
}

// Does not take ownership: whoever created the service deletes it. Passing null brings the
// fallback back into use.
void SocketService::setInstance(SocketService *service)
{
    installedSocketService() = service;
}

SocketService::SocketService(QObject *parent)
    : QObject(parent), m_logBurst(std::make_unique<LogBurst>(QStringLiteral("[Socket] Messages reçus"), 200)),
      m_recordChanges(std::make_unique<SocketRecordChanges>())
{
    // Single shot, because each pause has its own length: scheduleRetry() starts the timer again
    // for every attempt.
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &SocketService::retryNow);
}

SocketService::~SocketService()
{
    // Done while the members still exist, since the client's handlers use them through the
    // captured pointer to the service.
    dropConnection();
}

// Both halves are needed: dropAfterDelivery() clears the client without touching the flag, and a
// new client exists for some time before its connect event.
bool SocketService::isConnected() const
{
    return m_socket && m_isConnected;
}

// Signals a change only, so the failure paths can all call it with false without telling listeners
// the same thing again.
void SocketService::setConnected(bool connected)
{
    if (m_isConnected == connected)
        return;
    m_isConnected = connected;
    emit connectedChanged(connected);
}

void SocketService::dropConnection()
{
    setConnected(false);
    if (!m_socket)
        return;
    // The member is cleared before close(), so that whatever runs during the closing already finds
    // no current client. Deletion is left to the event loop, because the client may still be on
    // the call stack.
    SocketIoClient *socket = m_socket;
    m_socket = nullptr;
    socket->offAll();
    socket->offAny();
    socket->close();
    socket->deleteLater();
}

// Builds the pairs that serve twice: as the query of the connection, and as the "auth" message
// sent once connected. Optional members are left out rather than sent empty, so a reader can take
// an absent shopid, role or laboratoireIds as not known.
QueryItems SocketService::buildAuthMap()
{
    QueryItems auth;
    const QString token = CurrentSession::token().value_or(QString());
    auth.append({QStringLiteral("type"), QStringLiteral("mobile")});
    auth.append({QStringLiteral("token"), token});
    QString userId;
    // The first key that exists wins, even with an empty value; the later keys are then not read
    // and the token stands in for the user id.
    for (const char *key : {"id", "uid", "user_id"}) {
        if (Preferences::instance().contains(QString::fromLatin1(key))) {
            userId = socketPref(key);
            break;
        }
    }
    auth.append({QStringLiteral("userId"), userId.isEmpty() ? token : userId});
    QString name;
    for (const char *key : {"name", "nom"}) {
        if (Preferences::instance().contains(QString::fromLatin1(key))) {
            name = socketPref(key);
            break;
        }
    }
    auth.append({QStringLiteral("username"), name.isEmpty() ? QStringLiteral("Utilisateur") : name});
    const QString shopId = CurrentSession::shopId().value_or(QString());
    const QString role = CurrentSession::role().value_or(QString());
    if (!shopId.isEmpty())
        auth.append({QStringLiteral("shopid"), shopId});
    if (!role.isEmpty())
        auth.append({QStringLiteral("role"), role});

    // Laboratory access comes from the role "3.1" or from a roleLabo that is a real JSON true; a 1
    // or a "true" in quotes does not count.
    const std::optional<Json> droits = decodedUserDroits();
    bool labo = role == QStringLiteral("3.1");
    if (!labo && droits) {
        const auto it = droits->find("roleLabo");
        labo = it != droits->end() && it->is_boolean() && it->get<bool>();
    }
    if (labo)
        auth.append({QStringLiteral("hasLaboAccess"), QStringLiteral("1")});

    // The laboratories named by the user's rights come first: [4, 7] gives "4,7". Only when none
    // is usable, or the user has no laboratory access, are all the active ones of the shop sent.
    // Without a shop the list stays empty and the member is left out.
    QStringList labIds;
    if (!shopId.isEmpty()) {
        const QStringList active = activeLaboratoryIds(shopId);
        if (labo && droits) {
            const auto it = droits->find("laboratoireIds");
            if (it != droits->end() && it->is_array()) {
                for (const Json &id : *it) {
                    // textOf() turns a null into the word "null", which is not empty; without the
                    // is_null() test it would be sent as a laboratory id.
                    const QString text = SocketMessages::textOf(id).trimmed();
                    if (!text.isEmpty() && !id.is_null())
                        labIds << text;
                }
            }
        }
        if (labIds.isEmpty())
            labIds = active;
    }
    if (!labIds.isEmpty())
        auth.append({QStringLiteral("laboratoireIds"), labIds.join(u',')});
    if (const std::optional<QString> device = socketDeviceId())
        auth.append({QStringLiteral("deviceId"), *device});
    return auth;
}

// Replaces the client by a new one built from the current session. The callback means that the
// setup has ended, not that the link is up: it also runs when the token or the address is missing,
// when the guard refuses, and after an error. The connection itself is told later by
// connectedChanged.
void SocketService::initialize(std::function<void()> done)
{
    try {
        // Before the token is looked at, so that calling this after the session has lost its token
        // also closes the old link.
        dropConnection();
        const QString token = CurrentSession::token().value_or(QString());
        if (token.isEmpty()) {
            Log::write(QStringLiteral("⚠️ Token manquant, impossible de se connecter à Socket.IO"));
            setConnected(false);
            if (done)
                done();
            return;
        }
        const QueryItems auth = buildAuthMap();
        // The values of the map, the token (and the user id when the token
        // stands in for it) left out.
        QStringList shown;
        // The token is a credential and must stay out of the log. buildAuthMap() may have put it
        // under userId too, hence the comparison of the value and not only of the key.
        for (const auto &[key, value] : auth) {
            if (key == QStringLiteral("token") || (key == QStringLiteral("userId") && value == token))
                continue;
            shown << key + QStringLiteral("=") + value;
        }
        Log::write(QStringLiteral("🔐 Paramètres d'authentification Socket.IO: ") + shown.join(QStringLiteral(", ")));

        // Holds back a direct call after too many failures; the scheduled retry clears the counter
        // before it comes here. The minutes are whole ones: a last failure 130 seconds ago counts
        // as 2, and the log announces 3 more. From 300 seconds on, the counter starts afresh.
        if (m_consecutiveFailures >= kSocketFailureLimit) {
            const QString line = QStringLiteral("⚠️ Trop d'échecs consécutifs (%1/%2)").arg(m_consecutiveFailures).arg(kSocketFailureLimit);
            if (!m_lastFailureTime) {
                Log::write(line);
                setConnected(false);
                if (done)
                    done();
                return;
            }
            const qint64 minutes = m_lastFailureTime->secsTo(now()) / 60;
            if (minutes < kSocketGuardMinutes) {
                Log::write(line);
                Log::write(QStringLiteral("   Réessai automatique dans %1 minutes").arg(kSocketGuardMinutes - minutes));
                setConnected(false);
                if (done)
                    done();
                return;
            }
            Log::write(QStringLiteral("🔄 Réinitialisation automatique du compteur d'échecs après %1 minutes").arg(minutes));
            m_consecutiveFailures = 0;
            m_lastFailureTime.reset();
        }

        const QUrl url = Settings::instance().socketUrl();
        if (!url.isValid() || url.isEmpty()) {
            // No socket server configured: the device works alone.
            Log::write(QStringLiteral("ℹ️ Aucune adresse Socket.IO configurée (TEVO_SOCKET_URL): pas de connexion temps réel"));
            setConnected(false);
            if (done)
                done();
            return;
        }
        SocketIoOptions options;
        options.transports = {QStringLiteral("websocket")};
        options.query = auth;
        options.timeoutMs = 20000;
        options.autoConnect = true;
        options.reconnection = true;
        options.reconnectionDelayMs = 1000;
        options.reconnectionAttempts = 5;
        // The client is a child of the service, so it is destroyed with it if nothing has deleted
        // it before.
        auto *socket = new SocketIoClient(url, options, this);
        m_socket = socket;
        Log::write(QStringLiteral("📡 Socket.IO créé, attente de la connexion..."));
        // Handlers go on before open(), so that the first connect event finds them in place.
        installLifecycle(socket, auth);
        installMessageListener(socket);
        socket->open();
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("❌ Erreur lors de l'initialisation de Socket.IO: ") + QString::fromUtf8(e.what()));
        setConnected(false);
    }
    // Also reached after an exception, so a caller waiting on the callback is not left hanging.
    if (done)
        done();
}

// Attaches the reactions to the client's own events. The auth pairs are copied into the connect
// handler: what is sent once connected is what the query was built with, even if the session has
// changed in between.
void SocketService::installLifecycle(SocketIoClient *socket, const QueryItems &auth)
{
    // A handler holding this pointer sees null once the client is destroyed, where a plain pointer
    // would dangle.
    QPointer<SocketIoClient> guard(socket);
    socket->on(QStringLiteral("connect"), [this, guard, auth](const SocketIoEvent &) {
        if (guard)
            onConnect(guard, auth);
    }, this);
    socket->on(
        QStringLiteral("disconnect"),
        [this, guard](const SocketIoEvent &event) {
        Log::write(QStringLiteral("🔌 Socket.IO déconnecté: ") + SocketMessages::textOf(event.data()));
        // Told first, so listeners know the link is down before a pause is announced or a new
        // client is prepared.
        setConnected(false);
        // A session the service ended is not opened again by the client
        // itself: it is here, after the same growing pause as a link that
        // gave up, live updates told as paused meanwhile.
        if (guard && guard == m_socket && !guard->isActive()) {
            Log::write(
                QStringLiteral("   Session Socket.IO fermée par le serveur : nouvelle connexion après une pause"));
            // Ended soon after it was opened: the pause goes on growing.
            if (m_connectedAtMs >= 0 && nowMs() - m_connectedAtMs < m_retryLongestMs)
                m_retryRound = m_retryRoundAtConnect;
            dropAfterDelivery();
            scheduleRetry();
        }
        },
        this);
    // The texts searched for below only choose a hint for the log; whatever the cause, the error
    // counts as one failure.
    socket->on(QStringLiteral("connect_error"), [this](const SocketIoEvent &event) {
        const QString error = SocketMessages::textOf(event.data());
        const char *kind = event.data().type_name();
        Log::write(QStringLiteral("❌ Erreur de connexion Socket.IO: %1 (%2)").arg(error, QString::fromLatin1(kind)));
        setConnected(false);
        if (error.contains(QStringLiteral("Connection closed before full header")))
            Log::write(QStringLiteral("   Le serveur a fermé la connexion avant la fin des en-têtes"));
        else if (error.contains(QStringLiteral("timeout")))
            Log::write(QStringLiteral("   Le serveur ne répond pas à temps: vérifiez le réseau"));
        else if (error.toLower().contains(QStringLiteral("ssl")) || error.toLower().contains(QStringLiteral("certificate"))
                 || error.toLower().contains(QStringLiteral("tls")))
            Log::write(QStringLiteral("   Problème de certificat ou de TLS avec le serveur"));
        countFailure(QStringLiteral("connect_error"));
    }, this);
    socket->on(QStringLiteral("connect_timeout"), [this](const SocketIoEvent &event) {
        Log::write(QStringLiteral("⏱️ Timeout de connexion Socket.IO: ") + SocketMessages::textOf(event.data()));
        setConnected(false);
        countFailure(QStringLiteral("connect_timeout"));
    }, this);
    // Logged only: neither the connection state nor the failure count changes on this event.
    socket->on(QStringLiteral("error"), [](const SocketIoEvent &event) {
        Log::write(QStringLiteral("❌ Erreur Socket.IO: %1 (%2)")
                       .arg(SocketMessages::textOf(event.data()), QString::fromLatin1(event.data().type_name())));
    }, this);
    socket->on(QStringLiteral("reconnect"), [this](const SocketIoEvent &event) { onReconnect(event.data()); }, this);
    socket->on(QStringLiteral("reconnect_attempt"), [this](const SocketIoEvent &event) {
        // An attempt number that is not an integer reads as 0 and is still logged. Beyond the
        // third, one in three is written: 1, 2, 3, 6, 9.
        const qint64 attempt = event.data().is_number_integer() ? event.data().get<qint64>() : 0;
        if (attempt <= 3 || attempt % 3 == 0)
            Log::write(QStringLiteral("🔄 Tentative de reconnexion Socket.IO: %1   Échecs consécutifs: %2/%3")
                           .arg(attempt)
                           .arg(m_consecutiveFailures)
                           .arg(kSocketFailureLimit));
    }, this);
    socket->on(QStringLiteral("reconnect_error"), [](const SocketIoEvent &event) {
        Log::write(QStringLiteral("❌ Erreur de reconnexion Socket.IO: ") + SocketMessages::textOf(event.data()));
    }, this);
    // The client has used up its own attempts; countFailure() decides whether a new one takes its
    // place now or after the limit's handling.
    socket->on(QStringLiteral("reconnect_failed"), [this](const SocketIoEvent &) {
        Log::write(QStringLiteral("❌ Échec de la reconnexion Socket.IO"));
        countFailure(QStringLiteral("reconnect_failed"));
    }, this);
}

void SocketService::installMessageListener(SocketIoClient *socket)
{
    // The mark sits on the client, not on the service: a second call for the same client adds no
    // second listener, which would queue each packet twice, while a new client starts unmarked.
    if (socket->property("tevoAnyInstalled").toBool())
        return;
    socket->setProperty("tevoAnyInstalled", true);
    socket->onAny([this](const SocketIoEvent &event) {
        // These belong to the handlers of installLifecycle(); queued as messages, they would be
        // treated twice.
        if (SocketIoClient::systemEvents().contains(event.name))
            return;
        receive(event.name, event.data(), event.bytes);
    }, this);
    // Only the map is pruned. m_acceptedInOrder keeps its entries, and isDuplicate() copes with
    // one whose key has already gone.
    const qint64 limit = nowMs() - qint64(kSocketGuardMinutes) * 60 * 1000;
    m_messageTimestamps.removeIf([limit](const auto &entry) { return entry.value() < limit; });
}

void SocketService::receive(const QString &event, Json data, qsizetype packetBytes)
{
    // Nothing more than a place in the queue here: a burst of packets read
    // in one turn costs their reading only, the rest waits for its slice.
    // What a packet weighs in memory once parsed: a few times its text.
    const qsizetype bytes = 4 * std::max<qsizetype>(packetBytes, 64);
    ++m_tally.received;
    // A message heavier than the whole allowance is refused before the loop below, which would
    // otherwise empty the queue and still find no room for it.
    if (bytes > inboxByteLimit) {
        ++m_dropped;
        ++m_tally.dropped;
        return;
    }
    // Full: the oldest waiting go, so that what is kept of a record is its
    // latest change.
    while (!m_inbox.empty() && (qsizetype(m_inbox.size()) >= inboxLimit || m_inboxBytes + bytes > inboxByteLimit)) {
        // m_inboxBytes must equal the sum of the waiting weights, so the weight is taken off
        // before the entry that holds it is popped.
        m_inboxBytes -= m_inbox.front().bytes;
        m_inbox.pop_front();
        ++m_dropped;
        ++m_tally.dropped;
    }
    m_inbox.push_back({event, std::move(data), bytes});
    m_inboxBytes += bytes;
    // The flag keeps at most one drain pending, however many packets arrive before the event loop
    // comes round.
    if (!m_drainScheduled) {
        m_drainScheduled = true;
        QTimer::singleShot(0, this, &SocketService::drainInbox);
    }
}

// Handles messages in order of arrival until the time of the slice is spent, then books another
// turn if some are left. The clock is read after each message, so every slice handles at least one
// and the queue moves on even when a single message takes longer than the slice.
void SocketService::drainInbox()
{
    m_drainScheduled = false;
    ++m_tally.slices;
    QElapsedTimer slice;
    slice.start();
    {
        const LogBurst::Scope lines(*m_logBurst);
        // One slice, then the window's turn: a click or a repaint waits no
        // longer than that, however many messages are waiting.
        while (!m_inbox.empty()) {
            // Moved out and uncounted before it is handled, so the queue and its byte total
            // already agree whatever the handling does, a new arrival included.
            Received next = std::move(m_inbox.front());
            m_inbox.pop_front();
            m_inboxBytes -= next.bytes;
            ++m_tally.handled;
            handleMessage(next.event, next.data, SocketMessages::messageKey(next.event, next.data));
            if (slice.elapsed() >= sliceMs)
                break;
        }
    }
    if (!m_inbox.empty()) {
        // Created at the first slice that leaves messages behind and kept across the following
        // ones, so one guard spans the whole burst; it is released below when the queue is empty.
        if (!m_burstNoCompaction)
            m_burstNoCompaction.emplace();
        m_drainScheduled = true;
        QTimer::singleShot(0, this, &SocketService::drainInbox);
        return;
    }
    m_burstNoCompaction.reset();
    // The queue is empty: the summaries of the burst are written once here, not at the end of each
    // slice.
    m_logBurst->flush();
    tellDropped();
}

// Sums up a burst in at most two lines and puts both counts back to zero, so the next burst tells
// only its own losses. Nothing is written when nothing was lost; the running totals in m_tally are
// not touched.
void SocketService::tellDropped()
{
    if (m_dropped > 0)
        Log::warn(QStringLiteral("Socket: rafale de messages : %1 message(s) ignoré(s), la file d'attente était pleine "
                                 "(%2 au plus) ; la prochaine synchronisation rattrape leurs changements")
                      .arg(m_dropped)
                      .arg(inboxLimit));
    if (m_notificationsLeftOut > 0)
        Log::write(QStringLiteral("🔕 Socket: rafale de messages : %1 notification(s) ni enregistrée(s) ni affichée(s)")
                       .arg(m_notificationsLeftOut));
    m_dropped = 0;
    m_notificationsLeftOut = 0;
}

// Answers whether the key was accepted less than two seconds ago, and remembers it when it was
// not. A refused repeat does not renew the time: with the same message at 0, 1.5 and 3 seconds,
// the second is refused and the third accepted.
bool SocketService::isDuplicate(const QString &key)
{
    constexpr qint64 windowMs = 2000;
    // Bounds the memory under a flood: above this count the oldest keys are forgotten even if
    // their two seconds are not over.
    constexpr size_t remembered = 50000;
    const qint64 at = nowMs();
    // A key accepted two whole seconds ago or more never makes a duplicate
    // again: the oldest go first, so the memory holds one window.
    while (!m_acceptedInOrder.empty()
           && (at - m_acceptedInOrder.front().first >= windowMs || m_acceptedInOrder.size() > remembered)) {
        // These names refer into the front entry, so pop_front() has to come last.
        const auto &[when, old] = m_acceptedInOrder.front();
        // The map entry goes only if it still carries this time. The key may have been pruned when
        // a listener was installed, or accepted again since, and a newer time must survive.
        const auto it = m_messageTimestamps.find(old);
        if (it != m_messageTimestamps.end() && it.value() == when)
            m_messageTimestamps.erase(it);
        m_acceptedInOrder.pop_front();
    }
    const auto seen = m_messageTimestamps.constFind(key);
    // Whole seconds are compared: 1999 ms gives 1 and is a duplicate, 2000 ms gives 2 and is not.
    // That matches the 2000 ms after which the loop above forgets a key.
    if (seen != m_messageTimestamps.constEnd() && (at - seen.value()) / 1000 < 2)
        return true;
    m_messageTimestamps.insert(key, at);
    m_acceptedInOrder.emplace_back(at, key);
    return false;
}

// Counts notifications in windows of one second, each opened by the first request that finds the
// previous one over. An admitted request uses up a place, so it is asked last, once nothing else
// can stop the notification.
bool SocketService::admitNotification()
{
    // A rate over the system's seconds: a test that stops the application's
    // clock must not stop the window.
    const qint64 at = QDateTime::currentMSecsSinceEpoch();
    // A negative start means that no window has been opened yet. A clock set back also opens a new
    // one; otherwise a full window would stay full until the clock caught up.
    if (m_notificationWindowMs < 0 || at - m_notificationWindowMs >= 1000 || at < m_notificationWindowMs) {
        m_notificationWindowMs = at;
        m_notificationsInWindow = 0;
    }
    if (m_notificationsInWindow < notificationsPerSecond) {
        ++m_notificationsInWindow;
        return true;
    }
    ++m_notificationsLeftOut;
    return false;
}

// Counts one failure and decides the client's fate. Below the limit a client that is still trying
// is left alone; at the limit it is dropped in any case. Both ways of dropping it book a retry, so
// the service does not stay offline for good while a token exists.
void SocketService::countFailure(const QString &event)
{
    ++m_consecutiveFailures;
    m_lastFailureTime = now();
    if (m_consecutiveFailures < kSocketFailureLimit) {
        // A client that has stopped trying (its attempts spent, or refused)
        // is replaced later rather than left closed.
        if (!m_socket || !m_socket->isActive()) {
            dropAfterDelivery();
            scheduleRetry();
        }
        return;
    }
    // The event name only chooses the wording of the log line.
    if (event == QStringLiteral("reconnect_failed"))
        Log::write(QStringLiteral("⚠️ Arrêt des tentatives de reconnexion après %1 échecs consécutifs").arg(m_consecutiveFailures));
    else
        Log::write(QStringLiteral("⚠️ Arrêt des tentatives de connexion après %1 échecs consécutifs").arg(m_consecutiveFailures));
    dropAfterDelivery();
    scheduleRetry();
}

// The deferred form of dropConnection(), for use from the client's own handlers. The member is
// cleared at once, so isConnected() is false and on() refuses from here; the flag and its signal
// are left to the caller.
void SocketService::dropAfterDelivery()
{
    // Not from inside the client's own delivery: after it returns.
    QPointer<SocketIoClient> socket = m_socket;
    m_socket = nullptr;
    if (socket) {
        socket->offAll();
        socket->offAny();
        // The client is also the context of the timer: if it is destroyed first, the call is
        // dropped with it.
        QTimer::singleShot(0, socket, [socket] {
            if (socket) {
                socket->close();
                socket->deleteLater();
            }
        });
    }
}

// Books the next connection attempt. Without a token there is nobody to reconnect, so no attempt
// is booked and live updates are no longer told as paused.
void SocketService::scheduleRetry()
{
    if (CurrentSession::token().value_or(QString()).isEmpty()) {
        setLivePaused(false);
        return;
    }
    // Doubles from the first pause up to the longest, until a connection is made.
    qint64 pause = m_retryFirstMs;
    // With a first pause of 5 s and a longest of 60 s, the rounds give 5, 10, 20, 40, then 60 for
    // all later ones. The doubling stops once the limit is reached, so a high round cannot
    // overflow the value.
    for (int i = 0; i < m_retryRound && pause < m_retryLongestMs; ++i)
        pause *= 2;
    pause = std::min<qint64>(pause, m_retryLongestMs);
    ++m_retryRound;
    Log::write(QStringLiteral("   Nouvelle tentative de connexion Socket.IO dans %1 s").arg(double(pause) / 1000.0));
    setLivePaused(true);
    m_retryTimer.start(int(pause));
}

void SocketService::retryNow()
{
    // Checked again because the session may have ended during the pause.
    if (CurrentSession::token().value_or(QString()).isEmpty()) {
        setLivePaused(false);
        return;
    }
    // Both are cleared before initialize(): its guard would otherwise refuse this attempt, as the
    // last failure may be only seconds old.
    m_consecutiveFailures = 0;
    m_lastFailureTime.reset();
    initialize();
}

void SocketService::setLivePaused(bool paused)
{
    if (m_livePaused == paused)
        return;
    m_livePaused = paused;
    emit livePausedChanged(paused);
}

// The link is up: clears the failure state, announces it, then authenticates and catches up. The
// "auth" message goes out before the waiting kitchen orders, and setConnected(true) comes before
// both, since sending an order tests isConnected().
void SocketService::onConnect(SocketIoClient *socket, const QueryItems &auth)
{
    // The address is logged without its query and user info, where credentials can stand.
    Log::write(QStringLiteral("✅ Socket.IO connecté (%1, id %2, transport %3)")
                   .arg(socket->url().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo), socket->id(), socket->transport()));
    m_consecutiveFailures = 0;
    // Saved before the reset two lines below: the disconnect handler restores it when this session
    // proves short.
    m_retryRoundAtConnect = m_retryRound;
    m_connectedAtMs = nowMs();
    m_retryRound = 0;
    m_retryTimer.stop();
    setLivePaused(false);
    setConnected(true);
    socket->emitEvent(QStringLiteral("auth"), queryToJson(auth));
    const QString shopId = queryValue(auth, QStringLiteral("shopid"));
    Log::write(QStringLiteral("🔐 Authentification envoyée (shopid: %1)").arg(shopId.isEmpty() ? QStringLiteral("non fourni") : shopId));
    flushPendingCommandeCuisine();
    if (CurrentSession::businessType().value_or(QString()) == QStringLiteral("5")) {
        // An error while replaying the table orders is logged here and goes no further: the link
        // is already authenticated and stays in use.
        try {
            if (TableOrderEvents *orders = TableOrderEvents::installed())
                orders->reloadAndReplay();
        } catch (const std::exception &e) {
            Log::write(QStringLiteral("⚠️ Replay commandepublic après connexion socket: ") + QString::fromUtf8(e.what()));
        }
    }
}

// Authenticates again after the client has restored the link by itself. The pairs are built anew
// from the session, not taken from those captured at connect, and only the token, shop, type, role
// and laboratories are sent.
void SocketService::onReconnect(const Json &attempts)
{
    Log::write(QStringLiteral("🔄 Socket.IO reconnecté après %1 tentatives").arg(SocketMessages::textOf(attempts)));
    m_consecutiveFailures = 0;
    setConnected(true);
    if (!m_socket)
        return;
    // The same laboratories as at connect, those the user's rights allow:
    // a kitchen agent limited to some laboratories is not widened to all.
    const QueryItems full = buildAuthMap();
    const QString token = queryValue(full, QStringLiteral("token"));
    const QString shopId = queryValue(full, QStringLiteral("shopid"));
    // Without a token or a shop nothing is sent, and the waiting kitchen orders keep waiting.
    if (token.isEmpty() || shopId.isEmpty())
        return;
    Json reduced = Json::object();
    reduced["token"] = JsonText::toStd(token);
    reduced["shopid"] = JsonText::toStd(shopId);
    reduced["type"] = "mobile";
    if (const QString role = queryValue(full, QStringLiteral("role")); !role.isEmpty())
        reduced["role"] = JsonText::toStd(role);
    if (const QString labs = queryValue(full, QStringLiteral("laboratoireIds")); !labs.isEmpty())
        reduced["laboratoireIds"] = JsonText::toStd(labs);
    m_socket->emitEvent(QStringLiteral("auth"), reduced);
    Log::write(QStringLiteral("🔐 Authentification réémise après reconnexion"));
    flushPendingCommandeCuisine();
}

// Registers on the current client only: nothing here carries the handler over to the client that
// replaces it, so a caller has to register again after a new initialize(). Without a client the
// returned Listener is empty. The service is the context when the caller names none.
SocketService::Listener SocketService::on(const QString &event, Handler handler, QObject *context)
{
    if (!m_socket) {
        Log::write(QStringLiteral("⚠️ Socket.IO non initialisé, impossible d'écouter: ") + event);
        return {};
    }
    const quint64 id = m_socket->on(event, [handler = std::move(handler)](const SocketIoEvent &e) { handler(e.data()); },
                                    context ? context : this);
    return Listener{m_socket, event, id};
}

void SocketService::off(const QString &event)
{
    if (m_socket)
        m_socket->off(event);
}

// Goes to the client remembered in the listener, not to the current one, so an old listener cannot
// remove a handler from a client created since.
void SocketService::off(const Listener &listener)
{
    if (listener.isValid())
        listener.socket->off(listener.event, listener.id);
}

// While disconnected the event is logged and lost, and the ack is not called: a caller must not
// wait on it without a check of its own.
void SocketService::emitEvent(const QString &event, const Json &data, std::function<void(const Json &)> ack,
                              QObject *context)
{
    if (!isConnected()) {
        Log::write(QStringLiteral("⚠️ Socket.IO non connecté, impossible d'émettre: ") + event);
        return;
    }
    if (ack)
        m_socket->emitEvent(event, data, std::move(ack), context);
    else
        m_socket->emitEvent(event, data);
}

// False when the link is down, otherwise the client's own answer. The connection test comes first
// because m_socket may be null.
bool SocketService::send(const QString &event, const Json &data)
{
    return isConnected() && m_socket->emitEvent(event, data);
}

// Not queued: a change made while disconnected is not sent later by this method.
void SocketService::emitCaisseSync(const QString &action, const Json &caisse, const QString &shopId)
{
    if (!isConnected())
        return;
    Json payload = Json::object();
    payload["shopid"] = JsonText::toStd(shopId);
    payload["action"] = JsonText::toStd(action);
    payload["caisse"] = caisse;
    send(QStringLiteral("caisse_sync"), payload);
}

void SocketService::emitTablesSync(const QString &action, const QString &shopId, const QString &tableId,
                                   const Json &ventab, const QString &vtid)
{
    if (!isConnected())
        return;
    // The time is noted before sending, so it is already there if the server sends the change
    // back. An entry exactly 12000 ms old is kept, one of 12001 ms goes; without a vtid there is
    // nothing to note.
    if (!vtid.isEmpty()) {
        const qint64 at = nowMs();
        m_lastEmittedTablesSyncByVtid.insert(vtid, at);
        m_lastEmittedTablesSyncByVtid.removeIf([at](const auto &entry) { return at - entry.value() > kTablesEchoMs; });
    }
    Json payload = Json::object();
    payload["shopid"] = JsonText::toStd(shopId);
    payload["tabid"] = JsonText::toStd(tableId);
    payload["vtid"] = JsonText::toStd(vtid);
    payload["action"] = JsonText::toStd(action);
    // Receivers get an object in every case: a null or a list is replaced by an empty one.
    payload["ventab"] = ventab.is_object() ? ventab : Json::object();
    send(QStringLiteral("tables_sync"), payload);
}

void SocketService::emitSettingsSync(const Json &settings, const QString &shopId)
{
    if (!isConnected())
        return;
    Json payload = Json::object();
    payload["shopid"] = JsonText::toStd(shopId);
    payload["settings"] = settings;
    send(QStringLiteral("settings_sync"), payload);
}

// Builds the order without sending it, so the same payload can go out at once or wait in the
// queue. Items are included only as a list that is not empty, and the table only when it has an
// id; the ids and the amount travel as text.
Json SocketService::commandeCuisinePayload(const QString &date, const Json &items, const QStringList &laboratoireIds,
                                           const QString &montant, const QString &pointDeVenteId, const QString &shopId,
                                           const QString &vid, const std::optional<QString> &tableId)
{
    Json p = Json::object();
    p["shopid"] = JsonText::toStd(shopId);
    p["vid"] = JsonText::toStd(vid);
    p["pointDeVenteId"] = JsonText::toStd(pointDeVenteId);
    Json labs = Json::array();
    for (const QString &id : laboratoireIds)
        labs.push_back(JsonText::toStd(id));
    p["laboratoireIds"] = labs;
    p["montant"] = JsonText::toStd(montant);
    p["date"] = JsonText::toStd(date);
    if (items.is_array() && !items.empty())
        p["items"] = items;
    if (tableId && !tableId->isEmpty())
        p["tableId"] = JsonText::toStd(*tableId);
    // The moment the order was built: one that waits in the queue keeps this time and not that of
    // its sending.
    p["timestamp"] = JsonText::toStd(Clock::now().toString(Qt::ISODateWithMs));
    return p;
}

// Sends a kitchen order, or keeps it when the link is down. The payload is built before the test,
// so a waiting order is complete and needs nothing from the caller later. The queue lives in
// memory.
void SocketService::emitCommandeCuisine(const QString &date, const Json &items, const QStringList &laboratoireIds,
                                        const QString &montant, const QString &pointDeVenteId, const QString &shopId,
                                        const QString &vid, const std::optional<QString> &tableId)
{
    const Json payload = commandeCuisinePayload(date, items, laboratoireIds, montant, pointDeVenteId, shopId, vid, tableId);
    if (!isConnected()) {
        m_pendingCommandeCuisine.push_back(payload);
        Log::write(QStringLiteral("📋 Socket déconnecté: commande_cuisine mise en file (vid=%1, %2 en attente)")
                       .arg(vid)
                       .arg(m_pendingCommandeCuisine.size()));
        return;
    }
    // Noted before sending, like the table changes, with 15000 ms as the longest age kept.
    const qint64 at = nowMs();
    m_lastEmittedCommandeCuisineByVid.insert(vid, at);
    m_lastEmittedCommandeCuisineByVid.removeIf([at](const auto &entry) { return at - entry.value() > kKitchenEchoMs; });
    send(QStringLiteral("commande_cuisine"), payload);
    Log::write(QStringLiteral("📤 Socket: commande_cuisine envoyée (vid=%1, labos=%2)").arg(vid).arg(laboratoireIds.size()));
}

// Called after each authentication. When both the connect and the reconnect event arrive, the
// second call finds the queue empty and sends nothing twice.
void SocketService::flushPendingCommandeCuisine()
{
    if (!isConnected() || m_pendingCommandeCuisine.empty())
        return;
    // The queue is emptied before the loop, so an order added while these are being sent goes into
    // the new array and not into the one being walked.
    const Json copy = std::move(m_pendingCommandeCuisine);
    m_pendingCommandeCuisine = Json::array();
    for (const Json &payload : copy) {
        send(QStringLiteral("commande_cuisine"), payload);
        Log::write(QStringLiteral("📤 Socket: commande_cuisine en file envoyée (vid=%1)").arg(memberText(payload, "vid")));
    }
}

// The status is applied on this device whether or not it could be sent, through the same
// applyVenteLaboStatus() that handles one received from the socket. Both sides therefore work from
// the same payload.
void SocketService::emitVenteLaboStatus(const QString &date, const QString &status, const QString &pointDeVenteId,
                                        const QString &shopId, const QString &vid)
{
    Json payload = Json::object();
    payload["shopid"] = JsonText::toStd(shopId);
    payload["vid"] = JsonText::toStd(vid);
    payload["labo"] = JsonText::toStd(status);
    payload["date"] = JsonText::toStd(date);
    payload["timestamp"] = JsonText::toStd(Clock::now().toString(Qt::ISODateWithMs));
    if (!pointDeVenteId.isEmpty())
        payload["pointDeVenteId"] = JsonText::toStd(pointDeVenteId);
    if (isConnected()) {
        send(QStringLiteral("vente_labo_status"), payload);
        Log::write(QStringLiteral("📤 Socket: vente_labo_status envoyé (vid=%1, labo=%2, pdv=%3)").arg(vid, status, pointDeVenteId));
    }
    applyVenteLaboStatus(payload);
}

// False means only that the link was down and nothing was sent; true does not confirm that anyone
// received the broadcast.
bool SocketService::emitAdminNotificationBroadcast(const QString &author, const std::optional<QStringList> &businessTypes,
                                                   const QString &message, const std::optional<QString> &id,
                                                   const std::optional<QString> &shopId, const QString &targetMode,
                                                   const QString &title)
{
    if (!isConnected()) {
        Log::write(QStringLiteral("⚠️ Socket non connecté — broadcast admin notification ignoré"));
        return false;
    }
    const QString shop = shopId.value_or(QString()).trimmed();
    Json payload = Json::object();
    payload["title"] = JsonText::toStd(title);
    // The text goes out under two names, message and body, and the shop as both shopid and shopId;
    // the row below repeats the title and the message.
    payload["message"] = JsonText::toStd(message);
    payload["body"] = JsonText::toStd(message);
    payload["shopid"] = JsonText::toStd(shop);
    payload["shopId"] = JsonText::toStd(shop);
    payload["targetMode"] = JsonText::toStd(targetMode);
    payload["type"] = "admin_broadcast";
    payload["table"] = "notification";
    payload["action"] = "create";
    if (!author.isEmpty())
        payload["author"] = JsonText::toStd(author);
    if (businessTypes && !businessTypes->isEmpty())
        payload["businessTypes"] = JsonText::toStd(businessTypes->join(u','));
    if (!shop.isEmpty())
        payload["shopIds"] = JsonText::toStd(shop);
    Json inner = Json::object();
    // value_or() evaluates its argument first, so a new id is drawn even when the caller gives
    // one.
    inner["id"] = JsonText::toStd(id.value_or(BusinessId::nextText()));
    inner["title"] = JsonText::toStd(title);
    inner["message"] = JsonText::toStd(message);
    inner["date"] = JsonText::toStd(Clock::now().toString(Qt::ISODateWithMs));
    inner["event"] = "admin";
    Json source = Json::object();
    source["source"] = "admin_notification";
    source["shopId"] = JsonText::toStd(shop);
    // The source is stored as JSON text inside the row, not as a nested object, so a reader has to
    // parse it.
    inner["payload"] = JsonText::toStd(JsonText::dumpText(source));
    // A list of one row, the shape in which givenTexts() looks for a first row.
    payload["data"] = Json::array({inner});
    Log::write(QStringLiteral("📤 Socket: admin_notification — title=%1 mode=%2 shop=%3").arg(title, targetMode, shop));
    send(QStringLiteral("admin_notification"), payload);
    // The mode "all" sends the same payload a second time under another event name.
    if (targetMode == QStringLiteral("all"))
        send(QStringLiteral("admin_broadcast"), payload);
    return true;
}

// The counter grows at each call, so the signal carries a new value every time, even for two
// orders in a row.
void SocketService::bumpCommandeCuisineReceived()
{
    ++m_commandeCuisineReceived;
    emit commandeCuisineReceivedChanged(m_commandeCuisineReceived);
}

// True when the message, or something it carries, names another shop; handleMessage() then leaves
// it entirely aside. One foreign row is enough to refuse the whole message. A text is not unpacked
// here and passes.
bool SocketService::foreignShop(const QString &event, const Json &data) const
{
    if (!data.is_object())
        return false;
    // The message's own shop, and that of every row it carries; the rows a
    // record change applies are checked again once unwrapped.
    std::optional<QString> shop = IncomingShop::otherShop(data);
    for (const char *key : {"data", "caisse", "ventab", "settings"}) {
        // Once a shop is found, the remaining members are skipped and the first one found is the
        // one logged.
        const Json *inner = shop ? nullptr : RowValues::member(data, key);
        if (!inner)
            continue;
        if (inner->is_array()) {
            for (const Json &row : *inner) {
                shop = IncomingShop::otherShop(row);
                if (shop)
                    break;
            }
        } else {
            shop = IncomingShop::otherShop(*inner);
        }
    }
    if (!shop)
        return false;
    Log::write(QStringLiteral("⚠️ Socket: %1 d'une autre boutique ignoré (shopid=%2)").arg(event, *shop));
    return true;
}

// Exact names, case included. Any other event may still raise a notification, but applyLocally()
// changes no record for it.
bool SocketService::isRecordChangeEvent(const QString &event)
{
    return event == QStringLiteral("database_update") || event == QStringLiteral("db_update")
           || event == QStringLiteral("record_change");
}

// Handles a message at once, without the queue, but under the same duplicate rule. The losses of a
// burst are told here only when nothing is waiting; otherwise drainInbox() tells them when it
// finishes.
void SocketService::handleMessage(const QString &event, const Json &data)
{
    handleMessage(event, data, SocketMessages::messageKey(event, data));
    if (m_inbox.empty())
        tellDropped();
}

namespace socket_service {

// Chatter about the connection: only where it stands alone (a text, or a map
// that is no record change), so that a product named "Connecteur" is still
// applied.
bool isConnectionChatter(const Json &data)
{
    if (data.is_string() && JsonText::toQString(data.get_ref<const std::string &>()).toLower().contains(QStringLiteral("connect")))
        return true;
    // The text of the whole map is searched, so the word may stand anywhere in it. A map with a
    // table, an action or data is spared, whatever its values say.
    return data.is_object() && !data.contains("table") && !data.contains("action") && !data.contains("data")
           && SocketMessages::textOf(data).toLower().contains(QStringLiteral("connect"));
}

// A sale's line is told with its sale, never alone (logged when dropped).
bool isSaleLineNotice(const QString &event, const QString &lowerEvent, const Json &data)
{
    // A table called plain "item" is not enough: the message must also speak of a sale.
    // {"table":"item","data":[{"vente":"12"}]} is dropped, while the same table with rows that do
    // not mention one goes on. What is dropped here changes no record either.
    if (data.is_object()) {
        const QString table = lowerText(data, "table");
        const QString serialized = SocketMessages::textOf(data).toLower();
        const Json *rows = RowValues::member(data, "data");
        const bool itemLine = table == QStringLiteral("itemvente") || table == QStringLiteral("item_vente")
                              || lowerEvent.contains(QStringLiteral("itemvente")) || lowerEvent.contains(QStringLiteral("item_vente"))
                              || (table == QStringLiteral("item")
                                  && (serialized.contains(QStringLiteral("itemvente")) || serialized.contains(QStringLiteral("item_vente"))
                                      || (rows && SocketMessages::textOf(*rows).toLower().contains(QStringLiteral("vente")))));
        if (itemLine)
            Log::write(QStringLiteral("⚠️ Notification d'item de vente ignorée - Event: %1, Table: %2").arg(event, table));
        return itemLine;
    }
    if (!data.is_string())
        return false;
    // In a text the two words may stand apart: "Vente: 3 items" is dropped as well.
    const QString lower = JsonText::toQString(data.get_ref<const std::string &>()).toLower();
    if (lower.contains(QStringLiteral("itemvente")) || lower.contains(QStringLiteral("item_vente"))
        || (lower.contains(QStringLiteral("item")) && lower.contains(QStringLiteral("vente")))) {
        Log::write(QStringLiteral("⚠️ Notification d'item de vente ignorée - Event: ") + event);
        return true;
    }
    return false;
}

// The message as a map when it is one (or a text that holds one), and what
// it says in words otherwise.
struct Decoded {
    // Empty unless the message is an object or a text that parses to one; applyLocally() then
    // changes nothing.
    std::optional<Json> map;
    QString message;
};

Decoded decode(const QString &event, const Json &data)
{
    // The text {"table":"vente"} ends up as a map, like the object itself, while a text such as
    // [1,2] parses but is no object and is kept as words.
    Decoded out;
    if (data.is_object()) {
        out.map = data;
        out.message = QStringLiteral("Nouveau message reçu");
        return out;
    }
    if (!data.is_string()) {
        out.message = SocketMessages::textOf(data);
        return out;
    }
    const QString text = JsonText::toQString(data.get_ref<const std::string &>());
    QString error;
    std::optional<Json> decoded = JsonText::parse(text, &error);
    // Ordinary words do not parse either and are no error; only a text nested too deeply is worth
    // a warning.
    if (!decoded && !JsonText::depthWithin(QStringView(text)))
        Log::warn(QStringLiteral("Socket: message %1 refusé : %2").arg(event, error));
    if (decoded && decoded->is_object()) {
        out.map = std::move(decoded);
        out.message = QStringLiteral("Nouveau message reçu");
    } else {
        out.message = text;
    }
    return out;
}

struct Shown {
    QString title;
    QString body;
};

// The map's own title and body, else its first row's; "Notification" and the
// message when neither names a title.
Shown givenTexts(const Json &map, const QString &message)
{
    const Shown fallback{QStringLiteral("Notification"), message};
    Shown shown{memberText(map, "title").trimmed(), memberText(map, "message").trimmed()};
    if (shown.body.isEmpty())
        shown.body = memberText(map, "body").trimmed();
    if (!shown.title.isEmpty()) {
        if (shown.body.isEmpty())
            shown.body = message;
        return shown;
    }
    // Consulted only when the map has no title. Title and body then come from the same row: a body
    // found on the map is not paired with the title of a row. A row without a title leads to the
    // fallback.
    const Json *list = RowValues::member(map, "data");
    if (!list || !list->is_array() || list->empty() || !list->front().is_object())
        return fallback;
    const Json &first = list->front();
    shown = {memberText(first, "title").trimmed(), memberText(first, "message").trimmed()};
    if (shown.body.isEmpty())
        shown.body = memberText(first, "content").trimmed();
    if (shown.title.isEmpty())
        return fallback;
    if (shown.body.isEmpty())
        shown.body = message;
    return shown;
}

// Decides in handleMessage() whether a message has anything to show: one that still has the
// default title is applied but not displayed.
bool isDefaultTitle(const QString &title)
{
    return title.toLower() == QStringLiteral("notification") || title.trimmed().isEmpty();
}

// Searches for parts of words, so "shop_update" and "joined_room" both count. Such events may be
// shown without a title of their own.
bool namesShop(const QString &lowerEvent)
{
    return lowerEvent.contains(QStringLiteral("shop")) || lowerEvent.contains(QStringLiteral("room"))
           || lowerEvent.contains(QStringLiteral("join"));
}

// The title and body a notification of the message would show; an event of
// the shop's room without a title of its own is named after the event.
Shown shownTexts(const QString &event, const QString &lowerEvent, const Decoded &decoded)
{
    Shown shown{QStringLiteral("Notification"), decoded.message};
    if (decoded.map) {
        // The map's own title goes first. The plain word "Notification" counts as none, and
        // formatTitle() then tries the table and action: a created sale becomes "Création de
        // vente".
        shown = givenTexts(*decoded.map, decoded.message);
        if (shown.title == QStringLiteral("Notification"))
            shown.title = SocketMessages::formatTitle(*decoded.map);
    }
    if (!namesShop(lowerEvent) || !isDefaultTitle(shown.title))
        return shown;
    // The body is the first of these that is not empty: the shop id, the room, then a fixed
    // sentence.
    if (event.contains(QStringLiteral("join"))) {
        shown.title = QStringLiteral("Connexion au magasin");
        shown.body = decoded.map ? memberText(*decoded.map, "shopid") : QString();
        if (shown.body.isEmpty() && decoded.map)
            shown.body = memberText(*decoded.map, "room");
        if (shown.body.isEmpty())
            shown.body = QStringLiteral("Connexion réussie");
    } else {
        // "shop_update" gives "Événement: SHOP UPDATE", with the whole map as body when there is
        // one.
        shown.title = QStringLiteral("Événement: ") + QString(event).replace(u'_', u' ').toUpper();
        if (decoded.map)
            shown.body = SocketMessages::textOf(*decoded.map);
    }
    return shown;
}

} // namespace socket_service

// Runs one message through its stages: refuse, apply, then show. The order matters. The foreign
// shop test stands before anything that writes, and the records are updated before the display
// tests, so a message that is not shown still takes effect.
void SocketService::handleMessage(const QString &event, const Json &data, const QString &key)
{
    using namespace socket_service;
    try {
        const QString lowerEvent = event.toLower();
        // Covers names such as "disconnect" and "reconnect" too; the state of the link is followed
        // by the handlers of installLifecycle().
        if (lowerEvent.contains(QStringLiteral("connect")))
            return;
        // Whatever the event, what names another shop changes nothing here.
        if (foreignShop(event, data))
            return;
        // These events end here: they skip the duplicate test and show no notification through
        // showReceived(), so the same one received twice is applied twice.
        if (applyShopEvent(event, data))
            return;
        if (isConnectionChatter(data) || isSaleLineNotice(event, lowerEvent, data))
            return;
        // Stands before the duplicate test, so a repeated message reaches it as well. Only a
        // message that arrives as an object does: a text holding JSON is decoded further down.
        if (data.is_object())
            applyCommandePublicFromSocketMap(data);
        // Asking also records the key, so it comes after the filters: messages set aside above
        // take no room in the memory of accepted keys.
        if (isDuplicate(key)) {
            Log::write(QStringLiteral("⚠️ Message dupliqué ignoré - Event: ") + event);
            return;
        }
        Log::write(QStringLiteral("📨 Message Socket.IO reçu - Event: %1, Data: %2").arg(event, SocketMessages::textOf(data)));
        const Decoded decoded = decode(event, data);
        const Shown shown = shownTexts(event, lowerEvent, decoded);
        applyLocally(event, decoded.map);
        if (isDefaultTitle(shown.title) && !namesShop(lowerEvent)) {
            Log::write(QStringLiteral("⚠️ Notification ignorée (affichage) - Titre par défaut: \"%1\"").arg(shown.title));
            return;
        }
        showReceived(event, decoded.map, shown.title, shown.body);
    } catch (const std::exception &e) {
        // The error ends this message only; drainInbox() goes on with the next one.
        Log::write(QStringLiteral("❌ Erreur lors du traitement du message Socket.IO: ") + QString::fromUtf8(e.what()));
    }
}

// True means that the event is one of these five and needs nothing further, whatever the handler
// made of its content.
bool SocketService::applyShopEvent(const QString &event, const Json &data)
{
    if (event == QStringLiteral("tables_sync")) {
        applyTablesSync(data);
    } else if (event == QStringLiteral("settings_sync")) {
        applySettingsSync(data);
    } else if (event == QStringLiteral("caisse_sync")) {
        applyCaisseSync(data);
    } else if (event == QStringLiteral("commande_cuisine")) {
        Log::write(QStringLiteral("📥 Socket: notification commande_cuisine reçue — ") + SocketMessages::textOf(data));
        handleCommandeCuisineNotification(data);
    } else if (event == QStringLiteral("vente_labo_status")) {
        Log::write(QStringLiteral("📥 Socket: vente_labo_status reçu (caisse) — ") + SocketMessages::textOf(data));
        applyVenteLaboStatus(data);
    } else {
        return false;
    }
    return true;
}

void SocketService::applyLocally(const QString &event, const std::optional<Json> &map)
{
    if (!map) {
        Log::write(QStringLiteral("⚠️ dataMap est null, pas de mise à jour locale possible"));
        return;
    }
    QStringList keys;
    // Keys exist on an object only; decode() fills the map with nothing else, so key() is valid
    // here.
    for (auto it = map->begin(); it != map->end(); ++it)
        keys << JsonText::toQString(it.key());
    Log::write(QStringLiteral("🔑 Clés du message: ") + keys.join(QStringLiteral(", ")));
    // Only the events that carry record changes change records.
    if (isRecordChangeEvent(event))
        m_recordChanges->updateLocalData(*map);
    else
        Log::write(QStringLiteral("ℹ️ Socket: événement \"%1\" sans mise à jour locale").arg(event));
}

// The last stage, after the records have been updated: each early return drops the display alone,
// not the change. The limit per second comes last, so a notification stopped by the settings page
// does not use up a place.
void SocketService::showReceived(const QString &event, const std::optional<Json> &map, const QString &title,
                                 const QString &body)
{
    NotificationService &notifications = NotificationService::instance();
    if (notifications.isPaused()) {
        Log::write(QStringLiteral("🔕 Notification socket ignorée (page Réglages ouverte)"));
        return;
    }
    // While the table orders' settings page is visible, client orders are not shown. They are
    // recognised by their table, by the event name or by the title, since a message without a map
    // offers only the last two.
    if (TableOrderEvents *orders = TableOrderEvents::installed(); orders && orders->settingsPageVisible()) {
        const QString table = map ? lowerText(*map, "table") : QString();
        if (table == QStringLiteral("commandepublic") || event.toLower() == QStringLiteral("table_order")
            || title.toLower().contains(QStringLiteral("commande client")))
            return;
    }
    // A burst of messages raises a few notifications, not one each.
    if (!admitNotification())
        return;
    notifications.showSocketMessage(map, event, body, title);
}
