// Bytes from the serial CAT line: reply collection and decoding. A stored
// frequency must come from four packed-BCD bytes; anything else keeps the last.

#include <cstddef>
#include <cstdint>

#include "fuzz_root.h"
#include "trx/cat_serial.h"

namespace {
bool Bcd(const uint8_t* b) {
    for (int i = 0; i < 4; ++i)
        if ((b[i] >> 4) > 9 || (b[i] & 0x0F) > 9) return false;
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzWorks fw;
    works* w = fw.w.get();
    w->FrequenzaCAT = 14070000;
    CatReply reply;
    for (size_t i = 0; i < size; ++i) {
        if (!CatCollect(reply, data[i])) continue;
        // Some replies come when no request awaits them (a late one).
        w->catSerial.lastCommandSent = (data[i] & 0x80) ? 0 : kCatReadFreqMode;
        const int32_t before = w->FrequenzaCAT;
        const bool taken = w->catSerial.lastCommandSent != 0 && Bcd(reply.bytes);
        DecodeCatSerialCmd(w, reply.bytes, reply.count);
        const int32_t after = w->FrequenzaCAT;
        if (!taken && after != before) __builtin_trap();
        if (after < 0 || after > 999999990 || after % 10 != 0) __builtin_trap();
    }
    return 0;
}
