#include "ui/virtual_card_grid.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Items of their own heights: each made only while in view, at the top the
// heights before it give, and the list follows a change of one height.
TEST(VirtualCardGridHeights, itemsOfTheirOwnHeightsAreLaidOutAndMadeInView)
{
    QList<int> heights;
    for (int i = 0; i < 500; ++i)
        heights << (i % 5 == 0 ? 40 : 100);
    int made = 0;
    auto grid = std::make_unique<VirtualCardGrid>([&made](int index, QWidget *parent) {
        ++made;
        auto *card = new QLabel(QString::number(index), parent);
        card->setObjectName(QStringLiteral("item%1").arg(index));
        return card;
    });
    grid->resize(400, 500);
    grid->setShape(1, 10, 1.0, 0, 8);
    grid->setItemHeights([&heights](int index) { return heights.at(index); });
    grid->setCount(int(heights.size()));
    grid->show();
    QApplication::processEvents();

    // Item i starts after the margin, the heights before it and a gap each.
    auto topOf = [&heights](int index) {
        int top = 8;
        for (int i = 0; i < index; ++i)
            top += heights.at(i) + 10;
        return top;
    };
    const auto &shown = grid->visibleCards();
    EXPECT_TRUE(shown.contains(0));
    EXPECT_LT(shown.size(), 12);
    for (auto it = shown.begin(); it != shown.end(); ++it) {
        EXPECT_EQ(it.value()->y(), topOf(it.key())) << it.key();
        EXPECT_EQ(it.value()->height(), heights.at(it.key())) << it.key();
    }
    const int last = int(heights.size()) - 1;
    EXPECT_EQ(grid->verticalScrollBar()->maximum(), topOf(last) + heights.at(last) + 8 - grid->viewport()->height());

    grid->scrollToItem(300);
    ASSERT_TRUE(shown.contains(300));
    QWidget *target = shown.value(300);
    EXPECT_GE(target->y(), 0);
    EXPECT_LE(target->y() + target->height(), grid->viewport()->height());
    EXPECT_FALSE(shown.contains(0));
    EXPECT_LT(made, 40);

    // Item 297 grows: the items after it move down by as much.
    ASSERT_TRUE(shown.contains(297) && shown.contains(298));
    const int before = shown.value(298)->y();
    heights[297] += 60;
    grid->itemHeightsChanged();
    ASSERT_TRUE(shown.contains(297) && shown.contains(298));
    EXPECT_EQ(shown.value(298)->y(), before + 60);
    EXPECT_EQ(shown.value(297)->height(), heights.at(297));
}

// Items added at the end keep the cards already made; the scroll range
// grows with them and the new items are made only once scrolled to.
TEST(VirtualCardGridExtend, itemsAddedAtTheEndKeepTheCardsInView)
{
    int made = 0;
    auto grid = std::make_unique<VirtualCardGrid>([&made](int index, QWidget *parent) {
        ++made;
        return new QLabel(QString::number(index), parent);
    });
    grid->resize(400, 500);
    grid->setShape(2, 10, 0, 90, 8);
    grid->setCount(6);
    grid->show();
    QApplication::processEvents();
    const auto &shown = grid->visibleCards();
    ASSERT_EQ(shown.size(), 6);
    const QPointer<QWidget> first(shown.value(0));
    const int madeBefore = made;

    grid->extend(1000);
    EXPECT_EQ(grid->count(), 1000);
    EXPECT_FALSE(first.isNull());
    EXPECT_EQ(shown.value(0), first.data());
    EXPECT_LT(made - madeBefore, 12);
    EXPECT_EQ(grid->verticalScrollBar()->maximum(), 8 + 500 * 100 - 10 + 8 - grid->viewport()->height());

    grid->scrollToItem(999);
    EXPECT_TRUE(shown.contains(999));
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    EXPECT_LT(made, 40);

    // Fewer items is not an extension: the list starts again.
    grid->extend(3);
    EXPECT_EQ(grid->count(), 3);
    EXPECT_LE(shown.size(), 3);
}

} // namespace
