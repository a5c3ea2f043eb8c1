#pragma once
#include "core/platform.h"

// The simulator never touches the machine it runs on: remounts, reboots and
// network restarts succeed without doing anything, and the board's own tools
// are scripts under $KARVEL_ROOT/usr/local/bin. Any other command is refused.
// A command line that starts with a line of $KARVEL_ROOT/run/fail-commands
// fails with status 1, whatever it is.
class SimRunner : public CommandRunner {
public:
    int Run(const std::string& cmd, CommandLimit limit) override;
    std::string Read(const std::string& cmd, CommandLimit limit, int* status) override;
    int ReadLines(const std::string& cmd, CommandLimit limit, size_t maxLine, const LineSink& sink) override;

    // What the simulator does with a command line, decided from its first word.
    enum class Action { Pretend, Script, Refuse };
    static Action Classify(const std::string& cmd, std::string* script);
    static bool Decide(const std::string& cmd, std::string* script, int* status);
};
