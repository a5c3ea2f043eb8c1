// ampemu: stands in for the amplifier's microcontroller on a pseudo-terminal.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "amp/emulator.hpp"
#include "amp/pty_link.hpp"

namespace {

constexpr std::size_t kMaxControlLine = 512;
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

void Help() {
  std::fputs(kUsage, stdout);
  std::fputs(ampemu::ControlHelp().c_str(), stdout);
}

bool WantsHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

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

class LogSink {
 public:
  explicit LogSink(std::FILE* f) : f_(f) {}
  void operator()(std::string_view line) const {
    std::fwrite(line.data(), 1, line.size(), f_);
    std::fputc('\n', f_);
    std::fflush(f_);
  }

 private:
  std::FILE* f_;
};

// Reads control lines from the FIFO; reopens it when the last writer leaves
// so that one writer after another can send commands.
class ControlChannel {
 public:
  explicit ControlChannel(std::string path) : path_(std::move(path)) {}
  ~ControlChannel() { Close(); }

  bool Open() {
    fd_ = ampemu::OpenFifoReader(path_);
    return fd_ >= 0;
  }
  int fd() const { return fd_; }

  // Reads what is there and hands out complete lines; false ends the program.
  template <typename OnLine>
  bool Drain(OnLine&& onLine) {
    char buf[256];
    for (;;) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) {
        for (ssize_t i = 0; i < n; ++i) {
          if (buf[i] == '\n') {
            if (!Flush(onLine)) return false;
          } else if (line_.size() < kMaxControlLine) {
            line_.push_back(buf[i]);
          } else {
            overlong_ = true;
          }
        }
        continue;
      }
      if (n == 0) {
        // Writer gone: a last line without newline still counts.
        if (!Flush(onLine)) return false;
        // The new reader is opened before the old one closes, so the FIFO
        // always has a reader and the next writer never finds it missing.
        const int next = ampemu::OpenFifoReader(path_);
        Close();
        fd_ = next;
        return fd_ >= 0;
      }
      return errno == EAGAIN || errno == EINTR;
    }
  }

 private:
  template <typename OnLine>
  bool Flush(OnLine&& onLine) {
    const bool keep = onLine(overlong_ ? std::string_view("(overlong line)") : std::string_view(line_));
    line_.clear();
    overlong_ = false;
    return keep;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  std::string path_;
  int fd_ = -1;
  std::string line_;
  bool overlong_ = false;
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

// Writes as much pending output as the pty takes now.
void WritePending(int fd, std::string& pending) {
  while (!pending.empty()) {
    const ssize_t n = write(fd, pending.data(), pending.size());
    if (n <= 0) return;
    pending.erase(0, static_cast<std::size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (WantsHelp(argc, argv)) {
    Help();
    return 0;
  }
  Options opt;
  if (!ParseArgs(argc, argv, opt)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const int sigFd = SignalFd();
  if (sigFd < 0) {
    std::perror("ampemu: signalfd");
    return 1;
  }

  std::FILE* logFile = stdout;
  if (!opt.log.empty()) {
    logFile = std::fopen(opt.log.c_str(), "a");
    if (logFile == nullptr) {
      std::fprintf(stderr, "ampemu: cannot open log %s: %s\n", opt.log.c_str(), std::strerror(errno));
      return 1;
    }
  }
  const LogSink log(logFile);

  std::string err;
  ControlChannel control(opt.control);
  if (!opt.control.empty() && (!ampemu::MakeFifo(opt.control, err) || !control.Open())) {
    std::fprintf(stderr, "ampemu: control %s: %s\n", opt.control.c_str(),
                 err.empty() ? std::strerror(errno) : err.c_str());
    return 1;
  }
  ampemu::PtyLink link;
  if (!ampemu::OpenPtyLink(opt.link, link, err)) {
    std::fprintf(stderr, "ampemu: %s\n", err.c_str());
    if (!opt.control.empty()) unlink(opt.control.c_str());
    return 1;
  }
  std::printf("ampemu: link %s -> %s\n", opt.link.c_str(), link.slaveName.c_str());
  std::fflush(stdout);

  ampemu::Emulator emu(opt.model, log);
  std::string pending;
  bool running = true;
  auto onLine = [&](std::string_view line) {
    const ampemu::ControlResult r = emu.OnControlLine(line, ampemu::Clock::now());
    return !r.quit;
  };

  while (running) {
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
      const ssize_t n = read(link.master, buf, sizeof buf);
      if (n > 0) {
        pending += emu.OnLinkBytes(std::string_view(buf, static_cast<std::size_t>(n)),
                                   ampemu::Clock::now());
        // Nobody reads the slave: drop what it cannot take rather than grow.
        if (pending.size() > kMaxPendingOut) pending.clear();
      }
    }
    if (!pending.empty()) WritePending(link.master, pending);
  }

  RemoveIfLink(opt.link);
  if (!opt.control.empty()) unlink(opt.control.c_str());
  ampemu::ClosePtyLink(link);
  if (logFile != stdout) std::fclose(logFile);
  close(sigFd);
  return 0;
}
