#pragma once

#include "services/sync/sync_apply.h"

#include <functional>

// A text member of a record kept by its id, with its create default
// (nullptr: optional).
template <typename T>
struct SyncKeptField {
    const char *key;
    std::optional<QString> T::*field;
    const char *fallback;
};

namespace SyncRows {

// The shape most rules share: one record per business id, a create row
// makes it once, an update row changes it, a "delete" row removes it.
template <typename T>
struct KeyedRule {
    const char *key;                   // the wire key of the id
    const char *fallbackKey = nullptr; // read when the first is absent
    bool keptById = false;             // stored under the id as box key
    // The new record of a create row (its id is set afterwards).
    std::function<std::shared_ptr<T>(const Json &row)> create;
    // What an update row changes.
    std::function<void(T &record, const Json &row)> update;
};

// Applies the rows; returns how many records were created.
template <typename T>
int applyKeyed(const QString &action, const Json &rows, SyncApplyContext &context, std::optional<QString> T::*keyField,
               const KeyedRule<T> &rule)
{
    SyncBatch<T> batch(openOrThrow(SyncBoxes::get<T>(), T::boxName));
    SyncIndex<T> &index = context.indexes->byId(keyField);
    int created = 0;
    forEachRow(rows, context, [&](const Json &row, qsizetype) {
        std::optional<QString> id = text(row, rule.key);
        if (!id && rule.fallbackKey)
            id = text(row, rule.fallbackKey);
        const QString key = id.value_or(QString());
        if (key.isEmpty())
            return;
        if (action == kCreate) {
            if (index.contains(key))
                return;
            std::shared_ptr<T> record = rule.create(row);
            (*record).*keyField = key;
            if (rule.keptById)
                batch.putNew(key, record);
            else
                batch.add(record);
            // Later rows of the run find it.
            index.insert(key, record);
            ++created;
        } else if (action == kUpdate) {
            std::shared_ptr<T> record = index.find(key);
            if (!record)
                return logUpdateOfAbsent(context.table, key);
            rule.update(*record, row);
            batch.put(record);
        } else if (action == kDelete) {
            removeKeyed(index, batch, key);
        }
    });
    logStoreFailure(batch.flush(), context.table);
    return created;
}

// A box kept by business id whose members are texts: created under its id
// (counted in the full run), updated by the members a row carries.
// `defaults` and `update` handle the members that are not optional texts.
template <typename T, size_t N>
int applyKeptById(const QString &action, const Json &rows, SyncApplyContext &context, const char *keyName,
                  std::optional<QString> T::*keyField, const SyncKeptField<T> (&fields)[N],
                  void (*defaults)(T &, const Json &) = nullptr, void (*update)(T &, const Json &) = nullptr)
{
    KeyedRule<T> rule;
    rule.key = keyName;
    rule.keptById = true;
    rule.create = [&](const Json &row) {
        auto record = std::make_shared<T>();
        for (const SyncKeptField<T> &f : fields)
            (*record).*f.field = f.fallback ? std::optional<QString>(textOr(row, f.key, QString::fromUtf8(f.fallback)))
                                            : text(row, f.key);
        if (defaults)
            defaults(*record, row);
        return record;
    };
    rule.update = [&](T &record, const Json &row) {
        for (const SyncKeptField<T> &f : fields)
            ifPresent(record.*f.field, row, f.key);
        if (update)
            update(record, row);
    };
    const int created = applyKeyed(action, rows, context, keyField, rule);
    return context.full() ? created : 0;
}

} // namespace SyncRows
