// ampemu: stands in for the amplifier's microcontroller on a pseudo-terminal.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "amp/emulator.hpp"
#include "amp/pty_link.hpp"
#include "common/emu_main.hpp"

namespace {

// Passing this limit empties the whole output queue; it is not trimmed to fit.
constexpr std::size_t kMaxPendingOut = 64 * 1024;

struct Options {
    std::string link;
    std::string control;
    std::string log;
    int model = 0;
};

constexpr const char* kUsage =
    "usage: ampemu --link PATH [--control PATH] [--log PATH] [--model 0|1]\n"
    "       ampemu --help   (also lists the lines the control FIFO takes)\n";

// Each option takes the argument after it as its value, and a repeated option overwrites the
// earlier one. A lone --help fails here for lack of a value, which does no harm because
// HelpOrBadArguments looks for help before it looks at this result.
bool ParseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return false;
        const std::string v = argv[++i];
        if (a == "--link") {
            o.link = v;
        } else if (a == "--control") {
            o.control = v;
        } else if (a == "--log") {
            o.log = v;
        } else if (a == "--model" && (v == "0" || v == "1")) {
            o.model = v == "1" ? 1 : 0;
        } else {
            return false;
        }
    }
    return !o.link.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    const int early =
        simcommon::HelpOrBadArguments(argc, argv, ParseArgs(argc, argv, opt), kUsage, ampemu::ControlHelp());
    if (early >= 0) return early;
    // Signals are blocked before the FIFO and the link exist, so a SIGTERM during set-up waits for
    // the loop, which then ends and lets the clean-up run.
    const int sigFd = simcommon::SignalFd("ampemu");
    if (sigFd < 0) return 1;

    std::FILE* logFile = simcommon::OpenLog("ampemu", opt.log);
    if (logFile == nullptr) return 1;
    const simcommon::LogSink log(logFile);

    // An overlong line is refused whole rather than run cut short.
    simcommon::ControlChannel control(opt.control, simcommon::ControlChannel::Overlong::kMark);
    if (!simcommon::OpenControl("ampemu", opt.control, control)) return 1;
    std::string err;
    ampemu::PtyLink link;
    if (!ampemu::OpenPtyLink(opt.link, link, err)) {
        std::fprintf(stderr, "ampemu: %s\n", err.c_str());
        // The FIFO already exists by now, and this return skips the clean-up at the end.
        if (!opt.control.empty()) unlink(opt.control.c_str());
        return 1;
    }
    std::printf("ampemu: link %s -> %s\n", opt.link.c_str(), link.slaveName.c_str());
    // Standard output is fully buffered when piped; the flush lets a launcher read the slave name
    // at once.
    std::fflush(stdout);

    ampemu::Emulator emu(opt.model, log);
    std::string pending;
    bool running = true;
    auto onLine = [&](std::string_view line) {
        const ampemu::ControlResult r = emu.OnControlLine(line, ampemu::Clock::now());
        return !r.quit;
    };

    while (running) {
        // Rebuilt on each pass because Drain may reopen the FIFO under another descriptor. Without
        // --control the descriptor is -1, which poll skips. POLLOUT is asked for only while output
        // waits, or poll would return at once whenever the master is writable.
        pollfd fds[3] = {{sigFd, POLLIN, 0}, {control.fd(), POLLIN, 0}, {link.master, POLLIN, 0}};
        if (!pending.empty()) fds[2].events |= POLLOUT;
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            std::perror("ampemu: poll");
            break;
        }
        if (fds[0].revents & POLLIN) break;
        // Control first: a command written before a frame takes effect before it.
        if (fds[1].revents & (POLLIN | POLLHUP)) running = control.Drain(onLine);
        // The held slave descriptor keeps the master from hanging up while the
        // controller has the port closed, so POLLHUP needs no handling here.
        if (fds[2].revents & POLLIN) {
            char buf[256];
            // Takes at most 256 bytes per pass; poll reports the rest again, after the control
            // lines have had their turn.
            const ssize_t n = read(link.master, buf, sizeof buf);
            if (n > 0) {
                pending += emu.OnLinkBytes(std::string_view(buf, static_cast<std::size_t>(n)), ampemu::Clock::now());
                // Nobody reads the slave: drop what it cannot take rather than grow.
                if (pending.size() > kMaxPendingOut) pending.clear();
            }
        }
        if (!pending.empty()) simcommon::WritePending(link.master, pending);
    }

    // The symlink goes while the pseudo-terminal is still open, so the path does not outlive the
    // slave it names.
    simcommon::RemoveIfLink(opt.link);
    if (!opt.control.empty()) unlink(opt.control.c_str());
    ampemu::ClosePtyLink(link);
    simcommon::CloseLog(logFile);
    close(sigFd);
    return 0;
}
