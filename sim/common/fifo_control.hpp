#pragma once
// The control FIFO of an emulator: text lines from one writer after another.

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

namespace simcommon {

class ControlChannel {
 public:
  static constexpr std::size_t kMaxLine = 512;
  // What becomes of a line longer than kMaxLine: cut to it, or handed out as
  // "(overlong line)" so that it is refused as a whole.
  enum class Overlong { kCut, kMark };

  explicit ControlChannel(std::string path, Overlong overlong = Overlong::kCut)
      : path_(std::move(path)), overlong_(overlong) {}
  ~ControlChannel() { Close(); }
  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;

  // Makes the FIFO (replacing a stale file) and opens its read end; false
  // with `err` set, or errno, on failure.
  bool Open(std::string& err);
  int fd() const { return fd_; }

  // Reads what is there and hands out complete lines, without their line
  // feed, to `onLine` (returning false ends the reading). When the last
  // writer leaves, a last line without line feed still counts and the FIFO
  // is reopened. False when `onLine` asked to end or the FIFO failed.
  template <typename OnLine>
  bool Drain(OnLine&& onLine) {
    char buf[256];
    for (;;) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n < 0) return errno == EAGAIN || errno == EINTR;
      if (n == 0) {
        if (!line_.empty() && !Flush(onLine)) return false;
        return Reopen();
      }
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] != '\n') {
          Take(buf[i]);
        } else if (!Flush(onLine)) {
          return false;
        }
      }
    }
  }

 private:
  template <typename OnLine>
  bool Flush(OnLine&& onLine) {
    const bool marked = tooLong_ && overlong_ == Overlong::kMark;
    const bool keep = onLine(marked ? std::string_view("(overlong line)") : std::string_view(line_));
    line_.clear();
    tooLong_ = false;
    return keep;
  }
  void Take(char c);
  bool Reopen();
  void Close();

  std::string path_;
  Overlong overlong_;
  int fd_ = -1;
  std::string line_;
  bool tooLong_ = false;
};

}  // namespace simcommon
