#pragma once

#include <QDate>
#include <QWidget>

class QSpinBox;

// A date chosen on three wheels (day, month, year): the mouse wheel or the
// arrows turn each one, and every turn gives the new date at once. Years
// run up to `lastYear`; a day beyond the month's end is brought back to it.
// Object names for tests: "wheelDay", "wheelMonth", "wheelYear".
class WheelDatePicker : public QWidget
{
    Q_OBJECT
public:
    WheelDatePicker(const QDate &initial, int lastYear, QWidget *parent = nullptr);

    QDate date() const { return m_date; }
    void setDate(const QDate &date);

signals:
    void dateChanged(const QDate &date);

private:
    void fromWheels();

    QSpinBox *m_day = nullptr;
    QSpinBox *m_month = nullptr;
    QSpinBox *m_year = nullptr;
    QDate m_date;
    bool m_updating = false;
};
