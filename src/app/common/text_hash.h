#pragma once

#include <QString>

// The stable one-at-a-time hash of a text over its UTF-16 code units: the
// same value in every run, never 0 (the ids of planned notifications and the
// duplicate key of received socket messages are built from it).
quint32 textHash(const QString &text);
