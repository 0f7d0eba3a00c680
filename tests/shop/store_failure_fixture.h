#pragma once

#include <QString>

// Makes one write to one box fail, as a full or failing disk would: the
// write that comes after the first `passing` ones, while this object lives.
// The other writes, the reads and the other boxes are not affected.
class FailingBox
{
public:
    explicit FailingBox(const QString &boxName, int passing = 0);
    ~FailingBox();
    FailingBox(const FailingBox &) = delete;
    FailingBox &operator=(const FailingBox &) = delete;
};
