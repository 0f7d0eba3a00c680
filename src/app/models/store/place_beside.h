#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace BoxSidecar {

// `bytes` made the file at `path` as a sidecar is written: beside it
// ("<path>.tmp", made anew, readable by the user only, never written through
// a link), then put in place in one step, so that a stop at any moment
// leaves the file that was there, or none. For the other files kept beside
// a box. reached(stage) is called with half of it written (0), all of it
// (1), in place (2).
bool placeBeside(const QString &path, const QByteArray &bytes, QString *error,
                 const std::function<void(int stage)> &reached = {});

} // namespace BoxSidecar
