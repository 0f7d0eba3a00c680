#include "ui/date_picker.h"

#include "ui/modal_layer.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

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
    if (first.isValid() && last.isValid() && first <= last)
        calendar->setDateRange(first, last);
    QDate start = initial.isValid() ? initial : QDate::currentDate();
    if (first.isValid() && start < first)
        start = first;
    if (last.isValid() && start > last)
        start = last;
    calendar->setSelectedDate(start);
    column->addWidget(calendar);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Annuler"), content);
    cancel->setObjectName(QStringLiteral("datePickerCancel"));
    auto *ok = new QPushButton(QStringLiteral("OK"), content);
    ok->setObjectName(QStringLiteral("datePickerOk"));
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);

    ModalDialog *dialog = ModalDialog::open(context, content);
    if (!dialog) {
        if (done)
            done(std::nullopt);
        return;
    }
    QPointer<QWidget> guard(context);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(); });
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, calendar] { dialog->done(calendar->selectedDate()); });
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, [dialog](QDate day) { dialog->done(day); });
    QObject::connect(dialog, &ModalLayer::finished, dialog, [guard, done](const QVariant &result) {
        if (!guard || !done)
            return;
        if (result.typeId() == QMetaType::QDate && result.toDate().isValid())
            done(result.toDate());
        else
            done(std::nullopt);
    });
}
