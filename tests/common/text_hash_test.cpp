/*
 * Pins textHash to known values, so a change in the algorithm shows.
 */
#include "common/text_hash.h"

#include <gtest/gtest.h>

TEST(TextHash, isTheOneAtATimeHashOfTheUtf16UnitsNeverZero)
{
    // The empty text gives 1, not 0. The emoji is two UTF-16 units.
    const struct {
        QString text;
        quint32 hash;
    } cases[] = {
        {QString(), 1u},
        {QStringLiteral("a"), 170824770u},
        {QStringLiteral("create|product|p1|u1"), 872862835u},
        {QStringLiteral("Café"), 364469750u},
        {QStringLiteral("😀"), 472421242u},
    };
    for (const auto &c : cases)
        EXPECT_EQ(textHash(c.text), c.hash) << c.text.toStdString();
}
