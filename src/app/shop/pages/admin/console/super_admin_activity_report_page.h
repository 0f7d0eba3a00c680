#pragma once

#include "shop/pages/admin/console/super_admin_activity_report.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class SuperAdminProvider;
namespace ConsoleWidgets {
class ChoiceChip;
}

// The platform activity report on screen: summary, split by activity and by
// business type, a searchable and filterable list of shops, and the
// download of the whole report as a spreadsheet handed to the share sheet.
// It reads the console's state holder, so a reload here refreshes both.
class SuperAdminActivityReportPage : public QWidget
{
    Q_OBJECT
public:
    enum class ActivityFilter { all, active, inactive, neverSold };

    explicit SuperAdminActivityReportPage(SuperAdminProvider *provider, QWidget *parent = nullptr);

    ActivityFilter filter() const { return m_filter; }
    void setFilter(ActivityFilter filter);
    QString searchQuery() const { return m_query; }
    // The report drawn last.
    const std::optional<SuperAdminActivityReport> &report() const { return m_report; }
    // The rows that pass the filter and the search, in report order.
    QList<SuperAdminActivityRow> filteredRows() const;

    void downloadReport();

    // Status of a filter ("" for all) and the chip texts.
    static QString statusOf(ActivityFilter filter);

private:
    void redraw();
    void refreshFlags();
    void refreshList();
    void appendCards(int count);
    // Cards for the view's height at their folded size, in whole rows and a
    // row or two more; the rest come as the list scrolls down to them.
    int cardsForView() const;
    // Makes the cards missing for the view as it is now (after a resize).
    void fillView();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showSnack(const QString &text, int kind);

    QPointer<SuperAdminProvider> m_provider;
    std::optional<SuperAdminActivityReport> m_report;
    QList<SuperAdminActivityRow> m_shown;
    int m_built = 0;
    ActivityFilter m_filter = ActivityFilter::all;
    QString m_query;
    QPushButton *m_reload = nullptr;
    QStackedWidget *m_stack = nullptr;
    QPushButton *m_loadButton = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_summary = nullptr;     // banner, hero and distribution cards
    QVBoxLayout *m_summaryLayout = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_clear = nullptr;
    QList<ConsoleWidgets::ChoiceChip *> m_chips;
    QPushButton *m_reset = nullptr;
    QLabel *m_pill = nullptr;
    QWidget *m_cards = nullptr;
    QVBoxLayout *m_cardsLayout = nullptr;
    QLabel *m_noMatch = nullptr;
    QPushButton *m_download = nullptr;
};
