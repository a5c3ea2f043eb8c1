#pragma once
// The in-process world of tune_quality: loads, the networks the searches are
// scored on, the readings the controller would take of them, and the two
// searches run as pure functions over those readings.

#include <cstdint>
#include <string>
#include <vector>

#include "amp/tuner_model.hpp"
#include "search.hpp"
#include "tuner/deep_estimate.h"

namespace tunequality {

struct QualityLoad {
    std::string name;  // empty for a drawn load
    ampemu::Load load;
    double hz = 0;
};

// Loads drawn with a fixed seed: frequency uniform over 1.8-30 MHz, R
// log-uniform over 5-2000 ohm, X uniform over -1500..+1500 ohm.
std::vector<QualityLoad> DrawnLoads(int count, uint64_t seed);
// The loads named in the tuner's history of faults and the emulator's antennas.
std::vector<QualityLoad> NamedLoads();

enum class Model { kLossy, kLossless, kSpread };
constexpr Model kModels[] = {Model::kLossy, Model::kLossless, Model::kSpread};
const char* ModelName(Model m);
// The network of a model for the load with this index (a spread tuner is
// built anew for every load).
ampemu::Network NetworkOf(Model m, int index, uint64_t seed);

// What the controller reads of a setting: forward and reflected power with
// their jitter, the detectors' raw counts, and the SWR worked out of them
// as the reply decoder does (capped at 100).
class Reader {
public:
    Reader(const tunebest::LoadedTuner& t, double jitter, uint64_t seed) : t_(t), jitter_(jitter), rng_(seed | 1) {}
    float Swr(int side, int c, int l);

private:
    double Draw();
    const tunebest::LoadedTuner& t_;
    double jitter_;
    uint64_t rng_;
};

struct SearchRun {
    double swr = 0;  // true SWR of the setting the search ends on
    int readings = 0;
    double cpuMs = 0;      // the plan's processor time over the whole search
    double stepCpuMs = 0;  // its longest for one step
    long evaluations = 0;
};

// The complete search's 180 single-bit settings, the first lowest reading winning.
SearchRun RunComplete(const tunebest::LoadedTuner& t, Reader& r);
// The deep search at the given frequency with the controller's cycle limit.
SearchRun RunDeep(const tunebest::LoadedTuner& t, Reader& r, double hz, int limit);

// Prints one deep search reading by reading with the estimate after each.
void TraceDeep(const tunebest::LoadedTuner& t, Reader& r, double hz);

// Seconds from the TUNE key to the end of a deep search of `readings`
// readings: the set-up exchanges, the specified pauses of each reading and
// the end's pause.
double DeepSeconds(int readings);

}  // namespace tunequality
