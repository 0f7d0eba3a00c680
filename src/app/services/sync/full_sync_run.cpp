/*
 * Rebuilds the local data of a shop from the server: it sends the queued local changes, downloads
 * everything, decodes it, empties the local boxes and applies the elements one after the other.
 * The steps are asynchronous, each starting the next from its callback, and share the session
 * values, the two timers and the m_cancelled flag. The gate is taken before any step and given
 * back in end, where failures, cancellations and successes of a begun run meet. Local data is
 * cleared only once the reply has been decoded, so an earlier failure leaves it in place. The
 * object deletes itself after ended, so it must live on the heap.
 */
#include "services/sync/full_sync_run.h"

#include "common/change_notifiers.h"
#include "common/internet_helper.h"
#include "common/json_decode.h"
#include "common/request_helpers.h"
#include "common/session/session.h"
#include "models/boxes.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/auth_service.h"
#include "services/shop_change_cleanup.h"
#include "services/stock/stock_service.h"
#include "services/sync/role_update.h"
#include "services/sync/sync_exchange.h"
#include "services/sync/sync_gate.h"
#include "services/updates_sync_service.h"

#include <QFutureWatcher>
#include <QTimer>

namespace {

// Minutes appear only when there are some and never roll over into hours: 5430 gives "5s 430ms",
// 125430 gives "2m 5s 430ms" and 3700000 gives "61m 40s 0ms".
QString duration(qint64 ms)
{
    QString out;
    const qint64 minutes = ms / 60000;
    if (minutes > 0)
        out += QString::number(minutes) + QStringLiteral("m ");
    out += QStringLiteral("%1s %2ms").arg((ms / 1000) % 60).arg(ms % 1000);
    return out;
}

QString kilobytes(qint64 bytes, int decimals)
{
    return QString::number(double(bytes) / 1024.0, 'f', decimals);
}

QString kindOfError(const QString &error)
{
    return error.toLower();
}

} // namespace

FullSyncRun::FullSyncRun(qint64 instanceId) : m_instanceId(instanceId), m_client(new SyncHttpClient(this)) {}

// Covers a run destroyed before it ended, which would otherwise keep the gate shut for other
// synchronisations. After end the flag is already false, so the gate is not left twice.
FullSyncRun::~FullSyncRun()
{
    if (m_holdsGate)
        SyncGate::instance().leave(SyncGate::Holder::Full);
}

// Only raises the flag and closes the client; it does not end the run itself. The next step that
// checks the flag does, or onPulled when the transfer reports Closed. A run still waiting for the
// gate ends once it has obtained it.
void FullSyncRun::cancel()
{
    m_cancelled = true;
    m_client->close();
}

// After a cancellation, late callbacks may still come through here; they change neither the
// progress nor the status and emit nothing.
void FullSyncRun::setState(double progress, const QString &status)
{
    if (m_cancelled)
        return;
    m_progress = progress;
    m_status = status;
    emit stateChanged();
}

// Keeps two texts, the error message and the shorter status line. A cancelled run shows neither,
// but end is called in both cases so that the gate and the progress notifier are released.
void FullSyncRun::fail(const QString &message, const QString &status)
{
    if (!m_cancelled) {
        m_errorShown = true;
        m_errorMessage = message;
        m_status = status;
        emit stateChanged();
    }
    end();
}

// Sorts errors by their text, in lower case so that "Stack Overflow" matches too. Those naming a
// stack or an overflow get a fixed message without the technical detail; the others show the error
// text itself.
void FullSyncRun::failCritical(const QString &error)
{
    const QString lower = kindOfError(error);
    if (lower.contains(QStringLiteral("stack")) || lower.contains(QStringLiteral("overflow"))) {
        Log::error(QStringLiteral("ERREUR CRITIQUE SYNC: ") + error);
        fail(QStringLiteral("Données trop complexes - la synchronisation a échoué. Réessayez."),
             QStringLiteral("Erreur de synchronisation"));
        return;
    }
    Log::error(QStringLiteral("ERREUR CRITIQUE SYNC: ") + error);
    fail(QStringLiteral("Erreur de synchronisation: ") + error, QStringLiteral("Erreur réseau - Vérifiez votre connexion"));
}

// The notifier is raised before the gate is asked for, so time spent waiting behind another
// synchronisation already counts as in progress. The run timer includes that wait as well.
void FullSyncRun::start()
{
    if (m_started || m_cancelled)
        return;
    m_started = true;
    m_runTimer.start();
    Log::write(QStringLiteral("⏱️ [SYNC TIMER] Début de la synchronisation"));
    Commons::syncInProgressNotifier().setValue(true);
    begin();
}

void FullSyncRun::begin()
{
    // One synchronisation at a time: wait for a running one to end.
    if (!SyncGate::instance().tryEnter(SyncGate::Holder::Full)) {
        Log::write(QStringLiteral("🔵 [DEBUG] Une synchronisation est déjà en cours, attente de sa fin"));
        connect(&SyncGate::instance(), &SyncGate::released, this, [this] {
            // The released signal can reach a run that already has the gate or has ended; neither
            // may enter again.
            if (m_holdsGate || m_ended)
                return;
            // Disconnecting first keeps a single connection: if another waiter takes the gate
            // before this one, begin connects anew, and an old connection left in place would call
            // it twice at the next release.
            disconnect(&SyncGate::instance(), &SyncGate::released, this, nullptr);
            begin();
        });
        return;
    }
    // Set before the cancellation check, because end gives the gate back only when this flag is
    // true.
    m_holdsGate = true;
    if (m_cancelled) {
        end();
        return;
    }
    setState(0, QStringLiteral("Vérification de la connexion..."));
    readSession();
    InternetHelper::instance().hasConnection(this, [this](bool connected) {
        if (!connected) {
            fail(QStringLiteral("Pas de connexion Internet"), QStringLiteral("Pas de connexion Internet"));
            return;
        }
        if (m_cancelled) {
            end();
            return;
        }
        push();
    });
}

// Turns missing values into empty strings, which push and pull test before they send anything. It
// runs in begin and again in pull, so the download uses the session as it stands after the push.
void FullSyncRun::readSession()
{
    const Preferences &prefs = Preferences::instance();
    m_token = CurrentSession::token(prefs).value_or(QString());
    m_shopId = CurrentSession::shopId(prefs).value_or(QString());
    m_deviceId = extractDeviceId(CurrentSession::device(prefs));
}

// Local changes go out before the download because wipe later empties the boxes. A failed flush
// stops the run here, with the local data untouched. An empty queue skips the sending and goes
// straight to pull, which does its own check of the token and the shop.
void FullSyncRun::push()
{
    setState(0.05, QStringLiteral("Chargement des mises à jour locales..."));
    StoreResult<TypedBox<AllUpdate>> queue = Boxes::getUpdates();
    if (!queue) {
        failCritical(queue.errorString());
        return;
    }
    const qsizetype count = queue.value().length();
    if (count == 0) {
        Log::info(QStringLiteral("SYNC: Aucune mise à jour locale à envoyer"));
        setState(0.1, QStringLiteral("Synchronisation complète des données..."));
        pull();
        return;
    }
    if (m_token.isEmpty() || m_shopId.isEmpty()) {
        failCritical(QStringLiteral("Paramètres manquants (token ou shopid)"));
        return;
    }
    setState(0.1, QStringLiteral("Envoi des mises à jour au serveur..."));
    Log::sent(QStringLiteral("SYNC: Envoi de %1 mises à jour locales au serveur").arg(count));
    UpdatesSyncService::PushOptions options;
    options.upid = QString::number(m_instanceId);
    options.device = m_deviceId;
    options.limitMs = pushLimitMs;
    UpdatesSyncService::instance().flush(options, this, [this](UpdatesSyncService::Outcome outcome) {
        const UpdatesSyncService &service = UpdatesSyncService::instance();
        using Outcome = UpdatesSyncService::Outcome;
        if (outcome == Outcome::Sent || outcome == Outcome::NothingToSend) {
            // Only what was sent left the queue; the rest goes with the
            // clean-up's own flush.
            Log::ok(QStringLiteral("SYNC: Mises à jour locales envoyées avec succès"));
            if (m_cancelled) {
                end();
                return;
            }
            setState(0.2, QStringLiteral("Mises à jour sauvegardées. Synchronisation des données depuis le serveur..."));
            pull();
            return;
        }
        if (m_cancelled) {
            end();
            return;
        }
        // The order of the tests matters: 408 is also above zero, so it must come before the
        // general server error. Without a positive status there is no server answer to quote, and
        // the text of the last error is used instead.
        const int status = service.lastStatus();
        if (outcome == Outcome::Offline) {
            fail(QStringLiteral("Pas de connexion Internet"), QStringLiteral("Pas de connexion Internet"));
        } else if (status == 408) {
            Log::warn(QStringLiteral("SYNC: Timeout (30s) lors de l'envoi des mises à jour"));
            fail(QStringLiteral("L'envoi des mises à jour a pris trop de temps (30s)"), QStringLiteral("Timeout - Veuillez réessayer"));
        } else if (status > 0) {
            Log::error(QStringLiteral("SYNC: Erreur serveur (%1) lors de l'envoi des mises à jour").arg(status));
            fail(QStringLiteral("Erreur serveur (%1) lors de l'envoi").arg(status), QStringLiteral("Erreur serveur - Veuillez réessayer"));
        } else {
            const QString error = service.lastError().isEmpty() ? QStringLiteral("erreur inconnue") : service.lastError();
            Log::error(QStringLiteral("Erreur envoi mises à jour: ") + error);
            failCritical(QStringLiteral("Erreur connexion: ") + error);
        }
    });
}

void FullSyncRun::pull()
{
    // Besides timing the download, this clock feeds the final statistics, so their total and their
    // average per element also include the download, the decoding and the clean-up.
    m_pullTimer.start();
    Log::write(QStringLiteral("🔵 [DEBUG] makeIndates() - Début"));
    if (m_cancelled) {
        end();
        return;
    }
    // Progress starts again from 0 here, even after the push had brought it to 0.2: the download
    // fills the range up to 0.1 and the elements the range from 0.1 to 0.95.
    setState(0, QStringLiteral("Récupération des données depuis le serveur..."));
    readSession();
    InternetHelper::instance().hasConnection(this, [this](bool connected) {
        if (!connected) {
            // Nothing was emptied yet: the local data stays as it was.
            fail(QStringLiteral("Pas de connexion Internet"), QStringLiteral("Pas de connexion Internet"));
            return;
        }
        if (m_token.isEmpty() || m_shopId.isEmpty()) {
            Log::error(QStringLiteral("Erreur: Paramètres manquants pour makeIndates"));
            Log::write(QStringLiteral("   - token: ") + (m_token.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("présent")));
            Log::write(QStringLiteral("   - shopid: ") +
                       (m_shopId.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("présent (%1)").arg(m_shopId)));
            end();
            return;
        }
        // A full resynchronisation starts from nothing: no acknowledgement,
        // no cursor (the boxes are emptied once the answer is good).
        const QString acknowledgements = QStringLiteral("[]");
        ApiRequest request = ApiRequest::multipart(QStringLiteral("indates"))
                                 .field(QStringLiteral("token"), m_token)
                                 .field(QStringLiteral("shopid"), m_shopId)
                                 .field(QStringLiteral("data"), acknowledgements);
        // The device is optional, unlike the token and the shop: the request goes out without the
        // field when none is known.
        if (!m_deviceId.isEmpty())
            request.field(QStringLiteral("device"), m_deviceId);
        request.field(QStringLiteral("noimages"), QStringLiteral("1"));
        Log::write(QStringLiteral("🔵 [DEBUG] Envoi requête HTTP..."));
        Log::write(QStringLiteral("🔵 [DEBUG] ") + ApiClient::urlFor(request).toString());
        Log::write(QStringLiteral("🔵 [DEBUG] Requête makeIndates (POST multipart)"));
        // The token and the device are logged as present or absent, not by their value.
        Log::write(QStringLiteral("🔵 [DEBUG] Champs: token=%1, shopid=%2, device=%3, data (%4 caractères): %5")
                       .arg(m_token.isEmpty() ? QStringLiteral("absent") : QStringLiteral("présent"), m_shopId,
                            m_deviceId.isEmpty() ? QStringLiteral("absent") : QStringLiteral("présent"))
                       .arg(acknowledgements.size())
                       .arg(acknowledgements.left(800)));
        Log::write(QStringLiteral("🔵 [DEBUG] Paramètre noimages=1 pour exclure les images base64"));

        m_lastReportBytes = 0;
        m_lastReportMs = 0;
        // Called as bytes arrive, but it reports only after more than 51200 new bytes or more than
        // 2000 ms since the last report. With 30000 new bytes after 500 ms it returns; with 60000
        // it reports. This keeps the log and the stateChanged signals from following every small
        // chunk.
        auto progress = [this](qint64 bytes, qint64 expected) {
            const qint64 ms = m_pullTimer.elapsed();
            if (bytes - m_lastReportBytes <= 51200 && ms - m_lastReportMs <= 2000)
                return;
            m_lastReportBytes = bytes;
            m_lastReportMs = ms;
            double fraction = 0;
            if (expected > 0) {
                fraction = qBound(0.0, double(bytes) / double(expected), 1.0);
            } else {
                // Without an expected size the fraction is estimated from the time alone: 0.01 in
                // the first second, then about 0.45 after 1 s and 0.77 after 10 s. The formula
                // levels off near 0.83, so the bar slows down but never claims to be full.
                const qint64 s = ms / 1000;
                fraction = s < 1 ? 0.01 : qBound(0.0, double(s) / (1 + 1.2 * double(s)), 0.95);
            }
            const qint64 seconds = ms / 1000;
            const double rate = seconds > 0 ? double(bytes) / 1024.0 / double(seconds) : 0;
            // The download takes the first tenth of the bar: half of the bytes received shows as
            // 5%.
            const double shown = 0.1 * fraction;
            Log::write(QStringLiteral("🔵 [DEBUG] Progression: %1 KB reçus en %2s (%3 KB/s) - %4%")
                           .arg(kilobytes(bytes, 2))
                           .arg(seconds)
                           .arg(QString::number(rate, 'f', 2))
                           .arg(QString::number(shown * 100, 'f', 1)));
            setState(shown, QStringLiteral("Réception des données... %1 KB (%2%)")
                                .arg(kilobytes(bytes, 0))
                                .arg(QString::number(shown * 100, 'f', 0)));
        };
        m_client->post(request, {m_headersMs, m_streamMs}, progress,
                       [this](const SyncHttpClient::Result &result) { onPulled(result); });
    });
}

// Sorts the result in two stages: first whether the transfer itself worked, then what
// checkFullReply makes of the status and the body. Only the Decode verdict leads on; each other
// case ends the run before wipe, so the local data stays.
void FullSyncRun::onPulled(const SyncHttpClient::Result &result)
{
    using Failure = SyncHttpClient::Failure;
    const qint64 seconds = m_pullTimer.elapsed() / 1000;
    switch (result.failure) {
    // Closing the client is how cancel stops a transfer, so this ends without an error message.
    case Failure::Closed:
        end();
        return;
    case Failure::SendTimeout:
        Log::warn(QStringLiteral("SYNC: Timeout (120s) lors de l'envoi de la requête"));
        fail(QStringLiteral("La requête a pris trop de temps (120s)"), QStringLiteral("Timeout - Le serveur ne répond pas"));
        return;
    case Failure::ReadTimeout:
        Log::warn(QStringLiteral("SYNC: Timeout (600s) lors de la lecture du stream après %1s").arg(seconds));
        Log::warn(QStringLiteral("SYNC: Timeout (600s) lors de la lecture de la réponse après %1s").arg(seconds));
        fail(QStringLiteral("La synchronisation a pris trop de temps (600s)"),
             QStringLiteral("Timeout - Le serveur met trop de temps à répondre"));
        return;
    case Failure::ReadError:
        Log::warn(QStringLiteral("SYNC: Erreur lors de la lecture de la réponse après %1s: %2").arg(seconds).arg(result.error));
        fail(QStringLiteral("Erreur lors de la réception des données"), QStringLiteral("Erreur réseau - Veuillez réessayer"));
        return;
    case Failure::SendError:
    case Failure::Offline:
        failCritical(result.error);
        return;
    case Failure::None:
        break;
    }
    // The cancellation may come when the body is already complete, in which case no Closed failure
    // tells of it.
    if (m_cancelled) {
        end();
        return;
    }
    Log::write(QStringLiteral("🔵 [DEBUG] Stream lu complètement en %1ms (%2 KB)")
                   .arg(result.elapsedMs)
                   .arg(kilobytes(result.bytes, 2)));
    setState(0.1, QStringLiteral("Données reçues (%1 KB) - Début du traitement...").arg(kilobytes(result.bytes, 0)));

    const SyncExchange::FullCheck check = SyncExchange::checkFullReply(result.status, result.body);
    switch (check.kind) {
    case SyncExchange::FullCheck::ServerTimeout:
        fail(QStringLiteral("La synchronisation a pris trop de temps (600s)"),
             QStringLiteral("Timeout - Le serveur met trop de temps à répondre"));
        return;
    case SyncExchange::FullCheck::ServerError:
        fail(QStringLiteral("Erreur serveur (%1)").arg(result.status), QStringLiteral("Erreur serveur - Veuillez réessayer"));
        return;
    case SyncExchange::FullCheck::Empty:
        // Nothing to rebuild from: the local data is kept.
        fail(QStringLiteral("Le serveur n'a renvoyé aucune donnée lisible. Vos données locales sont conservées."),
             QStringLiteral("Erreur de synchronisation"));
        return;
    case SyncExchange::FullCheck::TooLarge:
        fail(QStringLiteral("Données trop volumineuses - la synchronisation a échoué. Réduisez la quantité de données ou "
                            "contactez le support."),
             QStringLiteral("Réponse trop volumineuse"));
        return;
    case SyncExchange::FullCheck::TooDeep:
        fail(QStringLiteral("Données trop complexes - structure JSON trop profonde."), QStringLiteral("Erreur de synchronisation"));
        return;
    case SyncExchange::FullCheck::Decode:
        break;
    }
    decode(check.text);
}

// Parses the text in a worker so that a large reply does not block the interface. The handler runs
// back in this object's thread, where it can touch the members and go on to wipe.
void FullSyncRun::decode(const QString &text)
{
    setState(0.1, QStringLiteral("Traitement des données reçues..."));
    auto *watcher = new QFutureWatcher<JsonDecoded>(this);
    // Connected before setFuture, so that a decoding that finishes very quickly cannot have its
    // signal missed.
    connect(watcher, &QFutureWatcher<JsonDecoded>::finished, this, [this, watcher] {
        // The watcher is still emitting the signal handled here, so it must not be deleted
        // directly.
        watcher->deleteLater();
        const JsonDecoded decoded = watcher->result();
        if (!decoded.ok()) {
            failCritical(decoded.error);
            return;
        }
        if (m_cancelled) {
            end();
            return;
        }
        m_elements = std::make_shared<const Json>(std::move(*decoded.value));
        wipe();
    });
    watcher->setFuture(decodeJsonListInWorker(text));
}

// From here on the local data is replaced, which is why the decoded elements must already be in
// m_elements. The settings to keep are read before the clean-up and written back first thing after
// it.
void FullSyncRun::wipe()
{
    setState(0.1, QStringLiteral("Nettoyage des données locales..."));
    // The clean-up removes every preference of the shop, but the switches and
    // opening hours were copied from the shop record at sign-in or switch, just
    // before this run, and nothing pulled here brings them back: keep them.
    std::map<QString, Preferences::Value> shopSettings;
    if (!m_shopId.isEmpty()) {
        for (const QString &key : SettingsHelper::shopPreferenceKeys(m_shopId)) {
            // A setting without a stored value is left out, so it stays absent afterwards instead
            // of coming back as an empty one.
            if (auto value = Preferences::instance().value(key))
                shopSettings.emplace(key, *value);
        }
    }
    // The settings are captured by value because the callback may run after wipe has returned and
    // its local map is gone.
    ShopChangeCleanup::clearAll(m_shopId, false, this, [this, shopSettings] {
        for (const auto &[key, value] : shopSettings) {
            if (!Preferences::instance().set(key, value))
                Log::warn(QStringLiteral("SYNC: Réglage de la boutique non conservé: ") + key);
        }
        // Puts the cursor at the start before anything is applied, so a run that stops before an
        // element gets through leaves "0" behind. applyElements adds the real position later.
        if (!SyncExchange::appendCursor(QStringLiteral("0")))
            Log::warn(QStringLiteral("SYNC: Curseur \"0\" non enregistré"));
        // An empty list is a valid answer, for a shop with no records: the run goes on to finish
        // without building indexes or starting the loop.
        if (m_elements->empty()) {
            finish();
            return;
        }
        applyElements();
    });
}

// Must follow the clean-up, so that the indexes are built from the emptied boxes and not from
// records that are gone. The loop receives a bare pointer to them, so m_indexes has to stay set
// while it runs.
void FullSyncRun::applyElements()
{
    m_indexes = std::make_unique<SyncIndexes>();
    QString error;
    if (!m_indexes->build(&error)) {
        failCritical(error);
        return;
    }
    m_loop = new SyncElementLoop(this);
    SyncElementLoop::Options options;
    options.kind = SyncRunKind::Full;
    options.instanceId = QString::number(m_instanceId);
    options.stopRequested = [this] { return m_cancelled; };
    options.progress = [this](int processed, int count) {
        // Maps the elements onto the range from 0.1 to 0.95: 50 of 200 gives 0.25 * 0.85 + 0.1, or
        // 0.3125. The last 0.05 is left for finish.
        const double p = double(processed) / double(count) * 0.85 + 0.1;
        setState(qBound(0.0, p, 0.95), QStringLiteral("Traitement des données (%1/%2)...").arg(processed).arg(count));
    };
    m_loop->start(m_elements, m_indexes.get(), options, [this](const SyncElementLoop::Summary &summary) {
        // The cursor moves up to the last element gone through, never past
        // one that could not be applied.
        QString storeError = summary.storeError;
        // The cursor is written even when the loop reports a store error, since the elements
        // before that error were applied. A "0" is skipped because wipe has already recorded it. A
        // cursor that cannot be saved becomes the error only if there is none yet, so the first
        // cause is the one shown.
        if (!summary.cursorId.isEmpty() && summary.cursorId != QStringLiteral("0")
            && !SyncExchange::appendCursor(summary.cursorId) && storeError.isEmpty())
            storeError = QStringLiteral("curseur non enregistré");
        // Logged before the error is examined, so a failed run leaves its figures too.
        printStatistics(summary);
        if (!storeError.isEmpty()) {
            Log::error(QStringLiteral("SYNC: ") + storeError);
            fail(SyncExchange::storeFailureMessage(storeError), QStringLiteral("Erreur de synchronisation"));
            return;
        }
        setState(0.95, QStringLiteral("Finalisation..."));
        finish();
    });
}

void FullSyncRun::printStatistics(const SyncElementLoop::Summary &summary)
{
    const qint64 total = m_pullTimer.elapsed();
    Log::write(QStringLiteral("⏱️ [SYNC TIMER] ========== STATISTIQUES SYNCHRONISATION =========="));
    Log::write(QStringLiteral("⏱️ [SYNC TIMER] Durée traitement données: %1 (%2ms)").arg(duration(total)).arg(total));
    Log::write(QStringLiteral("⏱️ [SYNC TIMER] Nombre de données traitées: %1").arg(summary.count));
    // Guards the average below against a division by zero.
    if (summary.count > 0) {
        Log::write(QStringLiteral("⏱️ [SYNC TIMER] Temps moyen par donnée: %1ms")
                       .arg(QString::number(double(total) / summary.count, 'f', 2)));
    }
    Log::write(QStringLiteral("⏱️ [SYNC TIMER] Éléments par table:"));
    // Starts at -1 to tell a table that did not appear at all from one listed with 0 elements.
    int tabales = -1;
    for (const SyncElementLoop::TableStat &stat : summary.stats) {
        // Below 1 ms no rate can be worked out without dividing by zero. Otherwise it is per
        // second: 50 elements in 200 ms give 250.0.
        const QString rate = stat.ms < 1 ? QStringLiteral("N/A")
                                         : QString::number(double(stat.count) / double(stat.ms) * 1000, 'f', 1);
        Log::write(QStringLiteral("⏱️ [SYNC TIMER]   - %1: %2 éléments en %3ms (%4 éléments/s)")
                       .arg(stat.table)
                       .arg(stat.count)
                       .arg(stat.ms)
                       .arg(rate));
        if (stat.table == QStringLiteral("tabale"))
            tabales = stat.count;
    }
    Log::write(QStringLiteral("⏱️ [SYNC TIMER] table 'tabale' existe: ") +
               (tabales >= 0 ? QStringLiteral("oui (%1 éléments)").arg(tabales) : QStringLiteral("non")));
    Log::write(QStringLiteral("⏱️ [SYNC TIMER] ") + QString(49, u'='));
}

void FullSyncRun::finish()
{
    setState(1, QStringLiteral("Synchronisation terminée !"));
    // Every record of the shop is here: a shop without locations gets its
    // default one, made the same on every device and sent like any change.
    if (!StockService::instance().createDefaultLocationAndDispatchStock(true))
        Log::warn(QStringLiteral("Erreur lors de la création de l'emplacement par défaut: aucun emplacement"));
    // The role and the sign-in preferences are settled at once, not after
    // fixed pauses of 300, 50 and 50 ms: nobody waited for those but the
    // user, under "Synchronisation terminée !". One turn of the event loop
    // lets that line be drawn before the home replaces it.
    RoleUpdate::updateRoleFromSync(Preferences::instance(), m_token);
    settleSignInPreferences();
    QTimer::singleShot(0, this, [this] {
        // Lowered before homeRequested, so that whoever opens the home finds no synchronisation in
        // progress. end lowers it again, as it must for the paths that do not come through here.
        Commons::syncInProgressNotifier().setValue(false);
        if (!m_cancelled)
            emit homeRequested();
        // Comes after homeRequested because it emits ended and schedules the deletion of this
        // object.
        end();
    });
}

void FullSyncRun::settleSignInPreferences()
{
    Preferences &prefs = Preferences::instance();
    const bool hasToken = CurrentSession::token(prefs).has_value();
    const bool otp = CurrentSession::otpVerified(prefs).value_or(false);
    const bool hasShop = CurrentSession::shopId(prefs).has_value();
    Log::write(QStringLiteral("🔐 [MakeUpdates] Vérification finale avant navigation vers Home:"));
    Log::write(QStringLiteral("   - token: ") + (hasToken ? QStringLiteral("✅ Présent") : QStringLiteral("❌ Manquant")));
    Log::write(QStringLiteral("   - otp_verified: ") + (otp ? QStringLiteral("true") : QStringLiteral("false")));
    Log::write(QStringLiteral("   - shopid: ") + (hasShop ? QStringLiteral("✅ Présent") : QStringLiteral("❌ Manquant")));
    if (!otp) {
        Log::warn(QStringLiteral("[MakeUpdates] otp_verified manquant - Définition à true"));
        CurrentSession::setOtpVerified(true, prefs);
    }
    // A missing value and an empty one are treated alike; a value that is already there is kept.
    if (CurrentSession::myShop(prefs).value_or(QString()).isEmpty()) {
        Log::warn(QStringLiteral("[MakeUpdates] myshop non défini - Définition à \"active\""));
        CurrentSession::setMyShop(QStringLiteral("active"), prefs);
    }
    // The lines below read the preferences again, so they show what is stored now and not what was
    // meant to be written.
    Log::ok(QStringLiteral("[MakeUpdates] Vérification après sauvegardes:"));
    Log::write(QStringLiteral("   - otp_verified: ") +
               (CurrentSession::otpVerified(prefs).value_or(false) ? QStringLiteral("true") : QStringLiteral("false")));
    Log::write(QStringLiteral("   - myshop: ") + CurrentSession::myShop(prefs).value_or(QString()));
}

// Several paths can lead here, for example a cancellation and a late callback, and only the first
// has an effect. m_ended also stops the handler that waits for the gate from entering again.
void FullSyncRun::end()
{
    if (m_ended)
        return;
    m_ended = true;
    // The timer is invalid when start never ran; the total is then 0.
    const qint64 total = m_runTimer.isValid() ? m_runTimer.elapsed() : 0;
    const QString line = QStringLiteral("⏱️ [SYNC TIMER] ") + QString(40, u'=');
    Log::write(line);
    Log::write(QStringLiteral("⏱️ [SYNC TIMER] SYNCHRONISATION TERMINÉE"));
    Log::write(QStringLiteral("⏱️ [SYNC TIMER] Durée totale: ") + duration(total));
    Log::write(QStringLiteral("⏱️ [SYNC TIMER] Durée totale (ms): %1ms").arg(total));
    Log::write(line);
    Commons::syncInProgressNotifier().setValue(false);
    if (m_holdsGate) {
        // Cleared before leaving, because the released signal may run other handlers at once and
        // the destructor must not leave the gate a second time.
        m_holdsGate = false;
        SyncGate::instance().leave(SyncGate::Holder::Full);
    }
    emit ended();
    // Deferred because the call often comes from a callback of this object or of its children,
    // which must be able to return first. Receivers of ended must not keep the pointer.
    deleteLater();
}
