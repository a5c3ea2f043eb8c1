#pragma once
// The seam between the controller and what only the board has. The platform
// is chosen once at start-up from KARVEL_PLATFORM ("board", the default, or
// "sim"); generic code asks the seam for its devices, never which platform it
// runs on.

#include <cstddef>
#include <functional>
#include <string>

enum class PlatformKind { Board, Sim };

// Takes one line of a command's output; returning false stops the reading.
using LineSink = std::function<bool(const std::string& line)>;

// Runs the shell commands of the system (remounts, the board's own tools).
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // Runs the command and returns its exit status (-1 when it could not start).
    virtual int Run(const std::string& cmd) = 0;
    // Runs the command and collects its standard output; *status gets the exit status.
    virtual std::string Read(const std::string& cmd, int* status) = 0;
    // Runs the command and hands each line of its standard output to `sink`,
    // without the line feed and cut to `maxLine` characters, so that output of
    // any length is read in bounded memory. Returns the exit status (-1 when
    // it could not start).
    virtual int ReadLines(const std::string& cmd, size_t maxLine, const LineSink& sink) = 0;
};

// Reads KARVEL_PLATFORM and KARVEL_ROOT; returns false for an unknown platform name.
bool PlatformInit();
void PlatformSelect(PlatformKind kind);
PlatformKind CurrentPlatform();
const char* PlatformName();

CommandRunner& Runner();
