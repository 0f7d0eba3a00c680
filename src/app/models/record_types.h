#pragma once

#include "models/store/record_store.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

// Every record class of the application with its type id and its box, so
// that start-up can register the adapters and open the boxes in its own order.
struct RecordTypeInfo
{
    int typeId;
    QString className;
    QString boxName;
    std::function<std::shared_ptr<const TypeAdapter>()> makeAdapter;
    // Opens the class's box in the store (its adapter must be registered).
    std::function<StoreStatus(RecordStore &)> openBox;
    // The same on the store's worker (RecordStore::openBoxLater()).
    std::function<StoreStatus(RecordStore &, std::function<void(const StoreStatus &)> failed)> openBoxLater;
};

namespace RecordTypes {

// The 39 record types in type-id order (type id 6 is not used).
const QList<RecordTypeInfo> &all();

// The entry of a box name, nullptr when no record class lives there.
const RecordTypeInfo *forBox(const QString &boxName);

// Registers the 39 adapters; the first refusal is returned and ends the run.
StoreStatus registerAdapters(RecordStore &store);

} // namespace RecordTypes
