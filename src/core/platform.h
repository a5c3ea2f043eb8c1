#pragma once
// The seams between the controller and what only the board has: one small
// interface per device kind, and one Platform record that holds the board's
// or the simulation's implementations. The record is chosen once at start-up
// (ChoosePlatform, from KARVEL_PLATFORM: "board", the default, or "sim" where
// the program was built with the simulation); generic code takes its devices
// from ThePlatform() and never asks which platform it runs on.

#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

class GpioDevice;
class KeybDevice;
class ScreenDevice;
class SoundDevice;
class UsbTransport;

// Takes one line of a command's output; returning false stops the reading.
using LineSink = std::function<bool(const std::string& line)>;

// How long a command may run. Past it the command's whole process group is
// ended and the failure logged, so that no command that hangs holds its
// caller (or shutdown) for good.
using CommandLimit = std::chrono::milliseconds;
// Remounts, stty, tput, echo, reboot.
constexpr CommandLimit kSystemLimit{10000};
// The status queries: the USB device list, and the temperatures, which the
// display loop asks for every second.
constexpr CommandLimit kStatusLimit{5000};
constexpr CommandLimit kTemperatureLimit{2000};
// The connection and version check asks the update service over the network.
constexpr CommandLimit kConnectionLimit{15000};
constexpr CommandLimit kScreenshotLimit{10000};
// Each of the two halves of a network restart (down, up).
constexpr CommandLimit kNetworkLimit{60000};
// The update scripts download and install a package (the panel promises 5 min).
constexpr CommandLimit kUpdateLimit{std::chrono::minutes(15)};
// A technician's remote-service session.
constexpr CommandLimit kServiceLimit{std::chrono::minutes(30)};

// The status of a command that ran past its limit and was ended.
constexpr int kCommandTimedOut = 124;

// Runs the shell commands of the system (remounts, the board's own tools).
// Each command starts with the default signal dispositions and an empty
// signal mask, whatever the controller's threads have set for themselves.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // Runs the command and returns its exit status (-1 when it could not
    // start, kCommandTimedOut when it was ended at its limit).
    virtual int Run(const std::string& cmd, CommandLimit limit) = 0;
    // Runs the command and collects its standard output; *status gets the exit status.
    virtual std::string Read(const std::string& cmd, CommandLimit limit, int* status) = 0;
    // Runs the command and hands each line of its standard output to `sink`,
    // without the line feed and cut to `maxLine` characters, so that output of
    // any length is read in bounded memory. Returns the exit status as Run does.
    virtual int ReadLines(const std::string& cmd, CommandLimit limit, size_t maxLine, const LineSink& sink) = 0;
};

// For shutdown: every command running now, or started from now on, is
// ended within a few seconds whatever its limit.
void EndCommands();

// The implementations of one platform. Devices the process keeps for good
// are one object each; those a thread opens for its run (and closes at its
// end) are made anew by their factory.
struct Platform {
    const char* name = "";  // as KARVEL_PLATFORM names it
    // The system log also goes to standard error (where there is no system
    // log to read).
    bool mirrorLog = false;
    CommandRunner* runner = nullptr;
    ScreenDevice* screen = nullptr;
    SoundDevice* sound = nullptr;
    std::unique_ptr<GpioDevice> (*makeGpio)() = nullptr;
    std::unique_ptr<KeybDevice> (*makeKeyb)() = nullptr;
    std::unique_ptr<UsbTransport> (*makeUsb)() = nullptr;
};

// Reads KARVEL_ROOT, and installs the platform that KARVEL_PLATFORM names
// ("board" when unset or empty) among those the program was built with.
// Null, with nothing installed and the choices traced, for a name it does not know.
const Platform* ChoosePlatform(std::initializer_list<const Platform*> built);

// Installs `p`, which must outlive its use. Start-up does it once; tests
// swap in a platform of their own.
void UsePlatform(const Platform& p);
// The platform installed; the board's own seams are not built into every
// program, so there is none before the first UsePlatform.
const Platform& ThePlatform();

CommandRunner& Runner();
