// ft817emu: a transceiver answering the byte-oriented CAT protocol on a
// pseudo-terminal (5-byte commands, 38400 baud, 8 data bits, 2 stop bits).
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "amp/pty_link.hpp"
#include "common/emu_main.hpp"
#include "ft817/radio.hpp"

namespace {

// Going past this limit discards the whole backlog, not just the excess.
constexpr std::size_t kMaxPendingOut = 64 * 1024;

constexpr const char* kUsage =
    "usage: ft817emu --link PATH [--control FIFO] [--log FILE]\n"
    "       ft817emu --help   (also lists the lines the control FIFO takes)\n"
    "log lines: RX <hex of the 5 command bytes>, TX <hex of what was sent>,\n"
    "           CTL <line>, CTL? <line> (refused, followed by USAGE), STATE ...\n";

struct Options {
    std::string link, control, log;
};

// Takes options in pairs; a repeated option keeps its last value. With the program name counted,
// whole pairs make argc odd, so a lone "--link" (argc 2) is refused by the final test.
bool ParseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--link")
            o.link = v;
        else if (a == "--control")
            o.control = v;
        else if (a == "--log")
            o.log = v;
        else
            return false;
    }
    return argc % 2 == 1 && !o.link.empty();
}

// The port settings of the radio's CAT jack.
bool SetLine38400_8N2(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    // Raw mode keeps the terminal layer from echoing or translating bytes; a 0x0D in a command
    // would otherwise be open to change. It also sets 8 data bits without parity, so only the
    // second stop bit is added below.
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD | CSTOPB;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B38400);
    cfsetospeed(&tio, B38400);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

using Clock = std::chrono::steady_clock;

// Replies of a slow radio, each due at its own time, in the order of their commands.
struct Delayed {
    Clock::time_point due;
    std::string bytes;
};

// Moves the replies that are due into `pending`; returns the poll time-out
// until the next one (-1: none waits).
int ReleaseDue(std::deque<Delayed>& held, std::string& pending) {
    const auto now = Clock::now();
    // Only the front is tested, which keeps replies in command order. If the delay drops from 500
    // to 0 ms, a later reply may be due earlier but still waits behind the first.
    while (!held.empty() && held.front().due <= now) {
        pending += held.front().bytes;
        held.pop_front();
    }
    if (held.empty()) return -1;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(held.front().due - now).count();
    // The cast cuts to whole milliseconds, so one is added: with 2.4 ms left the wait is 3, not 2.
    // Otherwise poll would wake too early and the loop would spin with a time-out of 0.
    return int(std::max<long long>(ms, 0)) + 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    const int early =
        simcommon::HelpOrBadArguments(argc, argv, ParseArgs(argc, argv, opt), kUsage, ft817emu::ControlHelp());
    // A negative value means carry on; anything else is the exit status.
    if (early >= 0) return early;
    const int sigFd = simcommon::SignalFd("ft817emu");
    if (sigFd < 0) return 1;
    std::FILE* logFile = simcommon::OpenLog("ft817emu", opt.log);
    if (logFile == nullptr) return 1;
    ft817emu::Radio radio{simcommon::LogSink(logFile)};

    simcommon::ControlChannel control(opt.control);
    if (!simcommon::OpenControl("ft817emu", opt.control, control)) return 1;
    std::string err;
    ampemu::PtyLink link;
    if (!ampemu::OpenPtyLink(opt.link, link, err) || !SetLine38400_8N2(link.slaveHold)) {
        // An empty err leaves errno as the reason, as when SetLine38400_8N2 fails.
        std::fprintf(stderr, "ft817emu: %s\n", err.empty() ? std::strerror(errno) : err.c_str());
        if (!opt.control.empty()) unlink(opt.control.c_str());
        return 1;
    }
    std::printf("ft817emu: link %s -> %s\n", opt.link.c_str(), link.slaveName.c_str());
    // A stdout that is a pipe is fully buffered, so without the flush a waiting script would not
    // see the link line yet.
    std::fflush(stdout);

    std::string pending;
    std::deque<Delayed> held;
    bool running = true;
    // Control lines write straight into pending, so garbage is not delayed and can overtake held
    // replies.
    auto onLine = [&](std::string_view line) { return radio.OnControlLine(line, pending); };
    while (running) {
        // Must run before the events are chosen: a reply released here makes pending non-empty and
        // so asks for POLLOUT in the same pass.
        const int wait = ReleaseDue(held, pending);
        pollfd fds[3] = {{sigFd, POLLIN, 0}, {control.fd(), POLLIN, 0}, {link.master, POLLIN, 0}};
        // Asked for only when there is something to write; a writable port would otherwise make
        // every poll return at once.
        if (!pending.empty()) fds[2].events |= POLLOUT;
        if (poll(fds, 3, wait) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents & POLLIN) break;
        // A false result ends the loop only after this pass, so port input and pending output are
        // still handled once more.
        if (fds[1].revents & (POLLIN | POLLHUP)) running = control.Drain(onLine);
        if (fds[2].revents & POLLIN) {
            char buf[256];
            const ssize_t n = read(link.master, buf, sizeof buf);
            if (n > 0) {
                std::string reply = radio.OnBytes(std::string_view(buf, std::size_t(n)));
                // One delay covers the whole read: replies to several commands that arrived
                // together share one due time.
                const int delay = radio.replyDelayMs();
                // Behind a held reply, even an undelayed one waits its turn.
                if ((delay > 0 || !held.empty()) && !reply.empty())
                    held.push_back({Clock::now() + std::chrono::milliseconds(delay), std::move(reply)});
                else
                    pending += reply;
            }
        }
        // Nobody reads the port: drop what it cannot take rather than grow.
        if (pending.size() > kMaxPendingOut) pending.clear();
        simcommon::WritePending(link.master, pending);
    }

    // A quit line, a stop signal and a failed poll all leave through here. Replies still held or
    // pending are dropped.
    simcommon::RemoveIfLink(opt.link);
    if (!opt.control.empty()) unlink(opt.control.c_str());
    ampemu::ClosePtyLink(link);
    simcommon::CloseLog(logFile);
    close(sigFd);
    return 0;
}
