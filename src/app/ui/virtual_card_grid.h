#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <algorithm>
#include <functional>
#include <vector>

// A scrolling grid (or list, with one column) of same-sized cards where
// only the cards of the rows in view exist as widgets: they are made when
// they scroll in and dropped when they scroll out, so a paint costs the
// same for twenty items or twenty thousand.
class VirtualCardGrid : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // Makes the card of item `index`, a child of `parent`.
    using CardFactory = std::function<QWidget *(int index, QWidget *parent)>;

    explicit VirtualCardGrid(CardFactory factory, QWidget *parent = nullptr);

    // `count` items; every card is made again.
    void setCount(int count);
    // `count` items, the first ones unchanged (items were added at the end):
    // the cards made stay, only those that come into view are made.
    void extend(int count);
    int count() const { return m_count; }
    // Columns, gap between cards, width / height of a card (ignored when
    // `rowHeight` is above 0), outer margin.
    void setShape(int columns, int spacing, double aspect, int rowHeight, int margin);
    int columns() const { return m_columns; }
    // The size every card gets at the grid's present width.
    QSize cardSize() const { return QSize(cardWidth(), cardHeight()); }
    // Columns chosen from the grid's own width at each layout (overrides
    // the count of setShape).
    void setColumnsForWidth(std::function<int(int width)> columnsForWidth);
    // The cards in view, by item index.
    const QHash<int, QWidget *> &visibleCards() const { return m_cards; }
    // Makes again the cards in view for which `which` is true.
    void refresh(const std::function<bool(int index)> &which);
    // `count` items that are mostly the ones shown before, in new places:
    // the card made for item `old` stays as the card of `newIndexOf(old)`,
    // or goes when that is -1 (its item left or changed); only the items
    // that come into view without a card are made.
    void moveCards(int count, const std::function<int(int old)> &newIndexOf);
    // Whether at least a whole view of items lies below the one shown.
    bool hasPageBelowView() const;
    // One column of items of their own heights (the height of item
    // `index`), in place of the shape's equal rows; the heights are asked
    // again after setCount() and itemHeightsChanged() only.
    void setItemHeights(std::function<int(int index)> heightOf);
    // The heights of the items changed: lays the list out again, keeping
    // the cards that stay in view.
    void itemHeightsChanged();
    // Scrolls so that item `index` is in view.
    void scrollToItem(int index);
    // The width of an item of a one-column list of item heights.
    int itemWidth() const { return std::max(40, viewport()->width() - 2 * m_margin); }
    // The height `card` asks for, its styles applied: for item heights
    // measured on a card. measuredHeight() deletes the card (a sample).
    static int heightAskedBy(QWidget *card);
    static int measuredHeight(QWidget *card);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void layoutCards(bool remakeAll);
    int cardWidth() const;
    int cardHeight() const;
    // Top of item `index` past the margin, for items of their own heights.
    int itemTop(int index) const;
    void measureItems();
    void layoutItems();

    CardFactory m_factory;
    std::function<int(int)> m_columnsForWidth;
    QHash<int, QWidget *> m_cards;
    int m_count = 0;
    int m_columns = 1;
    int m_spacing = 16;
    double m_aspect = 1.1;
    int m_rowHeight = 0;
    int m_margin = 0;
    std::function<int(int)> m_heightOf;
    // Tops of the items (one past the last: the height of them all), each
    // with the spacing before it; rebuilt when marked stale.
    std::vector<int> m_tops;
    bool m_topsStale = true;
};

// Heights of the items of a list of item heights, measured on their cards
// as the grid makes them and kept under a key of the caller's (a record's
// key) across rebuilds: an item never shown counts `estimate`; a card made
// that asks for another height than the one counted is measured, and the
// list laid out again once the current layout has ended. When the list's
// width changes, the heights are dropped and the cards in view made and
// measured again.
class MeasuredHeights : public QObject
{
public:
    MeasuredHeights(VirtualCardGrid *grid, int estimate);
    int heightOf(const QString &key) const { return m_heights.value(key, m_estimate); }
    // Called by the factory with the card it made for `key`.
    void measure(const QString &key, QWidget *card);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layOutLater();

    QPointer<VirtualCardGrid> m_grid;
    int m_estimate;
    int m_width = -1;
    bool m_queued = false;
    QHash<QString, int> m_heights;
};

// A one-column list named `name` of `count` rows `rowHeight` high,
// `spacing` apart, drawn on its parent's background.
VirtualCardGrid *makeCardList(const QString &name, int rowHeight, int spacing, int count, VirtualCardGrid::CardFactory factory,
                              QWidget *parent = nullptr);
