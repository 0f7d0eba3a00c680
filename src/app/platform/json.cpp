/*
 * Converts between JSON text, Json values and Qt types, reporting bad input through return values.
 * Text is scanned for nesting depth before the parser sees it, and the QString overload goes
 * through the UTF-8 one, so both follow the same rules. The variant conversions recurse through
 * lists and maps, one call level per level of nesting.
 */
#include "platform/json.h"

#include <QVariantList>
#include <QVariantMap>

#include <limits>

namespace JsonText {

namespace json_text {

// Tracks just enough of the syntax to know which brackets count. With a limit of 2, "[[1]]" passes
// and the third bracket of "[[[" returns false at once, without reading the rest.
template <typename Unit>
bool depthWithin(const Unit *units, qsizetype size, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    // The quote that opened the string; the other kind inside it is plain text, so the apostrophe
    // in "it's" closes nothing.
    Unit quote = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const Unit c = units[i];
        // The unit after a backslash is skipped whatever it is, so an escaped quote does not end
        // the string.
        if (escaped) {
            escaped = false;
            continue;
        }
        if (inString) {
            if (c == Unit('\\'))
                escaped = true;
            else if (c == quote)
                inString = false;
            continue;
        }
        switch (c) {
        case Unit('"'):
        case Unit('\''):
            inString = true;
            quote = c;
            break;
        case Unit('['):
        case Unit('{'):
            if (++depth > limit)
                return false;
            break;
        case Unit(']'):
        case Unit('}'):
            --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

} // namespace json_text

bool depthWithin(QStringView text, int limit)
{
    return json_text::depthWithin(text.utf16(), text.size(), limit);
}

bool depthWithin(QByteArrayView utf8, int limit)
{
    // Brackets and quotes are ASCII: scanning the bytes gives the same answer.
    return json_text::depthWithin(reinterpret_cast<const unsigned char *>(utf8.data()), utf8.size(), limit);
}

std::optional<Json> parse(const QByteArray &utf8, QString *error)
{
    // Comes before parsing, so no value is built from a text that is too deep.
    if (!depthWithin(QByteArrayView(utf8))) {
        if (error)
            *error = QStringLiteral("JSON trop imbriqué (plus de %1 niveaux)").arg(maxDepth);
        return std::nullopt;
    }
    try {
        // The parser throws on malformed text; the exception stops here and becomes an empty
        // result. `error` is left as it was on success.
        return Json::parse(utf8.constBegin(), utf8.constEnd());
    } catch (const Json::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

// Positions in a parser message count UTF-8 bytes, so after accented letters they run ahead of the
// characters of `text`.
std::optional<Json> parse(const QString &text, QString *error)
{
    return parse(text.toUtf8(), error);
}

QByteArray dump(const Json &value)
{
    // An indent of -1 gives a single line, and false leaves non-ASCII characters unescaped. The
    // replace handler puts U+FFFD where the default one would throw.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QString dumpText(const Json &value)
{
    return QString::fromUtf8(dump(value));
}

// The length is passed along, so a zero character inside the text does not cut it short; toStd()
// does the same the other way.
QString toQString(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string toStd(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// The fallback stands in for a non-object, an absent member or null, but not for an empty string,
// which is returned as it is.
QString textOf(const Json &object, const char *member, const QString &fallback)
{
    if (!object.is_object())
        return fallback;
    const auto it = object.find(member);
    if (it == object.end() || it->is_null())
        return fallback;
    if (it->is_string())
        return toQString(it->get_ref<const std::string &>());
    // Strings were returned above without their quotes. Other kinds give their JSON text: true
    // gives "true", a list gives its compact form.
    return dumpText(*it);
}

QVariant toVariant(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return {};
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return QVariant::fromValue<qint64>(value.get<qint64>());
    case Json::value_t::number_unsigned: {
        // The parser reads every non-negative whole number as unsigned.
        const quint64 number = value.get<quint64>();
        // A parsed 5 arrives as unsigned and leaves as qint64 like a negative number would, so
        // callers meet one integer type. From 9223372036854775808 up the value does not fit and
        // stays quint64.
        if (number <= quint64(std::numeric_limits<qint64>::max()))
            return QVariant::fromValue<qint64>(qint64(number));
        return QVariant::fromValue<quint64>(number);
    }
    case Json::value_t::number_float:
        return value.get<double>();
    case Json::value_t::string:
        return toQString(value.get_ref<const std::string &>());
    case Json::value_t::array: {
        QVariantList list;
        list.reserve(qsizetype(value.size()));
        for (const auto &element : value)
            list.append(toVariant(element));
        return list;
    }
    case Json::value_t::object: {
        // QVariantMap sorts by key, so the member order of the JSON object is lost at this point.
        QVariantMap map;
        for (auto it = value.begin(); it != value.end(); ++it)
            map.insert(toQString(it.key()), toVariant(it.value()));
        return map;
    }
    case Json::value_t::binary:
        return QByteArray(reinterpret_cast<const char *>(value.get_binary().data()),
                          qsizetype(value.get_binary().size()));
    }
    return {};
}

// Widens integers to 64 bits and keeps reals as double, so 1.0 does not turn into 1. A variant
// without a value becomes null.
Json fromVariant(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return nullptr;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return toStd(value.toString());
    case QMetaType::QByteArray:
        // Bytes are read as UTF-8 text, so a binary value that went through toVariant() comes back
        // as a string, not as binary.
        return toStd(QString::fromUtf8(value.toByteArray()));
    case QMetaType::QStringList: {
        Json list = Json::array();
        for (const QString &element : value.toStringList())
            list.push_back(toStd(element));
        return list;
    }
    case QMetaType::QVariantList: {
        Json list = Json::array();
        for (const QVariant &element : value.toList())
            list.push_back(fromVariant(element));
        return list;
    }
    case QMetaType::QVariantMap: {
        // Members are added in the map's own order, which is sorted by key; for the hash below the
        // order is unspecified.
        Json object = Json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object[toStd(it.key())] = fromVariant(it.value());
        return object;
    }
    case QMetaType::QVariantHash: {
        Json object = Json::object();
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            object[toStd(it.key())] = fromVariant(it.value());
        return object;
    }
    default:
        // Other types go through their text form: a date gives its ISO text, and a type that has
        // none gives an empty string.
        return toStd(value.toString());
    }
}

} // namespace JsonText
