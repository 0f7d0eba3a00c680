#pragma once

#include <QLabel>
#include <QString>

// A product's stock alert as a small badge: "Rupture" (red), "Stock élevé"
// (primary colour) or "Stock faible" (light red); hidden when the product
// has no alert.
class StockAlertBadge : public QLabel
{
    Q_OBJECT
public:
    explicit StockAlertBadge(const QString &productId, QWidget *parent = nullptr);
    // Reads the alert again.
    void refresh();

private:
    QString m_productId;
};
