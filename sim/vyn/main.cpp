// vynemu: stands in for the VYN transceiver: streams EXT IO messages on one
// pseudo-terminal and offers its CAT port on others.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "amp/pty_link.hpp"
#include "vyn/extio.hpp"
#include "vyn/vyn_state.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

constexpr std::size_t kMaxControlLine = 512;
// Nobody reads the port: stop queueing whole messages beyond this.
constexpr std::size_t kMaxPendingOut = 16 * 1024;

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

bool WantsHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

bool ToMs(const std::string& v, int& out) {
  char* end = nullptr;
  const long n = std::strtol(v.c_str(), &end, 10);
  if (end == v.c_str() || *end != '\0' || n < 1 || n > 60000) return false;
  out = static_cast<int>(n);
  return true;
}

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const std::string v = argv[++i];
    if (a == "--extio") o.extio = v;
    else if (a == "--cat") o.cats.push_back(v);
    else if (a == "--control") o.control = v;
    else if (a == "--log") o.log = v;
    else if (a == "--status-ms") { if (!ToMs(v, o.statusMs)) return false; }
    else if (a == "--spectrum-ms") { if (!ToMs(v, o.spectrumMs)) return false; }
    else return false;
  }
  return !o.extio.empty();
}

class Log {
 public:
  explicit Log(std::FILE* f) : f_(f) {}
  void operator()(const std::string& line) const {
    std::fprintf(f_, "%s\n", line.c_str());
    std::fflush(f_);
  }

 private:
  std::FILE* f_;
};

// Reads control lines from the FIFO; reopens it when the last writer leaves.
class ControlChannel {
 public:
  explicit ControlChannel(std::string path) : path_(std::move(path)) {}
  ~ControlChannel() { Close(); }
  bool Open() {
    fd_ = ampemu::OpenFifoReader(path_);
    return fd_ >= 0;
  }
  int fd() const { return fd_; }

  template <typename OnLine>
  void Drain(OnLine&& onLine) {
    char buf[256];
    for (;;) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) {
        for (ssize_t i = 0; i < n; ++i) Take(buf[i], onLine);
        continue;
      }
      if (n == 0) {
        if (!line_.empty()) Take('\n', onLine);
        // Open the next reader before closing: the FIFO never lacks one.
        const int next = ampemu::OpenFifoReader(path_);
        Close();
        fd_ = next;
      }
      return;
    }
  }

 private:
  template <typename OnLine>
  void Take(char c, OnLine&& onLine) {
    if (c == '\n') {
      while (!line_.empty() && (line_.back() == '\r' || line_.back() == ' ')) line_.pop_back();
      if (!line_.empty()) onLine(line_);
      line_.clear();
    } else if (line_.size() < kMaxControlLine) {
      line_.push_back(c);
    }
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  std::string path_;
  int fd_ = -1;
  std::string line_;
};

struct Port {
  std::string path;
  ampemu::PtyLink link;
  std::string pending;
  vynemu::MessageSplitter split;
};

int SignalFd() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
  return signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

void RemoveIfLink(const std::string& path) {
  struct stat st {};
  if (!path.empty() && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(path.c_str());
}

void WritePending(Port& p) {
  while (!p.pending.empty()) {
    const ssize_t n = write(p.link.master, p.pending.data(), p.pending.size());
    if (n <= 0) return;
    p.pending.erase(0, static_cast<std::size_t>(n));
  }
}

void Queue(Port& p, const std::string& bytes) {
  if (p.link.master >= 0 && p.pending.size() < kMaxPendingOut) p.pending += bytes;
}

void ClosePort(Port& p) {
  RemoveIfLink(p.path);
  ampemu::ClosePtyLink(p.link);
  p.pending.clear();
}

class Emulator {
 public:
  Emulator(const Options& o, const Log& log) : opt_(o), log_(log) {}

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
    std::fflush(stdout);
    return true;
  }

  void Close() {
    ClosePort(extio_);
    for (auto& c : cats_) ClosePort(c);
  }

  void OnControl(const std::string& line) {
    const vynemu::ControlResult r = vynemu::ApplyControl(line, st_);
    log_((r.understood ? "CTL " : "CTL? ") + line);
    if (!r.catEmit.empty()) {
      for (auto& c : cats_) Queue(c, r.catEmit);
      log_("CAT TX " + r.catEmit);
    }
    if (r.catGone) {
      for (auto& c : cats_) ClosePort(c);
    }
    if (r.stateLine) log_(vynemu::StateLine(st_));
  }

  // Due messages go out; returns the wait until the next one.
  int Stream(Clock::time_point now) {
    if (now >= nextStatus_) {
      nextStatus_ = now + Ms(opt_.statusMs);
      SendStatus();
    }
    if (now >= nextSpectrum_) {
      nextSpectrum_ = now + Ms(opt_.spectrumMs);
      if (!st_.silent) Send(vynemu::Header(0, '0', vynemu::kSpectrumBins) + vynemu::SpectrumLine(st_, noise_));
    }
    const auto next = std::min(nextStatus_, nextSpectrum_);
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
      if (msg == "DT;" && !st_.catMute) {
        Queue(p, st_.catAnswer);
        log_("CAT TX " + st_.catAnswer);
      }
    }
  }

  Port& extio() { return extio_; }
  std::vector<Port>& cats() { return cats_; }

 private:
  static std::string ReadSome(Port& p) {
    char buf[512];
    const ssize_t n = read(p.link.master, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }

  // A message whole, after any garbage burst asked for.
  void Send(const std::string& msg) {
    if (st_.garbagePending > 0) {
      std::string junk(static_cast<std::size_t>(st_.garbagePending), '\0');
      for (auto& c : junk) c = static_cast<char>(rng_() & 0xFF);
      st_.garbagePending = 0;
      Queue(extio_, junk);
    }
    Queue(extio_, msg);
  }

  void SendStatus() {
    if (st_.silent) return;
    // The block carries one VFO at a time: alternate so both stay known.
    const bool carryB = carryB_;
    carryB_ = !carryB_;
    const int len = st_.badLenPending ? 2000 : vynemu::kStatusBytes;
    st_.badLenPending = false;
    Send(vynemu::Header(1, '1', len) + vynemu::StatusBlock(st_, carryB));
    if (carryB != st_.vfoB) return;
    const std::string line =
        "TX status f=" + std::to_string(st_.ActiveFreq()) + " tx=" + (st_.tx ? "1" : "0");
    if (line != lastStatus_) log_(line);
    lastStatus_ = line;
  }

  const Options& opt_;
  const Log& log_;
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
  std::vector<pollfd> fds{{sigFd, POLLIN, 0}, {ctlFd, POLLIN, 0}, {emu.extio().link.master, POLLIN, 0}};
  if (!emu.extio().pending.empty()) fds[2].events |= POLLOUT;
  for (auto& c : emu.cats()) {
    fds.push_back({c.link.master, static_cast<short>(POLLIN | (c.pending.empty() ? 0 : POLLOUT)), 0});
  }
  return fds;
}

int Run(const Options& opt, const Log& log) {
  const int sigFd = SignalFd();
  if (sigFd < 0) {
    std::perror("vynemu: signalfd");
    return 1;
  }
  std::string err;
  ControlChannel control(opt.control);
  if (!opt.control.empty() && (!ampemu::MakeFifo(opt.control, err) || !control.Open())) {
    std::fprintf(stderr, "vynemu: control %s: %s\n", opt.control.c_str(), err.empty() ? std::strerror(errno) : err.c_str());
    return 1;
  }
  Emulator emu(opt, log);
  int rc = 0;
  if (!emu.Open(err)) {
    std::fprintf(stderr, "vynemu: %s\n", err.c_str());
    rc = 1;
  }
  auto onLine = [&](const std::string& line) { emu.OnControl(line); };
  while (rc == 0) {
    const int wait = emu.Stream(Clock::now());
    std::vector<pollfd> fds = PollSet(sigFd, control.fd(), emu);
    if (poll(fds.data(), fds.size(), wait) < 0) {
      if (errno == EINTR) continue;
      std::perror("vynemu: poll");
      break;
    }
    if (fds[0].revents & POLLIN) break;
    if (fds[1].revents & (POLLIN | POLLHUP)) control.Drain(onLine);
    if (fds[2].revents & POLLIN) emu.OnExtio();
    WritePending(emu.extio());
    for (std::size_t i = 0; i < emu.cats().size(); ++i) {
      Port& c = emu.cats()[i];
      if (c.link.master < 0) continue;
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
  if (WantsHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    std::fputs(vynemu::ControlHelp().c_str(), stdout);
    return 0;
  }
  Options opt;
  if (!ParseArgs(argc, argv, opt)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  std::FILE* logFile = stdout;
  if (!opt.log.empty()) {
    logFile = std::fopen(opt.log.c_str(), "a");
    if (logFile == nullptr) {
      std::fprintf(stderr, "vynemu: cannot open log %s: %s\n", opt.log.c_str(), std::strerror(errno));
      return 1;
    }
  }
  const Log log(logFile);
  const int rc = Run(opt, log);
  if (logFile != stdout) std::fclose(logFile);
  return rc;
}
