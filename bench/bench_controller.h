#pragma once
// The controller binary in a scratch root against the emulators, for the
// measurements of karvel_bench that need the real program: band follow and
// CPU use, with or without a remote client.

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench.h"
#include "support/process.h"
#include "support/temp_root.h"
#include "support/vynemu.h"

class Controller {
public:
    using Settings = std::vector<std::pair<std::string, std::string>>;
    // With the transceiver emulator on EXT IO when asked (the bank follows
    // it over 40 m and 20 m), `settings` changed in the setup file and, with
    // `remoteFiles`, the simulation's sound and USB devices in the root.
    explicit Controller(bool withVyn, const Settings& settings = {}, bool remoteFiles = false);
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Started, and the link has sent what it queued at start (it then polls the counter).
    bool Ready();
    // utime + stime of the process, in seconds; `children` gets those of the
    // board commands it ran and waited for.
    double CpuSeconds(double* children = nullptr) const;
    // The same per thread, by thread name.
    std::map<std::string, double> ThreadCpu() const;

    TempRoot root;
    AmpEmu emu{root.path()};
    std::unique_ptr<VynEmu> vyn;
    pid_t pid = -1;
};

// A frequency change at the transceiver emulator followed to the filter
// command on the amplifier's wire, `changes` times across two bands.
bool FollowBand(Controller& c, int changes, BandFollow* out);
// The controller's CPU time over `seconds`, in % of one core, with the
// board commands it ran meanwhile; `threads` gets the busy threads and the
// commands with their shares.
bool MeasureCpu(Controller& c, double seconds, double* percent, std::string* threads);
void Sleep(double seconds);
