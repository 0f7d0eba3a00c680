#include "models/business_id.h"

#include "core/dates/clock.h"
#include "platform/log.h"
#include "platform/preferences.h"

#include <QDateTime>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <optional>

namespace business_id {

constexpr qint64 markRange = 1000; // 10^markDigits
// Below this an id carries no mark: 13-digit milliseconds reach it only in
// the year 5138.
constexpr qint64 firstMarkedId = Q_INT64_C(100000000000000);

// No id this device gave is later than this moment (milliseconds); written
// `reserveMs` ahead, so that most ids write nothing.
QString keptMomentKey()
{
    return QStringLiteral("business_id_last_millis");
}
// The moment the current mark was drawn: an id with the mark made before it
// is not this device's.
QString markSinceKey()
{
    return QStringLiteral("business_id_mark_since");
}
// The marks met on records other devices created, avoided at each draw.
QString marksMetKey()
{
    return QStringLiteral("business_id_marks_met");
}

// The generator's state in this process. The preferences follow the data
// directory (a test switches devices by switching it), so what was read of
// them is tied to the file it came from.
struct State {
    QMutex mutex;
    qint64 last = 0;         // the milliseconds of the last id given
    qint64 keptWritten = -1; // the kept moment as this process last read or wrote it
    QString keptPath;
    QString metPath;
    QSet<qint64> met;
    bool writeFailed = false;
};

State &state()
{
    static State s;
    return s;
}

// What another process (or another data directory) gave before: the next id
// starts above it.
void catchUp(State &s, Preferences &prefs)
{
    const qint64 kept = prefs.getInt(keptMomentKey()).value_or(0);
    if (prefs.filePath() == s.keptPath && kept == s.keptWritten)
        return;
    s.last = qMax(s.last, kept);
    s.keptPath = prefs.filePath();
    s.keptWritten = kept;
}

const QSet<qint64> &marksMet(State &s, Preferences &prefs)
{
    if (s.metPath != prefs.filePath()) {
        s.met.clear();
        for (const QString &text : prefs.getStringList(marksMetKey()).value_or(QStringList())) {
            bool ok = false;
            const qint64 mark = text.toLongLong(&ok);
            if (ok && mark >= 0 && mark < markRange)
                s.met.insert(mark);
        }
        s.metPath = prefs.filePath();
    }
    return s.met;
}

void noteMet(State &s, Preferences &prefs, qint64 mark)
{
    if (marksMet(s, prefs).contains(mark))
        return;
    s.met.insert(mark);
    QStringList texts;
    for (const qint64 one : std::as_const(s.met))
        texts << QString::number(one);
    texts.sort();
    if (!prefs.setStringList(marksMetKey(), texts))
        Log::warn(QStringLiteral("[BusinessId] Marques d'autres appareils non enregistrées"));
}

std::optional<qint64> storedMark(const Preferences &prefs)
{
    const std::optional<qint64> stored = prefs.getInt(BusinessId::markKey());
    if (stored && *stored >= 0 && *stored < markRange)
        return stored;
    return std::nullopt;
}

// A mark met on no other device's record (any, when every one was met),
// kept with the moment from which it is this device's.
qint64 drawMark(State &s, Preferences &prefs, qint64 since)
{
    const QSet<qint64> &avoid = marksMet(s, prefs);
    QList<qint64> free;
    for (qint64 mark = 0; mark < markRange; ++mark) {
        if (!avoid.contains(mark))
            free.append(mark);
    }
    const qint64 mark = free.isEmpty() ? QRandomGenerator::system()->bounded(markRange)
                                       : free[QRandomGenerator::system()->bounded(qsizetype(free.size()))];
    if (!prefs.setInt(BusinessId::markKey(), mark) || !prefs.setInt(markSinceKey(), since))
        Log::warn(QStringLiteral("⚠️ [BusinessId] Marque de l'appareil non enregistrée"));
    return mark;
}

// This device's mark, drawn once and kept in the preferences.
qint64 deviceMark(State &s, Preferences &prefs, qint64 millis)
{
    if (const std::optional<qint64> stored = storedMark(prefs))
        return *stored;
    return drawMark(s, prefs, millis);
}

// The next millisecond of the ids' clock: later than every one taken before.
qint64 take(State &s, Preferences &prefs)
{
    catchUp(s, prefs);
    const qint64 millis = Clock::millis();
    const qint64 taken = millis > s.last ? millis : s.last + 1;
    s.last = taken;
    if (taken > s.keptWritten) {
        // Kept before the id leaves: a restart, whatever the clock says
        // then, starts above it.
        const qint64 kept = taken + BusinessId::reserveMs;
        if (prefs.setInt(keptMomentKey(), kept)) {
            s.keptWritten = kept;
            s.writeFailed = false;
        } else if (!s.writeFailed) {
            s.writeFailed = true;
            Log::warn(QStringLiteral("[BusinessId] Moment du dernier identifiant non enregistré"));
        }
    }
    return taken;
}

} // namespace business_id

namespace BusinessId {

qint64 next()
{
    using namespace business_id;
    State &s = state();
    const QMutexLocker lock(&s.mutex);
    Preferences &prefs = Preferences::instance();
    const qint64 taken = take(s, prefs);
    return taken * markRange + deviceMark(s, prefs, taken);
}

qint64 millisOf(qint64 id)
{
    return id >= business_id::firstMarkedId ? id / business_id::markRange : id;
}

qint64 nowMillis()
{
    using namespace business_id;
    State &s = state();
    const QMutexLocker lock(&s.mutex);
    return take(s, Preferences::instance());
}

void metOnAnotherDevice(qint64 id, bool mayBeOwn)
{
    using namespace business_id;
    if (id < firstMarkedId)
        return;
    const qint64 mark = id % markRange;
    const qint64 millis = id / markRange;
    State &s = state();
    const QMutexLocker lock(&s.mutex);
    Preferences &prefs = Preferences::instance();
    const std::optional<qint64> own = storedMark(prefs);
    if (!own || mark != *own) {
        noteMet(s, prefs, mark);
        return;
    }
    if (mayBeOwn) {
        catchUp(s, prefs);
        const qint64 since = prefs.getInt(markSinceKey()).value_or(0);
        if (millis >= since && millis <= qMax(s.last, s.keptWritten))
            return;
    }
    // Another device of the shop makes ids under this mark: two records of
    // the same millisecond would share one.
    noteMet(s, prefs, mark);
    catchUp(s, prefs);
    const qint64 since = qMax(Clock::millis(), s.last + 1);
    const qint64 drawn = drawMark(s, prefs, since);
    Log::warn(QStringLiteral("[BusinessId] Marque d'appareil %1 trouvée sur un enregistrement d'un autre appareil "
                             "(identifiant %2): nouvelle marque %3")
                  .arg(mark)
                  .arg(id)
                  .arg(drawn));
}

QString markKey()
{
    return QStringLiteral("business_id_device_mark");
}

QStringList preferenceKeys()
{
    using namespace business_id;
    return {markKey(), markSinceKey(), keptMomentKey(), marksMetKey()};
}

void resetForTesting()
{
    business_id::State &s = business_id::state();
    const QMutexLocker lock(&s.mutex);
    s.last = 0;
    s.keptWritten = -1;
    s.keptPath.clear();
    s.metPath.clear();
    s.met.clear();
}

} // namespace BusinessId
