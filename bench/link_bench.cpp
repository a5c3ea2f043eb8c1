// The amplifier link's cadence and the controller's own figures, measured
// against the emulators over their pseudo-terminals: the status exchange
// with the real link thread in this process, the band follow and the idle
// CPU use with the controller binary in a scratch root.

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "amp/alarms.h"
#include "amp/link.h"
#include "amp/ring.h"
#include "bench.h"
#include "bench_controller.h"
#include "support/process.h"
#include "support/temp_root.h"

namespace {
using Clock = std::chrono::steady_clock;

constexpr double kBaud = 115200;
constexpr double kBitsPerByte = 10;  // start, 8 data, stop
constexpr double kStatusPauseMs = 10, kReplyPauseMs = 20;

double WireMs(size_t bytes) { return 1000.0 * double(bytes) * kBitsPerByte / kBaud; }

// The exchanges the emulator logged after byte `from`: each command line
// with its reply line, their pauses and what their bytes would take on the
// board's line.
ExchangeCount CountExchanges(const std::string& log, size_t from) {
    std::istringstream in(log.substr(from));
    std::string line, cmd;
    ExchangeCount n;
    while (std::getline(in, line)) {
        if (line.rfind("RX ", 0) == 0) {
            const size_t end = line.rfind(' ');
            cmd = line.substr(3, end - 3);
        } else if (line.rfind("TX ", 0) == 0 && !cmd.empty()) {
            // The command goes out with its two CRC characters.
            n.wireMs += WireMs(cmd.size() + 2 + line.size() - 3);
            const bool status = cmd.rfind("ST", 0) == 0;
            const double pause = status ? kStatusPauseMs : kReplyPauseMs;
            n.pauseMs += pause;
            n.longestPauseMs = std::max(n.longestPauseMs, pause);
            if (status) n.statusPauseMs = pause;
            n.status += status;
            cmd.clear();
            ++n.exchanges;
        }
    }
    return n;
}

}  // namespace

bool MeasureExchange(double seconds, ExchangeCount* out) {
    TempRoot root;
    TestWorks w;
    AmpEmu emu(root.path());
    snprintf(w->setup->LinPort, sizeof w->setup->LinPort, "/dev/ttyAMA0");
    InitTabErrori(w.get());
    std::thread link(Linear, w.get());
    // Past the start-up burst: only the status poll goes on.
    const bool ready = WaitUntil([&] { return emu.Received().size() >= 4 && CmdLinearEmpty(w.get()); }, 10000);
    if (ready) {
        Sleep(0.2);
        const size_t from = emu.Log().size();
        const auto t0 = Clock::now();
        Sleep(seconds);
        const std::string log = emu.Log();
        out->seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        const double s = out->seconds;
        *out = CountExchanges(log, from);
        out->seconds = s;
    }
    w->Run = 0;
    link.join();
    return ready && out->status > 0;
}

bool MeasureBandFollow(int changes, BandFollow* out) {
    Controller c(true);
    return c.vyn && c.vyn->running() && c.Ready() && FollowBand(c, changes, out);
}

bool MeasureIdleCpu(double seconds, double* percent, std::string* threads) {
    Controller c(false);
    if (!c.Ready()) return false;
    Sleep(1.0);
    return MeasureCpu(c, seconds, percent, threads);
}
