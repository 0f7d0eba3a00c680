#include "ui/virtual_card_grid.h"

#include <QScrollBar>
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

void VirtualCardGrid::setCount(int count)
{
    m_count = std::max(0, count);
    layoutCards(true);
}

void VirtualCardGrid::extend(int count)
{
    if (count < m_count) {
        setCount(count);
        return;
    }
    m_count = count;
    layoutCards(false);
}

void VirtualCardGrid::scrollToItem(int index)
{
    if (index < 0 || index >= m_count)
        return;
    const int step = cardHeight() + m_spacing;
    const int top = m_margin + (index / m_columns) * step;
    QScrollBar *bar = verticalScrollBar();
    if (top < bar->value())
        bar->setValue(top);
    else if (top + cardHeight() > bar->value() + viewport()->height())
        bar->setValue(top + cardHeight() - viewport()->height());
    layoutCards(false);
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

int VirtualCardGrid::cardWidth() const
{
    const int inner = viewport()->width() - 2 * m_margin - (m_columns - 1) * m_spacing;
    return std::max(40, inner / m_columns);
}

int VirtualCardGrid::cardHeight() const
{
    return m_rowHeight > 0 ? m_rowHeight : std::max(40, int(cardWidth() / m_aspect));
}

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
        old->deleteLater();
        it.value() = card;
    }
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
    if (m_columnsForWidth) {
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
    const int rows = (m_count + m_columns - 1) / m_columns;
    const int height = cardHeight();
    const int step = height + m_spacing;
    const int total = rows == 0 ? 0 : 2 * m_margin + rows * step - m_spacing;
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, total - viewport()->height()));
    const int offset = bar->value();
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

void VirtualCardGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutCards(false);
}

void VirtualCardGrid::scrollContentsBy(int, int)
{
    layoutCards(false);
}
