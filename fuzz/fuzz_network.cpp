// Any bytes as the network interfaces file: parsed, then rewritten.

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/lan_state.h"
#include "config/network.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    LanState lan;
    ParseLanText(text, lan);
    RewriteLanText(text, lan);
    return 0;
}
