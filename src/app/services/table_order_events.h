#pragma once

#include "platform/json.h"

#include <QString>

// What the real-time link and the sync apply tell the table-order tracker of
// the restaurant, and the one thing they ask of it. The tracker installs
// itself when the library loads; with none installed every call does nothing.
class TableOrderEvents
{
public:
    virtual ~TableOrderEvents() = default;

    // A tab was written: `auteur` tells a customer's order from a staff tab.
    virtual void tabWritten(const QString &auteur, const QString &selecteds, const QString &tabid, const QString &vid,
                            const QString &vtid) = 0;
    // One public order placed from a table's code, applied before it returns.
    // Box failures are thrown to the caller.
    virtual void publicOrder(const Json &order) = 0;
    // After a connection: the tracker reads its sets back, then applies again
    // the public orders of the stored notifications.
    virtual void reloadAndReplay() = 0;
    // Whether the settings page is in front (order alerts stay quiet).
    virtual bool settingsPageVisible() const = 0;

    static TableOrderEvents *installed();
    static void install(TableOrderEvents *events);
};
