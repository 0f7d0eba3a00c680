#pragma once

#include "models/record_types.h"
#include "models/store/box_testing.h"
#include "models/store/record_store.h"
#include "platform/settings.h"

#include <cstdlib>
#include <memory>
#include <signal.h>
#include <unistd.h>

// The helper programs of the crash tests: every box open in the data
// directory the test gave (TEVO_DATA_DIR). 0 on success, else an exit code.
// `late`: every box with anything in it opened on the store's worker, as
// start-up opens a large one.
inline int openEveryBoxOfChild(bool late = false)
{
    RecordStore &store = RecordStore::instance();
    if (!store.init(Settings::instance().dataDir()).ok() || !RecordTypes::registerAdapters(store).ok())
        return 2;
    // As at start-up: an action a stop cut in the middle is taken back first.
    if (!store.journal().recover().error.isEmpty())
        return 2;
    if (late)
        BoxTesting::setBackgroundFrom(1);
    for (const auto &info : RecordTypes::all()) {
        if (!(late ? info.openBoxLater(store, [](const StoreStatus &) { std::_Exit(3); }) : info.openBox(store)).ok())
            return 3;
    }
    return 0;
}

// From here on the program kills itself just before its `n`-th box write.
inline void killBeforeBoxWrite(int n)
{
    auto writes = std::make_shared<int>(0);
    BoxTesting::setWriteFailure([writes, n](const QString &) {
        if (++*writes == n)
            ::kill(::getpid(), SIGKILL);
        return false;
    });
}
