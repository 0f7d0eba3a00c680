#pragma once

#include "common/change_notifiers.h"
#include "models/sale_records.h"
#include "models/table_records.h"
#include "platform/json.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// What a paid order says of its sale, read once (defined beside the steps).
namespace table_orders_notifier {
struct PaidOrder;
}

// One table id and tab id pair, as the removal of a table's tabs reports them.
struct RemovedVentab {
    QString tabid;
    QString vtid;
};

// The one table-order tracker of the application. It keeps the tabs holding
// customer orders the staff has not looked at yet (the unseen marks), the
// public orders already merged or recorded (synced) and those dealt with
// (handled), all three kept in the preferences so a restart or a second
// delivery of an order never applies it twice. It merges public orders into
// the open tab of their table, records the orders paid online as sales, and
// raises the order alert (mark, sound, notification) at most once per tab
// while it stays unseen and never twice within 8 s.
class TableOrdersNotifier : public QObject
{
    Q_OBJECT
public:
    static TableOrdersNotifier &instance();

    // The number of unseen tabs.
    int unseenCount() const { return m_unseenCount; }

    // A tab was written: `auteur` tells a customer's order from a staff tab.
    void handleVentabUpdate(const QString &auteur, const QString &selecteds, const QString &tabid, const QString &vid,
                            const QString &vtid);
    // One public order placed from a table's code; applied before it returns.
    // Box failures are thrown to the caller.
    void handleCommandePublic(const Json &order);

    // Reads the three sets back from the preferences and drops the marks of
    // tabs that are no longer open customer tabs with lines.
    void loadFromPrefs();
    // Once per shop and run: the public orders of the 80 newest stored
    // notifications are applied again.
    void replayPendingCommandesFromNotifications();
    // Forgets everything of the previous shop (sets, preferences, replay).
    void clearForShopChange();

    void markVtidSeen(const QString &vtid);
    bool isUnseenVtid(const QString &vtid) const;
    std::optional<QString> firstUnseenPublicOrderVtid() const;
    // Deletes every tab of the table; the pairs come back in box order.
    QList<RemovedVentab> removeVentabsForTabid(const QString &tabid);
    // Deletes one tab (by its vtid) with the same bookkeeping; false when
    // there was none.
    bool removeVentabByVtid(const QString &vtid);
    // "en ligne", "table flottante" or "Table " and the display number.
    static QString tableLabel(const QString &tabid);

    // Public orders into open tabs.
    std::optional<QString> syncCommandePublicToVentab(const Json &order);
    static std::optional<QString> tableNumberFromOrderMap(const Json &order);
    static std::shared_ptr<AllTabale> findTableByDisplayNumber(const QString &number);
    static bool isCashPublicOrder(const Json &order);
    static std::shared_ptr<AllVentab> findCanonicalOpenVentabForTable(const AllTabale &table);
    static std::shared_ptr<AllVentab> findOpenVentabForTable(const AllTabale &table,
                                                             const std::optional<QString> &vtid);
    // A closed tab it returns is reopened in memory only.
    static std::shared_ptr<AllVentab> findVentabForPublicOrder(const AllTabale &table,
                                                               const std::optional<QString> &orderId,
                                                               const std::optional<QString> &serverVtid);
    bool hasOpenVentabForPublicOrder(const QString &orderId, const Json &order);

    // Public orders paid at order time.
    static bool isCommandePublicPaid(const Json &order);
    static QString saleVidFromOrder(const Json &order);
    QString syncCommandePublicToVente(const Json &order);
    static QString modeFromPayment(const Json &order);

    // The tab has lines: a non-empty JSON list, or (not a list) more than 2 characters.
    static bool hasItems(const std::optional<QString> &selecteds);
    // The cart lines of an order's "items"; nameless items are dropped.
    static Json linesFromPublicOrderItems(const Json *items);
    // Adds the quantities of equal lines (same pid, or same name ignoring case).
    static void mergeSelectedLines(Json &tabLines, const Json &incoming);
    static QString itemsSummary(const std::optional<QString> &selecteds);

    // Whether the settings page is in front (the alert stays quiet meanwhile).
    bool settingsPageVisible() const { return m_settingsPageVisible; }
    void setSettingsPageVisible(bool visible) { m_settingsPageVisible = visible; }

    // Tests: the sets as they stand.
    QStringList unseenVtids() const { return m_unseen; }
    QStringList syncedOrderIds() const { return m_synced; }
    QStringList handledOrderIds() const { return m_handled; }
    bool replayDone() const { return m_replayDone; }
    // Makes the preference writes still gathered (they are made when the
    // event loop turns again).
    void flushPersist();

signals:
    void unseenCountChanged(int count);

private:
    TableOrdersNotifier();

    qint64 now() const;
    bool isClientOrder(const QString &auteur) const;
    static bool isClientAuteurSync(const QString &auteur);
    void setUnseenCount();
    void persist();
    void persistSynced();
    void persistHandled();
    void schedulePersist(int which);
    bool addUnseen(const QString &vtid);
    bool removeUnseen(const QString &vtid);
    void addHandled(const QString &orderId);
    void reconcileWithOpenVentabs();
    void absorbVentabInto(const std::shared_ptr<AllVentab> &source, const std::shared_ptr<AllVentab> &target);
    void consolidateOpenVentabsOnTable(const QString &tabid, const QString &keptVtid);
    void deleteTabWithBookkeeping(const std::shared_ptr<AllVentab> &tab, QList<RemovedVentab> *removed,
                                  const QString &reportedTabid);
    // The steps of a paid order after its sale is written; true when a tab changed.
    bool releasePaidOrderTabs(const table_orders_notifier::PaidOrder &paid, bool mergedEarlier);
    void markPaidOrderDone(const table_orders_notifier::PaidOrder &paid, bool tabsChanged);

    int m_unseenCount = 0;
    QStringList m_unseen;
    QStringList m_synced;
    QStringList m_handled;
    bool m_replayDone = false;
    int m_pendingWrites = 0;
    bool m_settingsPageVisible = false;
    QHash<QString, qint64> m_lastNotifyByVtid;
};
