#pragma once

#include "ui/style.h"

#include <QColor>
#include <QLabel>
#include <QString>

// The home's icons, drawn as glyphs of the bundled DejaVu fonts.
namespace HomeIcons {

// The glyph for an icon name ("dashboard", "store", "science", ...).
QString glyph(const QString &name);

// A label showing the icon in the colour of `tone` at `pixelSize`.
QLabel *label(const QString &name, Style::Tone tone, int pixelSize, QWidget *parent);
void setIcon(QLabel *label, const QString &name, Style::Tone tone, int pixelSize);
// The same in a thing's own colour (a payment brand), the same in both modes.
QLabel *label(const QString &name, const QColor &ink, int pixelSize, QWidget *parent);

} // namespace HomeIcons
