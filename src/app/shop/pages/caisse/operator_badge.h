#pragma once

#include "shop/pages/caisse/paiement_entry.h"

#include <QImage>
#include <QPixmap>

// The payment operators' marks, drawn here in each operator's colour: a
// round badge with a simple sign of our own (a card, waves, a phone, a "P"),
// never an operator's logo.
namespace OperatorBadge {

// A round badge `size` pixels across; a null image for cash and other kinds.
QImage image(PaiementEntry::Kind kind, int size, double pixelRatio = 1.0);
inline QPixmap pixmap(PaiementEntry::Kind kind, int size, double pixelRatio = 1.0)
{
    return QPixmap::fromImage(image(kind, size, pixelRatio));
}

} // namespace OperatorBadge
