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

struct VentolaRow {
    float Temp;
    int Perc;
};
