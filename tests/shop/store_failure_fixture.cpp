/*
 * Turns a box name and a count into a BoxTesting write-failure hook, removed again on destruction.
 */
#include "store_failure_fixture.h"

#include "models/store/box_testing.h"

#include <memory>

FailingBox::FailingBox(const QString &boxName, int passing)
{
    auto left = std::make_shared<int>(passing);
    // The counter is shared because the hook may be copied, and every copy must count down the
    // same number.
    BoxTesting::setWriteFailure([boxName, left](const QString &name) {
        if (name != boxName)
            return false;
        // With passing = 1 the counter reads 1, 0, -1: the second write fails, later ones pass.
        return (*left)-- == 0;
    });
}

FailingBox::~FailingBox()
{
    BoxTesting::setWriteFailure({});
}
