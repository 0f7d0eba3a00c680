#pragma once

#include "services/updates_sync_service.h"

#include <QTest>
#include <optional>

// Pushes the change queue now, as the dashboard's flush does, and waits for
// the push to end; nothing when it did not end in time.
inline std::optional<UpdatesSyncService::Outcome> pushQueueNow(int timeoutMs = 8000)
{
    std::optional<UpdatesSyncService::Outcome> pushed;
    UpdatesSyncService::instance().flush(nullptr, [&pushed](UpdatesSyncService::Outcome o) { pushed = o; });
    if (!QTest::qWaitFor([&pushed] { return pushed.has_value(); }, timeoutMs))
        return std::nullopt;
    return pushed;
}
