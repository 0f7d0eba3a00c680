/*
 * Carries out the held box writes of a run, finds the records its rows refer to, and gives the
 * rules their checks and conversions. Rules look records up through SyncIndexes and queue changes
 * in batches; while a SyncWriteHold is current, those changes reach the boxes only when commit()
 * runs. The indexes attach at first use, and build() discards them all, so it belongs before the
 * rules of a run. A table change that cannot be applied is raised as SyncApplyError.
 */
#include "services/sync/sync_apply.h"

#include "core/dates/clock.h"
#include "core/dates/dates.h"
#include "core/money/money.h"
#include "models/store/record_store.h"
#include "platform/log.h"

#include <QDateTime>

StoreStatus SyncWriteHold::commit()
{
    StoreStatus status;
    // Only the first failure is kept; later ones do not replace it.
    auto keep = [&status](const StoreStatus &one) {
        if (!one.ok() && status.ok())
            status = one;
    };
    // The steps are taken out before the first write, so anything held meanwhile goes to a fresh
    // list instead of the one being walked, and a second commit does not repeat them.
    for (Step &step : std::exchange(m_steps, {})) {
        Box *box = step.box.data();
        if (!box) {
            keep(StoreStatus::failure(StoreError::Closed, QStringLiteral("Box has already been closed.")));
            continue;
        }
        // Noted before the write, so a box that then refuses it is listed as well.
        if (!m_written.contains(step.box))
            m_written.append(step.box);
        switch (step.kind) {
        case Step::Add:
            // The refusal of the whole list is not recorded itself: if each record then goes in
            // alone, the commit still counts as successful.
            if (step.adds.isEmpty() || box->addAll(step.adds).ok())
                break;
            // One refused record must not cost the others: one by one.
            for (const StoreValue &value : step.adds) {
                if (StoreResult<quint32> one = box->add(value); !one)
                    keep(one.status());
            }
            break;
        case Step::Put:
            if (!step.puts.isEmpty())
                keep(box->putAll(step.puts));
            break;
        case Step::Remove:
            if (!step.removes.isEmpty())
                keep(box->removeAll(step.removes));
            break;
        }
    }
    // After a failure these callbacks are dropped, not kept for the next commit.
    std::vector<std::function<void()>> then = std::exchange(m_afterCommit, {});
    if (status.ok()) {
        for (const std::function<void()> &step : then)
            step();
    }
    return status;
}

void SyncItemIndex::attach(const TypedBox<AllItem> &box)
{
    m_box = box;
    m_added.clear();
    m_erased.clear();
    // With another adapter the field stays at -1, and linesOf() then sees only the lines the run
    // added.
    const auto *table = box.box() ? dynamic_cast<const TableAdapter<AllItem> *>(box.box()->adapter()) : nullptr;
    m_vidField = table ? table->fieldOf(&AllItem::vid) : -1;
}

QList<SyncItemIndex::Ptr> SyncItemIndex::linesOf(const QString &vid) const
{
    QList<Ptr> lines;
    // A line the run added may since have been written and be found both ways; comparing addresses
    // lists the same object once. With A and B in the box, C added and B erased, the result is A,
    // C.
    std::unordered_set<const AllItem *> seen;
    if (Box *box = m_box.box(); box && m_vidField >= 0) {
        for (const StoreKey &key : box->keysWithText(m_vidField, vid)) {
            Ptr line = m_box.get(key);
            if (line && !m_erased.count(line.get()) && seen.insert(line.get()).second)
                lines.append(std::move(line));
        }
    }
    for (const Ptr &line : m_added.value(vid)) {
        if (!m_erased.count(line.get()) && seen.insert(line.get()).second)
            lines.append(line);
    }
    return lines;
}

bool SyncItemIndex::hasLine(const QString &vid, const QString &pid) const
{
    const QList<Ptr> lines = linesOf(vid);
    // A line without a product compares as the empty text, so an empty `pid` finds it.
    return std::any_of(lines.cbegin(), lines.cend(),
                       [&pid](const Ptr &line) { return line->pid.value_or(QString()) == pid; });
}

SyncItemIndex::Ptr SyncItemIndex::find(const QString &id, const std::optional<QString> &vid,
                                       const std::optional<QString> &pid) const
{
    const QString product = pid.value_or(QString());
    for (const Ptr &line : linesOf(vid.value_or(QString()))) {
        if (line->id.value_or(QString()) == id && line->pid.value_or(QString()) == product)
            return line;
    }
    return nullptr;
}

void SyncItemIndex::insert(const Ptr &line)
{
    // A line erased earlier in the run and inserted again would otherwise stay hidden from
    // linesOf().
    m_erased.erase(line.get());
    // The line is filed under the sale it has now, so its vid must be set before this call; a
    // later change does not move it.
    m_added[line->vid.value_or(QString())].append(line);
}

void SyncItemIndex::erase(const Ptr &line)
{
    // This only hides the line from look-ups; taking it out of the box is a separate write.
    m_erased.emplace(line.get(), line);
}

// Defined here because the accessors below are its callers; one that uses it from another source
// file would not find the definition.
template <typename T>
SyncIndex<T> &SyncIndexes::ensure(std::optional<SyncIndex<T>> &index, std::optional<QString> T::*field)
{
    if (!index) {
        // Over the keys kept for the process: a run reads no box whole.
        index.emplace();
        // With keepFirst false, the last of several box records sharing an id is found, the
        // opposite of byId().
        if (!index->attachById(field, openBox<T>(), false))
            throw SyncApplyError(QStringLiteral("box %1: inaccessible").arg(QLatin1String(T::boxName)));
    }
    return *index;
}

SyncIndex<AllProduct> &SyncIndexes::products()
{
    return ensure(m_products, &AllProduct::pid);
}

SyncIndex<AllStock> &SyncIndexes::stocks()
{
    return ensure(m_stocks, &AllStock::sid);
}

SyncIndex<AllAbime> &SyncIndexes::abimes()
{
    return ensure(m_abimes, &AllAbime::aid);
}

// Keyed by the product and not by an id of the alert, so of several alerts for one product the
// last in the box is found.
SyncIndex<StockAlert> &SyncIndexes::stockAlerts()
{
    return ensure(m_stockAlerts, &StockAlert::productId);
}

SyncIndex<AllVente> &SyncIndexes::ventes()
{
    return ensure(m_ventes, &AllVente::vid);
}

SyncIndex<AllReglement> &SyncIndexes::reglements()
{
    return ensure(m_reglements, &AllReglement::rid);
}

SyncItemIndex &SyncIndexes::items()
{
    if (!m_items) {
        m_items.emplace();
        StoreResult<TypedBox<AllItem>> box = Boxes::getItems();
        if (!box)
            throw SyncApplyError(QStringLiteral("box items: ") + box.errorString());
        m_items->attach(box.value());
    }
    return *m_items;
}

bool SyncIndexes::build(QString *error)
{
    // References handed out by the accessors, byId(), groupedBy() or extra() before this point
    // must not be used afterwards.
    m_products.reset();
    m_stocks.reset();
    m_abimes.reset();
    m_stockAlerts.reset();
    m_ventes.reset();
    m_reglements.reset();
    m_items.reset();
    m_more.clear();
    m_groups.clear();
    m_extras.clear();
    // These names go to isBoxOpen() as they stand, so their spelling must match the store's. Boxes
    // outside this list are checked only when a rule first asks for them.
    for (const char *name : {"prodcts", "stocks", "abimes", "stock_alerts", "allsventes", "reglments", "items"}) {
        if (!RecordStore::instance().isBoxOpen(QString::fromLatin1(name))) {
            if (error)
                *error = QStringLiteral("Box %1 inaccessible").arg(QLatin1String(name));
            return false;
        }
    }
    return true;
}

namespace SyncRows {

std::optional<double> realNumber(const std::optional<QString> &text)
{
    return text ? Money::readQuantity(*text) : std::nullopt;
}

std::optional<qint64> wholeNumber(const std::optional<QString> &text)
{
    return text ? Money::readWholeQuantity(*text) : std::nullopt;
}

bool trueOrOne(const Json *value)
{
    if (!value || value->is_null())
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    // The number 1 and the text "1" pass, but 1.0 has the text "1.0" and the text "true" is not
    // "1", so both are false, unlike in RowValues::strictTrue().
    return RowValues::textForm(*value) == QStringLiteral("1");
}

QString nowIso()
{
    return Dates::isoText(Clock::now());
}

QString nowPlain()
{
    return Dates::recordText(Clock::now());
}

const Json &requireList(const Json &rows, const QString &table)
{
    if (!rows.is_array())
        throw SyncApplyError(QStringLiteral("les données de la table '%1' ne sont pas une liste").arg(table));
    return rows;
}

bool usableRow(const Json &row, const QString &table, qsizetype position)
{
    if (row.is_object())
        return true;
    // `position` counts from zero and the log from one: position 0 is reported as #1.
    Log::warn(QStringLiteral("SYNC: Ligne #%1 de la table '%2' ignorée (pas un objet)").arg(position + 1).arg(table));
    return false;
}

void logStoreFailure(const StoreStatus &status, const QString &table)
{
    // While a SyncWriteHold is current, a batch's flush() reports success once its writes are
    // handed over, so a refusal by the store then shows in the result of commit() and not here.
    if (status.ok())
        return;
    Log::warn(QStringLiteral("SYNC: Écriture refusée pour la table '%1': %2").arg(table, status.errorString()));
    // Not applied: the element must not be acknowledged as if it were.
    throw SyncApplyError(QStringLiteral("écriture refusée pour la table '%1'").arg(table));
}

void logUpdateOfAbsent(const QString &table, const QString &key)
{
    // Both texts go in with a single arg() call, so a key that itself contains "%2" is not taken
    // for a placeholder. The key comes first, against the parameter order.
    Log::warn(QStringLiteral("SYNC: Mise à jour de « %1 » (table '%2') ignorée : enregistrement absent de l'appareil")
                  .arg(key, table));
}

} // namespace SyncRows
