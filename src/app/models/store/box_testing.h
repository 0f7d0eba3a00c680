#pragma once

#include <QString>
#include <functional>

// Test seam of the box engine: while set, a write to a box for which the
// function answers true fails as a full or failing disk would (nothing is
// written, the previous contents stay). Empty: every write goes to disk.
namespace BoxTesting {

void setWriteFailure(std::function<bool(const QString &boxName)> fails);

} // namespace BoxTesting
