#include "models/business_id.h"

#include "platform/log.h"
#include "platform/preferences.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <atomic>

namespace business_id {

constexpr qint64 markRange = 1000; // 10^markDigits
// Below this an id carries no mark: 13-digit milliseconds reach it only in
// the year 5138.
constexpr qint64 firstMarkedId = Q_INT64_C(100000000000000);

std::function<qint64()> &clock()
{
    static std::function<qint64()> read;
    return read;
}

std::atomic<qint64> &lastMillis()
{
    static std::atomic<qint64> last{0};
    return last;
}

qint64 now()
{
    return clock() ? clock()() : QDateTime::currentMSecsSinceEpoch();
}

// This device's mark, drawn once and kept in the preferences (read each
// time: the preferences follow the data directory).
qint64 deviceMark()
{
    Preferences &prefs = Preferences::instance();
    const QString key = BusinessId::markKey();
    if (const std::optional<qint64> stored = prefs.getInt(key); stored && *stored >= 0 && *stored < markRange)
        return *stored;
    const qint64 mark = QRandomGenerator::system()->bounded(markRange);
    if (!prefs.setInt(key, mark))
        Log::warn(QStringLiteral("⚠️ [BusinessId] Marque de l'appareil non enregistrée"));
    return mark;
}

} // namespace business_id

namespace BusinessId {

qint64 next()
{
    using namespace business_id;
    const qint64 millis = now();
    std::atomic<qint64> &last = lastMillis();
    qint64 previous = last.load();
    qint64 taken = 0;
    do {
        taken = millis > previous ? millis : previous + 1;
    } while (!last.compare_exchange_weak(previous, taken));
    return taken * markRange + deviceMark();
}

qint64 millisOf(qint64 id)
{
    return id >= business_id::firstMarkedId ? id / business_id::markRange : id;
}

QString markKey()
{
    return QStringLiteral("business_id_device_mark");
}

void setClockForTesting(std::function<qint64()> clock)
{
    business_id::clock() = std::move(clock);
}

void resetForTesting()
{
    business_id::lastMillis().store(0);
}

} // namespace BusinessId
