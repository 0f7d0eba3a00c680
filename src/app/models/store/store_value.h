#pragma once

#include "store_key.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <concepts>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

class Record;
class StoreValue;

using StoreList = std::vector<StoreValue>;
// Pairs in their iteration order; keys are values too (texts as a rule).
using StoreMap = std::vector<std::pair<StoreValue, StoreValue>>;

// Keys of records held by another box.
struct StoreRecordReferences
{
    QString boxName;
    std::vector<StoreKey> keys;
    friend bool operator==(const StoreRecordReferences &, const StoreRecordReferences &) = default;
};

// A moment as milliseconds since 1970-01-01T00:00Z.
struct StoreDateTime
{
    double millisecondsSinceEpoch = 0;
    bool isUtc = false;
    friend bool operator==(const StoreDateTime &, const StoreDateTime &) = default;
};

// The older date-time form, kept only so that a value read with it is written
// back the same way.
struct StoreLegacyDateTime
{
    double millisecondsSinceEpoch = 0;
    friend bool operator==(const StoreLegacyDateTime &, const StoreLegacyDateTime &) = default;
};

// An integer of any size as its decimal text ("-123").
struct StoreBigInteger
{
    QString digits;
    friend bool operator==(const StoreBigInteger &, const StoreBigInteger &) = default;
};

// One value of a box: nothing, a plain value, a list or map of values, or a
// record. Each type has its own tag in the file.
class StoreValue
{
public:
    enum class Type {
        Null,
        Integer,
        Real,
        Boolean,
        Text,
        Bytes,
        IntegerList,
        RealList,
        BooleanList,
        TextList,
        List,
        Map,
        RecordReferences,
        LegacyDateTime,
        BigInteger,
        DateTime,
        Record,
    };

    StoreValue() = default;
    StoreValue(std::nullptr_t) {}
    StoreValue(bool value) : m_data(value) {}
    template <std::integral I>
        requires(!std::same_as<I, bool> && !std::same_as<I, char>)
    StoreValue(I value) : m_data(qint64(value))
    {
    }
    StoreValue(double value) : m_data(value) {}
    StoreValue(const QString &text) : m_data(text) {}
    StoreValue(QString &&text) : m_data(std::move(text)) {}
    StoreValue(const char *utf8) : m_data(QString::fromUtf8(utf8)) {}
    StoreValue(StoreList list) : m_data(std::move(list)) {}
    StoreValue(StoreMap map) : m_data(std::move(map)) {}
    StoreValue(std::shared_ptr<Record> record) : m_data(std::move(record)) {}
    StoreValue(StoreRecordReferences refs) : m_data(std::move(refs)) {}
    StoreValue(StoreDateTime value) : m_data(value) {}
    StoreValue(StoreLegacyDateTime value) : m_data(value) {}
    StoreValue(StoreBigInteger value) : m_data(std::move(value)) {}

    static StoreValue bytes(QByteArray bytes);
    static StoreValue integerList(std::vector<qint64> list);
    static StoreValue realList(std::vector<double> list);
    static StoreValue booleanList(std::vector<bool> list);
    static StoreValue textList(QStringList list);

    Type type() const { return Type(m_data.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isList() const; // any of the list types except record references
    // Name of the type for error texts ("text", "integer", ...).
    QString typeName() const;
    static QString typeName(Type type);

    // Each accessor gives an empty value when the type differs.
    qint64 toInteger() const;
    double toReal() const;
    bool toBool() const;
    const QString &toText() const;
    const QByteArray &toBytes() const;
    const std::vector<qint64> &toIntegerList() const;
    const std::vector<double> &toRealList() const;
    const std::vector<bool> &toBooleanList() const;
    const QStringList &toTextList() const;
    const StoreList &toList() const;
    const StoreMap &toMap() const;
    const StoreRecordReferences &toRecordReferences() const;
    StoreDateTime toDateTime() const;
    StoreLegacyDateTime toLegacyDateTime() const;
    const StoreBigInteger &toBigInteger() const;
    const std::shared_ptr<Record> &toRecord() const;

    // Moves the text or list out (the value is left empty); empty when the
    // type differs.
    QString takeText();
    StoreList takeList();

    // Any list type as a list of element values (typed lists are expanded).
    StoreList listElements() const;
    // Member of a map under a text key; nullptr when absent or not a map.
    const StoreValue *member(QStringView key) const;

    // Deep equality; records compare by identity.
    friend bool operator==(const StoreValue &a, const StoreValue &b);
    friend bool operator!=(const StoreValue &a, const StoreValue &b) { return !(a == b); }

private:
    struct BytesBox { QByteArray value; bool operator==(const BytesBox &) const = default; };
    struct IntegerListBox { std::vector<qint64> value; bool operator==(const IntegerListBox &) const = default; };
    struct RealListBox { std::vector<double> value; bool operator==(const RealListBox &) const = default; };
    struct BooleanListBox { std::vector<bool> value; bool operator==(const BooleanListBox &) const = default; };
    struct TextListBox { QStringList value; bool operator==(const TextListBox &) const = default; };

    // Alternative order follows Type.
    std::variant<std::monostate, qint64, double, bool, QString, BytesBox, IntegerListBox, RealListBox,
                 BooleanListBox, TextListBox, StoreList, StoreMap, StoreRecordReferences,
                 StoreLegacyDateTime, StoreBigInteger, StoreDateTime, std::shared_ptr<Record>>
        m_data;
};
