/*
 * Shows a long list or grid while keeping widgets just for the cards that meet the viewport.
 * Changes of count, shape, size or scroll position end in layoutCards, which sets the scroll
 * range, finds the visible indexes, drops the cards outside them and has the factory make the
 * missing ones. With a height function set, layoutItems does this for a single column, from the
 * running sums in m_tops. MeasuredHeights stands beside a grid: it keeps heights by key and queues
 * a new layout when one differs from what was counted.
 */
#include "ui/virtual_card_grid.h"

#include <QEvent>
#include <QLayout>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

VirtualCardGrid::VirtualCardGrid(CardFactory factory, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_factory(std::move(factory))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(24);
}

void VirtualCardGrid::setColumnsForWidth(std::function<int(int)> columnsForWidth)
{
    m_columnsForWidth = std::move(columnsForWidth);
    layoutCards(false);
}

// Remakes the cards in view even when the count is the same, as an index may now stand for other
// data.
void VirtualCardGrid::setCount(int count)
{
    m_count = std::max(0, count);
    m_topsStale = true;
    layoutCards(true);
}

// Keeps the cards already made, so the items before the old end must be unchanged. A smaller count
// goes through setCount and remakes them.
void VirtualCardGrid::extend(int count)
{
    if (count < m_count) {
        setCount(count);
        return;
    }
    m_count = count;
    m_topsStale = true;
    layoutCards(false);
}

void VirtualCardGrid::setItemHeights(std::function<int(int)> heightOf)
{
    m_heightOf = std::move(heightOf);
    m_topsStale = true;
    layoutCards(true);
}

void VirtualCardGrid::itemHeightsChanged()
{
    m_topsStale = true;
    layoutCards(false);
}

// Fills m_tops with one entry more than there are items; the last is the end of the content,
// without spacing. Heights 50 and 30 with spacing 10 give 0, 60, 90. The minimum height of 1 helps
// keep the tops in rising order, which the binary searches in layoutItems need.
void VirtualCardGrid::measureItems()
{
    if (!m_topsStale)
        return;
    m_topsStale = false;
    m_tops.assign(std::size_t(m_count) + 1, 0);
    int top = 0;
    for (int i = 0; i < m_count; ++i) {
        m_tops[std::size_t(i)] = top;
        top += std::max(1, m_heightOf(i)) + m_spacing;
    }
    m_tops[std::size_t(m_count)] = m_count > 0 ? top - m_spacing : 0;
}

int VirtualCardGrid::itemTop(int index) const
{
    return m_tops[std::size_t(index)];
}

void VirtualCardGrid::scrollToItem(int index)
{
    if (index < 0 || index >= m_count)
        return;
    int top = 0;
    int bottom = 0;
    if (m_heightOf) {
        measureItems();
        top = m_margin + itemTop(index);
        // The next top includes the spacing after this item, except for the last one, whose next
        // entry is the bare end.
        bottom = m_margin + m_tops[std::size_t(index) + 1] - (index + 1 < m_count ? m_spacing : 0);
    } else {
        const int step = cardHeight() + m_spacing;
        top = m_margin + (index / m_columns) * step;
        bottom = top + cardHeight();
    }
    QScrollBar *bar = verticalScrollBar();
    // Scrolls no further than needed: an item above the view goes to its top edge, one below to
    // its bottom edge, one in full view stays put.
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + viewport()->height())
        bar->setValue(bottom - viewport()->height());
    layoutCards(false);
}

int VirtualCardGrid::heightAskedBy(QWidget *card)
{
    if (!card)
        return 0;
    // A card not yet shown has no style applied and its layout may be pending; both must be done
    // before its size hint counts.
    card->ensurePolished();
    if (card->layout())
        card->layout()->activate();
    return card->sizeHint().height();
}

// Takes ownership of the card and deletes it once measured; null gives 0.
int VirtualCardGrid::measuredHeight(QWidget *card)
{
    const int height = heightAskedBy(card);
    delete card;
    return height;
}

void VirtualCardGrid::setShape(int columns, int spacing, double aspect, int rowHeight, int margin)
{
    columns = std::max(1, columns);
    const bool changed = columns != m_columns || spacing != m_spacing || aspect != m_aspect || rowHeight != m_rowHeight
                         || margin != m_margin;
    m_columns = columns;
    m_spacing = spacing;
    m_aspect = aspect > 0 ? aspect : 1.0;
    m_rowHeight = rowHeight;
    m_margin = margin;
    if (changed)
        layoutCards(false);
}

// A viewport of 1000 with margin 10, spacing 10 and 3 columns leaves 960, so 320 a card. An aspect
// of 2 then makes it 160 high, unless a row height is set.
int VirtualCardGrid::cardWidth() const
{
    const int inner = viewport()->width() - 2 * m_margin - (m_columns - 1) * m_spacing;
    return std::max(40, inner / m_columns);
}

int VirtualCardGrid::cardHeight() const
{
    return m_rowHeight > 0 ? m_rowHeight : std::max(40, int(cardWidth() / m_aspect));
}

// Replaces cards in place, at the same geometry. The factory must not cause a layout of this grid,
// as that could change m_cards during the walk.
void VirtualCardGrid::refresh(const std::function<bool(int index)> &which)
{
    for (auto it = m_cards.begin(); it != m_cards.end(); ++it) {
        if (!which(it.key()))
            continue;
        QWidget *old = it.value();
        QWidget *card = m_factory(it.key(), viewport());
        card->setGeometry(old->geometry());
        card->show();
        old->hide();
        // Deleted later, because the call may come from a signal of this very card.
        old->deleteLater();
        it.value() = card;
    }
}

// Carries live cards over to their new indexes. When item 2 is removed, newIndexOf gives -1 for 2
// and 2 for 3: card 2 goes, card 3 becomes card 2. If two cards claim one index, the first met
// stays. The layout then moves them and fills the gaps.
void VirtualCardGrid::moveCards(int count, const std::function<int(int)> &newIndexOf)
{
    QHash<int, QWidget *> kept;
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it) {
        const int to = newIndexOf(it.key());
        if (to >= 0 && to < count && !kept.contains(to)) {
            kept.insert(to, it.value());
        } else {
            it.value()->hide();
            it.value()->deleteLater();
        }
    }
    m_cards = std::move(kept);
    m_count = std::max(0, count);
    m_topsStale = true;
    layoutCards(false);
}

bool VirtualCardGrid::hasPageBelowView() const
{
    const QScrollBar *bar = verticalScrollBar();
    return bar->maximum() - bar->value() >= viewport()->height();
}

void VirtualCardGrid::layoutCards(bool remakeAll)
{
    if (remakeAll) {
        for (QWidget *card : std::as_const(m_cards)) {
            card->hide();
            card->deleteLater();
        }
        m_cards.clear();
    }
    if (m_heightOf) {
        layoutItems();
        return;
    }
    if (m_columnsForWidth) {
        // Asks with the full width, not the viewport's, so a scroll bar coming or going does not
        // change the column count.
        const int wanted = std::max(1, m_columnsForWidth(width()));
        if (wanted != m_columns) {
            m_columns = wanted;
            for (QWidget *card : std::as_const(m_cards)) {
                card->hide();
                card->deleteLater();
            }
            m_cards.clear();
        }
    }
    // Rounds up: 10 cards in 3 columns take 4 rows.
    const int rows = (m_count + m_columns - 1) / m_columns;
    const int height = cardHeight();
    const int step = height + m_spacing;
    const int total = rows == 0 ? 0 : 2 * m_margin + rows * step - m_spacing;
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, total - viewport()->height()));
    // Read after setRange, which may pull the value back and run a nested layout through
    // scrollContentsBy.
    const int offset = bar->value();
    // With step 110, margin 10, offset 250 and a viewport 300 high, the rows are 240 / 110 = 2 to
    // 540 / 110 = 4; in 3 columns that is cards 6 to 14. With no cards the last index is -1 and
    // the loops leave nothing.
    const int firstRow = std::max(0, (offset - m_margin) / step);
    const int lastRow = std::min(rows - 1, (offset + viewport()->height() - m_margin) / step);
    const int first = firstRow * m_columns;
    const int last = std::min(m_count - 1, (lastRow + 1) * m_columns - 1);

    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (it.key() < first || it.key() > last) {
            it.value()->hide();
            it.value()->deleteLater();
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    const int width = cardWidth();
    for (int i = first; i <= last; ++i) {
        QWidget *card = m_cards.value(i);
        if (!card) {
            card = m_factory(i, viewport());
            m_cards.insert(i, card);
        }
        card->setGeometry(m_margin + (i % m_columns) * (width + m_spacing), m_margin + (i / m_columns) * step - offset, width,
                          height);
        card->show();
    }
}

void VirtualCardGrid::layoutItems()
{
    measureItems();
    const int total = m_count == 0 ? 0 : 2 * m_margin + m_tops[std::size_t(m_count)];
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, total - viewport()->height()));
    const int offset = bar->value();
    // The items whose span meets [offset, offset + height) of the viewport.
    const int from = offset - m_margin;
    const int to = offset + viewport()->height() - m_margin;
    // The first top beyond `from`, less one, is the item that holds it: with tops 0 and 60, 55
    // gives item 0. The end entry of m_tops is left out of the search. For `to`, lower_bound
    // leaves out an item that starts exactly at the bottom edge.
    auto firstIt = std::upper_bound(m_tops.begin(), m_tops.begin() + m_count, from);
    const int first = m_count == 0 ? 0 : std::max(0, int(firstIt - m_tops.begin()) - 1);
    auto lastIt = std::lower_bound(m_tops.begin(), m_tops.begin() + m_count, to);
    const int last = std::min(m_count - 1, int(lastIt - m_tops.begin()) - 1);

    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (it.key() < first || it.key() > last) {
            it.value()->hide();
            it.value()->deleteLater();
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    const int width = std::max(40, viewport()->width() - 2 * m_margin);
    for (int i = first; i <= last; ++i) {
        QWidget *card = m_cards.value(i);
        if (!card) {
            card = m_factory(i, viewport());
            m_cards.insert(i, card);
        }
        const int height = m_tops[std::size_t(i) + 1] - m_tops[std::size_t(i)] - (i + 1 < m_count ? m_spacing : 0);
        card->setGeometry(m_margin, m_margin + m_tops[std::size_t(i)] - offset, width, height);
        card->show();
    }
}

void VirtualCardGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutCards(false);
}

// Nothing is shifted by pixels: the cards are placed anew from the bar's value.
void VirtualCardGrid::scrollContentsBy(int, int)
{
    layoutCards(false);
}

VirtualCardGrid *makeCardList(const QString &name, int rowHeight, int spacing, int count, VirtualCardGrid::CardFactory factory,
                              QWidget *parent)
{
    auto *list = new VirtualCardGrid(std::move(factory), parent);
    list->setObjectName(name);
    list->setFrameShape(QFrame::NoFrame);
    // What lies behind shows through; a sheet here would also beat the
    // look of every card it holds.
    list->viewport()->setAutoFillBackground(false);
    // The shape comes before the count, so the first cards are laid out with the right row height.
    list->setShape(1, spacing, 1.0, rowHeight, 0);
    list->setCount(count);
    return list;
}

MeasuredHeights::MeasuredHeights(VirtualCardGrid *grid, int estimate) : m_grid(grid), m_estimate(estimate)
{
    grid->viewport()->installEventFilter(this);
}

bool MeasuredHeights::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && m_grid && m_width >= 0 && m_grid->itemWidth() != m_width) {
        m_width = m_grid->itemWidth();
        m_heights.clear();
        // The cards in view asked for their heights at the old width: made
        // again, in list order.
        QTimer::singleShot(0, this, [this] {
            // The same count again, just to have the cards remade; queued so that the resize is
            // handled first.
            if (m_grid)
                m_grid->setCount(m_grid->count());
        });
    }
    return QObject::eventFilter(watched, event);
}

void MeasuredHeights::layOutLater()
{
    // Many cards measured in one pass share a single new layout.
    if (m_queued)
        return;
    // Not from inside the layout that is making the card.
    m_queued = true;
    QTimer::singleShot(0, this, [this] {
        m_queued = false;
        if (m_grid)
            m_grid->itemHeightsChanged();
    });
}

void MeasuredHeights::measure(const QString &key, QWidget *card)
{
    if (!card || !m_grid)
        return;
    const int width = m_grid->itemWidth();
    // Heights hold for one width; a new one empties the store.
    if (width != m_width) {
        m_width = width;
        m_heights.clear();
    }
    card->ensurePolished();
    if (card->layout())
        card->layout()->activate();
    const int height = std::max(1, card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height());
    const auto known = m_heights.constFind(key);
    // An unchanged height stops here, which ends the round of layout, card made, measure, layout.
    if (known != m_heights.constEnd() && *known == height)
        return;
    // Asked before the insert, while heightOf still gives the height counted so far; if they
    // agree, no new layout is needed.
    const bool counted = heightOf(key) == height;
    m_heights.insert(key, height);
    if (!counted)
        layOutLater();
}
