// The amplifier link's cadence and the controller's own figures, measured
// against the emulators over their pseudo-terminals: the status exchange
// with the real link thread in this process, the band follow and the idle
// CPU use with the controller binary in a scratch root.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "amp/alarms.h"
#include "amp/link.h"
#include "amp/ring.h"
#include "bench.h"
#include "support/fonts.h"
#include "support/free_port.h"
#include "support/process.h"
#include "support/sim_root.h"
#include "support/temp_root.h"
#include "support/vynemu.h"

namespace {
using Clock = std::chrono::steady_clock;

constexpr double kBaud = 115200;
constexpr double kBitsPerByte = 10;  // start, 8 data, stop
constexpr double kStatusPauseMs = 10, kReplyPauseMs = 20;

double WireMs(size_t bytes) { return 1000.0 * double(bytes) * kBitsPerByte / kBaud; }

// utime + stime of a /proc stat file, in seconds; -1 when unreadable.
// `children` gets cutime + cstime: the processes it started and waited for.
double StatCpu(const std::string& path, std::string* name, double* children = nullptr) {
    std::ifstream in(path);
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return -1;
    if (name) *name = stat.substr(open + 1, close - open - 1);
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    long ticks = 0, childTicks = 0;
    for (int i = 3; i <= 17 && fields >> f; ++i) {
        if (i == 14 || i == 15) ticks += std::stol(f);
        if (i == 16 || i == 17) childTicks += std::stol(f);
    }
    const double tick = double(sysconf(_SC_CLK_TCK));
    if (children) *children = double(childTicks) / tick;
    return double(ticks) / tick;
}

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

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

// The controller binary in its own root against the amplifier emulator
// (and the transceiver emulator on EXT IO when asked).
class Controller {
public:
    explicit Controller(bool withVyn) {
        CopySimFiles(root, {"opt/set", "usr/local/bin", "etc/network"});
        // A remote server of its own, beside any other instance on the machine.
        SetSetting("TcpPort", std::to_string(FreeLoopbackPort()));
        if (withVyn) {
            root.Write("/opt/set/antenna.txt",
                       "!Vyn\n"
                       "40m 7000000 7300000 1 1 0 0 0.7\n"
                       "20m 14000000 14350000 1 2 0 0 5.0\n");
            vyn = std::make_unique<VynEmu>(root.path());
        }
        if (!PlaceFonts(root)) return;
        pid = Spawn({KARVEL_BIN}, {"KARVEL_ROOT=" + root.path(), "KARVEL_PLATFORM=sim"}, root.At("/karvel.out"),
                    root.At("/karvel.err"), ArtDir());
    }
    ~Controller() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        WaitExit(pid, 15000);
    }
    // Started, and the link has sent what it queued at start (it then polls the counter).
    bool Ready() {
        if (pid <= 0) return false;
        if (WaitForText(root.At("/karvel.err"), "Timer thread started", 40000) == std::string::npos) return false;
        return WaitForText(emu.logPath(), "RX FM; ok", 20000) != std::string::npos;
    }
    // utime + stime of the process, in seconds; `children` as StatCpu.
    double CpuSeconds(double* children) const {
        return StatCpu("/proc/" + std::to_string(pid) + "/stat", nullptr, children);
    }
    // The same per thread, by thread name.
    std::map<std::string, double> ThreadCpu() const {
        std::map<std::string, double> out;
        std::error_code ec;
        for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
            std::string name;
            const double s = StatCpu(t.path().string() + "/stat", &name);
            if (s >= 0) out[name + " " + t.path().filename().string()] = s;
        }
        return out;
    }

    TempRoot root;
    AmpEmu emu{root.path()};
    std::unique_ptr<VynEmu> vyn;
    pid_t pid = -1;

private:
    // The value of one "Key: value" line of the root's setup file.
    void SetSetting(const std::string& key, const std::string& value) const {
        std::string setup = "\n" + root.Read("/opt/set/setup.txt");
        const size_t at = setup.find("\n" + key + ": ");
        if (at == std::string::npos) return;
        const size_t from = at + key.size() + 3;
        setup.replace(from, setup.find('\n', from) - from, value);
        root.Write("/opt/set/setup.txt", setup.substr(1));
    }
};

size_t FileSize(const std::string& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : size_t(n);
}

// The bytes of a file from offset `from` on.
std::string ReadFrom(const std::string& path, size_t from) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(from));
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t Count(const std::string& s, const std::string& text) {
    size_t n = 0;
    for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + text.size())) ++n;
    return n;
}

// A text awaited in a log past byte `from`, and when it showed (ms from t0).
struct Mark {
    std::string path, text;
    size_t from = 0;
    double ms = -1;
};

Mark MarkFor(const std::string& path, const std::string& text) { return Mark{path, text, FileSize(path)}; }

// Polls the logs every 0.2 ms until every mark has shown; false after 5 s.
bool AwaitMarks(const std::vector<Mark*>& marks, Clock::time_point t0) {
    const auto end = t0 + std::chrono::seconds(5);
    while (Clock::now() < end) {
        bool all = true;
        for (Mark* m : marks) {
            if (m->ms >= 0) continue;
            if (ReadFrom(m->path, m->from).find(m->text) != std::string::npos)
                m->ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            else
                all = false;
        }
        if (all) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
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
    if (!c.vyn || !c.vyn->running() || !c.Ready()) return false;
    const char* freqs[] = {"14070000", "7100000"};
    const std::string amp = c.emu.logPath(), err = c.root.At("/karvel.err");
    for (int i = 0; i < changes; ++i) {
        // Settled: the link polls the counter again after the last change.
        Sleep(0.3);
        const std::string f = freqs[i % 2];
        // The emulator logs a status block that carries a new frequency; the
        // controller traces the filter command it queues.
        Mark block = MarkFor(c.vyn->logPath(), "TX status f=" + f), queued = MarkFor(err, "SET FILTER");
        Mark fa = MarkFor(amp, "RX FA"), sf = MarkFor(amp, "RX SF");
        const auto t0 = Clock::now();
        c.vyn->Control("freq " + f);
        if (!AwaitMarks({&block, &queued, &fa, &sf}, t0)) return false;
        const std::string log = ReadFrom(amp, fa.from);
        const size_t a = log.find("RX FA"), b = log.find("RX SF");
        const bool ordered = a < b;
        if (!ordered) out->faBeforeSf = false;
        const int polls = ordered ? int(Count(log.substr(a, b - a), "RX ST")) : 0;
        out->samples.push_back(FollowStages{block.ms, queued.ms, fa.ms, sf.ms, polls});
        WaitForText(amp, "RX FM; ok", 5000, fa.from + b);
    }
    return !out->samples.empty();
}

bool MeasureIdleCpu(double seconds, double* percent, std::string* threads) {
    Controller c(false);
    if (!c.Ready()) return false;
    Sleep(1.0);
    double children0 = 0, children1 = 0;
    const double cpu0 = c.CpuSeconds(&children0);
    const auto each0 = c.ThreadCpu();
    const auto t0 = Clock::now();
    Sleep(seconds);
    const double cpu1 = c.CpuSeconds(&children1);
    const auto each1 = c.ThreadCpu();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    if (cpu0 < 0 || cpu1 < 0) return false;
    *percent = 100.0 * (cpu1 - cpu0 + children1 - children0) / wall;
    // The busiest threads, for finding where the time goes.
    std::vector<std::pair<double, std::string>> busy;
    for (const auto& [name, s1] : each1) {
        const auto at = each0.find(name);
        const double d = s1 - (at == each0.end() ? 0 : at->second);
        if (d > 0) busy.push_back({100.0 * d / wall, name});
    }
    if (children1 > children0) busy.push_back({100.0 * (children1 - children0) / wall, "board commands"});
    std::sort(busy.rbegin(), busy.rend());
    char b[64];
    for (const auto& [pc, name] : busy) {
        snprintf(b, sizeof b, "%s%s %.2f %%", threads->empty() ? "" : ", ", name.c_str(), pc);
        *threads += b;
    }
    return true;
}
