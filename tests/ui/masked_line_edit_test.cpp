/*
 * Checks that text is reduced to its digits and grouped by a mask, both through the static
 * applyMask and through key events on a field.
 */
#include "ui/masked_line_edit.h"

#include <QTest>
#include <gtest/gtest.h>

TEST(MaskedLineEdit, digitsFillTheMaskAndTheRestIsDropped)
{
    const QString mask = QStringLiteral("00 000 00 00");
    struct Case {
        const char *typed;
        const char *shown;
    };
    // A space appears only once a digit follows it: "77" stays "77", while "771" becomes "77 1".
    const Case cases[] = {
        {"", ""},
        {"7", "7"},
        {"77", "77"},
        {"771", "77 1"},
        {"771234567", "77 123 45 67"},
        {"77-12a3 45.67", "77 123 45 67"},
        {"7712345678999", "77 123 45 67"},
        {"abc", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MaskedLineEdit::applyMask(mask, QString::fromUtf8(c.typed)), QString::fromUtf8(c.shown)) << c.typed;
}

TEST(MaskedLineEdit, typingIsFormattedAndStopsAtTheMaskLength)
{
    MaskedLineEdit field(QStringLiteral("00 000 00 00"));
    field.show();
    QTest::keyClicks(&field, QStringLiteral("77x12345678901"));
    EXPECT_EQ(field.text(), "77 123 45 67");
    // Nine digits and three spaces.
    EXPECT_EQ(field.maxLength(), 12);
}
