#include "shop/pages/stock/stock_alert_badge.h"

#include "common/app_theme.h"
#include "services/stock/stock_service.h"

StockAlertBadge::StockAlertBadge(const QString &productId, QWidget *parent) : QLabel(parent), m_productId(productId)
{
    setObjectName(QStringLiteral("stockAlertBadge"));
    setAlignment(Qt::AlignCenter);
    refresh();
}

void StockAlertBadge::refresh()
{
    StockService &service = StockService::instance();
    const auto status = service.checkStockAlerts(m_productId);
    if (!status) {
        clear();
        hide();
        return;
    }
    QColor colour;
    if (status->type == AlertType::HIGH_STOCK) {
        setText(QStringLiteral("Stock élevé"));
        colour = AppTheme::primaryColor();
    } else if (service.getCurrentStock(m_productId) <= 0) {
        setText(QStringLiteral("Rupture"));
        colour = QColor(0xE5, 0x39, 0x35);
    } else {
        setText(QStringLiteral("Stock faible"));
        colour = QColor(0xEF, 0x9A, 0x9A);
    }
    setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; border-radius: 6px; padding: 1px 6px;"
                                 " font-size: 7pt; font-weight: bold; }")
                      .arg(colour.name()));
    show();
}
