#pragma once

#include "crm/achat/achat.h"
#include "main_init.h"
#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/record_store.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "services/start_repairs.h"
#include "services/stock/stock_figures.h"
#include "ui/app_theme.h"

#include <QApplication>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>
#include <benchmark/benchmark.h>
#include <functional>

// Opens the record store in `dir` with every box of the application. A
// benchmark over a store that failed to open would time nothing: it stops.
inline void openBenchStore(const QString &dir)
{
    RecordStore &store = RecordStore::instance();
    if (!store.init(dir).ok() || !RecordTypes::registerAdapters(store).ok())
        qFatal("bench: the record store does not open in %s", qPrintable(dir));
    StockFigures::indexOnOpen(store); // as the program does
    Achat::indexOnOpen(store);
    for (const auto &info : RecordTypes::all()) {
        if (!info.openBox(store).ok())
            qFatal("bench: a box does not open in %s", qPrintable(dir));
    }
}

// Makes `dir` the application's data directory (its settings in dir/config)
// and opens the record store there.
inline void openBenchDataDir(const QString &dir)
{
    qputenv("TEVO_DATA_DIR", dir.toLocal8Bit());
    qputenv("TEVO_CONFIG_DIR", (dir + QStringLiteral("/config")).toLocal8Bit());
    openBenchStore(dir);
}

// The store opened in `dir` as the program's start opens it, closed first
// wherever it was: `dir` the data directory (its settings in dir/config, the
// preferences read again), the adapters, the fields indexed on opening, then
// every box, the large ones on the worker.
inline void startBenchStoreAsTheProgram(const QString &dir)
{
    RecordStore &store = RecordStore::instance();
    store.closeAll();
    store.registry().clear();
    Preferences::resetInstance();
    qputenv("TEVO_DATA_DIR", dir.toLocal8Bit());
    qputenv("TEVO_CONFIG_DIR", (dir + QStringLiteral("/config")).toLocal8Bit());
    if (!store.init(dir).ok() || !RecordTypes::registerAdapters(store).ok())
        qFatal("bench: the record store does not open in %s", qPrintable(dir));
    StockFigures::indexOnOpen(store);
    StartRepairs::indexOnOpen(store);
    Achat::indexOnOpen(store);
    for (const QString &box : startupBoxOrder())
        if (!RecordTypes::forBox(box)->openBoxLater(store, [](const StoreStatus &) {}).ok())
            qFatal("bench: the box %s does not open in %s", qPrintable(box), qPrintable(dir));
}

// The whole program of a screen's benchmarks: offscreen, the log silent, the
// look the program puts on every window at start, `registerMore` (the
// benchmarks registered in an order of their own), the run, then `after`
// while the application still lives, and the store closed.
inline int runScreenBenchmarks(int argc, char **argv, const std::function<void()> &registerMore = {},
                               const std::function<void()> &after = {})
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Log::setSink([](const QString &) {});
    AppTheme::applyToApplication();
    if (registerMore)
        registerMore();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (after)
        after();
    RecordStore::instance().closeAll();
    return 0;
}

// The same over one temporary directory kept for the whole run; gives its path.
inline QString openTemporaryBenchDataDir()
{
    static QTemporaryDir tmp;
    openBenchDataDir(tmp.path());
    return tmp.path();
}


// `count` customers "<prefix>0", "<prefix>1"... named "Client N" with phone
// "77" followed by 1000000 + N, appended to the users box.
inline void addBenchCustomers(int count, const QString &prefix)
{
    QList<std::shared_ptr<AllUser>> users;
    users.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto u = std::make_shared<AllUser>();
        u->uid = prefix + QString::number(i);
        u->nom = QStringLiteral("Client %1").arg(i);
        u->avatar = QStringLiteral("default.png");
        u->telephone = QStringLiteral("77%1").arg(1000000 + i);
        u->email = QString();
        u->role = QStringLiteral("1");
        u->auteur = QStringLiteral("tok-shop");
        u->actif = QStringLiteral("1");
        users << u;
    }
    (void)Boxes::getUsers().value().addAll(users);
}
