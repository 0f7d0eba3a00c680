// The main of the core library's test programs, which link no widget
// module: a Gui application on the offscreen platform (pictures, PDFs).
#include "support/test_run.h"

#include <QGuiApplication>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return runTevoTests(app, argc, argv);
}
