#pragma once

#include <QString>

// The bidirectional controls (U+061C, U+200E/F, U+202A-E, U+2066-9) that
// reorder what follows them when text is drawn: neither a label nor a
// printed ticket must get them from data.
namespace DirectionControls {

bool isControl(char16_t c);
bool any(const QString &text);
QString removed(const QString &text);

} // namespace DirectionControls
