/*
 * Converts between store values and JSON trees by two mirrored recursions, each entered at depth 0
 * by its public function and going one deeper per list or map. A value nested at the depth bound
 * or beyond becomes null, which ends the recursion while its outer levels are kept. The round trip
 * is not exact for every type: a big integer leaves as a string of digits and comes back as text.
 */
#include "value_json.h"

#include "box_format.h"

namespace StoreValueJson {

namespace {

StoreValue fromJsonAt(const Json &json, int depth)
{
    if (depth >= BoxFormat::maxDepth)
        return {};
    switch (json.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
    case Json::value_t::binary:
        return {};
    case Json::value_t::boolean:
        return StoreValue(json.get<bool>());
    case Json::value_t::number_integer:
        return StoreValue(json.get<qint64>());
    // Integers here are signed 64-bit: 9223372036854775807 stays an integer, while
    // 9223372036854775808 is one too many and becomes a real, which may lose its last digits,
    // rather than wrap to a negative.
    case Json::value_t::number_unsigned: {
        const quint64 v = json.get<quint64>();
        if (v > quint64(std::numeric_limits<qint64>::max()))
            return StoreValue(double(v));
        return StoreValue(qint64(v));
    }
    case Json::value_t::number_float:
        return StoreValue(json.get<double>());
    case Json::value_t::string:
        return StoreValue(QString::fromStdString(json.get_ref<const std::string &>()));
    case Json::value_t::array: {
        StoreList list;
        list.reserve(json.size());
        for (const Json &element : json)
            list.push_back(fromJsonAt(element, depth + 1));
        return StoreValue(std::move(list));
    }
    case Json::value_t::object: {
        StoreMap map;
        map.reserve(json.size());
        for (auto it = json.begin(); it != json.end(); ++it)
            map.emplace_back(StoreValue(QString::fromStdString(it.key())), fromJsonAt(it.value(), depth + 1));
        return StoreValue(std::move(map));
    }
    }
    return {};
}

Json toJsonAt(const StoreValue &value, int depth)
{
    using Type = StoreValue::Type;
    if (depth >= BoxFormat::maxDepth)
        return nullptr;
    switch (value.type()) {
    case Type::Null:
        return nullptr;
    case Type::Integer:
        return value.toInteger();
    case Type::Real:
        return value.toReal();
    case Type::Boolean:
        return value.toBool();
    case Type::Text:
        return value.toText().toStdString();
    case Type::BigInteger:
        return value.toBigInteger().digits.toStdString();
    // Typed lists and plain ones share this path, so the JSON array doesn't tell which kind it
    // came from.
    case Type::IntegerList:
    case Type::RealList:
    case Type::BooleanList:
    case Type::TextList:
    case Type::List: {
        Json array = Json::array();
        for (const StoreValue &element : value.listElements())
            array.push_back(toJsonAt(element, depth + 1));
        return array;
    }
    case Type::Map: {
        Json object = Json::object();
        for (const auto &[key, member] : value.toMap()) {
            // Text keys are used bare, others as dumped JSON: integer 1 gives the name 1, and a
            // big integer, being a JSON string, keeps its quotes in the name. Keys that end in the
            // same name, such as integer 1 and text "1", share one member and the later value
            // replaces the earlier.
            const std::string name = key.type() == Type::Text ? key.toText().toStdString()
                                                               : toJsonAt(key, depth + 1).dump();
            object[name] = toJsonAt(member, depth + 1);
        }
        return object;
    }
    default:
        return nullptr;
    }
}

} // namespace

StoreValue fromJson(const Json &json)
{
    return fromJsonAt(json, 0);
}

Json toJson(const StoreValue &value)
{
    return toJsonAt(value, 0);
}

} // namespace StoreValueJson
