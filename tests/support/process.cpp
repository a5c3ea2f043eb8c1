/*
 * Runs child processes for the tests and watches them through files instead of pipes. A child is
 * forked with its output appended to files, and an emulator counts as started once its paths
 * exist. Commands then reach it through a FIFO, and its log, read from a byte offset, shows what
 * it did. Each emulator object owns one child and ends it on destruction.
 */
#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& outPath,
            const std::string& errPath, const std::string& cwd) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    // Child: fresh signal mask, output files, extra environment.
    sigset_t none;
    sigemptyset(&none);
    // The mask survives execv: a SIGTERM blocked in the calling thread would stay blocked in the
    // child, and StopChild would have to kill it.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Both paths may name one file, as in StartEmulator; O_APPEND keeps the two descriptors from
    // overwriting each other.
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) dup2(out, 1);
    if (err >= 0) dup2(err, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Returns only on failure, giving exit status 127; 126 marks a failed chdir. PATH is not
    // searched.
    execv(args[0], args.data());
    _exit(127);
}

int WaitExit(pid_t pid, int timeoutMs) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        // Death by a signal gives 128 plus its number: SIGTERM (15) shows as 143.
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0) return -1;
        if (Clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        Pause(20);
    }
}

// A missing file reads as empty, so polling may begin before the file exists.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

size_t WaitForText(const std::string& path, const std::string& text, int timeoutMs, size_t from) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        std::string s = ReadFile(path);
        if (from <= s.size()) {
            size_t at = s.find(text, from);
            if (at != std::string::npos) return at + text.size();
        }
        Pause(20);
    } while (Clock::now() < end);
    return std::string::npos;
}

pid_t StartEmulator(const std::vector<std::string>& argv, const std::string& outPath,
                    const std::vector<std::string>& paths) {
    std::error_code ec;
    for (const auto& p : paths) std::filesystem::create_directories(std::filesystem::path(p).parent_path(), ec);
    pid_t pid = Spawn(argv, {}, outPath, outPath);
    // access follows symbolic links, so a link counts only once its target exists.
    auto ready = [&] {
        for (const auto& p : paths)
            if (access(p.c_str(), F_OK) != 0) return false;
        return true;
    };
    if (!WaitUntil(ready, 3000)) StopChild(pid);
    return pid;
}

void StopChild(pid_t& pid) {
    // kill would take 0 as the caller's process group and -1 as every process it may signal.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    WaitExit(pid, 3000);
    pid = -1;
}

void SendControlLine(const std::string& fifo, const std::string& line, const std::string& log,
                     const std::string& logged) {
    // Measured before the write, so that an equal line logged earlier is not taken for this one.
    const size_t before = ReadFile(log).size();
    int fd = -1;
    for (int i = 0; i < 100 && fd < 0; ++i) {
        // With no reader this open fails at once instead of blocking; 100 tries 10 ms apart allow
        // about 1 s.
        fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) Pause(10);
    }
    if (fd < 0) return;
    const std::string l = line + "\n";
    const ssize_t n = write(fd, l.data(), l.size());
    (void)n;
    close(fd);
    WaitForText(log, logged, 2000, before);
}

AmpEmu::AmpEmu(const std::string& root, const std::string& link)
    : link_(root + link), ctl_(root + "/amp.ctl"), log_(root + "/amp.log") {
    pid_ = StartEmulator({AMPEMU_BIN, "--link", link_, "--control", ctl_, "--log", log_}, root + "/amp.out",
                         {link_, ctl_});
}

AmpEmu::~AmpEmu() { StopChild(pid_); }

void AmpEmu::Control(const std::string& line) { SendControlLine(ctl_, line, log_, "CTL " + line); }

std::vector<std::string> AmpEmu::Received(size_t from) const {
    std::vector<std::string> out;
    std::string s = Log();
    std::istringstream in(from < s.size() ? s.substr(from) : std::string());
    std::string line;
    while (std::getline(in, line)) {
        const std::string ok = " ok";
        // "RX ST; ok" has 9 characters and yields the 3 from offset 3, "ST;". In "RX ok" prefix
        // and suffix share the blank, and size() - 6 would wrap.
        if (line.rfind("RX ", 0) == 0 && line.size() > 6 && line.compare(line.size() - 3, 3, ok) == 0)
            out.push_back(line.substr(3, line.size() - 6));
    }
    return out;
}

Ft817Emu::Ft817Emu(const std::string& root, const std::string& link)
    : link_(root + link), ctl_(root + "/ft817.ctl"), log_(root + "/ft817.log") {
    pid_ = StartEmulator({FT817EMU_BIN, "--link", link_, "--control", ctl_, "--log", log_}, root + "/ft817.out",
                         {link_, ctl_});
}

// Once stopped, pid_ is -1, so the destructor's second call does nothing.
void Ft817Emu::Stop() { StopChild(pid_); }

void Ft817Emu::Control(const std::string& line) { SendControlLine(ctl_, line, log_, "CTL " + line); }

bool WaitUntil(const std::function<bool()>& cond, int timeoutMs) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        if (cond()) return true;
        Pause(10);
    }
    // A last look catches a condition that came true during the final sleep.
    return cond();
}

// The kernel's number, which names the thread's directory under /proc/self/task.
pid_t ThreadId() { return pid_t(syscall(SYS_gettid)); }

bool WaitUntilAsleep(pid_t tid, int timeoutMs) {
    const std::string stat = "/proc/self/task/" + std::to_string(tid) + "/stat";
    return WaitUntil(
        [&] {
            // The state follows the command name, which may itself hold ')'.
            const std::string text = ReadFile(stat);
            const size_t close = text.rfind(')');
            // In "41 (a) S 1" the state stands two past the parenthesis. An ended thread leaves no
            // text and does not count as asleep.
            return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
        },
        timeoutMs);
}
