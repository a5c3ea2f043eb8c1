#pragma once
// Rows of the factory calibration files, loaded once at start-up and read-only after.

#include <cstdint>

struct BandCfgRow {
    uint32_t FreqStart;
    uint32_t FreqStop;
    float Kfwd, Krefl, Kpwin, Kdir;
    float SogliaPWIN, SogliaCorrente, SogliaREFL, SogliaFWD;
    int TuneI[5];
    int TuneC[5];
    int TuneStep;
};

// The raw thresholds of the TS command (input, forward, reflected power,
// current) where no calibration row gives them.
constexpr int kBuiltinRawThreshold[4] = {4095, 4095, 1500, 3700};

struct VentolaRow {
    float Temp;
    int Perc;
};
