#pragma once

#include "core/dates/clock.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// The moment a screen was built and the date patterns screens read and show
// dates with. Never changes after construction.
class Dateur
{
public:
    Dateur() : now(Clock::now()) {}

    const QDateTime now;
    const QString dateFormat = QStringLiteral("yyyy-MM-dd");
    const QString dayFirstFormat = QStringLiteral("dd-MM-yyyy");
    const QString dateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm");
    // The trailing blank is part of the pattern: a date shown before a time
    // has two blanks between them.
    const QString displayDateFormat = QStringLiteral("dd-MM-yyyy ");
    const QString timeFormat = QStringLiteral("HH:mm");
};
