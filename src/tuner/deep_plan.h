#pragma once
// The plan of the deep search: which tuner setting to measure next, given
// every reading taken so far. A pure function of the readings: the search
// keeps only the list of measured settings, and the plan replays its own
// decisions over them until it needs a setting that was not measured yet.
//
// The physics it leans on, for an L-network of binary-weighted parts with the
// capacitors on either side:
//  - side A (series inductors from the amplifier, capacitors across the load):
//    for a fixed C the SWR is unimodal in L (L only cancels reactance), and the
//    best SWR over L varies unimodally with C over the matchable range;
//  - side B (capacitors across the amplifier side, then the inductors): the
//    same with the roles swapped, unimodal in C for a fixed L.
// So after a coarse log-spaced sweep of both sides picks the side and a
// starting point, each side is refined by a one-dimensional search over its
// outer value, each point of which is the best inner value found by a
// bracketing search started where the valley lies between the outer values
// searched already. When both sides are refined, side B goes first, and a
// side that comes within 1.04 of a match ends the search.

#include <cstdint>

// Network modes of the tuner word (capacitors on side B, on side A).
constexpr int kDeepSideB = 1;
constexpr int kDeepSideA = 2;

struct DeepSetting {
    uint8_t side;  // kDeepSideA or kDeepSideB
    uint16_t c;    // 0..511
    uint16_t l;    // 0..511
};

struct DeepReading {
    DeepSetting s;
    float swr;  // the SWR the step measured (100 under an amplifier alarm)
};

// Most settings a deep search measures; the plan is complete at this count.
constexpr int kDeepMaxReadings = 200;

// The next setting to measure after `count` readings; false when the plan is
// complete (the best reading is then the search's result).
bool DeepNext(const DeepReading* seen, int count, DeepSetting* next);

struct DeepTask {
    double hz = 0;
    int limit = kDeepMaxReadings;
};
struct DeepMemo {
    long evaluations = 0;
};
bool DeepNext(const DeepTask& task, const DeepReading* seen, int count, DeepSetting* next, DeepMemo* memo);
DeepReading DeepChosen(const DeepReading* seen, int count);
