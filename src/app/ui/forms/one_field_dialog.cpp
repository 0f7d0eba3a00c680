/*
 * Builds a form with one field and two buttons, opens it in a ModalDialog, then connects the
 * buttons to the dialog that came back. The accept click passes the field's text to onAccept, and
 * the message it returns decides whether the dialog stays open or finishes with true. Enter is set
 * up in two places: through FormKeys before the dialog opens for Accepts, through returnPressed
 * after it for Closes.
 */
#include "ui/forms/one_field_dialog.h"

#include "ui/forms/form_keys.h"
#include "ui/forms/labelled_row.h"
#include "ui/modal_layer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace OneFieldDialog {

namespace {

QPushButton *oneFieldButton(const Button &look, QWidget *parent)
{
    auto *button = Style::button(look.text, look.kind, parent);
    button->setObjectName(look.objectName);
    button->setMinimumHeight(44);
    Style::setFont(button, 14, Style::Weight::Bold);
    return button;
}

} // namespace

ModalDialog *open(QWidget *context, Setup setup)
{
    auto *content = new QWidget;
    content->setObjectName(setup.objectName);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(10);
    layout->addWidget(Style::label(setup.title, Style::Tone::Accent, 18, Style::Weight::Bold, content));
    for (const QString &line : setup.above)
        layout->addWidget(Style::label(line, Style::Tone::Text, 13, Style::Weight::Normal, content));

    auto *field = new QLineEdit(setup.text);
    field->setObjectName(setup.fieldName);
    field->setPlaceholderText(setup.placeholder);
    field->setInputMethodHints(setup.inputHints);
    field->setMinimumHeight(40);
    // With no errorName there is no error line; a message from onAccept still keeps the dialog
    // open, but its text is not shown.
    QLabel *error = setup.errorName.isEmpty() ? nullptr : LabelledRow::errorLine(setup.errorName);
    layout->addWidget(LabelledRow::build(setup.label, field, error));
    for (const QString &line : setup.below)
        layout->addWidget(Style::label(line, Style::Tone::Secondary, 12, Style::Weight::Normal, content));

    auto *buttons = new QHBoxLayout;
    QPushButton *cancel = oneFieldButton(setup.cancel, content);
    QPushButton *accept = oneFieldButton(setup.accept, content);
    buttons->addWidget(cancel);
    buttons->addWidget(accept);
    layout->addLayout(buttons);
    // Tab goes field, accept, cancel, although cancel stands first in the row. keys.close stays
    // unset, so FormKeys lets Escape through to the dialog.
    if (setup.enter == Enter::Accepts) {
        FormKeys::Setup keys;
        keys.fields = {field};
        keys.action = accept;
        keys.after = {cancel};
        FormKeys::install(content, keys);
    }

    ModalDialog *dialog = ModalDialog::open(context, content);
    if (!dialog)
        return nullptr;
    QPointer<ModalDialog> guard(dialog);
    auto close = [guard] {
        if (guard)
            guard->done();
    };
    QObject::connect(cancel, &QPushButton::clicked, dialog, close);
    if (setup.enter == Enter::Closes)
        QObject::connect(field, &QLineEdit::returnPressed, dialog, close);
    // onAccept is moved out of setup, so setup.onAccept must not be read after this.
    QObject::connect(accept, &QPushButton::clicked, dialog, [guard, field, error, onAccept = std::move(setup.onAccept)] {
        const QString message = onAccept ? onAccept(field->text()) : QString();
        if (!message.isEmpty()) {
            if (error) {
                error->setText(message);
                error->show();
            }
            return;
        }
        // onAccept is the caller's code and may have destroyed the dialog, hence the check before
        // done().
        if (guard)
            guard->done(true);
    });
    field->setFocus();
    return dialog;
}

} // namespace OneFieldDialog
