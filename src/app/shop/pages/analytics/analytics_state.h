#pragma once

#include "common/dateur.h"
#include "common/dazoz_format.h"
#include "shop/pages/analytics/analytics_provider.h"

#include <QHash>
#include <QPointer>
#include <QString>

class Analytics;
class QColor;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The statistics screen's state: its provider, money formatter and date
// patterns, and the builders of every block. Private to the screen.
class AnalyticsState
{
public:
    explicit AnalyticsState(Analytics *screen);
    ~AnalyticsState();

    void build();
    void redraw();
    void showYearSelector();
    void exportFinancialReport();

    // Amount with its sign and " F".
    QString money(qint64 amount);
    QString fmt(qint64 amount) { return formatter(qAbs(amount)); }
    static QString monthShort(int month);
    static QString formatUiQty(double quantity);
    QList<int> offeredMonths() const;

    QWidget *generalOverview();
    QWidget *ventesDepensesOverview();
    QWidget *topSellingProductsOverview();
    QWidget *alertStrip(int expiring, int outOfStock);
    QWidget *kpiRow(const QList<QWidget *> &tiles);
    QWidget *compactKpiTile(const QColor &colour, const QString &subtitle, const QString &icon, const QString &label,
                            const QString &value);
    QWidget *stockOverview();
    QWidget *stockDetails();
    QWidget *usersOverview();
    // The team view's parts: the active members' count, the best seller,
    // one card per member and its sales or expenses tile.
    QWidget *membersActivity(const QList<AnalyticsProvider::UserStats> &stats);
    QWidget *bestPerformerBanner(const AnalyticsProvider::UserStats &performer);
    QWidget *memberCard(const AnalyticsProvider::UserStats &s, bool topMember);
    QWidget *memberTile(const QColor &c, const QString &title, qint64 total, int count, double average,
                        const QString &name);
    QWidget *transactionList();
    QWidget *emptyState();
    QWidget *periodAndViewToolbar();
    QWidget *filterChip(const QString &label, const QColor &colour, std::function<void()> onTap, bool selected,
                        const QString &icon = {});

    Analytics *screen;
    AnalyticsProvider *analytics = nullptr;
    DazozFormat formatter;
    Dateur dateur;
    int tab = 0; // 0 "Graphiques", 1 "Transactions"
    QWidget *appBar = nullptr;
    QPushButton *titleButton = nullptr;
    QToolButton *viewMenuButton = nullptr;
    QToolButton *periodMenuButton = nullptr;
    QWidget *toolbarHost = nullptr;
    QScrollArea *scroll = nullptr;
    QPointer<QWidget> body;
    bool exporting = false;

    // The bodies of the views left since the figures were last worked out:
    // going back to one shows it again instead of building it anew.
    struct KeptBody {
        QWidget *widget = nullptr;
        int tab = 0;
    };
    QHash<int, KeptBody> keptBodies;
    int bodyView = -1;
    quint64 bodyVersion = 0;
    // Shows the kept body of `view` when it can; false when one must be built.
    bool showKeptBody(int view, int position);
    void dropKeptBodies();
};
