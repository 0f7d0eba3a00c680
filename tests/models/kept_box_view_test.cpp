#include "models/kept_box_view.h"

#include <QByteArray>
#include <cstring>
#include <gtest/gtest.h>

namespace {

struct Entry {
    int value = 0;
};

std::vector<int> valuesOf(const KeptEntries<Entry> &kept)
{
    std::vector<int> values;
    for (const Entry &e : kept.entries)
        values.push_back(e.value);
    return values;
}

} // namespace

// Whatever order the records are told in, the entries stand in key order,
// one per key: a record written again replaces its entry, one taken away
// takes it out, and one never there changes nothing.
TEST(KeptBoxViewTest, entriesStayOnePerKeyInKeyOrder)
{
    KeptEntries<Entry> kept;
    const Entry seven{7}, three{3}, five{5}, again{70};
    kept.put(StoreKey(7u), &seven);
    kept.put(StoreKey(3u), &three);
    kept.put(StoreKey(5u), &five);
    EXPECT_EQ(kept.keys, (std::vector<StoreKey>{StoreKey(3u), StoreKey(5u), StoreKey(7u)}));
    EXPECT_EQ(valuesOf(kept), (std::vector<int>{3, 5, 7}));
    kept.put(StoreKey(7u), &again);
    kept.put(StoreKey(5u), nullptr);
    kept.put(StoreKey(9u), nullptr);
    EXPECT_EQ(kept.keys, (std::vector<StoreKey>{StoreKey(3u), StoreKey(7u)}));
    EXPECT_EQ(valuesOf(kept), (std::vector<int>{3, 70}));
}

// The kept bytes read back as written, integer keys and text keys alike;
// bytes cut short, keys out of order or repeated, and texts whose ends do
// not climb to the bytes they hold are refused, never taken in part.
TEST(KeptBoxViewTest, keptBytesReadBackAsWrittenAndMisshapenOnesAreRefused)
{
    const std::vector<StoreKey> integers{StoreKey(1u), StoreKey(4u), StoreKey(90u)};
    const std::vector<StoreKey> mixed{StoreKey(2u), StoreKey(QStringLiteral("a")), StoreKey(QStringLiteral("é"))};
    for (const auto &keys : {integers, mixed}) {
        QByteArray bytes;
        KeptBoxView::putKeys(bytes, keys);
        const char *at = bytes.constData();
        std::vector<StoreKey> back;
        ASSERT_TRUE(KeptBoxView::takeKeys(at, bytes.constData() + bytes.size(), back));
        EXPECT_EQ(back, keys);
        EXPECT_EQ(at, bytes.constData() + bytes.size());
        at = bytes.constData();
        EXPECT_FALSE(KeptBoxView::takeKeys(at, bytes.constData() + bytes.size() - 1, back));
    }
    const std::vector<StoreKey> unordered{StoreKey(4u), StoreKey(1u)};
    const std::vector<StoreKey> repeated{StoreKey(4u), StoreKey(4u)};
    for (const auto &keys : {unordered, repeated}) {
        QByteArray bytes;
        KeptBoxView::putKeys(bytes, keys);
        const char *at = bytes.constData();
        std::vector<StoreKey> back;
        EXPECT_FALSE(KeptBoxView::takeKeys(at, bytes.constData() + bytes.size(), back));
    }

    KeptTexts texts;
    texts.append(QStringLiteral("Awa"), QByteArrayLiteral("Awa"));
    texts.append(QString(), QByteArray());
    texts.append(QStringLiteral("Fatou Diop"), QStringLiteral("Fatou Diop").toUtf8());
    QByteArray bytes;
    texts.put(bytes);
    KeptTexts back;
    const char *at = bytes.constData();
    ASSERT_TRUE(back.take(at, bytes.constData() + bytes.size()));
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back.at(0), QStringLiteral("Awa"));
    EXPECT_TRUE(back.isEmpty(1));
    EXPECT_EQ(back.at(2), QStringLiteral("Fatou Diop"));
    EXPECT_EQ(KeptTexts::hashOf(back.utf8(2)), KeptTexts::hashOf(QByteArrayLiteral("Fatou Diop")));

    // Ends: 3, 3, 13 over 13 bytes. Made to fall (3, 2, 13) or to stop
    // short of the bytes (3, 3, 12), they are refused.
    for (const auto &[index, value] : {std::pair{1, 2u}, std::pair{2, 12u}}) {
        QByteArray bad = bytes;
        const qsizetype endAt = qsizetype(sizeof(quint64) + size_t(index) * sizeof(quint32));
        std::memcpy(bad.data() + endAt, &value, sizeof(value));
        KeptTexts refused;
        const char *from = bad.constData();
        EXPECT_FALSE(refused.take(from, bad.constData() + bad.size())) << index;
    }
}
