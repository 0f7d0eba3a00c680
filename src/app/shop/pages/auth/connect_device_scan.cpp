/*
 * Lets a signed-in device log another one in by reading the QR code that device shows. A code from
 * the camera or the text field passes through handleScan, which parses it, checks the local
 * session, brings up the socket if necessary and calls send. The first reply, or a timer, settles
 * the request through finishAttempt, which closes the page on success or shows the error and
 * restarts the camera. Two flags steer the page: m_scanning says whether codes are accepted and
 * m_processing whether one is being handled; refreshView derives the controls from them.
 */
#include "shop/pages/auth/connect_device_scan.h"

#include "common/session/session.h"
#include "core/dates/clock.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/scanner/code_source.h"
#include "services/sync/row_values.h"
#include "ui/app_theme.h"
#include "ui/navigator.h"
#include "ui/scanner/barcode_scanner_helper.h"
#include "ui/still_shown.h"
#include "ui/style.h"

#include <QDateTime>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// White over the camera's dark, in both modes.
QColor connectScanInk()
{
    return AppTheme::color(ColorRole::OnPrimary);
}

// Zero or less means no override, so the real timings apply; setTimingsForTesting changes them for
// the whole program, not for one page.
int gReplyTimeoutMs = 0;
int gPollMs = 0;
int gResetDelayMs = 0;

int scanReplyTimeout() { return gReplyTimeoutMs > 0 ? gReplyTimeoutMs : ConnectDeviceScan::replyTimeoutMs; }
int scanPollMs() { return gPollMs > 0 ? gPollMs : ConnectDeviceScan::connectPollMs; }
// The pauses after a verdict (2 s after success, 3 s after an error).
int scanDelay(int realMs) { return gResetDelayMs > 0 ? gResetDelayMs : realMs; }

const char *const kScanReplyEvents[] = {"remote_login_success", "connection_success", "remote_login_response",
                                        "remote_login_error", "connection_error"};

} // namespace

RemoteLoginCode RemoteLoginCode::parse(const QString &code, qint64 nowMs)
{
    RemoteLoginCode result;
    static const QString prefix = QStringLiteral("zav-");
    if (!code.startsWith(prefix)) {
        result.error = QStringLiteral("Ce QR code n'est pas valide pour la connexion.");
        return result;
    }
    static const QString badFormat = QStringLiteral("Format du code QR incorrect.");
    // first is the dash that ends the prefix, last the final dash of the code, so the id between
    // them may itself contain dashes. In "zav-ab-cd-1700", first is 3 and last is 9, the id is
    // "ab-cd" and the stamp "1700".
    const qsizetype first = prefix.size() - 1;
    const qsizetype last = code.lastIndexOf(QLatin1Char('-'));
    // Refuses "zav-" alone, "zav-abc" with no second dash and "zav-abc-" with nothing after it. An
    // empty id, as in "zav--1700", passes here and is caught below.
    if (code.size() <= first + 1 || last == first || last == code.size() - 1) {
        result.error = badFormat;
        return result;
    }
    result.socketId = code.mid(first + 1, last - first - 1);
    if (result.socketId.isEmpty()) {
        result.error = badFormat;
        return result;
    }
    const QString stamp = code.mid(last + 1);
    // Plain digits are required because toLongLong would also take a sign. It still clears ok when
    // the number is too large for 64 bits.
    bool ok = !stamp.isEmpty();
    for (const QChar c : stamp)
        ok = ok && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const qint64 timestamp = ok ? stamp.toLongLong(&ok) : 0;
    if (!ok) {
        result.error = QStringLiteral("Erreur de lecture du code QR.");
        return result;
    }
    result.timestampMs = timestamp;
    // Both times are in milliseconds. An expired code keeps its id and timestamp in the result, so
    // callers must go by the error and not by the filled fields.
    if (nowMs - timestamp > maxAgeMs)
        result.error = QStringLiteral("Code QR expiré. Veuillez en générer un nouveau.");
    return result;
}

// One login request in flight. The listeners and the timer share it, so it outlives the page if
// need be, and done lets the first outcome win.
struct ConnectDeviceScan::Attempt {
    bool done = false;
    QList<SocketService::Listener> listeners;
    QTimer *timer = nullptr;

    // Can be called again without effect, as the list is emptied and the timer pointer cleared.
    // The timer is freed with deleteLater because this may run inside its own timeout.
    void cleanupListeners()
    {
        for (const SocketService::Listener &listener : listeners)
            SocketService::instance().off(listener);
        listeners.clear();
        if (timer) {
            timer->stop();
            timer->deleteLater();
            timer = nullptr;
        }
    }
};

void ConnectDeviceScan::setTimingsForTesting(int replyTimeoutMs, int pollMs, int resetDelayMs)
{
    gReplyTimeoutMs = replyTimeoutMs;
    gPollMs = pollMs;
    gResetDelayMs = resetDelayMs;
}

QString ConnectDeviceScan::errorMessageOf(const Json &payload)
{
    const QString fallback = QStringLiteral("Erreur lors de la connexion");
    if (payload.is_null())
        return QStringLiteral("Erreur: Aucune information reçue du serveur");
    if (payload.is_object()) {
        QString message = fallback;
        // The key match is loose and ignores case, so "errorMessage" counts. The last matching key
        // with a usable value wins: {"error": "Refus", "message": "Session expirée"} gives
        // "Session expirée".
        for (auto it = payload.begin(); it != payload.end(); ++it) {
            const QString key = JsonText::toQString(it.key()).toLower();
            if (!key.contains(QLatin1String("message")) && !key.contains(QLatin1String("error"))
                && !key.contains(QLatin1String("msg")))
                continue;
            if (!it->is_null())
                message = RowValues::textForm(*it).value_or(message);
        }
        // No matching key gave a text, so the first string in the object is used: {"reason":
        // "Refusé"} gives "Refusé".
        if (message == fallback) {
            for (const Json &value : payload) {
                if (value.is_string())
                    return JsonText::toQString(value.get<std::string>());
            }
        }
        return message;
    }
    if (payload.is_string())
        return JsonText::toQString(payload.get<std::string>());
    if (payload.is_array())
        return !payload.empty() && payload.front().is_string() ? JsonText::toQString(payload.front().get<std::string>())
                                                               : fallback;
    return RowValues::textForm(payload).value_or(fallback);
}

ConnectDeviceScan::ConnectDeviceScan(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ConnectDeviceScan"));

    m_scanLineAnimation = ScannerCameraView::makeScanLineAnimation(this);
    m_pulseAnimation = ScannerCameraView::makePulseAnimation(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("connectScanBar"));
    // On the page's own dark fill: the camera's look, the same in both modes.
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 8, 8, 8);
    m_close = Style::button(QStringLiteral("✕"), Style::Button::OnBrand, bar);
    m_close->setObjectName(QStringLiteral("connectScanClose"));
    m_close->setFixedSize(40, 40);
    Style::setFont(m_close, 20);
    m_torchButton = new QPushButton(QStringLiteral("⚡"), bar);
    m_torchButton->setObjectName(QStringLiteral("connectScanTorch"));
    m_torchButton->setFixedSize(40, 40);
    barRow->addWidget(m_close);
    barRow->addWidget(Style::label(QStringLiteral("Connecter un appareil"), Style::Tone::OnPrimary, 18, Style::Weight::Medium, bar),
                      1);
    barRow->addWidget(m_torchButton);
    layout->addWidget(bar);

    auto *view = new ScannerCameraView(m_pulseAnimation, m_scanLineAnimation, this);
    m_view = view;
    view->setObjectName(QStringLiteral("connectScanView"));
    auto *viewLayout = new QVBoxLayout(view);
    viewLayout->setContentsMargins(24, 40, 24, 60);
    auto *hint = new QLabel(QStringLiteral("Scannez le QR code affiché sur l'écran de connexion de l'autre appareil"), view);
    hint->setObjectName(QStringLiteral("connectScanHint"));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    Style::setColors(hint, connectScanInk(), AppTheme::color(ColorRole::Overlay, ThemeMode::Dark), 12);
    Style::setFont(hint, 15);
    hint->setContentsMargins(16, 10, 16, 10);
    viewLayout->addWidget(hint, 0, Qt::AlignTop);
    viewLayout->addStretch(1);
    m_field = new QLineEdit(view);
    m_field->setObjectName(QStringLiteral("connectScanField"));
    m_field->setPlaceholderText(QStringLiteral("Code de connexion (lecteur ou saisie)"));
    viewLayout->addWidget(m_field);
    viewLayout->addSpacing(12);
    m_pill = new QLabel(view);
    m_pill->setObjectName(QStringLiteral("connectScanStatus"));
    m_pill->setAlignment(Qt::AlignCenter);
    m_pill->setMinimumHeight(36);
    Style::setFont(m_pill, 14, Style::Weight::Medium);
    m_pill->setContentsMargins(18, 8, 18, 8);
    viewLayout->addWidget(m_pill, 0, Qt::AlignHCenter);
    layout->addWidget(view, 1);

    connect(m_close, &QPushButton::clicked, this, [this] { closeWith(QVariant()); });
    connect(m_torchButton, &QPushButton::clicked, this, &ConnectDeviceScan::toggleTorch);
    // Serves typed codes and readers that act as a keyboard and end with Enter; blank input is
    // ignored.
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        const QString code = m_field->text().trimmed();
        if (!code.isEmpty())
            handleScan(code);
    });

    m_source = CodeSource::create(this);
    connect(m_source, &CodeSource::detected, this, &ConnectDeviceScan::handleDetection);
    view->follow(m_source);
    refreshView();
}

ConnectDeviceScan::~ConnectDeviceScan()
{
    if (m_source)
        m_source->stop();
}

void ConnectDeviceScan::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget can be shown more than once; the running animation tells that the page has already
    // started, so the camera is not started again.
    if (m_scanLineAnimation->state() != QAbstractAnimation::Running) {
        m_scanLineAnimation->start();
        m_pulseAnimation->start();
        m_source->start();
    }
    m_field->setFocus();
}

void ConnectDeviceScan::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), AppTheme::color(ColorRole::Background, ThemeMode::Dark));
}

void ConnectDeviceScan::handleDetection(const QStringList &values)
{
    if (!m_scanning || m_processing)
        return;
    const QString code = values.isEmpty() ? QString() : values.first();
    if (!code.isEmpty())
        handleScan(code);
}

void ConnectDeviceScan::handleScan(const QString &code)
{
    // Tested again because the text field comes here without passing through handleDetection.
    if (!m_scanning || m_processing)
        return;
    // Set before the first step, so a further detection of the same code is ignored. showError
    // clears it on the failures below; otherwise it holds until finishAttempt.
    m_processing = true;
    setStatus(QStringLiteral("Analyse du code..."), false);

    const RemoteLoginCode parsed = RemoteLoginCode::parse(code, Clock::millis());
    if (!parsed.isValid()) {
        Log::warn(QStringLiteral("[ConnectDevice] Code refusé: ") + parsed.error);
        showError(parsed.error);
        return;
    }
    Log::write(QStringLiteral("🔍 [ConnectDevice] Socket ID: %1, âge: %2 ms")
                   .arg(parsed.socketId)
                   .arg(Clock::millis() - parsed.timestampMs));

    setStatus(QStringLiteral("Connexion en cours..."), false);
    Preferences &prefs = Preferences::instance();
    const QString token = CurrentSession::token(prefs).value_or(QString());
    const QString shopId = CurrentSession::shopId(prefs).value_or(QString());
    if (token.isEmpty()) {
        showError(QStringLiteral("Erreur d'authentification locale."));
        return;
    }
    if (shopId.isEmpty()) {
        showError(QStringLiteral("Informations de boutique manquantes."));
        return;
    }
    if (SocketService::instance().isConnected()) {
        send(parsed.socketId, token, shopId);
        return;
    }
    // The page may be gone when the callback runs, so it holds a guarded pointer and not this.
    QPointer<ConnectDeviceScan> self(this);
    const QString socketId = parsed.socketId;
    SocketService::instance().initialize([self, socketId, token, shopId] {
        if (self)
            self->connectThenSend(socketId, token, shopId, connectPolls);
    });
}

void ConnectDeviceScan::connectThenSend(const QString &socketId, const QString &token, const QString &shopId,
                                        int pollsLeft)
{
    // Checks first and waits afterwards. With pollsLeft at 2 it checks, waits, checks, waits and
    // checks a last time before giving up: three checks for two waits.
    if (SocketService::instance().isConnected()) {
        send(socketId, token, shopId);
        return;
    }
    if (pollsLeft <= 0) {
        showError(QStringLiteral("Impossible de se connecter au serveur."));
        return;
    }
    QPointer<ConnectDeviceScan> self(this);
    QTimer::singleShot(scanPollMs(), this, [self, socketId, token, shopId, pollsLeft] {
        if (self)
            self->connectThenSend(socketId, token, shopId, pollsLeft - 1);
    });
}

void ConnectDeviceScan::send(const QString &socketId, const QString &token, const QString &shopId)
{
    SocketService &socket = SocketService::instance();
    Json payload = Json::object();
    // The id comes from the scanned code and names the other device's socket; the shop and the
    // token are this device's own.
    payload["socketID"] = JsonText::toStd(socketId);
    payload["shopID"] = JsonText::toStd(shopId);
    payload["token"] = JsonText::toStd(token);

    // The listeners exist before the request leaves, so no reply is missed.
    auto attempt = std::make_shared<Attempt>();
    QPointer<ConnectDeviceScan> self(this);
    for (const char *name : kScanReplyEvents) {
        const QString event = QString::fromLatin1(name);
        attempt->listeners.append(socket.on(event, [self, attempt, event](const Json &data) {
            bool success = event == QLatin1String("remote_login_success") || event == QLatin1String("connection_success");
            // This event carries its verdict in the data: only a boolean true under "success"
            // counts, so a missing key or the text "true" is a failure.
            if (event == QLatin1String("remote_login_response"))
                success = data.is_object() && data.contains("success") && data["success"].is_boolean()
                          && data["success"].get<bool>();
            Log::received(QStringLiteral("[ConnectDevice] Réponse ") + event + QStringLiteral(": ")
                          + JsonText::dumpText(LogMask::masked(data)));
            if (attempt->done)
                return;
            // With the page gone there is nothing to show, but the listeners still have to be
            // removed from the shared socket service.
            if (!self) {
                attempt->done = true;
                attempt->cleanupListeners();
                return;
            }
            self->finishAttempt(attempt, success, success ? data : Json(errorMessageOf(data).toStdString()));
        }));
    }
    // Without a parent and with itself as context, the timer still fires after the page is
    // destroyed and can then remove the listeners. cleanupListeners frees it.
    attempt->timer = new QTimer;
    attempt->timer->setSingleShot(true);
    QObject::connect(attempt->timer, &QTimer::timeout, attempt->timer, [self, attempt] {
        if (attempt->done)
            return;
        if (!self) {
            attempt->done = true;
            attempt->cleanupListeners();
            return;
        }
        self->finishAttempt(attempt, false, Json("Timeout: Aucune réponse du serveur après 15 secondes"));
    });

    Log::sent(QStringLiteral("[ConnectDevice] remote_login: socketID=%1, shopID=%2").arg(socketId, shopId));
    // The acknowledgement is just logged; it does not settle the attempt, which waits for one of
    // the reply events.
    socket.emitEvent(QStringLiteral("remote_login"), payload, [](const Json &arguments) {
        Log::received(QStringLiteral("[ConnectDevice] Accusé de réception remote_login: ")
                      + JsonText::dumpText(LogMask::masked(arguments)));
    });
    attempt->timer->start(scanReplyTimeout());

    // The camera rests while the reply is awaited. m_processing stays set, which keeps the close
    // button and the field disabled until the attempt ends.
    m_source->stop();
    m_scanning = false;
    m_processing = true;
    setStatus(QStringLiteral("En attente de confirmation..."), false);
}

void ConnectDeviceScan::finishAttempt(const std::shared_ptr<Attempt> &attempt, bool success, const Json &data)
{
    if (attempt->done)
        return;
    attempt->done = true;
    // Done before the test on the page, so the listeners go even when the page is no longer shown.
    attempt->cleanupListeners();
    if (!StillShown::isShown(this))
        return;
    m_scanning = false;
    // Must be cleared before setStatus, or the pill would show the waiting glyph beside the
    // success message.
    m_processing = false;
    QPointer<ConnectDeviceScan> self(this);
    if (success) {
        Log::ok(QStringLiteral("[ConnectDevice] Appareil connecté"));
        setStatus(QStringLiteral("Connexion réussie !"), false);
        // Leaves the success message readable for a moment, then closes with true; the close
        // button returns an empty value instead.
        QTimer::singleShot(scanDelay(2000), this, [self] {
            if (self && StillShown::isShown(self))
                self->closeWith(true);
        });
        return;
    }
    QString message = data.is_string() ? JsonText::toQString(data.get<std::string>()) : QString();
    if (message.isEmpty())
        message = QStringLiteral("Erreur lors de la connexion");
    showError(message);
    QTimer::singleShot(scanDelay(3000), this, [self] {
        if (self && StillShown::isShown(self))
            self->restartCamera();
    });
}

void ConnectDeviceScan::restartCamera()
{
    m_source->start();
    m_processing = false;
    m_scanning = true;
    refreshView();
}

void ConnectDeviceScan::showError(const QString &message)
{
    m_processing = false;
    setStatus(message, true);
    // Numbers the errors so that an old timer cannot wipe a newer message: with errors at 0 s and
    // 2 s, the first timer finds 1 against 2 at 3 s and leaves the second in place.
    const int generation = ++m_errorGeneration;
    QPointer<ConnectDeviceScan> self(this);
    QTimer::singleShot(scanDelay(3000), this, [self, generation] {
        if (!self || !StillShown::isShown(self) || generation != self->m_errorGeneration || !self->m_scanning)
            return;
        self->setStatus(std::nullopt, false);
    });
}

void ConnectDeviceScan::setStatus(const std::optional<QString> &message, bool error)
{
    m_status = message;
    m_error = error;
    refreshView();
}

void ConnectDeviceScan::refreshView()
{
    m_close->setEnabled(!m_processing);
    m_close->setToolTip(m_processing ? QStringLiteral("Connexion en cours...") : QStringLiteral("Fermer"));
    ScannerCameraView::showTorch(m_torchButton, m_torch);
    m_field->setEnabled(m_scanning && !m_processing);
    m_pill->setVisible(m_status.has_value());
    if (!m_status)
        return;
    const QString glyph = m_error ? QStringLiteral("⚠") : m_processing ? QStringLiteral("◌") : QStringLiteral("✓");
    m_pill->setText(glyph + QStringLiteral("  ") + *m_status);
    // Fills that keep white readable in both modes.
    Style::setColors(m_pill, connectScanInk(),
                     m_error ? AppTheme::color(ColorRole::Expense, ThemeMode::Light) : AppTheme::primaryColor(), 18);
}

void ConnectDeviceScan::toggleTorch()
{
    // The page keeps its own record of the torch and does not read it back from the source, so
    // both must be toggled together.
    m_torch = !m_torch;
    m_source->toggleTorch();
    refreshView();
}

void ConnectDeviceScan::closeWith(const QVariant &result)
{
    // A click and the delayed close after success can both arrive; the flag lets the first
    // through.
    if (m_closing)
        return;
    m_closing = true;
    m_scanLineAnimation->stop();
    m_pulseAnimation->stop();
    m_source->stop();
    // Pops when this page is on top, since otherwise the call would remove another page.
    if (Navigator *nav = Navigator::enclosing(this); nav && nav->currentPage() == this)
        nav->pop(result);
}
