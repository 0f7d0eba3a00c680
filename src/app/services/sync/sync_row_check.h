#pragma once

#include "services/sync/sync_apply.h"

#include <QString>
#include <optional>

// The checks an element's table changes pass before any of them is applied,
// so that an element is applied whole or not at all: every change an
// object, the rows of a table this run applies a list of objects, and the
// amounts in them amounts. Tables this run does not know, and changes with
// no table, action or rows, are passed over with a log line.
namespace SyncRowCheck {

// Why the element cannot be applied; nothing when it can.
std::optional<QString> refusal(const Json &changes, SyncRunKind kind);

} // namespace SyncRowCheck
