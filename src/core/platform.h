#pragma once
// The seam between the controller and what only the board has. The platform
// is chosen once at start-up from KARVEL_PLATFORM ("board", the default, or
// "sim"); generic code asks the seam for its devices, never which platform it
// runs on.

#include <string>

enum class PlatformKind { Board, Sim };

// Runs the shell commands of the system (remounts, the board's own tools).
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // Runs the command and returns its exit status (-1 when it could not start).
    virtual int Run(const std::string& cmd) = 0;
    // Runs the command and collects its standard output; *status gets the exit status.
    virtual std::string Read(const std::string& cmd, int* status) = 0;
};

// Reads KARVEL_PLATFORM and KARVEL_ROOT; returns false for an unknown platform name.
bool PlatformInit();
void PlatformSelect(PlatformKind kind);
PlatformKind CurrentPlatform();
const char* PlatformName();

CommandRunner& Runner();
