#pragma once

#include "models/boxes.h"
#include "models/record_types.h"
#include "models/store/box_format.h"
#include "models/store/record_store.h"

#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

namespace recordtest {

enum class Filling {
    Everything,   // every field, defaults changed, optional fields given
    RequiredOnly, // only the fields without a value of their own
};

struct RoundTripCase
{
    std::string className;
    int typeId;
    QString boxName;
    int pairsWritten;
    // Stores a filled record in a box file under `directory`, reopens the
    // store and compares every field of the record read back.
    std::function<void(const QString &directory, Filling filling)> run;
};

const std::vector<RoundTripCase> &roundTripCases();

} // namespace recordtest
