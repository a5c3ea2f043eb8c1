#pragma once
// Child processes for end-to-end tests: the controller binary and the
// device emulators, with their output in files the test can watch.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Starts argv[0] with extra "NAME=value" environment entries; standard
// output and error go to the given files (appended). Returns the pid.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& outPath,
            const std::string& errPath, const std::string& cwd = "");

// Waits for the child to exit; returns its exit status, or -1 after
// `timeoutMs` (the child is then killed).
int WaitExit(pid_t pid, int timeoutMs);

std::string ReadFile(const std::string& path);

// Polls a condition every 10 ms; true as soon as it holds, false after `timeoutMs`.
bool WaitUntil(const std::function<bool()>& cond, int timeoutMs);

// Thread id of the calling thread, for WaitUntilAsleep.
pid_t ThreadId();
// Polls until thread `tid` of this process is asleep (blocked on a lock, a
// wait or a read); false after `timeoutMs`.
bool WaitUntilAsleep(pid_t tid, int timeoutMs);

// Polls a file until it contains `text` after byte offset `from`; returns the
// offset just past the match, or std::string::npos on time-out.
size_t WaitForText(const std::string& path, const std::string& text, int timeoutMs, size_t from = 0);

// Starts an emulator after making the directories of `paths` (its link,
// FIFO and other files); waits up to 3 s for all of them to appear. Returns
// its pid, or -1 (after stopping it) when they do not.
pid_t StartEmulator(const std::vector<std::string>& argv, const std::string& outPath,
                    const std::vector<std::string>& paths);
// Ends a child with SIGTERM (killed after 3 s); `pid` becomes -1.
void StopChild(pid_t& pid);
// Writes one line to an emulator's control FIFO and waits until its log
// holds `logged` past where it ended before.
void SendControlLine(const std::string& fifo, const std::string& line, const std::string& log,
                     const std::string& logged);

// The amplifier emulator on $root/dev/ttyAMA0 with its control FIFO and log.
class AmpEmu {
public:
    explicit AmpEmu(const std::string& root, const std::string& link = "/dev/ttyAMA0");
    ~AmpEmu();
    AmpEmu(const AmpEmu&) = delete;
    AmpEmu& operator=(const AmpEmu&) = delete;

    // Sends one control line and waits until the emulator has logged it.
    void Control(const std::string& line);
    const std::string& logPath() const { return log_; }
    std::string Log() const { return ReadFile(log_); }
    // The command texts received with a good CRC, in order, from log offset `from`.
    std::vector<std::string> Received(size_t from = 0) const;

private:
    pid_t pid_ = -1;
    std::string link_, ctl_, log_;
};

// The FT-817 transceiver emulator on $root/dev/QUEX817 (or `link`), with its
// control FIFO and log ("RX <hex>" per command, "TX <hex>" per reply).
class Ft817Emu {
public:
    explicit Ft817Emu(const std::string& root, const std::string& link = "/dev/QUEX817");
    ~Ft817Emu() { Stop(); }
    Ft817Emu(const Ft817Emu&) = delete;
    Ft817Emu& operator=(const Ft817Emu&) = delete;

    // Sends one control line and waits until the emulator has logged it.
    void Control(const std::string& line);
    // Ends the emulator: its pseudo-terminal goes away, as an unplugged adapter does.
    void Stop();
    const std::string& logPath() const { return log_; }
    std::string Log() const { return ReadFile(log_); }
    const std::string& linkPath() const { return link_; }

private:
    pid_t pid_ = -1;
    std::string link_, ctl_, log_;
};
