#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// New business ids (sale, change, register, location ids, ...): the
// milliseconds since 1970 followed by three digits of this device's mark,
// from one generator for the whole process. Two ids of one device are never
// the same even when asked for within one millisecond (the later one then
// runs ahead of the clock by the needed milliseconds), nor across a restart
// with the clock set back: the generator keeps, beside the mark, a moment no
// id it gave is later than, and starts above it. Two devices of a shop,
// whose marks differ, never make the same id in the same millisecond; a
// device that finds its mark on a record another device made draws another.
// The id stays a decimal number that grows with time; it has 16 digits
// (13 before the mark was added) and stays below 2^53, so that a reader
// that takes it as a floating-point number keeps every digit.
namespace BusinessId {

qint64 next();
inline QString nextText() { return QString::number(next()); }

// The milliseconds since 1970 an id was made at: an id without a mark (one
// made before, or by another writer) is taken as the milliseconds itself.
qint64 millisOf(qint64 id);

// This device's moment on the ids' clock, whatever the system clock says:
// later than the time of every id it gave before, earlier than the time of
// every id it gives after.
qint64 nowMillis();

// An id a record another device created bears (pulled from the service).
// When it carries this device's mark, another device of the shop has the
// same: this device draws a new mark, one it has met on no record of
// another device, and says so in the log. `mayBeOwn`: the id may also be
// one this device gave (a full resynchronisation brings its own records
// back), so only an id it cannot have given under its mark counts.
void metOnAnotherDevice(qint64 id, bool mayBeOwn);

// The preference that keeps the mark, drawn once.
QString markKey();
// Every preference of the generator: they belong to the device, not to the
// session, and outlive a sign-out.
QStringList preferenceKeys();
constexpr int markDigits = 3;
// How far ahead of the last id the kept moment is written, so that the
// preferences are written at most once in that time.
constexpr qint64 reserveMs = 1000;

// Tests: a fresh start of the generator, as a new process of another device
// would have.
void resetForTesting();

} // namespace BusinessId
