/*
 * Supplies the shared building blocks of the tabs: the two-column split, labels, empty boxes, the
 * tab frame and the helpers that size and fill a card list. A tab takes its widget and column from
 * posDetailTabView, which sets no parent, and posDetailShowCount later switches between the list
 * and the empty box.
 */
#include "shop/pages/pos/pos_detail_parts.h"

#include "ui/card.h"

#include <QVBoxLayout>

namespace PosDetailParts {

QHBoxLayout *posDetailSplit(QLayout *left, QLayout *right, QWidget *parent)
{
    auto *columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    auto *rule = new TintFrame(parent);
    rule->setFixedWidth(1);
    rule->setFill(ColorRole::Divider);
    rule->setRadius(0);
    columns->addWidget(rule);
    columns->addLayout(right, 2);
    return columns;
}

QLabel *posDetailLabel(const QString &text, Style::Tone tone, int px, Style::Weight weight, QWidget *parent, const QString &name)
{
    auto *label = Style::label(text, tone, px, weight, parent);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

EmptyState *posDetailEmpty(const QString &icon, const QString &text, QWidget *parent, const QString &name)
{
    auto *box = new EmptyState(text, icon, parent);
    if (auto *message = box->findChild<QLabel *>(QStringLiteral("emptyStateMessage")))
        message->setObjectName(name);
    return box;
}

std::pair<QWidget *, QVBoxLayout *> posDetailTabView(const QString &name)
{
    auto *view = new QWidget;
    view->setObjectName(name);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    return {view, layout};
}

void posDetailShowCount(VirtualCardGrid *list, QWidget *empty, int count)
{
    // Exactly one of the two is visible afterwards, so they can share the same place in a column.
    empty->setVisible(count == 0);
    list->setVisible(count > 0);
    list->setCount(count);
}

void posDetailHeightsByShape(VirtualCardGrid *list, int shapes, std::function<int(int)> shapeOf,
                             VirtualCardGrid::CardFactory make)
{
    // Zero means not measured yet. The heights sit behind a shared pointer, so a height found once
    // is kept for later calls: items 0 and 5 of shape 1 cost one sample card.
    auto heights = std::make_shared<QList<int>>(shapes, 0);
    list->setItemHeights([heights, shapeOf = std::move(shapeOf), make = std::move(make), list](int index) {
        int &height = (*heights)[shapeOf(index)];
        if (height == 0)
            height = VirtualCardGrid::measuredHeight(make(index, list->viewport()));
        return height;
    });
}

void posDetailReplace(QBoxLayout *layout, QWidget **slot, QWidget *widget, int index)
{
    if (*slot) {
        // The position has to be read before the delete, which takes the widget out of the layout.
        index = layout->indexOf(*slot);
        delete *slot;
    }
    *slot = widget;
    layout->insertWidget(index, widget);
}

} // namespace PosDetailParts
