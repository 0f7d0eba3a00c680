#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The counter's icons, drawn with plain strokes so that they look the same
// whatever fonts the desktop has.
namespace VenteIcons {

enum class Icon {
    Close,
    Add,
    Remove,
    Delete,
    Search,
    SearchOff,
    Scanner,
    Cart,
    CartEmpty,
    Person,
    PersonAdd,
    Swap,
    Bag,
    Service,
    Inventory,
    Edit,
    Numbers,
    Info,
    Check,
    Image
};

QPixmap pixmap(Icon icon, int size, const QColor &color);
QIcon icon(Icon icon, int size, const QColor &color);

} // namespace VenteIcons
