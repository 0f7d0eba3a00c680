#pragma once

// One pull's work in the benchmarks: the reply text decoded, each element
// applied and acknowledged, the cursor moved, as the synchronisation does.

#include "bench_ui.h"
#include "platform/json.h"
#include "services/sync/sync_element_loop.h"
#include "services/sync/sync_exchange.h"

#include <memory>
#include <optional>
#include <string>

// Whether every element was applied and acknowledged within `timeoutMs`.
inline bool benchPullOnce(const std::string &text, int timeoutMs)
{
    std::optional<Json> elements = SyncExchange::incrementalElements(Json::parse(text), nullptr);
    if (!elements)
        return false;
    auto indexes = std::make_shared<SyncIndexes>();
    QString error;
    if (!indexes->build(&error))
        return false;
    SyncElementLoop loop;
    SyncElementLoop::Options options;
    options.kind = SyncRunKind::Incremental;
    options.instanceId = QStringLiteral("42");
    std::optional<SyncElementLoop::Summary> summary;
    loop.start(std::make_shared<const Json>(std::move(*elements)), indexes.get(), options,
               [&](const SyncElementLoop::Summary &s) { summary = s; });
    if (!benchWaitUntil([&] { return summary.has_value(); }, timeoutMs, 0))
        return false;
    if (!summary->cursorId.isEmpty())
        (void)SyncExchange::advanceCursor(summary->cursorId);
    return summary->storeError.isEmpty() && summary->acknowledged == summary->count;
}
