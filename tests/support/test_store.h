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

} // namespace TestStore
