#pragma once

#include <QString>

// What a user reads of a failure. The store, files and libraries explain
// their failures in English with the data folder's path; that detail goes
// to the log, and the user reads a French sentence that names no path or
// library. A text that is already the system's own French is kept.
namespace FailureText {

QString forUser(const QString &detail);

} // namespace FailureText
