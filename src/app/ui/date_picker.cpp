/*
 * Shows date and time pickers as modal dialogs and hands the answer to a callback. Each pick
 * function builds its content and field, then pickerOpen adds the buttons, opens the dialog and
 * connects its end to the callback. OK, Annuler and activating a calendar day all close the dialog
 * through its done method, so the finished handler is the one place where an answer is sorted into
 * a value or nothing. If the dialog cannot open, the callback gets nothing at once.
 */
#include "ui/date_picker.h"

#include "core/dates/clock.h"
#include "ui/modal_layer.h"

#include <QCalendarWidget>
#include <QHeaderView>
#include <QTableView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// The "Annuler" / "OK" row under a picker's field, the dialog over the
// pages, and its answer: `chosen` is what "OK" closes with, `done` gets it
// back (nothing when dismissed) while `context` still exists.
template <class T>
ModalDialog *pickerOpen(QWidget *context, QWidget *content, QVBoxLayout *column, const QString &prefix,
                        std::function<T()> chosen, std::function<void(const std::optional<T> &)> done)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Annuler"), content);
    cancel->setObjectName(prefix + QStringLiteral("Cancel"));
    auto *ok = new QPushButton(QStringLiteral("OK"), content);
    ok->setObjectName(prefix + QStringLiteral("Ok"));
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);

    ModalDialog *dialog = ModalDialog::open(context, content);
    if (!dialog) {
        if (done)
            done(std::nullopt);
        return nullptr;
    }
    // The context may be destroyed while the dialog is open; the guarded pointer then turns null
    // and the finished handler skips the callback.
    QPointer<QWidget> guard(context);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(); });
    // The field is read at the moment of the click, through the function the caller supplied, so
    // later edits are included.
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, chosen] { dialog->done(QVariant::fromValue(chosen())); });
    QObject::connect(dialog, &ModalLayer::finished, dialog, [guard, done](const QVariant &result) {
        if (!guard || !done)
            return;
        // Both tests are needed: a dismissal may carry no value of type T, and a value of the
        // right type may still be an invalid date or time.
        if (result.metaType() == QMetaType::fromType<T>() && result.value<T>().isValid())
            done(result.value<T>());
        else
            done(std::nullopt);
    });
    return dialog;
}

} // namespace

void DatePicker::pick(QWidget *context, const QDate &initial, const QDate &first, const QDate &last, Done done,
                      const QString &title)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("datePickerDialog"));
    auto *column = new QVBoxLayout(content);
    if (!title.isEmpty()) {
        auto *heading = new QLabel(title, content);
        heading->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px;"));
        column->addWidget(heading);
    }
    auto *calendar = new QCalendarWidget(content);
    calendar->setObjectName(QStringLiteral("datePickerCalendar"));
    calendar->setLocale(QLocale(QLocale::French, QLocale::France));
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // The range is set only when both bounds are valid and in order; otherwise the calendar keeps
    // its own limits.
    if (first.isValid() && last.isValid() && first <= last)
        calendar->setDateRange(first, last);
    // Without a valid initial date the picker starts from today, then moves into the bounds. Each
    // bound works alone: an initial 10 March with a first day of 15 March opens on the 15th, even
    // without a last day.
    QDate start = initial.isValid() ? initial : Clock::today();
    if (first.isValid() && start < first)
        start = first;
    if (last.isValid() && start > last)
        start = last;
    calendar->setSelectedDate(start);
    // The calendar's hint counts rows in the default font: the application's
    // look makes them taller and the sixth week fell under the dialog's edge.
    if (auto *days = calendar->findChild<QTableView *>()) {
        // Polishing first applies the style, so the row size and frame width read below are the
        // final ones. Seven rows are the weekday names and six weeks; at 30 px each with a 1 px
        // frame they need 212 px.
        days->ensurePolished();
        const int rows = days->model() ? days->model()->rowCount() : 7;
        days->setMinimumHeight(rows * days->verticalHeader()->minimumSectionSize() + 2 * days->frameWidth());
    }
    column->addWidget(calendar);

    ModalDialog *dialog = pickerOpen<QDate>(context, content, column, QStringLiteral("datePicker"),
                                            [calendar] { return calendar->selectedDate(); }, done);
    // Activating a day, by double-click or Enter, closes the dialog with that day, as OK would
    // with the selected one.
    if (dialog)
        QObject::connect(calendar, &QCalendarWidget::activated, dialog, [dialog](QDate day) { dialog->done(day); });
}

void TimePicker::pick(QWidget *context, const QTime &initial, Done done)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("timePickerDialog"));
    auto *column = new QVBoxLayout(content);
    auto *edit = new QTimeEdit(content);
    edit->setObjectName(QStringLiteral("timePickerEdit"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    const QTime start = initial.isValid() ? initial : Clock::time();
    // Seconds are dropped here and again when reading the field, since the display hides them:
    // 14:37:52 starts as 14:37:00.
    edit->setTime(QTime(start.hour(), start.minute()));
    edit->setStyleSheet(QStringLiteral("font-size: 20pt; padding: 6px;"));
    column->addWidget(edit);
    pickerOpen<QTime>(context, content, column, QStringLiteral("timePicker"), [edit] {
        const QTime t = edit->time();
        return QTime(t.hour(), t.minute());
    }, done);
}
