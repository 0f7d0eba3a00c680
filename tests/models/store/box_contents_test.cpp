#include "models/store/box_contents.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace box_contents_test {

// A slot that says which write put it there.
struct Mark
{
    int written = -1;
};

using Contents = BoxContents<Mark>;
using Reference = std::map<StoreKey, int>;

std::string shown(const StoreKey &key)
{
    return key.toString().toStdString();
}

// Every way through the contents agrees with the map: the walk in key order,
// find() and count() of each key, and lower_bound() of each key and its
// neighbours.
void expectSame(const Contents &contents, const Reference &reference, const std::vector<StoreKey> &probes)
{
    std::vector<std::pair<std::string, int>> walked;
    for (const auto &[key, mark] : contents)
        walked.emplace_back(shown(key), mark.written);
    std::vector<std::pair<std::string, int>> visited;
    EXPECT_TRUE(contents.forEachWhile([&visited](const auto &entry) {
        visited.emplace_back(shown(entry.first), entry.second.written);
        return true;
    }));
    ASSERT_EQ(visited, walked);
    std::vector<std::pair<std::string, int>> wanted;
    for (const auto &[key, written] : reference)
        wanted.emplace_back(shown(key), written);
    ASSERT_EQ(walked, wanted);
    ASSERT_EQ(contents.size(), reference.size());
    ASSERT_EQ(contents.empty(), reference.empty());
    for (const StoreKey &key : probes) {
        const auto found = contents.find(key);
        const auto there = reference.find(key);
        ASSERT_EQ(found != contents.end(), there != reference.end()) << shown(key);
        ASSERT_EQ(contents.count(key), reference.count(key)) << shown(key);
        if (there != reference.end()) {
            ASSERT_EQ(found->second.written, there->second) << shown(key);
        }
        // From where find() and lower_bound() stand, the walk goes on as the map's.
        auto from = contents.lower_bound(key);
        auto to = reference.lower_bound(key);
        for (int step = 0; step < 3 && to != reference.end(); ++step, ++from, ++to) {
            ASSERT_NE(from, contents.end()) << shown(key);
            ASSERT_EQ(shown(from->first), shown(to->first)) << shown(key);
        }
        if (to == reference.end()) {
            ASSERT_EQ(from, contents.end()) << shown(key);
        }
        if (found != contents.end()) {
            auto next = found;
            ++next;
            auto nextThere = std::next(there);
            ASSERT_EQ(next == contents.end(), nextThere == reference.end()) << shown(key);
            if (nextThere != reference.end()) {
                ASSERT_EQ(shown(next->first), shown(nextThere->first)) << shown(key);
            }
        }
    }
}

StoreKey randomKey(std::mt19937 &random, quint32 highest)
{
    if (random() % 10 == 0)
        return StoreKey(QStringLiteral("k%1").arg(random() % 40));
    return StoreKey(quint32(random() % (highest + 1)));
}


// The opening appends ascending keys and sends the rest (keys out of order,
// text keys) to the map; later writes insert, replace, remove and insert
// again keys of both parts: at every step the contents read as a std::map
// given the same operations.
TEST(BoxContentsTest, ReadsAsAMapThroughAnOpeningAndEveryWriteAfterIt)
{
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        Contents contents;
        Reference reference;
        int written = 0;
        // The file as read: mostly ascending, with a few repeats, deletions
        // and keys below the last one.
        quint32 next = 0;
        for (int i = 0; i < 300; ++i) {
            const unsigned kind = random() % 12;
            StoreKey key = kind == 0 ? randomKey(random, next + 5) : StoreKey(next += 1 + random() % 3);
            if (kind == 1 && !reference.empty()) {
                // A deletion of a key read before.
                const StoreKey gone = std::next(reference.begin(), long(random() % reference.size()))->first;
                contents.erase(contents.find(gone));
                reference.erase(gone);
                continue;
            }
            const int mark = written++;
            if (contents.above(key)) {
                contents.appendWhileReading(key, Mark{mark});
                reference[key] = mark;
            } else if (auto it = contents.find(key); it != contents.end()) {
                it->second = Mark{mark};
                reference[key] = mark;
            } else {
                ASSERT_TRUE(contents.emplace(key, Mark{mark}).second);
                reference[key] = mark;
            }
        }
        std::vector<StoreKey> probes;
        for (quint32 k = 0; k <= next + 3; ++k)
            probes.emplace_back(k);
        for (int t = 0; t < 42; ++t)
            probes.emplace_back(QStringLiteral("k%1").arg(t));
        expectSame(contents, reference, probes);

        // The writes after the opening.
        for (int i = 0; i < 400; ++i) {
            const StoreKey key = randomKey(random, next + 10);
            const unsigned kind = random() % 4;
            if (kind == 0) {
                if (auto it = contents.find(key); it != contents.end())
                    contents.erase(it);
                reference.erase(key);
            } else if (kind == 1) {
                // As Box::write does: one search for the look-up and the insertion.
                auto it = contents.lower_bound(key);
                const bool present = it != contents.end() && !(key < it->first);
                ASSERT_EQ(present, reference.count(key) == 1) << shown(key);
                const int mark = written++;
                if (present)
                    it->second = Mark{mark};
                else
                    contents.emplace_hint(it, key, Mark{mark});
                reference[key] = mark;
            } else {
                const int mark = written++;
                const bool inserted = contents.emplace(key, Mark{mark}).second;
                ASSERT_EQ(inserted, reference.count(key) == 0) << shown(key);
                if (inserted)
                    reference[key] = mark;
            }
            if (i % 50 == 0)
                expectSame(contents, reference, probes);
        }
        expectSame(contents, reference, probes);

        Contents moved;
        moved.swap(contents);
        expectSame(moved, reference, probes);
        expectSame(contents, {}, probes);
        moved.clear();
        expectSame(moved, {}, probes);
    }
}

} // namespace box_contents_test
