#pragma once

#include "models/record_types.h"
#include "models/store/record_store.h"

#include <QString>
#include <QtGlobal>

// Opens the record store in `dir` with every box of the application. A
// benchmark over a store that failed to open would time nothing: it stops.
inline void openBenchStore(const QString &dir)
{
    RecordStore &store = RecordStore::instance();
    if (!store.init(dir).ok() || !RecordTypes::registerAdapters(store).ok())
        qFatal("bench: the record store does not open in %s", qPrintable(dir));
    for (const auto &info : RecordTypes::all()) {
        if (!info.openBox(store).ok())
            qFatal("bench: a box does not open in %s", qPrintable(dir));
    }
}
