#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <nlohmann/json.hpp>
#include <optional>

// JSON is nlohmann::ordered_json wherever a text is sent, stored or parsed:
// member order and the difference between 1 and 1.0 survive a round trip.
// Qt types appear only at the edges, through the conversions below.
using Json = nlohmann::ordered_json;

namespace JsonText {

// The deepest nesting of lists and maps a text from outside may have: every
// walk of a value recurses, and a deeper text could overflow the stack.
inline constexpr int maxDepth = 40;

// False when brackets outside strings (double- or single-quoted) nest
// deeper than `limit`. Linear, no allocation; it does not check that the
// text is JSON.
bool depthWithin(QStringView text, int limit = maxDepth);
bool depthWithin(QByteArrayView utf8, int limit = maxDepth);

// Parses without throwing; nothing on malformed input or on a text nested
// deeper than maxDepth, with the reason in `error` when given.
std::optional<Json> parse(const QByteArray &utf8, QString *error = nullptr);
std::optional<Json> parse(const QString &text, QString *error = nullptr);
inline std::optional<Json> parse(const char *utf8, QString *error = nullptr)
{
    return parse(QByteArray(utf8), error);
}

// Compact text; invalid UTF-8 inside strings is replaced, never thrown.
QByteArray dump(const Json &value);
QString dumpText(const Json &value);

QString toQString(const std::string &text);
std::string toStd(const QString &text);

// Text of a member whatever its kind ("12", 12 and 12.0 give "12", "12" and
// "12.0"); `fallback` when absent or null.
QString textOf(const Json &object, const char *member, const QString &fallback = {});

// Conversions at the edge. Integers stay qint64, reals stay double.
QVariant toVariant(const Json &value);
Json fromVariant(const QVariant &value);

} // namespace JsonText
