#pragma once
#include <string>
#include <utility>

#include "core/platform.h"

// Runs every command through /bin/sh -c, in a session of its own so that its
// whole process group can be ended at its limit: the board's command runner,
// and what the simulation runs the root's scripts with.
class ShellRunner : public CommandRunner {
public:
    // `shownAs`: the name the log gives the commands (default: their own line).
    explicit ShellRunner(std::string shownAs = {}) : shown_(std::move(shownAs)) {}
    int Run(const std::string& cmd, CommandLimit limit) override;
    std::string Read(const std::string& cmd, CommandLimit limit, int* status) override;
    int ReadLines(const std::string& cmd, CommandLimit limit, size_t maxLine, const LineSink& sink) override;

private:
    const std::string& Shown(const std::string& cmd) const { return shown_.empty() ? cmd : shown_; }
    std::string shown_;
};
