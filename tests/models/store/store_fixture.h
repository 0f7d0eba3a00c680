/*
 * Gives the store's tests two record classes with their adapters, and helpers that build box bytes
 * and read or write whole files. An adapter ties field numbers to members, and is registered with
 * a store or a registry before its records are used. ackEntry gets its bytes from the store's own
 * encoder, through ack and entryBytes; withChecksum instead frames bytes the test chose, so odd
 * content can still carry a matching checksum.
 */
#pragma once

#include "models/store/box_format.h"
#include "models/store/record_store.h"
#include "models/store/table_adapter.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>

// Record classes of the store's own tests (not the application's records).
namespace storetest {

// One field of every kind.
class Sample : public Record
{
public:
    QString name;                      // 0 text
    std::optional<QString> note;       // 1 optional text
    bool paid = false;                 // 2 boolean
    std::optional<bool> urgent;        // 3 optional boolean
    qint64 count = 0;                  // 4 integer
    double price = 0;                  // 5 real
    std::optional<double> discount;    // 6 optional real
    StoreList data;                    // 7 list
    bool read = false;                 // 9 boolean, false when absent
};

// Field 8 has no member in Sample: its row is the constant text "01".
class SampleAdapter : public TableAdapter<Sample>
{
public:
    static constexpr int id = 100;
    SampleAdapter()
        : TableAdapter(id, {
              {0, &Sample::name, FieldKind::Text},
              {1, &Sample::note, FieldKind::OptionalText},
              {2, &Sample::paid, FieldKind::Boolean},
              {3, &Sample::urgent, FieldKind::OptionalBoolean},
              {4, &Sample::count, FieldKind::Integer},
              {5, &Sample::price, FieldKind::Real},
              {6, &Sample::discount, FieldKind::OptionalReal},
              {7, &Sample::data, FieldKind::List},
              FieldRow<Sample>::constantText(8, QStringLiteral("01")),
              {9, &Sample::read, FieldKind::BooleanDefaultFalse},
          })
    {
    }
};

// Fields left unassigned until the creating code sets them.
class Ack : public Record
{
public:
    std::optional<QString> upid;
    std::optional<QString> inid;
};

class AckAdapter : public TableAdapter<Ack>
{
public:
    static constexpr int id = 101;
    AckAdapter()
        : TableAdapter(id, {
              {0, &Ack::upid, FieldKind::Text},
              {1, &Ack::inid, FieldKind::Text},
          })
    {
    }
};

inline std::shared_ptr<Ack> ack(const QString &upid, const QString &inid = QStringLiteral("i"))
{
    auto r = std::make_shared<Ack>();
    r->upid = upid;
    r->inid = inid;
    return r;
}

// Spaces may part the bytes: "01 0A" gives the two bytes 0x01 and 0x0A.
inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A null `value` is how a test notes a key's absence. The error text is dropped, so the caller
// sees only what was appended.
inline QByteArray entryBytes(const StoreKey &key, const StoreValue *value, const TypeRegistry *registry = nullptr)
{
    QByteArray out;
    QString error;
    BoxFormat::appendEntry(out, key, value, registry, &error);
    return out;
}

// The whole entry of an Ack under `key`.
inline QByteArray ackEntry(quint32 key, const QString &upid)
{
    // Built on the first call and shared by the later ones.
    static TypeRegistry reg = [] {
        TypeRegistry r;
        (void)r.registerAdapter<AckAdapter>();
        return r;
    }();
    const StoreValue value(std::static_pointer_cast<Record>(ack(upid)));
    return entryBytes(StoreKey(key), &value, &reg);
}

// An entry around the given key and value bytes, with the right length and checksum.
inline QByteArray withChecksum(const QByteArray &keyAndValue)
{
    QByteArray body;
    // The length counts itself and the checksum, 4 bytes each: 10 bytes of key and value give 18,
    // written low byte first as 12 00 00 00.
    const quint32 length = quint32(keyAndValue.size() + 8);
    for (int i = 0; i < 4; ++i)
        body.append(char((length >> (8 * i)) & 0xFF));
    body.append(keyAndValue);
    // Taken over the length too, before the checksum itself is appended.
    const quint32 crc = BoxFormat::checksum(body.constData(), body.size());
    for (int i = 0; i < 4; ++i)
        body.append(char((crc >> (8 * i)) & 0xFF));
    return body;
}

// A file that can't be opened reads as empty, just like one of size 0.
inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Replaces the whole content; a failed open is silent.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

} // namespace storetest
