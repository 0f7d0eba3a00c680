#pragma once

#include "store_value.h"

#include "platform/json.h"

// Plain values to and from JSON: objects are maps with text keys, arrays are
// lists, whole numbers stay integers and reals stay reals.
namespace StoreValueJson {

StoreValue fromJson(const Json &json);
// Map keys that are not texts become their JSON text; records, byte lists
// and date-times have no JSON form here and become null.
Json toJson(const StoreValue &value);

} // namespace StoreValueJson
