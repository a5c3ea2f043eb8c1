// Any bytes as text to decode: every call must move on and stay in bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "display/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t pos = 0;
    bool valid = false;
    uint32_t cp = 0;
    while (true) {
        const size_t before = pos;
        if (utf8_get_next_char(data, size, &pos, &valid, &cp) < 0) break;
        if (pos <= before || pos > size) std::abort();
    }
    return 0;
}
