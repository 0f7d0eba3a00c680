#include "support/test_store.h"

#include "models/record_types.h"
#include "models/store/record_store.h"
#include "support/test_env.h"

namespace TestStore {

::testing::AssertionResult openEveryBox(const QString &directory)
{
    RecordStore &store = RecordStore::instance();
    closeEveryBox();
    const StoreStatus initialised = store.init(directory.isEmpty() ? TestEnv::dataDir() : directory);
    if (!initialised.ok())
        return ::testing::AssertionFailure() << "store: " << initialised.errorString().toStdString();
    const StoreStatus registered = RecordTypes::registerAdapters(store);
    if (!registered.ok())
        return ::testing::AssertionFailure() << "types: " << registered.errorString().toStdString();
    for (const auto &info : RecordTypes::all()) {
        const StoreStatus opened = info.openBox(store);
        if (!opened.ok())
            return ::testing::AssertionFailure() << info.boxName.toStdString() << ": " << opened.errorString().toStdString();
    }
    return ::testing::AssertionSuccess();
}

void closeEveryBox()
{
    RecordStore &store = RecordStore::instance();
    store.closeAll();
    store.registry().clear();
}

} // namespace TestStore
