#pragma once
// The display loop: frequency source and band follow-up, screen saver, the
// work screen with its meters, the remote status record, and the hold,
// decay and log timers.

#include <cstdint>
#include <ctime>

struct works;

// Screen-saver delays in minutes, indexed by SaveScreenIdx.
constexpr int kSaveScreenChoices = 5;
extern const int SaveScreen[kSaveScreenChoices];

// Where a pass takes its times from. The thread leaves `fixed` false: the
// steady clock times the timers, the calendar the clock text and the screen
// saver. Tests and benchmarks set `fixed` and move both times themselves.
struct PassClock {
    bool fixed = false;
    int64_t monoUs = 0;
    time_t wall = 0;
    // Steady time up to which the timers have been counted; <0 before the first pass.
    int64_t countedUs = -1;
};

// One pass without the closing sleep: source, follow-up, drawing, status
// record, frame, then the timers counted down by the time since the last pass.
void TimerPass(works* w, PassClock* clock);

// Thread entry: passes every PeriodoTimer microseconds while Run is set.
void timer(works* w);
