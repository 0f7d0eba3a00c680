#pragma once

#include "platform/json.h"
#include "services/notifications/admin_notification_target.h"
#include "ui/app_theme.h"

#include <QDate>
#include <QSet>
#include <QStringList>
#include <QTime>
#include <QWidget>
#include <memory>
#include <optional>

class NotificationFormPageState;

// The broadcast form: title, message, recipients (through the recipient
// sheet), send now or at a chosen moment, with a live preview. It sends
// nothing: it closes with the JSON text of {"notification": {...},
// "sendNow": bool}, or with nothing when left by the back arrow.
class NotificationFormPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int titleLimit = 80;
    static constexpr int messageLimit = 500;

    NotificationFormPage(const Json &shops, const QString &author, const std::optional<Json> &existing = std::nullopt,
                         QWidget *parent = nullptr);
    ~NotificationFormPage() override;

    NotificationFormPageState &state() { return *m_state; }
    bool isEditing() const;
    bool isSent() const;
    AdminNotificationTarget target() const;
    std::optional<QDateTime> scheduledDateTime() const;

    // Reads the form's result text; nothing when it is not one.
    static std::optional<std::pair<Json, bool>> readResult(const QVariant &result);

    // The recipient choice the sheet confirmed.
    void applySelection(AdminNotificationTargetMode mode, const QStringList &shopIds, const QStringList &types);

private:
    void build();
    void refresh();
    void refreshPreview();
    void pickDate();
    void pickTime();
    void openRecipients();
    void save();

    std::unique_ptr<NotificationFormPageState> m_state;
};

// The recipient sheet of the broadcast form: everyone, shops of chosen
// business types, or chosen shops, on a working copy that only the
// confirmation writes back.
namespace RecipientSelection {

struct Working {
    AdminNotificationTargetMode mode = AdminNotificationTargetMode::shops;
    QStringList shops; // insertion order, no repeats
    QStringList types;
    QString typeFilter;
    QString search;
};

QList<Json> visibleShops(const Json &shops, const QString &search, const QString &typeFilter);
int recipientCount(const Working &w, const Json &shops);
QString summaryLabel(const Working &w, const Json &shops);
bool canConfirm(const Working &w, const Json &shops);
// The colour of a business type ("1" to "6"; any other, blue grey).
Hue typeHue(const QString &code);
QString typeIcon(const QString &code);

// Opens the sheet over `form` (at most 88 % of the window's height).
void open(NotificationFormPage *form, const Json &shops, const Working &start);

} // namespace RecipientSelection
