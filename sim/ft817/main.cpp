// ft817emu: a transceiver answering the byte-oriented CAT protocol on a
// pseudo-terminal (5-byte commands, 38400 baud, 8 data bits, 2 stop bits).
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "amp/pty_link.hpp"
#include "ft817/radio.hpp"

namespace {

constexpr std::size_t kMaxControlLine = 512;
constexpr std::size_t kMaxPendingOut = 64 * 1024;

constexpr const char* kUsage =
    "usage: ft817emu --link PATH [--control FIFO] [--log FILE]\n"
    "       ft817emu --help   (also lists the lines the control FIFO takes)\n"
    "log lines: RX <hex of the 5 command bytes>, TX <hex of what was sent>,\n"
    "           CTL <line>, CTL? <line> (refused, followed by USAGE), STATE ...\n";

struct Options {
  std::string link, control, log;
};

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--link") o.link = v;
    else if (a == "--control") o.control = v;
    else if (a == "--log") o.log = v;
    else return false;
  }
  return argc % 2 == 1 && !o.link.empty();
}

// The port settings of the radio's CAT jack.
bool SetLine38400_8N2(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD | CSTOPB;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, B38400);
  cfsetospeed(&tio, B38400);
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

int SignalFd() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
  return signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

// Control lines from the FIFO; reopened when its writer leaves so that one
// writer after another can send lines.
class Control {
 public:
  explicit Control(std::string path) : path_(std::move(path)) {}
  ~Control() {
    if (fd_ >= 0) close(fd_);
  }
  bool Open() { return (fd_ = ampemu::OpenFifoReader(path_)) >= 0; }
  int fd() const { return fd_; }

  // Hands out complete lines; false ends the program.
  template <typename OnLine>
  bool Drain(OnLine&& onLine) {
    char buf[256];
    for (;;) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n < 0) return errno == EAGAIN || errno == EINTR;
      if (n == 0) {
        if (!line_.empty() && !onLine(line_)) return false;
        line_.clear();
        // The next reader opens before the old one closes: a writer never finds none.
        const int next = ampemu::OpenFifoReader(path_);
        close(fd_);
        fd_ = next;
        return fd_ >= 0;
      }
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] != '\n') {
          if (line_.size() < kMaxControlLine) line_.push_back(buf[i]);
          continue;
        }
        const bool keep = onLine(line_);
        line_.clear();
        if (!keep) return false;
      }
    }
  }

 private:
  std::string path_, line_;
  int fd_ = -1;
};

void WritePending(int fd, std::string& pending) {
  while (!pending.empty()) {
    const ssize_t n = write(fd, pending.data(), pending.size());
    if (n <= 0) return;
    pending.erase(0, std::size_t(n));
  }
}

void RemoveIfLink(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      std::fputs(ft817emu::ControlHelp().c_str(), stdout);
      return 0;
    }
  }
  Options opt;
  if (!ParseArgs(argc, argv, opt)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const int sigFd = SignalFd();
  std::FILE* logFile = opt.log.empty() ? stdout : std::fopen(opt.log.c_str(), "a");
  if (sigFd < 0 || logFile == nullptr) {
    std::fprintf(stderr, "ft817emu: %s\n", std::strerror(errno));
    return 1;
  }
  ft817emu::Radio radio([logFile](std::string_view line) {
    std::fprintf(logFile, "%.*s\n", int(line.size()), line.data());
    std::fflush(logFile);
  });

  std::string err;
  Control control(opt.control);
  if (!opt.control.empty() && (!ampemu::MakeFifo(opt.control, err) || !control.Open())) {
    std::fprintf(stderr, "ft817emu: control %s: %s\n", opt.control.c_str(), err.empty() ? std::strerror(errno) : err.c_str());
    return 1;
  }
  ampemu::PtyLink link;
  if (!ampemu::OpenPtyLink(opt.link, link, err) || !SetLine38400_8N2(link.slaveHold)) {
    std::fprintf(stderr, "ft817emu: %s\n", err.empty() ? std::strerror(errno) : err.c_str());
    if (!opt.control.empty()) unlink(opt.control.c_str());
    return 1;
  }
  std::printf("ft817emu: link %s -> %s\n", opt.link.c_str(), link.slaveName.c_str());
  std::fflush(stdout);

  std::string pending;
  bool running = true;
  auto onLine = [&](const std::string& line) { return radio.OnControlLine(line, pending); };
  while (running) {
    pollfd fds[3] = {{sigFd, POLLIN, 0}, {control.fd(), POLLIN, 0}, {link.master, POLLIN, 0}};
    if (!pending.empty()) fds[2].events |= POLLOUT;
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & POLLIN) break;
    if (fds[1].revents & (POLLIN | POLLHUP)) running = control.Drain(onLine);
    if (fds[2].revents & POLLIN) {
      char buf[256];
      const ssize_t n = read(link.master, buf, sizeof buf);
      if (n > 0) pending += radio.OnBytes(std::string_view(buf, std::size_t(n)));
    }
    // Nobody reads the port: drop what it cannot take rather than grow.
    if (pending.size() > kMaxPendingOut) pending.clear();
    WritePending(link.master, pending);
  }

  RemoveIfLink(opt.link);
  if (!opt.control.empty()) unlink(opt.control.c_str());
  ampemu::ClosePtyLink(link);
  if (logFile != stdout) std::fclose(logFile);
  close(sigFd);
  return 0;
}
