#pragma once

// Beside the store's files since every writer of the data folder uses them.
#include "platform/own_files/own_files.h"
