#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <functional>

// The application's one clock. Every reader of the date or the time of day
// asks it, never the system, so that a test sets the moment once for every
// reader it reaches (records, ids, the store, notifications, screens), and a
// whole run can start at a chosen instant (a minute before midnight) to show
// the readers that count days. Safe to read from any thread.
namespace Clock {

QDateTime now();
QDate today();
QTime time();
// Milliseconds since 1970 UTC.
qint64 millis();

// Tests: the moment every reading gives until it is set again; an empty
// function gives the run's clock back.
void setForTesting(std::function<QDateTime()> now);
// Tests: the clock stands at `moment` until it is set again.
void stopAtForTesting(const QDateTime &moment);
// Tests: the run's clock runs at the system's pace from `start` on; an
// invalid `start` is the system clock itself.
void startAtForTesting(const QDateTime &start);
// Tests: how many readings the clock has given since the program started,
// from any thread; the test runner notes which tests read it.
quint64 readingsForTesting();

} // namespace Clock
