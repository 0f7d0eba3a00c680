/*
 * Turns low stock and negative location stock into notifications. A timer and one deferred call
 * lead to checkAllAlerts, which gathers the products with an enabled alert and hands them one by
 * one to notifyLowStock; notifyNegativeLocation is a separate entry for one location. Both build a
 * key, ask alreadyNotified whether a stored notification of the same event carries it, and
 * otherwise send a payload holding that key through NotificationService. The key in the payload is
 * what stops a second notice, so its format and its "key" field have to stay in step with
 * alreadyNotified.
 */
#include "services/stock/stock_alert_service.h"

#include "core/dates/clock.h"
#include "models/boxes.h"
#include "platform/json.h"
#include "platform/log.h"
#include "services/notifications/notification_service.h"
#include "services/stock/stock_reading.h"
#include "services/stock/stock_service.h"

#include <QTimer>
#include <exception>

namespace {
QPointer<StockAlertService> &installedAlerts()
{
    // The QPointer turns null when the installed service is destroyed, so instance() then goes
    // back to the default one.
    static QPointer<StockAlertService> service;
    return service;
}
} // namespace

StockAlertService &StockAlertService::instance()
{
    if (installedAlerts())
        return *installedAlerts();
    // Created by the first call that finds nothing installed, and not deleted, so its destructor
    // does not run at program exit.
    static StockAlertService *fallback = new StockAlertService;
    return *fallback;
}

void StockAlertService::setInstance(StockAlertService *service)
{
    installedAlerts() = service;
}

void StockAlertService::startPeriodicCheck()
{
    // Called again, this replaces the timer; a second one would double the checks.
    stopPeriodicCheck();
    m_timer = new QTimer(this);
    m_timer->setInterval(periodMs);
    connect(m_timer, &QTimer::timeout, this, &StockAlertService::checkAllAlerts);
    m_timer->start();
    // Not run inside the caller (start-up): the first check comes from the event loop.
    QTimer::singleShot(0, this, &StockAlertService::checkAllAlerts);
}

void StockAlertService::stopPeriodicCheck()
{
    if (m_timer) {
        m_timer->stop();
        // The event loop deletes the timer later, so this may run from the timer's own timeout.
        // The pointer is cleared at once, and isPeriodic() turns false with it.
        m_timer->deleteLater();
    }
    m_timer = nullptr;
}

void StockAlertService::checkAllAlerts()
{
    if (m_checking)
        return;
    m_checking = true;
    try {
        const QDateTime now = Clock::now();
        cleanNotificationKeys(now);
        // Several alerts for one product give one entry, so it is looked at once per check.
        QStringList products;
        if (const auto alerts = Boxes::getStockAlerts(); alerts.ok()) {
            for (const auto &alert : alerts.value().values()) {
                const QString pid = alert ? alert->productId.value_or(QString()) : QString();
                if (alert && alert->alertEnabled && !products.contains(pid))
                    products << pid;
            }
        }
        for (const QString &pid : products)
            notifyLowStock(pid, now);
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("❌ Erreur lors de la vérification des alertes: ") + QString::fromUtf8(e.what()));
    }
    // Counted also when the check ended in a caught exception.
    ++m_checksRun;
    m_checking = false;
}

void StockAlertService::cleanNotificationKeys(const QDateTime &now)
{
    for (auto it = m_notificationKeys.begin(); it != m_notificationKeys.end();) {
        const QStringList parts = it->split(u'-');
        bool readable = parts.size() >= 4;
        int values[3] = {0, 0, 0};
        for (int i = 0; readable && i < 3; ++i) {
            bool ok = false;
            values[i] = parts[i + 1].toInt(&ok);
            readable = ok;
        }
        const QDate day = readable ? QDate(values[0], values[1], values[2]) : QDate();
        // The age runs from midnight of the key's day: a key of 1 March is kept on 8 March at
        // 23:59 and dropped from 9 March 00:00. A key without a valid date stays.
        if (day.isValid() && QDateTime(day, QTime(0, 0)).msecsTo(now) >= qint64(8) * 24 * 3600 * 1000)
            it = m_notificationKeys.erase(it);
        else
            ++it;
    }
}

QString StockAlertService::notificationKey(const QString &productId, const QDate &day)
{
    // Month and day are not padded: product 12 on 5 March 2024 gives "12-2024-3-5". Stored keys
    // are compared as text, so another format would make today's alert look untold.
    return QStringLiteral("%1-%2-%3-%4").arg(productId).arg(day.year()).arg(day.month()).arg(day.day());
}

bool StockAlertService::alreadyNotified(const QString &key, const char *event) const
{
    const auto box = Boxes::getNotifications();
    // An unreadable box counts as not told: the notice may then come twice, but it is not lost.
    if (!box.ok())
        return false;
    for (const auto &n : box.value().values()) {
        if (!n || n->event.value_or(QString()) != QLatin1String(event))
            continue;
        const std::optional<Json> payload = JsonText::parse(n->payload.value_or(QString()));
        if (payload && payload->is_object() && JsonText::textOf(*payload, "key") == key)
            return true;
    }
    return false;
}

bool StockAlertService::notifyLowStock(const QString &productId, const QDateTime &now)
{
    try {
        const std::optional<StockAlertStatus> status = StockService::instance().checkStockAlerts(productId);
        if (!status || status->type != AlertType::LOW_STOCK)
            return false;
        // A settings screen holds notifications back: the next check tells.
        if (NotificationService::instance().isPaused())
            return false;
        const QString key = notificationKey(productId, now.date());
        if (alreadyNotified(key))
            return false;
        // A product that is missing or has a blank name is told by its id.
        const auto product = StockService::instance().getProduct(productId);
        const QString name = product && !product->nom.value_or(QString()).trimmed().isEmpty() ? product->nom->trimmed() : productId;
        Json payload = Json::object();
        payload["table"] = "stock";
        payload["type"] = notificationEvent;
        payload["productId"] = JsonText::toStd(productId);
        payload["key"] = JsonText::toStd(key);
        // Told once a day even when the desktop could not show it: the
        // centre keeps it.
        m_notificationKeys.insert(key);
        NotificationService::instance().showSocketMessage(payload, QString::fromLatin1(notificationEvent), status->message,
                                                          QStringLiteral("Stock faible : ") + name);
        Log::write(QStringLiteral("🔔 Alerte de stock notifiée pour ") + productId);
        return true;
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("❌ Erreur lors de la vérification des alertes: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool StockAlertService::notifyNegativeLocation(const QString &stockId, const QString &productId,
                                               const QString &locationId, double quantity)
{
    const QString amount = StockReading::shortNumber(quantity);
    // One notice for one fall: a later pull that leaves it where it is tells nothing.
    const QString key = stockId + QLatin1Char('@') + amount;
    // If stock 7 reads -2, the key is "7@-2". A further fall to -3 makes a new key and a new
    // notice; coming back to -2 finds the old one and stays silent.
    if (alreadyNotified(key, negativeLocationEvent))
        return false;
    const auto product = StockService::instance().getProduct(productId);
    const QString name =
        product && !product->nom.value_or(QString()).trimmed().isEmpty() ? product->nom->trimmed() : productId;
    // The id stands in the title unless a location with a name is found.
    QString place = locationId;
    if (const auto locations = Boxes::getLocations(); locations.ok()) {
        for (const auto &l : locations.value().values()) {
            if (l && l->locationId == locationId && !l->name.value_or(QString()).isEmpty()) {
                place = *l->name;
                break;
            }
        }
    }
    Json payload = Json::object();
    payload["table"] = "stock";
    payload["type"] = negativeLocationEvent;
    payload["productId"] = JsonText::toStd(productId);
    payload["locationId"] = JsonText::toStd(locationId);
    payload["key"] = JsonText::toStd(key);
    const QString body =
        QStringLiteral("« %1 » : %2. Deux appareils ont pris les mêmes unités : recomptez ce produit à "
                       "cet emplacement.")
            .arg(name, amount);
    NotificationService::instance().showSocketMessage(
        payload, QString::fromLatin1(negativeLocationEvent), body,
        QStringLiteral("Stock négatif à l'emplacement « %1 »").arg(place));
    Log::write(QStringLiteral("🔔 Stock négatif notifié: %1 à %2 (%3)").arg(productId, locationId, amount));
    return true;
}
