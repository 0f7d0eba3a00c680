#include "models/store/added_keys.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

std::vector<quint32> keysUnder(const AddedKeys &added, quint64 hash)
{
    std::vector<quint32> keys;
    added.forEach(hash, [&keys](quint32 key) { keys.push_back(key); });
    return keys;
}

// After every add (the table grown many times, looked at while its old
// entries are moving), each hash gives exactly the keys added under it,
// each once: a key met in both the old and the new table, one lost in the
// move, one of another hash or one added twice all show.
TEST(AddedKeysTest, eachHashGivesEveryKeyAddedUnderItOnceThroughEveryGrowth)
{
    struct Case {
        const char *name;
        quint64 hashes; // how many different hashes the adds spread over
        quint32 keys;
        int adds;
    };
    const Case cases[] = {
        {"mostly one key per hash", 1ULL << 40, 1u << 30, 20000},
        {"many keys per hash (long runs of probing)", 37, 1u << 30, 6000},
        {"the same keys added again and again", 1ULL << 40, 3000, 20000},
        {"hashes apart only in their high bits", 64, 1u << 30, 6000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937_64 random(7);
        AddedKeys added;
        std::map<quint64, std::set<quint32>> expected;
        size_t distinct = 0;
        for (int i = 0; i < c.adds; ++i) {
            quint64 hash = random() % c.hashes;
            if (c.hashes == 64)
                hash <<= 58;
            const quint32 key = quint32(random() % c.keys);
            added.add(hash, key);
            if (expected[hash].insert(key).second)
                ++distinct;
            ASSERT_EQ(added.size(), distinct) << "after add " << i;
            // The hash just written, and a few others, every time; every
            // hash now and then.
            const bool whole = i % 997 == 0 || i == c.adds - 1;
            auto at = expected.find(hash);
            for (int n = 0; at != expected.end() && (whole || n < 3); ++at, ++n) {
                std::vector<quint32> keys = keysUnder(added, at->first);
                std::sort(keys.begin(), keys.end());
                ASSERT_EQ(keys, std::vector<quint32>(at->second.begin(), at->second.end()))
                    << "hash " << at->first << " after add " << i;
            }
        }
        EXPECT_TRUE(keysUnder(added, 0xFFFFFFFFFFFFFFFFULL).empty() || expected.count(0xFFFFFFFFFFFFFFFFULL));
        added.clear();
        EXPECT_EQ(added.size(), 0u);
        EXPECT_TRUE(keysUnder(added, expected.begin()->first).empty());
        added.add(5, 0);
        EXPECT_EQ(keysUnder(added, 5), std::vector<quint32>{0});
    }
}

} // namespace
