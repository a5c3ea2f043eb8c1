// vynemu: stands in for the VYN transceiver: streams EXT IO messages on one
// pseudo-terminal and offers its CAT port on others.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "amp/pty_link.hpp"
#include "common/emu_main.hpp"
#include "common/parse.hpp"
#include "vyn/extio.hpp"
#include "vyn/vyn_state.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// Nobody reads the port: stop queueing whole messages beyond this.
constexpr std::size_t kMaxPendingOut = 16 * 1024;

// Only extio is mandatory; the control and log paths may stay empty and are handed on as they are.
struct Options {
    std::string extio;
    std::vector<std::string> cats;
    std::string control;
    std::string log;
    int statusMs = 50;
    int spectrumMs = 100;
};

constexpr const char* kUsage =
    "usage: vynemu --extio PATH [--cat PATH]... [--control PATH] [--log PATH]\n"
    "              [--status-ms N] [--spectrum-ms N]\n"
    "       vynemu --help   (also lists the lines the control FIFO takes)\n"
    "The log has one line per message: \"RX <command>\" from the EXT IO port,\n"
    "\"TX status f=<Hz> tx=<0|1>\" when a status block carries a change,\n"
    "\"CAT RX <message>\" and \"CAT TX <message>\" on the CAT ports.\n";

// The upper limit keeps the value well inside an int. A refused text leaves `out` as it was.
bool ToMs(const std::string& v, int& out) {
    long n = 0;
    if (!simcommon::ToLong(v, n) || n < 1 || n > 60000) return false;
    out = static_cast<int>(n);
    return true;
}

// Each option takes a value, so the loop consumes arguments in pairs and a lone last word fails,
// --help included. A repeated --cat adds another port, while a repeat of the other options
// replaces the earlier value.
bool ParseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return false;
        const std::string v = argv[++i];
        if (a == "--extio")
            o.extio = v;
        else if (a == "--cat")
            o.cats.push_back(v);
        else if (a == "--control")
            o.control = v;
        else if (a == "--log")
            o.log = v;
        else if (a == "--status-ms") {
            if (!ToMs(v, o.statusMs)) return false;
        } else if (a == "--spectrum-ms") {
            if (!ToMs(v, o.spectrumMs)) return false;
        } else
            return false;
    }
    return !o.extio.empty();
}

// One pseudo-terminal with the bytes still to be written to it. The splitter serves the CAT ports;
// input on the EXT IO port goes through the emulator's CommandReader instead.
struct Port {
    std::string path;
    ampemu::PtyLink link;
    std::string pending;
    vynemu::MessageSplitter split;
};

void WritePending(Port& p) { simcommon::WritePending(p.link.master, p.pending); }

// The limit is tested before the append, so a message goes in whole or not at all: with 16383
// bytes waiting it is still taken, with 16384 it is dropped. A port with a negative descriptor
// takes nothing.
void Queue(Port& p, const std::string& bytes) {
    if (p.link.master >= 0 && p.pending.size() < kMaxPendingOut) p.pending += bytes;
}

// Clearing the pending bytes keeps PollSet from asking for POLLOUT on a port that is gone.
void ClosePort(Port& p) {
    simcommon::RemoveIfLink(p.path);
    ampemu::ClosePtyLink(p.link);
    p.pending.clear();
}

// Owns the ports and the simulated state, and is driven from Run's loop alone, hence no locks. It
// keeps references to the options and the log, so both must outlive it.
class Emulator {
public:
    Emulator(const Options& o, const simcommon::LogSink& log) : opt_(o), log_(log) {}

    // On failure the ports opened so far stay open, so the caller must still call Close.
    bool Open(std::string& err) {
        if (!ampemu::OpenPtyLink(opt_.extio, extio_.link, err)) return false;
        extio_.path = opt_.extio;
        for (const auto& path : opt_.cats) {
            cats_.push_back(Port{});
            cats_.back().path = path;
            if (!ampemu::OpenPtyLink(path, cats_.back().link, err)) return false;
        }
        std::printf("vynemu: extio %s -> %s\n", opt_.extio.c_str(), extio_.link.slaveName.c_str());
        for (const auto& c : cats_) std::printf("vynemu: cat %s -> %s\n", c.path.c_str(), c.link.slaveName.c_str());
        // A redirected stdout is block buffered; the flush lets a waiting script read the terminal
        // names before streaming starts.
        std::fflush(stdout);
        return true;
    }

    void Close() {
        ClosePort(extio_);
        for (auto& c : cats_) ClosePort(c);
    }

    // ApplyControl changes the state itself. What needs the ports or the log comes back in the
    // result and is carried out here.
    void OnControl(const std::string& line) {
        const vynemu::ControlResult r = vynemu::ApplyControl(line, st_);
        log_((r.understood ? "CTL " : "CTL? ") + line);
        if (!r.catEmit.empty()) {
            for (auto& c : cats_) Queue(c, r.catEmit);
            log_("CAT TX " + r.catEmit);
        }
        if (r.catGone) {
            // The entries stay in cats_, so the positions Run matches against the poll set do not
            // shift.
            for (auto& c : cats_) ClosePort(c);
        }
        if (r.stateLine) log_(vynemu::StateLine(st_));
    }

    // Due messages go out; returns the wait until the next one.
    int Stream(Clock::time_point now) {
        // Both deadlines start at the clock's epoch, so the first call serves both. The next
        // deadline counts from now, not from the missed one: a 50 ms status due at 100 but served
        // at 130 comes next at 180, without a burst to catch up.
        if (now >= nextStatus_) {
            nextStatus_ = now + Ms(opt_.statusMs);
            SendStatus();
        }
        if (now >= nextSpectrum_) {
            nextSpectrum_ = now + Ms(opt_.spectrumMs);
            // The deadline above moves on even while silent, so the wait computed below stays
            // positive.
            if (!st_.silent) Send(vynemu::Header(0, '0', vynemu::kSpectrumBins) + vynemu::SpectrumLine(st_, noise_));
        }
        const auto next = std::min(nextStatus_, nextSpectrum_);
        // The cast drops the fraction: 9.7 ms becomes 9, and the added one makes it 10. Without it
        // poll would wake early and the loop would spin until the deadline.
        return static_cast<int>(std::chrono::duration_cast<Ms>(next - now).count()) + 1;
    }

    void OnExtio() {
        const std::string in = ReadSome(extio_);
        for (const auto& cmd : reader_.Feed(in, st_)) log_("RX " + cmd);
    }

    void OnCat(Port& p) {
        const std::string in = ReadSome(p);
        for (const auto& msg : p.split.Feed(in)) {
            log_("CAT RX " + msg);
            // The answer goes to the asking port alone. A muted port still has its request logged.
            if (msg == "DT;" && !st_.catMute) {
                Queue(p, st_.catAnswer);
                log_("CAT TX " + st_.catAnswer);
            }
        }
    }

    Port& extio() { return extio_; }
    std::vector<Port>& cats() { return cats_; }

private:
    // Takes at most 512 bytes; what remains keeps the descriptor readable, so the next poll
    // returns at once. An error or end of file gives an empty string, which callers feed on like
    // any other.
    static std::string ReadSome(Port& p) {
        char buf[512];
        const ssize_t n = read(p.link.master, buf, sizeof buf);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }

    // A message whole, after any garbage burst asked for.
    void Send(const std::string& msg) {
        if (st_.garbagePending > 0) {
            std::string junk(static_cast<std::size_t>(st_.garbagePending), '\0');
            // The generator has a fixed seed, so repeated runs with the same control lines send
            // the same junk.
            for (auto& c : junk) c = static_cast<char>(rng_() & 0xFF);
            st_.garbagePending = 0;
            Queue(extio_, junk);
        }
        Queue(extio_, msg);
    }

    void SendStatus() {
        // Leaving before the faults are consumed keeps a pending cut or bad length waiting until
        // the stream resumes.
        if (st_.silent) return;
        // The block carries one VFO at a time: alternate so both stay known.
        const bool carryB = carryB_;
        carryB_ = !carryB_;
        // Only the length in the header changes; the block keeps its size, so a reader that goes
        // by the header runs on into later messages.
        const int len = st_.badLenPending ? 2000 : vynemu::kStatusBytes;
        st_.badLenPending = false;
        std::string block = vynemu::StatusBlock(st_, carryB);
        if (st_.cutPending >= 0) {
            // The control line admits 0 to 30 here, so the block only gets shorter; with 0 the
            // bare header goes out.
            block.resize(static_cast<std::size_t>(st_.cutPending));
            st_.cutPending = -1;
            // Send does not look at this flag, so the cut block still goes out, while a spectrum
            // line due in the same Stream call is held back.
            st_.silent = st_.silentAfterCut;
            log_("TX cut status block, " + std::to_string(block.size()) + " bytes" +
                 (st_.silent ? ", then silent" : ""));
        }
        Send(vynemu::Header(1, '1', len) + block);
        // ActiveFreq is logged only with the block that carries the active VFO, which is every
        // second one: at 50 ms a change can take about 100 ms to show.
        if (carryB != st_.vfoB) return;
        const std::string line = "TX status f=" + std::to_string(st_.ActiveFreq()) + " tx=" + (st_.tx ? "1" : "0");
        if (line != lastStatus_) log_(line);
        lastStatus_ = line;
    }

    const Options& opt_;
    const simcommon::LogSink& log_;
    vynemu::VynState st_;
    vynemu::CommandReader reader_;
    Port extio_;
    std::vector<Port> cats_;
    Clock::time_point nextStatus_{};
    Clock::time_point nextSpectrum_{};
    bool carryB_ = false;
    std::uint32_t noise_ = 12345;
    std::minstd_rand rng_{7};
    std::string lastStatus_;
};

// The descriptors to watch: signal, control, EXT IO, then each open CAT port.
std::vector<pollfd> PollSet(int sigFd, int ctlFd, Emulator& emu) {
    // Run relies on these positions: 0 signal, 1 control, 2 EXT IO, 3 + i for CAT port i. A
    // negative descriptor keeps its place, as poll ignores it.
    std::vector<pollfd> fds{{sigFd, POLLIN, 0}, {ctlFd, POLLIN, 0}, {emu.extio().link.master, POLLIN, 0}};
    // POLLOUT is asked for only with bytes waiting; a writable port would otherwise end each poll
    // at once.
    if (!emu.extio().pending.empty()) fds[2].events |= POLLOUT;
    for (auto& c : emu.cats()) {
        fds.push_back({c.link.master, static_cast<short>(POLLIN | (c.pending.empty() ? 0 : POLLOUT)), 0});
    }
    return fds;
}

int Run(const Options& opt, const simcommon::LogSink& log) {
    const int sigFd = simcommon::SignalFd("vynemu");
    if (sigFd < 0) return 1;
    simcommon::ControlChannel control(opt.control);
    if (!simcommon::OpenControl("vynemu", opt.control, control)) return 1;
    std::string err;
    Emulator emu(opt, log);
    int rc = 0;
    // A failed open skips the loop but still passes through the clean-up at the end.
    if (!emu.Open(err)) {
        std::fprintf(stderr, "vynemu: %s\n", err.c_str());
        rc = 1;
    }
    auto onLine = [&](std::string_view text) {
        // Trailing blanks and carriage returns go; blank lines are no commands.
        while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
        if (!text.empty()) emu.OnControl(std::string(text));
        return true;
    };
    while (rc == 0) {
        // Streaming comes before the poll set is built, so freshly queued bytes get their POLLOUT.
        const int wait = emu.Stream(Clock::now());
        std::vector<pollfd> fds = PollSet(sigFd, control.fd(), emu);
        if (poll(fds.data(), fds.size(), wait) < 0) {
            // An interrupted poll starts the round again, which also recomputes the wait.
            if (errno == EINTR) continue;
            std::perror("vynemu: poll");
            break;
        }
        if (fds[0].revents & POLLIN) break;
        // A failed control FIFO only ends the control lines: the stream goes on.
        if (fds[1].revents & (POLLIN | POLLHUP)) (void)control.Drain(onLine);
        if (fds[2].revents & POLLIN) emu.OnExtio();
        // Tried in each round whatever poll reported, so bytes left from earlier rounds move on as
        // soon as possible.
        WritePending(emu.extio());
        for (std::size_t i = 0; i < emu.cats().size(); ++i) {
            Port& c = emu.cats()[i];
            if (c.link.master < 0) continue;
            // The poll set was taken before the control lines ran, and "catgone" may have closed
            // ports since; comparing descriptors keeps a stale event from causing a read.
            if (i + 3 < fds.size() && fds[i + 3].fd == c.link.master && (fds[i + 3].revents & POLLIN)) emu.OnCat(c);
            WritePending(c);
        }
    }
    emu.Close();
    if (!opt.control.empty()) unlink(opt.control.c_str());
    close(sigFd);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    // ParseArgs runs first, as an argument of this call, so `opt` is filled by the time it
    // returns. A negative result means carry on.
    const int early =
        simcommon::HelpOrBadArguments(argc, argv, ParseArgs(argc, argv, opt), kUsage, vynemu::ControlHelp());
    if (early >= 0) return early;
    std::FILE* logFile = simcommon::OpenLog("vynemu", opt.log);
    if (logFile == nullptr) return 1;
    const simcommon::LogSink log(logFile);
    const int rc = Run(opt, log);
    simcommon::CloseLog(logFile);
    return rc;
}
