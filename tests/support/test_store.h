#pragma once

#include <QString>
#include <gtest/gtest.h>

// The shared record store of a test: every record type registered and every
// box of the application open in the test's data directory.
namespace TestStore {

// Closes whatever is open, then opens every box afresh in `directory`
// (the test's data directory when empty).
::testing::AssertionResult openEveryBox(const QString &directory = {});
// Closes every box and forgets the registered types.
void closeEveryBox();
// Every later write to the box named `boxName` fails as on a full disk (its
// contents stay readable) until the boxes are closed or opened again.
void failWritesOf(const QString &boxName);
// Only the write to `boxName` after its next `passing` ones fails, so that
// what was written before it can still be taken back.
void failOneWriteOf(const QString &boxName, int passing);

} // namespace TestStore
