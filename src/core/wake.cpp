#include "core/wake.h"

#include <algorithm>
#include <thread>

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

bool Pause(works* w, int ms, const std::function<bool()>& stop) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (!w->Run || (stop && stop())) return false;
        const auto now = Clock::now();
        if (now >= end) return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(end - now, std::chrono::milliseconds(kPauseSliceMs)));
    }
}

void WakeForFrequency(works* w, int source) {
    if (w->ModeWorkIdx == source) w->timerWake.Notify();
}

namespace {
int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool ValidSource(int source) { return source >= 0 && source < kFrequencySources; }
}  // namespace

void MarkFrequencySeen(works* w, int source) {
    // 0 stays "never", even on a clock that starts at 0.
    if (ValidSource(source)) w->FreqSeenMs[source] = SteadyMs() | 1;
}

bool FrequencySeenWithin(works* w, int source, int maxAgeMs) {
    if (!ValidSource(source)) return false;
    const int64_t seen = w->FreqSeenMs[source];
    return seen != 0 && SteadyMs() - seen <= maxAgeMs;
}
