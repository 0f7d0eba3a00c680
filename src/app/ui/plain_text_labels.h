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

} // namespace PlainTextLabels
