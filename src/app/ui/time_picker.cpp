/*
 * Builds a time field with two buttons, hands them to a modal dialog and reports the outcome
 * through `done`. The buttons just end the dialog, with or without a time. The handler of the
 * dialog's finished signal then turns that result into the answer.
 */
#include "ui/time_picker.h"

#include "ui/modal_layer.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

void TimePicker::pick(QWidget *context, const QTime &initial, Done done)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("timePickerDialog"));
    auto *column = new QVBoxLayout(content);
    auto *edit = new QTimeEdit(content);
    edit->setObjectName(QStringLiteral("timePickerEdit"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    const QTime start = initial.isValid() ? initial : QTime::currentTime();
    // Seconds are dropped here and again on OK: 14:37:52 starts as 14:37:00.
    edit->setTime(QTime(start.hour(), start.minute()));
    edit->setStyleSheet(QStringLiteral("font-size: 20pt; padding: 6px;"));
    column->addWidget(edit);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Annuler"), content);
    cancel->setObjectName(QStringLiteral("timePickerCancel"));
    auto *ok = new QPushButton(QStringLiteral("OK"), content);
    ok->setObjectName(QStringLiteral("timePickerOk"));
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);

    ModalDialog *dialog = ModalDialog::open(context, content);
    // No dialog means no finished signal, so the caller gets its answer here.
    if (!dialog) {
        if (done)
            done(std::nullopt);
        return;
    }
    // The context may be destroyed while the dialog is open; the guard then reads null.
    QPointer<QWidget> guard(context);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(); });
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, edit] {
        const QTime t = edit->time();
        dialog->done(QTime(t.hour(), t.minute()));
    });
    QObject::connect(dialog, &ModalLayer::finished, dialog, [guard, done](const QVariant &result) {
        if (!guard || !done)
            return;
        // Anything but a valid QTime counts as dismissed.
        if (result.typeId() == QMetaType::QTime && result.toTime().isValid())
            done(result.toTime());
        else
            done(std::nullopt);
    });
}
