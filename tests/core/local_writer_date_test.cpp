/*
 * Holds the hand-written date reader to a regular expression that serves as its reference. Each
 * text goes through one helper that runs both and compares first whether they accept it, then the
 * five numbers. A fixed table covers the known edges, and a seeded generator adds 200000 texts
 * close to the form.
 */
#include "core/dates/local_writer_date.h"

#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>
#include <random>

namespace {

// The form as the general reader matches it.
const QRegularExpression &writerForm()
{
    // The \2 demands the first separator again, so "2024-05/01 10:30" fails. Nothing anchors the
    // end, so seconds or letters may follow, but the lookahead refuses a third minute digit as in
    // "10:300". Here \d means ASCII digits, so an Arabic digit after the minutes is just a tail.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})([-/])(\\d{1,2})\\2(\\d{1,2}) +(\\d{1,2}):(\\d{1,2})(?!\\d)"));
    return form;
}

// The quick reader claims a text exactly when the expression matches it, with
// the same numbers.
void expectSameAsTheExpression(const QString &raw)
{
    const QString text = raw.trimmed();
    const auto fields = LocalWriterDate::read(text);
    const QRegularExpressionMatch m = writerForm().match(text);
    // ASSERT_EQ returns from this helper alone; the caller carries on with its next text.
    ASSERT_EQ(fields.has_value(), m.hasMatch()) << qPrintable(raw);
    if (!fields)
        return;
    EXPECT_EQ(fields->year, m.captured(1).toInt()) << qPrintable(raw);
    EXPECT_EQ(fields->month, m.captured(3).toInt()) << qPrintable(raw);
    EXPECT_EQ(fields->day, m.captured(4).toInt()) << qPrintable(raw);
    EXPECT_EQ(fields->hour, m.captured(5).toInt()) << qPrintable(raw);
    EXPECT_EQ(fields->minute, m.captured(6).toInt()) << qPrintable(raw);
}

TEST(LocalWriterDate, agreesWithTheGeneralFormOnATableOfTexts)
{
    // Ranges are not part of the form: "2024-13-45 27:61" is accepted and yields 13, 45, 27 and 61
    // as written.
    const QStringList texts = {
        "2024-05-01 10:30:45.123456", "2024-05-01 10:30", "2024-5-1 9:05", "2024/05/01 10:30", "2024-05-01    10:30",
        "  2024-12-31 23:59:59.999  ", "2024-05-01 10:30x", "2024-05-01 10:30 Z", "2024-05-01 7:5", "0000-00-00 00:00",
        "9999-99-99 99:99", "2024-13-45 27:61",
        // not the form
        "2024-05-01", "2024-05-01T10:30:00", "2024-05/01 10:30", "2024/05-01 10:30", "20240-05-01 10:30",
        "202-05-01 10:30", "2024-005-01 10:30", "2024-05-001 10:30", "2024-05-01 010:30", "2024-05-01 10:300",
        "2024-05-01 10:3a", "2024-05-01 10:", "2024-05-01 :30", "2024-05-0110:30", "2024-05-01\t10:30",
        "2024-05-01 10.30", "01-05-2024 10:30", "2024--05-01 10:30", "2024-05-01 10:30:", "", "2024-05-01 1",
        "2024-05-01 ", "x2024-05-01 10:30", "2024-05-01\u00a010:30", "\u0662\u0660\u0662\u0664-05-01 10:30",
        "2024-05-01 10:3\u0663", "2024-05-01 10:30\u0663", "１２３４-05-01 10:30"};
    for (const QString &text : texts)
        expectSameAsTheExpression(text);
}

TEST(LocalWriterDate, agreesWithTheGeneralFormOnGeneratedTexts)
{
    // Texts near the form: written ones with characters changed, dropped or
    // added, from an alphabet of the characters that decide.
    const QString alphabet = QStringLiteral("0123456789-/ :T.x\t\u00a0\u0663Z+");
    std::mt19937 random(20241216);
    auto pick = [&random](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    for (int i = 0; i < 200000; ++i) {
        // Both %2 take the same separator, so a mismatch comes from the edits below. Numbers from
        // 0 to 129 at a minimum width of 1 or 2 give one, two or three digits, for example "5",
        // "05" or "117".
        QString text = QStringLiteral("%1%2%3%2%4%5%6:%7%8")
                           .arg(pick(10000), pick(3) ? 4 : 1 + pick(5), 10, QLatin1Char('0'))
                           .arg(pick(2) ? QStringLiteral("-") : QStringLiteral("/"))
                           .arg(pick(130), 1 + pick(2), 10, QLatin1Char('0'))
                           .arg(pick(130), 1 + pick(2), 10, QLatin1Char('0'))
                           .arg(QString(1 + pick(3), QLatin1Char(' ')))
                           .arg(pick(130), 1 + pick(2), 10, QLatin1Char('0'))
                           .arg(pick(130), 1 + pick(2), 10, QLatin1Char('0'))
                           .arg(pick(2) ? QStringLiteral(":07.123456") : QString());
        // Removals can empty the text, and pick(0) would ask for the invalid range 0 to -1.
        for (int changes = pick(4); changes > 0 && !text.isEmpty(); --changes) {
            const int at = pick(int(text.size()));
            switch (pick(3)) {
            case 0:
                text[at] = alphabet.at(pick(int(alphabet.size())));
                break;
            case 1:
                text.remove(at, 1);
                break;
            default:
                text.insert(at, alphabet.at(pick(int(alphabet.size()))));
                break;
            }
        }
        expectSameAsTheExpression(text);
        // Stops at the first differing text, so one defect does not print thousands of failures.
        if (::testing::Test::HasFailure())
            return;
    }
}

} // namespace
