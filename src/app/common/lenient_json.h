#pragma once

#include "platform/json.h"

#include <QString>
#include <optional>

// The sign-in answers are read leniently: some service builds print a
// warning or a notice before their JSON. One algorithm, three steps; each
// caller chooses which it runs.
namespace LenientJson {

enum Step {
    WholeBody = 0x1,   // the whole body as JSON, whatever its type
    FirstObject = 0x2, // the first balanced {...} of the trimmed body that decodes
    Wrapped = 0x4,     // "[" + trimmed body + "]", its first element when not empty
};
constexpr int allSteps = WholeBody | FirstObject | Wrapped;

// The first step that gives a value; nothing when none does.
std::optional<Json> decode(const QString &body, int steps);

// The object walk alone: braces are counted wherever they stand (inside
// quoted strings too); when a candidate that closes at depth 1 does not
// decode, the walk starts over from the next brace.
std::optional<Json> firstObject(const QString &trimmedBody);

} // namespace LenientJson
