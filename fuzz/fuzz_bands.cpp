// Any bytes as a bank's band table and as the amplifier's name file.

#include <cstddef>
#include <cstdint>

#include "config/banks.h"
#include "fuzz_root.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzWorks fw;
    works* w = fw.w.get();
    WriteRootFile("/opt/set/antenna.txt", data, size);
    WriteRootFile("/opt/set/antenna_b3.txt", data, size);
    WriteRootFile("/opt/set/name.txt", data, size);
    LoadTabConfig(w, 0);
    LoadTabConfig(w, 3);
    LoadNameKARVEL(w);
    return 0;
}
