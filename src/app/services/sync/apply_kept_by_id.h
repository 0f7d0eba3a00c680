#pragma once

#include "services/sync/sync_apply.h"

// A text member of a record kept by its id, with its create default
// (nullptr: optional).
template <typename T>
struct SyncKeptField {
    const char *key;
    std::optional<QString> T::*field;
    const char *fallback;
};

namespace SyncRows {

// The rule of a box kept by business id whose members are texts: created
// once under its id (counted in the full run), updated by the members a
// row carries, removed by "delete". `defaults` and `update` handle the
// members that are not optional texts.
template <typename T, size_t N>
int applyKeptById(const QString &action, const Json &rows, SyncApplyContext &context, const char *keyName,
                  std::optional<QString> T::*keyField, const SyncKeptField<T> (&fields)[N],
                  void (*defaults)(T &, const Json &) = nullptr, void (*update)(T &, const Json &) = nullptr)
{
    SyncBatch<T> batch(openOrThrow(SyncBoxes::get<T>(), T::boxName));
    SyncIndex<T> &index = context.indexes->byId(keyField);
    int created = 0;
    forEachRow(rows, context, [&](const Json &row, qsizetype) {
        const QString key = text(row, keyName).value_or(QString());
        if (key.isEmpty())
            return;
        if (action == kCreate) {
            if (index.contains(key))
                return;
            auto record = std::make_shared<T>();
            (*record).*keyField = key;
            for (const SyncKeptField<T> &f : fields)
                (*record).*f.field = f.fallback ? std::optional<QString>(textOr(row, f.key, QString::fromUtf8(f.fallback)))
                                                : text(row, f.key);
            if (defaults)
                defaults(*record, row);
            batch.putNew(key, record);
            index.insert(key, record);
            ++created;
        } else if (action == kUpdate) {
            auto record = index.find(key);
            if (!record)
                return;
            for (const SyncKeptField<T> &f : fields)
                ifPresent((*record).*f.field, row, f.key);
            if (update)
                update(*record, row);
            batch.put(record);
        } else if (action == kDelete) {
            removeKeyed(index, batch, key);
        }
    });
    logStoreFailure(batch.flush(), context.table);
    return context.full() ? created : 0;
}

} // namespace SyncRows
