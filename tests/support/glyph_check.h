#pragma once

#include <QStringList>

class QWidget;

// The characters of a screen's texts (labels, buttons, fields, menu and
// list entries) that no installed font draws: each would show as a
// missing-glyph box. Each entry names the character and the text it is in.
QStringList missingGlyphs(const QWidget *root);

class QLabel;

// The rows of ink the accent over a label's first letter ("É") takes, as
// the label draws itself: 0 when no accent stands apart from the letter
// (cut off at the label's top, or none).
int accentRowsOfFirstLetter(QLabel *label);
