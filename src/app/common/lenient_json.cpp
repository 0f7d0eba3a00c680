/*
 * Recovers a JSON value from a body that may have other text around it, trying the chosen steps in
 * a fixed order until one parses.
 */
#include "common/lenient_json.h"

namespace LenientJson {

std::optional<Json> firstObject(const QString &text)
{
    qsizetype start = -1;
    int depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'{') {
            if (start < 0)
                start = i;
            ++depth;
        } else if (c == u'}') {
            // Inner braces only lower the depth. In 'note {x} {"a":{"b":1}}' the piece {x} does
            // not parse, the walk restarts after it, and the second object is taken whole.
            if (depth == 1 && start >= 0) {
                if (std::optional<Json> value = JsonText::parse(text.mid(start, i - start + 1)))
                    return value;
                start = -1;
                depth = 0;
            } else {
                --depth;
            }
        }
    }
    return std::nullopt;
}

std::optional<Json> decode(const QString &body, int steps)
{
    if (steps & WholeBody) {
        if (std::optional<Json> value = JsonText::parse(body))
            return value;
    }
    const QString trimmed = body.trimmed();
    if (steps & FirstObject) {
        if (std::optional<Json> value = firstObject(trimmed))
            return value;
    }
    if (steps & Wrapped) {
        std::optional<Json> list = JsonText::parse(u'[' + trimmed + u']');
        // An empty body becomes "[]", which parses but has no first element.
        if (list && list->is_array() && !list->empty())
            return (*list)[0];
    }
    return std::nullopt;
}

} // namespace LenientJson
