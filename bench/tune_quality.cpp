// tune_quality: how close each search strategy comes to the network's best.
// Every load runs in a child process of its own against the amplifier
// emulator over its pseudo-terminal, with the real link thread, so each
// search steps at the link's real cadence; the loads run side by side. The
// optimum is the brute force over every tuner word on the emulator's model.
// Prints one table: load, optimum SWR, each strategy's final SWR and time,
// and the share of loads within 0.05 of the optimum.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "amp/alarms.h"
#include "amp/commands.h"
#include "amp/link.h"
#include "amp/ring.h"
#include "search.hpp"
#include "support/process.h"
#include "support/temp_root.h"
#include "tuner/tune.h"
#include "tuner/tune_lock.h"
#include "tuner/tuneword.h"

namespace {
using ampemu::AntennaKind;
using Clock = std::chrono::steady_clock;

struct BenchLoad {
    const char* name;
    ampemu::Load load;
    int freq;
};

ampemu::Load Antenna(AntennaKind k, double f0) { return ampemu::Load{k, f0, {50, 0}}; }
ampemu::Load Fixed(double r, double x) { return ampemu::Load{AntennaKind::kFixed, 0, {r, x}}; }

const BenchLoad kLoads[] = {
    {"dummy", Antenna(AntennaKind::kDummy, 0), 14070000},
    {"dipole 14.1 MHz", Antenna(AntennaKind::kDipole, 14.1e6), 14070000},
    {"dipole 14.1 MHz", Antenna(AntennaKind::kDipole, 14.1e6), 7100000},
    {"dipole 14.1 MHz", Antenna(AntennaKind::kDipole, 14.1e6), 28500000},
    {"dipole 7.1 MHz", Antenna(AntennaKind::kDipole, 7.1e6), 10120000},
    {"wire 3.3 MHz", Antenna(AntennaKind::kWire, 3.3e6), 1900000},
    {"wire 3.3 MHz", Antenna(AntennaKind::kWire, 3.3e6), 3600000},
    {"wire 3.3 MHz", Antenna(AntennaKind::kWire, 3.3e6), 7100000},
    {"wire 3.3 MHz", Antenna(AntennaKind::kWire, 3.3e6), 21200000},
    {"vertical 30 MHz", Antenna(AntennaKind::kVertical, 30e6), 14070000},
    {"vertical 30 MHz", Antenna(AntennaKind::kVertical, 30e6), 24900000},
    {"vertical 7 MHz", Antenna(AntennaKind::kVertical, 7e6), 7050000},
    {"5-j300", Fixed(5, -300), 7100000},
    {"12.5", Fixed(12.5, 0), 3600000},
    {"600", Fixed(600, 0), 14200000},
    {"200+j150", Fixed(200, 150), 21200000},
    {"25-j50", Fixed(25, -50), 28400000},
    {"1200-j800", Fixed(1200, -800), 1850000},
    {"8+j40", Fixed(8, 40), 18100000},
};

std::string ControlLine(const ampemu::Load& l) {
    char b[96];
    if (l.kind == AntennaKind::kFixed)
        snprintf(b, sizeof b, "load %g %g", l.fixed.real(), l.fixed.imag());
    else if (l.kind == AntennaKind::kDummy)
        snprintf(b, sizeof b, "antenna dummy");
    else
        snprintf(b, sizeof b, "antenna %s %.0f", ampemu::AntennaName(l.kind), l.f0Hz);
    return b;
}

struct Outcome {
    double swr = 0, seconds = 0;
    int readings = 0;
};

struct Row {
    Outcome complete, fine, deep;  // fine: the fine search after the complete one
    bool ok = false;
};

// The emulator's SWR of the word the amplifier holds now.
double EmulatorSwr(AmpEmu& emu) {
    const size_t from = emu.Log().size();
    emu.Control("status");
    const size_t state = WaitForText(emu.logPath(), "STATE ", 2000, from);
    if (state == std::string::npos || WaitForText(emu.logPath(), "\n", 2000, state) == std::string::npos) return 0;
    const std::string log = emu.Log();
    const size_t at = log.find(" swr=", state);
    return at == std::string::npos ? 0 : std::stod(log.substr(at + 5));
}

class Bench {
public:
    explicit Bench(const BenchLoad& b) {
        snprintf(w->setup->LinPort, sizeof w->setup->LinPort, "/dev/ttyAMA0");
        InitTabErrori(w.get());
        w->AutoTuneMode = 1;
        w->ModeWorkIdx = 0;
        w->AutoTuneMaxCicli = 0;
        w->SWRescAutoTune = 0;
        w->Frequenza = b.freq;
        emu.Control("drive 0.2");
        emu.Control("tx 1");
        emu.Control("freq " + std::to_string(b.freq));
        emu.Control(ControlLine(b.load));
        link = std::thread(Linear, w.get());
    }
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
    Outcome Search(int fine, char tipo) {
        w->TuneFine = uint8_t(fine);
        w->setup->AutoTuneTipo = tipo;
        const auto t0 = Clock::now();
        GoTune(w.get());
        WaitUntil([&] { return w->StatoTune == 0; }, 120000);
        Outcome o;
        o.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        o.swr = EmulatorSwr(emu);
        {
            std::lock_guard<std::recursive_mutex> lock(TuneMutex());
            o.readings = w->DeepCount;
        }
        return o;
    }

private:
    TempRoot root;
    TestWorks w;
    AmpEmu emu{root.path()};
    std::thread link;
};

// The child's part: the three strategies on one load; the result goes down the pipe.
void RunLoad(const BenchLoad& b, int out) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);  // the controller's trace
    Row r;
    {
        Bench bench(b);
        if (bench.Ready()) {
            bench.Reset();
            r.complete = bench.Search(0, '0');
            r.fine = bench.Search(1, '0');
            r.fine.seconds += r.complete.seconds;
            bench.Reset();
            r.deep = bench.Search(0, '1');
            r.ok = true;
        }
    }
    if (write(out, &r, sizeof r) != ssize_t(sizeof r)) _exit(1);
    _exit(0);
}

bool Within(double swr, double best) { return swr <= best + 0.05; }
}  // namespace

int main() {
    const size_t n = sizeof kLoads / sizeof kLoads[0];
    std::vector<pid_t> pids(n);
    std::vector<int> pipes(n);
    for (size_t i = 0; i < n; ++i) {
        int fd[2];
        if (pipe(fd) != 0) return 1;
        pids[i] = fork();
        if (pids[i] == 0) {
            close(fd[0]);
            RunLoad(kLoads[i], fd[1]);
        }
        close(fd[1]);
        pipes[i] = fd[0];
    }
    printf("%-16s %8s %6s | %14s | %14s | %14s\n", "load", "MHz", "best", "complete", "complete+fine",
           "deep");
    int within[3] = {0, 0, 0}, worse = 0;
    double slowest = 0;
    for (size_t i = 0; i < n; ++i) {
        Row r;
        const bool got = read(pipes[i], &r, sizeof r) == ssize_t(sizeof r) && r.ok;
        close(pipes[i]);
        waitpid(pids[i], nullptr, 0);
        const BenchLoad& b = kLoads[i];
        const double best = tunebest::BestAny(ampemu::LossyNetwork(), b.load, b.freq).swr;
        if (!got) {
            printf("%-16s %8.3f %6.2f | no result\n", b.name, b.freq / 1e6, best);
            continue;
        }
        const Outcome o[3] = {r.complete, r.fine, r.deep};
        printf("%-16s %8.3f %6.2f |", b.name, b.freq / 1e6, best);
        for (int k = 0; k < 3; ++k) {
            within[k] += Within(o[k].swr, best);
            printf(" %6.2f %5.1f s%s|", o[k].swr, o[k].seconds, Within(o[k].swr, best) ? "  " : " *");
        }
        printf(" n=%d\n", r.deep.readings);
        worse += r.deep.swr > r.complete.swr + 0.005;
        if (r.deep.seconds > slowest) slowest = r.deep.seconds;
    }
    printf("within 0.05 of the best (* marks the others): complete %d/%zu (%.0f %%), complete+fine %d/%zu "
           "(%.0f %%), deep %d/%zu (%.0f %%)\n",
           within[0], n, 100.0 * within[0] / n, within[1], n, 100.0 * within[1] / n, within[2], n,
           100.0 * within[2] / n);
    printf("deep worse than complete on %d loads; slowest deep search %.1f s\n", worse, slowest);
    return 0;
}
