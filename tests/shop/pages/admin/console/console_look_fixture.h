#pragma once

#include <QString>
#include <functional>

class QWidget;

// Shows `window` in the light look then in the dark one: no text of it
// unreadable in either, and a picture of each as <name>_light.png and
// <name>_dark.png. `settle` (when given) runs after each switch, for the
// screen to follow. The light look is back on at the end.
void expectReadableInBothModes(QWidget *window, const QString &name, const std::function<void()> &settle = {});
