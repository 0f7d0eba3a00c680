#include "shop/pages/pos/pos_mini_stats.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace PosMiniStats {

namespace {

class PosMiniStatTile : public QFrame
{
public:
    PosMiniStatTile(std::function<void()> onTap, QWidget *parent) : QFrame(parent), m_onTap(std::move(onTap))
    {
        if (m_onTap)
            setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (m_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onTap();
        QFrame::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onTap;
};

QString posMiniRgba(const QColor &colour, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(alpha);
}

// Stacks `tiles` with `gap` between consecutive ones.
QVBoxLayout *posMiniInterleaveStatGap(const QList<QWidget *> &tiles, int gap)
{
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(gap);
    for (QWidget *tile : tiles)
        column->addWidget(tile);
    column->addStretch(1);
    return column;
}

} // namespace

QWidget *buildMiniStat(const QString &icon, const QString &value, const QString &label, const QColor &colour,
                       bool large, std::function<void()> onTap, QWidget *parent)
{
    const bool tappable = bool(onTap);
    auto *tile = new PosMiniStatTile(std::move(onTap), parent);
    tile->setObjectName(QStringLiteral("miniStat"));
    tile->setProperty("tappable", tappable);
    // ".QFrame" is the tile itself (callers rename it), not its labels.
    tile->setStyleSheet(QStringLiteral(".QFrame { background: %1; border: 1px solid %2; border-radius: 8px; }")
                            .arg(posMiniRgba(colour, 0.10), posMiniRgba(colour, 0.20)));
    const int padding = large ? 9 : 7;
    auto *layout = new QVBoxLayout(tile);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(2);
    auto *top = new QHBoxLayout;
    top->setSpacing(large ? 6 : 5);
    auto *iconLabel = new QLabel(icon, tile);
    iconLabel->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; background: transparent; border: none;")
                                 .arg(colour.name())
                                 .arg(large ? 13 : 12));
    iconLabel->setAlignment(Qt::AlignTop);
    auto *valueLabel = new QLabel(value, tile);
    valueLabel->setObjectName(QStringLiteral("miniStatValue"));
    valueLabel->setWordWrap(true);
    valueLabel->setMaximumHeight(int((large ? 13 : 11.5) * 1.15 * 2 * 1.4) + 2);
    valueLabel->setStyleSheet(QStringLiteral("font-weight: bold; font-size: %1px; color: #212121; background: transparent; "
                                             "border: none;")
                                  .arg(large ? 13 : 11.5));
    top->addWidget(iconLabel);
    top->addWidget(valueLabel, 1);
    layout->addLayout(top);
    auto *labelLabel = new QLabel(label, tile);
    labelLabel->setObjectName(QStringLiteral("miniStatLabel"));
    labelLabel->setWordWrap(true);
    labelLabel->setMaximumHeight(int((large ? 9.5 : 8.5) * 1.4 * 3) + 2);
    labelLabel->setStyleSheet(QStringLiteral("font-weight: 500; font-size: %1px; color: #616161; background: transparent; "
                                             "border: none;")
                                  .arg(large ? 9.5 : 8.5));
    layout->addWidget(labelLabel);
    if (tappable)
        tile->setMinimumHeight(36);
    return tile;
}

QList<QList<int>> columnsOf(int columns, int count)
{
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
        row->addWidget(holder, 1, Qt::AlignTop);
    }
    return grid;
}

} // namespace PosMiniStats
