/*
 * Implements a value whose type is whichever alternative its variant holds. The factories wrap
 * typed lists in box structs, the accessors look for one exact alternative and fall back to an
 * empty value, and none converts between types. listElements() and member() give a uniform view of
 * lists and maps on top of that. Since a fallback looks like a real zero or empty content, callers
 * have to test type() first when the difference matters.
 */
#include "store_value.h"

#include "record.h"

// The box struct makes the bytes a different alternative from Text, so they are never decoded as
// characters.
StoreValue StoreValue::bytes(QByteArray bytes)
{
    StoreValue v;
    v.m_data = BytesBox{std::move(bytes)};
    return v;
}

StoreValue StoreValue::integerList(std::vector<qint64> list)
{
    StoreValue v;
    v.m_data = IntegerListBox{std::move(list)};
    return v;
}

StoreValue StoreValue::realList(std::vector<double> list)
{
    StoreValue v;
    v.m_data = RealListBox{std::move(list)};
    return v;
}

StoreValue StoreValue::booleanList(std::vector<bool> list)
{
    StoreValue v;
    v.m_data = BooleanListBox{std::move(list)};
    return v;
}

StoreValue StoreValue::textList(QStringList list)
{
    StoreValue v;
    v.m_data = TextListBox{std::move(list)};
    return v;
}

// Each type accepted here has its own case in listElements(); one added here alone would reach a
// List field as an empty list. Maps and record references don't count as lists.
bool StoreValue::isList() const
{
    switch (type()) {
    case Type::Bytes:
    case Type::IntegerList:
    case Type::RealList:
    case Type::BooleanList:
    case Type::TextList:
    case Type::List:
        return true;
    default:
        return false;
    }
}

QString StoreValue::typeName(Type type)
{
    switch (type) {
    case Type::Null: return QStringLiteral("null");
    case Type::Integer: return QStringLiteral("integer");
    case Type::Real: return QStringLiteral("real");
    case Type::Boolean: return QStringLiteral("boolean");
    case Type::Text: return QStringLiteral("text");
    case Type::Bytes: return QStringLiteral("byte list");
    case Type::IntegerList: return QStringLiteral("integer list");
    case Type::RealList: return QStringLiteral("real list");
    case Type::BooleanList: return QStringLiteral("boolean list");
    case Type::TextList: return QStringLiteral("text list");
    case Type::List: return QStringLiteral("list");
    case Type::Map: return QStringLiteral("map");
    case Type::RecordReferences: return QStringLiteral("record reference list");
    case Type::LegacyDateTime: return QStringLiteral("local date-time");
    case Type::BigInteger: return QStringLiteral("big integer");
    case Type::DateTime: return QStringLiteral("date-time");
    case Type::Record: return QStringLiteral("record");
    }
    return QStringLiteral("unknown");
}

QString StoreValue::typeName() const
{
    return typeName(type());
}

// One shared empty object per type, so that accessors returning a reference have something that
// outlives the call when the type differs.
template <class T>
static const T &emptyOf()
{
    static const T empty{};
    return empty;
}

// No conversion takes place: a Real 2.0 gives 0 here, not 2.
qint64 StoreValue::toInteger() const
{
    const qint64 *v = std::get_if<qint64>(&m_data);
    return v ? *v : 0;
}

double StoreValue::toReal() const
{
    const double *v = std::get_if<double>(&m_data);
    return v ? *v : 0.0;
}

bool StoreValue::toBool() const
{
    const bool *v = std::get_if<bool>(&m_data);
    return v ? *v : false;
}

const QString &StoreValue::toText() const
{
    const QString *v = std::get_if<QString>(&m_data);
    return v ? *v : emptyOf<QString>();
}

const QByteArray &StoreValue::toBytes() const
{
    const BytesBox *v = std::get_if<BytesBox>(&m_data);
    return v ? v->value : emptyOf<QByteArray>();
}

const std::vector<qint64> &StoreValue::toIntegerList() const
{
    const IntegerListBox *v = std::get_if<IntegerListBox>(&m_data);
    return v ? v->value : emptyOf<std::vector<qint64>>();
}

const std::vector<double> &StoreValue::toRealList() const
{
    const RealListBox *v = std::get_if<RealListBox>(&m_data);
    return v ? v->value : emptyOf<std::vector<double>>();
}

const std::vector<bool> &StoreValue::toBooleanList() const
{
    const BooleanListBox *v = std::get_if<BooleanListBox>(&m_data);
    return v ? v->value : emptyOf<std::vector<bool>>();
}

const QStringList &StoreValue::toTextList() const
{
    const TextListBox *v = std::get_if<TextListBox>(&m_data);
    return v ? v->value : emptyOf<QStringList>();
}

const StoreList &StoreValue::toList() const
{
    const StoreList *v = std::get_if<StoreList>(&m_data);
    return v ? *v : emptyOf<StoreList>();
}

const StoreMap &StoreValue::toMap() const
{
    const StoreMap *v = std::get_if<StoreMap>(&m_data);
    return v ? *v : emptyOf<StoreMap>();
}

const StoreRecordReferences &StoreValue::toRecordReferences() const
{
    const StoreRecordReferences *v = std::get_if<StoreRecordReferences>(&m_data);
    return v ? *v : emptyOf<StoreRecordReferences>();
}

// A mismatch gives 0 ms with isUtc false, the same as a stored non-UTC value at the epoch.
StoreDateTime StoreValue::toDateTime() const
{
    const StoreDateTime *v = std::get_if<StoreDateTime>(&m_data);
    return v ? *v : StoreDateTime{};
}

StoreLegacyDateTime StoreValue::toLegacyDateTime() const
{
    const StoreLegacyDateTime *v = std::get_if<StoreLegacyDateTime>(&m_data);
    return v ? *v : StoreLegacyDateTime{};
}

const StoreBigInteger &StoreValue::toBigInteger() const
{
    const StoreBigInteger *v = std::get_if<StoreBigInteger>(&m_data);
    return v ? *v : emptyOf<StoreBigInteger>();
}

// A null pointer doesn't prove another type: a value built from a null shared_ptr still has type
// Record, and isNull() is false for it.
const std::shared_ptr<Record> &StoreValue::toRecord() const
{
    const std::shared_ptr<Record> *v = std::get_if<std::shared_ptr<Record>>(&m_data);
    return v ? *v : emptyOf<std::shared_ptr<Record>>();
}

// Only the content moves out; the alternative stays, so type() is still Text afterwards.
QString StoreValue::takeText()
{
    QString *v = std::get_if<QString>(&m_data);
    return v ? std::move(*v) : QString();
}

StoreList StoreValue::takeList()
{
    StoreList *v = std::get_if<StoreList>(&m_data);
    return v ? std::move(*v) : StoreList();
}

StoreList StoreValue::listElements() const
{
    StoreList out;
    switch (type()) {
    case Type::Bytes:
        // char may be signed, so each byte passes through quint8: 0xFF becomes 255 rather than -1.
        for (char c : toBytes())
            out.emplace_back(qint64(quint8(c)));
        break;
    case Type::IntegerList:
        for (qint64 v : toIntegerList())
            out.emplace_back(v);
        break;
    case Type::RealList:
        for (double v : toRealList())
            out.emplace_back(v);
        break;
    case Type::BooleanList:
        for (bool v : toBooleanList())
            out.emplace_back(bool(v));
        break;
    case Type::TextList:
        for (const QString &v : toTextList())
            out.emplace_back(v);
        break;
    case Type::List:
        // Copies the elements as they are; a typed list nested inside isn't expanded.
        out = toList();
        break;
    default:
        break;
    }
    return out;
}

const StoreValue *StoreValue::member(QStringView key) const
{
    const StoreMap *map = std::get_if<StoreMap>(&m_data);
    if (!map)
        return nullptr;
    for (const auto &[k, v] : *map) {
        // The type test matters for an empty key: toText() of an integer key is empty too and
        // would match. The first match wins if a key repeats, and the returned pointer lasts only
        // while the map stays unchanged.
        if (k.type() == Type::Text && k.toText() == key)
            return &v;
    }
    return nullptr;
}

// The held alternatives must agree first, so Integer 1 differs from Real 1.0, and bytes {1} from
// integer list {1}. Map pairs must match in order, and a NaN makes a value unequal to itself.
bool operator==(const StoreValue &a, const StoreValue &b)
{
    return a.m_data == b.m_data;
}
