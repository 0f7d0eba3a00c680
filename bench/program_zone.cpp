// Linked into every benchmark program: the program names the local time zone
// first thing at start, so each benchmark does so before its first date.
#include "main_init.h"

namespace {

const bool zoneNamed = [] {
    nameLocalTimeZone();
    return true;
}();

} // namespace
