#pragma once

#include "common/change_notifiers.h"
#include "platform/json.h"

#include <QObject>
#include <QString>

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

    // Whether the settings page is in front (the new-order alert stays
    // quiet meanwhile).
    bool settingsPageVisible() const { return m_settingsPageVisible; }
    void setSettingsPageVisible(bool visible) { m_settingsPageVisible = visible; }

private:
    TableOrdersNotifier() = default;
    bool m_settingsPageVisible = false;
};
