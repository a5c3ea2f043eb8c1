#pragma once
// What the amplifier link thread keeps of the exchange under way; the retry
// bookkeeping beside it is in the record itself (LastCmd, CntRetray ...).

#include <atomic>

struct LinkState {
    // Index of the next command to send, 2 = waiting for a reply, 3 = decode it.
    std::atomic<int> linearProcessStatus{1};
    std::atomic<int> counterrortimeout{0};  // ms waited for the current reply
};
