#pragma once

#include "models/boxes.h"
#include "models/record_index.h"
#include "models/store/table_adapter.h"
#include "platform/json.h"
#include "services/sync/row_values.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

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

// The box of each record class the rules write, by type.
namespace SyncBoxes {

template <typename T>
StoreResult<TypedBox<T>> get();
template <>
inline StoreResult<TypedBox<AllItem>> get<AllItem>() { return Boxes::getItems(); }
template <>
inline StoreResult<TypedBox<AllProduct>> get<AllProduct>() { return Boxes::getProducts(); }
template <>
inline StoreResult<TypedBox<AllStock>> get<AllStock>() { return Boxes::getStocks(); }
template <>
inline StoreResult<TypedBox<AllAbime>> get<AllAbime>() { return Boxes::getAbimes(); }
template <>
inline StoreResult<TypedBox<StockAlert>> get<StockAlert>() { return Boxes::getStockAlerts(); }
template <>
inline StoreResult<TypedBox<AllVente>> get<AllVente>() { return Boxes::getVentes(); }
template <>
inline StoreResult<TypedBox<AllReglement>> get<AllReglement>() { return Boxes::getReglements(); }
template <>
inline StoreResult<TypedBox<AllInventory>> get<AllInventory>() { return Boxes::getInventors(); }
template <>
inline StoreResult<TypedBox<GroupInventaire>> get<GroupInventaire>() { return Boxes::getGroupInventaires(); }
template <>
inline StoreResult<TypedBox<Location>> get<Location>() { return Boxes::getLocations(); }
template <>
inline StoreResult<TypedBox<ProductLocationStock>> get<ProductLocationStock>() { return Boxes::getProductLocationStocks(); }
template <>
inline StoreResult<TypedBox<StockMovement>> get<StockMovement>() { return Boxes::getStockMovements(); }
template <>
inline StoreResult<TypedBox<AllRetour>> get<AllRetour>() { return Boxes::getRetours(); }
template <>
inline StoreResult<TypedBox<AllRetourItem>> get<AllRetourItem>() { return Boxes::getRetourItems(); }
template <>
inline StoreResult<TypedBox<AllTroc>> get<AllTroc>() { return Boxes::getTrocs(); }
template <>
inline StoreResult<TypedBox<AllUser>> get<AllUser>() { return Boxes::getUsers(); }
template <>
inline StoreResult<TypedBox<AllConfig>> get<AllConfig>() { return Boxes::getConfigs(); }
template <>
inline StoreResult<TypedBox<AllConvention>> get<AllConvention>() { return Boxes::getConventions(); }
template <>
inline StoreResult<TypedBox<AllRendezVous>> get<AllRendezVous>() { return Boxes::getRendezVous(); }
template <>
inline StoreResult<TypedBox<AllNotification>> get<AllNotification>() { return Boxes::getNotifications(); }
template <>
inline StoreResult<TypedBox<AllCaisse>> get<AllCaisse>() { return Boxes::getCaisses(); }
template <>
inline StoreResult<TypedBox<VersementRecette>> get<VersementRecette>() { return Boxes::getVersementRecettes(); }
template <>
inline StoreResult<TypedBox<VersementBanque>> get<VersementBanque>() { return Boxes::getVersementBanques(); }
template <>
inline StoreResult<TypedBox<DepenseCategory>> get<DepenseCategory>() { return Boxes::getDepenseCategories(); }
template <>
inline StoreResult<TypedBox<AllFacture>> get<AllFacture>() { return Boxes::getFactures(); }
template <>
inline StoreResult<TypedBox<AllPaiementDetteFournisseur>> get<AllPaiementDetteFournisseur>() { return Boxes::getPaiementDetteFournisseurs(); }
template <>
inline StoreResult<TypedBox<PointDeVente>> get<PointDeVente>() { return Boxes::getPointDeVentes(); }
template <>
inline StoreResult<TypedBox<AllTabale>> get<AllTabale>() { return Boxes::getTabales(); }
template <>
inline StoreResult<TypedBox<AllVentab>> get<AllVentab>() { return Boxes::getVentabs(); }
template <>
inline StoreResult<TypedBox<Laboratoire>> get<Laboratoire>() { return Boxes::getLaboratoires(); }
template <>
inline StoreResult<TypedBox<CommandeCuisine>> get<CommandeCuisine>() { return Boxes::getCommandesCuisine(); }
template <>
inline StoreResult<TypedBox<ProductionCuisine>> get<ProductionCuisine>() { return Boxes::getProductionCuisine(); }
template <>
inline StoreResult<TypedBox<Requisition>> get<Requisition>() { return Boxes::getRequisitions(); }
template <>
inline StoreResult<TypedBox<AllItemFacture>> get<AllItemFacture>() { return Boxes::getItemFactures(); }

} // namespace SyncBoxes

// The keys of one box's records by a business id (or any text a record
// gives), for every run of the process: read at first use, reading the id
// alone where it is one member, then kept current by the box's change
// events, so that a run reads no box whole.
template <typename T>
class SyncKeyIndex : public RecordIndex<T, QString>
{
public:
    using Groups = typename RecordIndex<T, QString>::Groups;

    SyncKeyIndex(std::function<QString(const T &)> keyOf, std::optional<QString> T::*field)
        : m_keyOf(std::move(keyOf)), m_field(field)
    {
    }

protected:
    StoreResult<TypedBox<T>> openBox() const override { return SyncBoxes::get<T>(); }
    void readAll(const TypedBox<T> &box, const std::function<void(const StoreKey &, const T &)> &visit) const override
    {
        if (m_field) {
            box.forEachRecordReading(visit, m_field);
            return;
        }
        const bool exact = box.box() && box.box()->adapter() && box.box()->adapter()->recordType() == std::type_index(typeid(T));
        box.box()->forEachEntry([&](const StoreKey &key, const StoreValue &value) {
            const Record *record = value.toRecord().get();
            if (const T *typed = exact ? static_cast<const T *>(record) : dynamic_cast<const T *>(record))
                visit(key, *typed);
        });
    }
    QString entryOf(const T &record) const override { return m_keyOf(record); }
    Groups groupsOf(const QString &id) const override { return Groups{id}; }

private:
    std::function<QString(const T &)> m_keyOf;
    std::optional<QString> T::*m_field = nullptr;
};

// Records of one box by business id (the later of two records with one key
// wins, or the first), with every record the run creates, so that later rows
// of the same run find them before they are written. Built from the box
// once per run, or over the box's own index of the id (Box::keysWithText).
template <typename T>
class SyncIndex
{
public:
    using Ptr = std::shared_ptr<T>;

    // Over the box's index of the business id in `field`; the records are
    // read from the box when a row asks for them.
    bool attachById(std::optional<QString> T::*field, const TypedBox<T> &box, bool keepFirst)
    {
        m_records.clear();
        m_box = box;
        m_keepFirst = keepFirst;
        const auto *table = box.box() ? dynamic_cast<const TableAdapter<T> *>(box.box()->adapter()) : nullptr;
        m_field = table ? table->fieldOf(field) : -1;
        m_byId = m_field >= 0;
        return m_byId;
    }

    // `keepFirst`: of two records with one key the first in store order
    // stays (the look-ups that take "the first record of the box").
    template <typename KeyOf>
    void build(const TypedBox<T> &box, KeyOf keyOf, bool keepFirst = false)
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
            if (!record)
                continue;
            QString key = keyOf(*record);
            if (keepFirst && m_records.contains(key))
                continue;
            m_records.insert(std::move(key), std::move(record));
        }
    }
    Ptr find(const QString &key) const
    {
        if (!m_byId)
            return m_records.value(key);
        // What the run created or removed first, then the box.
        if (const auto own = m_records.constFind(key); own != m_records.constEnd())
            return *own;
        Box *box = m_box.box();
        if (!box)
            return nullptr;
        const std::vector<StoreKey> keys = box->keysWithText(m_field, key);
        return keys.empty() ? nullptr : m_box.get(m_keepFirst ? keys.front() : keys.back());
    }
    bool contains(const QString &key) const { return m_byId ? find(key) != nullptr : m_records.contains(key); }
    void insert(const QString &key, const Ptr &record) { m_records.insert(key, record); }
    void erase(const QString &key)
    {
        if (m_byId)
            m_records.insert(key, nullptr);
        else
            m_records.remove(key);
    }

private:
    // Built: every record; attached: what the run created (or removed, null).
    QHash<QString, Ptr> m_records;
    TypedBox<T> m_box;
    int m_field = -1;
    bool m_byId = false;
    bool m_keepFirst = false;
};

// The box writes of several sync elements, held while one is current and
// written by commit(): one file write per box for a run of the same kind
// (new, changed or deleted records), in the order they came, so that a
// pull of many small elements does not pay one write for each. Only the
// element loop makes one current, and only while it has the thread; what
// it holds is written before the event loop gets a turn.
class SyncWriteHold
{
public:
    SyncWriteHold() = default;
    ~SyncWriteHold() { (void)commit(); }
    SyncWriteHold(const SyncWriteHold &) = delete;
    SyncWriteHold &operator=(const SyncWriteHold &) = delete;

    // The hold the batches hand their writes to (none: they write at once).
    static SyncWriteHold *current() { return s_current; }

    class Scope
    {
    public:
        explicit Scope(SyncWriteHold &hold) : m_previous(std::exchange(s_current, &hold)) {}
        ~Scope() { s_current = m_previous; }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        SyncWriteHold *m_previous;
    };

    void add(Box *box, const std::shared_ptr<Record> &record) { stepFor(box, Step::Add).adds.append(StoreValue(record)); }
    void put(Box *box, const StoreKey &key, const std::shared_ptr<Record> &record)
    {
        Step &step = stepFor(box, Step::Put);
        if (!record->isInBox() || step.putSet.insert(record.get()).second)
            step.puts.append({key, StoreValue(record)});
    }
    void remove(Box *box, const StoreKey &key) { stepFor(box, Step::Remove).removes.append(key); }
    // A record that was never stored leaves the adds it waits in.
    void forget(Box *box, const Record *record)
    {
        for (Step &step : m_steps) {
            if (step.box != box)
                continue;
            step.adds.removeIf([record](const StoreValue &v) { return v.toRecord().get() == record; });
            step.puts.removeIf([record](const std::pair<StoreKey, StoreValue> &e) { return e.second.toRecord().get() == record; });
        }
    }
    // Runs `then` once what is held is written, and only when all of it was:
    // what must never be kept ahead of the records it follows (a change
    // queued for the service about them).
    void afterCommit(std::function<void()> then) { m_afterCommit.push_back(std::move(then)); }
    bool isEmpty() const { return m_steps.empty() && m_afterCommit.empty(); }
    // The boxes commit() wrote to since the last call, each once.
    QList<QPointer<Box>> takeWrittenBoxes() { return std::exchange(m_written, {}); }

    // Writes what is held; the first refusal is returned, the other writes
    // are still made (one refused new record costs none of the others).
    StoreStatus commit();

private:
    struct Step {
        enum Kind { Add, Put, Remove } kind;
        QPointer<Box> box;
        QList<StoreValue> adds;
        QList<std::pair<StoreKey, StoreValue>> puts;
        std::unordered_set<const Record *> putSet;
        QList<StoreKey> removes;
    };
    Step &stepFor(Box *box, Step::Kind kind)
    {
        // The last step of this box goes on when it is of the same kind.
        for (auto it = m_steps.rbegin(); it != m_steps.rend(); ++it) {
            if (it->box == box) {
                if (it->kind == kind)
                    return *it;
                break;
            }
        }
        m_steps.push_back(Step{kind, box, {}, {}, {}, {}});
        return m_steps.back();
    }

    static inline SyncWriteHold *s_current = nullptr;
    std::vector<Step> m_steps;
    std::vector<std::function<void()>> m_afterCommit;
    QList<QPointer<Box>> m_written;
};

// The writes of one table change, sent to the box in one file write each
// for the new, changed and deleted records (or handed to the current
// SyncWriteHold). Records are visible to the run through the indexes at
// once; the box holds them once flush() returned, or the hold committed.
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
    // A new record stored under its business id (the boxes kept by id).
    void putNew(const QString &key, const Ptr &record)
    {
        m_keyed.append({StoreKey(key), record});
    }
    void remove(const Ptr &record)
    {
        // Only a record not yet stored can be waiting to be added.
        if (!record->isInBox()) {
            m_adds.removeAll(record);
            m_keyed.removeIf([&](const std::pair<StoreKey, Ptr> &entry) { return entry.second == record; });
        }
        if (m_putSet.remove(record.get()))
            m_puts.removeAll(record);
        if (record->isInBox() && record->key())
            m_removes.append(*record->key());
        else if (SyncWriteHold *hold = SyncWriteHold::current())
            hold->forget(m_box.box(), record.get());
    }

    StoreStatus flush()
    {
        if (SyncWriteHold *hold = SyncWriteHold::current())
            return holdIn(*hold);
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
        if (!m_puts.isEmpty() || !m_keyed.isEmpty()) {
            QList<std::pair<StoreKey, Ptr>> entries = std::move(m_keyed);
            m_keyed.clear();
            entries.reserve(entries.size() + m_puts.size());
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
    StoreStatus holdIn(SyncWriteHold &hold)
    {
        Box *box = m_box.box();
        if (!box)
            return StoreStatus::failure(StoreError::Closed, QStringLiteral("Box has already been closed."));
        for (const Ptr &record : std::exchange(m_adds, {}))
            hold.add(box, record);
        for (const auto &[key, record] : std::exchange(m_keyed, {}))
            hold.put(box, key, record);
        for (const Ptr &record : std::exchange(m_puts, {})) {
            if (record->key())
                hold.put(box, *record->key(), record);
        }
        m_putSet.clear();
        for (const StoreKey &key : std::exchange(m_removes, {}))
            hold.remove(box, key);
        return {};
    }

    TypedBox<T> m_box;
    QList<Ptr> m_adds;
    QList<Ptr> m_puts;
    QList<std::pair<StoreKey, Ptr>> m_keyed;
    QSet<const T *> m_putSet;
    QList<StoreKey> m_removes;
};

// Records of one box grouped by a key, in store order (several records
// share it: the opening and closing records of a register session, the
// orders of one kitchen ticket, the lines of one return), over a kept index
// of the box's keys: a group the run changed is its own from then on.
template <typename T>
class SyncGroupIndex
{
public:
    using Ptr = std::shared_ptr<T>;

    bool attach(SyncKeyIndex<T> &kept, const TypedBox<T> &box)
    {
        m_groups.clear();
        m_box = box;
        m_kept = kept.ensure() ? &kept : nullptr;
        return m_kept != nullptr;
    }
    QList<Ptr> find(const QString &key) const
    {
        const auto own = m_groups.constFind(key);
        return own != m_groups.constEnd() ? *own : stored(key);
    }
    Ptr first(const QString &key) const
    {
        if (const auto own = m_groups.constFind(key); own != m_groups.constEnd())
            return own->isEmpty() ? nullptr : own->first();
        if (!m_kept)
            return nullptr;
        for (const StoreKey &at : m_kept->keysOf(key)) {
            if (Ptr record = m_box.get(at))
                return record;
        }
        return nullptr;
    }
    void insert(const QString &key, const Ptr &record) { own(key).append(record); }
    QList<Ptr> take(const QString &key) { return std::exchange(own(key), {}); }

private:
    QList<Ptr> stored(const QString &key) const
    {
        QList<Ptr> records;
        if (!m_kept)
            return records;
        for (const StoreKey &at : m_kept->keysOf(key)) {
            if (Ptr record = m_box.get(at))
                records.append(std::move(record));
        }
        return records;
    }
    QList<Ptr> &own(const QString &key)
    {
        auto it = m_groups.find(key);
        if (it == m_groups.end())
            it = m_groups.insert(key, stored(key));
        return *it;
    }

    const SyncKeyIndex<T> *m_kept = nullptr;
    TypedBox<T> m_box;
    QHash<QString, QList<Ptr>> m_groups;
};

// Lines of the box "items". A line is known by its id together with its
// sale and product: the lines of one sale all carry one id (the sale's, or
// the screen's that wrote them), so an id alone names no line.
class SyncItemIndex
{
public:
    using Ptr = std::shared_ptr<AllItem>;

    // Over the items box's index of the lines by sale: nothing is read
    // until a row asks for a sale's lines.
    void attach(const TypedBox<AllItem> &box);
    bool hasLine(const QString &vid, const QString &pid) const;
    // The line with this id of this sale and product (an absent member
    // reads as the empty text).
    Ptr find(const QString &id, const std::optional<QString> &vid, const std::optional<QString> &pid) const;
    // Every line of the sale: those of the box in key order, then those the
    // run added that the box does not hold yet, without those it removed.
    QList<Ptr> linesOf(const QString &vid) const;
    void insert(const Ptr &line);
    void erase(const Ptr &line);

private:
    TypedBox<AllItem> m_box;
    int m_vidField = -1;
    QHash<QString, QList<Ptr>> m_added;
    // Held, so that no other line takes the address of one removed.
    std::unordered_map<const AllItem *, Ptr> m_erased;
};

// Every index of a run. Each is set up the first time a rule of the run
// asks for it, over the keys by business id kept for the process (read once
// at the first use after a start, then kept current by the box's changes),
// so that a run pays only for the tables it receives and the rows it has.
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

    // The index of box T by the business id in `field`; of two records
    // with one id the first in store order is found.
    template <typename T>
    SyncIndex<T> &byId(std::optional<QString> T::*field)
    {
        std::shared_ptr<void> &slot = m_more[T::typeId];
        if (!slot) {
            auto index = std::make_shared<SyncIndex<T>>();
            if (!index->attachById(field, openBox<T>(), true))
                throw SyncApplyError(QStringLiteral("box %1: inaccessible").arg(QLatin1String(T::boxName)));
            slot = index;
        }
        return *std::static_pointer_cast<SyncIndex<T>>(slot);
    }
    // The records of box T grouped by `keyOf` (one group index per box: the
    // first call's grouping holds for the run; the keys of each grouping are
    // kept for the process).
    template <typename T, typename KeyOf>
    SyncGroupIndex<T> &groupedBy(KeyOf keyOf)
    {
        std::shared_ptr<void> &slot = m_groups[T::typeId];
        if (!slot) {
            static SyncKeyIndex<T> *kept = new SyncKeyIndex<T>(keyOf, nullptr);
            auto index = std::make_shared<SyncGroupIndex<T>>();
            if (!index->attach(*kept, openBox<T>()))
                throw SyncApplyError(QStringLiteral("box %1: inaccessible").arg(QLatin1String(T::boxName)));
            slot = index;
        }
        return *std::static_pointer_cast<SyncGroupIndex<T>>(slot);
    }

    // Any other per-run structure a rule keeps, by name (built by the rule
    // the first time, dropped with the run).
    template <typename T, typename Make>
    T &extra(const char *name, Make make)
    {
        std::shared_ptr<void> &slot = m_extras[QLatin1String(name)];
        if (!slot)
            slot = std::make_shared<T>(make());
        return *std::static_pointer_cast<T>(slot);
    }

    // Forgets what was built; false (with the reason) when a box of the
    // run cannot be reached.
    bool build(QString *error);

private:
    template <typename T>
    static TypedBox<T> openBox();
    template <typename T>
    SyncIndex<T> &ensure(std::optional<SyncIndex<T>> &index, std::optional<QString> T::*field);

    std::optional<SyncIndex<AllProduct>> m_products;
    std::optional<SyncIndex<AllStock>> m_stocks;
    std::optional<SyncIndex<AllAbime>> m_abimes;
    std::optional<SyncIndex<StockAlert>> m_stockAlerts;
    std::optional<SyncIndex<AllVente>> m_ventes;
    std::optional<SyncIndex<AllReglement>> m_reglements;
    std::optional<SyncItemIndex> m_items;
    QHash<int, std::shared_ptr<void>> m_more;
    QHash<int, std::shared_ptr<void>> m_groups;
    QHash<QString, std::shared_ptr<void>> m_extras;
};

// What a rule gets besides its rows.
struct SyncApplyContext {
    SyncRunKind kind = SyncRunKind::Full;
    QString instanceId;                   // the running screen's, in decimal
    std::optional<QString> elementAuteur; // the sync element's
    std::optional<QString> elementShopid; // the sync element's
    std::optional<QString> changeAuteur;  // the table change's own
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
// Logs a write that the store refused, then raises: the table change failed.
void logStoreFailure(const StoreStatus &status, const QString &table);
// Logs an update row whose record the box does not hold: it is passed over.
void logUpdateOfAbsent(const QString &table, const QString &key);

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

// The text of the first present of two keys.
inline std::optional<QString> firstText(const Json &row, const char *first, const char *second)
{
    if (std::optional<QString> t = RowValues::text(row, first))
        return t;
    return RowValues::text(row, second);
}
// A quantity or amount of a row, read as every record's (Money): a text
// that is no finite number ("NaN", "abc") gives nothing, so that the stored
// value is kept.
std::optional<double> realNumber(const std::optional<QString> &text);
// The same when it is a whole number ("2.0" is 2; "2.5" gives nothing).
std::optional<qint64> wholeNumber(const std::optional<QString> &text);
// The boolean true, or a value whose text is "1".
bool trueOrOne(const Json *value);
// The current local time in the two forms records are written with
// (Dates::isoText, Dates::recordText).
QString nowIso();
QString nowPlain();

// The rows of a table change that are objects, with their position; the
// others are logged and passed over. Raises when `rows` is not a list.
template <typename Fn>
void forEachRow(const Json &rows, const SyncApplyContext &context, Fn &&fn)
{
    const Json &list = requireList(rows, context.table);
    for (qsizetype i = 0; i < qsizetype(list.size()); ++i) {
        const Json &row = list[size_t(i)];
        if (usableRow(row, context.table, i))
            fn(row, i);
    }
}

// A "delete" row: the record it names leaves the box and the run's index.
template <typename T>
void removeKeyed(SyncIndex<T> &index, SyncBatch<T> &batch, const QString &key)
{
    if (auto record = index.find(key)) {
        batch.remove(record);
        index.erase(key);
    }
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

template <typename T>
TypedBox<T> SyncIndexes::openBox()
{
    StoreResult<TypedBox<T>> box = SyncBoxes::get<T>();
    if (!box)
        throw SyncApplyError(QStringLiteral("box %1: %2").arg(QLatin1String(T::boxName), box.errorString()));
    return box.value();
}
