/*
 * Runs each round-trip case twice, once per filling, and checks the table of record types against
 * those cases and against a real store. The cases come from the shared fixture list; a parameter
 * carries only a position in it, and the case's own function does the writing, reopening and
 * comparing. The later tests each build their own store, and initialise it before registering the
 * adapters.
 */
#include "record_round_trip_fixture.h"
#include "support/test_env.h"

#include <set>

namespace {

using recordtest::Filling;
using recordtest::roundTripCases;

struct Param {
    size_t index;
    Filling filling;
};

std::vector<Param> allParams()
{
    std::vector<Param> params;
    // Case i gives parameters 2i (everything) and 2i + 1 (required only), so a case added to the
    // list is tested without a change here.
    for (size_t i = 0; i < roundTripCases().size(); ++i) {
        params.push_back({i, Filling::Everything});
        params.push_back({i, Filling::RequiredOnly});
    }
    return params;
}

class RecordRoundTrip : public ::testing::TestWithParam<Param> {};

TEST_P(RecordRoundTrip, KeepsEveryFieldThroughABoxFile)
{
    const auto &c = roundTripCases().at(GetParam().index);
    c.run(TestEnv::dataDir(), GetParam().filling);
}

INSTANTIATE_TEST_SUITE_P(AllRecords, RecordRoundTrip, ::testing::ValuesIn(allParams()),
                         [](const ::testing::TestParamInfo<Param> &info) {
                             // googletest requires unique names of letters, digits and
                             // underscores: the suffix tells apart the two fillings of one class.
                             return roundTripCases().at(info.param.index).className
                                 + (info.param.filling == Filling::Everything ? "_Full" : "_RequiredOnly");
                         });

TEST(RecordTypes, TableHoldsTheThirtyNineTypesWithTheirBoxes)
{
    const auto &types = RecordTypes::all();
    ASSERT_EQ(types.size(), 39);
    std::set<int> ids;
    std::set<QString> boxes;
    for (const auto &info : types) {
        ids.insert(info.typeId);
        boxes.insert(info.boxName);
    }
    // A set drops duplicates, so 39 entries left from 39 types means no id is shared.
    EXPECT_EQ(ids.size(), 39u);
    EXPECT_EQ(boxes.size(), 39u);
    // With 39 distinct ids between 0 and 39 and 6 absent, the ids are exactly 0 to 5 and 7 to 39.
    EXPECT_EQ(ids.count(6), 0u);
    EXPECT_EQ(*ids.begin(), 0);
    EXPECT_EQ(*ids.rbegin(), 39);
    for (const char *name : {"prodcts", "ussers", "allsventes", "reglments", "inventors", "tabales"})
        EXPECT_TRUE(RecordTypes::forBox(QString::fromLatin1(name))) << name;
    EXPECT_EQ(RecordTypes::forBox(QStringLiteral("allsventes"))->typeId, 3);
    EXPECT_EQ(RecordTypes::forBox(QStringLiteral("Providers")), nullptr);

    // the table agrees with the cases built from the field tables
    for (const auto &c : roundTripCases()) {
        const RecordTypeInfo *info = RecordTypes::forBox(c.boxName);
        // Stops here on a missing box, since the next lines dereference the pointer.
        ASSERT_TRUE(info) << c.className;
        EXPECT_EQ(info->typeId, c.typeId) << c.className;
        EXPECT_EQ(info->className.toStdString(), c.className);
    }
}

TEST(RecordTypes, RegisteringTwiceIsRefused)
{
    RecordStore store;
    ASSERT_TRUE(store.init(TestEnv::dataDir()).ok());
    ASSERT_TRUE(RecordTypes::registerAdapters(store).ok());
    const StoreStatus again = RecordTypes::registerAdapters(store);
    EXPECT_FALSE(again.ok());
    EXPECT_EQ(again.code(), StoreError::Registry);
}

TEST(RecordTypes, EveryBoxOpensThroughTheTable)
{
    RecordStore store;
    ASSERT_TRUE(store.init(TestEnv::dataDir()).ok());
    ASSERT_TRUE(RecordTypes::registerAdapters(store).ok());
    for (const auto &info : RecordTypes::all()) {
        const StoreStatus opened = info.openBox(store);
        // A failure does not end the loop, so one run names every box that fails to open.
        EXPECT_TRUE(opened.ok()) << info.boxName.toStdString() << ": " << opened.errorString().toStdString();
        EXPECT_TRUE(store.isBoxOpen(info.boxName));
    }
}

} // namespace
