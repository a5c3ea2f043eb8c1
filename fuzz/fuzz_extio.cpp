// Bytes from the transceiver's EXT IO line: headers, status blocks and
// spectrum lines, cut into pieces at points the input chooses.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz_root.h"
#include "trx/extio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    FuzzWorks fw;
    works* w = fw.w.get();
    // The first byte: pending requests (sent to no port, so they must stay)
    // and whether the spectrum is forwarded; the second: the piece size.
    w->StatoAutoTune = data[0] & 0x24;
    w->TxRequest = data[0] & 0x33;
    w->StatoTQ = data[0] >> 7;
    w->setup->SpectrumOn = (data[0] & 0x08) ? '0' : '1';
    const size_t piece = size_t(data[1] % 64) + 1;
    auto r = std::make_unique<ExtIoReader>();
    for (size_t i = 2; i < size; i += piece) {
        const size_t n = i + piece <= size ? piece : size - i;
        ExtIoFeed(w, r.get(), data + i, n);
        if (r->length < 0 || r->length > kExtIoMaxPayload || r->got > r->length) __builtin_trap();
    }
    SerParams p;
    getParameters(&p, w);
    float levels[kExtIoPlotPoints];
    CopyPlotSpectrum(w, levels);
    return 0;
}
