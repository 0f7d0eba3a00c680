#pragma once

#include <QAbstractScrollArea>
#include <QHash>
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
    int count() const { return m_count; }
    // Columns, gap between cards, width / height of a card (ignored when
    // `rowHeight` is above 0), outer margin.
    void setShape(int columns, int spacing, double aspect, int rowHeight, int margin);
    int columns() const { return m_columns; }
    // Columns chosen from the grid's own width at each layout (overrides
    // the count of setShape).
    void setColumnsForWidth(std::function<int(int width)> columnsForWidth);
    // The cards in view, by item index.
    const QHash<int, QWidget *> &visibleCards() const { return m_cards; }
    // Makes again the cards in view for which `which` is true.
    void refresh(const std::function<bool(int index)> &which);

    // A one-column list whose item `index` is `heightOf(index)` high (the
    // shape's column count and row height no longer apply); nullptr goes
    // back to equal cards. Heights are asked again at setCount and at
    // rowHeightsChanged(), not at each scroll.
    void setRowHeights(std::function<int(int index)> heightOf);
    void rowHeightsChanged();
    // Scrolls the least that shows item `index` whole.
    void scrollToIndex(int index);
    // The height `card` asks for, its styles applied: for row heights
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
    // Top of item `index` from the top of the contents, and its height.
    int itemTop(int index) const;
    int itemHeight(int index) const;
    void measureRows();

    CardFactory m_factory;
    std::function<int(int)> m_columnsForWidth;
    std::function<int(int)> m_heightOf;
    std::vector<int> m_tops; // with m_heightOf: top of each item, then the end
    QHash<int, QWidget *> m_cards;
    int m_count = 0;
    int m_columns = 1;
    int m_spacing = 16;
    double m_aspect = 1.1;
    int m_rowHeight = 0;
    int m_margin = 0;
};
