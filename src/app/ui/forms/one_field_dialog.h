#pragma once

#include "ui/style.h"

#include <QString>
#include <QStringList>
#include <functional>

class ModalDialog;
class QWidget;

// The dialog that asks for one value (a price, a discount, a name): a title,
// what the user should know, the field under its label, the error line and
// two buttons. Escape and a click beside it close it with no result, asking
// first when the user typed; the caller says what Enter does and what the
// value must be.
namespace OneFieldDialog {

struct Button
{
    QString text;
    QString objectName;
    Style::Button kind = Style::Button::Outlined;
};

enum class Enter {
    Ignored,  // Enter in the field does nothing
    Accepts,  // Enter presses the accept button
    Closes,   // Enter closes the dialog as Cancel does
};

struct Setup
{
    QString objectName;  // the dialog's content
    QString title;
    QStringList above;   // lines between the title and the field
    QString label;
    QString text;        // what the field holds when the dialog opens
    QString fieldName;
    QString placeholder;
    Qt::InputMethodHints inputHints = Qt::ImhNone;
    QStringList below;   // hints under the field
    QString errorName;   // the error line's name; none, no error line
    Button cancel;
    Button accept;
    Enter enter = Enter::Ignored;
    // Reads the field when the user accepts: a message keeps the dialog open
    // and shows it on the error line; an empty one closes it with `true`.
    std::function<QString(const QString &text)> onAccept;
};

// Nothing when `context` has no window to open over.
ModalDialog *open(QWidget *context, Setup setup);

} // namespace OneFieldDialog
