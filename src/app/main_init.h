#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class Preferences;
class RecordStore;
class QWidget;

// The loader's completion: the root view, or no view and the error text.
using StartupDone = std::function<void(QWidget *root, const QString &error)>;

// Where start-up takes its data from; empty members mean the application's own.
struct StartupEnvironment
{
    // The record store (default: RecordStore::instance(), which the screens use).
    RecordStore *store = nullptr;
    // Folder of the box files (default: the data directory).
    QString dataDir;
    // The preferences store (default: Preferences::instance()).
    Preferences *preferences = nullptr;
};

// Names the system time zone for the C library once (TZ, when the user set
// none), so that local-time conversions stop checking the zone file each time.
// Start-up does it first; a program that uses the library without start-up
// (a benchmark) does it itself to run as the program does.
void nameLocalTimeZone();

// The boxes start-up opens, in its order (a benchmark opens them so too).
QStringList startupBoxOrder();

// Takes the application from process start to its root view: record store,
// adapters, boxes (with their recovery), theme, notifications, stock alerts,
// session repair, real-time client, then the root view. Calls `done` once:
// with the root view, or with no view and the error that ended start-up.
void initializeApp(StartupDone done);
void initializeApp(const StartupEnvironment &environment, StartupDone done);
