/*
 * Runs a QR sign-in from the connection to the next screen, and announces each visible change with
 * `changed`. A generation tries up to four ways to open a Socket.IO connection; the first that
 * works gives an id, from which the displayed code is built and then renewed by a timer. Events on
 * that connection carry either a one-time code, passed straight to the next screen, or a remote
 * login, which goes through an HTTP request, the storing of the user and a shop lookup. Two
 * members keep overlapping work apart: m_generation outdates earlier attempts, and m_signingIn
 * admits one sign-in at a time.
 */
#include "registration/qr_login_state.h"

#include "common/request_helpers.h"
#include "core/dates/clock.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "platform/socketio/socket_io_client.h"
#include "services/auth_service.h"
#include "services/stock/stock_service.h"
#include "ui/still_shown.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QWidget>

namespace {

// One value for all instances, created at first use. While it is empty, timings() gives the
// defaults.
std::optional<QrLoginState::Timings> &qrTimingsOverride()
{
    static std::optional<QrLoginState::Timings> timings;
    return timings;
}

// A member counts when it exists with a non-null value; taken as text.
std::optional<QString> qrPresentText(const Json &object, const char *member)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(member);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return JsonText::textOf(object, member);
}

// The order of the names is their priority. With {"tel": null, "userId": 7} the null member is
// passed over and `userId` is used.
std::optional<QString> qrFirstPresent(const Json &object, std::initializer_list<const char *> members)
{
    for (const char *member : members) {
        if (auto text = qrPresentText(object, member))
            return text;
    }
    return std::nullopt;
}

} // namespace

QrLoginState::Timings QrLoginState::timings()
{
    return qrTimingsOverride().value_or(Timings());
}

// Timers read timings() again when they are started, so a change acts from the next start on and
// leaves a running timer alone. An empty value brings the defaults back.
void QrLoginState::setTimingsForTesting(const std::optional<Timings> &timings)
{
    qrTimingsOverride() = timings;
}

// Sets the three timers up without starting them. The countdown, the renewal and the watchdog run
// independently, and each checks for itself whether the screen is still open.
QrLoginState::QrLoginState(QWidget *screen) : QObject(screen), m_screen(screen)
{
    m_renewal.setInterval(timings().renewalMs);
    connect(&m_renewal, &QTimer::timeout, this, &QrLoginState::renewalTick);
    m_countdown.setInterval(timings().countdownTickMs);
    connect(&m_countdown, &QTimer::timeout, this, [this] {
        if (!isOpen()) {
            m_countdown.stop();
            return;
        }
        // Going from 1 to 0 still emits `changed`, so that 0 is displayed, and then the timer
        // stops. The code itself stays until renewalTick() replaces it.
        if (m_secondsLeft > 0) {
            --m_secondsLeft;
            emit changed();
        }
        if (m_secondsLeft <= 0)
            m_countdown.stop();
    });
    m_watchdog.setSingleShot(true);
    m_watchdog.setInterval(timings().watchdogMs);
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        // With a code on hand there is nothing to report.
        if (!isOpen() || !m_code.isEmpty())
            return;
        // An error that is already displayed is kept, as it may say more than this general text.
        if (m_error.isEmpty())
            m_error = watchdogText();
        // The attempts under way go on; a later success still shows the code.
        m_generating = false;
        Log::warn(QStringLiteral("[QrLogin] Aucun code après %1 ms").arg(m_watchdog.interval()));
        emit changed();
    });
}

QrLoginState::~QrLoginState()
{
    dispose();
}

// Asked again after each wait, because a timer, a socket event or a reply can come in when the
// screen has been closed. The pointer to the screen becomes null by itself when the widget is
// destroyed.
bool QrLoginState::isOpen() const
{
    return !m_disposed && StillShown::isShown(m_screen.data());
}

// The order of the tests is the priority. A sign-in comes first because the code is emptied when
// it begins: tested later, it would look like Waiting. An error hides a code for the same reason
// of rank.
QrLoginState::View QrLoginState::view() const
{
    if (m_signingIn)
        return View::SigningIn;
    if (!m_error.isEmpty())
        return View::Error;
    if (m_code.isEmpty())
        return View::Waiting;
    return View::CodeShown;
}

// Gives "zav-", the time, a dash and nine characters out of 36. For 1700000000000 that is
// "zav-1700000000000-" and nine more, 27 characters in all. The random part keeps two ids of the
// same millisecond apart.
QString QrLoginState::makeSessionId(qint64 nowMs)
{
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    QString id = QStringLiteral("zav-") + QString::number(nowMs) + u'-';
    QRandomGenerator *random = QRandomGenerator::system();
    // bounded() excludes its upper limit, so the index runs from 0 to 35 and stays inside the
    // alphabet.
    for (int i = 0; i < 9; ++i)
        id += alphabet.at(int(random->bounded(quint32(alphabet.size()))));
    return id;
}

// The id "abc" at 1700000000000 gives "zav-abc-1700000000000". A renewal changes only the time, so
// successive codes lead to the same connection.
QString QrLoginState::remoteLoginCodeFor(const QString &socketId, qint64 nowMs)
{
    return QStringLiteral("zav-") + socketId + u'-' + QString::number(nowMs);
}

// Says what the user can do, never how the connection is made (no server
// kind, port or address).
QString QrLoginState::unreachableText(bool configured)
{
    // This case is a gap in the settings that another attempt cannot fill, so the text does not
    // suggest one.
    if (!configured)
        return QStringLiteral("La connexion par QR code n'est pas disponible sur cet ordinateur : "
                              "l'adresse du serveur de connexion n'y est pas configurée.\n\n"
                              "Solutions :\n"
                              "• Connectez-vous avec votre numéro de téléphone (bouton « Téléphone »)\n"
                              "• Demandez à la personne qui a installé Tevo de configurer le serveur de connexion");
    return QStringLiteral("Impossible de joindre le serveur de connexion.\n\n"
                          "Causes possibles :\n"
                          "• Le serveur est temporairement indisponible\n"
                          "• Problème de connexion réseau\n"
                          "• Pare-feu ou proxy bloquant la connexion\n\n"
                          "Solutions :\n"
                          "• Vérifiez votre connexion Internet\n"
                          "• Réessayez dans quelques instants\n"
                          "• Connectez-vous avec votre numéro de téléphone (bouton « Téléphone »)\n"
                          "• Contactez le support si le problème persiste");
}

QString QrLoginState::watchdogText()
{
    return QStringLiteral("Le QR code n'a pas pu être généré. Rechargez la page ou réessayez.");
}

// Changes the text alone: timers, connection and a generation under way go on.
void QrLoginState::setError(const QString &text)
{
    m_error = text;
    emit changed();
}

void QrLoginState::clearError()
{
    if (m_error.isEmpty())
        return;
    m_error.clear();
    emit changed();
}

void QrLoginState::start()
{
    // This object is the timer's context, so the call is dropped if the state is destroyed during
    // the delay.
    QTimer::singleShot(timings().startDelayMs, this, [this] {
        if (isOpen())
            generateQrCode();
    });
}

void QrLoginState::generateQrCode()
{
    // A second call during a generation is ignored. After the watchdog has fired, m_generating is
    // false while attempts may still be running; a new call then gets through, and the generation
    // number separates the two.
    if (m_generating || !isOpen())
        return;
    m_generating = true;
    // A new generation: what an earlier one still has under way becomes
    // outdated and releases only its own connections.
    const quint64 generation = ++m_generation;
    // The member is emptied before the release, so it does not point to a client that is about to
    // be deleted.
    if (m_socket) {
        SocketIoClient *old = m_socket;
        m_socket = nullptr;
        releaseConnection(old);
    }
    // The renewal timer may still be running from an earlier success. Without an id its ticks do
    // nothing, so no code is built for the connection just closed.
    m_socketId.clear();
    m_error.clear();
    m_code.clear();
    emit changed();
    // Started once for the whole generation, so its delay covers all the attempts and the pauses
    // between them.
    startQrWatchdog();
    // Must precede the attempts, which send it as CTID. All attempts of one generation share the
    // same id.
    m_sessionId = makeSessionId(Clock::millis());
    Log::info(QStringLiteral("[QrLogin] Génération du QR code (session %1)").arg(m_sessionId));
    runAttempt(generation, 0);
}

// Tries the plan at `index` and calls itself with the next index on failure. Indexes 0 to 3 are
// attempts; 4 means that all have failed. The generation is compared on entry, after the pause and
// at the outcome, since a retry can start during either wait.
void QrLoginState::runAttempt(quint64 generation, int index)
{
    static const std::array<AttemptPlan, 4> attempts{{
        {{QStringLiteral("websocket")}, false},
        {{QStringLiteral("polling"), QStringLiteral("websocket")}, false},
        {{QStringLiteral("websocket")}, true},
        {{QStringLiteral("polling")}, false},
    }};
    if (generation != m_generation || !isOpen())
        return;
    if (index >= int(attempts.size())) {
        attemptsFailed();
        return;
    }
    auto go = [this, generation, index] {
        if (generation != m_generation || !isOpen())
            return;
        tryConnectSocket(generation, attempts[size_t(index)], [this, generation, index](std::optional<QString> id) {
            if (generation != m_generation || !isOpen())
                return;
            if (id) {
                attemptsSucceeded(*id);
                return;
            }
            Log::warn(QStringLiteral("[QrLogin] Tentative %1 échouée").arg(index + 1));
            runAttempt(generation, index + 1);
        });
    };
    // The first attempt starts at once; each later one waits for the pause.
    if (index == 0)
        go();
    else
        QTimer::singleShot(timings().pauseMs, this, go);
}

// Makes one attempt and reports through `done`: the connection id on success, nothing on failure.
// On success the client stays in m_socket; on failure it is released before `done` runs, so the
// next attempt starts without one.
void QrLoginState::tryConnectSocket(quint64 generation, const AttemptPlan &plan,
                                    std::function<void(std::optional<QString>)> done)
{
    if (m_socket) {
        SocketIoClient *old = m_socket;
        m_socket = nullptr;
        releaseConnection(old);
    }
    const bool websocket = plan.transports.contains(QStringLiteral("websocket"));
    const bool polling = plan.transports.contains(QStringLiteral("polling"));
    const Timings t = timings();
    // A plan with a single transport has its own limit; one that lists both, such as the second
    // attempt, gets the mixed limit.
    const int timeoutMs = websocket && !polling ? t.websocketAttemptMs
                          : polling && !websocket ? t.pollingAttemptMs
                                                  : t.mixedAttemptMs;

    SocketIoOptions options;
    options.transports = plan.transports;
    if (plan.webType)
        options.query.append({QStringLiteral("type"), QStringLiteral("web")});
    options.query.append({QStringLiteral("CTID"), m_sessionId});
    options.timeoutMs = timeoutMs;
    // runAttempt() decides what follows a failure, so the client must not reconnect by itself. It
    // must not connect on creation either: the handlers below have to be in place before open().
    options.reconnection = false;
    options.autoConnect = false;
    auto *client = new SocketIoClient(Settings::instance().socketUrl(), options, this);
    m_socket = client;

    // The first outcome decides; the others find the attempt settled.
    auto settled = std::make_shared<bool>(false);
    // A child of the client, so it disappears with it.
    auto *timer = new QTimer(client);
    timer->setSingleShot(true);
    QPointer<SocketIoClient> guard(client);
    auto finish = [this, guard, settled, timer, generation, done](std::optional<QString> id) {
        if (*settled)
            return;
        *settled = true;
        timer->stop();
        SocketIoClient *attemptClient = guard.data();
        if (!id && attemptClient) {
            // By now m_socket may hold the client of a newer generation, which this attempt must
            // leave alone.
            if (m_socket == attemptClient)
                m_socket = nullptr;
            releaseConnection(attemptClient);
        } else if (id && generation != m_generation && attemptClient) {
            // Connected for a generation that a retry has replaced.
            releaseConnection(attemptClient);
            return;
        }
        done(id);
    };
    client->on(QStringLiteral("connect"), [guard, finish](const SocketIoEvent &) {
        finish(guard ? std::optional<QString>(guard->id()) : std::nullopt);
    }, this);
    client->on(QStringLiteral("connect_error"), [finish](const SocketIoEvent &event) {
        Log::warn(QStringLiteral("[QrLogin] Erreur de connexion: ") + JsonText::dumpText(event.data()));
        finish(std::nullopt);
    }, this);
    client->on(QStringLiteral("connect_timeout"), [finish](const SocketIoEvent &) { finish(std::nullopt); }, this);
    client->on(QStringLiteral("disconnect"), [](const SocketIoEvent &event) {
        Log::warn(QStringLiteral("[QrLogin] Connexion QR fermée: ") + JsonText::dumpText(event.data()));
    }, this);
    // Ends the attempt even if the client reports neither a connection nor an error.
    connect(timer, &QTimer::timeout, this, [finish] { finish(std::nullopt); });
    // Started before open(), so that an outcome reported during the opening finds a running timer
    // to stop.
    timer->start(timeoutMs);
    client->open();
}

// Handlers go first, so that closing does not call back into an attempt or log a disconnection.
// Deletion is deferred because this can run from inside one of the client's own handlers.
void QrLoginState::releaseConnection(SocketIoClient *client)
{
    if (!client)
        return;
    client->offAll();
    client->offAny();
    client->close();
    client->deleteLater();
}

// The id is stored first because updateQrCode() refuses to work without it. Clearing the error
// lets a late success replace the watchdog's message with the code.
void QrLoginState::attemptsSucceeded(const QString &socketId)
{
    if (!isOpen())
        return;
    m_socketId = socketId;
    m_error.clear();
    m_generating = false;
    m_secondsLeft = validitySeconds;
    Log::ok(QStringLiteral("[QrLogin] Connecté au serveur (socket %1)").arg(socketId));
    updateQrCode();
    m_watchdog.stop();
    startCountdown();
    // Each success has a new client, so the handlers are added once per connection and events are
    // not handled twice.
    listenForConnection();
    // Restarting the timer here gives the first code a full renewal period, whatever was left of
    // an earlier one.
    m_renewal.start(timings().renewalMs);
    emit changed();
}

void QrLoginState::attemptsFailed()
{
    m_socketId.clear();
    m_code.clear();
    // Three cases follow: no service at all, a service without a socket address, and both set but
    // unreachable.
    const Settings &settings = Settings::instance();
    // With no service at all the telephone road fails too: say what is missing.
    m_error = settings.hasService() ? unreachableText(!settings.socketUrl().isEmpty()) : settings.missingServiceText();
    m_generating = false;
    m_renewal.stop();
    m_watchdog.stop();
    Log::error(QStringLiteral("[QrLogin] Les quatre tentatives de connexion ont échoué"));
    emit changed();
}

// Builds a new code for the present connection and gives it the full validity. Leaves everything
// as it is when the screen is closed, there is no connection or a sign-in is being completed.
void QrLoginState::updateQrCode()
{
    if (!isOpen() || m_socketId.isEmpty())
        return;
    if (m_signingIn) {
        Log::info(QStringLiteral("[QrLogin] Connexion en cours: code non renouvelé"));
        return;
    }
    m_code = remoteLoginCodeFor(m_socketId, Clock::millis());
    m_secondsLeft = validitySeconds;
    startCountdown();
    m_watchdog.stop();
    emit changed();
}

// The timer keeps running during a sign-in and its ticks pass without effect. That is how a code
// comes back by itself after stopSigningIn().
void QrLoginState::renewalTick()
{
    if (!isOpen()) {
        m_renewal.stop();
        return;
    }
    if (!m_signingIn && !m_socketId.isEmpty())
        updateQrCode();
}

void QrLoginState::startCountdown()
{
    // Restarted rather than left running, so the first second of a new code is not cut short by a
    // tick that was already due.
    m_countdown.stop();
    m_countdown.start(timings().countdownTickMs);
}

void QrLoginState::startQrWatchdog()
{
    m_watchdog.stop();
    m_watchdog.start(timings().watchdogMs);
}

void QrLoginState::listenForConnection()
{
    SocketIoClient *client = m_socket;
    if (!client)
        return;
    // A scan is only logged; the view changes when the sign-in itself arrives.
    client->on(QStringLiteral("qr_scan_success"), [this](const SocketIoEvent &) {
        if (isOpen())
            Log::info(QStringLiteral("[QrLogin] QR code scanné"));
    }, this);
    // Both event names carry the same kind of payload and share one handler.
    for (const QString &name : {QStringLiteral("qr_auth_success"), QStringLiteral("initconnexion")}) {
        client->on(name, [this](const SocketIoEvent &event) {
            if (isOpen())
                handleOneTimeCode(event.data());
        }, this);
    }
    client->on(QStringLiteral("remote_login"), [this](const SocketIoEvent &event) {
        if (!isOpen())
            return;
        if (m_signingIn) {
            // One sign-in at a time: the first one received is completed.
            Log::warn(QStringLiteral("[QrLogin] remote_login ignoré: une connexion est déjà en cours"));
            return;
        }
        // Set before the payload is read: handleRemoteLogin() may refuse it at once through
        // stopSigningIn(), which acts only while this flag is set.
        m_signingIn = true;
        m_code.clear();
        emit changed();
        handleRemoteLogin(event.data());
    }, this);
}

// A token is required, a telephone is not: without `tel` or `userId` the next screen gets an empty
// one. The flag stays set after `navigate`, so later events and renewal ticks do not disturb the
// screen that follows.
void QrLoginState::handleOneTimeCode(const Json &payload)
{
    const std::optional<QString> token = qrPresentText(payload, "token");
    if (!token || token->isEmpty() || m_signingIn)
        return;
    const QString phone = qrFirstPresent(payload, {"tel", "userId"}).value_or(QString());
    m_signingIn = true;
    m_code.clear();
    emit changed();
    Log::info(QStringLiteral("[QrLogin] Authentification reçue: vérification du code"));
    emit navigate(Next::Opt, phone, *token);
}

// Uses nothing but its arguments. Gives nothing for a status other than 200, a blank body or a
// body that is not a JSON object; a refusal in valid JSON does give an answer, with `success`
// false.
std::optional<QrLoginState::RemoteLoginAnswer> QrLoginState::readRemoteLoginAnswer(int status, const QByteArray &body,
                                                                                   const QString &eventToken,
                                                                                   const QString &eventShopId)
{
    QString text = QString::fromUtf8(body).trimmed();
    if (status != 200 || text.isEmpty())
        return std::nullopt;
    // Markup may come before the JSON: `<br>note {"success":true}` is cut to `{"success":true}`.
    // Without a brace the text stays as it is and fails to parse.
    if (text.startsWith(u'<')) {
        const qsizetype brace = text.indexOf(u'{');
        if (brace >= 0)
            text = text.mid(brace);
    }
    const std::optional<Json> parsed = JsonText::parse(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Json &json = *parsed;
    const auto dataIt = json.find("data");
    // When `data` is missing or not an object, a null value stands in. Lookups in it find nothing
    // and fall through to the next source.
    const Json data = dataIt != json.end() && dataIt->is_object() ? *dataIt : Json();

    RemoteLoginAnswer answer;
    const auto success = json.find("success");
    const auto statusIt = json.find("status");
    // Accepts the boolean true or a `status` text of exactly "success". A number 1 or the text
    // "true" under `success` does not count.
    answer.success = (success != json.end() && success->is_boolean() && success->get<bool>())
                     || (statusIt != json.end() && statusIt->is_string() && statusIt->get<std::string>() == "success");
    // The token is looked for in `data` first, then at the top, then in the event. Telephone and
    // shop go the other way round, top level first. {"shopid":12,"data":{"token":"T"}} gives the
    // token T, the shop 12 and an empty telephone.
    answer.token = qrPresentText(data, "token").value_or(qrPresentText(json, "token").value_or(eventToken));
    answer.telephone = qrFirstPresent(json, {"tel", "telephone"})
                           .value_or(qrFirstPresent(data, {"telephone", "tel"}).value_or(QString()));
    answer.shopId = qrFirstPresent(json, {"shopid", "shopID"})
                        .value_or(qrFirstPresent(data, {"shopid", "shopID"}).value_or(eventShopId));
    answer.answer = json;
    return answer;
}

void QrLoginState::handleRemoteLogin(const Json &payload)
{
    const QString socketId = qrFirstPresent(payload, {"socketID", "SocketID", "socketId"}).value_or(QString());
    const QString shopId = qrFirstPresent(payload, {"shopID", "shopid", "ShopID"}).value_or(QString());
    const QString token = qrPresentText(payload, "token").value_or(QString());
    // All three are needed for the request. An incomplete event ends the sign-in here, so that the
    // next one can be accepted.
    if (socketId.isEmpty() || shopId.isEmpty() || token.isEmpty()) {
        Log::warn(QStringLiteral("[QrLogin] remote_login incomplet (socket %1, boutique %2): ignoré")
                      .arg(socketId, shopId));
        stopSigningIn();
        return;
    }
    ApiRequest request = ApiRequest::form(QStringLiteral("remoteLogin"))
                             .field(QStringLiteral("socketID"), socketId)
                             .field(QStringLiteral("shopid"), shopId)
                             .field(QStringLiteral("token"), token)
                             .timeout(timings().remoteLoginMs);
    const QString device = getDeviceInfoForRequest();
    if (!device.isEmpty())
        request.field(QStringLiteral("device"), device);
    Log::sent(QStringLiteral("[QrLogin] remoteLogin (socket %1, boutique %2)").arg(socketId, shopId));
    // Each refusal in this reply ends with stopSigningIn(). If one did not, m_signingIn would stay
    // set, and neither a renewal nor another remote_login would get through.
    ApiClient::instance().send(request, this, [this, token, shopId, socketId](const ApiReply &reply) {
        if (!isOpen())
            return;
        if (!reply.answered()) {
            Log::warn(QStringLiteral("[QrLogin] remoteLogin: ")
                      + (reply.timedOut ? QStringLiteral("La requête remoteLogin a expiré") : reply.error));
            stopSigningIn();
            return;
        }
        const std::optional<RemoteLoginAnswer> answer = readRemoteLoginAnswer(reply.status, reply.body, token, shopId);
        if (!answer) {
            Log::warn(QStringLiteral("[QrLogin] remoteLogin refusé (statut %1, socket %2, boutique %3)")
                          .arg(reply.status)
                          .arg(socketId, shopId));
            stopSigningIn();
            return;
        }
        // The event's token and shop were checked before sending and serve as fallbacks, so an
        // empty one here comes from the answer itself.
        if (!answer->success || answer->token.isEmpty() || answer->shopId.isEmpty()) {
            Log::warn(QStringLiteral("[QrLogin] remoteLogin sans succès (statut %1, boutique %2)")
                          .arg(reply.status)
                          .arg(answer->shopId));
            stopSigningIn();
            return;
        }
        Log::ok(QStringLiteral("[QrLogin] remoteLogin accepté (boutique %1)").arg(answer->shopId));
        completeLoginAndNavigate(answer->token, answer->telephone, answer->answer);
    });
}

// Stores the user before the shop lookup and goes no further if that fails, so no later screen
// opens without a stored user.
void QrLoginState::completeLoginAndNavigate(const QString &token, const QString &telephone, const Json &answer)
{
    if (!AuthService::saveUserDataToPreferences(answer, telephone, token)) {
        Log::error(QStringLiteral("[QrLogin] Utilisateur non enregistré"));
        stopSigningIn();
        return;
    }
    AuthService::ensureDeviceInfoSaved();
    if (!isOpen())
        return;
    getShop(token);
}

void QrLoginState::getShop(const QString &token)
{
    AuthService::instance().processLoginAfterAuth(token, this, [this](AuthService::Outcome outcome) {
        if (!isOpen())
            return;
        switch (outcome) {
        case AuthService::Outcome::NoShop:
            emit navigate(Next::CreateShop, QString(), QString());
            return;
        case AuthService::Outcome::LookupFailed:
            // Not an account without a shop: leading to the shop creation
            // would make a second shop. The next code can be scanned again.
            Log::warn(QStringLiteral("[QrLogin] Recherche de la boutique impossible: nouvelle tentative au prochain scan"));
            stopSigningIn();
            return;
        case AuthService::Outcome::ShopFound:
            // Comes before the navigation, and the screen is checked again because this call ran
            // in between.
            StockService::instance().createDefaultLocationAndDispatchStock();
            if (isOpen())
                emit navigate(Next::MakeUpdates, QString(), QString());
            return;
        }
    });
}

// The code was emptied when the sign-in began, so the view falls back to Waiting or to an error.
void QrLoginState::stopSigningIn()
{
    if (!m_signingIn)
        return;
    // No code until the next renewal tick rebuilds it.
    m_signingIn = false;
    emit changed();
}

// Final: isOpen() stays false from here on. Raising the generation outdates attempts that are
// waiting for a pause or an outcome. No signal is emitted, since the screen may be in the middle
// of its destruction.
void QrLoginState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    ++m_generation;
    m_renewal.stop();
    m_countdown.stop();
    m_watchdog.stop();
    if (m_socket) {
        SocketIoClient *client = m_socket;
        m_socket = nullptr;
        releaseConnection(client);
    }
}
