/*
 * Loads the platform statistics for the admin console, holds them in one state object and turns
 * them into a spreadsheet file. A load publishes the session's identity, shows cached statistics
 * when memory has none, checks the connection, sends the request and decodes the answer in a
 * worker; the outcome comes back as a state patch. Changes are announced through `stateChanged`,
 * whose receivers may dispose the provider, so the disposed flag is tested again after
 * publications and at the start of late callbacks. A failure with statistics held becomes a
 * one-shot message, and without them it becomes the error text of the state.
 */
#include "shop/pages/admin/console/super_admin_provider.h"

#include "common/internet_helper.h"
#include "common/json_decode.h"
#include "common/session/session.h"
#include "platform/api_client.h"
#include "platform/log.h"
#include "platform/own_files/own_files.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "platform/share/safe_file_name.h"
#include "platform/share/share_sheet.h"
#include "platform/xlsx/xlsx_writer.h"

#include <QFutureWatcher>
#include <QPointer>

namespace {

// Shared by every provider in the process and read when a request is built, so a change touches
// later requests only.
int providerTimeoutMs = SuperAdminProvider::requestTimeoutMs;

const QString providerSeparator = QString(55, QChar(0x2550));

// What a request that got no answer says to the user.
QString providerFormatLoadError(const ApiReply &reply)
{
    // Tested first, so a reply flagged both timed out and offline gets the timeout text.
    if (reply.timedOut)
        return SuperAdminMessages::timeout;
    // These texts must match `reply.error` as a whole, since a string list's `contains` compares
    // entire entries. The offline branch of `loadStats` relies on the first one to get the
    // connection message.
    static const QStringList socketLevel = {
        QStringLiteral("Pas de connexion internet"),   QStringLiteral("Connexion au serveur refusée"),
        QStringLiteral("Le serveur a fermé la connexion"), QStringLiteral("Serveur introuvable"),
        QStringLiteral("Réseau indisponible"),
    };
    if (reply.offline || socketLevel.contains(reply.error))
        return SuperAdminMessages::connection;
    // Here a fragment anywhere in the error is enough, unlike the list above.
    if (reply.error.contains(QStringLiteral("TimeoutException")) || reply.error.contains(QStringLiteral("pas répondu à temps")))
        return SuperAdminMessages::timeout;
    return SuperAdminMessages::generic;
}

void providerWriteCache(const Json &stats)
{
    // A failed write is only logged: the load that brought these statistics still succeeds.
    if (!Preferences::instance().setString(SuperAdminProvider::cacheKey, JsonText::dumpText(stats)))
        Log::warn(QStringLiteral("[SuperAdmin] Échec écriture cache: ") + Preferences::instance().errorString());
}

} // namespace

SuperAdminState SuperAdminState::copyWith(const Patch &patch) const
{
    SuperAdminState next = *this;
    next.apply(patch);
    return next;
}

void SuperAdminState::apply(const Patch &patch)
{
    SuperAdminState &next = *this;
    if (patch.isLoading)
        next.isLoading = *patch.isLoading;
    if (patch.isRefreshing)
        next.isRefreshing = *patch.isRefreshing;
    if (patch.errorMessage)
        next.errorMessage = *patch.errorMessage;
    // Must stay after the `errorMessage` assignment, so that clearing wins when a patch carries
    // both.
    if (patch.clearError)
        next.errorMessage.clear();
    // An absent value means "keep", so a patch cannot empty the statistics; `handleAnswer` resets
    // the field directly for that.
    if (patch.stats)
        next.stats = patch.stats;
    if (patch.statsFromCache)
        next.statsFromCache = *patch.statsFromCache;
    if (patch.token)
        next.token = *patch.token;
    if (patch.userName)
        next.userName = *patch.userName;
}

std::optional<Json> readSuperAdminStatsCache()
{
    const std::optional<QString> text = Preferences::instance().getString(SuperAdminProvider::cacheKey);
    if (!text || text->isEmpty())
        return std::nullopt;
    QString error;
    // The depth is checked before parsing. When it is refused the parser never runs and `error`
    // stays empty, which is how the log line below tells the two failures apart.
    std::optional<Json> value = isJsonDepthSafe(*text) ? JsonText::parse(*text, &error) : std::nullopt;
    if (!value) {
        Log::warn(QStringLiteral("[SuperAdmin] Cache illisible: ") + (error.isEmpty() ? QStringLiteral("JSON trop profond") : error));
        return std::nullopt;
    }
    // Valid JSON such as `[]` or `3` is treated as no cache, because the state holds its
    // statistics as an object.
    if (!value->is_object())
        return std::nullopt;
    return value;
}

SuperAdminProvider::SuperAdminProvider(QObject *parent) : QObject(parent) {}

void SuperAdminProvider::setRequestTimeoutMsForTesting(int ms)
{
    // Zero or a negative value restores the default of 45000 ms.
    providerTimeoutMs = ms > 0 ? ms : requestTimeoutMs;
}

bool SuperAdminProvider::isPrimaryAdminToken(const QString &token)
{
    const QString admin = Settings::instance().value(QStringLiteral("TEVO_ADMIN_TOKEN"));
    // The emptiness tests keep a session without a token from matching a setting that is not
    // filled in.
    return !token.isEmpty() && !admin.isEmpty() && token == admin;
}

void SuperAdminProvider::emitState(const SuperAdminState &next)
{
    if (m_disposed)
        return;
    // Compared by address: passing `m_state` itself only notifies, with no copy of the statistics
    // and no new generation.
    if (&next != &m_state) {
        m_state = next;
        ++m_statsGeneration;
    }
    emit stateChanged();
}

void SuperAdminProvider::publish(SuperAdminState::Patch patch)
{
    if (m_disposed)
        return;
    // The statistics are moved in and taken out of the patch before `apply`, which would copy
    // them. The generation grows here only, so a patch of flags does not make views redo their
    // work.
    if (patch.stats) {
        m_state.stats = std::move(patch.stats);
        patch.stats.reset();
        ++m_statsGeneration;
    }
    m_state.apply(patch);
    emit stateChanged();
}

QString SuperAdminProvider::consumeSnackBarMessage()
{
    QString message;
    // The swap leaves the member empty, so a second call returns an empty string.
    std::swap(message, m_pendingMessage);
    return message;
}

void SuperAdminProvider::dispose()
{
    // The object stays alive after this. Callbacks still under way see the flag, publish nothing
    // and just run their `done`.
    m_disposed = true;
    disconnect(this, &SuperAdminProvider::stateChanged, nullptr, nullptr);
}

void SuperAdminProvider::loadStats(std::function<void()> done)
{
    // Held by value because the callbacks outlive this call; it also accepts an empty `done`.
    auto finish = [done] {
        if (done)
            done();
    };
    if (m_disposed)
        return finish();
    Preferences &prefs = Preferences::instance();
    const std::optional<QString> token = CurrentSession::token(prefs);
    std::optional<QString> name = CurrentSession::userNom(prefs);
    // The fallback serves an absent name only; one that is present but empty is kept.
    if (!name)
        name = CurrentSession::userName(prefs);
    SuperAdminState::Patch identity;
    identity.token = token;
    identity.userName = name.value_or(QStringLiteral("Utilisateur"));
    publish(identity);

    if (!token || token->isEmpty()) {
        SuperAdminState::Patch expired;
        expired.errorMessage = SuperAdminMessages::sessionExpired;
        expired.isLoading = false;
        expired.isRefreshing = false;
        publish(expired);
        return finish();
    }
    // The cache is read only when memory holds nothing, so it never replaces statistics already
    // loaded. It fills the screen while the request runs.
    if (!m_state.stats) {
        if (std::optional<Json> cached = readSuperAdminStatsCache(); cached && !m_disposed) {
            SuperAdminState::Patch fromCache;
            fromCache.stats = std::move(cached);
            fromCache.statsFromCache = true;
            fromCache.isLoading = false;
            publish(fromCache);
        }
    }
    // A receiver of the publications above may have disposed the provider.
    if (m_disposed)
        return finish();
    // Statistics held, even those just read from the cache, make this a refresh; otherwise it is a
    // first load.
    SuperAdminState::Patch starting;
    (m_state.stats ? starting.isRefreshing : starting.isLoading) = true;
    starting.clearError = true;
    publish(starting);

    const QString sessionToken = *token;
    // The answers can arrive after the provider is destroyed; the pointer is then null and must be
    // tested before any member is read.
    QPointer<SuperAdminProvider> self(this);
    InternetHelper::instance().hasConnection(this, [self, sessionToken, finish](bool connected) {
        if (!self || self->m_disposed)
            return finish();
        if (!connected) {
            ApiReply none;
            none.error = QStringLiteral("Pas de connexion internet");
            Log::error(QStringLiteral("[SuperAdmin] Erreur chargement: ") + none.error);
            self->handleLoadFailure(providerFormatLoadError(none), self->m_state.stats.has_value());
            return finish();
        }
        const ApiRequest request =
            ApiRequest::form(QStringLiteral("superAdmin")).field(QStringLiteral("token"), sessionToken).timeout(providerTimeoutMs);
        Log::write(providerSeparator);
        Log::write(QStringLiteral("🔐 REQUÊTE SUPER ADMIN"));
        Log::write(providerSeparator);
        Log::sent(QStringLiteral("URL: ") + ApiClient::urlFor(request).toString());
        ApiClient::instance().send(request, self, [self, finish](const ApiReply &reply) {
            if (!self || self->m_disposed)
                return finish();
            // Without an answer there is no status to judge, so the error text decides the
            // message.
            if (!reply.answered()) {
                Log::error(QStringLiteral("[SuperAdmin] Erreur chargement: ") + reply.error);
                self->handleLoadFailure(providerFormatLoadError(reply), self->m_state.stats.has_value());
                return finish();
            }
            Log::received(QStringLiteral("Status Code: ") + QString::number(reply.status));
            Log::write(providerSeparator);
            self->handleAnswer(reply.status, reply.body, finish);
        });
    });
}

void SuperAdminProvider::handleAnswer(int status, const QByteArray &body, std::function<void()> done)
{
    if (status == 401 || status == 403) {
        // Not (or no longer) staff: what this device kept of the platform's
        // statistics must not outlive the refusal.
        Preferences::instance().remove(cacheKey);
        // Written field by field because a patch cannot empty the statistics. The generation grows
        // too, so views that compare it drop what they drew.
        m_state.stats.reset();
        m_state.statsFromCache = false;
        m_state.isLoading = false;
        m_state.isRefreshing = false;
        m_state.errorMessage = QStringLiteral("Erreur serveur: ") + QString::number(status);
        ++m_statsGeneration;
        emit stateChanged();
        return done();
    }
    // A status of 500 gives "Erreur serveur: 500"; the statistics held and the cache are left as
    // they are.
    if (status != 200) {
        handleLoadFailure(QStringLiteral("Erreur serveur: ") + QString::number(status), m_state.stats.has_value());
        return done();
    }
    const QString text = QString::fromUtf8(body);
    if (!isJsonDepthSafe(text)) {
        finishDecoded(std::nullopt, QStringLiteral("structure JSON trop profonde"), done);
        return;
    }
    auto *watcher = new QFutureWatcher<JsonDecoded>(this);
    // Connected before `setFuture`, so a decode that ends at once is not missed. `deleteLater`
    // waits for the event loop, so reading the result after it is still valid.
    connect(watcher, &QFutureWatcher<JsonDecoded>::finished, this, [this, watcher, done] {
        watcher->deleteLater();
        const JsonDecoded decoded = watcher->result();
        finishDecoded(decoded.value, decoded.error, done);
    });
    watcher->setFuture(decodeJsonInWorker(text));
}

void SuperAdminProvider::finishDecoded(const std::optional<Json> &value, const QString &error, std::function<void()> done)
{
    if (m_disposed)
        return done();
    if (!value) {
        Log::error(QStringLiteral("Erreur de parsing: ") + error);
        handleLoadFailure(SuperAdminMessages::parsing, m_state.stats.has_value());
        return done();
    }
    Log::ok(QStringLiteral("Données parsées avec succès"));
    SuperAdminState::Patch success;
    if (value->is_object()) {
        QStringList keys;
        for (auto it = value->begin(); it != value->end(); ++it)
            keys << JsonText::toQString(it.key());
        Log::write(QStringLiteral("📊 [LoadStats] Clés disponibles: [") + keys.join(QStringLiteral(", ")) + u']');
        // Only an object reaches the cache, the same condition `readSuperAdminStatsCache` sets
        // when reading it back.
        providerWriteCache(*value);
        if (m_disposed)
            return done();
        success.stats = *value;
    }
    success.statsFromCache = false;
    success.isLoading = false;
    success.isRefreshing = false;
    success.clearError = true;
    publish(success);
    done();
}

void SuperAdminProvider::handleLoadFailure(const QString &message, bool statsOnScreen)
{
    if (m_disposed)
        return;
    SuperAdminState::Patch flags;
    flags.isLoading = false;
    flags.isRefreshing = false;
    // With statistics on screen the error text is left alone. The flags go out first, then the
    // message is stored and a second signal sent, so a receiver calling `consumeSnackBarMessage`
    // finds it on that second signal.
    if (statsOnScreen && m_state.stats) {
        publish(flags);
        m_pendingMessage = message;
        emitState(m_state);
        return;
    }
    flags.errorMessage = message;
    publish(flags);
}

std::optional<SuperAdminActivityReport> SuperAdminProvider::buildActivityReport() const
{
    if (!m_state.stats)
        return std::nullopt;
    return SuperAdminActivityReportBuilder::build(*m_state.stats);
}

void SuperAdminProvider::setExporting(bool exporting)
{
    m_exporting = exporting;
    // The flag changes even after disposal; only the signal is held back.
    if (!m_disposed)
        emit stateChanged();
}

std::optional<SuperAdminActivityExportResult> SuperAdminProvider::exportActivityReport()
{
    const std::optional<SuperAdminActivityReport> report = buildActivityReport();
    if (!report || m_disposed)
        return std::nullopt;
    // Its signal runs receivers that may dispose the provider, hence the tests of `m_disposed`
    // further down.
    setExporting(true);
    XlsxWriter writer(QStringLiteral("Sheet1"));
    for (const QStringList &row : SuperAdminActivityReportBuilder::sheetRows(*report))
        writer.appendRow(row);
    const QByteArray bytes = writer.toBytes(Settings::instance().dataDir());
    if (bytes.isEmpty())
        Log::error(QStringLiteral("[SuperAdmin] Échec de l'export du rapport: ") + writer.errorString());
    if (!m_disposed)
        setExporting(false);
    // Empty bytes are the writer's sign of failure, already logged above.
    if (bytes.isEmpty() || m_disposed)
        return std::nullopt;
    // The name uses the date of the same report that filled the rows, so file and content agree.
    return SuperAdminActivityExportResult{bytes, SuperAdminActivityReportBuilder::fileName(report->generatedAt)};
}

std::optional<QString> SuperAdminProvider::saveActivityReportFile(QString *error)
{
    const std::optional<SuperAdminActivityExportResult> result = exportActivityReport();
    if (!result) {
        if (error)
            *error = QStringLiteral("Export impossible");
        return std::nullopt;
    }
    const QString path = SafeFileName::inside(ShareSheet::exportsDir(), result->fileName, QStringLiteral("rapport.xlsx"));
    // Preset for an empty path: the `||` then skips `replace`, and this text is what the log and
    // the caller receive.
    QString reason = QStringLiteral("Nom de fichier invalide");
    if (path.isEmpty() || !OwnFiles::replace(path, result->bytes, QStringLiteral("[SuperAdmin]"), &reason)) {
        Log::error(QStringLiteral("[SuperAdmin] Échec écriture du rapport: ") + reason);
        if (error)
            *error = reason;
        return std::nullopt;
    }
    return path;
}
