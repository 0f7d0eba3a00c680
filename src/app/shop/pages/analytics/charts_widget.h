#pragma once

#include "shop/pages/analytics/analytics_provider.h"

#include <QWidget>

// The charts of the sales and expenses views: the column chart of the day
// series and, in the sales view, the pie of the payment split. It draws the
// figures it is given and computes nothing.
class ChartsWidget : public QWidget
{
    Q_OBJECT
public:
    ChartsWidget(const QList<AnalyticsProvider::DayAmount> &dailyData,
                 const QList<AnalyticsProvider::ModeAmount> &paymentModeData, int vente, QWidget *parent = nullptr);

    // The colour of a payment mode's slice.
    static QColor modeColor(const QString &mode);

private:
    QWidget *chartCard(const QString &icon, const QColor &from, const QColor &to, const QString &title,
                       const QString &subtitle, QWidget *chart);
};
