#include "ui/forms/accent_room.h"

#include <QFontMetrics>
#include <QLabel>
#include <algorithm>

namespace AccentRoom {

void make(QLabel *label)
{
    if (!label)
        return;
    const QFontMetrics metrics(label->font());
    // The tallest accented capitals of French; one more pixel for the line's
    // rounding when it is centred.
    const int top = -metrics.tightBoundingRect(QStringLiteral("ÉÈÊÀÂÎÔÛÇ")).top();
    const int room = std::max(0, top - metrics.ascent() + 2);
    QMargins margins = label->contentsMargins();
    margins.setTop(std::max(margins.top(), room));
    label->setContentsMargins(margins);
}

} // namespace AccentRoom
