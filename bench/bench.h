#pragma once
// The parts of karvel_bench: the Google Benchmark cases it registers, the
// measurements it takes against the emulators, and the line each gives.

#include <string>
#include <vector>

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

// Display passes per view and page, and the two whole-buffer copies; fewer
// passes when `quick`.
void RegisterDisplayBenchmarks(bool quick);
// Our transform and fftCalc beside FFTW, at both resolutions.
void RegisterFftBenchmarks();

// What the link exchanged with the amplifier emulator over a window.
struct ExchangeCount {
    double seconds = 0;
    int exchanges = 0, status = 0;  // all, and the status polls among them
    double pauseMs = 0;             // the pauses after their replies
    double longestPauseMs = 0;      // the longest of those pauses (a reply's)
    double statusPauseMs = 0;       // the pause after a status reply
    double wireMs = 0;              // their bytes at 115,200 baud
};
// The real link thread against the amplifier emulator, idle (only the poll
// runs), for `seconds`.
bool MeasureExchange(double seconds, ExchangeCount* out);

// Where the time of one band change goes, in milliseconds from the change
// at the transceiver emulator: the status block that carries it, the
// controller's pass that queues the filter command, FA and SF on the
// amplifier's wire. `polls` counts the status polls sent between FA and SF.
struct FollowStages {
    double block = 0, queued = 0, fa = 0, sf = 0;
    int polls = 0;
};
// The controller binary against the emulators in a scratch root.
struct BandFollow {
    std::vector<FollowStages> samples;
    bool faBeforeSf = true;
};
// A frequency change at the transceiver emulator followed to the filter
// command on the amplifier's wire, `changes` times across two bands.
bool MeasureBandFollow(int changes, BandFollow* out);
// The controller's CPU time over `seconds` of idling, in % of one core,
// with the board commands it ran meanwhile; `threads` gets the busy threads
// and the commands with their shares.
bool MeasureIdleCpu(double seconds, double* percent, std::string* threads);

// Remote operation's cost to the rest of the controller: the band follow
// with a client on a 20 KB/s line against the same without a client, and the
// CPU taken with a client and every stream on. Appends its lines; `notes`
// gets what is printed below the table.
void AddRemoteBench(bool quick, std::vector<BenchLine>* lines, std::string* notes);
