#pragma once

#include "ui/app_theme.h"

#include <QString>
#include <functional>

class QWidget;

// Opens a screen as a user gets it in each mode in turn: puts the mode's
// look on the application, lets `open` show the screen with its data and
// give back the window, then checks that every text of the window reads on
// what lies behind it and grabs it to <name>_light.png and <name>_dark.png.
// The application is left without a look.
void expectReadableInBothModes(const QString &name, const std::function<QWidget *(ThemeMode)> &open);

// Takes the look off the application, as it was before a test put one on.
void clearLookForTest();

// Waits until the window's navigators are done moving pages and its sheets
// have risen, then until what is shown is painted.
void settleLook(QWidget *window);
