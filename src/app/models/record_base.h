#pragma once

#include "models/store/record.h"

// What the field comments of the record classes mean:
//   required          no value until a writer sets one; writing the record
//                     while it has none fails, reading requires it
//   required on read  starts with the constructor's default, yet a stored
//                     record must carry it (the stored value wins)
//   may be absent     absent or null in the file reads as no value

#include "models/store/table_adapter.h"
