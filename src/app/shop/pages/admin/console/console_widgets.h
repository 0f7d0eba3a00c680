#pragma once

#include <QColor>
#include <QString>

class QLabel;

// Small pieces the console's shop pages share.
namespace ConsoleWidgets {

// A label in `pointSize` points, bold or not, in `color`.
QLabel *label(const QString &text, int pointSize, bool bold, const QColor &color = QColor(0x21, 0x21, 0x21));
// A square tile with a glyph in `color` on a light wash of it.
QLabel *iconTile(const QString &icon, const QColor &color, int size, int pointSize = 14);

} // namespace ConsoleWidgets
