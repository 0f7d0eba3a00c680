#pragma once

#include <QString>
#include <QtGlobal>

// New business ids (sale, change, register, location ids, ...): milliseconds
// since 1970, from one generator for the whole process, so that two ids are
// never the same even when asked for within one millisecond (the later one
// then runs ahead of the clock by the needed milliseconds).
namespace BusinessId {

qint64 next();
inline QString nextText() { return QString::number(next()); }

} // namespace BusinessId
