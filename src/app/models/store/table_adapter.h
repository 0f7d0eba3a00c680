#pragma once

#include "box_format.h"
#include "record.h"
#include "store_value.h"
#include "type_adapter.h"

#include <QString>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <variant>
#include <vector>

// How a record field is stored and read back.
//
// Required kinds (Text, Boolean, Integer, Real, List) must be present on read
// and of exactly that kind. Their member is either the plain type or a
// std::optional of it: a std::optional member without a value makes the write
// fail with an initialisation error (fields "left unassigned").
//
// Optional kinds take a std::optional member: absent or null on read gives no
// value, no value is written as null.
enum class FieldKind {
    Text,                // QString or std::optional<QString>
    OptionalText,        // std::optional<QString>
    Boolean,             // bool or std::optional<bool>
    OptionalBoolean,     // std::optional<bool>
    BooleanDefaultFalse, // bool: false when absent or null on read
    Integer,             // qint64 or std::optional<qint64>, stored as binary64
    OptionalInteger,     // std::optional<qint64>
    Real,                // double or std::optional<double>
    OptionalReal,        // std::optional<double>
    List,                // StoreList or std::optional<StoreList>; any list on read
    ConstantText,        // no member: the text is written, the index never read
};

// One row of a record class's field table.
template <class R>
class FieldRow
{
public:
    using Member = std::variant<std::monostate, QString R::*, std::optional<QString> R::*, bool R::*,
                                std::optional<bool> R::*, qint64 R::*, std::optional<qint64> R::*,
                                double R::*, std::optional<double> R::*, StoreList R::*,
                                std::optional<StoreList> R::*>;

    template <class M>
    FieldRow(int index, M R::*member, FieldKind kind)
        : m_index(index), m_kind(kind), m_member(member)
    {
    }

    // A pair written with a fixed text and ignored on read.
    static FieldRow constantText(int index, const QString &text)
    {
        FieldRow row(index);
        row.m_constant = text;
        return row;
    }

    int index() const { return m_index; }
    FieldKind kind() const { return m_kind; }
    // True when this row reads into that member.
    template <class M>
    bool isMember(M R::*member) const
    {
        const auto *held = std::get_if<M R::*>(&m_member);
        return held && *held == member;
    }

    // True when the member type fits the kind.
    bool fits() const
    {
        if (m_index < 0 || m_index > 255)
            return false;
        switch (m_kind) {
        case FieldKind::Text: return holds<QString>() || holds<std::optional<QString>>();
        case FieldKind::OptionalText: return holds<std::optional<QString>>();
        case FieldKind::Boolean: return holds<bool>() || holds<std::optional<bool>>();
        case FieldKind::OptionalBoolean: return holds<std::optional<bool>>();
        case FieldKind::BooleanDefaultFalse: return holds<bool>();
        case FieldKind::Integer: return holds<qint64>() || holds<std::optional<qint64>>();
        case FieldKind::OptionalInteger: return holds<std::optional<qint64>>();
        case FieldKind::Real: return holds<double>() || holds<std::optional<double>>();
        case FieldKind::OptionalReal: return holds<std::optional<double>>();
        case FieldKind::List: return holds<StoreList>() || holds<std::optional<StoreList>>();
        case FieldKind::ConstantText: return std::holds_alternative<std::monostate>(m_member);
        }
        return false;
    }

    // Writes the value of this field (without its index byte).
    bool write(BoxWriter &writer, const R &record) const
    {
        if (m_kind == FieldKind::ConstantText) {
            writer.writeText(m_constant);
            return true;
        }
        return std::visit(
            [&](auto member) -> bool {
                using P = decltype(member);
                if constexpr (std::is_same_v<P, std::monostate>) {
                    return false;
                } else {
                    return writeMember(writer, record.*member);
                }
            },
            m_member);
    }

    // The text of a text member (nothing when unassigned or not a text).
    std::optional<QString> textOf(const R &record) const
    {
        if (const auto member = std::get_if<QString R::*>(&m_member))
            return record.**member;
        if (const auto optionalMember = std::get_if<std::optional<QString> R::*>(&m_member))
            return record.**optionalMember;
        if (m_kind == FieldKind::ConstantText)
            return m_constant;
        return std::nullopt;
    }

    // Text kinds take a text straight into the member.
    bool takesTextDirectly() const
    {
        return (m_kind == FieldKind::Text || m_kind == FieldKind::OptionalText)
            && (holds<QString>() || holds<std::optional<QString>>());
    }
    void assignText(R &record, QString &&text) const
    {
        if (auto member = std::get_if<QString R::*>(&m_member))
            record.**member = std::move(text);
        else if (auto optionalMember = std::get_if<std::optional<QString> R::*>(&m_member))
            record.**optionalMember = std::move(text);
    }

    // Takes the field from its collected value (nullptr when absent).
    bool read(BoxReader &reader, R &record, StoreValue *value) const
    {
        if (m_kind == FieldKind::ConstantText)
            return true;
        return std::visit(
            [&](auto member) -> bool {
                using P = decltype(member);
                if constexpr (std::is_same_v<P, std::monostate>) {
                    return true;
                } else {
                    return readMember(reader, record.*member, value);
                }
            },
            m_member);
    }

private:
    explicit FieldRow(int index) : m_index(index), m_kind(FieldKind::ConstantText) {}

    template <class M>
    bool holds() const
    {
        return std::holds_alternative<M R::*>(m_member);
    }

    bool isOptionalKind() const
    {
        return m_kind == FieldKind::OptionalText || m_kind == FieldKind::OptionalBoolean
            || m_kind == FieldKind::OptionalInteger || m_kind == FieldKind::OptionalReal;
    }

    bool unassigned(BoxWriter &writer) const
    {
        writer.fail(QStringLiteral("Field %1 has not been initialized.").arg(m_index), StoreError::Initialization);
        return false;
    }

    static void writePlain(BoxWriter &writer, const QString &v) { writer.writeText(v); }
    static void writePlain(BoxWriter &writer, bool v) { writer.writeBoolean(v); }
    static void writePlain(BoxWriter &writer, qint64 v) { writer.writeInteger(v); }
    static void writePlain(BoxWriter &writer, double v) { writer.writeReal(v); }
    static void writePlain(BoxWriter &writer, const StoreList &v) { writer.writeList(v); }

    template <class T>
    bool writeMember(BoxWriter &writer, const T &value) const
    {
        writePlain(writer, value);
        return !writer.failed();
    }
    template <class T>
    bool writeMember(BoxWriter &writer, const std::optional<T> &value) const
    {
        if (!value) {
            if (isOptionalKind()) {
                writer.writeNull();
                return true;
            }
            return unassigned(writer);
        }
        writePlain(writer, *value);
        return !writer.failed();
    }

    bool wrongKind(BoxReader &reader, const StoreValue *value, const char *expected) const
    {
        reader.fail(QStringLiteral("Field %1 holds %2 where %3 is expected.")
                        .arg(m_index)
                        .arg(value ? value->typeName() : QStringLiteral("nothing"), QLatin1String(expected)));
        return false;
    }

    // Moves the stored value into v when it has the kind of T.
    bool take(BoxReader &reader, QString &v, StoreValue *value) const
    {
        if (!value || value->type() != StoreValue::Type::Text)
            return wrongKind(reader, value, "text");
        v = value->takeText();
        return true;
    }
    bool take(BoxReader &reader, bool &v, StoreValue *value) const
    {
        if (!value || value->type() != StoreValue::Type::Boolean)
            return wrongKind(reader, value, "boolean");
        v = value->toBool();
        return true;
    }
    bool take(BoxReader &reader, qint64 &v, StoreValue *value) const
    {
        if (!value || value->type() != StoreValue::Type::Integer)
            return wrongKind(reader, value, "integer");
        v = value->toInteger();
        return true;
    }
    bool take(BoxReader &reader, double &v, StoreValue *value) const
    {
        if (!value || value->type() != StoreValue::Type::Real)
            return wrongKind(reader, value, "real");
        v = value->toReal();
        return true;
    }
    bool take(BoxReader &reader, StoreList &v, StoreValue *value) const
    {
        if (!value || !value->isList())
            return wrongKind(reader, value, "list");
        v = value->type() == StoreValue::Type::List ? value->takeList() : value->listElements();
        return true;
    }

    template <class T>
    bool readMember(BoxReader &reader, T &member, StoreValue *value) const
    {
        if constexpr (std::is_same_v<T, bool>) {
            if (m_kind == FieldKind::BooleanDefaultFalse && (!value || value->isNull())) {
                member = false;
                return true;
            }
        }
        return take(reader, member, value);
    }
    template <class T>
    bool readMember(BoxReader &reader, std::optional<T> &member, StoreValue *value) const
    {
        if (isOptionalKind() && (!value || value->isNull())) {
            member.reset();
            return true;
        }
        T v{};
        if (!take(reader, v, value))
            return false;
        member = std::move(v);
        return true;
    }

    int m_index;
    FieldKind m_kind;
    Member m_member;
    QString m_constant;
};

// A storage adapter driven by a field table: writes N = number of rows pairs
// in ascending index order and reads them back by the rules of FieldKind.
// Pairs with indexes the table does not read are skipped; a later pair with
// the same index replaces an earlier one.
template <class R>
class TableAdapter : public TypeAdapter
{
public:
    TableAdapter(int typeId, std::initializer_list<FieldRow<R>> fields) : m_typeId(typeId), m_fields(fields)
    {
        std::stable_sort(m_fields.begin(), m_fields.end(),
                         [](const FieldRow<R> &a, const FieldRow<R> &b) { return a.index() < b.index(); });
        std::fill(std::begin(m_slotOfIndex), std::end(m_slotOfIndex), -1);
        std::fill(std::begin(m_directSlotOfIndex), std::end(m_directSlotOfIndex), -1);
        for (size_t i = 0; i < m_fields.size(); ++i) {
            const int index = m_fields[i].index();
            const bool readable = index >= 0 && index <= 255 && m_fields[i].kind() != FieldKind::ConstantText;
            if (readable)
                m_slotOfIndex[index] = int(i);
            if (m_fields[i].takesTextDirectly()) {
                if (readable)
                    m_directSlotOfIndex[index] = int(i);
                ++m_directCount;
            } else {
                m_otherSlots.push_back(int(i));
            }
            m_textSlot.push_back(m_fields[i].takesTextDirectly());
            m_scalarTags.push_back(scalarTagsOf(m_fields[i].kind()));
        }
    }

    int typeId() const override { return m_typeId; }
    std::type_index recordType() const override { return std::type_index(typeid(R)); }
    bool accepts(const Record &record) const override { return dynamic_cast<const R *>(&record) != nullptr; }
    const std::vector<FieldRow<R>> &fields() const { return m_fields; }

    StoreStatus check() const override
    {
        if (m_fields.size() > 255)
            return StoreStatus::failure(StoreError::Registry, QStringLiteral("Too many fields."));
        for (size_t i = 0; i < m_fields.size(); ++i) {
            if (!m_fields[i].fits())
                return StoreStatus::failure(StoreError::Registry,
                                            QStringLiteral("Field %1 of type %2: member does not fit its kind.")
                                                .arg(m_fields[i].index())
                                                .arg(m_typeId));
            if (i > 0 && m_fields[i].index() == m_fields[i - 1].index())
                return StoreStatus::failure(StoreError::Registry,
                                            QStringLiteral("Field index %1 of type %2 appears twice.")
                                                .arg(m_fields[i].index())
                                                .arg(m_typeId));
        }
        return {};
    }

    std::shared_ptr<Record> read(BoxReader &reader) const override
    {
        auto record = std::make_shared<R>();
        if (!readFields<true>(reader, *record))
            return nullptr;
        return record;
    }

    bool skim(BoxReader &reader) const override
    {
        // Texts are checked and passed over; the few other values are read
        // into a record kept for that, by the same rules as read().
        thread_local R scratch;
        return readFields<false>(reader, scratch);
    }

    std::optional<QString> textOf(const Record &record, int field) const override
    {
        const int slot = field >= 0 && field < 256 ? m_slotOfIndex[field] : -1;
        if (slot < 0)
            return std::nullopt;
        return m_fields[size_t(slot)].textOf(static_cast<const R &>(record));
    }
    // The field index of the row reading into member; -1 when none does.
    template <class M>
    int fieldOf(M R::*member) const
    {
        const int slot = slotOf(member);
        return slot < 0 ? -1 : m_fields[size_t(slot)].index();
    }

    // The slot of the row reading into member; -1 when none does.
    template <class M>
    int slotOf(M R::*member) const
    {
        for (size_t i = 0; i < m_fields.size(); ++i) {
            if (m_fields[i].isMember(member))
                return int(i);
        }
        return -1;
    }

    // Reads a record frame (its tag passed) already checked, as read()
    // would, but builds the texts of the wanted slots only: the other text
    // members of `into` keep what they held.
    bool readPartly(BoxReader &reader, R &into, const bool *wanted) const
    {
        return readFields<true>(reader, into, wanted);
    }

    bool write(BoxWriter &writer, const Record &record) const override
    {
        const R &r = static_cast<const R &>(record);
        writer.writeByte(quint8(m_fields.size()));
        for (const FieldRow<R> &field : m_fields) {
            writer.writeByte(quint8(field.index()));
            if (!field.write(writer, r))
                return false;
        }
        return !writer.failed();
    }

private:
    // Pairs other than texts are few (a flag, a list): they are kept in
    // reading order and the last one of each field is taken.
    struct Collected
    {
        int slot;
        StoreValue value;
    };
    using CollectedPairs = QVarLengthArray<Collected, 8>;

    // The tags of values a field of this kind always reads, whose check is
    // their size alone: null, boolean and real.
    static quint16 scalarTagsOf(FieldKind kind)
    {
        constexpr quint16 null = 1u << BoxFormat::TagNull;
        constexpr quint16 boolean = 1u << BoxFormat::TagBoolean;
        constexpr quint16 real = 1u << BoxFormat::TagReal;
        switch (kind) {
        case FieldKind::OptionalText:
        case FieldKind::OptionalInteger: return null;
        case FieldKind::Real: return real;
        case FieldKind::OptionalReal: return real | null;
        case FieldKind::Boolean: return boolean;
        case FieldKind::OptionalBoolean:
        case FieldKind::BooleanDefaultFalse: return boolean | null;
        default: return 0;
        }
    }

    // Checking only: passes over a value the field at slot always reads (see
    // scalarTagsOf) when it is whole; false, moving nothing, for any other.
    bool skimScalar(BoxReader &reader, int slot) const
    {
        const quint16 tags = m_scalarTags[size_t(slot)];
        const int tag = reader.peekByte();
        if (tags == 0 || tag < 0 || tag > 15 || (tags & (1u << tag)) == 0)
            return false;
        const quint32 size = tag == BoxFormat::TagReal ? 9 : tag == BoxFormat::TagBoolean ? 2 : 1;
        return reader.remaining() >= qsizetype(size) && reader.skipBytes(size);
    }

    // A pair that is not a text taken straight, its index already read.
    // False when the reader failed.
    template <bool Build>
    bool readOtherPair(BoxReader &reader, int index, bool *direct, CollectedPairs &collected) const
    {
        const int slot = reader.failed() ? -1 : m_slotOfIndex[index];
        if constexpr (!Build) {
            // A text no field reads.
            if (slot < 0 && reader.peekByte() == BoxFormat::TagText) {
                reader.readByte();
                reader.skipUtf8(reader.readUint32());
                return !reader.failed();
            }
        }
        StoreValue value = reader.readValue();
        if (reader.failed())
            return false;
        if (slot >= 0) {
            direct[slot] = false;
            collected.append({slot, std::move(value)});
        }
        return true;
    }

    // Build: texts go into the record; otherwise they are only checked.
    // With wanted (by slot), texts of the other slots are passed over
    // unchecked: for frames checked before.
    template <bool Build>
    bool readFields(BoxReader &reader, R &record, const bool *wanted = nullptr) const
    {
        const int count = reader.readByte();
        if (reader.failed())
            return false;
        const size_t fieldCount = m_fields.size();
        bool direct[256];
        std::fill_n(direct, fieldCount, false);
        // Text fields taken straight, each counted once.
        size_t directTaken = 0;
        CollectedPairs collected;
        for (int i = 0; i < count && !reader.failed(); ++i) {
            // Most pairs are texts: straight into the member, no value in
            // between, their head taken in one step when it is whole.
            const int peeked = reader.peekTextPairIndex();
            int directSlot = peeked >= 0 ? m_directSlotOfIndex[peeked] : -1;
            quint32 size = 0;
            if (directSlot >= 0) {
                size = reader.takeTextPairHead();
            } else {
                const int index = reader.readByte();
                directSlot = reader.failed() ? -1 : m_directSlotOfIndex[index];
                if (directSlot >= 0 && reader.peekByte() == BoxFormat::TagText) {
                    reader.readByte();
                    size = reader.readUint32();
                } else {
                    directSlot = -1;
                }
                if (directSlot < 0) {
                    if constexpr (!Build) {
                        // A null, flag or real its field always reads: marked
                        // as taken, like a text (a later pair of the same
                        // index still replaces it).
                        const int slot = reader.failed() ? -1 : m_slotOfIndex[index];
                        if (slot >= 0 && skimScalar(reader, slot)) {
                            directTaken += m_textSlot[size_t(slot)] && !direct[slot] ? 1 : 0;
                            direct[slot] = true;
                            continue;
                        }
                    }
                    if (!readOtherPair<Build>(reader, index, direct, collected))
                        break;
                    continue;
                }
            }
            if constexpr (Build) {
                if (wanted && !wanted[directSlot]) {
                    if (!reader.skipBytes(size))
                        break;
                } else {
                    QString text = reader.readUtf8(size);
                    if (reader.failed())
                        break;
                    m_fields[size_t(directSlot)].assignText(record, std::move(text));
                }
            } else {
                if (!reader.skipUtf8(size))
                    break;
            }
            directTaken += direct[directSlot] ? 0 : 1;
            direct[directSlot] = true;
        }
        if (reader.failed())
            return false;
        // The usual record: every text field came as a text, nothing else was
        // collected (a collected pair would have cleared its field's mark).
        if (collected.isEmpty() && directTaken == m_directCount) {
            for (const int i : m_otherSlots) {
                if (!direct[i] && !m_fields[size_t(i)].read(reader, record, nullptr))
                    return false;
            }
            return true;
        }
        for (size_t i = 0; i < fieldCount; ++i) {
            if (direct[i])
                continue;
            StoreValue *value = nullptr;
            for (qsizetype k = collected.size() - 1; k >= 0; --k) {
                if (collected[k].slot == int(i)) {
                    value = &collected[k].value;
                    break;
                }
            }
            if (!m_fields[i].read(reader, record, value))
                return false;
        }
        return true;
    }

    int m_typeId;
    std::vector<FieldRow<R>> m_fields;
    // Slot of the field read at each index, and of the text fields taken straight.
    int m_slotOfIndex[256];
    int m_directSlotOfIndex[256];
    size_t m_directCount = 0;
    // The fields that are not taken straight, in slot order.
    std::vector<int> m_otherSlots;
    // By slot: a text field taken straight; the tags skimScalar() passes over.
    std::vector<char> m_textSlot;
    std::vector<quint16> m_scalarTags;
};

