/*
 * Prepares the Qt application and hands a window that is not yet shown to AppLoader. It is
 * presented only after a successful load; otherwise main() ends without an event loop.
 */
#include "app_delegate.h"
#include "app_loader.h"
#include "main_window.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tevo"));
    QCoreApplication::setApplicationName(QStringLiteral("tevo"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tevo"));
    // Ties the window to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(TEVO_APP_ID));
    QApplication::setWindowIcon(MainWindow::applicationIcon());
    AppDelegate delegate(&app);

    MainWindow window;
    AppLoader loader;
    if (!loader.load(&window)) {
        if (loader.alreadyRunning())
            return 0;
        // The array must outlive the fprintf() call, because constData() points into it.
        const QByteArray message = loader.errorString().toUtf8();
        std::fprintf(stderr, "❌ [main] %s\n", message.constData());
        return 1;
    }
    window.present();
    return app.exec();
}
