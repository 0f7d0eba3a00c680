#pragma once

#include "shop/shop_fixture.h"

#include "platform/notifications/local_notifications.h"
#include "services/notifications/crm_rdv_reminder_service.h"
#include "shop/pages/admin/console/admin_agenda_store.h"
#include "shop/pages/admin/console/super_admin_provider.h"

#include <QHash>
#include <memory>

// Planned reminders kept in memory: nothing reaches the desktop.
class AdminReminderRecorder : public LocalNotifications
{
public:
    struct Plan {
        QString title;
        QString body;
        QDateTime at;
    };
    bool initialize(TapHandler) override { return true; }
    bool schedule(int id, const QString &title, const QString &body, const QString &, const QDateTime &at) override
    {
        plans.insert(id, {title, body, at});
        return true;
    }
    void cancel(int id) override { plans.remove(id); }
    QHash<int, Plan> plans;
};

// The console as its tabs see it: a signed-in primary administrator, the
// stand-in service on, a state holder with statistics, one agenda store
// and fresh reminders.
class AdminTabsFixture : public ShopFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    static Json sampleStats();
    void seed(const char *key, const Json &shape);
    // The "notes" requests of one action and type, in order.
    static Json notesRequests(const std::string &action, const std::string &type);
    // Waits for `run(done)` to call done.
    static void await(const std::function<void(std::function<void()>)> &run, int timeoutMs = 8000);

    std::unique_ptr<SuperAdminProvider> provider;
    std::unique_ptr<AdminAgendaStore> store;
    std::unique_ptr<AdminReminderRecorder> recorder;
    std::unique_ptr<CrmRdvReminderService> reminders;
};
