#pragma once

#include <QString>

// The data folder holds the session token (in the preferences and in the
// changes the store queues): what the program keeps there is readable by
// its user only, 0600 for a file and 0700 for a folder.
namespace PrivateFolder {

// From now on every file and folder the program creates is its user's
// only (the process's umask), then the data folder and everything below it
// lose their group and other rights, links never followed. A folder that
// holds the user's home (a data folder set to the home itself) is left as
// it is. Done once per folder and run.
void secure(const QString &dataFolder);

// The files and folders narrowed by the last secure() (tests).
int lastNarrowed();

} // namespace PrivateFolder
