#include "models/business_id.h"

#include <QDateTime>
#include <atomic>

namespace BusinessId {

qint64 next()
{
    static std::atomic<qint64> last{0};
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 previous = last.load();
    qint64 id = 0;
    do {
        id = now > previous ? now : previous + 1;
    } while (!last.compare_exchange_weak(previous, id));
    return id;
}

} // namespace BusinessId
