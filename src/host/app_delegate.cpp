/*
 * Quits the program on last window close, by Qt's setting and an explicit connection.
 */
#include "app_delegate.h"

#include <QGuiApplication>

AppDelegate::AppDelegate(QGuiApplication *app)
    : QObject(app)
{
    app->setQuitOnLastWindowClosed(shouldTerminateAfterLastWindowClosed());
    connect(app, &QGuiApplication::lastWindowClosed, app, &QCoreApplication::quit);
}
