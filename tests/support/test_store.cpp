/*
 * Opens and closes the shared record store for tests, and makes writes to chosen boxes fail. The
 * planned failures sit in one table keyed by box name, which a hook given to BoxTesting consults
 * when a box is written. Closing the boxes empties that table and takes the hook off, and opening
 * closes first, so a planned failure does not outlive a reopening.
 */
#include "support/test_store.h"

#include "models/record_types.h"
#include "models/store/box_testing.h"
#include "models/store/record_store.h"
#include "support/test_env.h"

#include <QHash>
#include <memory>

namespace TestStore {

namespace {
struct Failing {
    int passing = 0; // writes still let through before the failing one
    bool once = false;
};
std::shared_ptr<QHash<QString, Failing>> &failingBoxes()
{
    static auto boxes = std::make_shared<QHash<QString, Failing>>();
    return boxes;
}

void failWrites(const QString &boxName, Failing failing)
{
    // Opened if it was not: a box a writer finds closed is one it passes over.
    (void)RecordStore::instance().openBoxNamed(boxName);
    // The hook captures this pointer by value, so the table lives at least as long as the hook.
    const auto boxes = failingBoxes();
    boxes->insert(boxName, failing);
    BoxTesting::setWriteFailure([boxes](const QString &name) {
        const auto it = boxes->find(name);
        if (it == boxes->end())
            return false;
        // With passing at 2, two writes go through and the third fails. Unless the entry is for
        // one failure, it stays, the count falls below zero and later writes fail too.
        if (it->passing-- > 0)
            return false;
        if (it->once)
            boxes->erase(it);
        return true;
    });
}
} // namespace

::testing::AssertionResult openEveryBox(const QString &directory)
{
    RecordStore &store = RecordStore::instance();
    closeEveryBox();
    const StoreStatus initialised = store.init(directory.isEmpty() ? TestEnv::dataDir() : directory);
    if (!initialised.ok())
        return ::testing::AssertionFailure() << "store: " << initialised.errorString().toStdString();
    // Closing cleared the registry, so the types are registered again before a box opens.
    const StoreStatus registered = RecordTypes::registerAdapters(store);
    if (!registered.ok())
        return ::testing::AssertionFailure() << "types: " << registered.errorString().toStdString();
    // As at start-up: an action a stop cut in the middle is taken back first.
    if (const WriteJournal::Recovery undone = store.journal().recover(); !undone.error.isEmpty())
        return ::testing::AssertionFailure() << "journal: " << undone.error.toStdString();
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
    failingBoxes()->clear();
    BoxTesting::setWriteFailure({});
}

void failWritesOf(const QString &boxName)
{
    failWrites(boxName, {});
}

void failOneWriteOf(const QString &boxName, int passing)
{
    failWrites(boxName, {passing, true});
}

} // namespace TestStore
