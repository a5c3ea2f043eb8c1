#pragma once
// The parts of karvel_bench: the Google Benchmark cases it registers, the
// measurements it takes against the emulators, and the line each gives.

#include <string>

// One line of the table: a measurement beside what it is held against.
struct BenchLine {
    std::string name;
    double value = 0;      // measured, in `unit`
    std::string against;   // what the reference is
    double reference = 0;  // in `unit`
    double limit = 0;      // the target: value / reference at most this
    std::string unit;
    bool ok = true;        // false: the measurement could not be taken
};

// Display passes per view and page, and the two whole-buffer copies.
void RegisterDisplayBenchmarks();
// fftCalc and the FFTW reference, at both resolutions.
void RegisterFftBenchmarks();

// Mean period of the amplifier link's exchanges over `seconds`, with the
// real link thread against the amplifier emulator; `floorMs` gets the mean
// of wire time plus pause over the same exchanges.
bool MeasureExchange(double seconds, double* periodMs, double* floorMs, int* exchanges);

// The controller binary against the emulators in a scratch root.
struct BandFollow {
    double medianMs = 0, worstMs = 0;
    int samples = 0;
    bool faBeforeSf = true;
};
// Time from a frequency change at the transceiver emulator to the filter
// command on the amplifier's wire, `changes` times across two bands.
bool MeasureBandFollow(int changes, BandFollow* out);
// The controller's CPU time over `seconds` of idling, in % of one core.
bool MeasureIdleCpu(double seconds, double* percent);
