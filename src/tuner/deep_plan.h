#pragma once
// The plan of the deep search: which tuner setting to measure next, given
// every reading taken so far. A pure function of the frequency, the limit and
// the readings: the plan replays its own decisions over the readings, in the
// order they were taken, until it needs a reading not taken yet.
//
// It works from a model of the nominal network (deep_model.h): from the
// readings it estimates the load (deep_estimate.h) and jumps to the settings
// that match the candidate loads, estimating again after each jump; then it
// refines on measured readings alone around the best, measures the best few
// again and ends on the lowest mean. A reading at the cap counts as "at
// least the cap"; two readings count as different only by more than the
// jitter a reading at that SWR may have.

#include <cstdint>

// Network modes of the tuner word (capacitors on side B, on side A).
constexpr int kDeepSideB = 1;
constexpr int kDeepSideA = 2;

struct DeepSetting {
    uint8_t side;  // kDeepSideA or kDeepSideB; kDeepSideA when C or L is 0 (both sides are one setting then)
    uint16_t c;    // 0..511
    uint16_t l;    // 0..511
};

struct DeepReading {
    DeepSetting s;
    float swr;  // the SWR the step measured (100 under an amplifier alarm)
};

// Most readings a deep search takes: with the pauses of each reading and the
// end's pause, about six seconds from the TUNE key.
constexpr int kDeepMaxReadings = 80;

struct DeepTask {
    double hz = 0;                 // operating frequency; 0 or out of 1..60 MHz: no model
    int limit = kDeepMaxReadings;  // most readings (the cycle limit)
};

// The estimator's work kept between calls for one search (deep_estimate.h).
class DeepMemo;

// The next setting to measure after `count` readings; false when the plan is
// complete. `memo` (may be null) only saves work: the answer is the same.
bool DeepNext(const DeepTask& task, const DeepReading* seen, int count, DeepSetting* next, DeepMemo* memo);

// The setting the search ends on: the lowest mean reading of a setting, the
// first measured of equal means; its swr is that mean. Side 0 when count is 0.
DeepReading DeepChosen(const DeepReading* seen, int count);
