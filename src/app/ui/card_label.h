#pragma once

#include <QString>

class QLabel;
class QWidget;

// A label laid on a card: no frame or background of its own, only the given
// style (colour, size, weight) over the card's.
QLabel *cardLabel(const QString &text, const QString &css, QWidget *parent);

// The same for a text of our own markup: rich text, so whatever data the
// caller mixes in must already be escaped (toHtmlEscaped()).
QLabel *richCardLabel(const QString &html, const QString &css, QWidget *parent);

// A plain label (no card style) for a text of our own markup, rich text.
QLabel *richLabel(const QString &html, QWidget *parent = nullptr);
