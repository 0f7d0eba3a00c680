#pragma once

#include "models/boxes.h"
#include "platform/json.h"
#include "services/sync/row_values.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

// What the apply rules of both synchronisation runs share: the run's kind,
// the per-run indexes by business id, the batched box writes and the error
// a rule raises when a table change cannot be applied.

enum class SyncRunKind { Full, Incremental };

// Raised by a rule when the table change (not one row) is unusable; the
// dispatcher catches it, so it never leaves the run.
class SyncApplyError : public std::runtime_error
{
public:
    explicit SyncApplyError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// Records of one box by business id, built once per run from the box (the
// later of two records with one key wins) and extended by every record the
// run creates, so that later rows of the same run find them.
template <typename T>
class SyncIndex
{
public:
    using Ptr = std::shared_ptr<T>;

    template <typename KeyOf>
    void build(const TypedBox<T> &box, KeyOf keyOf)
    {
        m_records.clear();
        const Box *raw = box.box();
        if (!raw)
            return;
        // One pass over the box's values, without a second typed copy.
        const QList<StoreValue> all = raw->values();
        // Room for what the run creates, so that it never rehashes the box.
        m_records.reserve(all.size() + all.size() / 2 + 1024);
        for (const StoreValue &value : all) {
            // Boxes opens each box for exactly its class.
            Ptr record = std::static_pointer_cast<T>(value.toRecord());
            if (record)
                m_records.insert(keyOf(*record), std::move(record));
        }
    }
    Ptr find(const QString &key) const { return m_records.value(key); }
    bool contains(const QString &key) const { return m_records.contains(key); }
    void insert(const QString &key, const Ptr &record) { m_records.insert(key, record); }
    void erase(const QString &key) { m_records.remove(key); }
    qsizetype size() const { return m_records.size(); }

private:
    QHash<QString, Ptr> m_records;
};

// The writes of one table change, sent to the box in one file write each
// for the new, changed and deleted records. Records are visible to the run
// through the indexes at once; the box holds them once flush() returned.
template <typename T>
class SyncBatch
{
public:
    using Ptr = std::shared_ptr<T>;

    explicit SyncBatch(TypedBox<T> box) : m_box(box) {}
    ~SyncBatch() { (void)flush(); }
    SyncBatch(const SyncBatch &) = delete;
    SyncBatch &operator=(const SyncBatch &) = delete;

    void add(const Ptr &record) { m_adds.append(record); }
    // A record created in this batch needs no second write.
    void put(const Ptr &record)
    {
        if (record->isInBox() && !m_putSet.contains(record.get())) {
            m_putSet.insert(record.get());
            m_puts.append(record);
        }
    }
    void remove(const Ptr &record)
    {
        m_adds.removeAll(record);
        if (m_putSet.remove(record.get()))
            m_puts.removeAll(record);
        if (record->isInBox() && record->key())
            m_removes.append(*record->key());
    }

    StoreStatus flush()
    {
        StoreStatus status;
        if (!m_adds.isEmpty()) {
            StoreResult<QList<quint32>> added = m_box.addAll(m_adds);
            if (!added) {
                // One refused record must not cost the others: one by one.
                for (const Ptr &record : m_adds) {
                    StoreResult<quint32> one = m_box.add(record);
                    if (!one)
                        status = one.status();
                }
            }
            m_adds.clear();
        }
        if (!m_puts.isEmpty()) {
            QList<std::pair<StoreKey, Ptr>> entries;
            entries.reserve(m_puts.size());
            for (const Ptr &record : m_puts) {
                if (record->key())
                    entries.append({*record->key(), record});
            }
            StoreStatus put = m_box.putAll(entries);
            if (!put.ok())
                status = put;
            m_puts.clear();
            m_putSet.clear();
        }
        if (!m_removes.isEmpty()) {
            StoreStatus removed = m_box.removeAll(m_removes);
            if (!removed.ok())
                status = removed;
            m_removes.clear();
        }
        return status;
    }

private:
    TypedBox<T> m_box;
    QList<Ptr> m_adds;
    QList<Ptr> m_puts;
    QSet<const T *> m_putSet;
    QList<StoreKey> m_removes;
};

// Lines of the box "items" by sale and product, and by line id.
class SyncItemIndex
{
public:
    using Ptr = std::shared_ptr<AllItem>;

    void build(const TypedBox<AllItem> &box);
    bool hasLine(const QString &vid, const QString &pid) const { return m_pairs.contains(pairKey(vid, pid)); }
    // The line with this id; when several lines share it (lines written
    // from one sale row do), the one of this sale and product.
    Ptr findById(const QString &id, const std::optional<QString> &vid, const std::optional<QString> &pid) const;
    void insert(const Ptr &line);
    void erase(const Ptr &line);

private:
    static QString pairKey(const QString &vid, const QString &pid) { return vid + QChar(0x1f) + pid; }
    QHash<QString, int> m_pairs;
    QHash<QString, QList<Ptr>> m_byId;
};

// Every index of a run. Each is built from its box the first time a rule of
// the run asks for it (once per run), so that a run pays only for the
// tables it receives.
class SyncIndexes
{
public:
    SyncIndex<AllProduct> &products();
    SyncIndex<AllStock> &stocks();
    SyncIndex<AllAbime> &abimes();
    SyncIndex<StockAlert> &stockAlerts();
    SyncIndex<AllVente> &ventes();
    SyncIndex<AllReglement> &reglements();
    SyncItemIndex &items();
    // Indexes of the tables whose rules come next are added here.

    // Forgets what was built; false (with the reason) when a box of the
    // run cannot be reached.
    bool build(QString *error);

private:
    template <typename T, typename KeyOf>
    SyncIndex<T> &ensure(std::optional<SyncIndex<T>> &index, StoreResult<TypedBox<T>> (*getter)(), KeyOf keyOf);

    std::optional<SyncIndex<AllProduct>> m_products;
    std::optional<SyncIndex<AllStock>> m_stocks;
    std::optional<SyncIndex<AllAbime>> m_abimes;
    std::optional<SyncIndex<StockAlert>> m_stockAlerts;
    std::optional<SyncIndex<AllVente>> m_ventes;
    std::optional<SyncIndex<AllReglement>> m_reglements;
    std::optional<SyncItemIndex> m_items;
};

// What a rule gets besides its rows.
struct SyncApplyContext {
    SyncRunKind kind = SyncRunKind::Full;
    QString instanceId;                   // the running screen's, in decimal
    std::optional<QString> elementAuteur; // the sync element's
    std::optional<QString> elementShopid; // the sync element's
    SyncIndexes *indexes = nullptr;
    QString table;                        // as received
    std::function<bool()> stopRequested;  // cancelled or screen gone

    bool full() const { return kind == SyncRunKind::Full; }
    bool shouldStop() const { return stopRequested && stopRequested(); }
};

// A rule applies one table change and returns what it counts for the
// statistics; it raises SyncApplyError when the change cannot be applied.
using SyncRule = int (*)(const QString &action, const Json &rows, SyncApplyContext &context);

namespace SyncRows {

// The rows of a table change; raises when `rows` is not a list.
const Json &requireList(const Json &rows, const QString &table);
// Logs and tells whether the row can be applied (an object).
bool usableRow(const Json &row, const QString &table, qsizetype position);
// Logs a write that the store refused; the run goes on.
void logStoreFailure(const StoreStatus &status, const QString &table);

inline std::optional<QString> text(const Json &row, const char *key) { return RowValues::text(row, key); }
inline QString textOr(const Json &row, const char *key, const QString &fallback)
{
    return RowValues::text(row, key).value_or(fallback);
}
// The field takes the text when the key is present (an empty text too).
inline void ifPresent(std::optional<QString> &field, const Json &row, const char *key)
{
    if (std::optional<QString> t = RowValues::text(row, key))
        field = std::move(t);
}
inline void ifPresent(QString &field, const Json &row, const char *key)
{
    if (std::optional<QString> t = RowValues::text(row, key))
        field = std::move(*t);
}
// The same, only for a non-empty text.
inline void ifNonEmpty(std::optional<QString> &field, const Json &row, const char *key)
{
    if (std::optional<QString> t = RowValues::text(row, key); t && !t->isEmpty())
        field = std::move(t);
}
inline void ifNonEmpty(QString &field, const Json &row, const char *key)
{
    if (std::optional<QString> t = RowValues::text(row, key); t && !t->isEmpty())
        field = std::move(*t);
}

// The three row actions.
inline const QString kCreate = QStringLiteral("create");
inline const QString kUpdate = QStringLiteral("update");
inline const QString kDelete = QStringLiteral("delete");

// The box a rule writes to; raises when it cannot be opened.
template <typename T>
TypedBox<T> openOrThrow(StoreResult<TypedBox<T>> box, const char *name)
{
    if (!box)
        throw SyncApplyError(QStringLiteral("box %1: %2").arg(QLatin1String(name), box.errorString()));
    return box.value();
}

} // namespace SyncRows
