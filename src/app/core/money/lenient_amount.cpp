/*
 * Reads an amount text into a finite double. A short run of plain digits is summed up directly;
 * any other text is copied without its blanks into a fixed buffer, checked against a strict shape,
 * then converted by `std::from_chars`. `readOrZero` wraps this for callers that need a number
 * whatever the text.
 */
#include "core/money/lenient_amount.h"

#include "platform/log.h"

#include <charconv>
#include <cmath>

namespace LenientAmount {

namespace {

bool isBlank(QChar c)
{
    return c.isSpace() || c == QChar(0x202F);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<double> read(QStringView text, Exponent exponent)
{
    // Plain digits, the usual stored form, need no more than this.
    const qsizetype n = text.size();
    // Fifteen digits stay below 2^53, so the whole number converts to a double exactly.
    if (n > 0 && n <= 15) {
        const bool negative = text[0] == u'-';
        qsizetype i = negative ? 1 : 0;
        qint64 whole = 0;
        for (; i < n; ++i) {
            const unsigned digit = unsigned(text[i].unicode()) - u'0';
            if (digit > 9)
                break;
            whole = whole * 10 + digit;
        }
        // A lone "-" has no digit and must not pass as 0; the shape check below refuses it.
        if (i == n && n > (negative ? 1 : 0))
            return negative ? -double(whole) : double(whole);
    }
    // Shape: [sign] digits [. digits] [e [sign] digits], a digit in the
    // mantissa, blanks anywhere.
    char buffer[64];
    int length = 0;
    for (const QChar c : text) {
        if (isBlank(c))
            continue;
        const char16_t u = c.unicode();
        // Stops before the buffer overflows: more than 63 characters, blanks aside, gives nothing.
        if (u >= 128 || length >= int(sizeof(buffer)) - 1)
            return std::nullopt;
        buffer[length++] = char(u);
    }
    int pos = 0;
    if (pos < length && (buffer[pos] == '+' || buffer[pos] == '-'))
        ++pos;
    int mantissaDigits = 0;
    while (pos < length && isDigit(buffer[pos])) {
        ++pos;
        ++mantissaDigits;
    }
    if (pos < length && buffer[pos] == '.') {
        ++pos;
        while (pos < length && isDigit(buffer[pos])) {
            ++pos;
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (exponent == Exponent::Read && pos < length && (buffer[pos] == 'e' || buffer[pos] == 'E')) {
        ++pos;
        if (pos < length && (buffer[pos] == '+' || buffer[pos] == '-'))
            ++pos;
        int exponentDigits = 0;
        while (pos < length && isDigit(buffer[pos])) {
            ++pos;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (pos != length)
        return std::nullopt;
    // `std::from_chars` does not accept a leading "+", so it is skipped.
    const char *first = buffer[0] == '+' ? buffer + 1 : buffer;
    double value = 0;
    const auto [end, error] = std::from_chars(first, buffer + length, value);
    // An exponent beyond the range of a double, such as "1e999", passes the shape check and is
    // refused here.
    if (error != std::errc() || end != buffer + length || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double readOrZero(const QString &text, const QString &context)
{
    if (const auto value = read(text))
        return *value;
    Log::warn(QStringLiteral("%1 Montant illisible compté 0: \"%2\"").arg(context, text));
    return 0.0;
}

} // namespace LenientAmount
