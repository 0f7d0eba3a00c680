#pragma once

#include "platform/json.h"

#include <QString>
#include <optional>

// How pulled row values become record fields. Both synchronisation runs use
// these, so that they give identical results.
namespace RowValues {

// The text form of a value: texts unchanged, whole numbers in decimal, reals
// in their shortest form ("12.0", "1e+21"), booleans "true"/"false", lists
// and maps written out without quotes. Nothing for null.
std::optional<QString> textForm(const Json &value);
// The member `key` of `row`; nothing when the row is not an object, lacks
// the key or holds null there.
std::optional<QString> text(const Json &row, const char *key);
// The member itself (nullptr when absent).
const Json *member(const Json &row, const char *key);

inline bool isPresent(const Json &row, const char *key)
{
    const Json *m = member(row, key);
    return m && !m->is_null();
}

// true for true, 1, 1.0, "1", "true"; false for false, 0, 0.0, "0",
// "false"; the fallback otherwise (null and absent included).
bool parseBool(const Json *value, bool fallback);
// True for true, "true" and the number 1 only: the reading of a change
// that carries a flag (incremental runs, live record changes).
bool strictTrue(const Json *value);
// Very large inline base64 images become a 1x1 placeholder.
QString optimizeImageBase64(const std::optional<QString> &value);
// Nothing for an empty text or "null" in any case; anything else unchanged.
std::optional<QString> normalizeMembres(const std::optional<QString> &value);

// The 1x1 PNG that stands in for images too large to keep.
QString placeholderImage();

} // namespace RowValues
