#pragma once
#include "core/platform.h"

// The board runs every command through /bin/sh -c.
class ShellRunner : public CommandRunner {
public:
    int Run(const std::string& cmd) override;
    std::string Read(const std::string& cmd, int* status) override;
    int ReadLines(const std::string& cmd, size_t maxLine, const LineSink& sink) override;
};
