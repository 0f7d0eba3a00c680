#pragma once

#include <functional>

class QWidget;
class TevoAppLoader;

// With TEVO_EXIT_AFTER_HOME_PAINT set, the program tells on its standard
// output when start-up has built its first screen (behind the splash), when
// that screen has been painted and when it shows its figures (the
// dashboard's cards no longer "…", its resident memory told just before),
// then ends: a start can be timed as a process, to what the user waits
// for. Unset (always, for a user), none of this runs.
namespace StartProbe {

bool enabled();

// Prints the line for a first screen built (`root`), or for a start-up that
// failed (no root).
void noteBuilt(const QWidget *root);

// Once `loader` puts its root view in place, waits for the first paint of
// the first screen and for the first paint that shows its figures, prints
// each, and quits the event loop.
void watch(TevoAppLoader *loader);

} // namespace StartProbe
