#pragma once

#include <QObject>
#include <functional>

// This device's totals of the current shop's own sales for today,
// yesterday and the week, as the dashboard counts them. The dashboard's
// holder is one; a screen of another area reads them through this class,
// which the dashboard installs when the library loads.
class SalesTotals : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual qint64 todayTotal() const = 0;
    virtual qint64 yesterdayTotal() const = 0;
    virtual qint64 weekTotal() const = 0;

    // The holder shared by the application, else one made for `owner`
    // (which then owns it); nothing while no source is installed.
    using Source = std::function<SalesTotals *(QObject *owner)>;
    static void setSource(Source source);
    static SalesTotals *forOwner(QObject *owner);

signals:
    void changed();
};
