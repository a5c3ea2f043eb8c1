// Bytes of a client before the upgrade: the request reader and the accept value.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "remote/ws_upgrade.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UpgradeState s;
    // The first byte picks the piece size, so lines also arrive split.
    const size_t step = size > 0 ? size_t(data[0] % 64) + 1 : 1;
    size_t at = size > 0 ? 1 : 0;
    while (at < size && !s.done) {
        const size_t n = size - at < step ? size - at : step;
        const size_t used = UpgradeFeed(s, data + at, n);
        if (used > n || s.len > kUpgradeLineMax || std::strlen(s.key) > kWsKeyMax) __builtin_trap();
        at += used;
    }
    if (s.done) {
        char accept[kWsAcceptLen];
        WsAcceptKey(s.key, accept);
        if (std::strlen(accept) != kWsAcceptLen - 1) __builtin_trap();
    }
    return 0;
}
