/*
 * Latches a wake-up in a flag under the mutex, so a Notify that comes before Wait is not lost.
 */
#include "core/wake.h"

#include "core/works.h"

void Wake::Notify() {
    {
        std::lock_guard<std::mutex> lock(mut_);
        pending_ = true;
    }
    cv_.notify_one();
}

bool Wake::Wait(std::chrono::microseconds timeout) {
    std::unique_lock<std::mutex> lock(mut_);
    const bool woken = cv_.wait_for(lock, timeout, [this] { return pending_; });
    // Several notifications before this point count as one.
    pending_ = false;
    return woken;
}

void WakeForFrequency(works* w, int source) {
    if (w->ModeWorkIdx == source) w->timerWake.Notify();
}
