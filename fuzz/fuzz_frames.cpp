// Bytes of a client after the upgrade: frame delimiting, unmasking and the
// command each frame carries, as the server's frame loop takes them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "remote/ws_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the receive buffer: the smallest one or one for a
    // raw audio chunk of up to 255 * 16 frames.
    const size_t limit = size > 0 ? WsRxLimit(int(data[0]) * 16) : kWsRxBase;
    std::vector<uint8_t> buf(limit);
    size_t have = 0, at = size > 0 ? 1 : 0;
    for (;;) {
        WsFrame f;
        const FrameStatus st = ParseFrame(buf.data(), have, buf.size(), &f);
        if (st == FrameStatus::TooLong || st == FrameStatus::Refused) return 0;
        if (st == FrameStatus::NeedMore) {
            if (at == size) return 0;
            // Take what the buffer has room for, as a read would.
            const size_t n = size - at < buf.size() - have ? size - at : buf.size() - have;
            if (n == 0) __builtin_trap();  // a frame that fits must complete
            std::memcpy(buf.data() + have, data + at, n);
            have += n;
            at += n;
            continue;
        }
        if (f.total > have || f.payload + f.len != f.total) __builtin_trap();
        UnmaskFrame(buf.data(), f);
        const WsCommand c = DecodeCommand(buf.data(), f);
        if (c.n > 0 && (c.data < buf.data() || c.data + c.n > buf.data() + f.total)) __builtin_trap();
        if (c.kind != WsCmd::Audio && c.kind != WsCmd::Text && c.n > kWsCmdMax) __builtin_trap();
        std::memmove(buf.data(), buf.data() + f.total, have - f.total);
        have -= f.total;
    }
}
