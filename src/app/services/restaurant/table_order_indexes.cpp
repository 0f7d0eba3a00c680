/*
 * Answers look-ups by text value over the tab, table, product and user boxes from memory. A
 * look-up goes through tabs(), tables(), products() or users(), which sets the extractor once and
 * calls follow() so that the index matches its box before find() reads it. An extractor returns
 * one text per slot, and the slot numbers given to find() must keep that order. Keys sit in a
 * std::set, so its first element is the lowest store key.
 */
#include "services/restaurant/table_order_indexes.h"

#include "models/boxes.h"
#include "models/store/box.h"

namespace {

QString indexTrimmed(const std::optional<QString> &value)
{
    return value.value_or(QString()).trimmed();
}

Box *indexBoxOf(const auto &result)
{
    return result.ok() ? result.value().box() : nullptr;
}

} // namespace

TableOrderIndexes &TableOrderIndexes::instance()
{
    static TableOrderIndexes indexes;
    return indexes;
}

QString TableOrderIndexes::displayNumber(const std::optional<QString> &numero, quint32 key)
{
    const QString number = indexTrimmed(numero);
    return number.isEmpty() ? QString::number(qint64(key) + 1) : number;
}

void TableOrderIndexes::Index::follow(Box *current)
{
    if (current != box.data()) {
        delete listener;
        listener = nullptr;
        box = current;
        dirty = true;
        if (current) {
            // The listener is a child of the box and the context of both connections, so deleting
            // either one also ends the callbacks that use this index.
            listener = new QObject(current);
            QObject::connect(current, &Box::changed, listener,
                             [this](const StoreKey &key, const StoreValue &value, bool deleted) {
                // A dirty index is rebuilt whole by the next follow(), so events before that can
                // be skipped. Text keys are never indexed.
                if (dirty || key.isText())
                    return;
                // The old values go first, found through byKey, because the event brings only the
                // new record. Without this a renamed table would still be found under its former
                // number.
                erase(key.integer());
                if (!deleted && value.toRecord())
                    insert(key.integer(), *value.toRecord());
            });
            // The box deletes its children after this signal; clearing the pointer keeps follow()
            // from deleting the listener a second time.
            QObject::connect(current, &QObject::destroyed, listener, [this] { listener = nullptr; });
        }
    }
    if (!dirty && box && box->length() != byKey.size())
        dirty = true;
    if (dirty)
        rebuild();
}

void TableOrderIndexes::Index::rebuild()
{
    byKey.clear();
    for (auto &slot : valueMaps)
        slot.clear();
    dirty = false;
    if (!box)
        return;
    box->forEachEntry([this](const StoreKey &key, const StoreValue &value) {
        if (!key.isText() && value.toRecord())
            insert(key.integer(), *value.toRecord());
    });
}

void TableOrderIndexes::Index::insert(quint32 key, const Record &record)
{
    const QVector<QString> values = extract(record, key);
    if (valueMaps.size() < values.size())
        valueMaps.resize(values.size());
    for (int i = 0; i < values.size(); ++i) {
        if (!values[i].isEmpty())
            valueMaps[i][values[i]].insert(key);
    }
    // Kept even when all the texts are empty, so that erase() knows what to undo and byKey.size()
    // can be compared with the box's length.
    byKey.insert(key, values);
}

void TableOrderIndexes::Index::erase(quint32 key)
{
    const auto found = byKey.constFind(key);
    if (found == byKey.constEnd())
        return;
    const QVector<QString> values = found.value();
    for (int i = 0; i < values.size() && i < valueMaps.size(); ++i) {
        auto hit = valueMaps[i].find(values[i]);
        if (hit == valueMaps[i].end())
            continue;
        hit->erase(key);
        // Empty sets are dropped, so the map does not grow with values that no record has any
        // more.
        if (hit->empty())
            valueMaps[i].erase(hit);
    }
    byKey.remove(key);
}

// The pointer leads into the index and holds only until the index next changes, so the public
// look-ups copy what they need at once.
const std::set<quint32> *TableOrderIndexes::Index::find(int slot, const QString &value) const
{
    if (slot >= valueMaps.size() || value.isEmpty())
        return nullptr;
    const auto hit = valueMaps[slot].constFind(value);
    return hit == valueMaps[slot].constEnd() ? nullptr : &hit.value();
}

TableOrderIndexes::Index &TableOrderIndexes::tabs()
{
    if (!m_tabs.extract) {
        m_tabs.extract = [](const Record &record, quint32) {
            const auto &tab = static_cast<const AllVentab &>(record);
            return QVector<QString>{indexTrimmed(tab.tabid), indexTrimmed(tab.vtid)};
        };
    }
    m_tabs.follow(indexBoxOf(Boxes::getVentabs()));
    return m_tabs;
}

TableOrderIndexes::Index &TableOrderIndexes::tables()
{
    if (!m_tables.extract) {
        m_tables.extract = [](const Record &record, quint32 key) {
            const auto &table = static_cast<const AllTabale &>(record);
            // A table with a blank numero and store key 4 is indexed under "5".
            return QVector<QString>{displayNumber(table.numero, key), indexTrimmed(table.tabid)};
        };
    }
    m_tables.follow(indexBoxOf(Boxes::getTabales()));
    return m_tables;
}

TableOrderIndexes::Index &TableOrderIndexes::products()
{
    if (!m_products.extract) {
        m_products.extract = [](const Record &record, quint32) {
            const auto &product = static_cast<const AllProduct &>(record);
            return QVector<QString>{indexTrimmed(product.pid), indexTrimmed(product.nom).toLower()};
        };
    }
    m_products.follow(indexBoxOf(Boxes::getProducts()));
    return m_products;
}

TableOrderIndexes::Index &TableOrderIndexes::users()
{
    if (!m_users.extract) {
        m_users.extract = [](const Record &record, quint32) {
            return QVector<QString>{indexTrimmed(static_cast<const AllUser &>(record).auteur)};
        };
    }
    m_users.follow(indexBoxOf(Boxes::getUsers()));
    return m_users;
}

// Returns a copy, so callers may save or delete tabs while they walk the keys, even though those
// writes change the index.
std::set<quint32> TableOrderIndexes::tabsOfTable(const QString &trimmedTabid)
{
    const std::set<quint32> *keys = tabs().find(0, trimmedTabid);
    return keys ? *keys : std::set<quint32>();
}

std::set<quint32> TableOrderIndexes::tabsWithVtid(const QString &trimmedVtid)
{
    const std::set<quint32> *keys = tabs().find(1, trimmedVtid);
    return keys ? *keys : std::set<quint32>();
}

std::optional<quint32> TableOrderIndexes::firstTabWithVtid(const QString &trimmedVtid)
{
    const std::set<quint32> *keys = tabs().find(1, trimmedVtid);
    if (!keys || keys->empty())
        return std::nullopt;
    return *keys->begin();
}

std::optional<quint32> TableOrderIndexes::firstTableByDisplayNumber(const QString &trimmedNumber)
{
    const std::set<quint32> *keys = tables().find(0, trimmedNumber);
    if (!keys || keys->empty())
        return std::nullopt;
    return *keys->begin();
}

std::optional<quint32> TableOrderIndexes::firstTableByTabid(const QString &trimmedTabid)
{
    const std::set<quint32> *keys = tables().find(1, trimmedTabid);
    if (!keys || keys->empty())
        return std::nullopt;
    return *keys->begin();
}

// The lower of the two first keys wins, not the pid as such: with a pid match at key 7 and a name
// match at key 3 the result is 3. Both pointers come from one products() call, so no refresh falls
// between them.
std::optional<quint32> TableOrderIndexes::firstProductMatch(const QString &pid, const QString &lowerName)
{
    Index &index = products();
    std::optional<quint32> best;
    if (const std::set<quint32> *byPid = index.find(0, pid); byPid && !byPid->empty())
        best = *byPid->begin();
    if (const std::set<quint32> *byName = index.find(1, lowerName); byName && !byName->empty()) {
        if (!best || *byName->begin() < *best)
            best = *byName->begin();
    }
    return best;
}

bool TableOrderIndexes::isUserAuthor(const QString &trimmedAuteur)
{
    const std::set<quint32> *keys = users().find(0, trimmedAuteur);
    return keys && !keys->empty();
}
