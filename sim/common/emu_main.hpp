#pragma once
// The plumbing every emulator's main shares: help, signals, the log, the
// control FIFO, link clean-up and writing queued output.

#include <cstdio>
#include <string>
#include <string_view>

#include "common/fifo_control.hpp"

namespace simcommon {

// True when any argument asks for help ("--help" or "-h").
bool WantsHelp(int argc, char** argv);

// What the arguments alone decide: help asked for prints `usage` and the
// control lines (exit status 0); arguments not `parsed` print `usage` on
// standard error (status 2). -1 when the program goes on.
int HelpOrBadArguments(int argc, char** argv, bool parsed, const char* usage, const std::string& controlHelp);

// Ignores SIGPIPE, blocks SIGTERM and SIGINT and returns a descriptor that
// becomes readable when one arrives; -1 (after saying why) on failure.
int SignalFd(const char* prog);

// Removes `path` when it is a symlink (the link the emulator made); anything
// else is left alone.
void RemoveIfLink(const std::string& path);

// Writes as much of `pending` as the descriptor takes now.
void WritePending(int fd, std::string& pending);

// The log: standard output when `path` is empty, else the file appended to;
// null (after saying why on standard error) when it cannot be opened.
std::FILE* OpenLog(const char* prog, const std::string& path);
void CloseLog(std::FILE* f);

// Opens the control FIFO at `path` unless it is empty; false after saying
// why on standard error.
bool OpenControl(const char* prog, const std::string& path, ControlChannel& control);

// Writes one log line and flushes it, so that a watcher sees it at once.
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

}  // namespace simcommon
