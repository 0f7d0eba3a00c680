#pragma once

#include <QString>
#include <functional>

// Test seam of the box engine: while set, a write to a box for which the
// function answers true fails as a full or failing disk would (nothing is
// written, the previous contents stay). Empty: every write goes to disk.
namespace BoxTesting {

void setWriteFailure(std::function<bool(const QString &boxName)> fails);
// The same for the writes a turn held (outside an Action), when they go to
// their files at the turn's end: the whole turn is taken back.
void setTurnWriteFailure(std::function<bool(const QString &boxName)> fails);

// The size from which a box file is mapped rather than read, its records
// checked after the opening by a worker rather than during it, its sidecar
// kept and its compaction copied on a worker (tests lower it to try that
// on small files); the previous size is given back.
qsizetype setBackgroundFrom(qsizetype bytes);
qsizetype backgroundFrom();

// Takes every free slot of the box jobs (the work the machine does at once
// for the boxes: checks, sidecars, compaction copies), as jobs of other
// boxes would; gives how many. giveJobSlots() hands them back.
int holdJobSlots();
void giveJobSlots(int slots);

// Called while a sidecar is written: stage 0 with half of it in the file
// beside, 1 with all of it there but not in place yet, 2 once in place (a
// test program kills itself at one of them).
void setSidecarHook(std::function<void(int stage)> hook);

// Called at the steps of a large box's compaction: 0 once the worker's copy
// is on disk, 1 once what was written meanwhile follows it (on a worker
// too), 2 just before the copy takes the file's name, 3 just after.
void setCompactionHook(std::function<void(int stage)> hook);

} // namespace BoxTesting
