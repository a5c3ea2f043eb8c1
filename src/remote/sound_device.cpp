/*
 * Paces devices without a clock of their own by sleeping until the counted frames are due.
 */
#include "remote/sound_device.h"

#include <thread>

#include "core/platform.h"

SoundClock::SoundClock(int rate) : rate_(rate > 0 ? rate : 48000), paced_(!ThePlatform().sound->KeepsTime()) {}

void SoundClock::Restart() {
    frames_ = 0;
    start_ = std::chrono::steady_clock::now();
}

void SoundClock::Moved(long frames) {
    if (!paced_ || frames <= 0) return;
    frames_ += frames;
    // Reckoned from start_, so delays do not add up: 4800 frames at 48000 are due after 100 ms.
    const auto due = start_ + std::chrono::microseconds(frames_ * 1000000LL / rate_);
    std::this_thread::sleep_until(due);
}
