#include "models/store/node_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Each node is filled with its own number: two nodes handed out over the
// same bytes, or a node given back while in use, show as a wrong number.
struct Held
{
    void *node;
    std::size_t size;
    unsigned mark;
};

void fill(const Held &h)
{
    std::memset(h.node, int(h.mark & 0xFF), h.size);
    std::memcpy(h.node, &h.mark, sizeof h.mark);
}

bool intact(const Held &h)
{
    unsigned mark = 0;
    std::memcpy(&mark, h.node, sizeof mark);
    const auto *bytes = static_cast<const unsigned char *>(h.node);
    for (std::size_t i = sizeof mark; i < h.size; ++i) {
        if (bytes[i] != (h.mark & 0xFF))
            return false;
    }
    return mark == h.mark;
}

} // namespace

// Nodes of several sizes (more sizes than there are pools, so some go to
// the heap), taken, given back in part, taken again past the first blocks:
// no two nodes in use ever share a byte.
TEST(NodePool, nodesInUseNeverOverlapAcrossSizesReuseAndNewBlocks)
{
    const std::size_t sizes[] = {8, 24, 144, 150, 200, 72, 4000};
    std::vector<Held> held;
    unsigned mark = 1;
    auto takeSome = [&](int count) {
        for (int i = 0; i < count; ++i) {
            for (const std::size_t size : sizes) {
                Held h{NodePool::take(size), size, mark++};
                ASSERT_NE(h.node, nullptr);
                fill(h);
                held.push_back(h);
            }
        }
    };
    takeSome(3000);
    // Every other node back, then as many again: those come from the freed
    // ones, the rest from new blocks.
    std::vector<Held> kept;
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (i % 2)
            NodePool::give(held[i].node, held[i].size);
        else
            kept.push_back(held[i]);
    }
    held = kept;
    takeSome(4000);
    for (const Held &h : held)
        ASSERT_TRUE(intact(h)) << "node of " << h.size << " bytes, number " << h.mark;
    for (const Held &h : held)
        NodePool::give(h.node, h.size);
}

// A map over the pool behaves as any map: its nodes given back when it is
// emptied are taken again by the next one, which reads back what it holds.
TEST(NodePool, mapsOverThePoolKeepTheirContentsAfterTheBlocksGoBack)
{
    using Map = std::map<int, std::string, std::less<int>, NodePoolAllocator<std::pair<const int, std::string>>>;
    for (int round = 0; round < 3; ++round) {
        Map first, second;
        for (int i = 0; i < 20000; ++i) {
            first.emplace(i, std::to_string(i * 7));
            if (i % 3 == 0)
                second.emplace(i, std::to_string(-i));
        }
        for (int i = 0; i < 20000; i += 2)
            first.erase(i);
        for (int i = 0; i < 20000; i += 2)
            first.emplace(i, std::to_string(i + 1));
        first.swap(second);
        ASSERT_EQ(second.size(), 20000u);
        ASSERT_EQ(first.size(), 6667u);
        for (const auto &[key, value] : second)
            ASSERT_EQ(value, std::to_string(key % 2 ? key * 7 : key + 1));
        for (const auto &[key, value] : first)
            ASSERT_EQ(value, std::to_string(-key));
    }
}
