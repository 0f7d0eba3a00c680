#pragma once

#include <QString>

class QWidget;

// Grabs a widget to <test output>/<name>.png and returns the file's path
// (empty when it could not be written).
QString grabToPng(QWidget *widget, const QString &name);
