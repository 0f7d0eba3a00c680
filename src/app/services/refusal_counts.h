#pragma once

#include <QString>

// How many times the service refused a queued change on its own (while it
// took a change behind it), by the change's identity. Kept in the
// preferences, so that a restart neither forgets nor repeats a count.
namespace RefusalCounts {

// Counts one more refusal; returns the count.
int add(const QString &change);
int count(const QString &change);
void forget(const QString &change);

QString preferenceKey();

} // namespace RefusalCounts
