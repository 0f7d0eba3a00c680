/*
 * Three spin boxes hold the day, month and year, while m_date keeps the last date settled between
 * them. A turned wheel leads to fromWheels(), which clamps the day, stores the date and emits
 * dateChanged(). setDate() fills the wheels under m_updating, so it emits nothing.
 */
#include "ui/wheel_date_picker.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QSpinBox>

namespace {

QSpinBox *wheelColumn(const QString &name, int low, int high, QWidget *parent)
{
    auto *wheel = new QSpinBox(parent);
    wheel->setObjectName(name);
    wheel->setRange(low, high);
    // Day and month run round from last to first; the year stops at its ends.
    wheel->setWrapping(name != QLatin1String("wheelYear"));
    wheel->setAlignment(Qt::AlignCenter);
    wheel->setMinimumHeight(56);
    wheel->setStyleSheet(QStringLiteral("QSpinBox { font-size: 20px; border: 1px solid #E0E0E0; border-radius: 10px;"
                                        " background: #FAFAFA; padding: 4px; }"));
    return wheel;
}

} // namespace

WheelDatePicker::WheelDatePicker(const QDate &initial, int lastYear, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("wheelDatePicker"));
    setFixedHeight(180);
    auto *row = new QHBoxLayout(this);
    row->setSpacing(12);
    m_day = wheelColumn(QStringLiteral("wheelDay"), 1, 31, this);
    m_month = wheelColumn(QStringLiteral("wheelMonth"), 1, 12, this);
    // The top year is raised to the initial one when needed, so the range cannot cut the starting
    // date.
    m_year = wheelColumn(QStringLiteral("wheelYear"), 1900, std::max(lastYear, initial.year()), this);
    const QLocale french(QLocale::French, QLocale::France);
    m_month->setToolTip(french.monthName(initial.month()));
    row->addWidget(m_day, 1);
    row->addWidget(m_month, 1);
    row->addWidget(m_year, 2);
    setDate(initial);
    for (QSpinBox *wheel : {m_day, m_month, m_year})
        connect(wheel, &QSpinBox::valueChanged, this, &WheelDatePicker::fromWheels);
}

void WheelDatePicker::setDate(const QDate &date)
{
    if (!date.isValid())
        return;
    m_updating = true;
    m_year->setValue(date.year());
    m_month->setValue(date.month());
    m_day->setValue(date.day());
    m_updating = false;
    m_date = date;
}

void WheelDatePicker::fromWheels()
{
    if (m_updating)
        return;
    const int year = m_year->value();
    const int month = m_month->value();
    // 31 January turned to February gives 28 or 29, written back under m_updating so that the
    // correction does not run this method again.
    const int day = std::min(m_day->value(), QDate(year, month, 1).daysInMonth());
    const QDate next(year, month, day);
    if (day != m_day->value()) {
        m_updating = true;
        m_day->setValue(day);
        m_updating = false;
    }
    // Turning the day from 28 to 29 in a short February clamps back to the same date and emits
    // nothing.
    if (next == m_date)
        return;
    m_date = next;
    m_month->setToolTip(QLocale(QLocale::French, QLocale::France).monthName(month));
    emit dateChanged(m_date);
}
