#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <functional>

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
    // Scrolls so that the card of item `index` is in view.
    void scrollToItem(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void layoutCards(bool remakeAll);
    int cardWidth() const;
    int cardHeight() const;

    CardFactory m_factory;
    std::function<int(int)> m_columnsForWidth;
    QHash<int, QWidget *> m_cards;
    int m_count = 0;
    int m_columns = 1;
    int m_spacing = 16;
    double m_aspect = 1.1;
    int m_rowHeight = 0;
    int m_margin = 0;
};
