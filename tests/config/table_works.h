#pragma once

#include "config/bandcfg.h"
#include "support/temp_root.h"

// The calibration loaders keep their tables for the life of the process; a
// test record frees them so that leak checking stays meaningful.
struct TableWorks : TestWorks {
    ~TableWorks() { FreeConfigTables(w.get()); }
};
