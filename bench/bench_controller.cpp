/*
 * Starts the controller binary as a separate process and measures it from outside, through the
 * text it and the emulators log and the CPU counters in /proc. The constructor prepares files and
 * settings before it spawns the process, and Ready must succeed before a measurement means
 * anything. FollowBand notes the log sizes, changes the frequency and times new text beyond those
 * sizes. MeasureCpu instead takes the difference of two counter readings around a sleep.
 */
#include "bench_controller.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/fonts.h"
#include "support/free_port.h"
#include "support/sim_root.h"

namespace {
using Clock = std::chrono::steady_clock;

// utime + stime of a /proc stat file, in seconds; -1 when unreadable.
// `children` gets cutime + cstime: the processes it started and waited for.
double StatCpu(const std::string& path, std::string* name, double* children = nullptr) {
    std::ifstream in(path);
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name stands in parentheses and may itself hold spaces or parentheses, so the last ')'
    // ends it.
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return -1;
    if (name) *name = stat.substr(open + 1, close - open - 1);
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    long ticks = 0, childTicks = 0;
    // Counting starts at 3 because the process number and the name, fields 1 and 2, lie before the
    // cut.
    for (int i = 3; i <= 17 && fields >> f; ++i) {
        if (i == 14 || i == 15) ticks += std::stol(f);
        if (i == 16 || i == 17) childTicks += std::stol(f);
    }
    const double tick = double(sysconf(_SC_CLK_TCK));
    if (children) *children = double(childTicks) / tick;
    return double(ticks) / tick;
}

// Sets "Key: value" in the root's setup file.
void SetSetting(const TempRoot& root, const std::string& key, const std::string& value) {
    // The added newline lets the search match a key on the first line too, and only at the start
    // of a line; it is dropped again on writing.
    std::string setup = "\n" + root.Read("/opt/set/setup.txt");
    const size_t at = setup.find("\n" + key + ": ");
    if (at == std::string::npos) return;
    // Skips the newline, the key, the colon and the space: for "TcpPort" that is 7 + 3 = 10
    // characters. A value on a last line without a newline is replaced up to the end of the text.
    const size_t from = at + key.size() + 3;
    setup.replace(from, setup.find('\n', from) - from, value);
    root.Write("/opt/set/setup.txt", setup.substr(1));
}

size_t FileSize(const std::string& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    // A log that does not exist yet counts as empty, so a mark on it searches from its first byte.
    return ec ? 0 : size_t(n);
}

// The bytes of a file from offset `from` on.
std::string ReadFrom(const std::string& path, size_t from) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(from));
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Counts matches that do not overlap; `text` must not be empty, since the search advances by its
// length.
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

// Take the mark before causing the event: text already in the log by then is not seen.
Mark MarkFor(const std::string& path, const std::string& text) { return Mark{path, text, FileSize(path)}; }

// Polls the logs every 0.2 ms until every mark has shown; false after 15 s.
bool AwaitMarks(const std::vector<Mark*>& marks, Clock::time_point t0) {
    const auto end = t0 + std::chrono::seconds(15);
    while (Clock::now() < end) {
        bool all = true;
        for (Mark* m : marks) {
            if (m->ms >= 0) continue;
            // Reads again from the mark's start each round, so text written in two pieces is still
            // found whole.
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

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

Controller::Controller(bool withVyn, const Settings& settings, bool remoteFiles) {
    CopySimFiles(root, {"opt/set", "usr/local/bin", "etc/network"});
    if (remoteFiles) CopySimFiles(root, {"etc", "sim"});
    // A remote server of its own, beside any other instance on the machine.
    SetSetting(root, "TcpPort", std::to_string(FreeLoopbackPort()));
    // Applied after the port above, so a caller's own TcpPort wins. A key missing from the setup
    // file is ignored.
    for (const auto& [key, value] : settings) SetSetting(root, key, value);
    if (withVyn) {
        root.Write("/opt/set/antenna.txt",
                   "!Vyn\n"
                   "40m 7000000 7300000 1 1 0 0 0.7\n"
                   "20m 14000000 14350000 1 2 0 0 5.0\n");
        vyn = std::make_unique<VynEmu>(root.path());
    }
    // Without the fonts nothing is started: pid stays -1, Ready returns false and the destructor
    // has nothing to stop.
    if (!PlaceFonts(root)) return;
    pid = Spawn({KARVEL_BIN}, {"KARVEL_ROOT=" + root.path(), "KARVEL_PLATFORM=sim"}, root.At("/karvel.out"),
                root.At("/karvel.err"), ArtDir());
}

Controller::~Controller() {
    // The process is stopped here, in the body, while the emulators and the root still exist;
    // members are destroyed only afterwards.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    WaitExit(pid, 15000);
}

bool Controller::Ready() {
    if (pid <= 0) return false;
    if (WaitForText(root.At("/karvel.err"), "Timer thread started", 40000) == std::string::npos) return false;
    return WaitForText(emu.logPath(), "RX FM; ok", 20000) != std::string::npos;
}

double Controller::CpuSeconds(double* children) const {
    return StatCpu("/proc/" + std::to_string(pid) + "/stat", nullptr, children);
}

std::map<std::string, double> Controller::ThreadCpu() const {
    std::map<std::string, double> out;
    std::error_code ec;
    for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::string name;
        const double s = StatCpu(t.path().string() + "/stat", &name);
        // The thread number in the key keeps threads of the same name apart. A thread that ended
        // before its file was read gives -1 and is left out.
        if (s >= 0) out[name + " " + t.path().filename().string()] = s;
    }
    return out;
}

bool FollowBand(Controller& c, int changes, BandFollow* out) {
    if (!c.vyn) return false;
    const char* freqs[] = {"14070000", "7100000"};
    const std::string amp = c.emu.logPath(), err = c.root.At("/karvel.err");
    for (int i = 0; i < changes; ++i) {
        // Settled: the link polls the counter again after the last change.
        Sleep(0.3);
        // Even rounds go to 20 m and odd ones to 40 m, so each round after the first crosses
        // bands.
        const std::string f = freqs[i % 2];
        // The emulator logs a status block that carries a new frequency; the
        // controller traces the filter command it queues.
        Mark block = MarkFor(c.vyn->logPath(), "TX status f=" + f), queued = MarkFor(err, "SET FILTER");
        Mark fa = MarkFor(amp, "RX FA"), sf = MarkFor(amp, "RX SF");
        const auto t0 = Clock::now();
        c.vyn->Control("freq " + f);
        if (!AwaitMarks({&block, &queued, &fa, &sf}, t0)) return false;
        // Both positions below count from fa.from, so they show the order in the log itself, even
        // when one polling round found both marks.
        const std::string log = ReadFrom(amp, fa.from);
        const size_t a = log.find("RX FA"), b = log.find("RX SF");
        const bool ordered = a < b;
        if (!ordered) out->faBeforeSf = false;
        // Out of order, b - a would wrap around as an unsigned value, so the count is left at 0.
        const int polls = ordered ? int(Count(log.substr(a, b - a), "RX ST")) : 0;
        out->samples.push_back(FollowStages{block.ms, queued.ms, fa.ms, sf.ms, polls});
        // Lets the rest of this change's commands finish before the next round sets its marks. A
        // timeout here does not fail the measurement.
        WaitForText(amp, "RX FM; ok", 5000, fa.from + b);
    }
    return !out->samples.empty();
}

bool MeasureCpu(Controller& c, double seconds, double* percent, std::string* threads) {
    double children0 = 0, children1 = 0;
    const double cpu0 = c.CpuSeconds(&children0);
    const auto each0 = c.ThreadCpu();
    const auto t0 = Clock::now();
    Sleep(seconds);
    const double cpu1 = c.CpuSeconds(&children1);
    const auto each1 = c.ThreadCpu();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    // A reading of -1 means the process is gone. Otherwise its own and its children's time are
    // added: 0.10 s and 0.05 s over 20 s give 0.75 %.
    if (cpu0 < 0 || cpu1 < 0) return false;
    *percent = 100.0 * (cpu1 - cpu0 + children1 - children0) / wall;
    // The busiest threads, for finding where the time goes.
    std::vector<std::pair<double, std::string>> busy;
    for (const auto& [name, s1] : each1) {
        const auto at = each0.find(name);
        // A thread started during the window has no earlier reading and counts from 0.
        const double d = s1 - (at == each0.end() ? 0 : at->second);
        if (d > 0) busy.push_back({100.0 * d / wall, name});
    }
    if (children1 > children0) busy.push_back({100.0 * (children1 - children0) / wall, "board commands"});
    // Sorting through reverse iterators puts the largest share first.
    std::sort(busy.rbegin(), busy.rend());
    char b[64];
    for (const auto& [pc, name] : busy) {
        snprintf(b, sizeof b, "%s%s %.2f %%", threads->empty() ? "" : ", ", name.c_str(), pc);
        *threads += b;
    }
    return true;
}
