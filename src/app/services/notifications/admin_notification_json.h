#pragma once

#include "platform/json.h"

// Notification maps come from the server, the cache and the console's form
// with any member absent, null or of any kind; these read them without
// throwing.

// The member is there and not null.
inline bool adminNoteHas(const Json &map, const char *key)
{
    if (!map.is_object())
        return false;
    const auto it = map.find(key);
    return it != map.end() && !it->is_null();
}

// The member, or null when it is absent.
inline const Json &adminNoteMember(const Json &map, const char *key)
{
    static const Json none;
    if (!map.is_object())
        return none;
    const auto it = map.find(key);
    return it == map.end() ? none : *it;
}
