#pragma once
// What the EXT IO link keeps for its readers: the decoded status block and
// the plot spectrum, both guarded by works::serMut.

#include "trx/ser_params.h"

// Levels of the local plot (160 kHz of the 1024 bins the transceiver sends).
constexpr int kExtIoPlotPoints = 854;

struct ExtIoStore {
    SerParams params{};
    float plot[kExtIoPlotPoints]{};
    bool plotSeen = false;  // a spectrum has arrived this run
    bool zeroed = false;    // the block was cleared by the first message of the run
};
