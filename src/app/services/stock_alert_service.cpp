/*
 * Keeps the replaceable shared service in a QPointer, which clears itself when that object is
 * destroyed, so instance() then goes back to the default object, built on first need and never
 * deleted.
 */
#include "services/stock_alert_service.h"

#include "platform/log.h"

#include <QPointer>

namespace {
QPointer<StockAlertService> &installed()
{
    static QPointer<StockAlertService> service;
    return service;
}
} // namespace

StockAlertService &StockAlertService::instance()
{
    if (installed())
        return *installed();
    static StockAlertService *fallback = new StockAlertService;
    return *fallback;
}

void StockAlertService::setInstance(StockAlertService *service)
{
    installed() = service;
}

void StockAlertService::startPeriodicCheck()
{
    Log::info(QStringLiteral("[StockAlertService] Vérification des alertes de stock pas encore disponible."));
}
