// Opens a large box and lets its sidecar be written, killing itself at the
// stage of that write it is given; used by the sidecar's kill test. The
// box "acks" of the store in <dir> gets <count> records "u0", "u1"... when
// it is empty. Prints "ready" once the box is open.
//
//   sidecar_writer <dir> <count> <stage>   stage 0: half of the sidecar in
//                                          the file beside; 1: all of it,
//                                          not in place; 2: in place; -1: none
//   sidecar_writer <dir> <count> <stage> compact
//       the same for the sidecar written with a compaction: the first
//       <count> / 5 records are written again as "c0", "c1"... (a copy on a
//       worker starts), one record "late" is added while it copies.
//   sidecar_writer <dir> <count> <stage> swap
//       the same compaction, killed at a step of it instead (stage 0: the
//       worker's copy on disk; 1: "late" copied after it; 2: just before
//       the copy takes the file's name; 3: just after).
#include "store_fixture.h"

#include "models/store/box_testing.h"

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <signal.h>
#include <thread>

using namespace storetest;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4 && argc != 5)
        return 2;
    const bool swap = argc == 5 && qstrcmp(argv[4], "swap") == 0;
    const bool compact = swap || (argc == 5 && qstrcmp(argv[4], "compact") == 0);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int count = std::atoi(argv[2]);
    const int stage = std::atoi(argv[3]);
    BoxTesting::setBackgroundFrom(1);
    // The worker's copy may be over before "late" is written: the kill at
    // its end waits for it, so that every run has the same records to keep.
    static std::atomic<bool> lateWritten{false};
    const auto killAtStage = [stage, swap] {
        const auto kill = [stage, swap](int reached) {
            if (reached != stage)
                return;
            while (swap && reached == 0 && !lateWritten.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ::raise(SIGKILL);
        };
        if (swap)
            BoxTesting::setCompactionHook(kill);
        else
            BoxTesting::setSidecarHook(kill);
    };
    if (!compact)
        killAtStage();
    RecordStore store;
    if (!store.init(dir).ok() || !store.registerAdapter<AckAdapter>().ok())
        return 3;
    auto box = store.openBox<Ack>(QStringLiteral("acks"));
    if (!box.ok())
        return 4;
    if (box.value().isEmpty()) {
        QList<std::shared_ptr<Ack>> acks;
        for (int i = 0; i < count; ++i)
            acks.append(ack(QStringLiteral("u%1").arg(i)));
        if (!box.value().addAll(acks).ok())
            return 5;
        // Opened again: the opening of a file checks it and writes its sidecar.
        store.closeAll();
        box = store.openBox<Ack>(QStringLiteral("acks"));
        if (!box.ok())
            return 4;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    box.value().box()->finishBackgroundWork();
    if (compact) {
        QCoreApplication::processEvents();
        box.value().box()->finishBackgroundWork();
        killAtStage();
        QList<std::pair<StoreKey, std::shared_ptr<Ack>>> puts;
        for (int i = 0; i < count / 5; ++i)
            puts.append({StoreKey(quint32(i)), ack(QStringLiteral("c%1").arg(i))});
        if (!box.value().putAll(puts).ok() || !box.value().add(ack(QStringLiteral("late"))).ok())
            return 5;
        lateWritten = true;
        box.value().box()->finishBackgroundWork();
        // The sidecar of the new file is written once the swap has run.
        QCoreApplication::processEvents();
        box.value().box()->finishBackgroundWork();
    }
    return 0;
}
