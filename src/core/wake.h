#pragma once
// A wake-up for a loop that sleeps a period between passes: a thread that
// brings news the loop should act on at once (a new operating frequency)
// cuts the sleep short. A wake given while the loop is busy is kept for its
// next wait, so none is lost; several count as one.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

struct works;

class Wake {
public:
    void Notify();
    // Waits until notified or for `timeout`; true when notified. Either way
    // the wake is used up.
    bool Wait(std::chrono::microseconds timeout);

private:
    std::mutex mut_;
    std::condition_variable cv_;
    bool pending_ = false;
};

// The one sleep of the threads: `ms`, ended early when the run ends (Run
// drops) or when `stop`, if given, says so (its link switched off, a stop
// signal), so that no pause holds up a shutdown or a switch-off. Both are
// looked at every kPauseSliceMs. True when the whole time passed.
constexpr int kPauseSliceMs = 50;
bool Pause(works* w, int ms, const std::function<bool()>& stop = {});

// A link brought a new operating frequency from `source` (a ModeWorkIdx
// value): the display loop follows it at once when that is the source in
// use, not at its next period.
void WakeForFrequency(works* w, int source);

// `source` (a ModeWorkIdx value) brought a valid frequency just now, new or
// the same as before. A frequency is followed only while it is fresh: a link
// gone silent keeps its last value, which is no longer the transceiver's.
void MarkFrequencySeen(works* w, int source);
// True when `source` brought a frequency within the last `maxAgeMs`.
bool FrequencySeenWithin(works* w, int source, int maxAgeMs);
