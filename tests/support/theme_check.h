#pragma once

#include "ui/app_theme.h"

#include <QString>
#include <QStringList>

class QWidget;

// Puts the look of `mode` on the application, as the root view does when
// the user switches it.
void applyThemeForTest(ThemeMode mode);

// The texts of `root` that cannot be read: every visible label, button and
// field with text whose ink stands too close to what lies behind it
// (contrast below `least`), read from a picture of the whole window; what
// shows through a widget's rounded corners is not its ink. Each
// entry names the widget and the two colours found. While a modal layer
// is open, only the texts of the topmost one count; a control that is off
// and a colour emoji (a picture in its own colours) do not count.
QStringList unreadableTexts(QWidget *root, double least = 2.5);
