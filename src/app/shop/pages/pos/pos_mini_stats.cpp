/*
 * Builds figure tiles and lays them out in side-by-side columns of independent heights. The caller
 * makes its tiles first, then hands them to buildMasonryMiniStats(), which asks columnsOf() how to
 * deal them and stacks every column in a holder widget of its own. The holders become the tiles'
 * parents, so deleting the returned grid deletes the tiles.
 */
#include "shop/pages/pos/pos_mini_stats.h"

#include "ui/style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace PosMiniStats {

namespace {

// Stacks `tiles` with `gap` between consecutive ones.
QVBoxLayout *posMiniInterleaveStatGap(const QList<QWidget *> &tiles, int gap)
{
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(gap);
    for (QWidget *tile : tiles)
        column->addWidget(tile);
    // The stretch takes up spare height, so the tiles stay packed at the top.
    column->addStretch(1);
    return column;
}

} // namespace

QWidget *buildMiniStat(const QString &icon, const QString &value, const QString &label, const Tint &tint,
                       bool large, std::function<void()> onTap, QWidget *parent)
{
    // Read before onTap is moved from on the next line.
    const bool tappable = bool(onTap);
    auto *tile = new TintFrame(parent, std::move(onTap));
    tile->setObjectName(QStringLiteral("miniStat"));
    tile->setProperty("tappable", tappable);
    tile->setFill(tint, 0.10);
    tile->setBorder(tint, 0.20);
    tile->setRadius(8);
    const int padding = large ? 9 : 7;
    auto *layout = new QVBoxLayout(tile);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(2);
    auto *top = new QHBoxLayout;
    top->setSpacing(large ? 6 : 5);
    auto *iconLabel = new TintBadge(icon, tint, TintBadge::Ground::None, tile);
    Style::setFont(iconLabel, large ? 13 : 12);
    iconLabel->setAlignment(Qt::AlignTop);
    auto *valueLabel = Style::label(value, Style::Tone::Text, large ? 13 : 12, Style::Weight::Bold, tile);
    valueLabel->setObjectName(QStringLiteral("miniStatValue"));
    valueLabel->setWordWrap(true);
    // Caps the height of a wrapped value: large gives int(41.86) + 2 = 43, small int(37.03) + 2 =
    // 39.
    valueLabel->setMaximumHeight(int((large ? 13 : 11.5) * 1.15 * 2 * 1.4) + 2);
    top->addWidget(iconLabel);
    top->addWidget(valueLabel, 1);
    layout->addLayout(top);
    auto *labelLabel = Style::label(label, Style::Tone::Secondary, large ? 10 : 9, Style::Weight::Medium, tile);
    labelLabel->setObjectName(QStringLiteral("miniStatLabel"));
    labelLabel->setWordWrap(true);
    // The same kind of cap for the label, 39 + 2 = 41 when large and 35 + 2 = 37 when small.
    labelLabel->setMaximumHeight(int((large ? 9.5 : 8.5) * 1.4 * 3) + 2);
    layout->addWidget(labelLabel);
    if (tappable)
        tile->setMinimumHeight(36);
    return tile;
}

QList<QList<int>> columnsOf(int columns, int count)
{
    // Zero or negative counts become 1, which keeps the modulo below valid. Seven tiles in 3
    // columns give {0, 3, 6}, {1, 4}, {2, 5}.
    const int n = std::max(1, columns);
    QList<QList<int>> result(n);
    for (int i = 0; i < count; ++i)
        result[i % n].append(i);
    return result;
}

QWidget *buildMasonryMiniStats(int columns, const QList<QWidget *> &tiles, int gap, QWidget *parent)
{
    auto *grid = new QWidget(parent);
    grid->setObjectName(QStringLiteral("miniStatGrid"));
    auto *row = new QHBoxLayout(grid);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(gap);
    const QList<QList<int>> dealt = columnsOf(columns, int(tiles.size()));
    for (int c = 0; c < dealt.size(); ++c) {
        QList<QWidget *> mine;
        for (int index : dealt[c])
            mine.append(tiles[index]);
        auto *holder = new QWidget(grid);
        holder->setObjectName(QStringLiteral("miniStatColumn%1").arg(c));
        auto *column = posMiniInterleaveStatGap(mine, gap);
        holder->setLayout(column);
        for (QWidget *tile : mine)
            tile->setParent(holder);
        // Equal stretch shares the width evenly among the columns, and AlignTop leaves a shorter
        // column at its own height.
        row->addWidget(holder, 1, Qt::AlignTop);
    }
    return grid;
}

} // namespace PosMiniStats
