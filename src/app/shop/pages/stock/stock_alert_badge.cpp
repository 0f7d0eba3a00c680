/*
 * Asks StockService for the product's alert and turns the answer into a text and a colour. This
 * happens at construction and on each refresh(); the badge listens to no signal, so its owner must
 * call refresh() after a stock change.
 */
#include "shop/pages/stock/stock_alert_badge.h"

#include "services/stock/stock_service.h"
#include "ui/app_theme.h"
#include "ui/painted.h"
#include "ui/style.h"

StockAlertBadge::StockAlertBadge(const QString &productId, QWidget *parent) : QLabel(parent), m_productId(productId)
{
    setObjectName(QStringLiteral("stockAlertBadge"));
    setAlignment(Qt::AlignCenter);
    setContentsMargins(6, 1, 6, 1);
    Style::setFont(this, 9, Style::Weight::Bold);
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
    // High stock is settled first. For other alerts the current quantity decides: 0 or -2 gives
    // "Rupture", 3 gives "Stock faible".
    if (status->type == AlertType::HIGH_STOCK) {
        setText(QStringLiteral("Stock élevé"));
        colour = AppTheme::primaryColor();
    } else if (service.getCurrentStock(m_productId) <= 0) {
        setText(QStringLiteral("Rupture"));
        colour = AppTheme::hue(Hue::Red, 600);
    } else {
        setText(QStringLiteral("Stock faible"));
        colour = AppTheme::hue(Hue::Red, 200);
    }
    // The colour as text on its own pale tint, edged with it: white on the
    // light red would not read.
    Style::setTint(this, colour, 0.12, 6, 1.0);
    // Undoes the hide() of an earlier refresh that found no alert.
    show();
}
