#pragma once
#include "core/platform.h"

// The board runs every command through /bin/sh -c, in a session of its own
// so that its whole process group can be ended at its limit.
class ShellRunner : public CommandRunner {
public:
    int Run(const std::string& cmd, CommandLimit limit) override;
    std::string Read(const std::string& cmd, CommandLimit limit, int* status) override;
    int ReadLines(const std::string& cmd, CommandLimit limit, size_t maxLine, const LineSink& sink) override;
};
