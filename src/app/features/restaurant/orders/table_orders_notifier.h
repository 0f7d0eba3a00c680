#pragma once

#include "common/change_notifiers.h"
#include "platform/json.h"

#include <QObject>
#include <QString>
#include <optional>

// The tables change counter: bumped when the tabs of the tables change, so
// that the tables screens re-read them.
CounterNotifier &TablesSyncNotifier();

// The one table-order tracker of the application: hears of every tab and
// public order the synchronisation rebuilds. For now it only notes them;
// the unseen marks, the new-order alert and the merge of public orders
// come with the restaurant screens.
class TableOrdersNotifier : public QObject
{
    Q_OBJECT
public:
    static TableOrdersNotifier &instance();

    // A tab was written: `auteur` tells a customer's order from a staff tab.
    void handleVentabUpdate(const QString &auteur, const QString &selecteds, const QString &tabid, const QString &vid,
                            const QString &vtid);
    // One public order placed from a table's code; handled before it returns.
    void handleCommandePublic(const Json &order);

    // Reads the unseen tabs and the synced and handled public orders back
    // from the preferences; errors are logged.
    void loadFromPrefs();
    // Once per run: the public orders of the newest stored notifications
    // are handed to handleCommandePublic again (those that arrived while
    // the device was away from its tables).
    void replayPendingCommandesFromNotifications();

    // The table number of an order: its `table` unless empty or "0", else
    // what follows "table:" in its `device`.
    static std::optional<QString> tableNumberFromOrderMap(const Json &order);
    // Whether a public order was paid online (a cash order never is).
    static bool isCommandePublicPaid(const Json &order);

    // Whether the settings page is in front (the new-order alert stays
    // quiet meanwhile).
    bool settingsPageVisible() const { return m_settingsPageVisible; }
    void setSettingsPageVisible(bool visible) { m_settingsPageVisible = visible; }

private:
    TableOrdersNotifier() = default;
    bool m_settingsPageVisible = false;
    bool m_replayed = false;
};
