#pragma once
// tune_quality's run over the real link: the controller's search against the
// amplifier emulator over its pseudo-terminal, one child process per load.

#include <string>
#include <vector>

#include "tune_world.h"

namespace tunequality {

struct LinkRun {
    bool ok = false;
    double swr = 0;      // the emulator's SWR of the word it holds at the end
    double seconds = 0;  // from the TUNE key until the search has ended
    int readings = 0;
};

struct LinkRow {
    LinkRun complete, deep;
};

// Each load with the complete and the deep search on the emulator's network
// `network` (a control line's words) with readings jittered by `jitterPct`;
// `jobs` loads at a time.
std::vector<LinkRow> RunOverLink(const std::vector<QualityLoad>& loads, const std::string& network,
                                 double jitterPct, int jobs);

}  // namespace tunequality
