#pragma once
// Fields of the shared record that belong to the connection check and software update.

#include <atomic>
#include <cstdint>

struct UpdateState {
    // Connection text of the main screen's top line; textMut.
    char ConnText[32]{};
    // 0 nothing to do, 1 a newer UI version, 2 it needs a newer amplifier firmware first.
    std::atomic<uint8_t> UpdateState{0};
    // Result of the last update script run (0 = success).
    std::atomic<uint8_t> UpdateResult{0};
    // Firmware version the available package needs.
    std::atomic<int32_t> NewFwMajor{0}, NewFwMinor{0};
};
