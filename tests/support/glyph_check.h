#pragma once

#include <QStringList>

class QWidget;

// The characters of a screen's texts (labels, buttons, fields, menu and
// list entries) that no installed font draws: each would show as a
// missing-glyph box. Each entry names the character and the text it is in.
QStringList missingGlyphs(const QWidget *root);
