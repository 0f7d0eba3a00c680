// The main of every test program of the application: a Qt application on
// the offscreen platform, and a fresh data directory for each test.
#include "support/test_run.h"
#include "ui/plain_text_labels.h"

#include <QApplication>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As in the application: labels show data as written.
    PlainTextLabels::install(&app);
    return runTevoTests(app, argc, argv);
}
