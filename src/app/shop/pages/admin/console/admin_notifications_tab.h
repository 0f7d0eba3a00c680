#pragma once

#include "platform/json.h"
#include "ui/app_theme.h"
#include "ui/snack_bar.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class AdminNotificationsTabState;

// What the broadcast list shows of a broadcast record, kept apart from the
// view so that the rules can be checked and timed on their own.
namespace AdminNotificationsRules {

enum class Filter { all, sent, scheduled, draft };

// "sent", "scheduled" and "failed" as written; anything else "draft".
QString normalizeStatus(const Json &record);
QString statusLabel(const QString &status);
// The colour of a status: sent income, scheduled warning, failed error, a
// draft the secondary text.
ColorRole statusRole(const QString &status);
QString statusIcon(const QString &status);
// `scheduledAt`, else `date`, read as ISO 8601.
std::optional<QDateTime> dateOf(const Json &record);
QString formatWhen(const QDateTime &when, const QString &status, const QDateTime &now);
QString messageOf(const Json &record);
QString targetLabel(const Json &record, const Json &shops);
// The target labels of the records over a shop list, worked out once per
// load or shop-list change rather than once per keystroke.
QStringList targetLabels(const QList<Json> &records, const Json &shops);
// The records the list shows, in their order; `labels` are targetLabels().
QList<int> filtered(const QList<Json> &records, Filter filter, const QString &search, const QStringList &labels);
QList<int> filtered(const QList<Json> &records, Filter filter, const QString &search, const Json &shops);
int countForStatus(const QList<Json> &records, const QString &status);

} // namespace AdminNotificationsRules

// The console's list of broadcasts: statistics, search, filters, cards and
// detail, the broadcast form, send-now and delete; while it is shown it
// also delivers the scheduled broadcasts that have fallen due (after each
// load, every 120 s and when the application comes back to the
// foreground). The console places it in its agenda; it also stands alone.
class AdminNotificationsTab : public QWidget
{
    Q_OBJECT
public:
    static constexpr int dueIntervalMs = 120000;

    AdminNotificationsTab(const Json &shops, const QString &author, QWidget *parent = nullptr);
    ~AdminNotificationsTab() override;

    // The console hands its latest shop list and author.
    void setShops(const Json &shops);
    void setAuthor(const QString &author);

    bool isLoading() const;
    bool isProcessing() const;
    const QList<Json> &broadcasts() const;

    void load();
    void processDueScheduled();
    void openForm(const std::optional<Json> &existing);
    void sendNow(const Json &broadcast);
    void deleteBroadcast(const Json &broadcast);
    void showDetail(const Json &broadcast);

private:
    void build();
    void refresh();
    void refreshCards();
    void showSnack(const QString &message, SnackBar::Kind kind = SnackBar::Kind::Success);
    void saveFormResult(const Json &notification, bool sendNow);

    std::unique_ptr<AdminNotificationsTabState> m_state;
};
