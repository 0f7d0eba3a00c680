#pragma once

#include "core/dates/clock.h"
#include "platform/json.h"
#include "services/notifications/admin_notification_target.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

// The outcome of a save: `dispatched` says, after an immediate send, whether
// the notification reached its shops; nothing when it was only planned.
struct AdminNotificationSaveResult {
    bool success = false;
    std::optional<bool> dispatched;
    std::optional<QString> errorMessage;
    // The broadcast's id after a success (the server's, else its own).
    std::optional<QString> id;

    static AdminNotificationSaveResult failed(const QString &message)
    {
        return AdminNotificationSaveResult{false, std::nullopt, message, std::nullopt};
    }
};

// The administration console's notifications on the service's "notes"
// endpoint: list (merged with the local metadata cache), save, delete, and
// their dispatch to the shops (send, then push, then the socket). Every
// request is a urlencoded form with the token in its body; a failure or a
// time-out comes back as an answer of status 500 or 408, never as an error.
//
// The metadata cache (preference "admin_push_notifications_meta") is only
// ever changed by one read, change and write with nothing waited for in
// between, so changes that overlap in time lose no entry.
class AdminNotificationService : public QObject
{
    Q_OBJECT
public:
    using Form = QList<std::pair<QString, QString>>;
    struct Answer {
        int status = 0;
        QString body;
    };

    static AdminNotificationService &instance();
    // Replaces the shared service (tests); nullptr restores the default one.
    static void setInstance(AdminNotificationService *service);

    explicit AdminNotificationService(QObject *parent = nullptr);

    static constexpr const char *cacheKey = "admin_push_notifications_meta";

    // Newest first.
    void load(const QString &token, std::function<void(QList<Json>)> done);
    void save(const QString &token, const Json &notification, bool isUpdate, bool sendNow,
              std::function<void(AdminNotificationSaveResult)> done);
    // True when the server deleted it; the local reminder and cache entry go
    // in any case.
    void deleteNotification(const QString &id, const QString &token, std::function<void(bool)> done);

    Form buildSaveBody(bool isUpdate, const Json &notification, bool sendNow, const QString &token) const;
    static std::optional<QString> parseNotificationSaveResponse(const QString &body, int status);
    static QList<Json> parseListResponse(const Json &decoded, const QString &type);
    Json normalizeServerItem(const Json &item) const;
    Json mergeWithLocalCache(const Json &item, const Json &cache) const;

    // True when at least one recipient was reached.
    void dispatchNotification(const Json &notification, const std::optional<QString> &id, const QString &token,
                              std::function<void(bool)> done);
    void sendPush(const std::optional<QStringList> &businessTypes, const QString &message, const QString &id,
                  const std::optional<QString> &shopId, const QString &targetMode, const QString &title,
                  const QString &token, std::function<void(bool)> done);
    // Sends the planned notifications whose time has come and marks them
    // sent; those the server already sent by itself are only marked.
    void processDueNotifications(const QString &token, const QList<Json> &notifications,
                                 std::function<void()> done = {});
    void updateNotificationStatus(const Json &notification, const QString &token, std::function<void(bool)> done);

    static bool isHttpSuccess(int status, const QString &body);
    static std::optional<QString> extractErrorMessage(const QString &body);

    Json loadLocalCache() const;

    // The request time-outs (tests shorten them).
    void setTimeouts(int requestMs, int processScheduledMs)
    {
        m_requestTimeoutMs = requestMs;
        m_processTimeoutMs = processScheduledMs;
    }

private:
    void post(const Form &form, const QString &label, int timeoutMs, std::function<void(Answer)> done);
    void post(const Form &form, const QString &label, std::function<void(Answer)> done)
    {
        post(form, label, m_requestTimeoutMs, std::move(done));
    }
    // `ok` is false when the list could not be read at all.
    void fetchByType(const QString &token, const QString &type, const QString &label,
                     std::function<void(QList<Json> items, bool ok)> done);
    void dispatchToShop(const QString &author, const QString &message, const std::optional<QString> &id,
                        const std::optional<QString> &shopId, const AdminNotificationTarget &target,
                        const QString &title, const QString &token, std::function<void(bool)> done);
    void dispatchDue(const QString &token, const QList<Json> &due, const QHash<QString, QString> &serverStatus,
                     std::function<void()> done);
    void saveToLocalCache(const QString &id, const Json &notification, bool sent) const;
    void removeFromLocalCache(const QString &id) const;
    static QDateTime now() { return Clock::now(); }

    int m_requestTimeoutMs = 15000;
    int m_processTimeoutMs = 8000;
};
