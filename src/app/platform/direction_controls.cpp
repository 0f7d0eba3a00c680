/*
 * Detects and strips direction controls one UTF-16 unit at a time; surrogate halves never match
 * the listed ranges.
 */
#include "platform/direction_controls.h"

#include <algorithm>

bool DirectionControls::isControl(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool DirectionControls::any(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return isControl(c.unicode()); });
}

QString DirectionControls::removed(const QString &text)
{
    // Text without controls is returned as it is, which avoids building a second string.
    if (!any(text))
        return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!isControl(c.unicode()))
            out.append(c);
    }
    return out;
}
