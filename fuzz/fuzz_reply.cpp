// Bytes from the amplifier's serial line: framing and reply decoding. The
// frames found over the whole input must be those the link's receive buffer
// finds when the same bytes arrive in reads of any size.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "amp/alarms.h"
#include "amp/decoder.h"
#include "amp/link_rx.h"
#include "fuzz_root.h"

namespace {
std::vector<std::string> WholeBuffer(const char* bytes, size_t size) {
    std::vector<std::string> frames;
    size_t at = 0;
    for (;;) {
        const ReplyFound f = FindReply(bytes + at, size - at);
        if (f.kind == ReplyScan::NeedMore) break;
        if (f.kind == ReplyScan::Frame) frames.emplace_back(bytes + at, f.n);
        at += f.n;
    }
    return frames;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzWorks fw;
    works* w = fw.w.get();
    InitTabErrori(w);
    w->StatoCP = 0;  // alarms are live, as after the protection handshake
    w->EnablePwrPeak = size > 0 ? data[0] & 1 : 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::vector<std::string> whole = WholeBuffer(bytes, size);

    // Reads of 1 to 64 bytes, their sizes taken from the input itself.
    LinkRx rx;
    std::vector<std::string> read;
    for (size_t at = 0, k = 0; at < size; ++k) {
        const size_t chunk = 1 + data[k % size] % 64;
        at += LinkRxAppend(&rx, bytes + at, std::min(chunk, size - at));
        for (RxEvent ev; (ev = LinkRxNext(&rx)) != RxEvent::None;) {
            if (ev != RxEvent::Frame) continue;
            read.emplace_back(rx.frame, rx.frameLen);
            uint8_t crc;
            LinkRxCrcOk(rx, &crc);
            size_t n;
            const char* text = LinkRxText(rx, &n);
            DecodeCatCmd(w, text, n);
        }
    }
    if (read != whole) __builtin_trap();
    return 0;
}
