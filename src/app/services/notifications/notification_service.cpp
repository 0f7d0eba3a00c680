/*
 * Shows notifications, records those handed to showSocketMessage and turns taps into navigation.
 * initialize connects the LocalNotifications facility, giving it a tap handler and an in-window
 * banner as fallback; showNotification runs it on demand. showSocketMessage writes a history
 * record, then goes through showNotification. A tap comes back through handleTap, waits a moment,
 * and openTapTarget reads the payload to choose between the order and the notification centre,
 * using the functions installed in NotificationTapTargets. An open settings screen suppresses both
 * storing and showing.
 */
#include "services/notifications/notification_service.h"

#include "core/dates/clock.h"
#include "models/boxes.h"
#include "models/business_id.h"
#include "platform/log.h"
#include "platform/notifications/local_notifications.h"
#include "platform/sound/sound_player.h"
#include "services/notifications/notification_tap_targets.h"
#include "services/sync/row_values.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

namespace {

QPointer<NotificationService> &installedNotificationService()
{
    static QPointer<NotificationService> service;
    return service;
}

// No text under the key reads as an empty string, so openTapTarget can compare the result
// directly.
QString tapText(const Json &map, const char *key)
{
    return RowValues::text(map, key).value_or(QString());
}

} // namespace

NotificationService &NotificationService::instance()
{
    if (installedNotificationService())
        return *installedNotificationService();
    static NotificationService *fallback = new NotificationService;
    return *fallback;
}

void NotificationService::setInstance(NotificationService *service)
{
    installedNotificationService() = service;
}

NotificationService::NotificationService(QObject *parent) : QObject(parent) {}

LocalNotifications &NotificationService::facility() const
{
    return LocalNotifications::instance();
}

void NotificationService::initialize(std::function<void(bool)> done)
{
    if (m_isInitialized) {
        Log::write(QStringLiteral("✅ NotificationService déjà initialisé"));
        if (done)
            done(true);
        return;
    }
    // A call made while the setup runs is queued and gets the outcome at the end; without this the
    // facility would be initialized twice.
    if (m_isInitializing) {
        Log::write(QStringLiteral("⏳ NotificationService en cours d'initialisation..."));
        if (done)
            m_waiting.append(std::move(done));
        return;
    }
    m_isInitializing = true;
    bool ok = false;
    try {
        LocalNotifications &notifications = facility();
        // The facility may keep these callbacks for longer than this service lives, so each one
        // checks `self` before using it.
        QPointer<NotificationService> self(this);
        // Installed before the facility's own initialize, so the banner is in place even if that
        // reports failure. It returns false when no banner has been installed or the banner could
        // not be shown.
        notifications.setFallback([self](int id, const QString &title, const QString &body, const QString &payload) {
            const NotificationTapTargets::Banner &banner = NotificationTapTargets::banner();
            return banner && banner(title, body, [self, id, payload] {
                       if (self)
                           self->handleTap(id, payload);
                   });
        });
        ok = notifications.initialize([self](int id, const QString &payload) {
            if (self)
                self->handleTap(id, payload);
        });
        if (!ok) {
            Log::write(QStringLiteral("❌ Échec de l'initialisation de NotificationService"));
        } else {
            m_isInitialized = true;
            Log::write(QStringLiteral("✅ NotificationService initialisé avec succès"));
            // What an earlier run planned (reminders, scheduled sends).
            notifications.restorePlanned();
        }
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("❌ Erreur lors de l'initialisation de NotificationService: ") + QString::fromUtf8(e.what()));
        ok = false;
    }
    // The flag is cleared and the queue moved out before a callback runs, so a callback may call
    // initialize again without adding to the list being walked. If the facility reports failure,
    // m_isInitialized stays false and a later call tries again.
    m_isInitializing = false;
    const QList<std::function<void(bool)>> waiting = std::move(m_waiting);
    m_waiting.clear();
    if (done)
        done(ok);
    for (const auto &callback : waiting)
        callback(m_isInitialized);
}

bool NotificationService::showSocketMessage(const std::optional<Json> &data, const QString &event, const QString &message,
                                            const QString &title)
{
    try {
        // Checked before the record is written, so a paused message leaves no history.
        // showNotification checks again for its other callers.
        if (isPaused()) {
            Log::write(QStringLiteral("🔕 Message socket ignoré (page Réglages ouverte): ") + title);
            return false;
        }
        const QString payload = data ? JsonText::dumpText(*data) : QString();
        auto box = Boxes::getNotifications();
        // A record that cannot be stored is only logged; the message is still shown.
        if (box.ok()) {
            auto record = std::make_shared<AllNotification>(
                BusinessId::nextText(), title, message,
                Clock::now().toString(Qt::ISODateWithMs), event, payload, false);
            const auto added = box.value().add(record);
            if (added.ok())
                Log::write(QStringLiteral("✅ Notification sauvegardée: ") + title);
            else
                Log::write(QStringLiteral("❌ Erreur lors de la sauvegarde de la notification: ") + added.errorString());
        } else {
            Log::write(QStringLiteral("❌ Erreur lors de la sauvegarde de la notification: ") + box.errorString());
        }
        return showNotification(message, payload, title);
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("❌ Erreur lors de l'affichage du message Socket.IO: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool NotificationService::showNotification(const QString &body, const std::optional<QString> &payload, const QString &title)
{
    try {
        if (isPaused()) {
            Log::write(QStringLiteral("🔕 Notification ignorée (page Réglages ouverte): ") + title);
            return false;
        }
        if (!m_isInitialized) {
            Log::write(QStringLiteral("⚠️ NotificationService non initialisé, initialisation en cours..."));
            bool ok = false;
            initialize([&ok](bool result) { ok = result; });
            if (!ok) {
                Log::write(QStringLiteral("❌ Impossible d'initialiser NotificationService"));
                return false;
            }
        }
        if (!hasPermission())
            Log::write(QStringLiteral("⚠️ Permissions de notification non accordées, tentative d'affichage quand même..."));
        // Counts from 1 in each service object and is spent even when show fails. Appointment
        // reminders use ids from 600000 up, so the two kinds stay apart as long as this counter is
        // below that.
        const int id = ++m_lastNotificationId;
        Log::write(QStringLiteral("   - Tentative d'affichage de la notification (ID: %1)...").arg(id));
        if (!facility().show(id, title, body, payload.value_or(QString()))) {
            Log::write(QStringLiteral("❌ Erreur lors de l'affichage de la notification: aucun affichage disponible"));
            return false;
        }
        Log::write(QStringLiteral("✅ Notification affichée avec succès: %1 - %2").arg(title, body));
        return true;
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("❌ Erreur lors de l'affichage de la notification: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool NotificationService::hasPermission()
{
    try {
        return facility().hasPermission();
    } catch (const std::exception &) {
        return false;
    }
}

// Goes through showNotification like a real message, so it returns false while a settings screen
// is open. Nothing is added to the history, since only showSocketMessage stores records.
bool NotificationService::testNotification()
{
    try {
        Log::write(QStringLiteral("🧪 Début du test de notification..."));
        Log::write(QStringLiteral("   - Service initialisé: %1").arg(m_isInitialized ? QStringLiteral("true") : QStringLiteral("false")));
        if (!m_isInitialized) {
            Log::write(QStringLiteral("   - Initialisation du service..."));
            bool ok = false;
            initialize([&ok](bool result) { ok = result; });
            Log::write(QStringLiteral("   - Résultat initialisation: %1").arg(ok ? QStringLiteral("true") : QStringLiteral("false")));
        }
        Log::write(QStringLiteral("   - Permissions accordées: %1").arg(hasPermission() ? QStringLiteral("true") : QStringLiteral("false")));
        Log::write(QStringLiteral("   - Affichage de la notification système..."));
        // The payload carries no order marker, so tapping the test opens the notification centre.
        Json payload = Json::object();
        payload["type"] = "test";
        payload["timestamp"] = JsonText::toStd(Clock::now().toString(Qt::ISODateWithMs));
        const bool shown = showNotification(
            QStringLiteral("Ceci est une notification de test pour vérifier que les notifications locales fonctionnent correctement."),
            JsonText::dumpText(payload), QStringLiteral("Test de notification"));
        Log::write(shown ? QStringLiteral("✅ Notification de test envoyée avec succès")
                         : QStringLiteral("⚠️ La notification système n'a pas pu être envoyée (mais la bannière devrait être visible)"));
        return shown;
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("❌ Erreur lors du test de notification: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

void NotificationService::openNotificationSettings()
{
    if (facility().openSettings())
        Log::write(QStringLiteral("✅ Paramètres de l'application ouverts"));
    else
        Log::write(QStringLiteral("❌ Erreur lors de l'ouverture des paramètres: aucune page de réglages sur ce bureau"));
}

// A count rather than a flag, because settings pages can overlap: with two open, closing one
// leaves 1 and notifications stay paused.
void NotificationService::pushSettingsPagePause()
{
    ++m_settingsPagePauseCount;
}

void NotificationService::popSettingsPagePause()
{
    // An unmatched pop stays at 0; a negative count would swallow the next push.
    if (m_settingsPagePauseCount > 0)
        --m_settingsPagePauseCount;
}

void NotificationService::playCommandeSound()
{
    SoundPlayer::instance().play(QStringLiteral("commande"));
}

void NotificationService::playTerminerSound()
{
    SoundPlayer::instance().play(QStringLiteral("terminer"));
}

void NotificationService::handleTap(int id, const QString &payload)
{
    Log::write(QStringLiteral("📱 Notification tapée: %1 - %2").arg(id).arg(payload));
    QPointer<NotificationService> self(this);
    // The id is only logged; the payload alone decides the target. The timer has this object as
    // its context, so it is dropped if the service is destroyed during the delay.
    QTimer::singleShot(m_tapDelayMs, this, [self, payload] {
        if (self)
            self->openTapTarget(payload);
    });
}

// Falls back to the notification centre whenever the payload is empty, not a JSON object, not
// about an order, or the order cannot be opened. tapHandled is emitted only for a target that
// reported it opened.
void NotificationService::openTapTarget(const QString &payloadText)
{
    QPointer<NotificationService> guard(this);
    auto openCentre = [guard] {
        const NotificationTapTargets::Centre &centre = NotificationTapTargets::centre();
        if (guard && centre && centre())
            emit guard->tapHandled(QStringLiteral("notifications"));
    };
    const QString payload = payloadText.trimmed();
    if (payload.isEmpty())
        return openCentre();
    QString error;
    const std::optional<Json> decoded = JsonText::parse(payload, &error);
    if (!decoded) {
        Log::write(QStringLiteral("⚠️ Payload notification non parsable: ") + error);
        return openCentre();
    }
    if (!decoded->is_object())
        return openCentre();
    const Json &map = *decoded;
    const QString table = tapText(map, "table").toLower();
    std::optional<Json> order;
    // `data` may be the order itself or a list, of which only the first element is used. Anything
    // else leaves `order` empty.
    if (const Json *data = RowValues::member(map, "data")) {
        if (data->is_object())
            order = *data;
        else if (data->is_array() && !data->empty() && data->front().is_object())
            order = data->front();
    }
    QString vtid = tapText(map, "vtid").trimmed();
    auto present = [](const Json &o, const char *key) {
        const Json *v = RowValues::member(o, key);
        return v && !v->is_null();
    };
    // The table name, the vtid prefix or the shape of the data is enough by itself. An object with
    // an id and items counts as an order even with no table; an id alone does not.
    const bool isOrder = table == QStringLiteral("commandepublic") || vtid.startsWith(QStringLiteral("cp_"))
                         || (order && present(*order, "id") && (present(*order, "items") || present(*order, "payment_method")));
    if (!isOrder)
        return openCentre();
    // With only the vtid "cp_42", this builds an order holding the id "42" and that vtid, so
    // orderId below is filled the same way.
    if (!order && vtid.startsWith(QStringLiteral("cp_"))) {
        Json built = Json::object();
        built["id"] = JsonText::toStd(vtid.mid(3));
        built["vtid"] = JsonText::toStd(vtid);
        order = built;
    }
    std::optional<QString> orderId;
    if (order) {
        if (std::optional<QString> id = RowValues::text(*order, "id"))
            orderId = id->trimmed();
    }
    const std::optional<QString> tabId = RowValues::text(map, "tabid");
    std::optional<QString> fullVtid;
    // The vtid in the payload wins; otherwise order id "42" gives "cp_42". With neither, the value
    // stays unset.
    if (!vtid.isEmpty())
        fullVtid = vtid;
    else if (orderId && !orderId->isEmpty())
        fullVtid = QStringLiteral("cp_") + *orderId;
    QPointer<NotificationService> self(this);
    const NotificationTapTargets::Order &openOrder = NotificationTapTargets::order();
    if (!openOrder)
        return openCentre();
    // The answer may come after this service is gone, hence the check of `self`. A false answer
    // leads to the centre, so the tap still has a target.
    openOrder(order, orderId, tabId, fullVtid, [self, openCentre](bool opened) {
        if (!self)
            return;
        if (opened) {
            emit self->tapHandled(QStringLiteral("order"));
            return;
        }
        openCentre();
    });
}
