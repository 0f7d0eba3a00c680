#pragma once

#include "ui/tint.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

// The small figure tiles of the points-of-sale screens and the masonry
// grid that deals them round-robin into columns.
namespace PosMiniStats {

// One tile; with `onTap` it is at least 36 pixels tall and reacts to clicks.
QWidget *buildMiniStat(const QString &icon, const QString &value, const QString &label, const Tint &tint,
                       bool large, std::function<void()> onTap = {}, QWidget *parent = nullptr);
// `tiles` in `columns` columns (one when columns <= 1) separated by `gap`.
QWidget *buildMasonryMiniStats(int columns, const QList<QWidget *> &tiles, int gap, QWidget *parent = nullptr);
// The column index of each tile (what the grid does with them).
QList<QList<int>> columnsOf(int columns, int count);

} // namespace PosMiniStats
