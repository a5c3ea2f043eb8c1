// Any bytes as the filter table and as a filter file on the USB stick.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "config/filters.h"
#include "core/paths.h"
#include "fuzz_root.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzWorks fw;
    works* w = fw.w.get();
    mkdir(RootPath("/mnt").c_str(), 0755);
    WriteRootFile("/opt/set/filter.txt", data, size);
    WriteRootFile("/mnt/filters.txt", data, size);
    LoadTabFiltri(w);
    ListFile_Filter(w);
    VeryfyFilterFileUSB(w);
    return 0;
}
