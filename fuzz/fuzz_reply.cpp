// Bytes from the amplifier's serial line: framing and reply decoding.

#include <cstddef>
#include <cstdint>

#include "amp/alarms.h"
#include "amp/decoder.h"
#include "amp/link_rx.h"
#include "fuzz_root.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzWorks fw;
    works* w = fw.w.get();
    InitTabErrori(w);
    w->StatoCP = 0;  // alarms are live, as after the protection handshake
    w->EnablePwrPeak = size > 0 ? data[0] & 1 : 0;
    LinkRx rx;
    for (size_t i = 0; i < size; ++i) {
        if (LinkRxPush(&rx, char(data[i])) != RxEvent::Frame) continue;
        uint8_t crc;
        LinkRxCrcOk(rx, &crc);
        size_t n;
        const char* text = LinkRxText(rx, &n);
        DecodeCatCmd(w, text, n);
        LinkRxClear(&rx);
    }
    return 0;
}
