#pragma once

#include <QWidget>
#include <memory>

class AnalyticsProvider;
class AnalyticsState;

// The statistics screen: the current shop's figures for a month or a whole
// year in five views (general, sales, expenses, stock, team), with charts,
// the period's transactions and the financial statement export. It reads
// the local boxes only.
class Analytics : public QWidget
{
    Q_OBJECT
public:
    explicit Analytics(QWidget *parent = nullptr);
    ~Analytics() override;

    // The figures shown (tests and the views read them).
    AnalyticsProvider *provider() const;

private:
    friend class AnalyticsState;
    std::unique_ptr<AnalyticsState> d;
};
