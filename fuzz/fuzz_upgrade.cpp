// Bytes of a client before the upgrade: the request reader, the accept
// value, and the answer to a page request.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "remote/ws_page.h"
#include "remote/ws_upgrade.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UpgradeState s;
    // The first byte picks the piece size, so lines also arrive split.
    const size_t step = size > 0 ? size_t(data[0] % 64) + 1 : 1;
    size_t at = size > 0 ? 1 : 0;
    while (at < size && s.status == RequestStatus::NeedMore) {
        const size_t n = size - at < step ? size - at : step;
        const size_t used = UpgradeFeed(s, data + at, n);
        if (used > n || s.len > kUpgradeLineMax || s.req.count > kHttpHeadersMax) __builtin_trap();
        at += used;
    }
    char key[kWsKeyMax + 1];
    if (s.status == RequestStatus::Complete && IsUpgradeRequest(s.req, key)) {
        if (std::strlen(key) > kWsKeyMax) __builtin_trap();
        char accept[kWsAcceptLen];
        WsAcceptKey(key, accept);
        if (std::strlen(accept) != kWsAcceptLen - 1) __builtin_trap();
    }
    if (s.status == RequestStatus::Complete && IsPageRequest(s.req)) {
        // Found means one of the page's own files, and the length is the body's.
        const PageAnswer a = MakePageAnswer(s.req);
        const PageFile* f = FindPageFile(s.req.target);
        if ((a.status == 200) != (f != nullptr) || (f && a.body != f->data)) __builtin_trap();
        if (a.head.find("\r\nContent-Length: " + std::to_string(a.bodySize) + "\r\n") == std::string::npos)
            __builtin_trap();
    }
    return 0;
}
