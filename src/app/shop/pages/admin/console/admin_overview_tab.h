#pragma once

#include "core/dates/clock.h"
#include "platform/json.h"

#include <QDateTime>
#include <QWidget>
#include <functional>

class QScrollArea;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

// The console's "Vue d'ensemble" tab: for the primary administrator the
// "Chiffre d'affaire" page (new shops per month, platform distribution and
// comparison, quick figures), then for all staff the "Inactivité" page of
// shops that have not sold for more than 48 hours.
class AdminOverviewTab : public QWidget
{
    Q_OBJECT
public:
    using OpenShop = std::function<void(const Json &shop)>;

    explicit AdminOverviewTab(OpenShop openShop, QWidget *parent = nullptr);

    // Two sub-tabs for the primary administrator, "Inactivité" alone otherwise.
    void setPrimary(bool primary);
    bool isPrimary() const { return m_primary; }
    // New statistics (or none): both pages are drawn again.
    void setStats(const Json *stats);
    // Draws again at `now` (the overview reads the clock when it is drawn).
    void redraw(const QDateTime &now = Clock::now());

    QStringList subTabLabels() const;
    void setCurrentSubTab(int index);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void drawCharts(QVBoxLayout *into);
    void drawInactivity(QVBoxLayout *into, const QDateTime &now);
    void logInactivitySummary(const QDateTime &now);

    OpenShop m_openShop;
    const Json *m_stats = nullptr;
    bool m_primary = false;
    bool m_logged = false;
    QTabBar *m_tabs = nullptr;
    QStackedWidget *m_pages = nullptr;
    QScrollArea *m_chartsPage = nullptr;
    QScrollArea *m_inactivityPage = nullptr;
};
