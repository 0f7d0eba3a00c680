/*
 * Turns the JSON values of pulled rows into the texts and flags that record fields take. A row is
 * read through member(), and text() passes what it finds to textForm(), which tells null apart
 * from everything else and has appendText() write the numbers, booleans, lists and maps. The flag
 * readers take the pointer member() returns, so an absent key reaches them as nullptr. The image
 * and membres helpers work on text already extracted. Nothing here keeps state between calls.
 */
#include "services/sync/row_values.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Shortest decimal that reads back as the same double, written the way the
// server's own clients write numbers: a point and a zero for whole values,
// an exponent from 1e21 up and below 1e-6.
QString realText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Zero is settled here because it would otherwise fall under the 1e-6 limit below and come out
    // with an exponent.
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    char buffer[64];
    // Without a precision argument to_chars gives the fewest digits that read back as the same
    // double, so 12.0 arrives as "1.2e+01".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string sci(buffer, result.ptr);
    // "d.ddde±x": split the digits from the exponent.
    const auto ePos = sci.find('e');
    std::string mantissa = sci.substr(0, ePos);
    // Reading the exponent as a number drops its plus sign and zero padding: "+01" becomes 1,
    // "-04" becomes -4.
    const int exponent = std::atoi(sci.c_str() + ePos + 1);
    const bool negative = mantissa[0] == '-';
    if (negative)
        mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa) {
        if (c != '.')
            digits += c;
    }
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out;
    const double magnitude = std::fabs(value);
    // The layout depends on the magnitude alone; the sign was cut from the mantissa above and is
    // put back at the end. 1e21 gives "1e+21", 2.5e-7 gives "2.5e-7".
    if (magnitude >= 1e21 || magnitude < 1e-6) {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += '.' + digits.substr(1);
        out += 'e';
        out += exponent >= 0 ? '+' : '-';
        out += std::to_string(std::abs(exponent));
    } else if (exponent >= 0) {
        // An exponent of 3 means four digits before the point: 1234.5 has the digits "12345" and
        // becomes "1234.5", while 1200 has only "12" and is filled up to "1200.0".
        const size_t intDigits = size_t(exponent) + 1;
        if (digits.size() <= intDigits) {
            out = digits + std::string(intDigits - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, intDigits) + '.' + digits.substr(intDigits);
        }
    } else {
        // 0.00025 is 2.5e-04, so three zeros go between the point and the digits "25".
        out = "0." + std::string(size_t(-exponent - 1), '0') + digits;
    }
    if (negative)
        out.insert(out.begin(), '-');
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

void appendScalar(QString &out, const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
        out += QStringLiteral("null");
        break;
    case Json::value_t::string:
        out += JsonText::toQString(value.get_ref<const std::string &>());
        break;
    case Json::value_t::boolean:
        out += value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
        break;
    case Json::value_t::number_integer:
        out += QString::number(value.get<qint64>());
        break;
    case Json::value_t::number_unsigned:
        out += QString::number(value.get<quint64>());
        break;
    case Json::value_t::number_float:
        out += realText(value.get<double>());
        break;
    // Lists and maps are opened by appendText() and do not come here; any other kind adds no text.
    default:
        break;
    }
}

// Lists and maps written out with a stack of their own, not by recursion:
// a value from outside nested however deep never overflows the thread's.
void appendText(QString &out, const Json &value)
{
    struct Open {
        const Json *container;
        Json::const_iterator next;
        bool first;
    };
    std::vector<Open> open;
    auto enter = [&](const Json &v) {
        if (v.is_array() || v.is_object()) {
            out += v.is_array() ? u'[' : u'{';
            open.push_back({&v, v.cbegin(), true});
        } else {
            appendScalar(out, v);
        }
    };
    // A scalar opens nothing, so the loop below is then skipped.
    enter(value);
    while (!open.empty()) {
        Open &top = open.back();
        if (top.next == top.container->cend()) {
            out += top.container->is_array() ? u']' : u'}';
            open.pop_back();
            continue;
        }
        if (!top.first)
            out += QStringLiteral(", ");
        top.first = false;
        if (top.container->is_object())
            out += JsonText::toQString(top.next.key()) + QStringLiteral(": ");
        const Json &child = *top.next;
        // The iterator moves on before the child is entered, since `top` may dangle afterwards.
        // `child` itself stays valid: it refers to the JSON value, not to the stack.
        ++top.next;
        enter(child); // may move the stack: `top` is not used after it
    }
}

// Accepts the standard alphabet with at most two closing "=". A "data:" prefix, a line break or
// the URL variant's "-" and "_" makes it false.
bool isBase64Body(const QString &text)
{
    qsizetype end = text.size();
    int padding = 0;
    // Counting stops at three, which is enough to tell that there is too much padding.
    while (end > 0 && text.at(end - 1) == u'=' && padding < 3) {
        --end;
        ++padding;
    }
    if (padding > 2)
        return false;
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' ||
                        u == '/';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

namespace RowValues {

std::optional<QString> textForm(const Json &value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_string())
        return JsonText::toQString(value.get_ref<const std::string &>());
    QString out;
    appendText(out, value);
    return out;
}

// The pointer leads into `row` and is valid only while that row lives unchanged. A key holding
// null gives a pointer to a null value, not nullptr.
const Json *member(const Json &row, const char *key)
{
    if (!row.is_object())
        return nullptr;
    const auto it = row.find(key);
    return it == row.end() ? nullptr : &*it;
}

std::optional<QString> text(const Json &row, const char *key)
{
    const Json *value = member(row, key);
    if (!value)
        return std::nullopt;
    return textForm(*value);
}

// Stricter than parseBool(): the text "1" is false here and true there. Null and the other kinds
// end at the last return.
bool strictTrue(const Json *value)
{
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_string())
        return value->get_ref<const std::string &>() == "true";
    if (value->is_number())
        return value->get<double>() == 1;
    return false;
}

bool parseBool(const Json *value, bool fallback)
{
    if (!value || value->is_null())
        return fallback;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number()) {
        // Comparing as double lets 1 and 1.0 read alike; any other number, such as 2, says nothing
        // about the flag and gives the fallback.
        const double d = value->get<double>();
        if (d == 1)
            return true;
        if (d == 0)
            return false;
        return fallback;
    }
    if (value->is_string()) {
        const std::string &s = value->get_ref<const std::string &>();
        // The match is exact, so "TRUE" or " 1" gives the fallback.
        if (s == "1" || s == "true")
            return true;
        if (s == "0" || s == "false")
            return false;
    }
    return fallback;
}

QString placeholderImage()
{
    return QStringLiteral("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
}

QString optimizeImageBase64(const std::optional<QString> &value)
{
    const QString defaultImage = QStringLiteral("default.png");
    if (!value || value->isEmpty() || *value == defaultImage)
        return defaultImage;
    const QString trimmed = value->trimmed();
    // The length is tested first, so that only long texts are scanned. It counts characters after
    // trimming, and a text of exactly 102400 is kept. A long text that is not plain base64, such
    // as one with a "data:" prefix, is kept too.
    if (trimmed.size() > 102400 && isBase64Body(trimmed))
        return placeholderImage();
    return trimmed;
}

std::optional<QString> normalizeMembres(const std::optional<QString> &value)
{
    // Only the case is ignored, not blanks: "NULL" gives nothing, " null " is kept as it is.
    if (!value || value->isEmpty() || value->compare(QStringLiteral("null"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return value;
}

} // namespace RowValues
