/*
 * Gives the table order tests their recorders and their fixture. What the notifier plays or shows
 * lands in the recorders' lists in call order, and a test reads it there through the fixture's
 * pointers. The helpers that only touch the boxes are static, while the clock and the recorders
 * belong to each test's own fixture object.
 */
#pragma once

#include "models/boxes.h"
#include "platform/json.h"
#include "platform/notifications/local_notifications.h"
#include "platform/sound/sound_player.h"
#include "services/notifications/notification_service.h"
#include "services/restaurant/table_orders_notifier.h"
#include "support/stand_in_fixture.h"

#include <QStringList>
#include <memory>

class OrderSounds : public SoundPlayer
{
public:
    void play(const QString &name) override { played << name; }
    QStringList played;
};

class OrderDesktop : public LocalNotifications
{
public:
    bool show(int, const QString &title, const QString &, const QString &) override
    {
        // Only the title is kept, so a test cannot check the other arguments from here.
        titles << title;
        return true;
    }
    QStringList titles;
};

// The boxes of a signed-in restaurant, the notifier emptied, its clock
// under the test's hand, and the sounds and notifications recorded.
class TableOrdersFixture : public StandInFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    TableOrdersNotifier &notifier() { return TableOrdersNotifier::instance(); }
    static quint32 addTable(const QString &tabid, const std::optional<QString> &numero = std::nullopt,
                            const QString &nbc = QStringLiteral("4"), const std::optional<QString> &pointDeVente = std::nullopt);
    static std::shared_ptr<AllVentab> addTab(const QString &vtid, const QString &tabid, const Json &lines,
                                             const QString &auteur = QStringLiteral("tok-staff"), const QString &vid = {});
    static quint32 addProduct(const QString &pid, const QString &nom, const QString &prix);
    static QList<std::shared_ptr<AllVentab>> tabs();
    static std::shared_ptr<AllVentab> tab(const QString &vtid);
    static Json lines(const std::shared_ptr<AllVentab> &tab);
    // Text that is not valid JSON throws, which fails the test.
    static Json order(const char *json) { return Json::parse(json); }

    // Milliseconds since the epoch, moved only by hand.
    qint64 clock = 1'700'000'000'000;
    // Owned here; the global slots are given the bare pointers.
    std::unique_ptr<OrderSounds> sounds;
    std::unique_ptr<OrderDesktop> desktop;
    std::unique_ptr<NotificationService> notifications;
};
