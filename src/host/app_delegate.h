#pragma once

#include <QObject>

class QGuiApplication;

// The application's duties towards the desktop: closing the last window
// quits the program.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    explicit AppDelegate(QGuiApplication *app);

    bool shouldTerminateAfterLastWindowClosed() const { return true; }
};
