/*
 * Runs the controller's own link thread and tuning searches against an amplifier emulator, with
 * one forked child for each load. The parent takes the loads in batches of `jobs`, gives each
 * child a pipe and reads one LinkRow back from it. Inside the child a Bench holds the scratch
 * root, the controller state, the emulator and the link thread, and both searches run on it one
 * after the other, each from a reset tuner word. A row that doesn't arrive whole stays at its
 * defaults, which read as not ok.
 */
#include "tune_link.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "amp/alarms.h"
#include "amp/commands.h"
#include "amp/link.h"
#include "amp/ring.h"
#include "support/process.h"
#include "support/temp_root.h"
#include "tuner/tune.h"
#include "tuner/tune_lock.h"
#include "tuner/tuneword.h"

namespace tunequality {
namespace {
using Clock = std::chrono::steady_clock;

// A fixed load of 5 - j300 ohm becomes "load 5 -300"; the named antennas carry f0Hz in whole hertz
// instead.
std::string ControlLine(const ampemu::Load& l) {
    char b[96];
    if (l.kind == ampemu::AntennaKind::kFixed)
        snprintf(b, sizeof b, "load %g %g", l.fixed.real(), l.fixed.imag());
    else if (l.kind == ampemu::AntennaKind::kDummy)
        snprintf(b, sizeof b, "antenna dummy");
    else
        snprintf(b, sizeof b, "antenna %s %.0f", ampemu::AntennaName(l.kind), l.f0Hz);
    return b;
}

// The emulator's SWR of the word the amplifier holds now.
double EmulatorSwr(AmpEmu& emu) {
    // Noted before the request, so that an older STATE line in the log can't be taken for the
    // answer.
    const size_t from = emu.Log().size();
    emu.Control("status");
    const size_t state = WaitForText(emu.logPath(), "STATE ", 2000, from);
    // The newline shows that the line is complete before its number is parsed. A wait that runs
    // out gives 0, which no real SWR can be.
    if (state == std::string::npos || WaitForText(emu.logPath(), "\n", 2000, state) == std::string::npos) return 0;
    const std::string log = emu.Log();
    const size_t at = log.find(" swr=", state);
    return at == std::string::npos ? 0 : std::stod(log.substr(at + 5));
}

class Bench {
public:
    Bench(const QualityLoad& b, const std::string& network, double jitterPct, int index) {
        snprintf(w->setup->LinPort, sizeof w->setup->LinPort, "/dev/ttyAMA0");
        InitTabErrori(w.get());
        w->AutoTuneMode = 1;
        w->ModeWorkIdx = 0;
        w->AutoTuneMaxCicli = 0;
        w->SWRescAutoTune = 0;
        w->Frequenza = int(b.hz);
        emu.Control("drive 0.2");
        emu.Control("tx 1");
        emu.Control("freq " + std::to_string(int(b.hz)));
        emu.Control(ControlLine(b.load));
        emu.Control("network " + network);
        // The load's index plus one goes with the percentage, so a load gets the same control line
        // on every run.
        if (jitterPct > 0) emu.Control("jitter " + std::to_string(jitterPct) + " " + std::to_string(index + 1));
        link = std::thread(Linear, w.get());
    }
    // The thread works on `w`, so it has to be joined before the members go; destroying a joinable
    // std::thread would also end the process.
    ~Bench() {
        w->Run = 0;
        if (link.joinable()) link.join();
    }
    bool Ready() { return WaitUntil([&] { return emu.Received().size() >= 4; }, 10000); }
    void Reset() {
        w->TuneVal = MakeTuneWord(0, 0, 2);
        IncPNTIn_CMDLinear(CMD_MT_SET, w.get());
        WaitUntil([&] { return CmdLinearEmpty(w.get()); }, 5000);
    }
    // Relies on GoTune having made StatoTune nonzero by its return, or the wait would end at once.
    // The time is taken before the emulator is asked for its SWR.
    LinkRun Search(char tipo) {
        w->TuneFine = 0;
        w->setup->AutoTuneTipo = tipo;
        const auto t0 = Clock::now();
        GoTune(w.get());
        LinkRun o;
        o.ok = WaitUntil([&] { return w->StatoTune == 0; }, 120000);
        o.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        o.swr = EmulatorSwr(emu);
        std::lock_guard<std::recursive_mutex> lock(TuneMutex(w.get()));
        // DeepCount is read under the lock because the link thread is still running. The complete
        // search has a fixed grid: 2 sides, 9 values of C and 10 of L make 180.
        o.readings = tipo == '1' ? int(w->DeepCount) : 180;
        return o;
    }

private:
    TempRoot root;
    TestWorks w;
    AmpEmu emu{root.path()};
    std::thread link;
};

// The child's part: both searches on one load; the result goes down the pipe.
[[noreturn]] void RunLoad(const QualityLoad& b, const std::string& network, double jitterPct, int index, int out) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);  // the controller's trace
    LinkRow r;
    {
        // The block's end destroys the Bench, since _exit below runs no destructors.
        Bench bench(b, network, jitterPct, index);
        if (bench.Ready()) {
            bench.Reset();
            r.complete = bench.Search('0');
            bench.Reset();
            r.deep = bench.Search('1');
        }
    }
    if (write(out, &r, sizeof r) != ssize_t(sizeof r)) _exit(1);
    _exit(0);
}
}  // namespace

std::vector<LinkRow> RunOverLink(const std::vector<QualityLoad>& loads, const std::string& network,
                                 double jitterPct, int jobs) {
    std::vector<LinkRow> rows(loads.size());
    // With 23 loads and 6 jobs the batches are 6, 6, 6 and 5. `jobs` must be at least 1 or the
    // loop wouldn't advance.
    for (size_t first = 0; first < loads.size(); first += size_t(jobs)) {
        const size_t end = std::min(loads.size(), first + size_t(jobs));
        std::vector<pid_t> pids;
        std::vector<int> pipes;
        for (size_t i = first; i < end; ++i) {
            int fd[2];
            if (pipe(fd) != 0) return rows;
            const pid_t pid = fork();
            if (pid == 0) {
                close(fd[0]);
                RunLoad(loads[i], network, jitterPct, int(i), fd[1]);
            }
            // With the parent's write end closed, a child that dies early gives end of file
            // instead of a blocked read. Closing it before the next fork also keeps it out of
            // later children.
            close(fd[1]);
            pids.push_back(pid);
            pipes.push_back(fd[0]);
        }
        for (size_t k = 0; k < pids.size(); ++k) {
            LinkRow r;
            if (read(pipes[k], &r, sizeof r) == ssize_t(sizeof r)) rows[first + k] = r;
            close(pipes[k]);
            waitpid(pids[k], nullptr, 0);
        }
    }
    return rows;
}

}  // namespace tunequality
