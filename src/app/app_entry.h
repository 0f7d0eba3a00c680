#pragma once

#include <QString>
#include <QtGlobal>

class QWidget;

// The one function the host program calls, by name, after loading the
// library: it builds the application's root view into the host's window.
// Returns 0 when the root view is in place.
#define TEVO_APP_ENTRY_NAME "tevo_app_start"
// Returned when another copy of the program already runs on the same data
// directory: the user has been told, nothing was written, and the host ends
// without showing its window.
#define TEVO_APP_ALREADY_RUNNING 2

extern "C" Q_DECL_EXPORT int tevo_app_start(QWidget *window);

// What a second copy tells the user, and the message box that says it
// (closed by the user, or by itself after `closeAfterMs`).
QString tevoAlreadyRunningText(bool otherAnswered);
void tevoShowAlreadyRunning(bool otherAnswered, int closeAfterMs);
