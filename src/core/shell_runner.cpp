#include "core/shell_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/log.h"

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;
// What a command still gets once shutdown has begun.
constexpr auto kStopGrace = std::chrono::seconds(2);
// Between asking a command's process group to end and killing it.
constexpr auto kTermGrace = std::chrono::milliseconds(500);
// Without a process descriptor (an old kernel) the wait looks this often.
constexpr int kPollSliceMs = 20;

// When shutdown began (0: it has not); the event descriptor wakes every wait.
std::atomic<Clock::rep> stopAt{0};
int StopEvent() {
    static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

bool Stopping() { return stopAt.load() != 0; }

// The command's own deadline, cut short once shutdown has begun.
Clock::time_point Deadline(Clock::time_point start, CommandLimit limit) {
    Clock::time_point end = start + limit;
    const Clock::rep stop = stopAt.load();
    if (stop != 0) end = std::min(end, std::max(start, Clock::time_point(Clock::duration(stop))) + kStopGrace);
    return end;
}

// A descriptor that becomes readable when the process ends; -1 on a kernel
// without them (the wait then looks every few milliseconds). The system call
// directly: the C library's declaration is not usable from C++ everywhere.
int ProcessFd(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }

int ExitStatus(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

// /bin/sh -c cmd in a session (and so a process group) of its own, with the
// default signal dispositions and an empty mask: the controller ignores
// SIGPIPE and blocks its stop signals, and neither may reach the command.
// Its standard output goes to `out` when that is not -1.
pid_t Spawn(const std::string& cmd, const std::string& shown, int out) {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    std::string line = cmd;
    char sh[] = "sh", dashC[] = "-c";
    char* argv[] = {sh, dashC, line.data(), nullptr};
    pid_t pid = -1;
    const int err = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0) {
        LogError("can't start \"%s\": %s", shown.c_str(), std::strerror(err));
        return -1;
    }
    return pid;
}

// Takes bytes of the command's output; false stops the reading.
using Bytes = std::function<bool(const char* data, size_t n)>;

// One command from its start to its end.
class Child {
public:
    Child(const std::string& cmd, CommandLimit limit, int out, pid_t pid)
        : cmd_(cmd), limit_(limit), start_(Clock::now()), out_(out), pid_(pid), pidfd_(ProcessFd(pid)) {}
    ~Child() {
        Close(out_);
        Close(pidfd_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Hands the output to `bytes` while the command runs and returns its
    // exit status; at the deadline its process group is ended.
    int Wait(const Bytes& bytes) {
        for (;;) {
            int raw = 0;
            const pid_t r = waitpid(pid_, &raw, WNOHANG);
            if (r == pid_ || (r < 0 && errno == ECHILD)) {
                Drain(bytes);
                return r == pid_ ? ExitStatus(raw) : -1;
            }
            const bool stopping = Stopping();
            const Clock::time_point deadline = Deadline(start_, limit_);
            const auto now = Clock::now();
            if (now >= deadline) return End(stopping);
            WaitForEvent(deadline - now, stopping);
            if (out_ >= 0) ReadSome(bytes);
        }
    }

private:
    static void Close(int& fd) {
        if (fd >= 0) close(fd);
        fd = -1;
    }

    void WaitForEvent(Clock::duration left, bool stopping) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
        if (pidfd_ < 0) ms = std::min<long long>(ms, kPollSliceMs);
        // Once shutdown has begun the deadline says it all; the event stays set.
        pollfd fds[3] = {{stopping ? -1 : StopEvent(), POLLIN, 0}, {pidfd_, POLLIN, 0}, {out_, POLLIN, 0}};
        poll(fds, 3, int(std::min<long long>(ms, 60000)));
    }

    // False when the reading is over (end of output, or the taker is done).
    bool ReadSome(const Bytes& bytes) {
        char buf[4096];
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        // A taker that is done closes the pipe: a command still writing ends
        // on SIGPIPE rather than waiting for a reader.
        if (n <= 0 || !bytes(buf, size_t(n))) {
            Close(out_);
            return false;
        }
        return true;
    }

    // What the command wrote before it ended. Whatever it left running in
    // the background may hold the pipe open: the reading stops at what is
    // there now.
    void Drain(const Bytes& bytes) {
        while (out_ >= 0 && ReadSome(bytes)) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) break;
        }
    }

    // Ends the command's process group: asked first, then killed.
    int End(bool stopping) {
        char why[64];
        if (stopping)
            snprintf(why, sizeof why, "the controller stops");
        else
            snprintf(why, sizeof why, "it ran past its limit of %.1f s", double(limit_.count()) / 1000.0);
        LogError("\"%s\" ended: %s", cmd_.c_str(), why);
        Trace("\"%s\" ended: %s\n", cmd_.c_str(), why);
        for (int sig : {SIGTERM, SIGKILL}) {
            killpg(pid_, sig);
            const auto until = Clock::now() + kTermGrace;
            for (int raw = 0; Clock::now() < until;) {
                if (waitpid(pid_, &raw, WNOHANG) == pid_) return kCommandTimedOut;
                pollfd p{pidfd_, POLLIN, 0};
                poll(&p, 1, pidfd_ < 0 ? kPollSliceMs : int(kTermGrace.count()));
            }
        }
        // Stuck in the kernel: left to end on its own, the caller goes on.
        LogError("\"%s\" does not end even when killed", cmd_.c_str());
        return kCommandTimedOut;
    }

    const std::string cmd_;
    const CommandLimit limit_;
    const Clock::time_point start_;
    int out_;
    const pid_t pid_;
    int pidfd_;
};

// Runs cmd (named `shown` in the log); with `bytes`, its standard output goes there.
int RunCommand(const std::string& cmd, const std::string& shown, CommandLimit limit, const Bytes* bytes) {
    int pipeFds[2] = {-1, -1};
    if (bytes) {
        if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
        // Only the controller's end waits for nothing.
        fcntl(pipeFds[0], F_SETFL, fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
    }
    const pid_t pid = Spawn(cmd, shown, pipeFds[1]);
    if (pipeFds[1] >= 0) close(pipeFds[1]);
    if (pid < 0) {
        if (pipeFds[0] >= 0) close(pipeFds[0]);
        return -1;
    }
    Child child(shown, limit, pipeFds[0], pid);
    return child.Wait(bytes ? *bytes : Bytes([](const char*, size_t) { return true; }));
}
}  // namespace

void EndCommands() {
    Clock::rep none = 0;
    stopAt.compare_exchange_strong(none, std::max<Clock::rep>(1, Clock::now().time_since_epoch().count()));
    const uint64_t one = 1;
    // Only a counter that is full already refuses, and that one wakes every wait too.
    if (write(StopEvent(), &one, sizeof one) < 0) Trace("commands: stop event not written\n");
}

int ShellRunner::Run(const std::string& cmd, CommandLimit limit) { return RunCommand(cmd, Shown(cmd), limit, nullptr); }

std::string ShellRunner::Read(const std::string& cmd, CommandLimit limit, int* status) {
    std::string out;
    const Bytes take = [&](const char* data, size_t n) {
        out.append(data, n);
        return true;
    };
    const int s = RunCommand(cmd, Shown(cmd), limit, &take);
    if (status) *status = s;
    return out;
}

int ShellRunner::ReadLines(const std::string& cmd, CommandLimit limit, size_t maxLine, const LineSink& sink) {
    std::string line;
    bool reading = true, any = false;
    const Bytes take = [&](const char* data, size_t n) {
        for (size_t i = 0; reading && i < n; ++i) {
            any = true;
            if (data[i] != '\n') {
                if (line.size() < maxLine) line.push_back(data[i]);
                continue;
            }
            reading = sink(line);
            line.clear();
            any = false;
        }
        return reading;
    };
    const int status = RunCommand(cmd, Shown(cmd), limit, &take);
    // An unterminated last line is still a line.
    if (reading && any) sink(line);
    return status;
}
