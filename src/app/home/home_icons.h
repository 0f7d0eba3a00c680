#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

// The home's icons, drawn as glyphs of the bundled DejaVu fonts.
namespace HomeIcons {

// The glyph for an icon name ("dashboard", "store", "science", ...).
QString glyph(const QString &name);

// A label showing the icon in `color` at `pixelSize`.
QLabel *label(const QString &name, const QColor &color, int pixelSize, QWidget *parent);
void setIcon(QLabel *label, const QString &name, const QColor &color, int pixelSize);

} // namespace HomeIcons
