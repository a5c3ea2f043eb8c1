// Any bytes as the setup file.

#include <cstddef>
#include <cstdint>

#include "config/setup.h"
#include "fuzz_root.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzWorks fw;
    WriteRootFile("/opt/set/setup.txt", data, size);
    readSetup(fw.w.get());
    return 0;
}
