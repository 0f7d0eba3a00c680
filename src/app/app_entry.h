#pragma once

#include <QtGlobal>

class QWidget;

// The one function the host program calls, by name, after loading the
// library: it builds the application's root view into the host's window.
// Returns 0 when the root view is in place.
#define TEVO_APP_ENTRY_NAME "tevo_app_start"

extern "C" Q_DECL_EXPORT int tevo_app_start(QWidget *window);
