#include "services/stock/stock_alert_service.h"

#include "platform/log.h"
#include "services/stock/stock_service.h"

#include <QTimer>
#include <exception>

namespace {
QPointer<StockAlertService> &installedAlerts()
{
    static QPointer<StockAlertService> service;
    return service;
}
} // namespace

StockAlertService &StockAlertService::instance()
{
    if (installedAlerts())
        return *installedAlerts();
    static StockAlertService *fallback = new StockAlertService;
    return *fallback;
}

void StockAlertService::setInstance(StockAlertService *service)
{
    installedAlerts() = service;
}

void StockAlertService::startPeriodicCheck()
{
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
        // Nobody is told of the statuses: no notification is asked for.
        const QList<StockAlertStatus> alerts = StockService::instance().getAllActiveAlerts();
        Q_UNUSED(alerts);
        cleanNotificationKeys(QDateTime::currentDateTime());
    } catch (const std::exception &e) {
        Log::write(QStringLiteral("❌ Erreur lors de la vérification des alertes: ") + QString::fromUtf8(e.what()));
    }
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
        if (day.isValid() && QDateTime(day, QTime(0, 0)).msecsTo(now) >= qint64(8) * 24 * 3600 * 1000)
            it = m_notificationKeys.erase(it);
        else
            ++it;
    }
}
