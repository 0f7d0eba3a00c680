#pragma once

#include <QString>

class QLabel;
class QWidget;

// A label laid on a card: no frame or background of its own, only the given
// style (colour, size, weight) over the card's.
QLabel *cardLabel(const QString &text, const QString &css, QWidget *parent);
