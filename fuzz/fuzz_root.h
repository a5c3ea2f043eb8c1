#pragma once
// A scratch system root for a fuzz run and a fresh record per input.

#include <memory>
#include <string>

#include "core/works.h"

// Creates the root once (simulated platform, $root/opt/set) and returns it.
const std::string& FuzzRoot();

struct FuzzWorks {
    FuzzWorks();
    ~FuzzWorks();
    std::unique_ptr<works> w;
    std::unique_ptr<SetupRecord> setup;
};

void WriteRootFile(const std::string& systemPath, const uint8_t* data, size_t size);
