#pragma once

#include "models/location_records.h"

#include <QColor>
#include <QList>
#include <QString>

class QLabel;
class QWidget;

// How every stock-location screen shows a kind of location: the same
// label, icon and colour wherever it appears.
namespace LocationKinds {

struct Kind {
    LocationType type;
    QString label;
    QString icon; // one glyph of the bundled fonts
    QColor colour;
};

// The eight kinds in their declaration order.
const QList<Kind> &all();
const Kind &of(LocationType type);
// The kind of a stored type text (AUTRE for one that names no kind).
const Kind &ofText(const QString &typeText);

// A small tile with the glyph in `colour` on the colour's light tint.
QLabel *iconTile(const QString &glyph, const QColor &colour, int size, QWidget *parent);

// Glyphs the screens share.
namespace Glyph {
inline QString pin() { return QStringLiteral("◉"); }
inline QString pinOff() { return QStringLiteral("⊘"); }
inline QString swap() { return QStringLiteral("⇄"); }
inline QString inventory() { return QStringLiteral("▦"); }
inline QString cart() { return QStringLiteral("⊞"); }
inline QString add() { return QStringLiteral("✚"); }
inline QString edit() { return QStringLiteral("✎"); }
inline QString arrowRight() { return QStringLiteral("➜"); }
inline QString up() { return QStringLiteral("▲"); }
inline QString down() { return QStringLiteral("▼"); }
inline QString check() { return QStringLiteral("✓"); }
inline QString close() { return QStringLiteral("✕"); }
inline QString truck() { return QStringLiteral("⇢"); }
inline QString remove() { return QStringLiteral("−"); }
inline QString block() { return QStringLiteral("⊘"); }
inline QString search() { return QStringLiteral("⚲"); }
} // namespace Glyph

} // namespace LocationKinds
