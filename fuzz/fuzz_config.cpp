// Any bytes as the calibration file and the fan curves.

#include <cstddef>
#include <cstdint>

#include "config/bandcfg.h"
#include "fuzz_root.h"
#include "tuner/following.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzWorks fw;
    works* w = fw.w.get();
    WriteRootFile("/opt/set/config.txt", data, size);
    WriteRootFile("/opt/set/ventola.txt", data, size);
    ReadConfigFile(w);
    for (int curve = 0; curve < 3; ++curve) ReadVentolaFile(w, curve);
    // The thresholds are computed from the rows just read.
    SearchCambioSoglie_TS(w);
    return 0;
}
