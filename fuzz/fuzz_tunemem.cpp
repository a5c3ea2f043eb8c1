// Any bytes as a tune-memory file, then a search of the table it filled.

#include <cstddef>
#include <cstdint>

#include "fuzz_root.h"
#include "tuner/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzWorks fw;
    works* w = fw.w.get();
    char name[64];
    for (int antenna = 0; antenna < 2; ++antenna) {
        AtuFileName(0, antenna, name, sizeof name);
        WriteRootFile(name, data, size);
        LoadTabAtu(w, 0, antenna);
        SearchBestTune(w, 100, 0, 400, antenna);
    }
    return 0;
}
