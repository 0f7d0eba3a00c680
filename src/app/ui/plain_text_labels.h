#pragma once

#include <QString>

class QCoreApplication;

// Names, reasons and notes come from records, requests and users: a label
// shows them as written, never reads them as markup. Once installed, every
// label is plain text when it is first shown, unless it asked for rich text
// itself (Qt::RichText), in which case it escapes whatever data it mixes in.
// Direction controls never reach the screen through a label.
namespace PlainTextLabels {

void install(QCoreApplication *application);

// The bidirectional controls (U+061C, U+200E/F, U+202A-E, U+2066-9) that
// reorder what follows them on screen; labels drop them once installed.
bool isDirectionControl(char16_t c);
bool hasDirectionControls(const QString &text);
QString withoutDirectionControls(const QString &text);

} // namespace PlainTextLabels
