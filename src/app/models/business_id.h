#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

// New business ids (sale, change, register, location ids, ...): the
// milliseconds since 1970 followed by three digits of this device's mark,
// from one generator for the whole process. Two ids of one device are never
// the same even when asked for within one millisecond (the later one then
// runs ahead of the clock by the needed milliseconds), and two devices of a
// shop, whose marks differ, never make the same id in the same millisecond.
// The id stays a decimal number that grows with time; it has 16 digits
// (13 before the mark was added) and stays below 2^53, so that a reader
// that takes it as a floating-point number keeps every digit.
namespace BusinessId {

qint64 next();
inline QString nextText() { return QString::number(next()); }

// The milliseconds since 1970 an id was made at: an id without a mark (one
// made before, or by another writer) is taken as the milliseconds itself.
qint64 millisOf(qint64 id);

// The preference that keeps the mark, drawn once.
QString markKey();
constexpr int markDigits = 3;

// Tests: the clock read (nullptr: the system's) and a fresh start of the
// generator, as a new process of another device would have.
void setClockForTesting(std::function<qint64()> clock);
void resetForTesting();

} // namespace BusinessId
